#pragma once

// Settings and program state of the tire data utility, and its command line.
// There is one settings record and one program state per process; the run
// modes read both.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rolbench/framework/tire.h"
#include "rolbench/infofile/infofile.h"

// A setting the command line or the loaded tire may fill. The completion from
// the tire fills only values whose given flag is still 0, and then sets it.
struct UtilValue {
  int given;     // 1 once an option or the completion set the value
  double value;  // the value, in the unit of its entry
};

// Run modes of UtilState::mode.
enum UtilMode {
  UM_Scan = 2,      // two-dimensional scan
  UM_ScanGrid = 3,  // three-dimensional scan
  UM_Convert = 4,   // conversion into an RTTire parameter set
  UM_Perf = 5,      // timing run
  UM_Compare = 6,   // fidelity check of a second tire against the input tire
  UM_Eval = 7,      // steady states at the operating points of a CSV file
};

// Grid presets of Settings_Preset.
enum UtilPreset {
  UP_Convert = 0,
  UP_Scan = 1,
  UP_Perf = 2,
};

// The settings record. Angles are stored in rad, loads in N, lengths in m.
struct UtilSettings {
  UtilValue muRoad;  // road friction factor handed to the tire, –
  struct {
    UtilValue Stiffness;  // radial stiffness, N/m
    UtilValue Damping;    // radial damping, N·s/m
  } Radial;
  UtilValue KinRollRadius;  // kinematic rolling radius, m
  UtilValue NomRadius;      // nominal radius, m
  UtilValue RimRadius;      // rim radius, m
  UtilValue AspectRatio;    // aspect ratio, –
  UtilValue NomWidth;       // nominal width, m
  UtilValue FLoadMax;       // tire property: largest wheel load of the tire data, N
  struct {
    UtilValue Length;  // longitudinal-force relaxation length, m
  } LongFrc;
  struct {
    UtilValue Length;  // side-force relaxation length, m
  } SideFrc;
  struct {
    UtilValue Length;  // aligning-torque relaxation length, m
  } AlignTrq;
  struct {
    UtilValue lSF2AT;  // lever from side force to aligning torque, m
  } AligningTrq;
  struct {
    UtilValue Radius_Fz2OC;  // lever from wheel load to overturning couple, m
  } OverturningCouple;
  struct {
    int given;      // 1 once an option or the completion set kind and factor
    int kind;       // 1 TrqLoad, 2 TrqVelocity, 3 FLoad, 4 FVelocity
    double factor;  // factor of the rolling-resistance law
  } RollResist;
  struct {
    UtilValue cLong;   // stand-still gain of the longitudinal state, 1/m
    UtilValue cSide;   // stand-still gain of the lateral state, 1/m
    UtilValue cAlign;  // stand-still gain of the aligning state, 1/m
  } StandStill;
  UtilValue InflPres;   // inflation pressure of a Magic Formula 6.x tire, Pa (from -InflPres, else the tire's)
  double ScanSpeed;     // forward speed of every test-rig point, m/s
  UtilValue OffCorrFx;  // given flag: remove the zero-slip Fx offset in the conversion
  UtilValue OffCorrFy;  // given flag: remove the zero-slip Fy offset in the conversion
  UtilValue OffCorrMz;  // given flag: remove the zero-slip Mz offset in the conversion
  UtilValue AlphaCorr;  // value 1: correct zero side forces in the conversion
  UtilValue nFLoad;        // number of wheel loads (a count, truncated where used)
  UtilValue FLoadMin;      // smallest wheel load of the grid, N
  UtilValue GridFLoadMax;  // largest wheel load of the grid, N
  UtilValue nSlip;         // number of longitudinal slips
  UtilValue SlipMin;       // smallest slip, –
  UtilValue SlipMax;       // largest slip, –
  UtilValue nAlpha;        // number of slip angles
  UtilValue AlphaMin;      // smallest slip angle, rad
  UtilValue AlphaMax;      // largest slip angle, rad
  UtilValue nCamber;       // number of cambers
  UtilValue CamberMin;     // smallest camber, rad
  UtilValue CamberMax;     // largest camber, rad
  double PerfCount;        // simulated time the timing run covers, s
  std::unique_ptr<TxtObj> Description;  // description lines for the converted parameter set
};

// Program state besides the settings.
struct UtilState {
  int mode;                                 // UtilMode; UM_Convert at start
  int verbose;                              // 1: name every output file
  int list;                                 // 1: list the settings before the mode runs
  int csv;                                  // 1: scan files as CSV with one header line of names and units
  std::string InFName;                      // input file in use (a temporary file when the input was wrapped)
  std::string InFNameOrig;                  // input file name as given
  std::string TmpFName;                     // temporary input file this run created, empty when none
  unsigned long long TmpDev;                // device of that file, to tell it from a later one of its name
  unsigned long long TmpIno;                // inode of that file, likewise
  int TmpSlot;                              // its slot of removal on signals (File_NoteTemporary), -1 when none
  std::optional<std::string> OutFName;      // -of name, none when not given
  std::optional<std::string> ScanOutFName;  // copy of the -of name for the scans
  std::optional<std::string> BinOutFName;   // -ofbin name, none when not given
  std::string EvalInFName;                  // -eval points file, empty when not given
  int TireEquations;                        // Magic Formula equations of the tire (52, 61, 62); 0 for other kinds
  int fidelity;                             // 1: a conversion is checked against its source; 0 after -nofidelity
  std::string ReportFName;                  // -report name (.html or .json), empty when none
  std::string CompareFName;                 // the second tire of -compare, empty when none
  tInfo *InInf;                             // input parameter set, owned here
  tInfo *OutInf;                            // output parameter set, owned here
  TireSlot Tire;                            // the utility's tire
  double SimTime;                           // simulation time, s
  std::vector<std::string> Argv;            // the command line, program name first
  long nErrorStart;                         // log error count at start
};

extern UtilSettings Settings;
extern UtilState Util;

// Fills the settings with their defaults and grid preset 0, with every given
// flag 0 except those of the offset corrections, and an empty description
// list with room for 10 lines.
void Settings_Init(UtilSettings *s);

// Writes the grid values of the preset (UtilPreset) without touching the
// given flags.
void Settings_Preset(UtilSettings *s, int preset);

// Writes the settings listing to the log, one Log_Message per line.
void Settings_List();

// Resets the program state to its start values (no handles, no tire, mode 4,
// error count noted from the log now).
void Util_Reset();

// Writes the usage text to standard error.
void Cmd_Usage();

// Writes the full help (--help) to standard output: the usage line, every
// option with its unit and default, the exit statuses and the axis and sign
// convention.
void Cmd_Help();

// Parses the words after the program name into Settings and Util, reporting
// unknown options in the log. Returns -1 when the run may go on, or the exit
// status when the process must end now (1 after -h or an unknown
// rolling-resistance kind, 0 after --help or --version, which print and end
// the run wherever they stand).
int Cmd_Parse(int argc, const char *const *argv);

// Reports a missing input name, a missing output name for a conversion, and
// the values the command line gave outside their range (Settings_Check).
void Cmd_Check();

// Largest count of one grid axis: a finer grid serves no table tire.
constexpr int Settings_MaxAxisPoints = 100000;

// Largest number of table values of a conversion grid, loads x 2 x (slips +
// slip angles): the conversion holds up to four copies of 4 bytes each, so
// this caps its tables at about 160 MB.
constexpr long long Settings_MaxGridValues = 10000000;

// Checks the physical settings (road friction, stiffness, radii, width,
// aspect ratio, maximum load, inflation pressure (as an option) and
// relaxation lengths positive or not negative, grid limits finite, counts
// finite and at most Settings_MaxAxisPoints) and, after the completion, the
// size of the whole grid against Settings_MaxGridValues. fromOptions: only the values the command line gave,
// named by their options; else every value as completed from the tire, named
// by its key. Each refused value is an EC_General error; returns their number.
int Settings_Check(bool fromOptions);


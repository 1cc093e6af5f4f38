#pragma once

// A run of the tire data utility as a value: the request (everything the
// command line or a calling program sets) and the settings the run uses
// once they are completed from the loaded tire. Both are plain records that
// the caller owns; nothing of a run lives outside them and the run's own
// objects, so runs may go on in several threads at once.

#include <optional>
#include <string>
#include <vector>

#include "rolbench/framework/rig.h"

// Where a setting's value comes from.
enum SettingOrigin {
  SO_Default = 0,  // the utility's default or the mode's grid preset
  SO_Given = 1,    // the command line or the calling program
  SO_Tire = 2,     // the loaded tire's own data
};

// One setting: its value and where the value comes from. The completion
// from the tire replaces only values still at their default.
struct RunValue {
  double value = 0;                     // in the unit of its entry
  SettingOrigin origin = SO_Default;

  bool given() const { return origin != SO_Default; }
};

// Sets the value as given by the command line or a caller.
void Run_Give(RunValue &v, double x);

// Sets the value from the tire when nothing else set it yet.
void Run_Fill(RunValue &v, double x);

// One grid axis of the settings: point k of n is min + k · (max − min) / (n − 1).
struct RunAxis {
  RunValue n;    // number of points (a whole number once checked)
  RunValue min;  // first point, unit of the axis
  RunValue max;  // last point, unit of the axis

  GridAxis Grid() const;  // the axis as the conversion, scans and checks use it
};

// Run modes.
enum RunMode {
  RM_Scan = 2,      // two-dimensional scan
  RM_ScanGrid = 3,  // three-dimensional scan
  RM_Convert = 4,   // conversion into an RTTire parameter set
  RM_Perf = 5,      // timing run
  RM_Compare = 6,   // fidelity check of a second tire against the input tire
  RM_Eval = 7,      // steady states at the operating points of a CSV file
  RM_Fit = 8,       // Magic Formula 6.1 fit of a measurement into a property file
};

// Grid presets of the modes.
enum RunPreset {
  RP_Convert = 0,
  RP_Scan = 1,
  RP_Perf = 2,
};

// The settings record. Angles are stored in rad, loads in N, lengths in m.
struct RunValues {
  RunValue muRoad;           // road friction factor handed to the tire, –
  RunValue RadialStiffness;  // radial stiffness, N/m
  RunValue RadialDamping;    // radial damping, N·s/m
  RunValue KinRollRadius;    // kinematic rolling radius, m
  RunValue NomRadius;        // nominal radius, m
  RunValue RimRadius;        // rim radius, m
  RunValue AspectRatio;      // aspect ratio, –
  RunValue NomWidth;         // nominal width, m
  RunValue FLoadMax;         // tire property: largest wheel load of the tire data, N
  RunValue LongFrcLength;    // longitudinal-force relaxation length, m
  RunValue SideFrcLength;    // side-force relaxation length, m
  RunValue AlignTrqLength;   // aligning-torque relaxation length, m
  RunValue lSF2AT;           // lever from side force to aligning torque, m
  RunValue RadiusFz2OC;      // lever from wheel load to overturning couple, m
  struct {
    SettingOrigin origin = SO_Default;
    int kind = RR_TrqLoad;  // 1 TrqLoad, 2 TrqVelocity, 3 FLoad, 4 FVelocity
    double factor = 0.01;   // factor of the rolling-resistance law
  } RollResist;
  RunValue StandStillCLong;   // stand-still gain of the longitudinal state, 1/m
  RunValue StandStillCSide;   // stand-still gain of the lateral state, 1/m
  RunValue StandStillCAlign;  // stand-still gain of the aligning state, 1/m
  RunValue InflPres;          // inflation pressure of a Magic Formula 6.x tire, Pa
  double ScanSpeed = 50 / 3.6;  // forward speed of every test-rig point, m/s
  bool OffCorrFx = true;      // remove the zero-slip Fx offset in the conversion
  bool OffCorrFy = true;      // remove the zero-slip Fy offset in the conversion
  bool OffCorrMz = true;      // remove the zero-slip Mz offset in the conversion
  RunValue AlphaCorr;         // value 1: correct zero side forces in the conversion
  RunAxis FLoad;   // wheel loads of the grid, N (max: the grid's largest load)
  RunAxis Slip;    // longitudinal slips, –
  RunAxis Alpha;   // slip angles, rad
  RunAxis Camber;  // cambers, rad
  double PerfCount = 0;                  // simulated time the timing run covers, s
  std::vector<std::string> Description;  // description lines for the converted parameter set
};

struct FitResult;

// Everything the command line or a calling program sets for one run.
struct RunRequest {
  RunMode mode = RM_Convert;
  bool verbose = false;   // name every output file, log the zero-force lines
  bool list = false;      // list the settings before the mode runs
  bool csv = false;       // scan files as CSV with one header line of names and units
  bool fidelity = true;   // a conversion is checked against its source
  std::string input;      // the tire file, "/" as separator
  std::optional<std::string> out;  // -of: the output file, or the scan files' name prefix
  std::optional<std::string> bin;  // -ofbin: the binary table file of a conversion
  std::string evalPoints;          // -eval: the points file
  std::string fitMeasurement;      // -fit: the measurement (the input, from -fitfrom, is the start tire)
  std::string report;              // -report: the fidelity or fit report (.html or .json), empty when none
  std::string compareWith;         // -compare: the second tire, empty when none
  int threads = 0;                 // threads of a conversion, its check and -eval; 0: the cores the process may use
  std::vector<std::string> args;   // the command line the run stands for, program name first
  RunValues values;                // defaults, the mode's presets and what was given
  FitResult *fitResult = nullptr;  // a calling program's place for the fit's outcome; null: the log only
};

// Returns a request with the defaults and the conversion's grid preset.
RunRequest Run_DefaultRequest();

// Writes the grid values of the preset into the values, without touching
// where they come from: a mode option resets the grid typed before it.
void Run_Preset(RunValues *v, RunPreset preset);

// The settings of a run: the request's values completed from the loaded tire.
struct RunSettings {
  RunValues values;
  int TireEquations = 0;  // Magic Formula equations of the tire (52, 61, 62); 0 for other kinds
};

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
// size of the whole grid against Settings_MaxGridValues. fromOptions: only
// the values given, named by their options; else every value as completed
// from the tire, named by its key. Each refused value is an EC_General
// error; returns their number.
int Settings_Check(const RunValues &v, bool fromOptions);

// Largest number of steady states one run may take: at tens of
// microseconds to milliseconds each, a run beyond it would go on for hours.
constexpr long long Settings_MaxSteadyStates = 20000000;

// Bytes of one scan row as the scans write it (the column text's row is
// about 130 bytes, its CSV row a little shorter), for the size a scan would write.
constexpr long long Settings_ScanRowBytes = 130;

// Largest size of all files of one scan, bytes.
constexpr long long Settings_MaxScanBytes = 1000000000;

// The number of steady states a run of the mode takes on the grid of the
// settings (0 for the timing run and the point evaluation, whose work their
// own inputs bound).
long long Settings_SteadyStates(const RunValues &v, RunMode mode);

// Checks the work of a run before it starts: a conversion needs at least 2
// loads, slips and slip angles; a run takes at most Settings_MaxSteadyStates
// steady states and a scan writes at most Settings_MaxScanBytes. Each
// refusal is an EC_General error naming the count and the limit; returns
// their number.
int Settings_CheckWork(const RunValues &v, RunMode mode);

// Writes the settings listing to the log, one Log_Message per line; input
// and out are the names the listing shows.
void Settings_List(const RunSettings &s, const std::string &input, const std::optional<std::string> &out);

// A setting a number sets, by name: the command line's value options
// ("-nFLoad 5") and the keywords of the caller API (nFLoad=5) are one list.
struct RunValueOption {
  const char *name;  // option word without its dash, and the API's keyword
  const char *unit;  // unit of the value as the API takes it (angles in rad)
  bool degrees;      // the command line takes the value in degrees
  bool onCommandLine;  // a value option of the command line (AlphaCorr is a pair of flags there)
  void (*apply)(RunValues &v, double x);  // gives the value (in the API's unit)
};

// Every setting a number sets, in the order of the command line's help.
const std::vector<RunValueOption> &Run_ValueOptions();

// Gives the named setting the value (in the API's unit, angles in rad);
// false for a name not in Run_ValueOptions.
bool Run_SetValue(RunValues *v, const std::string &name, double x);

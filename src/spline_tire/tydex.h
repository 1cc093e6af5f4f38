#pragma once

// TYDEX reader of the spline-tire library: the line reader and section
// keywords shared by all of the library's files, channel definitions,
// parameter lines, and the measurement reader that fills the two measurement
// stores from a main file and the measurement files it names.

#include <cstdio>
#include <string>
#include <vector>

// A line is read with this limit (terminating null included): a longer text
// line is delivered in pieces of at most kTydexLineLimit - 1 characters.
constexpr int kTydexLineLimit = 1024;

// Section numbers of the section keywords (SEC_: a TYDEX file section).
enum {
  SEC_None = 0,
  SEC_Header = 1,
  SEC_Comments = 2,
  SEC_Constants = 3,
  SEC_MeasurChannels = 4,
  SEC_Channels = 5,
  SEC_MeasurData = 6,
  SEC_Data = 7,
  SEC_ModelDefinition = 8,
  SEC_ModelParameters = 9,
  SEC_ModelCoefficients = 10,
  SEC_ModelChannels = 11,
  SEC_ModelOutputs = 12,
  SEC_ModelEnd = 13,
  SEC_End = 14,
};

// Delivers the content lines of one open file: trailing line ends, carriage
// returns and blanks are removed; empty lines and lines starting with "!" or
// "$" are skipped. A line with a tab gives the fatal tab message, sets the
// error flag to 101 and ends the file. The last line counts also without a
// line end. The reader does not own the file.
class TydexReader {
 public:
  explicit TydexReader(std::FILE *fp) : fp_(fp) {}

  // Next content line; false at end of file, after a tab line, or after
  // Stop(). A line handed back with PushBack comes first.
  bool Next(std::string &line);

  // Makes `line` the next line Next delivers.
  void PushBack(std::string line);

  // Ends the file: Next returns false from now on.
  void Stop() { done_ = true; }

  // Line number in the file (from 1) of the line Next delivered last.
  int LineNumber() const { return lineNo_; }

 private:
  bool ReadRaw(std::string &line);

  std::FILE *fp_;
  bool done_ = false;
  bool havePushed_ = false;
  std::string pushed_;
  int lineNo_ = 0;        // lines begun so far
  bool atLineStart_ = true;
  int pushedLineNo_ = 0;  // line number of the pushed-back line
};

// Section number of a line whose first non-blank characters are "**": the
// keyword that follows is compared by prefix without regard to case
// (SEC_Header ... SEC_End, SEC_None for any other word); -1 when the line is
// no section line.
int TydexSection(const std::string &line);

// Field of the columns first to last (counted from 1), trimmed of blanks at
// both ends; empty where the line is shorter.
std::string TydexField(const std::string &line, size_t first, size_t last);

// One channel definition of a TYDEX block.
struct st_Chan {
  std::string name;         // channel name (columns 1-10, at most 15 characters)
  double unitFactor = 1.0;  // SI factor of the unit (columns 41-50)
  double factor = 1.0;      // factor (columns 51-60); a blank field counts as 1
  double offset1 = 0.0;     // offset added before the factor (columns 61-70)
  double offset2 = 0.0;     // offset added after the factor (columns 71-80)
};

// The channels of a block (measurement file) or of a main file, in file order.
struct st_ChanList {
  std::vector<st_Chan> chan;
};

// Data table. In a main file the cells are file names, one row per **DATA
// line; in a measurement block the values are doubles, of which the reader
// keeps only the columns that the measurement stores take.
struct st_DataTable {
  int nValuesPerRow = -1;                        // cells of a row; -1 until known
  int nValuesPerLine = 0;                        // values of a text line; 0: a row is one line
  std::vector<std::vector<std::string>> names;   // main file: the words of each row
  int nRows = 0;                                 // measurement block: rows read
  std::vector<double> values;                    // measurement block: nRows x kept columns
};

// Parameter record of a tire; SI units. Field names are the parameter keys.
struct st_TireParam {
  double OVALLDIA = 0.58;    // tyre diameter, m
  double KROLRAD = 0.30704;  // tyre rolling radius, m
  double NOMWIDTH = 0.2;     // tyre width, m
  double ASPRATIO = 0.6;     // tyre thickness/width ratio, -
  double CURVTRSF = -0.526;  // curvature of the curvature correction, 1/m
  double ZETRTO = 10000.0;   // ETRTO maximal wheel load, N
  double CTSCOSFY = 0.08604;   // curvature correction coefficients
  double CTSCALFY = -0.1337;
  double CTSCARFY = 0.5388;
  double CTSCOSMZ = 0.04702;
  double CTSCALMZ = -0.02545;
  double CTSCARMZ = 0.8787;
  bool ITCTSCYN = false;     // curvature correction on (value field "YES")
  double ITFYVMY = 0.9;      // FY: friction coefficient, -
  double ITFXAVMY = 0.9;     // FX: friction coefficient when accelerating, -
  double ITFXDVMY = 0.9;     // FX: friction coefficient when decelerating, - (not used)
  double ITMZVMY = -0.1;     // MZ: friction coefficient, -
  double ITVS = 200000.0;    // vertical tyre stiffness, N/m
  double ITVD = 1000.0;      // vertical tyre damping, N s/m
  double ITRLLO = 0.05;      // relaxation length longitudinal, m
  double ITRLLA = 0.5;       // relaxation length lateral, m
  double ITSSCLO = 0.01;     // longitudinal slip coefficient at vx = 0
  double ITSSCLA = 0.01;     // lateral slip coefficient at vx = 0
  double ITRORETL = 0.0;     // rolling resistance: torque/load, m
  double ITTIROMY = 1.0;     // friction coefficient tyre/road of the measurement, >= 1e-5
  double ITRFZTX = 0.0;      // tyre lateral radius for the additional Mx, m
  double ITLFYTZ = 0.0;      // length for the additional Mz = l * Fy, m
  // SplineCorr.Factor of wheel load, slip and third input of Fx, Fy, Mz, Mx.
  double ITLDCL = 0.25, ITSPCL = 1.0, ITIACL = 0.75;
  double ITLDCS = 0.25, ITSPCS = 1.0, ITIACS = 0.75;
  double ITLDCTZ = 0.25, ITSPCTZ = 1.0, ITIACTZ = 0.75;
  double ITLDCTX = 0.25, ITSPCTX = 1.0, ITIACTX = 0.75;
  std::string ITFITFIL;      // file name of the generated tyre (main file + ".it")
  double ITSRHO = 0.0;       // smoothing parameter of the fitting; 0 interpolates first
  double NOMDIAME = 0.6464;  // nominal diameter of the tyre, m
  double RIMDIAM = 0.4064;   // nominal rim diameter, m
  double RIMWIDTH = 0.18415; // rim width, m
  double INFLPRES = 200000.0;  // inflation pressure, Pa
  double INTYTEMP = 293.15;  // internal tyre air temperature, K
  double AMBITEMP = 293.15;  // ambient temperature, K
  std::string IDENTITY = "NOTAVAIL";  // tyre identity
  std::string PARTNUM = "NOTAVAIL";   // tyre part number
};

// Columns of a measurement store (COL_: a store column).
enum {
  COL_Slip = 0,   // longitudinal slip (st_XForce) or side-slip angle (st_YForce), -, rad
  COL_Third = 1,  // inclination angle (rad) or additional parameter
  COL_Load = 2,   // wheel load, N
  COL_Force = 3,  // Fx or Fy, N
  COL_Mz = 4,     // aligning torque, N m
  COL_Mx = 5,     // camber torque, N m
  COL_Count = 6,
};

// What the third input of a store or model is.
enum ThirdKind : int {
  TK_None = -1,         // no third input
  TK_Inclination = 0,   // inclination angle, rad
  TK_AddParam = 1,      // additional parameter
};

// Axis system of a block's force and torque channels, from the third letter
// of the force channel's name ("FYW" ...).
enum AxisSystem : int {
  AX_Plain = 0,  // no letter or another one: the system the fitting works in
  AX_C = 1,      // "C"
  AX_H = 2,      // "H": converted to the plain one by the inclination angle
  AX_W = 3,      // "W": as "H", and the camber torque moves to the contact point
};

// Measured points of one force direction; SI units, axis system as read
// (the lateral store is converted to the plain system after each file).
struct st_MeasStore {
  AxisSystem axisSystem = AX_Plain;  // of the last force channel read
  int total = 1;                     // 1 + number of rows stored so far
  ThirdKind thirdKind = TK_None;
  std::vector<double> col[COL_Count];  // the columns; a column's count is its size
  double minimum[COL_Count] = {1e10, 1e10, 1e10, 1e10, 1e10, 1e10};
  double maximum[COL_Count] = {-1e10, -1e10, -1e10, -1e10, -1e10, -1e10};

  int Count(int c) const { return static_cast<int>(col[c].size()); }
};

// Longitudinal force: slip column is the longitudinal slip; no torques.
struct st_XForce : st_MeasStore {};

// Lateral force, aligning and camber torque over the side-slip angle.
struct st_YForce : st_MeasStore {};

// Everything a main file yields for the fitting.
struct st_MeasData {
  st_TireParam param;                         // parameter record
  st_XForce xForce;                           // longitudinal store
  st_YForce yForce;                           // lateral store
  ThirdKind thirdKind = TK_None;              // of the model
  std::vector<std::string> header;            // **HEADER lines of the main file
};

// Sets the record to its defaults; ITFITFIL becomes mainFile + ".it".
void TireParam_Init(st_TireParam &param, const std::string &mainFile);

// Applies parameter lines (key columns 1-8, unit 41-50, value 51-60, factor
// 61-70) to the record, then fills NOMDIAME, RIMDIAM and KROLRAD when not
// above 0. Unknown keys are ignored; a numeric key without value is left.
void TireParam_Apply(st_TireParam &param, const std::vector<std::string> &lines);

// Appends the channel definition of `line` to the list. A name with blanks
// gives an error message and sets the error flag to 101 (stored all the same).
void StoreChan(const std::string &line, st_ChanList &list);

// Appends one row of nValuesPerRow file names (blank-delimited words) to the
// table; missing cells are empty, which gives an error message when a cell
// other than the last is missing.
void StoreData(const std::string &line, st_DataTable &table);

// Reads one measurement file (several blocks allowed) into the stores and
// converts the lateral points it added to the plain axis system, with the
// rolling radius of `param`. An unreadable file or a block without force
// channel ends the process: fatal message, then st_Exit{1} is thrown.
void ReadMeasFile(const std::string &fileName, const st_TireParam &param, st_XForce &xForce,
                  st_YForce &yForce);

// One measurement block with every channel, for a fit other than the
// library's own: the values in SI units (unit factor, factor and offsets
// applied as for the stores), the lateral channels (FY, MZ, MX, FZ) of a
// block with inclination converted to the plain axis system as the lateral
// store's; the other channels as measured.
struct st_MeasBlock {
  std::string file;           // the measurement file
  int number = 0;             // block number in the file, from 1
  st_ChanList chans;          // the block's channels in file order
  std::vector<double> values; // rows x channels
  std::vector<int> lines;     // text line of each row's first value
  int shortRows = 0;          // rows with fewer values than channels (not kept)
};

// Reads every measurement block of one measurement file, appending to
// `blocks`; rolling radius of `param` for the axis conversion. An unreadable
// file ends the process as for ReadMeasFile (st_Exit{1}).
void ReadMeasBlocks(const std::string &fileName, const st_TireParam &param,
                    std::vector<st_MeasBlock> &blocks);

// Sets each column's minimum and maximum from its values (1e10 and -1e10
// for an empty column).
void MeasStore_Ranges(st_MeasStore &store);

// Converts the lateral points from index `first` (per column) on from the
// store's axis system to the plain one; rolling radius in m.
void ConvertAxisSystem(st_YForce &yForce, double rollRadius, const size_t first[COL_Count]);

// Curvature correction of the side-slip angles, aligning and camber torques.
void CurvTrsfCorr(st_YForce &yForce, const st_TireParam &param);

// Reads a main file (its own **MEASURDATA or a **DATA table of measurement
// files, names relative to the main file's folder) with banner, parameter
// lines, the measurement files, the model's third-input kind and the
// curvature correction. An unreadable file ends the process (st_Exit{1}).
void ReadMeasMain(const std::string &fileName, st_MeasData &data);

// Reads a main file's parameter record into `param`, the keys its parameter
// lines give (the others keep their defaults) into `keys`, and every
// measurement block of the files it names (or its own) into `blocks`,
// without banner or curvature correction. An unreadable file ends the
// process (st_Exit{1}).
void ReadMeasMainBlocks(const std::string &fileName, st_TireParam &param, std::vector<std::string> &keys,
                        std::vector<st_MeasBlock> &blocks);

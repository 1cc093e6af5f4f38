#pragma once

// The fidelity check: a table tire and the tire it was made from (or any two
// tires) driven through the same steady-state test rig on a check grid, and
// the differences of their four characteristics and of combined slip in
// figures, log lines and a report a person reads (HTML with inline SVG plots)
// or a machine reads (JSON).

#include <string>
#include <utility>
#include <vector>

#include "rolbench/framework/tire.h"
#include "rolbench/rttire/convert.h"

// The four characteristics a table tire holds, and combined slip, which it
// makes of them by its own law.
enum FidelityChar {
  FID_Side = 0,   // side force Fy over slip angle, N
  FID_Drive = 1,  // driving force Fx over slip >= 0, N
  FID_Brake = 2,  // braking force Fx over slip <= 0, N
  FID_Align = 3,  // aligning torque Tz over slip angle, N·m
  FID_Count = 4,  // the characteristics a table holds
  FID_Combined = 4,  // |(Fx, Fy)| difference over slip × slip angle, N
  FID_Figures = 5,   // the figures of a check
};

// The grid a check samples two tires on and the test rig it drives them with.
struct FidelityGrid {
  GridAxis FLoad;   // wheel loads, N
  GridAxis Slip;    // longitudinal slips, -: min the braking end, max the driving end
  GridAxis Alpha;   // slip angles, rad
  GridAxis Camber;  // cambers, rad: the second tire's tables hold the last
  double vScan;     // forward speed of every rig point, m/s
  double muRoad;    // road friction handed to both tires, -
};

// The tires of a check and how it copies them: each load and camber runs on
// fresh copies of both (the first made by copyFirst, the second copied by
// Tire_Copy from one Tire_Clone of it made for the check), on up to
// `threads` threads; without copyFirst every sweep runs
// on the two tires themselves, one after another.
struct FidelityTires {
  TireSlot *first;
  TireSlot *second;
  int threads;
  TireCopyFunc copyFirst;
};

// What the second tire is compared against: the grid the first one was
// sampled on, what was taken off the first one's values, and the test rig.
// One property of both tires, shown side by side in the report: a value
// with its unit, or "-" where the tire has none.
struct FidelityProperty {
  std::string name;    // "rolling resistance", "relaxation length of Fx", ...
  std::string first;   // the first tire's (the source's as the conversion took it)
  std::string second;  // the second tire's (the table tire's as loaded)
};

// The properties a FidelityReference shows.
enum { FID_RollResist, FID_LengthFx, FID_LengthFy, FID_LengthTz, FID_Properties };

struct FidelityReference {
  GridAxis load;                 // wheel-load nodes, N
  // x nodes per characteristic: slip angle (rad) or slip (-); one sweep over
  // the side force's axis gives the aligning torque too, so both must agree.
  GridAxis axis[FID_Count];
  // Per load node and characteristic: the zero-slip value the conversion
  // subtracted from that table (Fy0, Fx0, Fx0, Tz0), N or N·m; empty for a
  // comparison, which is told by that.
  std::vector<double> offset[FID_Count];
  double tableCamber;  // camber the second tire's tables hold, rad
  std::vector<double> cambers;  // cambers checked, ascending, rad: 0 and every camber of the conversion's passes
  double vScan;        // forward speed of every rig point, m/s
  double muRoad;       // road friction handed to both tires, -
  std::string firstName;   // the first tire (the source), as the user named it
  std::string secondName;  // the second tire (the table tire)
  std::vector<std::pair<std::string, std::string>> settings;  // settings shown in the report, in order
  FidelityProperty properties[FID_Properties];  // rolling resistance and relaxation lengths of both tires
};

// Differences of one characteristic over the check grid.
struct FidelityFigure {
  double peak;      // largest |value| of the first tire over the check points, N or N·m
  double maxDiff;   // largest |second − (first − offset)| found by the search, N or N·m
  double diff;      // the signed difference there (combined slip: maxDiff), N or N·m
  double atLoad;    // where maxDiff is: wheel load, N
  double atX;       // slip angle (rad) or slip (-); for combined slip the slip
  double atAlpha;   // combined slip: the slip angle of maxDiff, rad (0 for the others)
  double atCamber;  // camber, rad
  bool atXNode;     // the x of maxDiff is a node of the reference axis
  bool atLoadNode;  // its load is a node of the reference load axis
  std::vector<double> maxDiffAt;  // largest |difference| at each of ref.cambers
  double maxDiffAtNodes;  // largest |difference| where both load and x are grid nodes
  double rms;       // root mean square of the differences over the RMS points
  int count;        // number of RMS points: the nodes and midpoints of the check loads' sweeps
  int searched;     // every point the search for maxDiff drove, the RMS points included
};

// One sweep of a characteristic at a fixed load and camber, in sweep order.
struct FidelityCurve {
  double load;    // N
  double camber;  // rad
  std::vector<double> x;       // slip angle (rad) or slip (-)
  std::vector<double> first;   // first tire minus the removed offset, N or N·m
  std::vector<double> second;  // second tire, N or N·m
};

// One combined-slip sweep over slip at a fixed slip angle, load and camber,
// in ascending slip.
struct FidelityCombinedSweep {
  double load;    // N
  double camber;  // rad
  double alpha;   // slip angle, rad
  std::vector<double> slip;  // -
  std::vector<double> fx[2];  // Fx of the first tire (minus the removed offset) and of the second, N
  std::vector<double> fy[2];  // Fy of the first tire (minus the removed offset) and of the second, N
};

// The outcome of a check.
struct FidelityResult {
  FidelityReference ref;                    // what was compared, as given
  FidelityFigure figure[FID_Figures];       // per characteristic and combined slip
  std::vector<FidelityCurve> curves[FID_Count];  // the sweeps at the check loads per characteristic
  FidelityCurve worst[FID_Count];           // the sweep at the load and camber of each largest difference
  std::vector<FidelityCombinedSweep> combined;  // the combined-slip sweeps at the check loads
  std::vector<double> plotLoads;            // the loads of the report's plots (nodes), N
  double maxOffset[FID_Count];              // largest |removed offset| over the load nodes, N or N·m
  double maxOffsetLoad[FID_Count];          // the load node where it is, N
  std::string warning;                      // the warning text, empty when every difference is small
};

// Returns the characteristic's name for log lines and the report ("side
// force" ... "combined slip"); ch may be FID_Combined.
const char *Fidelity_Name(int ch);

// Returns the characteristic's key for the JSON report ("side_force" ...).
const char *Fidelity_Key(int ch);

// Returns the characteristic's unit: "N" or "Nm".
const char *Fidelity_Unit(int ch);

// Returns true for the characteristics swept over slip angle (side force,
// aligning torque), false for those swept over slip.
bool Fidelity_OverAngle(int ch);

// The reference of a conversion: its clamped grids, the offsets it removed
// and the camber its tables hold (both taken from its result).
FidelityReference Fidelity_FromConversion(const ConvertSettings &cs, const ConvertResult &res);

// Sets the second (second = true) or the first tire's column of the
// reference's properties from the slot's tire: its rolling resistance, and
// the relaxation lengths of a table, Linear, Magic Formula or spline tire
// ("-" for another kind or an empty slot).
void Fidelity_SetProperties(const TireSlot &slot, bool second, FidelityReference *ref);

// The grid of a conversion's settings.
FidelityGrid Fidelity_GridOf(const ConvertSettings &cs);

// The reference of a comparison on the grid (clamped as a conversion clamps
// its axes): no offsets, and the last camber of the camber axis as the
// second tire's.
FidelityReference Fidelity_ForComparison(const FidelityGrid &grid, const std::string &firstName,
                                         const std::string &secondName);

// When the slot holds a table tire with linear tables on equidistant axes,
// sets the axes of the grid that are not to be kept to its tables' load,
// slip and slip-angle axes and returns true; returns false (grid untouched)
// for any other tire. A comparison with a table tire first then checks its
// own grid.
bool Fidelity_TableGrid(const TireSlot &slot, FidelityGrid *grid, bool keepLoad, bool keepSlip, bool keepAlpha);

// The loads the check sweeps over every node and midpoint (its RMS points),
// and the plot loads among them (see check.cc).
std::vector<double> Fidelity_CheckLoads(const FidelityReference &ref, std::vector<double> *plotLoads);

// The nodes of an axis, ascending.
std::vector<double> Fidelity_Nodes(const GridAxis &a);

// A value in % of a peak; 0 for a peak of 0.
double Fidelity_Percent(double value, double peak);

// The largest removed offsets |Fx0|, |Fy0|, |Tz0| with their share of the
// peak and their load, and the camber the tables hold, as one sentence.
std::string Fidelity_OffsetsText(const FidelityResult &r);

// The largest difference of each figure at each checked camber, with the
// camber the tables hold, as one sentence.
std::string Fidelity_CamberText(const FidelityResult &r);

// The nodes of an axis and the midpoints between neighbouring nodes, ascending.
std::vector<double> Fidelity_NodesAndMidpoints(const GridAxis &a);

// Searches the largest difference of each characteristic at every checked
// camber: full sweeps (nodes and midpoints) at the check loads, sparse sweeps
// at every other load node and midpoint, then a golden-section refinement in
// slip or slip angle and in load around the largest differences found; and
// combined slip on a slip × slip-angle grid at the check loads. Each load and
// camber, and each refinement, is a job of its own (the figures are the same
// for any number of threads).
// Returns false after a tire reported an error; *out is complete only on true.
bool Fidelity_Check(const FidelityReference &ref, const FidelityTires &tires, FidelityResult *out);

// Logs one line per characteristic and for combined slip, with several
// cambers one line of the largest differences per camber, the offsets line
// and, when a largest difference exceeds 1 % of its peak, one warning naming
// the likely cause.
void Fidelity_Log(const FidelityResult &r);

// Writes the report: HTML for a name ending in ".html" or ".htm", JSON for
// ".json", chosen by the extension regardless of case. Returns false after
// an EC_General error (unknown extension, file not written).
bool Fidelity_WriteReport(const FidelityResult &r, const std::string &path);

// The whole check after a conversion: loads the written table tire through
// Tire_New as a simulation would, checks it against the source in `slot`,
// logs the figures and writes the report when reportPath is not empty. The
// table tire is released again. The check runs on cs.threads threads with
// copies of the source made by cs.copyTire. Returns false after a logged error.
bool Fidelity_AfterConversion(const ConvertSettings &cs, const ConvertResult &res, TireSlot *slot,
                              const std::string &reportPath);

// Compares two tires: `second` is loaded through Tire_New from secondInUse
// (secondFile itself, or the parameter set that wraps it), named secondFile
// in every message, and checked against `first` on the grid of ref (offsets 0), on `threads`
// threads with copies of the first made by copyFirst. With scanPath not
// empty both tires' values at every check point go to that column file.
// Returns false after a logged error.
bool Fidelity_Compare(const FidelityReference &ref, TireSlot *first, const std::string &secondFile,
                      const std::string &secondInUse, int threads,
                      const TireCopyFunc &copyFirst, const std::string &reportPath, const std::string &scanPath);

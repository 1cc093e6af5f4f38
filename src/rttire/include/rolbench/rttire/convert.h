#pragma once

// Conversion of any loaded tire into an RTTire parameter set and its binary
// table file. The converter drives the tire like a test rig over grids of
// wheel load, longitudinal slip and slip angle, removes the forces it
// produces at zero slip, builds four linear tables and writes the table file
// and the parameter infofile.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rolbench/framework/parallel.h"
#include "rolbench/framework/rig.h"
#include "rolbench/framework/tire.h"
#include "rolbench/infofile/infofile.h"

// Everything the converter reads. The caller fills it from its settings and
// program state; the converter clamps the grid axes in place, so the record
// holds the values the written Description shows afterwards.
struct ConvertSettings {
  GridAxis FLoad;   // wheel-load axis of all four tables, N
  GridAxis Slip;    // longitudinal slip, -; min is the braking end (negative), max the driving end
  GridAxis Alpha;   // slip-angle axis of the lateral and aligning tables, rad
  GridAxis Camber;  // camber passes, rad; a single pass always runs at camber 0

  double vScan;      // forward speed of every evaluation, m/s
  double AlphaCorr;  // non-zero: the zero side force is removed by a lateral-velocity offset
  int OffCorrFx;     // non-zero: the zero-slip Fx is subtracted from the longitudinal tables
  int OffCorrFy;     // non-zero: the zero-slip Fy is subtracted from the lateral table
  int OffCorrTz;     // non-zero: the zero-slip Tz is subtracted from the aligning table

  // Road friction handed to the tire in every evaluation and written as muRoad, -.
  double muRoad;

  // Tire properties written to the parameter set.
  double RadialStiffness;   // Radial.Stiffness, N/m
  double RadialDamping;     // Radial.Damping, N·s/m
  double KinRollRadius;     // KinRollRadius, m
  double NomRadius;         // NomRadius, m
  double NomWidth;          // NomWidth, m
  double AspectRatio;       // AspectRatio, -
  double FLoadMax;          // FLoadMax (the tire property, not the grid maximum), N
  double LongFrcLength;     // LongFrc.Length, m
  double SideFrcLength;     // SideFrc.Length, m
  double AlignTrqLength;    // AlignTrq.Length, m
  double StandStillCLong;   // StandStill.cLong, -
  double StandStillCSide;   // StandStill.cSide, -
  double StandStillCAlign;  // StandStill.cAlign, -
  int RollResistKind;       // 1 TrqLoad, 2 TrqVelocity, 3 FLoad, 4 FVelocity, other: none
  double RollResistFactor;  // RollResist.Factor, -

  std::vector<std::string> DescrLines;  // first lines of the written Description (may be empty)
  int verbose;                          // non-zero: the zero-force lines are logged

  std::string OutFName;                // path of the parameter infofile; backslashes already "/"
  std::optional<std::string> BinFName;  // path given for the table file; none: derived from OutFName
  std::vector<std::string> MoreOutputs;  // further outputs of the run (a report), checked with the two
                                         // tire files before anything is written
  std::string InFName;                 // the source tire file; its file-name part goes into "Based on"
  tInfo *InInf;                        // the source file's contents (its Description is copied); may be null
  tInfo *OutInf;                       // handle that receives the parameter set; null: the converter uses its own

  std::vector<std::string> Args;  // the command line, program name first (for CreateArgs)

  // Threads of the scan (at least 1): each wheel load of each pass and camber
  // is a chain that starts from its own zero point on a fresh copy of the
  // tire made by copyTire, so the chains run side by side and the files are
  // the same for any number of threads.
  int threads = 1;
  TireCopyFunc copyTire;  // null: every chain on the slot's tire, one after another
};

// What a conversion hands back besides its two files.
struct ConvertResult {
  bool written = false;  // true once the table file and the parameter set were both written
  // Per table (lateral, driving, braking, aligning: the order of the table
  // slots) and load node: the zero-slip value the scan subtracted from that
  // table's values, Fy0, Fx0, Fx0 and Tz0 in N or N·m of the source tire's
  // own sign; 0 where no offset was removed.
  std::vector<double> offset[4];
  double tableCamber = 0;  // camber of the last pass, whose results the tables hold, rad
};

// Clamps the grid axes as the conversion does before it scans: an axis of
// fewer than two points becomes the single point FLoadMax (load) or 0 (slip,
// slip angle, camber).
void Convert_ClampAxes(ConvertSettings *cs);

// Clamps one axis so: fewer than two points become one, at max (keepMax), else
// where min and max already agree, else at 0.
void Convert_ClampAxis(GridAxis *a, bool keepMax);

// Converts the slot's tire and writes the table file and the parameter set.
// Everything is reported through the log; the converter stops at the first
// error it or the tire reports (written stays false). The caller keeps
// ownership of the slot and of both infofile handles.
ConvertResult ConvertToRTTire(ConvertSettings *cs, TireSlot *slot);

#pragma once

// The utility's conversion for programs that call it: what
// "rolbench -convert -of <out> [-ofbin <bin>] <source>" with grid options
// does, with the messages returned in a Status instead of printed.

#include <optional>
#include <string>

#include "rolbench/api/status.h"

namespace rolbench {

// One grid axis of a conversion; a value left empty keeps the utility's own
// (the conversion preset, completed from the tire's data).
struct GridAxis {
  std::optional<double> n;    // number of points (truncated to a whole number)
  std::optional<double> min;  // first point, unit of the axis
  std::optional<double> max;  // last point, unit of the axis
};

// What to convert into which files, and the grid to do it on.
struct ConvertRequest {
  std::string source;              // tire file of any kind, probed as the utility probes its input
  std::string out;                 // parameter set to write
  std::optional<std::string> bin;  // binary table file; none: named after out, as the utility does
  GridAxis FLoad;                  // wheel load, N; a max also sets the tire property FLoadMax, as -FLoadMax does
  GridAxis Slip;                   // longitudinal slip, -
  GridAxis Alpha;                  // slip angle, rad (the command line takes degrees)
  GridAxis Camber;                 // camber, rad (the command line takes degrees)
  std::optional<double> muRoad;    // road friction factor, -
  std::optional<bool> alphaCorr;   // correct zero side forces (-AlphaCorr, -noAlphaCorr)
  bool verbose = false;            // as -v: the zero-force lines go to the log
};

// Runs the conversion in this process: loads the tire, completes the
// settings from its data, writes the table file and the parameter set and
// releases the tire. A measurement or property file is wrapped into a
// temporary file beside it for the run, as by the utility. Code -1 when the
// run reported an error (the message names it), else 0; Status::log holds
// the run's log lines.
Status Convert(const ConvertRequest &request);

}  // namespace rolbench

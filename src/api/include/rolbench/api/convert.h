#pragma once

// The conversion for programs that call it: what
// "rolbench -convert -of <out> [-ofbin <bin>] <source>" with options does,
// from a request value, with the messages returned in a Status instead of
// printed. Conversions may run in several threads at once.

#include <optional>
#include <string>

#include "rolbench/api/status.h"
#include "rolbench/run/settings.h"

namespace rolbench {

// What to convert into which files, and the settings to do it with.
struct ConvertRequest {
  std::string source;              // tire file of any kind, probed as the utility probes its input
  std::string out;                 // parameter set to write
  std::optional<std::string> bin;  // binary table file; none: named after out, as the utility does
  std::string report;              // fidelity report (.html or .json); empty: none
  bool fidelity = true;            // check the table tire against its source (-nofidelity: false)
  bool verbose = false;            // as -v: the zero-force lines go to the log
  int threads = 0;                 // threads of the scan and the check; 0: the cores the process may use
  // The settings: the conversion's defaults and grid preset, and what Set gave.
  RunValues values = Run_DefaultRequest().values;

  // Gives a setting by the name of its command-line option without the dash
  // (Run_ValueOptions: nFLoad, FLoadMin, FLoadMax, ..., muRoad, AlphaCorr);
  // angles in rad. False for an unknown name.
  bool Set(const std::string &name, double value) { return Run_SetValue(&values, name, value); }
};

// Runs the conversion in the calling thread: loads the tire, completes the
// settings from its data, writes the table file and the parameter set,
// checks the table tire unless fidelity is false, and releases the tire. A
// measurement or property file is wrapped into a temporary file for the
// run, as by the utility. Code -1 when the run reported an error (the
// message names it), else 0; Status::log holds the run's log lines.
Status Convert(const ConvertRequest &request);

}  // namespace rolbench

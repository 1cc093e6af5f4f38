#pragma once

// The Magic Formula 6.1 fit for programs that call it: what
// "rolbench -fit <measurement> -of <out> [-fitfrom <start>] [-report <r>]"
// does, from a request value, with the messages in a Status and the fit's
// figures in a FitResult instead of only the log.

#include <string>

#include "rolbench/api/status.h"
#include "rolbench/fit/fit.h"

namespace rolbench {

// What to fit into which files.
struct FitRequest {
  std::string measurement;  // TYDEX or CSV measurement (Fit_ReadMeasurement)
  std::string out;          // property file to write
  std::string start;        // Magic Formula 6.1 file of the start values (-fitfrom); empty: the built-in ones
  std::string report;       // fit report (.html or .json); empty: none
  bool verbose = false;     // as -v: the written file is named in the log
};

// Runs the fit in the calling thread and writes the property file (and the
// report). Code -1 when the run reported an error (the message names it),
// else 0; Status::log holds the run's log lines. `result`, unless null, gets
// the figures, the fitted coefficients and what the data could not fit (left
// empty when the fit did not run).
Status Fit(const FitRequest &request, FitResult *result);

}  // namespace rolbench

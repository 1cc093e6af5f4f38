/*
 * Turns a fit request into a RunRequest and runs it under a CallLog, so that the run's messages
 * come back in the returned Status.
 */
#include "rolbench/api/fit.h"

#include "rolbench/framework/path.h"
#include "rolbench/run/run.h"
#include "rolbench/spline_tire/tevtire.h"

namespace rolbench {

Status Fit(const FitRequest &f, FitResult *result) {
  CallLog log;
  RunRequest r = Run_DefaultRequest();
  r.mode = RM_Fit;
  r.verbose = f.verbose;
  r.fitMeasurement = Path_ToSlash(f.measurement);
  r.input = Path_ToSlash(f.start);
  r.out = Path_ToSlash(f.out);
  r.report = Path_ToSlash(f.report);
  r.fitResult = result;
  r.args = {"rolbench", "-fit", f.measurement, "-of", f.out};
  if (!f.start.empty()) r.args.insert(r.args.end(), {"-fitfrom", f.start});
  try {
    Run_Execute(r);
  } catch (const st_Exit &) {
    // The spline-tire library gives up this way after its fatal message.
  }
  // Finish turns this 0 into -1 when the log holds an error, also after a caught st_Exit.
  return log.Finish(0);
}

}  // namespace rolbench

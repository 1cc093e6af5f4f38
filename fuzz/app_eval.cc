// Runs the point evaluation (-eval) of the example Linear tire on the input
// as its points file: bad files end in the run's messages, never in a crash
// or undefined behaviour, and a run succeeds exactly when it wrote its results.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_log.h"
#include "rolbench/run/run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzSilentLog();
  const std::string points = FuzzScratchPath("app_eval_fuzz") + ".csv";
  const std::string results = FuzzScratchPath("app_eval_fuzz") + "_out.csv";
  if (!FuzzWriteFile(points, data, size)) return 0;
  remove(results.c_str());

  RunRequest request = Run_DefaultRequest();
  request.mode = RM_Eval;
  request.input = ROLBENCH_EXAMPLES "linear_205_55R16.tire";
  request.evalPoints = points;
  request.out = results;
  const int status = Run_Execute(request);
  // A run succeeds exactly when it wrote its results.
  FILE *written = fopen(results.c_str(), "rb");
  if ((status == 0) != (written != nullptr)) __builtin_trap();
  if (written != nullptr) fclose(written);
  remove(results.c_str());
  remove(points.c_str());
  return 0;
}

// Probes the input as the utility's input file: a measurement or property
// file is wrapped (into the temporary folder), everything else is left alone;
// the wrapper must be gone after the end of the run.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "rolbench/app/run.h"
#include "rolbench/app/settings.h"
#include "fuzz_log.h"
#include "rolbench/log/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzSilentLog();
  const std::string name = FuzzScratchPath("app_probe_fuzz");
  if (!FuzzWriteFile(name, data, size)) return 0;

  Util_Reset();
  Util.InFName = Util.InFNameOrig = name;
  const int result = Input_Probe();
  const std::string wrapper = Util.TmpFName;
  if (result == 0 && (Util.InFName != wrapper || access(wrapper.c_str(), F_OK) != 0)) __builtin_trap();
  if (result != 0 && Util.InFName != name) __builtin_trap();
  Input_RemoveTemporary();
  if (!wrapper.empty() && access(wrapper.c_str(), F_OK) == 0) __builtin_trap();
  remove(name.c_str());
  return 0;
}

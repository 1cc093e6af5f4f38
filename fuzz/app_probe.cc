// Probes the input as the utility's input file: a measurement or property
// file is wrapped (into the temporary folder), everything else is left alone;
// the wrapper must be gone after the input's temporary file is removed.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_log.h"
#include "rolbench/log/log.h"
#include "rolbench/run/run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzSilentLog();
  const std::string name = FuzzScratchPath("app_probe_fuzz");
  if (!FuzzWriteFile(name, data, size)) return 0;

  std::string wrapper;
  {
    RunInput input(name);
    const int result = input.Probe();
    if (input.given() != name) __builtin_trap();
    if (result == 0) {
      wrapper = input.inUse();
      if (wrapper == name || access(wrapper.c_str(), F_OK) != 0) __builtin_trap();
      input.RemoveTemporary();
      if (access(wrapper.c_str(), F_OK) == 0) __builtin_trap();
    } else if (input.inUse() != name) {
      __builtin_trap();
    }
  }
  // Neither the probe nor the end of the input record touches the input file itself.
  if (access(name.c_str(), F_OK) != 0) __builtin_trap();
  remove(name.c_str());
  return 0;
}

// Probes the input as the utility's input file: a measurement or property
// file is wrapped, everything else is left alone; the wrapper must be gone
// after the end of the run.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/run.h"
#include "app/settings.h"
#include "log/log.h"

namespace {

void Discard(void *, const char *, size_t) {}

std::string TempName() {
  const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/app_probe_fuzz_" + std::to_string(getpid());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Log_Init();
  Log_SetSink(Discard, nullptr);
  const std::string name = TempName();
  FILE *fp = fopen(name.c_str(), "wb");
  if (fp == nullptr) return 0;
  fwrite(data, 1, size, fp);
  fclose(fp);

  Util_Reset();
  Util.InFName = Util.InFNameOrig = name;
  const int result = Input_Probe();
  if (result == 0 && (Util.InFName != name + ".tmp" || access(Util.InFName.c_str(), F_OK) != 0)) __builtin_trap();
  if (result != 0 && Util.InFName != name) __builtin_trap();
  Input_RemoveTemporary();
  if (access((name + ".tmp").c_str(), F_OK) == 0) __builtin_trap();
  remove(name.c_str());
  return 0;
}

// Reads the input as a table tire: the bytes before the first line "@@@" are
// its parameter set, the bytes after it its binary table file "tables.bin"
// beside it. A tire that comes out is driven on the test rig at a few
// points; bad sets and tables must end in the readers' messages.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_log.h"
#include "rolbench/framework/rig.h"
#include "rolbench/framework/tire.h"
#include "rolbench/run/run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzSilentLog();
  Run_RegisterKinds();
  const std::string dir = FuzzScratchPath("rttire_params_fuzz");
  mkdir(dir.c_str(), 0700);
  const std::string text(reinterpret_cast<const char *>(data), size);
  const size_t cut = text.find("\n@@@\n");
  const std::string set = dir + "/t.rt", tables = dir + "/tables.bin";
  const std::string setText = text.substr(0, cut);
  const std::string tableBytes = cut == std::string::npos ? std::string() : text.substr(cut + 5);
  if (!FuzzWriteFile(set, reinterpret_cast<const uint8_t *>(setText.data()), setText.size())) return 0;
  remove(tables.c_str());
  if (cut != std::string::npos &&
      !FuzzWriteFile(tables, reinterpret_cast<const uint8_t *>(tableBytes.data()), tableBytes.size())) {
    return 0;
  }

  TireSlot slot{};
  if (Tire_New(&slot, set.c_str(), 0, TS_Left) == TN_Ok) {
    // Load, slip, slip angle, camber: inside a usual grid, on its edges and far beyond.
    const double points[][4] = {{4000, 0.05, 0.03, 0}, {0, 0, 0, 0}, {1e6, -2, 1.4, 0.3}, {-10, 0.9, -1.2, -0.5}};
    for (const auto &p : points) {
      RigState st{{0, 0, p[0]}, {0, 0, 0}, 0, 0};
      Rig_SteadyState(&slot, Rig_Input(20, p[1], p[2], p[3], 1), &st, kScanTolerance, Log_ErrorCount(), nullptr,
                      nullptr);
    }
  }
  Tire_Delete(&slot);
  remove(tables.c_str());
  remove(set.c_str());
  return 0;
}

// Reads the input as a Linear tire parameter file and, when a tire comes out
// of it, evaluates it at a few test-rig points.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_log.h"
#include "rolbench/log/log.h"
#include "rolbench/rttire/linear.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzSilentLog();
  const std::string name = FuzzScratchPath("app_linear_fuzz");
  if (!FuzzWriteFile(name, data, size)) return 0;

  InfoHandle inf;
  Info_ReadFile(inf, name.c_str(), nullptr);
  void *tire = Linear_New(inf, ".", 0, 1);
  if (tire != nullptr) {
    const double points[][4] = {{13.9, 0.5, 14.5, 4000}, {5, -0.2, 4, 3000}, {0.001, 1, 0, 2000}, {20, 0, 20, 0}};
    for (const auto &p : points) {
      TireIF IF{};
      IF.vx = p[0];
      IF.vy = p[1];
      IF.vRot = p[2];
      IF.Frc[2] = p[3];
      IF.muRoad = 1;
      IF.phase = TP_TestRig;
      Linear_Calc(tire, &IF, 1e8);
      if (IF.Trq[0] != 0 || IF.Trq[1] != 0) __builtin_trap();
    }
    Linear_Delete(tire);
  }
  remove(name.c_str());
  return 0;
}

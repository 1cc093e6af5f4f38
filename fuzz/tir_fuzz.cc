// Reads the input as a tire property file into a parameter set and checks its
// header; then builds a Magic Formula tire from whatever keys it gave and,
// when one is built, evaluates it at a few operating points. Bad input must
// end in the reader's warnings and errors, never in a crash.

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_log.h"
#include "rolbench/framework/tire.h"
#include "rolbench/infofile/infofile.h"
#include "rolbench/log/log.h"
#include "rolbench/magic_formula/magic_formula.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool logReady = [] {
    FuzzSilentLog();
    return true;
  }();
  (void)logReady;

  // fmemopen refuses an empty buffer; an empty file is one byte of nothing read.
  std::string text(reinterpret_cast<const char *>(data), size);
  std::FILE *fp = fmemopen(text.data(), text.size() > 0 ? text.size() : 1, "r");
  if (fp == nullptr) return 0;
  InfoHandle params;
  TIR_Parse(params, fp, "fuzz.tir");
  std::fclose(fp);
  TIR_CheckHeader(params);

  Info_SetString(params, "FileIdent", "Veltrane-Tire-MF52 3");
  void *tire = MF_New(params, ".", 0, TS_Left);
  if (tire == nullptr) return 0;
  // Load, slip, slip angle, camber and speed: forward, reverse and near stand-still.
  const double points[][5] = {{4000, 0.05, 0.02, 0.01, 20},
                              {-10, -2, 1.5, -0.3, 20},
                              {0, 0, 0, 0, 20},
                              {6000, -0.1, -0.2, 0.9, -12},
                              {3000, -1.05, 0.1, 0.05, 0.6}};
  // A 6.x tire at a pressure of its own; a 5.2 tire ignores it.
  MF_SetPressure(tire, 230000);
  for (const auto &pt : points) {
    TireIF IF{};
    IF.vx = pt[4];
    IF.vy = pt[2] * pt[4];
    IF.vRot = pt[4] * (1 + pt[1]);
    IF.camber = pt[3];
    IF.muRoad = 1;
    IF.Frc[2] = pt[0];
    IF.phase = TP_TestRig;
    MF_Calc(tire, &IF, 1e8);
  }
  MFTireData d;
  MF_GetTireData(tire, &d);
  MF_Delete(tire);
  return 0;
}

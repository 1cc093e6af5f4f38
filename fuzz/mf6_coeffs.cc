// Gives the Magic Formula 6.1 example tire coefficients from the input, as
// raw doubles: each 10-byte record names a coefficient (2 bytes, an index
// into the tire's coefficient list) and its value (8 bytes). A tire that
// loads with them must give finite forces and torques at every ordinary
// point (MF_OrdinaryPoints).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_log.h"
#include "rolbench/framework/rig.h"
#include "rolbench/infofile/infofile.h"
#include "rolbench/magic_formula/magic_formula.h"

namespace {

// The example's keys as read, and the key of each coefficient its equations use.
struct Example {
  std::vector<std::pair<std::string, std::string>> keys;
  std::vector<std::string> coefficients;
};

const Example &TheExample() {
  static const Example e = [] {
    FuzzSilentLog();
    Example x;
    InfoHandle params;
    if (Info_ReadFile(params, ROLBENCH_EXAMPLES "mf61_255_55R20.tire", nullptr) < 0) __builtin_trap();
    void *tire = MF_New(params, ROLBENCH_EXAMPLES, 0, TS_Left);
    if (tire == nullptr) __builtin_trap();
    const std::vector<std::string> keys = Info_ListKeys(params);
    for (const std::string &k : keys) {
      const char *v = nullptr;
      // The keys stand for the property file, which is not read again.
      if (k == "AdamsPropertyFile") continue;
      if (Info_GetString(params, k.c_str(), &v) == 0 && v != nullptr) x.keys.emplace_back(k, v);
    }
    for (const MFCoefficient &c : MF_GetCoefficients(tire)) {
      const std::string tail = std::string(".") + c.name;
      for (const std::string &k : keys) {
        if (k.size() > tail.size() && k.compare(k.size() - tail.size(), tail.size(), tail) == 0) {
          x.coefficients.push_back(k);
          break;
        }
      }
    }
    MF_Delete(tire);
    if (x.coefficients.empty()) __builtin_trap();
    return x;
  }();
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const Example &e = TheExample();
  InfoHandle params;
  for (const auto &[k, v] : e.keys) Info_SetString(params, k.c_str(), v.c_str());
  for (size_t at = 0; at + 10 <= size; at += 10) {
    uint16_t which;
    double value;
    std::memcpy(&which, data + at, sizeof which);
    std::memcpy(&value, data + at + 2, sizeof value);
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    Info_SetString(params, e.coefficients[which % e.coefficients.size()].c_str(), text);
  }
  void *tire = MF_New(params, ROLBENCH_EXAMPLES, 0, TS_Left);
  if (tire == nullptr) return 0;
  double FNOMIN = 0;
  for (const MFCoefficient &c : MF_GetCoefficients(tire)) {
    if (std::strcmp(c.name, "FNOMIN") == 0) FNOMIN = c.value;
  }
  for (const MFOrdinaryPoint &p : MF_OrdinaryPoints()) {
    TireIF IF = MF_OrdinaryInput(p, FNOMIN);
    MF_Calc(tire, &IF, kRigStep);
    for (double x : {IF.Frc[0], IF.Frc[1], IF.Trq[0], IF.Trq[1], IF.Trq[2]}) {
      if (!std::isfinite(x)) __builtin_trap();
    }
  }
  MF_Delete(tire);
  return 0;
}

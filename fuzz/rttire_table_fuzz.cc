// Reads the input as an RTTire binary table file and, separately, as one
// linear and one bicubic table record; every table that loads is evaluated
// inside, at the edges of and far outside its range. Truncated, foreign or
// lying files must end in the reader's messages, never in a crash or in an
// allocation the input cannot justify.

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>

#include "fuzz_log.h"
#include "rolbench/log/log.h"
#include "rolbench/maps/maps.h"
#include "rolbench/rttire/rttire.h"

namespace {

const double kProbes[] = {0.0,
                          -1.0,
                          0.5,
                          1e4,
                          -1e30,
                          1e30,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};

volatile double gSink;

// Single-precision probe; values beyond the float range become its ends.
float F32(double x) {
  if (std::isnan(x)) return std::numeric_limits<float>::quiet_NaN();
  if (std::isinf(x)) return static_cast<float>(x);
  return static_cast<float>(std::fmax(std::fmin(x, 3e38), -3e38));
}

void Probe(const LinMap2D &m) {
  for (double a : kProbes) {
    for (double b : kProbes) gSink = LinMap2D_Eval(m, F32(a), F32(b));
  }
  gSink = LinMap2D_Eval(m, m.x1First, m.x2Last);
  gSink = LinMap2D_Eval(m, m.x1Last, m.x2First);
}

void Probe(const CubicMap2D &m) {
  for (double a : kProbes) {
    for (double b : kProbes) gSink = CubicMap2D_Eval(m, a, b);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = [] {
    FuzzSilentLog();
    return "/tmp/rttire_table_fuzz." + std::to_string(getpid()) + ".bin";
  }();

  const std::string bytes(reinterpret_cast<const char *>(data), size);
  if (std::FILE *fp = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), fp);
    std::fclose(fp);
    RTTire rt{};
    RTTire_ReadBinFile(&rt, path.c_str());
    for (const RTTireTable &t : rt.tables) {
      if (t.lin) Probe(*t.lin);
      if (t.cubic) Probe(*t.cubic);
    }
    std::remove(path.c_str());
  }

  std::istringstream lin(bytes);
  if (auto m = LinMap2D_ReadRecord(lin)) Probe(*m);
  std::istringstream cubic(bytes);
  if (auto m = CubicMap2D_ReadRecord(cubic)) Probe(*m);
  return 0;
}

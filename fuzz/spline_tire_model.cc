// Reads the input as a spline-tire model file. When it yields grids, they
// are generated and evaluated at their corners, edge midpoints and centre.
// Files that turn out to be measurements are the TYDEX reader's target and
// stop here.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "model.h"
#include "rolbench/spline_tire/tevtire.h"

namespace {

std::string Path() {
  static const std::string path = FuzzScratchPath("spline_model_fuzz") + ".tdx";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!FuzzWriteFile(Path(), data, size)) abort();
  const TevTire_Context context(&FuzzDropMessage);
  st_TireModel m;
  if (ReadModelFile(Path(), m) != MR_Model) return 0;
  for (int ch = 0; ch < CH_Count; ++ch) {
    st_GridSpline *g = m.grid[ch].get();
    if (!g) continue;
    GridSplineGenerate(*g);
    for (int corner = 0; corner < 27; ++corner) {
      double x[3];
      for (int k = 0, c = corner; k < 3; ++k, c /= 3) {
        const double lo = g->d > k ? g->axis[k].front() : 0, hi = g->d > k ? g->axis[k].back() : 0;
        x[k] = c % 3 == 0 ? lo : c % 3 == 1 ? hi : (lo + hi) / 2;
      }
      volatile double v = GridSplineEval(*g, x);
      (void)v;
    }
  }
  return 0;
}

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "app/rig.h"
#include "app/run.h"
#include "app/settings.h"
#include "log/log.h"
#include "rttire/linear.h"

namespace {

const std::string kExample = std::string(ROLBENCH_SOURCE_DIR) + "/examples/linear_205_55R16.tire";

// Loads the example Linear tire into the utility's slot once.
bool LoadExample() {
  static const bool loaded = [] {
    Log_Init();
    Settings_Init(&Settings);
    Util_Reset();
    App_RegisterKinds();
    return Tire_New(&Util.Tire, kExample.c_str(), 0, TS_Left) == 0;
  }();
  return loaded;
}

// Sets a cornering and driving point: 4000 N, 50 km/h, 3 degrees, 5 % slip.
void SetPoint() {
  Rig = RigPoint{};
  Rig.muRoad = 1.0;
  Rig.Frc[2] = 4000;
  Rig.vx = 50 / 3.6;
  Rig.vy = std::tan(3 * 0.017453292) * Rig.vx;
  Rig.vRot = 1.05 * Rig.vx;
}

void BM_RigEvaluateLinear(benchmark::State &state) {
  if (!LoadExample()) {
    state.SkipWithError("example tire not loaded");
    return;
  }
  SetPoint();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Rig_Evaluate());
    benchmark::DoNotOptimize(Rig.Frc);
  }
}
BENCHMARK(BM_RigEvaluateLinear);

void BM_SteadyStateLinear(benchmark::State &state) {
  if (!LoadExample()) {
    state.SkipWithError("example tire not loaded");
    return;
  }
  for (auto _ : state) {
    // Each point starts from rest, so every iteration settles the same way.
    state.PauseTiming();
    SetPoint();
    LinearTire *t = static_cast<LinearTire *>(Util.Tire.instance);
    t->frcXState = t->frcYState = t->trqZState = 0;
    state.ResumeTiming();
    benchmark::DoNotOptimize(Rig_SteadyState(nError));
  }
}
BENCHMARK(BM_SteadyStateLinear);

}  // namespace

// Cost of one RTTire evaluation and of a whole default conversion of the
// bundled Linear example (32 loads, 128 slips, 128 slip angles): on the tire
// itself, one chain after another, and on a fresh copy per chain on one
// thread and on four (the copies' cost is .../1 over the first, the speed-up
// of the threads .../1 over .../4).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "rolbench/fileio/fileio.h"
#include "rolbench/log/log.h"
#include "rttire/convert_defaults.h"
#include "rolbench/rttire/convert.h"
#include "rolbench/rttire/linear.h"
#include "rolbench/rttire/rttire.h"

namespace {

constexpr double kV = 50 / 3.6;
const std::string kExample = std::string(ROLBENCH_SOURCE_DIR) + "/examples/linear_205_55R16.tire";

void Discard(void *, const char *, size_t) {}

void Setup() {
  static const bool done = [] {
    Log_Init();
    Log_SetSink(&Discard, nullptr);
    Linear_Register();
    RTTire_Register();
    return true;
  }();
  (void)done;
}

std::string WorkDir() {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("rttire_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return dir.string() + "/";
}

// The conversion settings of a default run on the loaded Linear tire.
ConvertSettings DefaultSettings(const TireSlot &src, const std::string &out) {
  const TireCommon &tc = *static_cast<const TireCommon *>(src.instance);
  ConvertSettings cs = ConvertDefaults(out);
  cs.FLoad = {32, 0, tc.FLoadMax};
  cs.RadialStiffness = tc.RadialStiffness;
  cs.RadialDamping = tc.RadialDamping;
  cs.NomRadius = tc.NomRadius;
  cs.NomWidth = tc.NomWidth;
  cs.FLoadMax = tc.FLoadMax;
  cs.InFName = kExample;
  cs.Args = {"rolbench", "-convert", "-of", out, kExample};
  return cs;
}

// Default conversions of the Linear example; threads 0: every chain on the
// loaded tire, else each on a fresh copy, on that many threads.
void ConvertLinear(benchmark::State &state, int threads) {
  Setup();
  const std::string dir = WorkDir();
  TireSlot src{};
  if (Tire_New(&src, kExample.c_str(), 0, 1) != TN_Ok) {
    state.SkipWithError("the Linear example cannot be loaded");
    return;
  }
  for (auto _ : state) {
    ConvertSettings cs = DefaultSettings(src, dir + "L.rt");
    if (threads > 0) {
      cs.threads = threads;
      cs.copyTire = [&src](TireSlot *copy) { return Tire_Clone(src, copy); };
    }
    // Each conversion is a run of its own: the files earlier ones read are no inputs of it.
    File_ClearReads();
    ConvertToRTTire(&cs, &src);
  }
  if (Log_ErrorCount() != 0) state.SkipWithError("the conversion reported an error");
  Tire_Delete(&src);
  std::filesystem::remove_all(dir);
}

void BM_ConvertLinearDefault(benchmark::State &state) { ConvertLinear(state, 0); }
BENCHMARK(BM_ConvertLinearDefault)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertLinearOnCopies(benchmark::State &state) { ConvertLinear(state, static_cast<int>(state.range(0))); }
BENCHMARK(BM_ConvertLinearOnCopies)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RTTireCalc(benchmark::State &state) {
  Setup();
  const std::string dir = WorkDir();
  TireSlot src{};
  TireSlot rt{};
  if (Tire_New(&src, kExample.c_str(), 0, 1) != TN_Ok) {
    state.SkipWithError("the Linear example cannot be loaded");
    return;
  }
  ConvertSettings cs = DefaultSettings(src, dir + "L.rt");
  // Google Benchmark calls this function more than once: an earlier call read the tables it replaces.
  File_ClearReads();
  ConvertToRTTire(&cs, &src);
  if (Tire_New(&rt, (dir + "L.rt").c_str(), 0, 1) != TN_Ok) {
    state.SkipWithError("the converted tire cannot be loaded");
    return;
  }
  // Combined slip at a load between grid points, with the time step of a simulation.
  TireIF IF{};
  const double dt = 0.001;
  for (auto _ : state) {
    IF.vx = kV;
    IF.vy = std::tan(0.05) * kV;
    IF.vRot = 1.04 * kV;
    IF.muRoad = 0.9;
    IF.camber = 0.01;
    IF.Frc[2] = 4321;
    IF.phase = TP_Sim;
    rt.model.Calc(rt.instance, &IF, dt);
    benchmark::DoNotOptimize(IF.Frc);
  }
  Tire_Delete(&rt);
  Tire_Delete(&src);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RTTireCalc);

}  // namespace

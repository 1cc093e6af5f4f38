#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "rolbench/app/rig.h"
#include "rolbench/app/run.h"
#include "rolbench/app/settings.h"
#include "rolbench/log/log.h"
#include "rolbench/rttire/linear.h"
#include "rolbench/spline_tire/adapter.h"

namespace {

const std::string kExample = std::string(ROLBENCH_SOURCE_DIR) + "/examples/linear_205_55R16.tire";

// Loads the example Linear tire into the utility's slot once.
bool LoadExample() {
  static const bool loaded = [] {
    Log_Init();
    Settings_Init(&Settings);
    Util_Reset();
    App_RegisterKinds();
    return Tire_New(&Util.Tire, kExample.c_str(), 0, TS_Left) == TN_Ok;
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
    benchmark::DoNotOptimize(Rig_SteadyState(Log_ErrorCount()));
  }
}
BENCHMARK(BM_SteadyStateLinear);

// The bundled measurement in a folder of its own, since the run writes its
// temporary parameter file and the table tire beside it; removed at exit.
struct MeasCopy {
  std::filesystem::path dir;
  MeasCopy() {
    namespace fs = std::filesystem;
    dir = fs::temp_directory_path() / ("rolbench_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::copy_file(std::string(ROLBENCH_SOURCE_DIR) + "/examples/meas.tdx", dir / "meas.tdx",
                  fs::copy_options::overwrite_existing);
  }
  ~MeasCopy() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const std::filesystem::path &MeasFolder() {
  static const MeasCopy copy;
  return copy.dir;
}

void Discard(void *, const char *, size_t) {}

// One run of "rolbench -convert -of T.rt meas.tdx" with the default grids
// (32 loads, 128 slips, 128 slip angles).
void ConvertMeasurement() {
  Settings_Init(&Settings);
  Util_Reset();
  const std::string in = (MeasFolder() / "meas.tdx").string();
  const std::string out = (MeasFolder() / "T.rt").string();
  Util.Argv = {"rolbench", "-convert", "-of", out, in};
  Util.InFName = Util.InFNameOrig = in;
  Util.OutFName = out;
  Run_Sequence();
  App_End();
  Tire_Delete(&Util.Tire);
}

// The kinds are registered once per process, by whichever benchmark comes first.
void RegisterOnce() {
  LoadExample();
  Log_SetSink(Discard, nullptr);
}

// The whole road: probing, reading and fitting the measurement, the four scan
// passes of the conversion and writing the table tire.
void BM_ConvertMeasurement(benchmark::State &state) {
  RegisterOnce();
  const long nError0 = Log_ErrorCount();
  for (auto _ : state) ConvertMeasurement();
  if (Log_ErrorCount() != nError0) state.SkipWithError("the conversion reported errors");
}
BENCHMARK(BM_ConvertMeasurement)->Unit(benchmark::kMillisecond);

// The conversion alone: a second tire of the same file keeps the fitted model
// in the tyre pool, so every run finds it there.
void BM_ConvertFittedMeasurement(benchmark::State &state) {
  RegisterOnce();
  const std::string wrapper = (MeasFolder() / "keep.tire").string();
  {
    FILE *fp = fopen(wrapper.c_str(), "wb");
    if (fp == nullptr) {
      state.SkipWithError("cannot write the parameter file");
      return;
    }
    fputs("FileIdent = Veltrane-Tire-TEVTIRE 2\nITFName = meas.tdx\n", fp);
    fclose(fp);
  }
  TireSlot keep{};
  if (Tire_New(&keep, wrapper.c_str(), 1, TS_Left) != TN_Ok) {
    state.SkipWithError("example measurement not loaded");
    return;
  }
  const long nError0 = Log_ErrorCount();
  for (auto _ : state) ConvertMeasurement();
  if (Log_ErrorCount() != nError0) state.SkipWithError("the conversion reported errors");
  Tire_Delete(&keep);
}
BENCHMARK(BM_ConvertFittedMeasurement)->Unit(benchmark::kMillisecond);

}  // namespace

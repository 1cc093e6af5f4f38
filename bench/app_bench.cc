// Cost of the utility's test rig on the bundled Linear example (one step, one
// steady state) and of whole runs through Run_Execute: conversions of the
// bundled measurement and of the Linear example on one thread and on four
// (BM_Convert.../1 against .../4 of the same run gives the speed-up of -j 4).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "rolbench/app/cmdline.h"
#include "rolbench/framework/rig.h"
#include "rolbench/log/log.h"
#include "rolbench/run/run.h"
#include "ratio_reporter.h"

namespace {

const std::string kExample = std::string(ROLBENCH_SOURCE_DIR) + "/examples/linear_205_55R16.tire";

void Discard(void *, const char *, size_t) {}

// Every benchmark logs into a context that drops the text but keeps the counts.
struct QuietLog {
  LogContext context{&Discard, nullptr};
  LogScope scope{context};
  QuietLog() { Log_Init(); }
};

// The example Linear tire, loaded once.
struct LoadedExample {
  TireSlot tire{};
  bool ok = false;
  LoadedExample() {
    Run_RegisterKinds();
    QuietLog log;
    ok = Tire_New(&tire, kExample.c_str(), 0, TS_Left) == TN_Ok;
  }
  ~LoadedExample() { Tire_Delete(&tire); }
};

LoadedExample &Example() {
  static LoadedExample e;
  return e;
}

// The loaded example, or null after marking the benchmark as skipped.
LoadedExample *ExampleOrSkip(benchmark::State &state) {
  if (Example().ok) return &Example();
  state.SkipWithError("example tire not loaded");
  return nullptr;
}

// A cornering and driving point: 4000 N, 50 km/h, 3 degrees, 5 % slip.
const RigInput kPoint = Rig_Input(50 / 3.6, 0.05, 3 * kDegToRad, 0, 1.0);
constexpr double kLoad = 4000;

void BM_RigStepLinear(benchmark::State &state) {
  LoadedExample *example = ExampleOrSkip(state);
  if (example == nullptr) return;
  LoadedExample &e = *example;
  RigState st{};
  for (auto _ : state) {
    st.Frc[2] = kLoad;
    benchmark::DoNotOptimize(Rig_Step(&e.tire, kPoint, &st, nullptr));
    benchmark::DoNotOptimize(st.Frc);
  }
}
BENCHMARK(BM_RigStepLinear);

void BM_SteadyStateLinear(benchmark::State &state) {
  LoadedExample *example = ExampleOrSkip(state);
  if (example == nullptr) return;
  LoadedExample &e = *example;
  QuietLog log;
  for (auto _ : state) {
    // Each point starts on a fresh copy of the tire, so every iteration settles the same way.
    state.PauseTiming();
    TireSlot fresh{};
    const bool copied = Tire_Clone(e.tire, &fresh) == 0;
    RigState st{{0, 0, kLoad}, {0, 0, 0}, 0, 0};
    state.ResumeTiming();
    if (copied) benchmark::DoNotOptimize(Rig_SteadyState(&fresh, kPoint, &st, kScanTolerance, Log_ErrorCount(), nullptr, nullptr));
    state.PauseTiming();
    Tire_Delete(&fresh);
    if (!copied) state.SkipWithError("no copy of the example tire");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SteadyStateLinear);

// One chain of the conversion on the Linear example: the lateral pass at
// 4000 N over the main job's 384 slip angles from -31 to 31 degrees, then the
// driving pass over 128 slips from 0 to 1, each point settled from the one
// before with the conversion's tolerances. Calc alone of the same chain is
// the floor: its kind's Calc called as often per point as the rig called it,
// with only the road friction (which the Linear kind overwrites) put back.
struct LinearChain {
  std::vector<RigInput> points;
  std::vector<int> evaluations;  // steps the rig took at each point
  LinearChain() {
    for (int i = 0; i < 384; i++) points.push_back(Rig_Input(50 / 3.6, 0, (-31 + 62.0 * i / 383) * kDegToRad, 0, 1));
    for (int i = 0; i < 128; i++) points.push_back(Rig_Input(50 / 3.6, i / 127.0, 0, 0, 1));
  }
  // The chain on a fresh copy of the example; the total number of steps, 0 on failure.
  long Run(bool record) {
    TireSlot fresh{};
    if (Tire_Clone(Example().tire, &fresh) != 0) return 0;
    RigState st{{0, 0, kLoad}, {0, 0, 0}, 0, 0};
    long steps = 0;
    for (const RigInput &in : points) {
      RigSettled settled{};
      if (Rig_SteadyState(&fresh, in, &st, kConvertTolerance, Log_ErrorCount(), nullptr, &settled) < 0) {
        steps = 0;
        break;
      }
      if (record) evaluations.push_back(settled.evaluations);
      steps += settled.evaluations;
    }
    Tire_Delete(&fresh);
    return steps;
  }
};

void BM_LinearChainRig(benchmark::State &state) {
  if (ExampleOrSkip(state) == nullptr) return;
  QuietLog log;
  LinearChain chain;
  long steps = 0;
  for (auto _ : state) {
    steps = chain.Run(false);
    if (steps == 0) state.SkipWithError("the chain failed");
  }
  state.SetItemsProcessed(state.iterations() * steps);
}
// Each of the pair warms up first, so that neither is timed while the core
// is still coming up to speed.
BENCHMARK(BM_LinearChainRig)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

void BM_LinearChainCalc(benchmark::State &state) {
  if (ExampleOrSkip(state) == nullptr) return;
  QuietLog log;
  LinearChain chain;
  const long steps = chain.Run(true);
  if (steps == 0) {
    state.SkipWithError("the chain failed");
    return;
  }
  TireSlot fresh{};
  if (Tire_Clone(Example().tire, &fresh) != 0) {
    state.SkipWithError("no copy of the example tire");
    return;
  }
  for (auto _ : state) {
    TireIF IF{};
    IF.Frc[2] = kLoad;
    IF.phase = TP_TestRig;
    for (size_t i = 0; i < chain.points.size(); i++) {
      const RigInput &in = chain.points[i];
      IF.vx = in.vx;
      IF.vy = in.vy;
      IF.vRot = in.vRot;
      for (int n = 0; n < chain.evaluations[i]; n++) {
        IF.muRoad = in.muRoad;
        fresh.model.Calc(fresh.instance, &IF, kRigStep);
      }
    }
    benchmark::DoNotOptimize(IF.Frc);
  }
  Tire_Delete(&fresh);
  state.SetItemsProcessed(state.iterations() * steps);
  state.counters["steps"] = static_cast<double>(steps);
}
BENCHMARK(BM_LinearChainCalc)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

// A folder of the process's own, since a run writes its temporary parameter
// file and its table tire; it holds a copy of the bundled measurement and is
// removed at exit.
struct WorkFolder {
  std::filesystem::path dir;
  WorkFolder() {
    namespace fs = std::filesystem;
    dir = fs::temp_directory_path() / ("rolbench_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::copy_file(std::string(ROLBENCH_SOURCE_DIR) + "/examples/meas.tdx", dir / "meas.tdx",
                  fs::copy_options::overwrite_existing);
  }
  ~WorkFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const std::filesystem::path &Work() {
  static const WorkFolder folder;
  return folder.dir;
}

// One whole run of "rolbench -convert -j <threads> -of T.rt <input>" with the
// default grids (32 loads, 128 slips, 128 slip angles) and the fidelity check
// after it; false when the run reported an error.
bool Convert(const std::string &input, int threads) {
  const std::string out = (Work() / "T.rt").string();
  const std::string j = std::to_string(threads);
  std::vector<const char *> argv = {"rolbench", "-convert", "-j", j.c_str(), "-of", out.c_str(), input.c_str()};
  RunRequest request = Run_DefaultRequest();
  if (Cmd_Parse(static_cast<int>(argv.size()), argv.data(), &request) >= 0) return false;
  return Run_Execute(request) == 0;
}

void RunConversions(benchmark::State &state, const std::string &input) {
  Run_RegisterKinds();
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // A log of each run's own, as each process has: the fidelity warning of
    // every run would otherwise add up to "Too many warnings".
    QuietLog log;
    if (!Convert(input, threads)) {
      state.SkipWithError("the conversion reported errors");
      return;
    }
  }
}

// The whole road: probing, reading and fitting the measurement, the four scan
// passes of the conversion, writing the table tire and checking it.
void BM_ConvertMeasurement(benchmark::State &state) { RunConversions(state, (Work() / "meas.tdx").string()); }
BENCHMARK(BM_ConvertMeasurement)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The conversion alone: a second tire of the same file keeps the fitted model
// in the tyre pool, so every run finds it there.
void BM_ConvertFittedMeasurement(benchmark::State &state) {
  Run_RegisterKinds();
  QuietLog log;
  const std::string wrapper = (Work() / "keep.tire").string();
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
  RunConversions(state, (Work() / "meas.tdx").string());
  Tire_Delete(&keep);
}
BENCHMARK(BM_ConvertFittedMeasurement)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// A run on a tire that needs no fitting: its scan and check dominate.
void BM_ConvertLinear(benchmark::State &state) { RunConversions(state, kExample); }
BENCHMARK(BM_ConvertLinear)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.ShareOutside("Linear chain: share of its time outside the kind's Calc", "BM_LinearChainRig",
                        "BM_LinearChainCalc", 1.0 / 3);
  benchmark::Shutdown();
  return 0;
}

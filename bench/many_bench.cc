// Many points fast, in one run on one core: each goal as a ratio of two
// figures measured here, printed as RATIO lines after the benchmarks.
//
// - A library steady state (Tire::SteadyStates over a sweep, per point)
//   against one -perf cycle (one test-rig step, Rig_Step) of the same tire,
//   for the bundled Magic Formula 5.2 and 6.1 tires: goal at most 0.5.
// - The many-point evaluation (MF_SteadyMany) on AVX2 and on AVX-512 lanes
//   against the scalar Calc, per point: goals at most 1/3 and 1/5.
// - -eval per row against the library per point, same tire and points: goal
//   at most 1.5, on one thread and on the process's cores (there replacing
//   the results of the run before and writing a new file); and the peak
//   memory of -eval on the cores over 10^5 and 10^6 rows, in a child process
//   each (flat: the same for both, below 100 MB).
// - For comparison, without a goal: the single-point call (Tire::SteadyState)
//   against -eval per row and against one -perf cycle.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rolbench/api/tire.h"
#include "rolbench/framework/parallel.h"
#include "rolbench/framework/rig.h"
#include "rolbench/log/log.h"
#include "rolbench/magic_formula/magic_formula.h"
#include "rolbench/run/run.h"
#include "ratio_reporter.h"

namespace {

namespace fs = std::filesystem;

const std::string kExamples = std::string(ROLBENCH_SOURCE_DIR) + "/examples/";
const char *const kTires[] = {"mf52_205_60R15.tire", "mf61_255_55R20.tire"};
constexpr size_t kPoints = 100000;
constexpr double kSpeed = 50 / 3.6;

void DiscardLog(void *, const char *, size_t) {}

// A combined-slip sweep at several loads: slip and slip angle of point i.
rolbench::SteadyInput PointOf(size_t i) {
  const double u = static_cast<double>(i) / kPoints;
  return {2000 + 6000 * std::fmod(7 * u, 1.0), -0.2 + 0.4 * std::fmod(13 * u, 1.0), -0.2 + 0.4 * u, 0.01, kSpeed, 1};
}

std::vector<rolbench::SteadyInput> Points() {
  std::vector<rolbench::SteadyInput> in(kPoints);
  for (size_t i = 0; i < kPoints; i++) in[i] = PointOf(i);
  return in;
}

// The example tire range(0) in a slot of its own, deleted with it; an empty
// slot after a SkipWithError when it does not load.
struct SlotTire {
  TireSlot slot{};
  explicit SlotTire(benchmark::State &state) {
    if (Tire_New(&slot, (kExamples + kTires[state.range(0)]).c_str(), 0, TS_Left) != TN_Ok) {
      Tire_Delete(&slot);
      slot = TireSlot{};
      state.SkipWithError("the tire does not load");
    }
  }
  ~SlotTire() { Tire_Delete(&slot); }
};

// A points file of the rows of Points() (or the first rows of a longer sweep).
std::string PointsFile(size_t rows) {
  const fs::path dir = fs::temp_directory_path() / "rolbench_many_bench";
  fs::create_directories(dir);
  const std::string name = (dir / ("points" + std::to_string(rows) + ".csv")).string();
  if (fs::exists(name)) return name;
  std::ofstream out(name);
  out << "Fz,kappa,alpha,gamma\n";
  char line[160];
  for (size_t i = 0; i < rows; i++) {
    const rolbench::SteadyInput s = PointOf(i % kPoints);
    std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g,%.17g\n", s.Fz, s.slip, s.alpha, s.camber);
    out << line;
  }
  return name;
}

// -eval on `threads` threads (0: the process's cores).
int Eval(const std::string &tire, const std::string &points, const std::string &out, int threads = 1) {
  RunRequest r = Run_DefaultRequest();
  r.mode = RM_Eval;
  r.input = tire;
  r.out = out;
  r.evalPoints = points;
  r.threads = threads;
  r.args = {"rolbench", "-eval", points, "-of", out, tire};
  LogContext log(DiscardLog, nullptr);
  const LogScope scope(log);
  return Run_Execute(r);
}

// Peak memory of -eval over range(0) rows, in a child process: the counter
// maxrss_MB. Registered first: the child starts with the resident pages of
// this process, which the other benchmarks (their threads' stacks and
// arenas) would add to.
void BM_EvalMemory(benchmark::State &state) {
  const size_t rows = static_cast<size_t>(state.range(0));
  const std::string points = PointsFile(rows);
  double maxrss = 0;
  for (auto _ : state) {
    const pid_t child = fork();
    if (child == 0) _exit(Eval(kExamples + kTires[0], points, points + ".out.csv", 0) == 0 ? 0 : 1);
    int status = 0;
    rusage use{};
    wait4(child, &status, 0, &use);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("-eval failed");
    maxrss = use.ru_maxrss / 1024.0;
  }
  state.counters["maxrss_MB"] = maxrss;
}
BENCHMARK(BM_EvalMemory)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One -perf cycle: a rig step of the tire in a slot, as Run_Perf takes it.
void BM_PerfCycle(benchmark::State &state) {
  LogContext log(DiscardLog, nullptr);
  const LogScope scope(log);
  SlotTire tire(state);
  if (tire.slot.instance == nullptr) return;
  TireSlot &slot = tire.slot;
  const RigInput in = Rig_Input(kSpeed, 0.05, 0.05, 0.01, 1);
  RigState st{};
  for (auto _ : state) {
    st.Frc[2] = 4000;
    Rig_Step(&slot, in, &st, nullptr);
    benchmark::DoNotOptimize(st.Frc[1]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PerfCycle)->Arg(0)->Arg(1);

// The library's many-point call, per point.
void BM_LibrarySteadyState(benchmark::State &state) {
  rolbench::Tire tire;
  if (!tire.Load(kExamples + kTires[state.range(0)]).ok()) {
    state.SkipWithError("the tire does not load");
    return;
  }
  const std::vector<rolbench::SteadyInput> in = Points();
  std::vector<rolbench::SteadyOutput> out(in.size());
  for (auto _ : state) {
    if (!tire.SteadyStates(in, out).ok()) state.SkipWithError("a point failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_LibrarySteadyState)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The library's single-point call, once per point of the same sweep.
void BM_LibrarySingle(benchmark::State &state) {
  rolbench::Tire tire;
  if (!tire.Load(kExamples + kTires[state.range(0)]).ok()) {
    state.SkipWithError("the tire does not load");
    return;
  }
  const std::vector<rolbench::SteadyInput> in = Points();
  rolbench::SteadyOutput out{};
  for (auto _ : state) {
    for (const rolbench::SteadyInput &p : in) tire.SteadyState(p, &out);
    benchmark::DoNotOptimize(out.Fy);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_LibrarySingle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The rig points of Points() in columns.
struct Columns {
  std::vector<double> c[13];
  TirePoints p{};
  Columns() {
    for (std::vector<double> &v : c) v.resize(kPoints);
    for (size_t i = 0; i < kPoints; i++) {
      const rolbench::SteadyInput s = PointOf(i);
      const RigInput in = Rig_Input(s.speed, s.slip, s.alpha, s.camber, s.mu);
      c[0][i] = in.vx, c[1][i] = in.vy, c[2][i] = in.vRot, c[3][i] = in.camber, c[4][i] = in.muRoad, c[5][i] = s.Fz;
    }
    p = TirePoints{kPoints,       c[0].data(), c[1].data(), c[2].data(), c[3].data(),  c[4].data(), c[5].data(),
                   c[6].data(), c[7].data(), c[8].data(), c[9].data(), c[10].data(), c[11].data(), c[12].data()};
  }
};

// The scalar Calc of the tire, per point, on the same points.
void BM_ScalarCalc(benchmark::State &state) {
  LogContext log(DiscardLog, nullptr);
  const LogScope scope(log);
  SlotTire tire(state);
  if (tire.slot.instance == nullptr) return;
  TireSlot &slot = tire.slot;
  const Columns cols;
  TireIF IF{};
  for (auto _ : state) {
    for (size_t i = 0; i < kPoints; i++) {
      IF.vx = cols.c[0][i], IF.vy = cols.c[1][i], IF.vRot = cols.c[2][i], IF.camber = cols.c[3][i];
      IF.muRoad = cols.c[4][i], IF.Frc[2] = cols.c[5][i], IF.phase = TP_TestRig;
      MF_Calc(slot.instance, &IF, kRigStep);
      benchmark::DoNotOptimize(IF.Frc[1]);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_ScalarCalc)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// MF_SteadyMany on the lanes of range(1) (MFL_Avx2, MFL_Avx512), per point.
void BM_ManyPoints(benchmark::State &state) {
  LogContext log(DiscardLog, nullptr);
  const LogScope scope(log);
  const int before = MF_Lanes();
  if (!MF_UseLanes(static_cast<int>(state.range(1)))) {
    state.SkipWithError("the processor lacks these lanes");
    return;
  }
  SlotTire tire(state);
  if (tire.slot.instance == nullptr) {
    MF_UseLanes(before);
    return;
  }
  Columns cols;
  for (auto _ : state) {
    MF_SteadyMany(tire.slot.instance, &cols.p);
    benchmark::DoNotOptimize(cols.c[7].data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  MF_UseLanes(before);
}
BENCHMARK(BM_ManyPoints)
    ->Args({0, MFL_Avx2})
    ->Args({0, MFL_Avx512})
    ->Args({1, MFL_Avx2})
    ->Args({1, MFL_Avx512})
    ->Unit(benchmark::kMillisecond);

// -eval of the kPoints rows, per row, on range(1) threads (0: the process's
// cores), replacing the results of the run before (range(2) 1) or writing a
// new results file (0: the old one is removed before each run, untimed; the
// kernel's freeing of the replaced 16 MB is then not in the figure).
void BM_Eval(benchmark::State &state) {
  const std::string points = PointsFile(kPoints);
  const std::string out = points + ".out.csv";
  for (auto _ : state) {
    if (state.range(2) == 0) {
      state.PauseTiming();
      std::error_code ec;
      fs::remove(out, ec);
      state.ResumeTiming();
    }
    if (Eval(kExamples + kTires[state.range(0)], points, out, static_cast<int>(state.range(1))) != 0) {
      state.SkipWithError("-eval failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_Eval)
    ->Args({0, 1, 1})
    ->Args({1, 1, 1})
    ->Args({0, 0, 1})
    ->Args({1, 0, 1})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The goals as RATIO lines, after the table.
void Ratios(const RatioReporter &r) {
  r.Ratio("library steady state / -perf cycle, MF 5.2", "BM_LibrarySteadyState/0", "BM_PerfCycle/0", 0.5);
  r.Ratio("library steady state / -perf cycle, MF 6.1", "BM_LibrarySteadyState/1", "BM_PerfCycle/1", 0.5);
  r.Ratio("AVX2 many points / scalar Calc, MF 5.2", "BM_ManyPoints/0/4", "BM_ScalarCalc/0", 1.0 / 3);
  r.Ratio("AVX-512 many points / scalar Calc, MF 5.2", "BM_ManyPoints/0/8", "BM_ScalarCalc/0", 1.0 / 5);
  r.Ratio("AVX2 many points / scalar Calc, MF 6.1", "BM_ManyPoints/1/4", "BM_ScalarCalc/1", 1.0 / 3);
  r.Ratio("AVX-512 many points / scalar Calc, MF 6.1", "BM_ManyPoints/1/8", "BM_ScalarCalc/1", 1.0 / 5);
  r.Ratio("-eval per row / library per point, MF 5.2, one thread", "BM_Eval/0/1/1", "BM_LibrarySteadyState/0", 1.5);
  r.Ratio("-eval per row / library per point, MF 6.1, one thread", "BM_Eval/1/1/1", "BM_LibrarySteadyState/1", 1.5);
  const std::string cores = "-eval per row on the process's " + std::to_string(Parallel_Cores()) +
                            " cores / library per point (one thread), ";
  r.Ratio((cores + "MF 5.2").c_str(), "BM_Eval/0/0/1", "BM_LibrarySteadyState/0", 1.5);
  r.Ratio((cores + "MF 6.1").c_str(), "BM_Eval/1/0/1", "BM_LibrarySteadyState/1", 1.5);
  r.Ratio((cores + "MF 5.2, a new results file").c_str(), "BM_Eval/0/0/0", "BM_LibrarySteadyState/0", 1.5);
  r.Ratio((cores + "MF 6.1, a new results file").c_str(), "BM_Eval/1/0/0", "BM_LibrarySteadyState/1", 1.5);
  r.Ratio("-eval per row / library single-point call, MF 5.2, one thread", "BM_Eval/0/1/1", "BM_LibrarySingle/0", 0);
  r.Ratio("-eval per row / library single-point call, MF 6.1, one thread", "BM_Eval/1/1/1", "BM_LibrarySingle/1", 0);
  r.Ratio("library single-point call / -perf cycle, MF 5.2", "BM_LibrarySingle/0", "BM_PerfCycle/0", 0);
  r.Ratio("library single-point call / -perf cycle, MF 6.1", "BM_LibrarySingle/1", "BM_PerfCycle/1", 0);
  r.Memory();
}

}  // namespace

int main(int argc, char **argv) {
  Run_RegisterKinds();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  Ratios(reporter);
  benchmark::Shutdown();
  return 0;
}

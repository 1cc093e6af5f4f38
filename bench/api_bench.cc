// 10^6 steady states of the bundled Magic Formula tire at 4000 N over a
// slip-angle sweep: once as a C++ loop over Tire::SteadyState, and, when the
// Python module is built, once as one call of rolbench.Tire.steady_state on
// NumPy arrays from an embedded interpreter (array set-up and the result
// dict included). The Python figure divided by the C++ one is the cost of
// calling from Python; it should stay at or below 1.2.
//
// Four tires of four kinds in four threads against the same calls one after
// another: see BM_FourTiresInThreads.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "rolbench/api/tire.h"
#include "rolbench/api/convert.h"

#ifdef ROLBENCH_PYTHON_PATH
#include <pybind11/embed.h>
#endif

namespace {

constexpr int kPoints = 1000000;
constexpr double kFz = 4000;         // wheel load of every point, N
constexpr double kAlphaMax = 0.2;    // the sweep runs from -kAlphaMax to kAlphaMax, rad

const std::string kTire = std::string(ROLBENCH_SOURCE_DIR) + "/examples/mf52_205_60R15.tire";

double Alpha(int i) { return -kAlphaMax + 2 * kAlphaMax * i / (kPoints - 1); }

void BM_SteadyStatesCpp(benchmark::State &state) {
  rolbench::Tire tire;
  const rolbench::Status st = tire.Load(kTire);
  if (!st.ok()) {
    state.SkipWithError(st.message.c_str());
    return;
  }
  std::vector<rolbench::SteadyInput> in(kPoints);
  for (int i = 0; i < kPoints; i++) in[i] = rolbench::SteadyInput{kFz, 0, Alpha(i), 0, rolbench::kDefaultSpeed, 1};
  std::vector<rolbench::SteadyOutput> out(kPoints);
  for (auto _ : state) {
    for (int i = 0; i < kPoints; i++) tire.SteadyState(in[i], &out[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_SteadyStatesCpp)->Unit(benchmark::kMillisecond)->MinTime(3);

// The Linear, Magic Formula 5.2 and 6.1 examples and the table tire converted
// from the 5.2 one each evaluate the same 20 000 points (loads, slips and slip
// angles of a grid) in one SteadyStates call: first one tire after another on
// this thread, then each in its own thread at once. Counters: both wall times
// per round, ratio = threads / one after another, and floor = the slowest
// tire's share of the time one after another, the ratio four independent
// threads would reach.
// balanced: each tire gets the grid as many times as makes its time alone
// about the slowest one's, so that the floor is a quarter.
void FourTiresInThreads(benchmark::State &state, bool balanced) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("rolbench_api_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  rolbench::ConvertRequest convert;
  convert.source = std::string(ROLBENCH_SOURCE_DIR) + "/examples/mf52_205_60R15.tire";
  convert.out = (dir / "mf52.rt").string();
  const rolbench::Status converted = rolbench::Convert(convert);
  std::array<rolbench::Tire, 4> tires;
  const std::string files[] = {std::string(ROLBENCH_SOURCE_DIR) + "/examples/linear_205_55R16.tire",
                               std::string(ROLBENCH_SOURCE_DIR) + "/examples/mf52_205_60R15.tire",
                               std::string(ROLBENCH_SOURCE_DIR) + "/examples/mf61_255_55R20.tire", convert.out};
  for (size_t k = 0; k < tires.size(); k++) {
    const rolbench::Status st = converted.ok() ? tires[k].Load(files[k]) : converted;
    if (!st.ok()) {
      std::filesystem::remove_all(dir);
      state.SkipWithError(st.message.c_str());
      return;
    }
  }
  std::filesystem::remove_all(dir);

  std::vector<rolbench::SteadyInput> in;
  for (int load = 0; load < 4; load++) {
    for (int slip = 0; slip < 50; slip++) {
      for (int alpha = 0; alpha < 100; alpha++) {
        in.push_back(rolbench::SteadyInput{2000.0 + 1500 * load, -0.1 + 0.2 * slip / 49, -0.2 + 0.4 * alpha / 99, 0,
                                           rolbench::kDefaultSpeed, 1});
      }
    }
  }
  using Clock = std::chrono::steady_clock;
  const auto seconds = [](Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); };
  std::array<std::vector<rolbench::SteadyInput>, 4> points;
  std::array<std::vector<rolbench::SteadyOutput>, 4> out;
  double alone[4] = {0, 0, 0, 0};
  for (size_t k = 0; k < tires.size(); k++) {
    out[k].resize(in.size());
    const Clock::time_point t = Clock::now();
    tires[k].SteadyStates(in, out[k]);
    alone[k] = seconds(t);
  }
  const double slowestAlone = *std::max_element(alone, alone + 4);
  for (size_t k = 0; k < tires.size(); k++) {
    const int times = balanced ? std::max(1, static_cast<int>(std::lround(slowestAlone / alone[k]))) : 1;
    for (int r = 0; r < times; r++) points[k].insert(points[k].end(), in.begin(), in.end());
    out[k].resize(points[k].size());
  }
  double oneAfterAnother = 0, inThreads = 0, slowest = 0;
  for (auto _ : state) {
    double longest = 0;
    const Clock::time_point start = Clock::now();
    for (size_t k = 0; k < tires.size(); k++) {
      const Clock::time_point t = Clock::now();
      tires[k].SteadyStates(points[k], out[k]);
      longest = std::max(longest, seconds(t));
    }
    oneAfterAnother += seconds(start);
    slowest += longest;

    const Clock::time_point threadsStart = Clock::now();
    std::vector<std::thread> threads;
    for (size_t k = 0; k < tires.size(); k++) threads.emplace_back([&, k] { tires[k].SteadyStates(points[k], out[k]); });
    for (std::thread &t : threads) t.join();
    inThreads += seconds(threadsStart);
    benchmark::DoNotOptimize(out.data());
  }
  const double rounds = static_cast<double>(state.iterations());
  state.counters["one_after_another_ms"] = 1e3 * oneAfterAnother / rounds;
  state.counters["threads_ms"] = 1e3 * inThreads / rounds;
  state.counters["ratio"] = inThreads / oneAfterAnother;
  state.counters["floor"] = slowest / oneAfterAnother;
}
void BM_FourTiresInThreads(benchmark::State &state) { FourTiresInThreads(state, false); }
void BM_FourBalancedTiresInThreads(benchmark::State &state) { FourTiresInThreads(state, true); }
BENCHMARK(BM_FourTiresInThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_FourBalancedTiresInThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

#ifdef ROLBENCH_PYTHON_PATH
namespace py = pybind11;

void BM_SteadyStatesPython(benchmark::State &state) {
  static py::scoped_interpreter interpreter;
  py::module_::import("sys").attr("path").attr("insert")(0, ROLBENCH_PYTHON_PATH);
  py::dict scope;
  scope["path"] = kTire;
  scope["n"] = kPoints;
  scope["Fz"] = kFz;
  scope["alpha_max"] = kAlphaMax;
  py::exec(
      "import numpy as np\n"
      "import rolbench\n"
      "tire = rolbench.load(path)\n"
      "alpha = np.linspace(-alpha_max, alpha_max, n)\n",
      scope);
  py::object run = py::eval("lambda: tire.steady_state(Fz, 0.0, alpha)", scope);
  for (auto _ : state) {
    py::object result = run();
    benchmark::DoNotOptimize(result.ptr());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_SteadyStatesPython)->Unit(benchmark::kMillisecond)->MinTime(3);
#endif

}  // namespace

// 10^6 steady states of the bundled Magic Formula tire at 4000 N over a
// slip-angle sweep: once as a C++ loop over Tire::SteadyState, and, when the
// Python module is built, once as one call of rolbench.Tire.steady_state on
// NumPy arrays from an embedded interpreter (array set-up and the result
// dict included). The Python figure divided by the C++ one is the cost of
// calling from Python; it should stay at or below 1.2.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rolbench/api/tire.h"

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

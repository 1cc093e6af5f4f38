// Cost of a Magic Formula 6.1 fit with all stages on one core: about 700
// points of the bundled noisy measurement (four of every five rows; pure and
// combined slip, four loads, three cambers, all five channels). The figure to
// read is BM_Fit's counter "evaluations": the fit's time over the floor
// BM_EvaluateAll, one evaluation of the fitted tire at every point, measured
// in the same run; the target is a fit within 10 s.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "rolbench/fit/fit.h"
#include "rolbench/log/log.h"

namespace {

void Discard(void *, const char *, size_t) {}

const FitMeasurement &Measurement() {
  static const FitMeasurement m = [] {
    Log_Init();
    Log_SetSink(&Discard, nullptr);
    FitMeasurement all, some;
    Fit_ReadMeasurement(std::string(ROLBENCH_SOURCE_DIR) + "/examples/mf61_measurement.csv", &all);
    some = all;
    some.points.clear();
    for (size_t i = 0; i < all.points.size(); i++)
      if (i % 5 != 4) some.points.push_back(all.points[i]);
    return some;
  }();
  return m;
}

const FitResult &Fitted() {
  static const FitResult r = [] {
    FitResult f;
    Fit_Run(Measurement(), FitOptions{}, &f);
    return f;
  }();
  return r;
}

// Seconds of one evaluation of the tire at every point.
double EvaluateAll(const mf6::MF6Coefficients<double> &c, const FitMeasurement &m) {
  double sum = 0;
  for (const FitPoint &p : m.points) {
    const mf6::Forces<double> f = Fit_Evaluate(c, p);
    sum += f.Fx + f.Fy + f.Mz + f.Mx + f.My;
  }
  return sum;
}

void BM_EvaluateAll(benchmark::State &state) {
  const FitMeasurement &m = Measurement();
  const FitResult &r = Fitted();
  for (auto _ : state) benchmark::DoNotOptimize(EvaluateAll(r.tire, m));
  state.counters["points"] = static_cast<double>(m.points.size());
}
BENCHMARK(BM_EvaluateAll);

void BM_Fit(benchmark::State &state) {
  const FitMeasurement &m = Measurement();
  const FitResult &r = Fitted();
  // The floor, timed here too so that the ratio is of one run.
  constexpr int kFloorReps = 200;
  const auto f0 = std::chrono::steady_clock::now();
  double sink = 0;
  for (int i = 0; i < kFloorReps; i++) sink += EvaluateAll(r.tire, m);
  benchmark::DoNotOptimize(sink);
  const double floor =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - f0).count() / kFloorReps;
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    FitResult f;
    Fit_Run(m, FitOptions{}, &f);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(f.figures.data());
  }
  seconds /= static_cast<double>(state.iterations());
  state.counters["points"] = static_cast<double>(m.points.size());
  state.counters["seconds"] = seconds;
  state.counters["evaluations"] = seconds / floor;
}
BENCHMARK(BM_Fit)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

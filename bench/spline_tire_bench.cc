// Fit of one characteristic (system set-up, norm, Bunch-Kaufman factorisation
// in packed storage, condition estimate, solve) beside the bare LAPACK
// factorisation and solve of the same system, the floor the fit cannot beat.
// Points: 5 wheel loads x 5 inclination angles x m side-slip angles, so that
// d = 3, M = 3 and the system has n + 10 unknowns.

#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "spline_tire/fit.h"
#include "spline_tire/tevtire.h"

extern "C" {
void dsptrf_(const char *uplo, const int *n, double *ap, int *ipiv, int *info, size_t);
void dsptrs_(const char *uplo, const int *n, const int *nrhs, const double *ap, const int *ipiv,
             double *b, const int *ldb, int *info, size_t);
}

namespace {

st_YForce Store(int nSlip) {
  st_YForce y;
  for (int l = 1; l <= 5; ++l)
    for (int g = -2; g <= 2; ++g)
      for (int a = 0; a < nSlip; ++a) {
        const double fz = 1500.0 * l, gamma = 0.02 * g, alpha = -0.2 + 0.4 * a / (nSlip - 1);
        y.col[MC_Load].push_back(fz);
        y.col[MC_Third].push_back(gamma);
        y.col[MC_Slip].push_back(alpha);
        y.col[MC_Force].push_back(-fz * std::sin(1.4 * std::atan(8 * alpha)) - 0.6 * fz * gamma);
      }
  y.thirdKind = 0;
  return y;
}

struct Problem {
  st_YForce store;
  st_Spline sp;
  std::vector<double> w;
  explicit Problem(int nSlip) : store(Store(nSlip)) {
    st_TireParam p;
    SplineSetup(sp, CH_LatForce, store, p);
    w.assign(sp.n, 1.0);
  }
};

// Side-slip angles per load and camber for about 1000, 2000 and 4000 points.
void Sizes(benchmark::internal::Benchmark *b) {
  for (int m : {40, 80, 160}) b->Arg(m);
  b->Unit(benchmark::kMillisecond);
}

void BM_SplineFit(benchmark::State &state) {
  Problem pr(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const int r = SplineFit(pr.sp, pr.store.col[MC_Force].data(), pr.w.data(), 1e-6);
    if (r != 0) state.SkipWithError("fit failed");
    benchmark::DoNotOptimize(pr.sp.coef.data());
  }
  state.counters["points"] = pr.sp.n;
}
BENCHMARK(BM_SplineFit)->Apply(Sizes);

void BM_LapackFloor(benchmark::State &state) {
  Problem pr(static_cast<int>(state.range(0)));
  const int N = pr.sp.n + pr.sp.npoly;
  std::vector<double> ap(static_cast<size_t>(N) * (N + 1) / 2), b(N);
  std::vector<int> ipiv(N);
  for (auto _ : state) {
    state.PauseTiming();
    SplineSystem(pr.sp, 1e-6, pr.w.data(), ap.data());
    std::copy(pr.store.col[MC_Force].begin(), pr.store.col[MC_Force].end(), b.begin());
    std::fill(b.begin() + pr.sp.n, b.end(), 0.0);
    state.ResumeTiming();
    int info = 0;
    const int nrhs = 1;
    dsptrf_("U", &N, ap.data(), ipiv.data(), &info, 1);
    dsptrs_("U", &N, &nrhs, ap.data(), ipiv.data(), b.data(), &N, &info, 1);
    benchmark::DoNotOptimize(b.data());
  }
  state.counters["points"] = pr.sp.n;
}
BENCHMARK(BM_LapackFloor)->Apply(Sizes);

// The check that follows every successful fit: the spline at all its points.
void BM_SplineCheck(benchmark::State &state) {
  Problem pr(static_cast<int>(state.range(0)));
  SplineFit(pr.sp, pr.store.col[MC_Force].data(), pr.w.data(), 1e-6);
  for (auto _ : state) benchmark::DoNotOptimize(SplineCheck(pr.sp, pr.store.col[MC_Force].data()));
  state.counters["points"] = pr.sp.n;
}
BENCHMARK(BM_SplineCheck)->Apply(Sizes);

}  // namespace

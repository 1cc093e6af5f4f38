// Fit of one characteristic (system set-up, norm, Bunch-Kaufman factorisation
// in packed storage, condition estimate, solve) beside the bare LAPACK
// factorisation and solve of the same system, the floor the fit cannot beat.
// Points: 5 wheel loads x 5 inclination angles x m side-slip angles, so that
// d = 3, M = 3 and the system has n + 10 unknowns. Then one TireCalc step of
// a fitted tire and of a grid tire.

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "fit.h"
#include "rolbench/spline_tire/tevtire.h"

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
        y.col[COL_Load].push_back(fz);
        y.col[COL_Third].push_back(gamma);
        y.col[COL_Slip].push_back(alpha);
        y.col[COL_Force].push_back(-fz * std::sin(1.4 * std::atan(8 * alpha)) - 0.6 * fz * gamma);
      }
  y.thirdKind = TK_Inclination;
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
    const int r = SplineFit(pr.sp, pr.store.col[COL_Force].data(), pr.w.data(), 1e-6);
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
    std::copy(pr.store.col[COL_Force].begin(), pr.store.col[COL_Force].end(), b.begin());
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

// The set-up of the system alone: kernel and polynomial blocks in packed storage.
void BM_SplineSystem(benchmark::State &state) {
  Problem pr(static_cast<int>(state.range(0)));
  const int N = pr.sp.n + pr.sp.npoly;
  std::vector<double> ap(static_cast<size_t>(N) * (N + 1) / 2);
  for (auto _ : state) {
    SplineSystem(pr.sp, 1e-6, pr.w.data(), ap.data());
    benchmark::DoNotOptimize(ap.data());
  }
  state.counters["points"] = pr.sp.n;
}
BENCHMARK(BM_SplineSystem)->Apply(Sizes);

// The check that follows every successful fit: the spline at all its points.
void BM_SplineCheck(benchmark::State &state) {
  Problem pr(static_cast<int>(state.range(0)));
  SplineFit(pr.sp, pr.store.col[COL_Force].data(), pr.w.data(), 1e-6);
  for (auto _ : state) benchmark::DoNotOptimize(SplineCheck(pr.sp, pr.store.col[COL_Force].data()));
  state.counters["points"] = pr.sp.n;
}
BENCHMARK(BM_SplineCheck)->Apply(Sizes);

}  // namespace

namespace {

// A TYDEX measurement of 4 loads x 5 cambers x 49 slip angles (980 lateral
// points, about 1100 with the fitting's synthetic points) and a longitudinal
// block, written once into a temporary file.
std::string MeasurementFile() {
  std::string t = "**MEASURCHANNELS\n"
                  "LONGSLIP                                -\n"
                  "FZ                                      N\n"
                  "FX                                      N\n"
                  "**MEASURDATA\n";
  char buf[160];
  for (int l = 1; l <= 4; ++l)
    for (int i = -15; i <= 15; ++i) {
      const double fz = 2000.0 * l, k = 0.02 * i;
      std::snprintf(buf, sizeof buf, "%g %g %g\n", k, fz, fz * std::sin(1.6 * std::atan(12 * k)));
      t += buf;
    }
  t += "**MEASURCHANNELS\n"
       "SLIPANGL                                rad\n"
       "INCLANGL                                rad\n"
       "FZ                                      N\n"
       "FY                                      N\n"
       "MZ                                      Nm\n"
       "**MEASURDATA\n";
  for (int l = 1; l <= 4; ++l)
    for (int g = -2; g <= 2; ++g)
      for (int i = -24; i <= 24; ++i) {
        const double fz = 2000.0 * l, gamma = 0.0174533 * g, a = 0.0087266 * i;
        std::snprintf(buf, sizeof buf, "%g %g %g %g %g\n", a, gamma, fz,
                      -fz * std::sin(1.4 * std::atan(8 * a)) - 0.6 * fz * gamma,
                      0.03 * fz * std::sin(2 * std::atan(6 * a)));
        t += buf;
      }
  return t;
}

// A grid model: Fx over 9 loads x 31 slips, Fy and Mz over 9 x 31 x 5.
std::string GridFile() {
  std::string t = "**MODELDEFINITION\nFXC\n**MODELCOEFFICIENTS\nTHIRD INPUT 0\nVERSION 1\n"
                  "NDIM    2\nNODES   9 31\n"
                  "FIRST NODE                  0 -0.3\nLAST NODE                   8000 0.3\nT\n";
  char buf[64];
  for (int l = 0; l < 9; ++l)
    for (int i = 0; i < 31; ++i) {
      std::snprintf(buf, sizeof buf, " %g    1\n", 1000.0 * l * std::sin(1.6 * std::atan(12 * (0.02 * i - 0.3))));
      t += buf;
    }
  t += "**MODELDEFINITION\nFYC\n**MODELCOEFFICIENTS\nTHIRD INPUT 0\nVERSION 1\n"
       "NDIM    3\nNODES   9 31 5\n"
       "FIRST NODE                  0 -0.2 -0.04\nLAST NODE                   8000 0.2 0.04\n";
  for (int tab = 0; tab < 2; ++tab) {
    t += "T\n";
    for (int l = 0; l < 9; ++l)
      for (int i = 0; i < 31; ++i)
        for (int g = 0; g < 5; ++g) {
          const double fz = 1000.0 * l, a = -0.2 + 0.4 * i / 30, gamma = -0.04 + 0.02 * g;
          const double v = tab == 0 ? -fz * std::sin(1.4 * std::atan(8 * a)) - 0.6 * fz * gamma
                                    : 0.03 * fz * std::sin(2 * std::atan(6 * a));
          std::snprintf(buf, sizeof buf, " %g    1\n", v);
          t += buf;
        }
  }
  return t + "**END\n";
}

std::string WriteTemp(const char *name, const std::string &text) {
  const std::string path = std::string("/tmp/") + name + std::to_string(getpid()) + ".tdx";
  std::FILE *fp = std::fopen(path.c_str(), "w");
  if (fp) {
    std::fputs(text.c_str(), fp);
    std::fclose(fp);
  }
  return path;
}

// One test-rig step of a tire: camber 1 deg, 4 kN, slip angle 3 deg, slip 5 %.
void RigStep(benchmark::State &state, const std::string &path) {
  st_Tire *t = TireCreateMeas(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  std::remove(path.c_str());
  if (!t) {
    state.SkipWithError("no tire");
    return;
  }
  const double phi = 0.0174533, vx = 20;
  const double R[9] = {1, 0, 0, 0, std::cos(phi), std::sin(phi), 0, -std::sin(phi), std::cos(phi)};
  std::copy(R, R + 9, t->R);
  t->whlPos[2] = (t->rUnloaded - 4000 / t->cz) * std::cos(phi);
  t->vel[0] = vx;
  t->vel[1] = vx * std::tan(0.0523599);
  t->rotSpeed = 1.05 * vx / t->rRoll;
  t->dt = 1e8;
  t->dynamic = 1;
  for (auto _ : state) {
    TireCalc(t);
    benchmark::DoNotOptimize(t->Frc[1]);
  }
  state.counters["Fy"] = t->Frc[1];
  TireDelete(t);
}

void BM_TireCalcFitted(benchmark::State &state) {
  RigStep(state, WriteTemp("spline_bench_meas", MeasurementFile()));
}
BENCHMARK(BM_TireCalcFitted)->Unit(benchmark::kMicrosecond);

void BM_TireCalcGrid(benchmark::State &state) {
  RigStep(state, WriteTemp("spline_bench_grid", GridFile()));
}
BENCHMARK(BM_TireCalcGrid)->Unit(benchmark::kMicrosecond);

}  // namespace

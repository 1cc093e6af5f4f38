// Fit of one characteristic (system set-up, norm, Bunch-Kaufman
// factorisation, condition estimate, solve; blocked in full storage within
// the memory budget) beside its floor, the bare blocked LAPACK factorisation
// and solve (dsytrf + dsytrs) of the same system with the same OpenBLAS
// threads, and beside the bare packed one (dsptrf + dsptrs) the fit took
// before. Points: 5 wheel loads x 5 inclination angles x m side-slip angles,
// so that d = 3, M = 3 and the system has n + 10 unknowns. Then the whole fit
// of a 20 000-point measurement, one TireCalc step of a fitted tire beside
// its vectorised shared-kernel floor, and of a grid tire.

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "fit.h"
#include "kernel.h"
#include "model.h"
#include "rolbench/spline_tire/tevtire.h"

extern "C" {
void dsptrf_(const char *uplo, const int *n, double *ap, int *ipiv, int *info, size_t);
void dsptrs_(const char *uplo, const int *n, const int *nrhs, const double *ap, const int *ipiv,
             double *b, const int *ldb, int *info, size_t);
void dsytrf_(const char *uplo, const int *n, double *a, const int *lda, int *ipiv, double *work,
             const int *lwork, int *info, size_t);
void dsytrs_(const char *uplo, const int *n, const int *nrhs, const double *a, const int *lda,
             const int *ipiv, double *b, const int *ldb, int *info, size_t);
}

namespace {

st_YForce Store(int nLoad, int nSlip) {
  st_YForce y;
  for (int l = 1; l <= nLoad; ++l)
    for (int g = -2; g <= 2; ++g)
      for (int a = 0; a < nSlip; ++a) {
        const double fz = 7500.0 * l / nLoad, gamma = 0.02 * g, alpha = -0.2 + 0.4 * a / (nSlip - 1);
        y.col[COL_Load].push_back(fz);
        y.col[COL_Third].push_back(gamma);
        y.col[COL_Slip].push_back(alpha);
        y.col[COL_Force].push_back(-fz * std::sin(1.4 * std::atan(8 * alpha)) - 0.6 * fz * gamma);
        y.col[COL_Mz].push_back(0.03 * fz * std::sin(2 * std::atan(6 * alpha)) + 0.2 * fz * gamma);
        y.col[COL_Mx].push_back(0.01 * fz * std::sin(alpha) + 0.05 * fz * gamma);
      }
  y.thirdKind = TK_Inclination;
  MeasStore_Ranges(y);
  return y;
}

struct Problem {
  st_YForce store;
  st_Spline sp;
  std::vector<double> w;
  int N = 0;
  std::optional<BlasThreadsRequest> threads;
  explicit Problem(int nSlip) : store(Store(5, nSlip)) {
    st_TireParam p;
    SplineSetup(sp, CH_LatForce, store, p);
    w.assign(sp.n, 1.0);
    N = sp.n + sp.npoly;
    // The threads a lone fit of this order gets, for the fit and its floors alike.
    threads.emplace(FitBlasThreads(N, 1));
  }
};

// Side-slip angles per load and camber for about 1000, 2000 and 4000 points,
// and 8000 and 16 000 once each (a 16 000-point factorisation takes tens of
// seconds).
void SmallSizes(benchmark::internal::Benchmark *b) {
  for (int m : {40, 80, 160}) b->Arg(m);
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void LargeSizes(benchmark::internal::Benchmark *b) {
  for (int m : {320, 640}) b->Arg(m);
  b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_SplineFit(benchmark::State &state) {
  Problem pr(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const int r = SplineFit(pr.sp, pr.store.col[COL_Force].data(), pr.w.data(), 1e-6);
    if (r != 0) state.SkipWithError("fit failed");
    benchmark::DoNotOptimize(pr.sp.coef.data());
  }
  state.counters["points"] = pr.sp.n;
  state.counters["threads"] = FitBlasThreads(pr.N, 1);
}
BENCHMARK(BM_SplineFit)->Apply(SmallSizes);
BENCHMARK(BM_SplineFit)->Apply(LargeSizes);

// The floor: blocked factorisation and solve of the same full system.
void BM_BlockedFloor(benchmark::State &state) {
  Problem pr(static_cast<int>(state.range(0)));
  const int N = pr.N;
  std::vector<double> a(static_cast<size_t>(N) * N), b(N);
  std::vector<int> ipiv(N);
  int lwork = -1, info = 0;
  double query = 0;
  dsytrf_("U", &N, a.data(), &N, ipiv.data(), &query, &lwork, &info, 1);
  lwork = static_cast<int>(query);
  std::vector<double> work(lwork);
  for (auto _ : state) {
    state.PauseTiming();
    SplineSystemFull(pr.sp, 1e-6, pr.w.data(), a.data());
    std::copy(pr.store.col[COL_Force].begin(), pr.store.col[COL_Force].end(), b.begin());
    std::fill(b.begin() + pr.sp.n, b.end(), 0.0);
    state.ResumeTiming();
    const int nrhs = 1;
    dsytrf_("U", &N, a.data(), &N, ipiv.data(), work.data(), &lwork, &info, 1);
    dsytrs_("U", &N, &nrhs, a.data(), &N, ipiv.data(), b.data(), &N, &info, 1);
    benchmark::DoNotOptimize(b.data());
  }
  state.counters["points"] = pr.sp.n;
}
BENCHMARK(BM_BlockedFloor)->Apply(SmallSizes);
BENCHMARK(BM_BlockedFloor)->Apply(LargeSizes);

// The route the fit took before: packed factorisation and solve.
void BM_PackedFloor(benchmark::State &state) {
  Problem pr(static_cast<int>(state.range(0)));
  const int N = pr.N;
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
BENCHMARK(BM_PackedFloor)->Apply(SmallSizes);

// The set-up of the system alone: kernel and polynomial blocks in full storage.
void BM_SplineSystem(benchmark::State &state) {
  Problem pr(static_cast<int>(state.range(0)));
  const int N = pr.N;
  std::vector<double> a(static_cast<size_t>(N) * N);
  for (auto _ : state) {
    SplineSystemFull(pr.sp, 1e-6, pr.w.data(), a.data());
    benchmark::DoNotOptimize(a.data());
  }
  state.counters["points"] = pr.sp.n;
}
BENCHMARK(BM_SplineSystem)->Apply(SmallSizes);

// The check that follows every successful fit: the spline at all its points.
void BM_SplineCheck(benchmark::State &state) {
  Problem pr(static_cast<int>(state.range(0)));
  SplineFit(pr.sp, pr.store.col[COL_Force].data(), pr.w.data(), 1e-6);
  for (auto _ : state) benchmark::DoNotOptimize(SplineCheck(pr.sp, pr.store.col[COL_Force].data()));
  state.counters["points"] = pr.sp.n;
}
BENCHMARK(BM_SplineCheck)->Apply(SmallSizes);

// The whole fit of a measurement of 20 000 lateral rows (8 loads x 5
// cambers x 500 side-slip angles; force, aligning and camber torque) and 310
// longitudinal ones: data preparation, then the four characteristics as the
// tire builds them, concurrently within the default memory budget.
void BM_FitMeasurement20000(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    st_YForce y = Store(8, 500);
    st_XForce x;
    for (int l = 1; l <= 10; ++l)
      for (int i = -15; i <= 15; ++i) {
        const double fz = 800.0 * l, k = 0.02 * i;
        x.col[COL_Slip].push_back(k);
        x.col[COL_Load].push_back(fz);
        x.col[COL_Force].push_back(fz * std::sin(1.6 * std::atan(12 * k)));
      }
    MeasStore_Ranges(x);
    state.ResumeTiming();
    PrepareMeasData(x);
    PrepareMeasData(y);
    const st_TireParam p;
    const st_MeasStore *stores[CH_Count] = {&x, &y, &y, &y};
    std::unique_ptr<st_Spline> out[CH_Count];
    FitCharacteristics(stores, p, out);
    state.counters["lateral points"] = out[CH_LatForce] ? out[CH_LatForce]->n : 0;
    benchmark::DoNotOptimize(out[CH_CamberTorque].get());
  }
}
BENCHMARK(BM_FitMeasurement20000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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

// The floor of a fitted TireCalc: the four characteristics' values at the
// step's inputs, the lateral ones from shared vectorised kernel sums, without
// the frames, slips, clamping, combined slip and relaxation around them.
void BM_FittedEvalFloor(benchmark::State &state) {
  const std::string path = WriteTemp("spline_bench_floor", MeasurementFile());
  const std::unique_ptr<st_TireModel> m = ReadTireModel(path);
  std::remove(path.c_str());
  if (!m || !m->lateralShared) {
    state.SkipWithError("no shared fitted model");
    return;
  }
  const st_Spline *group[3];
  int chs[3];
  const int nc = LateralGroup(*m, group, chs);
  double v[4] = {};
  for (auto _ : state) {
    v[0] = SplineEval(*m->spline[CH_LongForce], 4000, 0.05, -0.0174533);
    SplineEvalGroup(group, nc, 4000, 0.05, -0.0174533, v + 1);
    benchmark::DoNotOptimize(v);
  }
  state.counters["Fy"] = v[1];
  state.SetLabel(KernelPath());
}
BENCHMARK(BM_FittedEvalFloor)->Unit(benchmark::kMicrosecond);

// Kernel sums of the fitted lateral characteristics at 2000 points over
// their input ranges, on the path in use (range 1) or point by point (range
// 0); counter "maxdiff": the largest difference between the two over those
// points, relative to the largest sum.
void BM_KernelSums(benchmark::State &state) {
  const std::string path = WriteTemp("spline_bench_sums", MeasurementFile());
  const std::unique_ptr<st_TireModel> m = ReadTireModel(path);
  std::remove(path.c_str());
  if (!m || !m->spline[CH_LatForce]) {
    state.SkipWithError("no fitted model");
    return;
  }
  const st_Spline &sp = *m->spline[CH_LatForce];
  const double *x[3] = {};
  for (int u = 0; u < sp.d; ++u) x[u] = sp.x.data() + sp.rowStart[u];
  const double *coef[3] = {};
  int nc = 0;
  for (int ch : {CH_LatForce, CH_AlignTorque, CH_CamberTorque})
    if (m->spline[ch]) coef[nc++] = m->spline[ch]->coef.data();
  std::vector<std::array<double, 3>> q(2000);
  for (size_t i = 0; i < q.size(); ++i)
    for (int u = 0; u < sp.d; ++u) q[i][u] = -1.0 + 2.0 * std::fmod(0.618034 * (i + 1) * (u + 1), 1.0);
  double maxDiff = 0, peak = 0;
  for (const auto &p : q) {
    double v[3], r[3];
    KernelSums(sp.M, sp.d, sp.n, x, p.data(), nc, coef, v);
    KernelSumsScalar(sp.M, sp.d, sp.n, x, p.data(), nc, coef, r);
    for (int c = 0; c < nc; ++c) {
      maxDiff = std::max(maxDiff, std::fabs(v[c] - r[c]));
      peak = std::max(peak, std::fabs(r[c]));
    }
  }
  const bool vector = state.range(0) == 1;
  size_t i = 0;
  double v[3];
  for (auto _ : state) {
    const double *p = q[i++ % q.size()].data();
    if (vector) KernelSums(sp.M, sp.d, sp.n, x, p, nc, coef, v);
    else KernelSumsScalar(sp.M, sp.d, sp.n, x, p, nc, coef, v);
    benchmark::DoNotOptimize(v);
  }
  state.counters["maxdiff"] = maxDiff / peak;
  state.counters["maxabs"] = maxDiff;
  state.counters["points"] = sp.n;
  state.SetLabel(vector ? KernelPath() : "scalar");
}
BENCHMARK(BM_KernelSums)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TireCalcGrid(benchmark::State &state) {
  RigStep(state, WriteTemp("spline_bench_grid", GridFile()));
}
BENCHMARK(BM_TireCalcGrid)->Unit(benchmark::kMicrosecond);

}  // namespace

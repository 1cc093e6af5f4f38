// The fast paths of the spline tire: vector kernel sums against the kernel
// formula, shared kernel values, the full-storage and packed routes of the
// fit, the memory budget and the refusal of a measurement beyond it, and the
// concurrent fits' messages.

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fit.h"
#include "kernel.h"
#include "spline_support.h"
#include "tydex_gen.h"

namespace {

// Sets ROLBENCH_FIT_MEMORY_MB for the life of the object.
class Budget {
 public:
  explicit Budget(const char *mib) {
    if (const char *old = std::getenv("ROLBENCH_FIT_MEMORY_MB")) old_ = old, had_ = true;
    if (mib) setenv("ROLBENCH_FIT_MEMORY_MB", mib, 1);
    else unsetenv("ROLBENCH_FIT_MEMORY_MB");
  }
  ~Budget() {
    if (had_) setenv("ROLBENCH_FIT_MEMORY_MB", old_.c_str(), 1);
    else unsetenv("ROLBENCH_FIT_MEMORY_MB");
  }
  Budget(const Budget &) = delete;
  Budget &operator=(const Budget &) = delete;

 private:
  std::string old_;
  bool had_ = false;
};

// A lateral store of the analytic test tire: loads x cambers x slip angles.
st_YForce Lateral(const std::vector<double> &loads, const std::vector<double> &cambersDeg,
                  int nSlip) {
  st_YForce y;
  for (double fz : loads)
    for (double g : cambersDeg)
      for (int i = 0; i < nSlip; ++i) {
        const double a = (-12.0 + 24.0 * i / (nSlip - 1)) * tydexgen::kDeg;
        const double gamma = g * tydexgen::kDeg;
        y.col[COL_Slip].push_back(a);
        y.col[COL_Third].push_back(gamma);
        y.col[COL_Load].push_back(fz);
        y.col[COL_Force].push_back(tydexgen::Fy(fz, a, gamma));
        y.col[COL_Mz].push_back(tydexgen::Mz(fz, a, gamma));
        y.col[COL_Mx].push_back(tydexgen::Mx(fz, a, gamma));
      }
  y.thirdKind = TK_Inclination;
  MeasStore_Ranges(y);
  return y;
}

// Random points in [-1, 1]^d as rows of n, and coefficients.
struct Cloud {
  std::vector<double> rows[3];
  std::vector<double> coef[3];
  const double *x[3] = {};
  const double *c[3] = {};
  Cloud(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int k = 0; k < 3; ++k) {
      rows[k].resize(n);
      coef[k].resize(n);
      for (int j = 0; j < n; ++j) {
        rows[k][j] = u(gen);
        coef[k][j] = 1000 * u(gen);
      }
      x[k] = rows[k].data();
      c[k] = coef[k].data();
    }
  }
};

TEST(KernelSums, AgreeWithTheKernelFormulaAtRoundingLevel) {
  // Orders 2 to 4, one to three inputs, counts that leave every tail length
  // of an 8- and a 4-wide vector; a query on a point gives s = 0 there.
  for (int M = 2; M <= 4; ++M)
    for (int d = 1; d <= 3; ++d)
      for (int n : {1, 3, 7, 8, 9, 17, 100}) {
        SCOPED_TRACE("M " + std::to_string(M) + " d " + std::to_string(d) + " n " + std::to_string(n));
        const Cloud cl(n, 7u * n + d);
        for (int onPoint = 0; onPoint < 2; ++onPoint) {
          double q[3] = {0.3, -0.2, 0.7};
          if (onPoint)
            for (int u = 0; u < d; ++u) q[u] = cl.x[u][n / 2];
          double ref = 0.0, scale = 0.0;
          for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int u = 0; u < d; ++u) s += (q[u] - cl.x[u][j]) * (q[u] - cl.x[u][j]);
            const double phi = s == 0 ? 0.0 : std::pow(s, M - 1) * std::log(s);
            ref += cl.c[0][j] * phi;
            scale += std::fabs(cl.c[0][j] * phi);
          }
          double out = 0.0;
          KernelSums(M, d, n, cl.x, q, 1, cl.c, &out);
          EXPECT_NEAR(out, ref, 1e-13 * scale + 1e-300) << KernelPath();
          EXPECT_TRUE(std::isfinite(out));
        }
      }
}

TEST(KernelSums, SharedSumsAreBitForBitTheSingleOnes) {
  const Cloud cl(1001, 11u);
  const double q[3] = {0.1, 0.2, -0.3};
  double three[3];
  KernelSums(3, 3, 1001, cl.x, q, 3, cl.c, three);
  for (int c = 0; c < 3; ++c) {
    double one = 0.0;
    KernelSums(3, 3, 1001, cl.x, q, 1, cl.c + c, &one);
    EXPECT_EQ(three[c], one);
  }
}

TEST(KernelColumn, HoldsTheKernelOfEachEarlierPoint) {
  for (int M = 2; M <= 4; ++M) {
    const Cloud cl(37, 5u);
    std::vector<double> col(37, -1.0);
    KernelColumn(M, 2, 20, cl.x, col.data());
    for (int i = 0; i < 20; ++i) {
      const double dx = cl.x[0][i] - cl.x[0][20], dy = cl.x[1][i] - cl.x[1][20];
      const double s = dx * dx + dy * dy;
      const double phi = std::pow(s, M - 1) * std::log(s);
      EXPECT_NEAR(col[i], phi, 1e-14 * std::max(1.0, std::fabs(phi)));
    }
    EXPECT_EQ(col[20], -1.0);  // row j itself and below are left
  }
}

TEST(FitBudget, FromTheEnvironmentInMiB) {
  {
    Budget b(nullptr);
    EXPECT_EQ(FitMemoryBudget(), size_t{8192} << 20);
  }
  {
    Budget b("100");
    EXPECT_EQ(FitMemoryBudget(), size_t{100} << 20);
    // The largest packed triangle within 100 MiB: N (N + 1) / 2 doubles plus
    // 32 bytes a row of small arrays (three doubles, two integers).
    const int N = FitMaxOrder();
    EXPECT_LE(N * (N + 1.0) / 2 * 8 + 32.0 * N, 100.0 * 1048576);
    EXPECT_GT((N + 1) * (N + 2.0) / 2 * 8 + 32.0 * (N + 1), 100.0 * 1048576);
  }
  for (const char *bad : {"", "abc", "-5", "0", "12x"}) {
    Budget b(bad);
    EXPECT_EQ(FitMemoryBudget(), size_t{8192} << 20) << bad;
  }
  {
    Budget b("1000000");  // far beyond any machine: the indices of LAPACK limit
    EXPECT_EQ(FitMaxOrder(), 65535);
  }
}

TEST(SplineFit, FullAndPackedStorageGiveTheSameSpline) {
  const st_YForce y = Lateral({2000, 4000, 6000}, {-2, 0, 2}, 41);
  st_TireParam p;
  st_Spline full, packed;
  ASSERT_TRUE(SplineSetup(full, CH_LatForce, y, p));
  packed = full;
  const std::vector<double> w(full.n, 1.0);
  const int N = full.n + full.npoly;
  ASSERT_EQ(N, 369 + 10);
  {
    Budget b(nullptr);
    ASSERT_LT(FitMemory(N), 8.0 * N * N + 1e6);  // the full route
    ASSERT_EQ(SplineFit(full, y.col[COL_Force].data(), w.data(), 1e-6), 0);
  }
  {
    Budget b("1");  // 1 MiB: the full matrix (1.15 MB) does not fit, the packed one does
    ASSERT_LT(FitMemory(N), 4.0 * N * N + 1e5);
    ASSERT_EQ(SplineFit(packed, y.col[COL_Force].data(), w.data(), 1e-6), 0);
  }
  double peak = 0;
  for (double f : y.col[COL_Force]) peak = std::max(peak, std::fabs(f));
  for (double a = -0.2; a <= 0.2; a += 0.013)
    for (double fz : {2500.0, 5100.0})
      EXPECT_NEAR(SplineEval(full, fz, a, 0.01), SplineEval(packed, fz, a, 0.01), 1e-9 * peak);
}

TEST(SplineEvalGroup, SharedKernelValuesGiveTheValuesOfEachSpline) {
  // Three loads: the quadratic polynomial part needs them.
  st_YForce y = Lateral({2000, 4000, 6000}, {-2, 0, 2}, 21);
  st_TireParam p;
  st_Spline sp[3];
  const int chs[3] = {CH_LatForce, CH_AlignTorque, CH_CamberTorque};
  const int cols[3] = {COL_Force, COL_Mz, COL_Mx};
  for (int c = 0; c < 3; ++c) {
    ASSERT_TRUE(SplineSetup(sp[c], chs[c], y, p));
    const std::vector<double> w(sp[c].n, 1.0);
    ASSERT_EQ(SplineFit(sp[c], y.col[cols[c]].data(), w.data(), 1e-6), 0);
  }
  EXPECT_TRUE(SplineSameKernel(sp[0], sp[1]));
  EXPECT_TRUE(SplineSameKernel(sp[0], sp[2]));
  // One factorisation serves the three fits, with the coefficients of
  // factorisations of their own.
  st_FitCache cache;
  for (int c = 0; c < 3; ++c) {
    st_Spline again;
    ASSERT_TRUE(SplineSetup(again, chs[c], y, p));
    const std::vector<double> w(again.n, 1.0);
    ASSERT_EQ(SplineFit(again, y.col[cols[c]].data(), w.data(), 1e-6, &cache), 0);
    EXPECT_EQ(again.coef, sp[c].coef);
    ASSERT_EQ(cache.kept.size(), 1u);
    EXPECT_EQ(cache.kept[0]->rho, 1e-6);
  }
  // Another smoothing parameter factors anew and, with one slot, drops the first.
  st_Spline other1;
  ASSERT_TRUE(SplineSetup(other1, CH_LatForce, y, p));
  const std::vector<double> w(other1.n, 1.0);
  ASSERT_EQ(SplineFit(other1, y.col[COL_Force].data(), w.data(), 1e-2, &cache), 0);
  ASSERT_EQ(cache.kept.size(), 1u);
  EXPECT_EQ(cache.kept[0]->rho, 1e-2);
  cache.slots = 2;
  ASSERT_EQ(SplineFit(other1, y.col[COL_Force].data(), w.data(), 1e-6, &cache), 0);
  EXPECT_EQ(other1.coef, sp[0].coef);
  EXPECT_EQ(cache.kept.size(), 2u);
  const st_Spline *group[3] = {&sp[0], &sp[1], &sp[2]};
  for (double a : {-0.1, 0.0, 0.05}) {
    double v[3];
    SplineEvalGroup(group, 3, 3000, a, 0.02, v);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(v[c], SplineEval(sp[c], 3000, a, 0.02));
  }
  // Another correction factor of the slip angle scales the aligning torque's
  // inputs differently: no sharing.
  p.ITSPCTZ = 0.9;
  st_Spline other;
  ASSERT_TRUE(SplineSetup(other, CH_AlignTorque, y, p));
  EXPECT_FALSE(SplineSameKernel(sp[0], other));
}

// The messages of the four fits, with the given budget.
std::vector<MsgCapture::Entry> FitMessages(const char *budget, std::unique_ptr<st_Spline> out[]) {
  Budget b(budget);
  st_YForce y = Lateral({2000, 4000, 6000}, {-2, -1, 0, 1, 2}, 25);
  st_XForce x;
  for (double fz : {2000.0, 4000.0})
    for (int i = -10; i <= 10; ++i) {
      x.col[COL_Slip].push_back(0.02 * i);
      x.col[COL_Load].push_back(fz);
      x.col[COL_Force].push_back(tydexgen::Fx(fz, 0.02 * i));
    }
  MeasStore_Ranges(x);
  PrepareMeasData(x);
  PrepareMeasData(y);
  st_TireParam p;
  const st_MeasStore *stores[CH_Count] = {&x, &y, &y, &y};
  MsgCapture msgs;
  FitCharacteristics(stores, p, out);
  return msgs.entries();
}

TEST(FitCharacteristics, ConcurrentFitsGiveTheMessagesOfFitsOneAfterAnother) {
  // A budget of 3 MiB holds one of these fits at a time (the lateral ones
  // take about 2.7 MB), the default all four.
  std::unique_ptr<st_Spline> one[CH_Count], all[CH_Count];
  const std::vector<MsgCapture::Entry> sequential = FitMessages("3", one);
  const std::vector<MsgCapture::Entry> concurrent = FitMessages(nullptr, all);
  ASSERT_EQ(sequential.size(), concurrent.size());
  for (size_t i = 0; i < sequential.size(); ++i) {
    EXPECT_EQ(sequential[i].level, concurrent[i].level) << i;
    EXPECT_EQ(sequential[i].text, concurrent[i].text) << i;
  }
  std::vector<std::string> titles;
  for (const MsgCapture::Entry &e : concurrent)
    if (e.text.rfind("# ", 0) == 0) titles.push_back(e.text);
  EXPECT_EQ(titles, (std::vector<std::string>{"# Longitudinal force:", "# Lateral force:",
                                              "# Aligning torque:", "# Camber torque:"}));
  for (int ch = 0; ch < CH_Count; ++ch) {
    ASSERT_TRUE(one[ch] && all[ch]);
    EXPECT_EQ(one[ch]->coef, all[ch]->coef);
  }
}

TEST(FitCharacteristics, AMeasurementBeyondTheBudgetIsRefusedBeforeFitting) {
  // 1 MiB holds a packed system of order 507 at most (N^2 + 9 N <= 2^18):
  // 615 lateral points and the fitting's own exceed it.
  Budget b("1");
  ASSERT_EQ(FitMaxOrder(), 507);
  st_YForce y = Lateral({2000, 4000, 6000}, {-2, -1, 0, 1, 2}, 41);
  PrepareMeasData(y);
  const int n = y.Count(COL_Force);
  ASSERT_GT(n + 10, 507);
  st_XForce x;
  st_TireParam p;
  const st_MeasStore *stores[CH_Count] = {&x, &y, &y, &y};
  std::unique_ptr<st_Spline> out[CH_Count];
  MsgCapture msgs;
  EXPECT_THROW(FitCharacteristics(stores, p, out), st_Exit);
  ASSERT_EQ(msgs.entries().size(), 1u);
  const double mib = ((n + 10.0) * (n + 11.0) / 2 * 8 + 32.0 * (n + 10)) / 1048576;
  char need[32];
  std::snprintf(need, sizeof need, "%.0f MiB", mib);
  const std::string &text = msgs.entries()[0].text;
  EXPECT_EQ(msgs.entries()[0].level, TM_Fatal);
  EXPECT_NE(text.find("the lateral force has " + std::to_string(n) + " points"), std::string::npos)
      << text;
  EXPECT_NE(text.find(need), std::string::npos) << text;
  EXPECT_NE(text.find("at most " + std::to_string(507 - 10) + " points"), std::string::npos) << text;
  EXPECT_NE(text.find("ROLBENCH_FIT_MEMORY_MB"), std::string::npos) << text;
}

// A budget that is not a whole number of MiB above 0 is refused, not taken silently as the default.
TEST(FitCharacteristics, ABudgetThatIsNoWholeNumberAboveZeroIsRefused) {
  const st_YForce y = Lateral({2000, 4000}, {-2, 0, 2}, 5);
  st_XForce x;
  st_TireParam p;
  const st_MeasStore *stores[CH_Count] = {&x, &y, &y, &y};
  for (const char *bad : {"0", "-1", "abc", "1e3", "", "2147483648000"}) {
    Budget b(bad);
    EXPECT_FALSE(FitMemoryBudgetValid()) << bad;
    std::unique_ptr<st_Spline> out[CH_Count];
    MsgCapture msgs;
    EXPECT_THROW(FitCharacteristics(stores, p, out), st_Exit) << bad;
    ASSERT_EQ(msgs.entries().size(), 1u) << bad;
    EXPECT_EQ(msgs.entries()[0].text.find(std::string("ROLBENCH_FIT_MEMORY_MB = '") + bad + "' is refused"), 0u)
        << msgs.entries()[0].text;
  }
  for (const char *good : {"1", "16384"}) {
    Budget b(good);
    EXPECT_TRUE(FitMemoryBudgetValid()) << good;
  }
}

}  // namespace

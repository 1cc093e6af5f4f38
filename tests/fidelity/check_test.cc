#include "rolbench/fidelity/fidelity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "rolbench/rttire/linear.h"
#include "rolbench/rttire/rttire.h"
#include "rolbench/run/run.h"
#include "rttire/analytic_tire.h"
#include "rttire/convert_defaults.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"
#include "support/tire_slot.h"

namespace {

constexpr double kDeg = 0.017453292;

// The analytic source with known zero-slip offsets.
AnalyticTire Source(double camberGain) {
  AnalyticTire t;
  t.ox = 120;
  t.oy = -250;
  t.oz = 8;
  t.Cg = camberGain;
  return t;
}

// Every kind once per program, as the other tests of this program register them.
void RegisterTableTire() { Run_RegisterKinds(); }

// The source's value of a characteristic, as the rig sees it at slip angle or slip x.
double SourceValue(const AnalyticTire &t, int ch, double load, double x, double camber) {
  switch (ch) {
    case FID_Side: return t.Fy(load, x, camber);
    case FID_Align: return t.Tz(load, x);
    default: return t.Fx(load, x);
  }
}

double Offset(const AnalyticTire &t, int ch) { return ch == FID_Side ? t.oy : ch == FID_Align ? t.oz : t.ox; }

// Bilinear interpolation of node values f(load, x) on two uniform axes, as the table tire does.
template <typename F>
double Bilinear(const GridAxis &la, const GridAxis &xa, double load, double x, F f) {
  auto cell = [](const GridAxis &a, double v, double *lo, double *hi) {
    const double h = (a.max - a.min) / std::max(1, a.n - 1);
    if (a.n < 2) {
      *lo = *hi = a.min;
      return 0.0;
    }
    const int k = std::clamp(static_cast<int>(std::floor((v - a.min) / h)), 0, a.n - 2);
    *lo = a.min + k * h;
    *hi = *lo + h;
    return (v - *lo) / h;
  };
  double l0, l1, x0, x1;
  const double tl = cell(la, load, &l0, &l1), tx = cell(xa, x, &x0, &x1);
  return (1 - tl) * ((1 - tx) * f(l0, x0) + tx * f(l0, x1)) + tl * ((1 - tx) * f(l1, x0) + tx * f(l1, x1));
}

// The largest difference a faithful table of the source shows: interpolation
// of the offset-free values at the camber the tables hold, against the
// offset-free source at each checked camber, at every load node and midpoint
// and 64 points per interval of x.
double ExpectedMaxDiff(const AnalyticTire &t, const FidelityReference &ref, int ch) {
  const double off = Offset(t, ch);
  const GridAxis &xa = ref.axis[ch];
  const GridAxis dense{(xa.n - 1) * 64 + 1, xa.min, xa.max};
  double worst = 0;
  for (double camber : ref.cambers) {
    for (double load : Fidelity_NodesAndMidpoints(ref.load)) {
      for (double x : Fidelity_Nodes(dense)) {
        const double table = Bilinear(ref.load, ref.axis[ch], load, x, [&](double l, double xx) {
          return SourceValue(t, ch, l, xx, ref.tableCamber) - off;
        });
        worst = std::max(worst, std::fabs(table - (SourceValue(t, ch, load, x, camber) - off)));
      }
    }
  }
  return worst;
}

// A conversion of the source into a temporary folder, followed by the check
// of the table tire it wrote. The settings start from the defaults with nine
// loads from 1 to 9 kN; adjust changes them before the conversion.
struct ConvertedAndChecked {
  TempFolder dir;
  ConvertSettings cs;
  ConvertResult res;
  OwnedTireSlot table;
  FidelityResult r;

  template <typename Adjust>
  ::testing::AssertionResult Run(AnalyticTire *src, Adjust adjust) {
    RegisterTableTire();
    TireSlot srcSlot = AnalyticSlot(src);
    cs = ConvertDefaults(dir / "T.rt");
    cs.FLoad = {9, 1000, 9000};
    adjust(cs);
    res = ConvertToRTTire(&cs, &srcSlot);
    if (!res.written) return ::testing::AssertionFailure() << "conversion failed";
    if (Tire_New(&table, cs.OutFName.c_str(), 0, TS_Left) != TN_Ok) return ::testing::AssertionFailure() << "no table";
    if (!Fidelity_Check(Fidelity_FromConversion(cs, res), FidelityTires{&srcSlot, &table, 1, nullptr}, &r)) {
      return ::testing::AssertionFailure() << "check failed";
    }
    return ::testing::AssertionSuccess();
  }
};

struct CheckCase {
  const char *name;
  int nAlpha;
  int nSlip;
  int nCamber;
  double camberMaxDeg;
  double camberGain;    // Cγ of the source, 1/rad
  const char *warning;  // text the warning must hold, null: no warning
};

class FidelityCheckCases : public ::testing::TestWithParam<CheckCase> {};

TEST_P(FidelityCheckCases, FiguresMatchTheInterpolationOfTheSourceAndTheWarningNamesTheCause) {
  const CheckCase &c = GetParam();
  LogCapture log;
  AnalyticTire src = Source(c.camberGain);
  ConvertedAndChecked run;
  ASSERT_TRUE(run.Run(&src, [&](ConvertSettings &cs) {
    cs.Slip = {c.nSlip, -0.3, 0.3};
    cs.Alpha = {c.nAlpha, -0.3, 0.3};
    cs.Camber = {c.nCamber, 0, c.camberMaxDeg * kDeg};
  })) << log.text;
  const FidelityResult &r = run.r;
  const FidelityReference &ref = r.ref;

  // The removed offsets are the source's zero-slip values, the same at every load.
  EXPECT_NEAR(r.maxOffset[FID_Drive], 120, 1e-9);
  EXPECT_NEAR(r.maxOffset[FID_Brake], 120, 1e-9);
  EXPECT_NEAR(r.maxOffset[FID_Side], 250, 1e-9);
  EXPECT_NEAR(r.maxOffset[FID_Align], 8, 1e-9);
  EXPECT_DOUBLE_EQ(r.ref.tableCamber, c.nCamber >= 2 ? c.camberMaxDeg * kDeg : 0);

  for (int ch = 0; ch < FID_Count; ++ch) {
    // The search finds the largest difference to within its refinement; the
    // tables are single precision: a few hundredths of a newton on forces of thousands.
    const double expected = ExpectedMaxDiff(src, ref, ch);
    EXPECT_LE(r.figure[ch].maxDiff, expected + 0.05) << Fidelity_Name(ch);
    EXPECT_GE(r.figure[ch].maxDiff, 0.99 * expected - 0.05) << Fidelity_Name(ch);
    EXPECT_LE(r.figure[ch].rms, r.figure[ch].maxDiff + 1e-12);
    EXPECT_GT(r.figure[ch].count, 0);
    // Each characteristic is checked on its own axis: braking at slips up to 0, driving from 0.
    const GridAxis &a = ref.axis[ch];
    EXPECT_GE(r.figure[ch].atX, a.min) << Fidelity_Name(ch);
    EXPECT_LE(r.figure[ch].atX, a.max) << Fidelity_Name(ch);
    for (const FidelityCurve &curve : r.curves[ch]) {
      ASSERT_FALSE(curve.x.empty()) << Fidelity_Name(ch);
      EXPECT_EQ(curve.x.front(), a.min) << Fidelity_Name(ch);
      EXPECT_EQ(curve.x.back(), a.max) << Fidelity_Name(ch);
    }
  }
  if (c.warning == nullptr) {
    EXPECT_EQ(r.warning, "");
  } else {
    EXPECT_NE(r.warning.find(c.warning), std::string::npos) << r.warning;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Grids, FidelityCheckCases,
    ::testing::Values(
        // Fine grid: the characteristics differ by the interpolation errors alone, well below 1 %; the
        // source's forces do not depend on each other, which the table tire's combined-slip law assumes.
        CheckCase{"FineGrid", 61, 61, 1, 0, 0, "likely cause: combined slip: the table tire combines"},
        // Five slip angles: the side force between two nodes is far off, the warning names -nAlpha.
        CheckCase{"CoarseSlipAngles", 5, 61, 1, 0, 0, "side force"},
        // Two cambers: the tables hold 2 deg, the check at camber 0 sees the camber force.
        CheckCase{"TablesHoldTheLastCamber", 61, 61, 2, 2, 2.0, "likely cause: the camber"}),
    [](const ::testing::TestParamInfo<CheckCase> &info) { return std::string(info.param.name); });

TEST(FidelityCheck, CoarseSlipAnglesErrAtAMidpointAndTheWarningGivesTheOption) {
  LogCapture log;
  AnalyticTire src = Source(0);
  ConvertedAndChecked run;
  ASSERT_TRUE(run.Run(&src, [](ConvertSettings &cs) { cs.Alpha = {5, -0.3, 0.3}; })) << log.text;
  const FidelityResult &r = run.r;

  const FidelityFigure &f = r.figure[FID_Side];
  EXPECT_FALSE(f.atXNode);
  EXPECT_TRUE(f.atLoadNode);
  // Fy is linear in load, so the worst point is at the largest load.
  EXPECT_DOUBLE_EQ(f.atLoad, 9000);
  EXPECT_GT(f.maxDiff, 0.01 * f.peak);
  EXPECT_NE(r.warning.find("a grid too coarse in slip angle, refine it with -nAlpha"), std::string::npos)
      << r.warning;

  log.Take();
  Fidelity_Log(r);
  const std::string out = log.Take();
  EXPECT_NE(out.find("\t\tFidelity side force      largest difference "), std::string::npos) << out;
  EXPECT_NE(out.find("\t\tFidelity removed zero-slip offsets: |Fx0| 120.00 N"), std::string::npos) << out;
  EXPECT_NE(out.find("|Fy0| 250.00 N"), std::string::npos) << out;
  EXPECT_NE(out.find("|Tz0| 8.00 Nm"), std::string::npos) << out;
  EXPECT_NE(out.find("WARNING\t\t"), std::string::npos) << out;
  EXPECT_EQ(Log_ErrorCount(), 0);
}

TEST(FidelityCheck, TheZeroSideForceCorrectionShowsAtTheNodes) {
  LogCapture log;
  AnalyticTire src = Source(0);
  ConvertedAndChecked run;
  ASSERT_TRUE(run.Run(&src, [](ConvertSettings &cs) {
    cs.Slip = {61, -0.3, 0.3};
    cs.Alpha = {61, -0.3, 0.3};
    cs.AlphaCorr = 1;
  })) << log.text;
  const FidelityResult &r = run.r;
  // The correction finds the slip angle of zero side force, Fy = 0 at sin(By · α0) = oy / (Fz · Dy):
  // the side-force table holds the source shifted by α0, a shift of about |oy| near zero slip angle.
  EXPECT_LT(r.maxOffset[FID_Side], 1.0);
  EXPECT_GT(r.figure[FID_Side].maxDiffAtNodes, 0.8 * 250);
  EXPECT_NE(r.warning.find("side force"), std::string::npos) << r.warning;
  EXPECT_NE(r.warning.find("likely cause: the offsets"), std::string::npos) << r.warning;
}

TEST(FidelityCheck, ATableTireBringsItsTablesGrid) {
  LogCapture log;
  AnalyticTire src = Source(0);
  ConvertedAndChecked run;
  ASSERT_TRUE(run.Run(&src, [](ConvertSettings &cs) {
    cs.Slip = {15, -0.25, 0.3};
    cs.Alpha = {21, -0.2, 0.2};
  })) << log.text;
  FidelityGrid grid = Fidelity_GridOf(ConvertDefaults("unused.rt"));
  ASSERT_TRUE(Fidelity_TableGrid(run.table, &grid, false, false, false));
  // The axes come back as the single-precision values the table file stores.
  EXPECT_EQ(grid.FLoad.n, 9);
  EXPECT_DOUBLE_EQ(grid.FLoad.min, 1000);
  EXPECT_DOUBLE_EQ(grid.FLoad.max, 9000);
  EXPECT_EQ(grid.Slip.n, 15);
  EXPECT_DOUBLE_EQ(grid.Slip.min, static_cast<float>(-0.25));
  EXPECT_DOUBLE_EQ(grid.Slip.max, static_cast<float>(0.3));
  EXPECT_EQ(grid.Alpha.n, 21);
  EXPECT_DOUBLE_EQ(grid.Alpha.min, static_cast<float>(-0.2));
  EXPECT_DOUBLE_EQ(grid.Alpha.max, static_cast<float>(0.2));

  // Axes to be kept stay; a tire without tables leaves the settings alone.
  FidelityGrid kept = Fidelity_GridOf(ConvertDefaults("unused.rt"));
  ASSERT_TRUE(Fidelity_TableGrid(run.table, &kept, true, true, false));
  EXPECT_EQ(kept.FLoad.n, 32);
  EXPECT_EQ(kept.Slip.n, 128);
  EXPECT_EQ(kept.Alpha.n, 21);
  TireSlot analytic = AnalyticSlot(&src);
  EXPECT_FALSE(Fidelity_TableGrid(analytic, &kept, false, false, false));
  EXPECT_EQ(kept.FLoad.n, 32);
}

TEST(FidelityCheck, TwoEqualTiresDifferByNothing) {
  LogCapture log;
  AnalyticTire a = Source(1.0), b = Source(1.0);
  TireSlot sa = AnalyticSlot(&a), sb = AnalyticSlot(&b);
  ConvertSettings cs = ConvertDefaults("unused.rt");
  cs.FLoad = {4, 0, 6000};
  cs.Slip = {9, -0.2, 0.2};
  cs.Alpha = {9, -0.2, 0.2};
  cs.Camber = {2, -0.02, 0.02};
  const FidelityReference ref = Fidelity_ForComparison(Fidelity_GridOf(cs), "a.tire", "b.tire");
  EXPECT_DOUBLE_EQ(ref.tableCamber, 0.02);
  FidelityResult r;
  ASSERT_TRUE(Fidelity_Check(ref, FidelityTires{&sa, &sb, 1, nullptr}, &r));
  for (int ch = 0; ch < FID_Count; ++ch) {
    EXPECT_EQ(r.figure[ch].maxDiff, 0.0) << Fidelity_Name(ch);
    EXPECT_EQ(r.figure[ch].rms, 0.0);
    EXPECT_EQ(r.maxOffset[ch], 0.0);
    EXPECT_GT(r.figure[ch].peak, 0.0);
  }
  EXPECT_EQ(r.warning, "");
  // Four loads: all nodes and midpoints, at camber 0 and both cambers of the passes.
  EXPECT_EQ(r.curves[FID_Side].size(), 3u * 7u);
}

TEST(FidelityCheck, AFailingTireEndsTheCheck) {
  LogCapture log;
  AnalyticTire a = Source(0), b = Source(0);
  b.failAtCall = 3;
  TireSlot sa = AnalyticSlot(&a), sb = AnalyticSlot(&b);
  ConvertSettings cs = ConvertDefaults("unused.rt");
  cs.FLoad = {2, 1000, 2000};
  FidelityResult r;
  EXPECT_FALSE(Fidelity_Check(Fidelity_ForComparison(Fidelity_GridOf(cs), "a", "b"), FidelityTires{&sa, &sb, 1, nullptr},
                              &r));
  EXPECT_EQ(b.calls.size(), 4u);
}

// Every load and camber of the check runs on fresh copies of both tires, so
// the Linear tire, whose forces relax from point to point, gives the same
// figures and curves whether one thread or four drive the copies.
TEST(FidelityCheck, FourThreadsGiveWhatOneThreadGives) {
  LogCapture log;
  RegisterTableTire();
  const std::string example = std::string(ROLBENCH_SOURCE_DIR) + "/examples/linear_205_55R16.tire";
  OwnedTireSlot src;
  ASSERT_EQ(Tire_New(&src, example.c_str(), 0, TS_Left), TN_Ok) << log.text;
  const TireCopyFunc copy = [&src](TireSlot *c) { return Tire_Clone(src, c); };
  TempFolder dir;
  ConvertSettings cs = ConvertDefaults(dir / "T.rt");
  cs.FLoad = {9, 500, 7500};
  cs.Slip = {15, -0.3, 0.3};
  cs.Alpha = {15, -12 * kDeg, 12 * kDeg};
  cs.Camber = {2, 0, 2 * kDeg};
  cs.InFName = example;
  cs.threads = 4;
  cs.copyTire = copy;
  const ConvertResult res = ConvertToRTTire(&cs, &src);
  ASSERT_TRUE(res.written) << log.text;
  OwnedTireSlot table;
  ASSERT_EQ(Tire_New(&table, cs.OutFName.c_str(), 0, TS_Left), TN_Ok) << log.text;
  const FidelityReference ref = Fidelity_FromConversion(cs, res);

  FidelityResult one, four;
  ASSERT_TRUE(Fidelity_Check(ref, FidelityTires{&src, &table, 1, copy}, &one)) << log.text;
  ASSERT_TRUE(Fidelity_Check(ref, FidelityTires{&src, &table, 4, copy}, &four)) << log.text;
  for (int ch = 0; ch < FID_Count; ++ch) {
    SCOPED_TRACE(Fidelity_Name(ch));
    const FidelityFigure &a = one.figure[ch], &b = four.figure[ch];
    EXPECT_EQ(a.peak, b.peak);
    EXPECT_EQ(a.maxDiff, b.maxDiff);
    EXPECT_EQ(a.atLoad, b.atLoad);
    EXPECT_EQ(a.atX, b.atX);
    EXPECT_EQ(a.atCamber, b.atCamber);
    EXPECT_EQ(a.atXNode, b.atXNode);
    EXPECT_EQ(a.atLoadNode, b.atLoadNode);
    EXPECT_EQ(a.maxDiffAt[0], b.maxDiffAt[0]);
    EXPECT_EQ(a.maxDiffAt[1], b.maxDiffAt[1]);
    EXPECT_EQ(a.maxDiffAtNodes, b.maxDiffAtNodes);
    EXPECT_EQ(a.rms, b.rms);
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(one.maxOffset[ch], four.maxOffset[ch]);
    EXPECT_EQ(one.maxOffsetLoad[ch], four.maxOffsetLoad[ch]);
    // Three check loads at two cambers, in the order one thread sweeps them.
    ASSERT_EQ(one.curves[ch].size(), 2u * 3u);
    ASSERT_EQ(four.curves[ch].size(), one.curves[ch].size());
    for (size_t k = 0; k < one.curves[ch].size(); ++k) {
      const FidelityCurve &c = one.curves[ch][k], &d = four.curves[ch][k];
      EXPECT_EQ(c.load, d.load) << k;
      EXPECT_EQ(c.camber, d.camber) << k;
      EXPECT_EQ(c.x, d.x) << k;
      EXPECT_EQ(c.first, d.first) << k;
      EXPECT_EQ(c.second, d.second) << k;
    }
  }
  EXPECT_EQ(one.plotLoads, four.plotLoads);
  EXPECT_EQ(one.warning, four.warning);
  EXPECT_EQ(Log_ErrorCount(), 0) << log.text;
}

TEST(FidelityGrid, NodesAndMidpointsAlternate) {
  const std::vector<double> v = Fidelity_NodesAndMidpoints(GridAxis{3, -1, 1});
  EXPECT_EQ(v, (std::vector<double>{-1, -0.5, 0, 0.5, 1}));
  EXPECT_EQ(Fidelity_NodesAndMidpoints(GridAxis{1, 0.5, 0.5}), std::vector<double>{0.5});
}

TEST(FidelityGrid, CheckLoadsAreThePlotLoads) {
  FidelityReference ref{};
  ref.load = GridAxis{9, 1000, 9000};
  std::vector<double> plot;
  EXPECT_EQ(Fidelity_CheckLoads(ref, &plot), (std::vector<double>{1000, 5000, 9000}));
  EXPECT_EQ(plot, (std::vector<double>{1000, 5000, 9000}));
  // A first node at 0 N is no plot load; the middle is taken between the smallest non-zero and the largest.
  ref.load = GridAxis{32, 0, 9300};
  Fidelity_CheckLoads(ref, &plot);
  EXPECT_EQ(plot, (std::vector<double>{300, 4800, 9300}));
  // Up to five loads every node and midpoint is checked.
  ref.load = GridAxis{3, 0, 8000};
  EXPECT_EQ(Fidelity_CheckLoads(ref, &plot), (std::vector<double>{0, 2000, 4000, 6000, 8000}));
  EXPECT_EQ(plot, (std::vector<double>{4000, 8000}));
}

}  // namespace

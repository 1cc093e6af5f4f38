/*
 * Follows measured tire points from a raw store to a fitted characteristic. Helper stores go
 * through PrepareMeasData, which appends artificial points behind the measured ones, and then
 * either through SplineSetup and SplineFit or through FitCharacteristic, which wraps setup, fit
 * and check; SplineEval reads the result back. Because the added points come last, the tests find
 * both kinds by column index and stop comparisons with the measurement at the original count. A
 * MsgCapture has to exist before the calls whose messages are compared, since the exact texts are
 * part of the expected behaviour.
 */
#include "fit.h"

#include <cmath>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "spline_support.h"
#include "tydex_gen.h"

namespace {

// The two degree constants differ by about 5e-10 on purpose of the exact comparisons below: points
// that PrepareMeasData creates at one degree carry kDelta, while points interpolated from measured
// ones keep the measured kDeg. Merging them would hide which source a value came from.
constexpr double kDelta = M_PI / 180.0;
constexpr double kDeg = 0.017453292;
// The macro has to expand to a string literal, because it is joined with the folder name by
// literal concatenation.
const std::string kShared = ROLBENCH_SHARED_DATA "/synthetic/";

// A store of the given points; an empty column stays empty.
template <class Store>
Store MakeStore(std::vector<double> slip, std::vector<double> third, std::vector<double> load,
                std::vector<double> force, ThirdKind thirdKind = TK_None) {
  Store s;
  s.col[COL_Slip] = std::move(slip);
  s.col[COL_Third] = std::move(third);
  s.col[COL_Load] = std::move(load);
  s.col[COL_Force] = std::move(force);
  s.thirdKind = thirdKind;
  // The ranges are widened from the values the store starts with, so an empty column keeps its
  // initial minimum and maximum.
  for (int c = 0; c < COL_Count; ++c)
    for (double v : s.col[c]) {
      s.minimum[c] = std::min(s.minimum[c], v);
      s.maximum[c] = std::max(s.maximum[c], v);
    }
  return s;
}

TEST(PrepareMeasData, ZeroLoadSweepsFollowTheSlipRange) {
  // k is the number of points in one zero-load sweep. In these cases it equals 100 times the
  // largest slip but not less than 20: 0.5 gives 50, while 0.08 would give 8 and is raised to 20.
  const struct {
    double range;
    int k;
  } cases[] = {{0.2, 20}, {0.5, 50}, {0.08, 20}, {0.3, 30}};
  for (const auto &c : cases) {
    MsgCapture msgs;
    st_XForce x = MakeStore<st_XForce>({-c.range, 0.0, c.range}, {}, {1000, 1000, 1000},
                                       {-500, 0, 500});
    PrepareMeasData(x);
    ASSERT_EQ(x.Count(COL_Force), 3 + 3 * c.k) << c.range;
    EXPECT_EQ(x.Count(COL_Slip), 3 + 3 * c.k);
    EXPECT_EQ(x.Count(COL_Load), 3 + 3 * c.k);
    EXPECT_EQ(x.Count(COL_Third), 0);
    for (int sweep = 0; sweep < 3; ++sweep)
      for (int j = 0; j < c.k; ++j) {
        // The three sweeps follow the three measured points one after another, so with k = 20 they
        // start at the indices 3, 23 and 43.
        const size_t i = 3 + sweep * c.k + j;
        // Both ends of the slip range are included, hence the division by k - 1: j = 0 gives
        // -range and j = k - 1 gives +range.
        EXPECT_DOUBLE_EQ(x.col[COL_Slip][i], -c.range + j * 2 * c.range / (c.k - 1));
        EXPECT_EQ(x.col[COL_Load][i], 0.0);
        EXPECT_EQ(x.col[COL_Force][i], 0.0);
      }
    // The stored ranges have to cover the added points as well: the measured loads are all 1000,
    // yet the minimum must be 0 afterwards. The zero forces leave the force minimum at the
    // measured -500.
    EXPECT_EQ(x.minimum[COL_Load], 0.0);
    EXPECT_EQ(x.minimum[COL_Force], -500.0);
    EXPECT_TRUE(msgs.entries().empty());
  }
}

TEST(PrepareMeasData, ZeroLoadThirdInputByPositionInTheColumn) {
  MsgCapture msgs;
  const double tMin = -0.04, tMax = 0.08;
  st_YForce y = MakeStore<st_YForce>({-0.2, 0.0, 0.2}, {tMin, 0.0, tMax}, {2000, 2000, 2000},
                                     {500, 0, -500}, TK_AddParam);
  PrepareMeasData(y);
  ASSERT_EQ(y.Count(COL_Third), 63);
  // The pattern depends on the index in the whole column, not on the position in the sweep. Sweep
  // 0 starts at p = 3 with -0.04, then -0.02; sweep 1 starts at p = 23 with 0, then -0.01 at 24
  // and 0.02 at 26; sweep 2 starts at p = 43 with 0.08, then 0.04. Changing the number of points
  // in front would shift the parity.
  for (size_t p = 3; p < 63; ++p) {
    const int sweep = static_cast<int>((p - 3) / 20);
    double want;
    if (sweep == 0) want = p % 2 == 0 ? tMin / 2 : tMin;
    else if (sweep == 1) want = p % 2 == 0 ? (p % 4 == 0 ? tMin / 4 : tMax / 4) : 0.0;
    else want = p % 2 == 0 ? tMax / 2 : tMax;
    EXPECT_EQ(y.col[COL_Third][p], want) << p;
  }
  // The store has no torques, so none are added.
  EXPECT_EQ(y.Count(COL_Mz), 0);
  EXPECT_EQ(y.Count(COL_Mx), 0);
}

TEST(PrepareMeasData, SlipMidpointsBetweenLoadNeighbours) {
  MsgCapture msgs;
  // Three points share a slip of one degree, with their loads out of order. They must be sorted by
  // load before neighbours are paired: 2000, 4000, 6000 give the midpoints 3000 and 5000, whereas
  // pairing in the given order would start with 6000 and 2000.
  st_XForce x = MakeStore<st_XForce>({-5 * kDeg, kDeg, kDeg, kDeg, 5 * kDeg}, {},
                                     {1000, 6000, 2000, 4000, 1000}, {-100, 60, 20, 40, 100});
  PrepareMeasData(x);
  // Five measured points, three sweeps of 20 and two midpoints; the midpoints therefore sit at the
  // indices 65 and 66, behind the sweeps.
  ASSERT_EQ(x.Count(COL_Force), 5 + 60 + 2);
  EXPECT_EQ(x.col[COL_Load][65], 3000.0);
  EXPECT_EQ(x.col[COL_Force][65], 30.0);
  EXPECT_EQ(x.col[COL_Load][66], 5000.0);
  EXPECT_EQ(x.col[COL_Force][66], 50.0);
  EXPECT_DOUBLE_EQ(x.col[COL_Slip][66], kDeg);
}

TEST(PrepareMeasData, CamberPointsOrTheWarning) {
  {
    MsgCapture msgs;
    // One point at each camber sign leaves no second load to interpolate towards, so nothing is
    // added and the warning is the sole effect.
    st_YForce y = MakeStore<st_YForce>({}, {kDeg, -kDeg}, {1000, 2000}, {10, -20}, TK_Inclination);
    PrepareMeasData(y);
    EXPECT_EQ(y.Count(COL_Force), 2);
    EXPECT_EQ(msgs.Texts(TM_Warning),
              std::vector<std::string>{"No camber +/-1 deg. measurements for \n   calculation of "
                                       "camber stiffness found (0)."});
  }
  MsgCapture msgs;
  st_YForce y = MakeStore<st_YForce>({}, {kDeg, kDeg, -kDeg, -kDeg}, {3000, 1000, 4000, 2000},
                                     {30, 10, -40, -20}, TK_Inclination);
  y.col[COL_Mz] = {3, 1, -4, -2};
  PrepareMeasData(y);
  // Four measured points, one zero-load point for each camber sign, and three interpolated points
  // for each sign. The empty slip column brings no sweeps, which would otherwise take the indices
  // from 4 on.
  ASSERT_EQ(y.Count(COL_Force), 4 + 2 + 6);
  EXPECT_EQ(y.Count(COL_Mz), 12);
  EXPECT_EQ(y.Count(COL_Slip), 0);
  EXPECT_EQ(y.col[COL_Third][4], kDelta);
  EXPECT_EQ(y.col[COL_Third][5], -kDelta);
  EXPECT_EQ(y.col[COL_Load][4], 0.0);
  // The interpolated loads lie at a quarter, half and three quarters between the two loads of a
  // sign: 1000 and 3000 give 1500, 2000, 2500, and 2000 and 4000 give 2500, 3000, 3500. Force and
  // torque are linear in the load here, so they must follow the same fractions.
  const double wantLoad[6] = {1500, 2000, 2500, 2500, 3000, 3500};
  const double wantForce[6] = {15, 20, 25, -25, -30, -35};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(y.col[COL_Load][6 + i], wantLoad[i]);
    EXPECT_EQ(y.col[COL_Force][6 + i], wantForce[i]);
    EXPECT_EQ(y.col[COL_Mz][6 + i], wantForce[i] / 10);
    EXPECT_EQ(y.col[COL_Third][6 + i], i < 3 ? kDeg : -kDeg);
  }
  EXPECT_TRUE(msgs.Texts(TM_Warning).empty());
}

// Points on a grid of load x slip (x third), with values from f.
template <class F>
st_YForce GridStore(const std::vector<double> &loads, const std::vector<double> &slips,
                    const std::vector<double> &thirds, F f) {
  // The load varies slowest and the third input fastest. Without third values the inner loop still
  // runs once with 0, so that f gets an argument, but no third column is written.
  std::vector<double> l, s, t, v;
  for (double a : loads)
    for (double b : slips)
      for (double c : thirds.empty() ? std::vector<double>{0.0} : thirds) {
        l.push_back(a);
        s.push_back(b);
        if (!thirds.empty()) t.push_back(c);
        v.push_back(f(a, b, c));
      }
  return MakeStore<st_YForce>(s, t, l, v, thirds.empty() ? TK_None : TK_Inclination);
}

TEST(SplineFit, PolynomialPartInItsOrder) {
  MsgCapture msgs;
  st_TireParam p;
  // Scaled inputs: x'1 = 0.25 (load - 2000) / 1000, x'2 = slip / 0.1,
  // x'3 = 0.75 third / 0.05; the polynomial 2 + 3 x'1 - x'2 is reproduced by
  // its polynomial part alone.
  st_YForce y2 = GridStore({1000, 2000, 3000}, {-0.1, -0.05, 0.0, 0.05, 0.1}, {},
                           [](double l, double s, double) {
                             return 2 + 3 * 0.25 * (l - 2000) / 1000 - s / 0.1;
                           });
  st_Spline sp;
  ASSERT_TRUE(SplineSetup(sp, CH_LatForce, y2, p));
  EXPECT_EQ(sp.d, 2);
  EXPECT_EQ(sp.M, 2);
  // The polynomial part holds the terms of degree below M: constant and two linear terms for d = 2
  // and M = 2, and ten terms up to the squares for d = 3 and M = 3.
  EXPECT_EQ(sp.npoly, 3);
  std::vector<double> w(sp.n, 1.0);
  ASSERT_EQ(SplineFit(sp, y2.col[COL_Force].data(), w.data(), 0.0), 0);
  // The coefficient array holds one entry per point first and the polynomial coefficients from
  // index n on. As the data is a pure polynomial, the n point coefficients must vanish.
  EXPECT_NEAR(sp.coef[sp.n + 0], 2, 1e-9);
  EXPECT_NEAR(sp.coef[sp.n + 1], 3, 1e-9);
  EXPECT_NEAR(sp.coef[sp.n + 2], -1, 1e-9);
  for (int j = 0; j < sp.n; ++j) EXPECT_NEAR(sp.coef[j], 0, 1e-9);

  // With the inclination angle: 1, x'1, x'2, x'3, x'1^2, x'1x'2, x'2^2,
  // x'1x'3, x'2x'3, x'3^2. Here f = x'1 x'3 + 5 x'2^2.
  st_YForce y3 = GridStore({1000, 2000, 3000}, {-0.1, 0.0, 0.1}, {-0.05, 0.0, 0.05},
                           [](double l, double s, double g) {
                             const double x1 = 0.25 * (l - 2000) / 1000, x2 = s / 0.1,
                                          x3 = 0.75 * g / 0.05;
                             return x1 * x3 + 5 * x2 * x2;
                           });
  ASSERT_TRUE(SplineSetup(sp, CH_LatForce, y3, p));
  EXPECT_EQ(sp.d, 3);
  EXPECT_EQ(sp.M, 3);
  EXPECT_EQ(sp.npoly, 10);
  w.assign(sp.n, 1.0);
  ASSERT_EQ(SplineFit(sp, y3.col[COL_Force].data(), w.data(), 0.0), 0);
  // Index 6 is the square of the slip input and index 7 the product of load and third input, so a
  // changed term order fails here even if the fitted surface is still right.
  for (int m = 0; m < 10; ++m)
    EXPECT_NEAR(sp.coef[sp.n + m], m == 7 ? 1.0 : m == 6 ? 5.0 : 0.0, 1e-8) << m;
  // A point off the grid: the scaled inputs are 0.125, 0.5 and 0.375, so the result is 0.046875 +
  // 1.25 = 1.296875.
  EXPECT_NEAR(SplineEval(sp, 2500, 0.05, 0.025), 0.125 * 0.375 + 5 * 0.25, 1e-8);
}

TEST(SplineFit, RefusedOrdersAndWeights) {
  MsgCapture msgs;
  st_TireParam p;
  st_YForce y = GridStore({1000, 2000}, {-0.1, 0.1}, {}, [](double, double, double) { return 1; });
  st_Spline sp;
  ASSERT_TRUE(SplineSetup(sp, CH_LatForce, y, p));
  std::vector<double> w(sp.n, 1.0);
  w[1] = 0.0;
  EXPECT_EQ(SplineFit(sp, y.col[COL_Force].data(), w.data(), 1e-3), 2);
  // The order is overwritten after the setup, which would not choose 1 or 5 itself in these tests.
  // The weight w[1] is still zero, yet the result has to be 3 and not 2.
  for (int M : {1, 5}) {
    sp.M = M;
    testing::internal::CaptureStderr();
    EXPECT_EQ(SplineFit(sp, y.col[COL_Force].data(), w.data(), 0.0), 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "alpha2: Formel nur fuer M = 2 ... 4\n");
  }
}

TEST(SplineSetup, ConstantInputIsLeftOut) {
  MsgCapture msgs;
  st_TireParam p;
  st_YForce y = GridStore({1000, 2000, 3000}, {-0.1, 0.0, 0.1}, {0.0},
                          [](double l, double s, double) { return -l * s; });
  st_Spline sp;
  ASSERT_TRUE(SplineSetup(sp, CH_LatForce, y, p));
  // nInputs still counts the constant third input, while d counts the inputs that take part in the
  // fit; input[] lists those in order.
  EXPECT_EQ(sp.nInputs, 3);
  EXPECT_EQ(sp.d, 2);
  EXPECT_EQ(sp.M, 2);
  EXPECT_EQ(sp.npoly, 3);
  EXPECT_EQ(sp.input[0], SI_Load);
  EXPECT_EQ(sp.input[1], SI_Slip);
  EXPECT_EQ(sp.minimum[SI_Third], 0.0);
  EXPECT_EQ(sp.maximum[SI_Third], 0.0);
  EXPECT_EQ(msgs.Texts(TM_Warning),
            std::vector<std::string>{
                "Lateral force: all 9 points have the same inclination angle (0), input not used."});
  std::vector<double> w(sp.n, 1.0);
  ASSERT_EQ(SplineFit(sp, y.col[COL_Force].data(), w.data(), 0.0), 0);
  // Exact equality is intended: a left-out input must not enter the evaluation at all, whatever
  // value the caller passes.
  EXPECT_EQ(SplineEval(sp, 1500, 0.05, 0.3), SplineEval(sp, 1500, 0.05, 0.0));
  EXPECT_NEAR(SplineEval(sp, 3000, -0.1, 1.0), 300, 1e-6);

  MsgCapture msgs2;
  st_YForce flat = GridStore({1000}, {0.1}, {}, [](double, double, double) { return 5; });
  EXPECT_FALSE(SplineSetup(sp, CH_AlignTorque, flat, p));  // no aligning torque points
  flat.col[COL_Mz] = {5};
  // With a single point both load and slip are constant, so both are dropped and no input is left.
  // The torque column is filled now, which separates this refusal from the one above.
  EXPECT_FALSE(SplineSetup(sp, CH_AlignTorque, flat, p));
  EXPECT_EQ(msgs2.Texts(TM_Warning).back(),
            "No input of the characteristic varies, characteristic not fitted.");
}

std::vector<std::string> LadderMessages(const MsgCapture &msgs) {
  std::vector<std::string> v;
  // The message with the largest difference carries a computed number, so it is dropped by its
  // prefix to keep the rest comparable as fixed text.
  for (const std::string &t : msgs.Texts(TM_Info))
    if (t.rfind("Maximal difference", 0) != 0) v.push_back(t);
  return v;
}

TEST(FittingLadder, WithoutThirdInputGoesToRhoOneMillionth) {
  MsgCapture msgs;
  st_TireParam p;
  st_YForce y = GridStore({2000, 4000, 6000}, {-0.2, -0.1, -0.05, 0.0, 0.05, 0.1, 0.2}, {},
                          [](double l, double s, double) { return tydexgen::Fy(l, s, 0); });
  // Without a third input the three zero-load sweeps have identical load and slip. Repeated points
  // make the interpolation system singular, which is what drives the fit to its next step.
  PrepareMeasData(y);
  std::unique_ptr<st_Spline> sp = FitCharacteristic(CH_LatForce, y, p);
  ASSERT_TRUE(sp);
  EXPECT_EQ(LadderMessages(msgs),
            (std::vector<std::string>{"# Lateral force:", "Interpolation of the measurement ...",
                                      ".... Interpolation failed, therefore",
                                      "      approximation of the measurement (rho=1.e-6) ...",
                                      "Checking of the fitting ...",
                                      "Fitting process finished.\n"}));
  // The first 21 points are the measured ones, 3 loads by 7 slips; approximation no longer hits
  // them exactly, hence the wide tolerance.
  for (int j = 0; j < 21; ++j)
    EXPECT_NEAR(SplineEval(*sp, y.col[COL_Load][j], y.col[COL_Slip][j], 0), y.col[COL_Force][j],
                0.5);
  EXPECT_FALSE(FitCharacteristic(CH_CamberTorque, y, p));
}

TEST(FittingLadder, NoRungWorksEndsTheProcess) {
  st_TireParam p;
  // The slip is a linear function of the load: the polynomial block is
  // singular for every rho.
  st_YForce y = MakeStore<st_YForce>({-0.1, 0.0, 0.1}, {}, {1000, 2000, 3000}, {1, 2, 3});
  // With ITSRHO at 0 the fit works through its built-in sequence down to 1.e-4; a nonzero value is
  // tried alone. The fatal text is the same for both, so the last info line shows which way was
  // taken.
  for (double rho : {0.0, 1e-3}) {
    MsgCapture msgs;
    p.ITSRHO = rho;
    try {
      FitCharacteristic(CH_LatForce, y, p);
      FAIL() << "no exit";
    } catch (const st_Exit &e) {
      EXPECT_EQ(e.status, 1);
    }
    EXPECT_EQ(msgs.Texts(TM_Fatal),
              std::vector<std::string>{"Approximation with rho=1.e-4 failed -> Exit\n"});
    const std::vector<std::string> info = msgs.Texts(TM_Info);
    if (rho != 0) {
      EXPECT_EQ(info.back(), ".... Approximation of the measurement with rho=0.001000 ...");
    } else {
      EXPECT_EQ(info.back(), "      next approximation of the measurement (rho=1.e-4) ...");
    }
  }
}

TEST(FittingLadder, CheckListsPointsFartherThanOne) {
  MsgCapture msgs;
  st_TireParam p;
  // Such a large rho smooths so strongly that the curve misses the points by more than 1, which
  // the listing needs in order to have rows.
  p.ITSRHO = 1e3;
  st_YForce y = GridStore({1000, 2000, 3000}, {-0.1, 0.0, 0.1}, {},
                          [](double l, double s, double) { return -l * s * s * 1000; });
  std::unique_ptr<st_Spline> sp = FitCharacteristic(CH_LatForce, y, p);
  ASSERT_TRUE(sp);
  const std::string list = msgs.Joined(TM_Fragment);
  const std::string head = std::string("Difference > 1 N\n") + "  i |" + "     X_0    " +
                           "     X_1    " + "  meas. point " + "  calc. point " + "\n----+" +
                           std::string(4 * 13, '-') + "\n";
  ASSERT_EQ(list.substr(0, head.size()), head);
  int rows = 0;
  double maxDiff = 0;
  for (int j = 0; j < sp->n; ++j) {
    const double diff =
        std::fabs(SplineEval(*sp, y.col[COL_Load][j], y.col[COL_Slip][j], 0) - y.col[COL_Force][j]);
    maxDiff = std::max(maxDiff, diff);
    if (diff > 1.0) ++rows;
  }
  EXPECT_GT(rows, 0);
  char first[160];
  // Point 0 has load 1000 and slip -0.1, so its force is -1000 * 0.01 * 1000 = -10000. The text
  // ends before the calculated value, which is therefore not compared.
  std::snprintf(first, sizeof first, "%3d    %10g  %10g  %10g", 0, 1000.0, -0.1, -10000.0);
  EXPECT_EQ(list.substr(head.size(), std::strlen(first)), first);
  size_t lines = 0;
  // One line break per listed point also proves that nothing else follows the rows in the
  // fragments.
  for (char c : list.substr(head.size())) lines += c == '\n';
  EXPECT_EQ(lines, static_cast<size_t>(rows));
  char last[96];
  std::snprintf(last, sizeof last, "Maximal difference between measured and calculated points = %e",
                maxDiff);
  EXPECT_EQ(msgs.Count(TM_Info, last), 1);
}

// Fits the four characteristics of the generated measurement and compares
// them with the analytic tire at the points and between them.
TEST(FittingLadder, GeneratedMeasurementAgainstTheTruth) {
  MsgCapture msgs;
  TempFolder dir;
  tydexgen::Block lat;
  lat.loadsKN = {2, 4, 6};
  for (int i = -8; i <= 8; ++i) lat.slips.push_back(1.0 * i);
  lat.cambersDeg = {-3, -1, 0, 1, 3};
  tydexgen::Block lon;
  lon.lateral = false;
  lon.loadsKN = {2, 4, 6};
  for (int i = -20; i <= 20; i += 2) lon.slips.push_back(i);
  ASSERT_TRUE(tydexgen::WriteFile(dir / "lat.tdx", tydexgen::MeasText({lat}, false)));
  ASSERT_TRUE(tydexgen::WriteFile(dir / "lon.tdx", tydexgen::MeasText({lon}, false)));
  ASSERT_TRUE(tydexgen::WriteFile(dir / "main.tdx",
                                  tydexgen::MainText({"lon.tdx", "lat.tdx"})));
  st_MeasData d;
  ReadMeasMain(dir / "main.tdx", d);
  // The counts must be taken before PrepareMeasData, which lengthens the columns; otherwise the
  // comparison with the measurement would include the artificial points.
  const int nLat = d.yForce.Count(COL_Force), nLon = d.xForce.Count(COL_Force);
  PrepareMeasData(d.xForce);
  PrepareMeasData(d.yForce);
  std::unique_ptr<st_Spline> fit[CH_Count];
  for (int ch = 0; ch < CH_Count; ++ch) {
    // Cleared for each characteristic, because the fallback message of an earlier one would
    // otherwise be counted for the next.
    msgs.Clear();
    // The cast gives both branches the common base type; two different store types could not be
    // combined in one conditional expression.
    fit[ch] = FitCharacteristic(ch, ch == CH_LongForce ? static_cast<st_MeasStore &>(d.xForce)
                                                       : d.yForce,
                                d.param);
    ASSERT_TRUE(fit[ch]) << ch;
    const bool interpolated = msgs.Count(TM_Info, ".... Interpolation failed, therefore") == 0;
    // The longitudinal store has no third input: its zero-load sweeps coincide.
    EXPECT_EQ(interpolated, ch != CH_LongForce) << ch;
  }
  EXPECT_EQ(fit[CH_LongForce]->d, 2);
  EXPECT_EQ(fit[CH_LatForce]->d, 3);
  EXPECT_EQ(fit[CH_LatForce]->npoly, 10);

  // Measured points.
  for (int j = 0; j < nLat; ++j) {
    const double l = d.yForce.col[COL_Load][j], a = d.yForce.col[COL_Slip][j],
                 g = d.yForce.col[COL_Third][j];
    // Interpolated fits must return their points almost exactly, while the longitudinal fit is an
    // approximation and gets 0.5 below.
    EXPECT_NEAR(SplineEval(*fit[CH_LatForce], l, a, g), d.yForce.col[COL_Force][j], 1e-5);
    EXPECT_NEAR(SplineEval(*fit[CH_AlignTorque], l, a, g), d.yForce.col[COL_Mz][j], 1e-5);
    EXPECT_NEAR(SplineEval(*fit[CH_CamberTorque], l, a, g), d.yForce.col[COL_Mx][j], 1e-5);
  }
  for (int j = 0; j < nLon; ++j)
    EXPECT_NEAR(SplineEval(*fit[CH_LongForce], d.xForce.col[COL_Load][j], d.xForce.col[COL_Slip][j],
                           0),
                d.xForce.col[COL_Force][j], 0.5);
  // Between the points: loads, slips and cambers off the grid.
  for (double fz : {3000.0, 5000.0})
    for (double aDeg : {-6.5, -2.5, 0.5, 3.5, 7.5})
      for (double gDeg : {-2.0, 0.0, 2.0}) {
        const double a = aDeg * kDeg, g = gDeg * kDeg;
        // The tolerance grows with the load: at 3000 it is 60 for the forces and 6 for the
        // torques.
        EXPECT_NEAR(SplineEval(*fit[CH_LatForce], fz, a, g), tydexgen::Fy(fz, a, g), 0.02 * fz)
            << fz << " " << aDeg << " " << gDeg;
        EXPECT_NEAR(SplineEval(*fit[CH_AlignTorque], fz, a, g), tydexgen::Mz(fz, a, g),
                    0.002 * fz);
        EXPECT_NEAR(SplineEval(*fit[CH_CamberTorque], fz, a, g), tydexgen::Mx(fz, a, g),
                    0.002 * fz);
      }
  for (double fz : {3000.0, 5000.0})
    for (double k : {-0.15, -0.05, 0.01, 0.07, 0.13})
      EXPECT_NEAR(SplineEval(*fit[CH_LongForce], fz, k, 0), tydexgen::Fx(fz, k), 0.02 * fz)
          << fz << " " << k;
}

TEST(FittingLadder, SharedSyntheticMeasurement) {
  if (!std::filesystem::exists(kShared + "tire.tdx")) GTEST_SKIP() << "no shared synthetic data";
  MsgCapture msgs;
  st_MeasData d;
  ReadMeasMain(kShared + "tire.tdx", d);
  PrepareMeasData(d.xForce);
  PrepareMeasData(d.yForce);
  for (int ch = 0; ch < CH_Count; ++ch) {
    const st_MeasStore &s =
        ch == CH_LongForce ? static_cast<const st_MeasStore &>(d.xForce) : d.yForce;
    std::unique_ptr<st_Spline> sp = FitCharacteristic(ch, s, d.param);
    ASSERT_TRUE(sp) << ch;
    const int out = ch == CH_AlignTorque ? COL_Mz : ch == CH_CamberTorque ? COL_Mx : COL_Force;
    // The comparison covers just the leading points of the store. These counts belong to the
    // shared data and have to be adapted if it changes.
    const int nMeas = ch == CH_LongForce ? 244 : 1036;
    for (int j = 0; j < nMeas; ++j) {
      // The third value is used if its column is as long as the output column; otherwise there is
      // none for point j and indexing it could run past the end.
      const double third = s.Count(COL_Third) == s.Count(out) ? s.col[COL_Third][j] : 0.0;
      EXPECT_NEAR(SplineEval(*sp, s.col[COL_Load][j], s.col[COL_Slip][j], third), s.col[out][j],
                  1.0)
          << ch << " " << j;
    }
  }
  EXPECT_TRUE(msgs.Texts(TM_Fatal).empty());
}

}  // namespace

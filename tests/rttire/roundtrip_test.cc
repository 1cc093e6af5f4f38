// End-to-end: a source tire is converted, the result is loaded as an RTTire
// tire and driven like the scans drive it; its forces must reproduce the
// source's steady-state forces.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <string>

#include "analytic_tire.h"
#include "rolbench/rttire/convert.h"
#include "rolbench/rttire/linear.h"
#include "rolbench/rttire/rttire.h"
#include "convert_defaults.h"
#include "support/log_capture.h"
#include "support/tire_slot.h"
#include "test_util.h"

namespace {

constexpr double kV = 50 / 3.6;            // scan speed, m/s
constexpr double kAlphaMax = 31 * 0.017453292;  // default slip-angle range, rad

void RegisterKinds() {
  static const bool done = [] {
    Linear_Register();
    RTTire_Register();
    return true;
  }();
  (void)done;
}

ConvertSettings Settings(const std::string &out, int nLoad, double loadMax, int nSlip, int nAlpha) {
  ConvertSettings cs = ConvertDefaults(out);
  cs.FLoad = {nLoad, 0, loadMax};
  cs.Slip = {nSlip, -0.31, 0.31};
  cs.Alpha = {nAlpha, -kAlphaMax, kAlphaMax};
  cs.vScan = kV;
  cs.FLoadMax = loadMax;
  cs.RollResistKind = 0;  // no rolling resistance, so Fx is the table force alone
  cs.InFName = "source";
  cs.Args = {"rolbench"};
  return cs;
}

// Forces of the converted tire at one operating point, evaluated as a scan does.
struct Forces {
  double Fx, Fy, Tz;
};

Forces Drive(TireSlot *slot, double Fz, double slip, double alpha) {
  TireIF IF{};
  for (int n = 0; n < 2; ++n) {
    const TireIF prev = IF;
    IF = TireIF{};
    IF.vx = kV;
    IF.vy = alpha == 0 ? 0 : std::tan(alpha) * kV;
    IF.vRot = (1 + slip) * kV;
    IF.muRoad = 1;
    IF.Frc[0] = prev.Frc[0];
    IF.Frc[1] = prev.Frc[1];
    IF.Frc[2] = Fz;
    IF.phase = TP_TestRig;
    slot->model.Calc(slot->instance, &IF, 1e8);
  }
  return {IF.Frc[0], IF.Frc[1], IF.Trq[2]};
}

// Loads the converted parameter file as a tire of the registry.
void LoadConverted(TireSlot *slot, const std::string &file) {
  *slot = TireSlot{};
  ASSERT_EQ(Tire_New(slot, file.c_str(), 0, 1), TN_Ok);
  ASSERT_NE(slot->instance, nullptr);
}

// Axis point k of n from a to b, as the converter computes it.
double Point(double a, double b, int n, int k) { return a + k * ((b - a) / std::max(1, n - 1)); }

class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterKinds();
    dir = folder / "";
  }
  void TearDown() override { Tire_Delete(&rt); }

  LogCapture log;
  TempFolder folder;
  std::string dir;  // the folder with a trailing slash, for the names appended to it
  TireSlot rt{};
};

// The analytic source has closed-form forces g(x) · Fz, so the bilinear
// error within a cell of width h is at most Fz · h² / 8 · max|g''|; its
// steady state is reached at the second evaluation, so at the grid points
// only single-precision rounding remains.
TEST_F(RoundTrip, AnalyticTireAtAndBetweenGridPoints) {
  AnalyticTire src;
  TireSlot slot = AnalyticSlot(&src);
  const int nLoad = 9, nSlip = 33, nAlpha = 33;
  const double loadMax = 8000;
  ConvertSettings cs = Settings(dir + "A.rt", nLoad, loadMax, nSlip, nAlpha);
  ConvertToRTTire(&cs, &slot);
  ASSERT_EQ(Log_ErrorCount(), 0) << log.text;
  LoadConverted(&rt, dir + "A.rt");

  // Rounding: table values and axis coordinates carry single-precision errors.
  const double rounding = 64 * FLT_EPSILON * loadMax;
  const double hSlip = 0.31 / (nSlip - 1);
  const double hAlpha = 2 * kAlphaMax / (nAlpha - 1);
  for (int i = 0; i < nLoad; ++i) {
    const double Fz = Point(0, loadMax, nLoad, i);
    for (int j = 0; j < nAlpha; ++j) {
      const double a = Point(-kAlphaMax, kAlphaMax, nAlpha, j);
      const Forces f = Drive(&rt, Fz, 0, a);
      EXPECT_NEAR(f.Fy, src.Fy(Fz, a), rounding) << Fz << " " << a;
      EXPECT_NEAR(f.Tz, src.Tz(Fz, a), rounding) << Fz << " " << a;
      EXPECT_NEAR(f.Fx, 0, rounding);
      if (j + 1 == nAlpha) continue;
      // Halfway between two loads and two slip angles.
      const double FzMid = i + 1 < nLoad ? Fz + 500 : Fz;
      const double mid = a + hAlpha / 2;
      const Forces m = Drive(&rt, FzMid, 0, mid);
      const double bound = FzMid * hAlpha * hAlpha / 8;
      EXPECT_NEAR(m.Fy, src.Fy(FzMid, mid), bound * src.Dy * src.By * src.By + rounding);
      EXPECT_NEAR(m.Tz, src.Tz(FzMid, mid), bound * src.Dz * src.Bz * src.Bz + rounding);
    }
    for (int j = 0; j < nSlip; ++j) {
      for (double s : {Point(0, 0.31, nSlip, j), Point(-0.31, 0, nSlip, j)}) {
        const Forces f = Drive(&rt, Fz, s, 0);
        EXPECT_NEAR(f.Fx, src.Fx(Fz, s), rounding) << Fz << " " << s;
        EXPECT_NEAR(f.Fy, 0, rounding);
        const double mid = s + hSlip / 2;
        if (mid > 0.31 || (s < 0 && mid > 0)) continue;
        const Forces m = Drive(&rt, Fz, mid, 0);
        EXPECT_NEAR(m.Fx, src.Fx(Fz, mid), Fz * hSlip * hSlip / 8 * src.Dx * src.Bx * src.Bx + rounding);
      }
    }
  }
}

TEST_F(RoundTrip, ByteSwappedTableFileGivesTheSameForces) {
  AnalyticTire src;
  TireSlot slot = AnalyticSlot(&src);
  ConvertSettings cs = Settings(dir + "A.rt", 4, 6000, 9, 9);
  ConvertToRTTire(&cs, &slot);
  ASSERT_EQ(Log_ErrorCount(), 0) << log.text;
  const std::string swapped = SwapTableFile(ReadWholeFile(dir + "A.rt.bin"));
  ASSERT_NE(swapped, ReadWholeFile(dir + "A.rt.bin"));
  WriteWholeFile(dir + "B.rt.bin", swapped);
  std::string params = ReadWholeFile(dir + "A.rt");
  params.replace(params.find("BinFName = A.rt.bin"), 19, "BinFName = B.rt.bin");
  WriteWholeFile(dir + "B.rt", params);

  LoadConverted(&rt, dir + "A.rt");
  OwnedTireSlot other;
  LoadConverted(&other, dir + "B.rt");
  for (double Fz : {0.0, 1234.0, 6000.0, 7000.0}) {
    for (double s : {-0.3, -0.01, 0.0, 0.17}) {
      for (double a : {-0.4, 0.0, 0.05, 0.5}) {
        const Forces f = Drive(&rt, Fz, s, a);
        const Forces g = Drive(&other, Fz, s, a);
        EXPECT_EQ(f.Fx, g.Fx);
        EXPECT_EQ(f.Fy, g.Fy);
        EXPECT_EQ(f.Tz, g.Tz);
      }
    }
  }
}

// The bundled Linear tire blends towards its targets by the fraction
// f = length / vx per call, so a point counts as settled while it may still
// be (1 - f) / f newtons away (the converter stops below 1 N of change); the
// zero-slip offset carries the same error, hence twice that bound. Its forces
// are linear in the load and piecewise linear in slip and slip angle: between
// grid points the interpolation adds nothing except in the cell holding the
// friction limit, where it is at most the slope change times h / 4.
TEST_F(RoundTrip, BundledLinearTireDefaultConversion) {
  const std::string example = std::string(ROLBENCH_SOURCE_DIR) + "/examples/linear_205_55R16.tire";
  OwnedTireSlot src;
  ASSERT_EQ(Tire_New(&src, example.c_str(), 0, 1), TN_Ok) << log.text;
  const auto *lin = static_cast<const LinearTire *>(src.instance);
  const double loadMax = lin->common.FLoadMax;
  const int nLoad = 32, nSlip = 128, nAlpha = 128;
  ConvertSettings cs = Settings(dir + "L.rt", nLoad, loadMax, nSlip, nAlpha);
  ConvertToRTTire(&cs, &src);
  ASSERT_EQ(Log_ErrorCount(), 0) << log.text;
  LoadConverted(&rt, dir + "L.rt");

  const double fLong = lin->lenLong / kV, fSide = lin->lenSide / kV;
  ASSERT_LT(fLong, 1.0);
  ASSERT_LT(fSide, 1.0);
  const double rounding = 64 * FLT_EPSILON * loadMax;
  const double tolLong = 2 * (1 - fLong) / fLong + rounding;
  const double tolSide = 2 * (1 - fSide) / fSide + rounding;
  const auto Fy = [&](double Fz, double a) {
    return -lin->sideForceAmplify * std::clamp(lin->sideForceRate * Fz * a, -lin->sideFrictionRate * Fz,
                                               lin->sideFrictionRate * Fz);
  };
  const auto Fx = [&](double Fz, double s) {
    return std::clamp(lin->longForceRate * Fz * s, -lin->longFrictionRate * Fz, lin->longFrictionRate * Fz);
  };
  const double aLimit = lin->sideFrictionRate / lin->sideForceRate;
  const double sLimit = lin->longFrictionRate / lin->longForceRate;
  const double hAlpha = 2 * kAlphaMax / (nAlpha - 1);
  const double hSlip = 0.31 / (nSlip - 1);
  for (int i = 0; i < nLoad; i += 3) {
    const double Fz = Point(0, loadMax, nLoad, i);
    for (int j = 0; j < nAlpha; ++j) {
      const double a = Point(-kAlphaMax, kAlphaMax, nAlpha, j);
      const Forces f = Drive(&rt, Fz, 0, a);
      EXPECT_NEAR(f.Fy, Fy(Fz, a), tolSide) << Fz << " " << a;
      EXPECT_NEAR(f.Tz, 0, 0.1);
      if (j + 1 == nAlpha) continue;
      const double mid = a + hAlpha / 2;
      const bool kink = std::fabs(std::fabs(mid) - aLimit) < hAlpha / 2;
      const double slopeChange = lin->sideForceAmplify * lin->sideForceRate * Fz;
      EXPECT_NEAR(Drive(&rt, Fz, 0, mid).Fy, Fy(Fz, mid), tolSide + (kink ? slopeChange * hAlpha / 4 : 0))
          << Fz << " " << mid;
    }
    for (int j = 0; j < nSlip; ++j) {
      for (double s : {Point(0, 0.31, nSlip, j), Point(-0.31, 0, nSlip, j)}) {
        EXPECT_NEAR(Drive(&rt, Fz, s, 0).Fx, Fx(Fz, s), tolLong) << Fz << " " << s;
        const double mid = s + hSlip / 2;
        if (mid > 0.31 || (s < 0 && mid > 0)) continue;
        const bool kink = std::fabs(std::fabs(mid) - sLimit) < hSlip / 2;
        const double slopeChange = lin->longForceRate * Fz;
        EXPECT_NEAR(Drive(&rt, Fz, mid, 0).Fx, Fx(Fz, mid), tolLong + (kink ? slopeChange * hSlip / 4 : 0))
            << Fz << " " << mid;
      }
    }
  }
}

}  // namespace

/*
 * Writes small spline-tire model files, creates library tires from them and checks the results of
 * steps against closed formulas. The grid tables are sampled from linear functions, so an expected
 * force is the same function called at the load, slip and camber posed by Rig. A test creates a
 * tire, poses it, steps it with TireCalc and reads its fields. Messages arrive through the one
 * living MsgCapture, and the model pool is shared by the whole process, so the pool counts hold
 * only if earlier tests have deleted their tires.
 */
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "model_writer.h"
#include "spline_support.h"
#include "model.h"
#include "rolbench/spline_tire/tevtire.h"
#include "tydex_gen.h"

namespace {

using modelgen::GridBlock;
using X = std::vector<double>;

// Grid model: loads 0 ... 8000 N, slips -0.3 ... 0.3, inclination -0.1 ...
// 0.1 rad; tables linear in slip and camber, so the grid splines are exact.
double GridFx(double fz, double k) { return 10 * k * fz; }
// Positive slip angle and positive inclination both give a negative force: 5000 N at 0.1 rad
// without camber gives -2500 N.
double GridFy(double fz, double a, double g) { return -5 * a * fz - 0.5 * g * fz; }
double GridMz(double fz, double a, double g) { return 0.01 * a * fz + 0.001 * g * fz; }

// The nodes lie 2000 N, 0.1 of slip and 0.1 rad of inclination apart. The second block holds
// lateral force and aligning torque; with camberTorque its channel becomes MXC and a third table
// follows, so the channel and the number of tables must change together.
std::string GridModel(bool camberTorque, const std::string &params = "") {
  GridBlock fx;
  fx.channel = "FXC";
  fx.counts = {5, 7};
  fx.first = {0, -0.3};
  fx.last = {8000, 0.3};
  fx.tables = {[](const X &x) { return GridFx(x[0], x[1]); }};
  GridBlock fy;
  fy.channel = camberTorque ? "MXC" : "FYC";
  fy.counts = {5, 7, 3};
  fy.first = {0, -0.3, -0.1};
  fy.last = {8000, 0.3, 0.1};
  fy.tables = {[](const X &x) { return GridFy(x[0], x[1], x[2]); },
               [](const X &x) { return GridMz(x[0], x[1], x[2]); }};
  if (camberTorque) fy.tables.push_back([](const X &x) { return 0.02 * x[0] * x[2]; });
  return modelgen::ModelText({fx, fy}, params);
}

// The value must start after 50 characters, so an empty unit is still padded to its full width.
std::string Param(const std::string &key, const std::string &unit, const std::string &value) {
  return modelgen::Pad(key, 40) + modelgen::Pad(unit, 10) + value + "\n";
}

// The message function writes into the current MsgCapture without a null check, so a capture must
// be alive whenever a tire made here can report. The fixture's msgs_ outlives the tires local to a
// test body.
TirePtr Create(const std::string &file) {
  return TirePtr(TireCreateMeas(file.c_str(), nullptr, nullptr, nullptr, nullptr,
                                MsgCapture::Func(), nullptr));
}

class TireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "grid.tdx";
    ASSERT_TRUE(tydexgen::WriteFile(
        path_, GridModel(false, Param("OVALLDIA", "m", "0.6") + Param("KROLRAD", "m", "0.29") +
                                    Param("ITVS", "N/m", "200000") + Param("ITVD", "", "0") +
                                    Param("ITRORETL", "", "0.01"))));
  }
  MsgCapture msgs_;
  TempFolder dir_;
  std::string path_;
};

TEST_F(TireTest, PoolSharesModelsAndFreesThemWithTheLastTire) {
  ASSERT_EQ(TirePoolCount(), 0);
  TirePtr a = Create(path_);
  ASSERT_TRUE(a);
  EXPECT_EQ(msgs_.Count(TM_Info, "File \"" + path_ + "\" stored in tyre pool"), 1);
  TirePtr b = Create(path_);
  ASSERT_TRUE(b);
  EXPECT_EQ(TirePoolCount(), 1);
  // The capture was not cleared, so a count still at 1 shows that the second creation took the
  // pooled model instead of storing the file again.
  EXPECT_EQ(msgs_.Count(TM_Info, "File \"" + path_ + "\" stored in tyre pool"), 1);
  // Deleting the first tire must leave the model to the second, which is then stepped to prove
  // that its tables are still usable.
  a.reset();
  EXPECT_EQ(TirePoolCount(), 1);
  Rig(*b, 4000, 0, 20, 0, 0.1);
  TireCalc(b.get());
  EXPECT_NEAR(b->Frc[0], GridFx(4000, 0.1), 0.5);
  b.reset();
  EXPECT_EQ(TirePoolCount(), 0);
}

TEST_F(TireTest, PoolHoldsAtMost255Files) {
  std::vector<TirePtr> tires;
  const std::string text = GridModel(false);
  for (int i = 0; i < kTyrePoolSize; ++i) {
    // All files have the same text, so the pool has to count files by name and not by content.
    const std::string f = dir_ / ("m" + std::to_string(i) + ".tdx");
    ASSERT_TRUE(tydexgen::WriteFile(f, text));
    tires.push_back(Create(f));
    ASSERT_TRUE(tires.back()) << i;
  }
  msgs_.Clear();
  EXPECT_FALSE(Create(path_));
  EXPECT_EQ(msgs_.Texts(TM_Fatal),
            (std::vector<std::string>{"Too much tyre measurements (more than 255)",
                                      "... fatal error in TireCreateMeas."}));
  // A file already in the pool is still shared.
  EXPECT_TRUE(Create(dir_ / "m7.tdx"));
  // This was the only tire of m3.tdx, so erasing it frees a slot, which the file refused above can
  // now take.
  tires.erase(tires.begin() + 3);
  EXPECT_TRUE(Create(path_));
  tires.clear();
  EXPECT_EQ(TirePoolCount(), 0);
}

TEST_F(TireTest, UnreadableFileAndErrorFlagRefuseTheTire) {
  EXPECT_FALSE(Create(dir_ / "none.tdx"));
  EXPECT_EQ(msgs_.Texts(TM_Fatal).back(), "... fatal error in TireCreateMeas.");
  EXPECT_EQ(msgs_.Count(TM_Fatal, "Could not read tyre measurement " + (dir_ / "none.tdx") + ")"),
            1);
  const std::string bad = dir_ / "bad.tdx";
  ASSERT_TRUE(tydexgen::WriteFile(bad, GridModel(false, Param("ITVS", "furlong", "1"))));
  msgs_.Clear();
  EXPECT_FALSE(Create(bad));
  // The flag the unit raised refuses the tire without a message of its own.
  EXPECT_EQ(msgs_.Texts(TM_Fatal),
            (std::vector<std::string>{"unknown unit:  furlong (function unit2si)\n"}));
  // A refused creation must not leave an entry behind in the pool.
  EXPECT_EQ(TirePoolCount(), 0);
}

// The contact hook halves the vertical force of the tire created with it;
// a tire created after it without hook keeps its own.
TEST_F(TireTest, ContactHookIsTheTiresOwn) {
  // The hook captures nothing, so the list it writes to has to be static; clearing it keeps a
  // repeated run of the test independent.
  static std::vector<double> times;
  times.clear();
  const TireContactHook halve = [](double time, double, double, double, double *, double *, double *fz,
                                   st_TireState *) {
    times.push_back(time);
    *fz *= 0.5;
  };
  TirePtr hooked(TireCreateMeas(path_.c_str(), nullptr, nullptr, nullptr, nullptr, MsgCapture::Func(), halve));
  TirePtr plain = Create(path_);
  ASSERT_TRUE(hooked && plain);
  Rig(*hooked, 4000, 0, 20, 0, 0.1);
  hooked->time = 7;
  Rig(*plain, 4000, 0, 20, 0, 0.1);
  EXPECT_EQ(TireCalc(hooked.get()), 0);
  EXPECT_EQ(TireCalc(plain.get()), 0);
  // A single entry with time 7 shows that the hook ran once for its own tire and not for the plain
  // one.
  EXPECT_EQ(times, std::vector<double>{7});
  EXPECT_NEAR(hooked->Frc[2], 2000, 1e-6);
  EXPECT_NEAR(plain->Frc[2], 4000, 1e-6);
}

TEST_F(TireTest, TestRigForcesFrictionAndLiftedWheel) {
  TirePtr t = Create(path_);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->thirdInput, &t->incl);
  EXPECT_DOUBLE_EQ(t->rUnloaded, 0.3);
  // Pure side slip, camber 0.
  const double a = 0.1;
  // The lateral speed is chosen so that atan(vy / vx) is exactly a. At 5000 N the tire sinks 5000
  // / 200000 = 0.025 m, leaving a loaded radius of 0.275 m.
  Rig(*t, 5000, 0, 20, 20 * std::tan(a), 0);
  EXPECT_EQ(TireCalc(t.get()), 0);
  EXPECT_NEAR(t->Frc[2], 5000, 1e-6);
  EXPECT_NEAR(t->alpha, a, 1e-12);
  EXPECT_NEAR(t->slip, 0, 1e-12);
  EXPECT_NEAR(t->Frc[1], GridFy(5000, a, 0), 1e-2);
  EXPECT_NEAR(t->Trq[2], GridMz(5000, a, 0), 1e-2);
  EXPECT_NEAR(t->rLoaded, 0.3 - 5000 / 200000.0, 1e-12);
  // Without camber-torque characteristic the wheel-frame overturning torque
  // is 0; the torque about the spin axis is the rolling resistance alone.
  EXPECT_NEAR(t->TrqWhl[0], 0, 1e-9);
  Rig(*t, 5000, 0, 20, 0, 0.05);
  TireCalc(t.get());
  // With the numbers of the rig this is -5000 * 0.01 * 0.275 = -13.75 Nm.
  EXPECT_NEAR(t->TrqWhl[1], -5000 * 0.01 * t->rLoaded, 1e-5);
  EXPECT_NEAR(t->Frc[0], GridFx(5000, 0.05), 1e-2);

  // Road friction 0.5: twice the slips, half the results.
  Rig(*t, 5000, 0, 20, 20 * std::tan(0.05), 0);
  // Rig does not touch mu, so the value stays until it is set back. The angle 0.05 is looked up as
  // 0.05 / 0.5 = 0.1, where the table gives -2500 N, and half of that is -1250 N.
  t->mu = 0.5;
  TireCalc(t.get());
  EXPECT_EQ(t->mu, 0.5);
  EXPECT_NEAR(t->Frc[1], 0.5 * GridFy(5000, 0.1, 0), 1e-2);

  // Lifted wheel.
  t->mu = 1.0;
  // A negative load puts the wheel centre 0.005 m above the unloaded radius, so there is no
  // contact and the results must be exactly zero, not just small.
  Rig(*t, -1000, 0, 20, 2, 0.1);
  TireCalc(t.get());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t->Frc[i], 0.0);
    EXPECT_EQ(t->Trq[i], 0.0);
  }
}

TEST_F(TireTest, CamberInTheTestRig) {
  const std::string f = dir_ / "camber.tdx";
  ASSERT_TRUE(tydexgen::WriteFile(f, GridModel(true)));
  TirePtr t = Create(f);
  ASSERT_TRUE(t);
  const double phi = 0.05, vx = 20, vy = 1.5;
  Rig(*t, 4000, phi, vx, vy, 0);
  TireCalc(t.get());
  EXPECT_NEAR(t->incl, -phi, 1e-12);
  const double a = std::atan2(vy * std::cos(phi), vx);
  EXPECT_NEAR(t->alpha, a, 1e-12);
  // Rig places the centre at the loaded radius times cos(phi), so dividing by the cosine gives
  // back the radius along the tilted wheel plane.
  const double rho = t->whlPos[2] / std::cos(phi);
  EXPECT_NEAR(t->rLoaded, rho, 1e-12);
  EXPECT_NEAR(t->CPoint[1], -t->whlPos[2] * std::tan(phi), 1e-12);
  EXPECT_NEAR(t->Frc[2], 4000, 1e-6);
  // Combined slip with kappa = 0 keeps the lateral force whole.
  EXPECT_NEAR(t->Frc[1], GridFy(4000, a, -phi), 1e-2);
  EXPECT_NEAR(t->Trq[0], 0.02 * 4000 * -phi, 1e-3);
  // Wheel-frame forces are R F; the force vector is F.
  EXPECT_NEAR(t->FrcWhl[1], std::cos(phi) * t->Frc[1] + std::sin(phi) * t->Frc[2], 1e-6);
  EXPECT_NEAR(t->FrcWhl[2], -std::sin(phi) * t->Frc[1] + std::cos(phi) * t->Frc[2], 1e-6);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(t->FrcGlob[i], t->Frc[i], 1e-9);
  EXPECT_NEAR(t->TrqWhl[0], t->Trq[0] - rho * t->Frc[1], 1e-6);
}

TEST_F(TireTest, RelaxationSettlesInOneLongStepAndLagsInShortOnes) {
  TirePtr t = Create(path_);
  ASSERT_TRUE(t);
  Rig(*t, 4000, 0, 20, 0, 0.1);
  TireCalc(t.get());
  const double settled = t->Frc[0];
  EXPECT_NEAR(settled, GridFx(4000, 0.1), 1e-2);
  TirePtr u = Create(path_);
  // A second tire shares the model but has its own slip state, so it starts unsettled. One step of
  // 1e-5 s at 20 m/s rolls only 0.2 mm, while the default step of 1e8 s settles at once.
  Rig(*u, 4000, 0, 20, 0, 0.1, 1e-5);
  TireCalc(u.get());
  EXPECT_GT(u->Frc[0], 0);
  EXPECT_LT(u->Frc[0], 0.5 * settled);
  for (int i = 0; i < 2000; ++i) TireCalc(u.get());
  EXPECT_NEAR(u->Frc[0], settled, 1e-3 * settled);
}

TEST_F(TireTest, StandStillSlipGrowsWithTheWheelSpeed) {
  TirePtr t = Create(path_);
  ASSERT_TRUE(t);
  Rig(*t, 4000, 0, 0, 0, 0, 0.01);
  // Rig derives the wheel speed from vx, which is 0 here, so the speed has to be set after it.
  t->rotSpeed = 2.0;
  double last = 0;
  for (int i = 0; i < 5; ++i) {
    TireCalc(t.get());
    // Each step adds 0.01 * 0.29 * 2.0 * 0.01 = 5.8e-5 to the slip of the step before.
    EXPECT_NEAR(t->slip, last + 0.01 * 0.29 * 2.0 * 0.01, 1e-12);
    last = t->slip;
  }
  t->dynamic = 0;
  // With dynamic at 0 a step must leave the stored slip state as it was.
  TireCalc(t.get());
  EXPECT_NEAR(t->slipState, last, 1e-15);
  t->mode = 3;
  t->dynamic = 1;
  TireCalc(t.get());
  // In mode 3 the slip accumulated so far is dropped, so only the increment of one step remains.
  EXPECT_NEAR(t->slip, 0.01 * 0.29 * 2.0 * 0.01, 1e-12);
}

TEST_F(TireTest, OutOfRangeReport) {
  TirePtr t = Create(path_);
  ASSERT_TRUE(t);
  t->tireNo = 2;
  Rig(*t, 6000, 0, 20, 0, 0.5, 1.0);
  msgs_.Clear();
  TireCalc(t.get());
  EXPECT_EQ(msgs_.Texts(TM_Message),
            std::vector<std::string>{"Out of range of tyre 2 in characteristics of "
                                     "longitudinal force:"});
  const std::vector<std::string> info = msgs_.Texts(TM_Info);
  ASSERT_EQ(info.size(), 5u);
  EXPECT_EQ(info[0], "-> maximal value of longitudinal slip exceeded.");
  EXPECT_EQ(info[1], "Input:");
  EXPECT_EQ(info[2], "  wheel load        =   6000.00 N");
  // The report shows the clamped slip, 0.3 at the border of the table, and not the 0.5 that was
  // posed.
  EXPECT_EQ(info[3], "  longitudinal slip =     30.00 %");
  EXPECT_EQ(info[4], "  inclination angle =      0.00 deg");
  // Clamped: the characteristic at its border.
  EXPECT_NEAR(t->Frc[0], GridFx(6000, 0.3), 1.0);
  // The next report waits more than 10 s.
  msgs_.Clear();
  // Steps last 1 s, so ten of them reach exactly 10 s after the first report and must stay silent;
  // the eleventh goes beyond and reports again.
  for (int i = 0; i < 10; ++i) TireCalc(t.get());
  EXPECT_TRUE(msgs_.Texts(TM_Message).empty());
  TireCalc(t.get());
  EXPECT_EQ(msgs_.Texts(TM_Message).size(), 1u);
}

TEST_F(TireTest, TireData) {
  TirePtr t = Create(path_);
  ASSERT_TRUE(t);
  st_TireData d;
  EXPECT_EQ(TireGetData(nullptr, &d), 1);
  EXPECT_EQ(TireGetData(t.get(), nullptr), 2);
  ASSERT_EQ(TireGetData(t.get(), &d), 0);
  EXPECT_EQ(d.OVALLDIA, 0.6);
  EXPECT_EQ(d.KROLRAD, 0.29);
  EXPECT_EQ(d.ITRORETL, 0.01);
  EXPECT_STREQ(d.IDENTITY, "NOTAVAIL");
  EXPECT_EQ(d.loadRange[CH_LatForce][1], 8000.0);
  EXPECT_EQ(d.slipRange[CH_LongForce][0], -0.3);
  EXPECT_EQ(d.thirdRange[CH_LatForce][1], 0.1);
  // A lower limit above the upper one marks a range that does not exist: longitudinal force has no
  // third input, and this model has no camber torque.
  EXPECT_GT(d.thirdRange[CH_LongForce][0], d.thirdRange[CH_LongForce][1]);
  EXPECT_GT(d.loadRange[CH_CamberTorque][0], d.loadRange[CH_CamberTorque][1]);
}

// A measurement through the whole library: read, fitted, evaluated.
TEST_F(TireTest, MeasuredTireReproducesItsPoints) {
  tydexgen::Block lat;
  lat.loadsKN = {2, 4, 6};
  for (int i = -8; i <= 8; ++i) lat.slips.push_back(1.0 * i);
  lat.cambersDeg = {-2, -1, 0, 1, 2};
  tydexgen::Block lon;
  lon.lateral = false;
  lon.loadsKN = {2, 4, 6};
  for (int i = -20; i <= 20; i += 4) lon.slips.push_back(i);
  const std::string f = dir_ / "meas.tdx";
  ASSERT_TRUE(tydexgen::WriteFile(f, tydexgen::MeasText({lon, lat}, true)));
  TirePtr t = Create(f);
  ASSERT_TRUE(t);
  EXPECT_EQ(msgs_.Count(TM_Info, "TevTire version 4.3.18"), 1);
  st_TireData d;
  TireGetData(t.get(), &d);
  // The lowest load of the blocks is 2 kN, yet the range has to begin at 0.
  EXPECT_EQ(d.loadRange[CH_LatForce][0], 0.0);  // the zero-load points
  EXPECT_EQ(d.loadRange[CH_LatForce][1], 6000.0);
  EXPECT_NEAR(d.slipRange[CH_LongForce][1], 0.2, 1e-12);
  EXPECT_EQ(d.ITVS, 250000.0);
  for (double fz : {2000.0, 4000.0, 6000.0}) {
    // These angles and loads are all measured points at zero camber, so the fit is checked where
    // it has data and not between points.
    for (double aDeg : {-8.0, -3.0, 0.0, 5.0}) {
      const double a = aDeg * tydexgen::kDeg;
      Rig(*t, fz, 0, 20, 20 * std::tan(a), 0);
      TireCalc(t.get());
      EXPECT_NEAR(t->Frc[2], fz, 1e-6);
      EXPECT_NEAR(t->Frc[1], tydexgen::Fy(fz, a, 0), 1e-3) << fz << " " << aDeg;
      EXPECT_NEAR(t->Trq[2], tydexgen::Mz(fz, a, 0), 1e-3);
      EXPECT_NEAR(t->Trq[0], tydexgen::Mx(fz, a, 0), 1e-3);
    }
    // The slips are given in percent in steps of 4, so 0.12 is the measured point at 12.
    Rig(*t, fz, 0, 20, 0, 0.12);
    TireCalc(t.get());
    EXPECT_NEAR(t->Frc[0], tydexgen::Fx(fz, 0.12), 1.0);
  }
}

}  // namespace

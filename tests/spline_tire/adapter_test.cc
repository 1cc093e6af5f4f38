// The spline tire as the tire kind TEVTIRE, over grid model files (no
// fitting): completion of the tire data, the common parameters New fills
// from it, and the load iteration of the test rig.

#include <cmath>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "rolbench/infofile/infofile.h"
#include "model_writer.h"
#include "spline_support.h"
#include "rolbench/spline_tire/adapter.h"
#include "support/log_capture.h"
#include "tydex_gen.h"

namespace {

using modelgen::GridBlock;
using X = std::vector<double>;

std::string Param(const std::string &key, const std::string &unit, const std::string &value) {
  return modelgen::Pad(key, 40) + modelgen::Pad(unit, 10) + value + "\n";
}

GridBlock Block(const std::string &channel, double loadMax, int tables) {
  GridBlock b;
  b.channel = channel;
  b.counts = {5, 7, 3};
  b.first = {0, -0.3, -0.1};
  b.last = {loadMax, 0.3, 0.1};
  for (int i = 0; i < tables; ++i)
    b.tables.push_back([i](const X &x) { return (i + 1) * (x[0] * x[1] + 0.1 * x[0] * x[2]); });
  return b;
}

struct InstanceDeleter {
  void operator()(void *p) const { TEVTIRE_Delete(p); }
};
using Instance = std::unique_ptr<void, InstanceDeleter>;

class Adapter : public ::testing::Test {
 protected:
  // A TEVTIRE parameter set naming `model` (written into the scratch folder)
  // with the extra keys given.
  Instance New(const std::string &model, std::initializer_list<std::pair<const char *, const char *>> keys = {}) {
    const std::string file = dir_ / "model.tdx";
    EXPECT_TRUE(tydexgen::WriteFile(file, model));
    InfoHandle params;
    Info_SetString(params, "FileIdent", "Veltrane-Tire-TEVTIRE 2");
    Info_SetString(params, "ITFName", "model.tdx");
    for (const auto &k : keys) Info_SetString(params, k.first, k.second);
    Instance inst(TEVTIRE_New(params, dir_.path().c_str(), 0, 1));
    return inst;
  }

  LogCapture log_;
  MsgCapture msgs_;
  TempFolder dir_;
};

// The tire data as the model file gives them: dimensions in inches, percent
// and millimetres; a camber-torque grid of its own, for higher loads than
// the others (a later lateral block replaces the lateral and aligning grids).
std::string UnitModel() {
  const std::string params = Param("OVALLDIA", "m", "0.62") + Param("NOMWIDTH", "", "205") +
                             Param("ASPRATIO", "", "55") + Param("RIMWIDTH", "", "7.5") +
                             Param("NOMDIAME", "m", "0.65") + Param("KROLRAD", "m", "0.31") +
                             Param("ITVS", "N/m", "210000") + Param("ITVD", "", "500") +
                             Param("ITRORETL", "", "0.012");
  return modelgen::ModelText(
      {Block("FXC", 8000, 1), Block("MXC", 9000, 3), Block("FYC", 7000, 2)}, params);
}

TEST_F(Adapter, CommonParametersFromTheCompletedTireData) {
  Instance inst = New(UnitModel());
  ASSERT_TRUE(inst) << log_.text;
  const TireCommon &tc = *static_cast<const TireCommon *>(inst.get());
  EXPECT_EQ(tc.KinRollRadius, 0.31);
  EXPECT_EQ(tc.RadialStiffness, 210000);
  EXPECT_EQ(tc.RadialDamping, 500);
  EXPECT_DOUBLE_EQ(tc.NomRadius, 0.65 / 2);
  EXPECT_DOUBLE_EQ(tc.RimRadius, 0.4064 / 2);  // the reader's default rim diameter
  EXPECT_DOUBLE_EQ(tc.NomWidth, 0.205);        // 205 mm
  // The largest load of all four characteristics: the camber torque's.
  EXPECT_EQ(tc.FLoadMax, 9000);
  EXPECT_EQ(log_.text, "");
}

TEST_F(Adapter, KeysOfTheParameterSetOverrideTheTireData) {
  Instance inst = New(UnitModel(), {{"KinRollRadius", "0.305"}, {"FLoadMax", "5000"}, {"NomWidth", "0.21"}});
  ASSERT_TRUE(inst) << log_.text;
  const TireCommon &tc = *static_cast<const TireCommon *>(inst.get());
  EXPECT_EQ(tc.KinRollRadius, 0.305);
  EXPECT_EQ(tc.FLoadMax, 5000);
  EXPECT_EQ(tc.NomWidth, 0.21);
  EXPECT_EQ(tc.RadialStiffness, 210000);
}

struct CompletionCase {
  const char *name;
  st_TireData in;
  st_TireData want;
};

void PrintTo(const CompletionCase &c, std::ostream *os) { *os << c.name; }

st_TireData Data(double ovalldia, double rimwidth, double aspratio, double nomwidth, double nomdiame,
                 double krolrad, double rimdiam, double temp) {
  st_TireData d{};
  d.OVALLDIA = ovalldia;
  d.RIMWIDTH = rimwidth;
  d.ASPRATIO = aspratio;
  d.NOMWIDTH = nomwidth;
  d.NOMDIAME = nomdiame;
  d.KROLRAD = krolrad;
  d.RIMDIAM = rimdiam;
  d.INTYTEMP = d.AMBITEMP = temp;
  return d;
}

class Completion : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(Completion, DimensionsAndTemperatures) {
  st_TireData d = GetParam().in;
  const st_TireData &w = GetParam().want;
  TEVTIRE_CompleteData(&d);
  EXPECT_DOUBLE_EQ(d.OVALLDIA, w.OVALLDIA);
  EXPECT_DOUBLE_EQ(d.RIMWIDTH, w.RIMWIDTH);
  EXPECT_DOUBLE_EQ(d.ASPRATIO, w.ASPRATIO);
  EXPECT_DOUBLE_EQ(d.NOMWIDTH, w.NOMWIDTH);
  EXPECT_DOUBLE_EQ(d.NOMDIAME, w.NOMDIAME);
  EXPECT_DOUBLE_EQ(d.KROLRAD, w.KROLRAD);
  EXPECT_DOUBLE_EQ(d.RIMDIAM, w.RIMDIAM);
  EXPECT_DOUBLE_EQ(d.INTYTEMP, w.INTYTEMP);
  EXPECT_DOUBLE_EQ(d.AMBITEMP, w.AMBITEMP);
}

INSTANTIATE_TEST_SUITE_P(
    TEVTIRE, Completion,
    ::testing::Values(
        // All missing: 0.6 m diameter, NOMDIAME 1.05 x 0.6, KROLRAD 0.63 x 0.475,
        // RIMDIAM 0.63 - 2 x 0 x 0.235.
        CompletionCase{"Defaults", Data(0, 0, 0, 0, 0, 0, 0, 0),
                       Data(0.6, 0.18415, 0, 0.235, 0.63, 0.29925, 0.63, 293.15)},
        // 7.5 in, 55 %, 205 mm; RIMDIAM 0.651 - 2 x 0.55 x 0.205 = 0.4255.
        CompletionCase{"InchPercentMillimetre", Data(0.62, 7.5, 55, 205, 0, 0.3, 0, 300),
                       Data(0.62, 0.1905, 0.55, 0.205, 0.651, 0.3, 0.4255, 300)},
        CompletionCase{"SIValuesStay", Data(0.62, 0.2, 0.6, 0.21, 0.66, 0.31, 0.41, 290),
                       Data(0.62, 0.2, 0.6, 0.21, 0.66, 0.31, 0.41, 290)}),
    [](const ::testing::TestParamInfo<CompletionCase> &i) { return std::string(i.param.name); });

TEST(CompletionRanges, EmptyRangesAndNarrowSlipRanges) {
  st_TireData d = Data(0.6, 0.2, 0.6, 0.2, 0.6, 0.3, 0.4, 293);
  const double range[4][3][2] = {
      {{0, 8000}, {-0.3, 0.3}, {-0.1, 0.1}},    // kept
      {{1e10, -1e10}, {-0.1, 0.1}, {1e10, -1e10}},  // empty load and third input, narrow slip
      {{0, 6000}, {0.2, 0.1}, {0.05, 0.05}},    // empty slip range: [0, 0], then widened
      {{100, 200}, {-0.5, 0.149}, {0, 0}},      // maximum below 0.15
  };
  for (int ch = 0; ch < 4; ++ch)
    for (int i = 0; i < 2; ++i) {
      d.loadRange[ch][i] = range[ch][0][i];
      d.slipRange[ch][i] = range[ch][1][i];
      d.thirdRange[ch][i] = range[ch][2][i];
    }
  TEVTIRE_CompleteData(&d);
  const double want[4][3][2] = {
      {{0, 8000}, {-0.3, 0.3}, {-0.1, 0.1}},
      {{0, 0}, {-0.15, 0.15}, {0, 0}},
      {{0, 6000}, {-0.15, 0.15}, {0.05, 0.05}},
      {{100, 200}, {-0.15, 0.15}, {0, 0}},
  };
  for (int ch = 0; ch < 4; ++ch)
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(d.loadRange[ch][i], want[ch][0][i]) << ch;
      EXPECT_EQ(d.slipRange[ch][i], want[ch][1][i]) << ch;
      EXPECT_EQ(d.thirdRange[ch][i], want[ch][2][i]) << ch;
    }
}

TireIF RigStep(double Fz) {
  TireIF IF{};
  IF.vx = 20;
  IF.vRot = 21;
  IF.muRoad = 1;
  IF.Frc[2] = Fz;
  IF.phase = TP_TestRig;
  return IF;
}

// A radial stiffness far above the tire's own makes every correction of the
// wheel centre a thousandth of what it needs: the load error shrinks by the
// factor 1 - 1/1000 per evaluation, and the iteration stops after the
// 1000th evaluation with the forces of that one.
TEST_F(Adapter, TestRigStopsAfterTheThousandthEvaluation) {
  const std::string params = Param("OVALLDIA", "m", "0.6") + Param("KROLRAD", "m", "0.29") +
                             Param("ITVS", "N/m", "200000") + Param("ITVD", "", "0");
  Instance inst = New(modelgen::ModelText({Block("FXC", 8000, 1), Block("FYC", 8000, 2)}, params),
                      {{"Radial.Stiffness", "2e8"}});
  ASSERT_TRUE(inst) << log_.text;
  const double Fz = 4000, cTire = 200000, cRig = 2e8, r0 = 0.3;
  TireIF IF = RigStep(Fz);
  ASSERT_EQ(TEVTIRE_Calc(inst.get(), &IF, 1e8), 0);
  const st_Tire &t = *TEVTIRE_LibTire(inst.get());
  // Start at z0 = unloaded radius - Fz / Radial.Stiffness; the load error of
  // evaluation k is e0 (1 - cTire / cRig)^k.
  const double z0 = r0 - Fz / cRig;
  const double e0 = Fz - cTire * (r0 - z0);
  const double last = Fz - e0 * std::pow(1 - cTire / cRig, 999);
  EXPECT_NEAR(t.FrcWhl[2], last, 1e-3);
  EXPECT_GT(std::fabs(Fz - t.FrcWhl[2]), 0.1);
  EXPECT_EQ(IF.Frc[2], Fz);
  EXPECT_EQ(IF.Frc[0], t.FrcWhl[0]);
  EXPECT_NEAR(IF.Frc[0], last * 0.05, 1e-6);  // the FX table Fz x slip at slip 0.05
}

TEST_F(Adapter, TestRigCarriesTheTorqueOverToAReferencePoint) {
  Instance inst = New(UnitModel());
  ASSERT_TRUE(inst) << log_.text;
  TireIF IF = RigStep(3000);
  IF.TrqRef[0] = 1.0;
  IF.TrqRef[1] = 0.005;  // within 0.01 of the wheel plane: nothing carried over
  ASSERT_EQ(TEVTIRE_Calc(inst.get(), &IF, 1e8), 0);
  const st_Tire &t = *TEVTIRE_LibTire(inst.get());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(IF.TrqGlob[i], t.TrqGlob[i]);

  IF = RigStep(3000);
  IF.TrqRef[1] = 0.5;
  ASSERT_EQ(TEVTIRE_Calc(inst.get(), &IF, 1e8), 0);
  const double *F = t.FrcGlob;
  EXPECT_DOUBLE_EQ(IF.TrqGlob[0], t.TrqGlob[0] + 0.5 * F[2]);
  EXPECT_DOUBLE_EQ(IF.TrqGlob[1], t.TrqGlob[1]);
  EXPECT_DOUBLE_EQ(IF.TrqGlob[2], t.TrqGlob[2] - 0.5 * F[0]);
}

// The library's step time is the instance's: the sum of the dt of its own
// Calls, whatever other instances do meanwhile.
TEST_F(Adapter, EveryInstanceKeepsItsOwnClock) {
  Instance a = New(UnitModel());
  Instance b = New(UnitModel());
  ASSERT_TRUE(a && b) << log_.text;
  for (int k = 1; k <= 3; ++k) {
    TireIF IF = RigStep(3000);
    ASSERT_EQ(TEVTIRE_Calc(a.get(), &IF, 1e8), 0);
    EXPECT_EQ(TEVTIRE_LibTire(a.get())->time, k * 1e8);
  }
  TireIF IF = RigStep(3000);
  ASSERT_EQ(TEVTIRE_Calc(b.get(), &IF, 0.25), 0);
  EXPECT_EQ(TEVTIRE_LibTire(b.get())->time, 0.25);
  EXPECT_EQ(TEVTIRE_LibTire(a.get())->time, 3e8);
}

}  // namespace

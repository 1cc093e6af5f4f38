/*
 * Checks the Linear tire at three stages: its entry in the model registry, its creation from
 * parameter text, and the forces it computes. The creation tests write a parameter file, read it
 * into an info handle and pass that to Linear_New, then compare either the resulting fields or the
 * exact log text. The force tests skip the file: MakeTire fills a LinearTire by hand, RigInput
 * builds the input, and Linear_Calc writes its results back into that same input struct. The tire
 * keeps its force and torque states between calls, so the number and order of Linear_Calc calls on
 * one tire decide the expected values.
 */
#include "rolbench/rttire/linear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>

#include "support/log_capture.h"
#include "support/temp_folder.h"
#include "support/tire_slot.h"

namespace {

// Has no FileIdent line, so that each test can put its own in front. LinearRefuses cuts single
// keys out of this text, which relies on the form "name = value" with one key per line and a
// newline after the last.
const char *const kValidKeys =
    "FrictionCoefficient = 0.8\n"
    "Side.FrictionRate = 0.9\n"
    "Side.ForceRate = 12\n"
    "Side.ForceAmplify = 1.5\n"
    "Longitudinal.ForceRate = 16\n"
    "Longitudinal.FrictionRate = 1.1\n"
    "KinRollRadius = 0.31\n";

// Owns the pointer returned by Linear_New and hands it to Linear_Delete at the end of the scope,
// also when creation was refused and the pointer is null. It must not be copied, because both
// copies would delete the same tire.
struct LinearPtr {
  void *p = nullptr;
  ~LinearPtr() { Linear_Delete(p); }
  LinearTire *get() const { return static_cast<LinearTire *>(p); }
};

// Reads the text as a parameter file and creates a Linear tire from it.
void *NewFromText(const std::string &text, tInfo *inf, int tireNo = 0, const char *dir = "dir") {
  TempFolder folder;
  const std::string path = folder.Write("lin.tire", text);
  // EXPECT rather than ASSERT, since the ASSERT macros return without a value and do not compile
  // in a function that returns one. After a failed read the code therefore still goes on to
  // Linear_New.
  EXPECT_EQ(Info_ReadFile(inf, path.c_str(), nullptr), 0);
  return Linear_New(inf, dir, tireNo, 1);
}

// The first call must return 0, so nothing else in the same process may have registered the model
// before this test runs.
TEST(LinearRegister, RegistersVersionTwoOnly) {
  LogCapture log;
  EXPECT_EQ(Linear_Register(), 0);
  const TireModel *m = Model_Lookup(MC_Tire, "Linear 2");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->New, &Linear_New);
  EXPECT_EQ(m->Calc, &Linear_Calc);
  EXPECT_EQ(m->Delete, &Linear_Delete);
  EXPECT_EQ(m->OnNew, nullptr);
  EXPECT_EQ(m->OwnContact, 0);
  EXPECT_EQ(Model_Lookup(MC_Tire, "Linear 1"), nullptr);
  EXPECT_EQ(Model_Lookup(MC_Tire, "Linear 3"), nullptr);
  // A second registration of the same versions is a conflict.
  EXPECT_EQ(Linear_Register(), -4);
}

TEST(LinearNew, ReadsEveryKey) {
  LogCapture log;
  InfoHandle h;
  LinearPtr t{NewFromText(std::string("FileIdent = Veltrane-Tire-Linear 2\n") + kValidKeys +
                              "LongFrc.Length = 0.2\nSideFrc.Length = 0.3\nAlignTrq.Length = 0.4\n",
                          h, 3)};
  ASSERT_NE(t.p, nullptr);
  EXPECT_EQ(log.text, "");
  const LinearTire &l = *t.get();
  EXPECT_EQ(l.common.tireNo, 3);
  // The side comes from the last argument of Linear_New, which NewFromText fixes at 1.
  EXPECT_EQ(l.common.side, 1);
  EXPECT_DOUBLE_EQ(l.common.KinRollRadius, 0.31);
  EXPECT_DOUBLE_EQ(l.frictionCoef, 0.8);
  EXPECT_DOUBLE_EQ(l.sideFrictionRate, 0.9);
  EXPECT_DOUBLE_EQ(l.sideForceRate, 12);
  EXPECT_DOUBLE_EQ(l.sideForceAmplify, 1.5);
  EXPECT_DOUBLE_EQ(l.longForceRate, 16);
  EXPECT_DOUBLE_EQ(l.longFrictionRate, 1.1);
  EXPECT_DOUBLE_EQ(l.lenLong, 0.2);
  EXPECT_DOUBLE_EQ(l.lenSide, 0.3);
  EXPECT_DOUBLE_EQ(l.lenAlign, 0.4);
  // The states start at zero, so a new tire builds up its forces from nothing on the first calls
  // of Linear_Calc.
  EXPECT_EQ(l.frcXState, 0);
  EXPECT_EQ(l.frcYState, 0);
  EXPECT_EQ(l.trqZState, 0);
}

TEST(LinearNew, RelaxationLengthsFallBackToTheShortKeysAndThenToDefaults) {
  LogCapture log;
  {
    InfoHandle h;
    LinearPtr t{NewFromText(std::string("FileIdent = Veltrane-Tire-Linear 2\n") + kValidKeys, h)};
    ASSERT_NE(t.p, nullptr);
    EXPECT_DOUBLE_EQ(t.get()->lenLong, 0.01);
    EXPECT_DOUBLE_EQ(t.get()->lenSide, 0.1);
    EXPECT_DOUBLE_EQ(t.get()->lenAlign, 0.1);
  }
  {
    InfoHandle h;
    // lLF and lAT stand alone and are used as given. The side length is given twice, as lSF = 0.6
    // and SideFrc.Length = 0.25, and the long key wins.
    LinearPtr t{NewFromText(std::string("FileIdent = Veltrane-Tire-Linear 2\n") + kValidKeys +
                                "lLF = 0.05\nlSF = 0.6\nlAT = 0.7\nSideFrc.Length = 0.25\n",
                            h)};
    ASSERT_NE(t.p, nullptr);
    EXPECT_DOUBLE_EQ(t.get()->lenLong, 0.05);
    EXPECT_DOUBLE_EQ(t.get()->lenSide, 0.25);
    EXPECT_DOUBLE_EQ(t.get()->lenAlign, 0.7);
  }
}

TEST(LinearNew, AcceptsAFileIdentWithoutVersion) {
  LogCapture log;
  InfoHandle h;
  LinearPtr t{NewFromText(std::string("FileIdent = Veltrane-Tire-Linear\n") + kValidKeys, h)};
  EXPECT_NE(t.p, nullptr);
  EXPECT_EQ(log.text, "");
}

// One parameter file that Linear_New must refuse. The file is put together as fileIdentLine, then
// the valid keys without dropKey, then extra, so a key can be replaced by dropping it and adding
// another line for it in extra.
struct RefusedCase {
  const char *name;
  std::string fileIdentLine;  // the FileIdent line, or none
  std::string extra;          // keys besides the valid set
  std::string dropKey;        // a valid key left out
  std::string message;        // the expected log, %F standing for the file name
};

void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }

class LinearRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(LinearRefuses, WithItsMessage) {
  const RefusedCase &c = GetParam();
  std::string keys = kValidKeys;
  if (!c.dropKey.empty()) {
    // The " =" ties the match to the end of a key name. For Side.ForceRate the erase below removes
    // the 20 characters of "Side.ForceRate = 12" and its newline, leaving the neighbouring lines
    // whole.
    const size_t at = keys.find(c.dropKey + " =");
    // Stops on a dropKey that is not among the valid keys; erasing at npos would throw.
    ASSERT_NE(at, std::string::npos);
    keys.erase(at, keys.find('\n', at) + 1 - at);
  }
  TempFolder dir;
  const std::string path = dir.Write("lin.tire", c.fileIdentLine + keys + c.extra);
  InfoHandle h;
  ASSERT_EQ(Info_ReadFile(h, path.c_str(), nullptr), 0);
  // Starts after the file has been read, so the text compared below holds just what Linear_New
  // reports.
  LogCapture log;
  const long nError0 = Log_ErrorCount();
  LinearPtr t{Linear_New(h, "tires/dir", 2, 0)};
  EXPECT_EQ(t.p, nullptr);
  std::string expected = c.message;
  // Fills in the path, which is known only at run time. The path itself must not contain %F, or
  // the search would find it again after each replacement and never end.
  for (size_t at; (at = expected.find("%F")) != std::string::npos;) expected.replace(at, 2, path);
  EXPECT_EQ(log.text, expected);
  EXPECT_GT(Log_ErrorCount(), nError0);
}

// "Tire 2" and 'tires/dir' in the messages are the arguments the test body passes to Linear_New. A
// version too large for an int is reported as 2147483647, the largest int. EmptyMandatoryValue
// drops the valid line and adds one without a value, which gives "No value" instead of "No entry".
// The names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Creation, LinearRefuses,
    ::testing::Values(
        RefusedCase{"MissingFileIdent", "", "", "",
                    "ERROR\t\tTire 2 Linear: Wrong syntax in tire kind information (FileIdent=)\n"},
        RefusedCase{"NoPrefix", "FileIdent = Linear 2\n", "", "",
                    "ERROR\t\tTire 2 Linear: Wrong syntax in tire kind information (FileIdent=Linear 2)\n"},
        RefusedCase{"OtherKind", "FileIdent = Veltrane-Tire-RTTire 2\n", "", "",
                    "ERROR\t\tTire 2 Linear: Wrong Kind (got 'Veltrane-Tire-RTTire 2', expected 'Linear 2')\n"},
        RefusedCase{"KindDiffersInCase", "FileIdent = Veltrane-Tire-linear 2\n", "", "",
                    "ERROR\t\tTire 2 Linear: Wrong Kind (got 'Veltrane-Tire-linear 2', expected 'Linear 2')\n"},
        RefusedCase{"WrongVersion", "FileIdent = Veltrane-Tire-Linear 3\n", "", "",
                    "ERROR\t\tTire 2 Linear: Tire model 'Linear' with wrong version (got 3, expected 2, file "
                    "'tires/dir')\n"},
        RefusedCase{"VersionOne", "FileIdent = Veltrane-Tire-Linear 1\n", "", "",
                    "ERROR\t\tTire 2 Linear: Tire model 'Linear' with wrong version (got 1, expected 2, file "
                    "'tires/dir')\n"},
        RefusedCase{"VersionBeyondInt", "FileIdent = Veltrane-Tire-Linear 99999999999999999999\n", "", "",
                    "ERROR\t\tTire 2 Linear: Tire model 'Linear' with wrong version (got 2147483647, expected 2, "
                    "file 'tires/dir')\n"},
        RefusedCase{"MissingSideForceRate", "FileIdent = Veltrane-Tire-Linear 2\n", "", "Side.ForceRate",
                    "ERROR\t\tNo entry 'Side.ForceRate', file '%F'\n"},
        RefusedCase{"MissingFrictionCoefficient", "FileIdent = Veltrane-Tire-Linear 2\n", "",
                    "FrictionCoefficient", "ERROR\t\tNo entry 'FrictionCoefficient', file '%F'\n"},
        RefusedCase{"EmptyMandatoryValue", "FileIdent = Veltrane-Tire-Linear 2\n", "Longitudinal.ForceRate =\n",
                    "Longitudinal.ForceRate", "ERROR\t\tNo value 'Longitudinal.ForceRate', file '%F'\n"},
        RefusedCase{"RollResistWithoutFactor", "FileIdent = Veltrane-Tire-Linear 2\n", "RollResist.Kind = FLoad\n",
                    "", "ERROR\t\tNo entry 'RollResist.Factor', file '%F'\n"}),
    [](const ::testing::TestParamInfo<RefusedCase> &i) { return std::string(i.param.name); });

// Reading goes on after the first missing key, so one attempt lists all five absent rates, in the
// fixed order below. KinRollRadius is absent as well but causes no message.
TEST(LinearNew, ReportsEveryMissingRateBeforeFailing) {
  TempFolder dir;
  const std::string path = dir.Write("lin.tire", "FileIdent = Veltrane-Tire-Linear 2\nSide.ForceRate = 1\n");
  InfoHandle h;
  ASSERT_EQ(Info_ReadFile(h, path.c_str(), nullptr), 0);
  LogCapture log;
  LinearPtr t{Linear_New(h, ".", 0, 1)};
  EXPECT_EQ(t.p, nullptr);
  EXPECT_EQ(log.text, "ERROR\t\tNo entry 'FrictionCoefficient', file '" + path +
                          "'\n"
                          "ERROR\t\tNo entry 'Side.FrictionRate', file '" +
                          path +
                          "'\n"
                          "ERROR\t\tNo entry 'Side.ForceAmplify', file '" +
                          path +
                          "'\n"
                          "ERROR\t\tNo entry 'Longitudinal.ForceRate', file '" +
                          path +
                          "'\n"
                          "ERROR\t\tNo entry 'Longitudinal.FrictionRate', file '" +
                          path + "'\n");
}

TEST(LinearNew, IsReachedThroughTireNew) {
  LogCapture log;
  Linear_Register();  // a repeated registration only reports a conflict
  TempFolder dir;
  const std::string path = dir.Write("lin.tire", std::string("FileIdent = Veltrane-Tire-Linear 2\n") + kValidKeys);
  log.Take();
  // Counted after the registration, so a conflict reported there does not affect the comparison
  // below.
  const long nError0 = Log_ErrorCount();
  OwnedTireSlot slot;
  EXPECT_EQ(Tire_New(&slot, path.c_str(), 0, 1), TN_Ok);
  EXPECT_NE(slot.instance, nullptr);
  EXPECT_EQ(Log_ErrorCount(), nError0);
  EXPECT_EQ(slot.model.Calc, &Linear_Calc);
}

// A tire with round numbers for the force laws.
LinearTire MakeTire() {
  LinearTire t{};
  TireCommon_Init(&t.common);
  t.common.KinRollRadius = 0.3;
  t.frictionCoef = 0.8;
  t.sideFrictionRate = 1.0;
  t.sideForceRate = 10;
  t.sideForceAmplify = 1.2;
  t.longForceRate = 20;
  t.longFrictionRate = 1.1;
  t.lenLong = 0.1;
  t.lenSide = 0.1;
  t.lenAlign = 0.1;
  return t;
}

// Frc[2] is the wheel load going in, while Frc[0] and Frc[1] come back as results. The default mu
// equals the frictionCoef of MakeTire, which makes the friction ratio 1. Linear_Calc overwrites
// muRoad with that ratio, so build a new input for each call: 0.6 turns into 0.75, and passing it
// in again would divide by 0.8 once more.
TireIF RigInput(double vx, double vy, double vRot, double Fz, double mu = 0.8) {
  TireIF IF{};
  IF.vx = vx;
  IF.vy = vy;
  IF.vRot = vRot;
  IF.muRoad = mu;
  IF.Frc[2] = Fz;
  IF.phase = TP_TestRig;
  return IF;
}

TEST(LinearCalc, BlendsOnePercentPerCallAtFiveMetresPerSecond) {
  LinearTire t = MakeTire();
  // vx 5 m/s: gain 0.1 s/m, so a 0.1 m length moves 1 % of the remaining difference per call.
  const double alpha = std::atan2(0.1, 5.0);
  // About -960: 10 * 4000 * 0.02 is 800, well under the friction limit of 4000, then amplified by
  // 1.2. The first call yields about -9.6.
  const double Fy = -1.2 * (10 * 4000 * alpha) * (0.8 / 0.8);
  TireIF IF = RigInput(5, 0.1, 5, 4000);
  EXPECT_EQ(Linear_Calc(&t, &IF, 1e8), 0);
  EXPECT_NEAR(IF.Frc[1], 0.01 * Fy, 1e-9);
  EXPECT_DOUBLE_EQ(IF.alpha, alpha);
  EXPECT_EQ(IF.slip, 0);
  // The input is new but t is kept, so this call continues from the state of the first: 1 - 0.99 *
  // 0.99 is 1.99 % of the target.
  IF = RigInput(5, 0.1, 5, 4000);
  Linear_Calc(&t, &IF, 1e8);
  EXPECT_NEAR(IF.Frc[1], (1 - 0.99 * 0.99) * Fy, 1e-9);
  EXPECT_LT(IF.Frc[1], 0);  // positive slip angle, negative side force
}

TEST(LinearCalc, GainIsOneOverSpeedFromTenMetresPerSecond) {
  LinearTire t = MakeTire();
  const double vx = 20, vRot = 21;
  const double s = (vRot - vx) / vx;  // 0.05
  // Gives 3000, of which a single call reaches 0.1 / 20, or 0.5 %, so Frc[0] comes to 15.
  const double Fx = 20 * 3000 * s;    // within the friction limit of 1.1 * 3000
  TireIF IF = RigInput(vx, 0, vRot, 3000);
  Linear_Calc(&t, &IF, 1e8);
  EXPECT_NEAR(IF.Frc[0], 0.1 / vx * Fx, 1e-9);
  EXPECT_DOUBLE_EQ(IF.slip, s);
  EXPECT_DOUBLE_EQ(IF.rRoll, 0.3);
}

TEST(LinearCalc, ForcesStayWithinTheFrictionLimits) {
  LinearTire t = MakeTire();
  // At 10 m/s the gain is 0.1 s/m, and 0.1 * 10 = 1. The state left by an earlier call then has no
  // influence on the result.
  t.lenLong = t.lenSide = 10;  // gain 1: every call reaches the target
  TireIF IF{};
  for (double vy : {-30.0, 30.0}) {
    IF = RigInput(10, vy, 10 * 1.9, 5000, 0.6);
    Linear_Calc(&t, &IF, 1e8);
    const double mu = 0.6 / 0.8;
    // The limit applies before the amplification: the side force is cut to 5000, then multiplied
    // by 1.2 and by the friction ratio 0.75, giving 4500. Lengthwise, slip 0.9 asks for 90000 and
    // is cut to 5500, which the ratio brings to 4125.
    EXPECT_NEAR(std::fabs(IF.Frc[1]), 1.0 * 5000 * 1.2 * mu, 1e-6);
    EXPECT_NEAR(IF.Frc[0], 1.1 * 5000 * mu, 1e-6);
    EXPECT_DOUBLE_EQ(IF.muRoad, mu);
  }
  // Slip is (1 - 10) / 10 = -0.9, so the lower limit applies, now with friction ratio 1.
  IF = RigInput(10, 0, 10 * 0.1, 5000);
  Linear_Calc(&t, &IF, 1e8);
  EXPECT_NEAR(IF.Frc[0], -1.1 * 5000, 1e-6);
}

TEST(LinearCalc, ZeroLoadClearsForcesSlipsAndStates) {
  LinearTire t = MakeTire();
  TireIF IF = RigInput(15, 1, 16, 4000);
  Linear_Calc(&t, &IF, 1e8);
  // Without states that differ from zero here, the checks for cleared states below would prove
  // nothing.
  ASSERT_NE(t.frcYState, 0);
  ASSERT_NE(t.frcXState, 0);
  IF = RigInput(15, 1, 16, 0);
  // Leftover values in the outputs show that the zero-load path really writes zeros instead of
  // leaving the fields alone.
  IF.Frc[0] = 123;
  IF.Frc[1] = 456;
  IF.Trq[0] = IF.Trq[1] = IF.Trq[2] = 7;
  EXPECT_EQ(Linear_Calc(&t, &IF, 1e8), 0);
  EXPECT_EQ(IF.Frc[0], 0);
  EXPECT_EQ(IF.Frc[1], 0);
  EXPECT_EQ(IF.Trq[0], 0);
  EXPECT_EQ(IF.Trq[1], 0);
  EXPECT_EQ(IF.Trq[2], 0);
  EXPECT_EQ(IF.slip, 0);
  EXPECT_EQ(IF.alpha, 0);
  EXPECT_EQ(t.frcXState, 0);
  EXPECT_EQ(t.frcYState, 0);
  EXPECT_EQ(t.trqZState, 0);
}

TEST(LinearCalc, StandingWheelHasNoSlip) {
  LinearTire t = MakeTire();
  // At 0.005 m/s the wheel counts as standing, although it turns and moves sideways. Dividing by
  // this vx would give a slip of 399.
  TireIF IF = RigInput(0.005, 0.5, 2, 4000);
  Linear_Calc(&t, &IF, 1e8);
  EXPECT_EQ(IF.slip, 0);
  EXPECT_EQ(IF.alpha, 0);
  EXPECT_EQ(IF.Frc[0], 0);
  EXPECT_EQ(IF.Frc[1], 0);
}

TEST(LinearCalc, AligningTorqueRelaxesToZero) {
  LinearTire t = MakeTire();
  // The target torque is zero even with side slip present. At 5 m/s and a length of 0.1 one call
  // removes 1 % of the state, which takes 100 to 99.
  t.trqZState = 100;
  TireIF IF = RigInput(5, 0.2, 5, 4000);
  IF.Trq[0] = IF.Trq[1] = 9;
  Linear_Calc(&t, &IF, 1e8);
  EXPECT_NEAR(IF.Trq[2], 99, 1e-12);
  EXPECT_EQ(IF.Trq[0], 0);
  EXPECT_EQ(IF.Trq[1], 0);
}

}  // namespace

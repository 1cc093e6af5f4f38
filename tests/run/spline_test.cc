// The spline tire as a kind of the utility: the adapter's creation checks and
// test-rig step, the settings completion from its tire data, and conversions
// of the bundled measurement.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "rolbench/framework/tire.h"
#include "rolbench/infofile/infofile.h"
#include "rolbench/run/run.h"
#include "rolbench/run/settings.h"
#include "rolbench/spline_tire/adapter.h"
#include "spline_tire/tydex_gen.h"
#include "support/app_fixture.h"
#include "support/program.h"
#include "support/tire_slot.h"

namespace {

namespace fs = std::filesystem;

constexpr double kV = 50 / 3.6;  // scan speed, m/s
constexpr double kDeg = 0.017453292;
constexpr double kToDeg = 57.29577951;

const std::string kMeas = std::string(ROLBENCH_SOURCE_DIR) + "/examples/meas.tdx";

std::string G(double x) {
  char buf[64];
  snprintf(buf, sizeof buf, "%g", x);
  return buf;
}

// Forces of a tire at one operating point, evaluated the way a scan drives it:
// repeated test-rig steps until the forces settle.
struct Point {
  double Fx, Fy, Tz;
};

Point Drive(TireSlot *slot, double Fz, double slip, double alpha, double camber = 0, double mu = 1) {
  TireIF IF{};
  for (int n = 0; n < 3; ++n) {
    const TireIF prev = IF;
    IF = TireIF{};
    IF.vx = kV;
    IF.vy = std::tan(alpha) * kV;
    IF.vRot = (1 + slip) * kV;
    IF.camber = camber;
    IF.muRoad = mu;
    IF.Frc[0] = prev.Frc[0];
    IF.Frc[1] = prev.Frc[1];
    IF.Frc[2] = Fz;
    IF.phase = TP_TestRig;
    EXPECT_EQ(slot->model.Calc(slot->instance, &IF, 1e8), 0);
  }
  return {IF.Frc[0], IF.Frc[1], IF.Trq[2]};
}

// A folder with the bundled measurement and a spline-tire parameter set
// naming it, shared by the tests of this file so that it is fitted once.
class MeasFolder {
 public:
  static MeasFolder &Get() {
    static MeasFolder f;
    return f;
  }
  std::string tire() const { return dir_ / "meas.tire"; }
  const fs::path &path() const { return dir_.path(); }

 private:
  MeasFolder() {
    fs::copy_file(kMeas, dir_.path() / "meas.tdx");
    dir_.Write("meas.tire",
               "#INFOFILE1 - Do not remove this line!\nFileIdent = Veltrane-Tire-TEVTIRE 2\nITFName = meas.tdx\n");
  }
  TempFolder dir_;
};

struct IdentCase {
  const char *name;
  std::string ident;
  std::string log;
};

void PrintTo(const IdentCase &c, std::ostream *os) { *os << c.name; }

class AdapterIdent : public ::testing::TestWithParam<IdentCase> {};

TEST_P(AdapterIdent, RefusesOtherKindsAndVersions) {
  const IdentCase &c = GetParam();
  LogCapture log;
  InfoHandle params;
  Info_SetString(params, "FileIdent", c.ident.c_str());
  Info_SetString(params, "ITFName", "absent.tdx");
  EXPECT_EQ(TEVTIRE_New(params, ".", 3, 1), nullptr);
  EXPECT_EQ(log.text, c.log);
  EXPECT_EQ(Log_ErrorCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    FileIdent, AdapterIdent,
    ::testing::Values(
        IdentCase{"Syntax", "Tire-TEVTIRE 2",
                  "ERROR\t\tTire 3: Wrong syntax in tire kind information (FileIdent=Tire-TEVTIRE 2)\n"},
        IdentCase{"OtherKind", "Veltrane-Tire-MF52 2",
                  "ERROR\t\tTire 3: Wrong Kind (got 'Veltrane-Tire-MF52 2', expected 'TEVTIRE 2')\n"},
        IdentCase{"KindIsCaseSensitive", "Veltrane-Tire-TevTire 2",
                  "ERROR\t\tTire 3: Wrong Kind (got 'Veltrane-Tire-TevTire 2', expected 'TEVTIRE 2')\n"},
        IdentCase{"VersionOne", "Veltrane-Tire-TEVTIRE 1",
                  "ERROR\t\tTire 3 'TEVTIRE': Wrong version (got 1, expected 2)\n"},
        IdentCase{"VersionThree", "Veltrane-Tire-TEVTIRE 3",
                  "ERROR\t\tTire 3 'TEVTIRE': Wrong version (got 3, expected 2)\n"}),
    [](const ::testing::TestParamInfo<IdentCase> &i) { return std::string(i.param.name); });

TEST(Adapter, VersionOneReachesNewThroughTheRegistry) {
  Run_RegisterKinds();
  LogCapture log;
  TempFolder dir;
  const std::string f = dir.Write("t.tire", "FileIdent = Veltrane-Tire-TEVTIRE 1\nITFName = m.tdx\n");
  OwnedTireSlot slot;
  EXPECT_EQ(Tire_New(&slot, f.c_str(), 0, 1), TN_KindFailed);
  EXPECT_EQ(log.text, "ERROR\t\tTire 0 'TEVTIRE': Wrong version (got 1, expected 2)\n");
}

TEST(Adapter, MissingOrEmptyITFNameFailsWithoutAMessage) {
  LogCapture log;
  for (const char *ident : {"Veltrane-Tire-TEVTIRE 2", "Veltrane-Tire-TEVTIRE"}) {
    InfoHandle params;
    Info_SetString(params, "FileIdent", ident);
    EXPECT_EQ(TEVTIRE_New(params, ".", 0, 1), nullptr);
    Info_SetString(params, "ITFName", "");
    EXPECT_EQ(TEVTIRE_New(params, ".", 0, 1), nullptr);
  }
  EXPECT_EQ(log.text, "");
  EXPECT_EQ(Log_ErrorCount(), 0);
}

// An unreadable file yields no tire; the library's fatal messages reach the
// log one line each.
TEST(Adapter, UnreadableMeasurementIsReportedThroughTheLog) {
  LogCapture log;
  TempFolder dir;
  InfoHandle params;
  Info_SetString(params, "FileIdent", "Veltrane-Tire-TEVTIRE 2");
  Info_SetString(params, "ITFName", "absent.tdx");
  EXPECT_EQ(TEVTIRE_New(params, dir.path().c_str(), 0, 1), nullptr);
  const std::string f = dir / "absent.tdx";
  EXPECT_EQ(log.text, "ERROR\t\tTevTire: Could not open file " + f + ": No such file or directory (101)\n"
                      "ERROR\t\tTevTire: Read input file:\n     No tiredata initialized. (101)\n"
                      "ERROR\t\tTevTire: Could not read tyre measurement " + f + ") (101)\n"
                      "ERROR\t\tTevTire: ... fatal error in TireCreateMeas. (101)\n");
}

class SplineTire : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_EQ(LoadTire(MeasFolder::Get().tire()), TN_Ok) << log.text;
    log.Take();
  }
};

TEST_F(SplineTire, CommonParametersFromTheMeasurement) {
  // The generator's constants of a 205/55 R16 tyre: KROLRAD 0.305 m, ITVS 250
  // N/mm, NOMWIDTH 205 mm, RIMDIAM 16 in, NOMDIAME 16 in + 2 x 0.55 x 205 mm;
  // ITVD is the reader's default of 1000.
  const TireCommon &tc = *static_cast<const TireCommon *>(tire.instance);
  EXPECT_EQ(tc.KinRollRadius, tydexgen::kRollRadius);
  EXPECT_EQ(tc.RadialStiffness, 250000);
  EXPECT_EQ(tc.RadialDamping, 1000);
  EXPECT_DOUBLE_EQ(tc.NomRadius, (0.4064 + 2 * 0.55 * 0.205) / 2);
  EXPECT_DOUBLE_EQ(tc.RimRadius, 0.4064 / 2);
  EXPECT_DOUBLE_EQ(tc.NomWidth, 0.205);
  EXPECT_EQ(tc.FLoadMax, 6000);
  EXPECT_EQ(tire.model.OwnContact, 1);
}

// The fitted characteristics pass through the measured points; the test rig
// finds the wanted load.
TEST_F(SplineTire, TestRigReproducesTheMeasuredPoints) {
  for (double Fz : {2000.0, 4000.0, 6000.0}) {
    for (double aDeg : {-5.5, -2.0, 0.0, 1.0, 4.5}) {
      const double a = aDeg * kDeg;
      const Point p = Drive(&tire, Fz, 0, a);
      EXPECT_NEAR(p.Fy, tydexgen::Fy(Fz, a, 0), 0.05) << Fz << " " << aDeg;
      EXPECT_NEAR(p.Tz, tydexgen::Mz(Fz, a, 0), 0.05) << Fz << " " << aDeg;
      EXPECT_NEAR(TEVTIRE_LibTire(tire.instance)->FrcWhl[2], Fz, 0.1);
    }
    for (double s : {-0.2, -0.06, 0.04, 0.3}) {
      EXPECT_NEAR(Drive(&tire, Fz, s, 0).Fx, tydexgen::Fx(Fz, s), 1.0) << Fz << " " << s;
    }
  }
}

TEST_F(SplineTire, TestRigStepOutputs) {
  TireIF IF{};
  IF.vx = kV;
  IF.vy = 0.05 * kV;
  IF.vRot = 1.1 * kV;
  IF.camber = 0.02;
  IF.muRoad = 0.9;
  IF.Frc[2] = 3000;
  IF.phase = TP_TestRig;
  ASSERT_EQ(tire.model.Calc(tire.instance, &IF, 1e8), 0);
  const st_Tire &t = *TEVTIRE_LibTire(tire.instance);
  EXPECT_EQ(IF.Frc[2], 3000);
  EXPECT_EQ(IF.muRoad, 0.9);
  EXPECT_NEAR(t.FrcWhl[2], 3000, 0.1);
  EXPECT_EQ(IF.vRot, 0);
  EXPECT_DOUBLE_EQ(IF.camber, -0.02);
  EXPECT_NEAR(IF.slip, 0.1, 1e-12);
  EXPECT_NEAR(IF.alpha, std::atan2(0.05 * kV * std::cos(0.02), kV), 1e-12);
  EXPECT_EQ(IF.Frc[0], t.FrcWhl[0]);
  EXPECT_EQ(IF.Frc[1], t.FrcWhl[1]);
  EXPECT_EQ(IF.Trq[2], t.TrqWhl[2]);
  EXPECT_EQ(IF.rRoll, tydexgen::kRollRadius);
  EXPECT_EQ(IF.trqArm, t.rLoaded);
  EXPECT_EQ(IF.onRoad, 1);
  EXPECT_NEAR(IF.CPoint[1], -t.whlPos[2] * std::tan(0.02), 1e-12);

  // A negative load is evaluated just above zero, where the tire carries nothing.
  IF.Frc[2] = -500;
  ASSERT_EQ(tire.model.Calc(tire.instance, &IF, 1e8), 0);
  EXPECT_EQ(IF.Frc[2], 0.001);
  EXPECT_NEAR(t.FrcWhl[2], 0.001, 0.1);
}

// Outside the test rig the wheel pose and speeds come from the record: the
// pose the load iteration found gives the same step again.
TEST_F(SplineTire, EnvironmentStepAtTheTestRigPose) {
  TireIF rig{};
  rig.vx = kV;
  rig.vy = -0.03 * kV;
  rig.vRot = 0.95 * kV;
  rig.camber = -0.03;
  rig.muRoad = 1;
  rig.Frc[2] = 4500;
  rig.phase = TP_TestRig;
  ASSERT_EQ(tire.model.Calc(tire.instance, &rig, 1e8), 0);
  const st_Tire &t = *TEVTIRE_LibTire(tire.instance);

  TireIF env{};
  for (int i = 0; i < 3; i++) {
    env.WhlPos[i] = t.whlPos[i];
    for (int j = 0; j < 3; j++) env.WhlRot[i][j] = t.R[3 * i + j];
  }
  env.WhlVel[0] = rig.vx;
  env.WhlVel[1] = rig.vy;
  env.omega = t.rotSpeed;
  env.muRoad = 1;
  env.phase = TP_Sim;
  ASSERT_EQ(tire.model.Calc(tire.instance, &env, 1e8), 0);
  // The relaxation of a 1e8 s step leaves a trace of the previous step only.
  EXPECT_NEAR(env.Frc[0], rig.Frc[0], 1e-6);
  EXPECT_NEAR(env.Frc[1], rig.Frc[1], 1e-6);
  EXPECT_NEAR(env.Frc[2], 4500, 0.1);
  EXPECT_NEAR(env.Trq[2], rig.Trq[2], 1e-6);
  EXPECT_DOUBLE_EQ(env.vRot, tydexgen::kRollRadius * t.rotSpeed);
}

// The flat road of the test rig has the rig's friction: half the friction
// evaluates the characteristics at twice the slip and halves the result.
TEST_F(SplineTire, RigFrictionScalesTheCharacteristics) {
  for (double Fz : {2500.0, 5000.0}) {
    EXPECT_NEAR(Drive(&tire, Fz, 0.05, 0, 0, 0.5).Fx, 0.5 * Drive(&tire, Fz, 0.1, 0).Fx, 0.5);
    const double a = 2 * kDeg;
    EXPECT_NEAR(Drive(&tire, Fz, 0, a, 0, 0.5).Fy, 0.5 * Drive(&tire, Fz, 0, 2 * a).Fy, 0.5);
  }
}

TEST_F(SplineTire, CompletionTakesTheMeasuredRanges) {
  ASSERT_EQ(Parse({"-RollResist", "FLoad", "0.02", "-kRadial", "77", "-nCamber", "3", "t"}), -1);
  Complete();
  EXPECT_EQ(log.text, "\t\tRequesting TEVTIRE parameters ...\n");
  const RunValues &s = settings.values;
  EXPECT_EQ(s.muRoad.value, 1.0);
  EXPECT_EQ(s.RadialStiffness.value, 250000);
  EXPECT_EQ(s.RadialDamping.value, 77);
  EXPECT_EQ(s.KinRollRadius.value, tydexgen::kRollRadius);
  EXPECT_DOUBLE_EQ(s.NomRadius.value, (0.4064 + 2 * 0.55 * 0.205) / 2);
  EXPECT_DOUBLE_EQ(s.RimRadius.value, 0.2032);
  EXPECT_DOUBLE_EQ(s.NomWidth.value, 0.205);
  EXPECT_DOUBLE_EQ(s.AspectRatio.value, 0.55);
  EXPECT_EQ(s.StandStillCLong.value, 0.01);
  EXPECT_EQ(s.StandStillCSide.value, 0.01);
  EXPECT_EQ(s.StandStillCAlign.value, 0.01);
  EXPECT_EQ(s.LongFrcLength.value, 0.05);
  EXPECT_EQ(s.SideFrcLength.value, 0.5);
  EXPECT_EQ(s.AlignTrqLength.value, 0.5);
  EXPECT_EQ(s.lSF2AT.value, 0);
  EXPECT_EQ(s.RadiusFz2OC.value, 0);
  // The tire's rolling resistance replaces the one of the command line.
  EXPECT_EQ(s.RollResist.kind, RR_TrqLoad);
  EXPECT_EQ(s.RollResist.factor, 0);
  EXPECT_EQ(s.FLoadMax.value, 6000);
  EXPECT_EQ(s.FLoad.max.value, 7500);
  EXPECT_DOUBLE_EQ(s.Slip.min.value, -0.3);
  EXPECT_DOUBLE_EQ(s.Slip.max.value, 0.3);
  // Slip angles reach only 6 deg, below the 0.15 rad every range is widened to.
  EXPECT_EQ(s.Alpha.min.value, -0.15);
  EXPECT_EQ(s.Alpha.max.value, 0.15);
  EXPECT_DOUBLE_EQ(s.Camber.min.value, -2 * kDeg);
  EXPECT_DOUBLE_EQ(s.Camber.max.value, 2 * kDeg);
  EXPECT_EQ(s.Description, (std::vector<std::string>{"analytic test tyre", "NOTAVAIL"}));
  // The values the tire gave are marked as its own; what the command line gave stays given.
  EXPECT_EQ(s.RadialStiffness.origin, SO_Tire);
  EXPECT_EQ(s.RadialDamping.origin, SO_Given);
  EXPECT_EQ(s.RollResist.origin, SO_Tire);
}

TEST_F(SplineTire, GivenLoadMaximumSetsTheGrid) {
  ASSERT_EQ(Parse({"-scan", "-FLoadMax", "5000", "-SlipMin", "-0.1", "t"}), -1);
  Complete();
  EXPECT_EQ(settings.values.FLoadMax.value, 5000);
  EXPECT_EQ(settings.values.FLoad.max.value, 5000);
  EXPECT_EQ(settings.values.Slip.min.value, -0.1);
  EXPECT_DOUBLE_EQ(settings.values.Slip.max.value, 0.3);
}

// A lateral-only measurement converts, and one line says that its
// longitudinal tables are the library's derivation, not measurements.
TEST(SplineProgram, LateralOnlyMeasurementSaysItsLongitudinalTablesAreDerived) {
  TempFolder dir;
  tydexgen::Block lat;
  lat.loadsKN = {2, 4, 6};
  for (int i = -8; i <= 8; i += 2) lat.slips.push_back(i);
  ASSERT_TRUE(tydexgen::WriteFile(dir / "lat.tdx", tydexgen::MeasText({lat}, true)));
  const ProgramRun run = RunProgram(
      {"-convert", "-nFLoad", "3", "-nSlip", "5", "-nAlpha", "5", "-nofidelity", "-of", "T.rt", "lat.tdx"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.out;
  const std::string line =
      "\t\tThe measurement 'lat.tdx' has no longitudinal force block: the driving and braking tables are derived, "
      "not measured\n";
  const size_t at = run.out.find(line);
  EXPECT_NE(at, std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(line, at + 1), std::string::npos) << run.out;
  // A measurement with both blocks says nothing of the kind.
  fs::copy_file(kMeas, dir.path() / "meas.tdx");
  const ProgramRun both = RunProgram(
      {"-convert", "-nFLoad", "3", "-nSlip", "5", "-nAlpha", "5", "-nofidelity", "-of", "U.rt", "meas.tdx"}, dir.path());
  EXPECT_EQ(both.status, 0) << both.out;
  EXPECT_EQ(both.out.find("derived, not measured"), std::string::npos) << both.out;
}

// Measurements the fitting cannot take are refused in their own terms: a
// value no measurement has by file, block and line; a file without a block
// left to fit by saying so.
TEST(SplineProgram, MeasurementFaultsAreNamedWhereTheyAre) {
  TempFolder dir;
  tydexgen::Block lon;
  lon.lateral = false;
  lon.loadsKN = {2, 4};
  for (int i = -20; i <= 20; i += 5) lon.slips.push_back(i);
  tydexgen::Block lat;
  lat.loadsKN = {2, 4};
  for (int i = -8; i <= 8; i += 4) lat.slips.push_back(i);
  const std::string text = tydexgen::MeasText({lon, lat}, true);
  // The third row of the second block, and its line number.
  std::vector<std::string> lines;
  {
    std::string::size_type from = 0;
    for (auto at = text.find('\n'); at != std::string::npos; from = at + 1, at = text.find('\n', from)) {
      lines.push_back(text.substr(from, at - from));
    }
  }
  size_t row = 0;
  for (size_t i = 0, blocks = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("**MEASURDATA", 0) == 0 && ++blocks == 2) {
      row = i + 3;
      break;
    }
  }
  ASSERT_GT(row, 0u);
  for (const char *bad : {"nan", "inf", "-inf", "1e308"}) {
    std::vector<std::string> edited = lines;
    // The row's first value is the slip angle.
    const size_t first = edited[row].find_first_not_of(' ');
    edited[row].replace(first, edited[row].find(' ', first) - first, bad);
    std::string file;
    for (const std::string &l : edited) file += l + "\n";
    ASSERT_TRUE(tydexgen::WriteFile(dir / "bad.tdx", file));
    const ProgramRun run = RunProgram({"-convert", "-nofidelity", "-of", "T.rt", "bad.tdx"}, dir.path());
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_NE(run.out.find("bad.tdx, block 2, line " + std::to_string(row + 1) + ": value '" + bad +
                           "' of channel SLIPANGL is no measured value"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("Scanning tire"), std::string::npos) << run.out;
  }
  // The only block lacks its FZ channel, so nothing is left to fit.
  std::string noLoad = tydexgen::MeasText({lon}, true);
  const size_t fz = noLoad.find("\nFZ ");
  ASSERT_NE(fz, std::string::npos);
  noLoad.erase(fz + 1, noLoad.find('\n', fz + 1) - fz);
  ASSERT_TRUE(tydexgen::WriteFile(dir / "noload.tdx", noLoad));
  const ProgramRun run = RunProgram({"-convert", "-nofidelity", "-of", "T.rt", "noload.tdx"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("noload.tdx': no block with a force channel, a slip channel and FZ is left to fit\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("FLoadMax"), std::string::npos) << run.out;
}

// The road of the overview: a raw measurement converted into a table tire.
TEST(SplineProgram, ConvertsTheMeasurement) {
  TempFolder dir;
  fs::copy_file(kMeas, dir.path() / "meas.tdx");
  fs::create_directories(dir.path() / "out");
  // The listing and the conversion's own lines; the fidelity check after it has tests of its own.
  const ProgramRun run = RunProgram(
      {"-c", "-convert", "-nFLoad", "7", "-nSlip", "11", "-nAlpha", "9", "-nofidelity", "-of", "out/T.rt", "meas.tdx"},
      dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The wrapper in the temporary folder has a new name in every run.
  const std::string wrapper = (fs::temp_directory_path() / "meas.tdx.").string();
  std::string out = run.out;
  const std::string listed = "\t\tInputFile =            " + wrapper;
  const size_t at = out.find(listed);
  ASSERT_NE(at, std::string::npos) << out;
  const size_t from = at + listed.size();
  out.replace(from, out.find('\n', from) - from, "XXXXXX.tmp");
  EXPECT_EQ(out,
            "\t\tInitialize tire 'meas.tdx'\n"
            "\t\tRequesting TEVTIRE parameters ...\n"
            "\t\tInputFile =            " + wrapper + "XXXXXX.tmp\n"
            "\t\tOutputFile =           out/T.rt\n"
            "\t\tOutputFileScan =       out/T.rt\n"
            "\t\tKinRollRadius =        0.305\n"
            "\t\tRadial.Stiffness =     250000\n"
            "\t\tRadial.Damping =       1000\n"
            "\t\tLongFrc.Length =       0.05\n"
            "\t\tSideFrc.Length =       0.5\n"
            "\t\tAlignTrq.Length =      0.5\n"
            "\t\tAligningTrq.lSF2AT =   0\n"
            "\t\tOverturningCouple.Radius_Fz2OC =   0\n"
            "\t\tFLoadMax =             6000\n"
            "\t\tNomRadius =            0.31595\n"
            "\t\tRimRadius =            0.2032\n"
            "\t\tNomWidth =             0.205\n"
            "\t\tAspectRatio =          0.55\n"
            "\t\tmuRoad =               1 (the tire's)\n"
            "\t\tRollResist.Kind =      TrqLoad\n"
            "\t\tRollResist.Factor =    0 (the tire's)\n"
            "\t\tFLoad =          7  [ 0 to 7500 N ]\n"
            "\t\tSlip =          11  [ -0.3 to 0.3 ]\n"
            "\t\tAlpha =          9  [ " +
                G(-0.15 * kToDeg) + " to " + G(0.15 * kToDeg) +
                " deg ]\n"
                // One camber, at 0: the conversion's node, not the measured range.
                "\t\tCamber =         1  [ 0 to 0 deg ]\n"
                "\t\tScanning tire ...\n"
                "\t\tBuild up tire parameters\n"
                "\t\tWriting tire mapping 'out/T.rt.bin'\n"
                "\t\tWriting tire 'out/T.rt'\n");
  EXPECT_FALSE(fs::exists(dir.path() / "meas.tdx.tmp"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2);
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "out/T.rt.bin"));
  const std::string rt = ReadWholeFile(dir.path() / "out/T.rt");
  EXPECT_NE(rt.find("Description:\r\n\tanalytic test tyre\r\n\tNOTAVAIL\r\n\tBased on 'meas.tdx'\r\n"),
            std::string::npos)
      << rt;
  EXPECT_NE(rt.find("\r\nmuRoad = 1\r\n"), std::string::npos) << rt;
  EXPECT_NE(rt.find("\r\nFLoadMax = 6000\r\n"), std::string::npos) << rt;
}

// A measurement whose system exceeds the fitting's memory budget is refused
// before any fitting: with 1 MiB the packed system may have N^2 + 9 N <= 2^18,
// N <= 507 unknowns, 497 points besides the 10 polynomial terms.
TEST(SplineProgram, AMeasurementBeyondTheFittingsMemoryIsRefusedBeforeFitting) {
  TempFolder dir;
  fs::copy_file(kMeas, dir.path() / "meas.tdx");
  fs::create_directories(dir.path() / "out");
  setenv("ROLBENCH_FIT_MEMORY_MB", "1", 1);
  const ProgramRun run = RunProgram({"-convert", "-of", "out/T.rt", "meas.tdx"}, dir.path());
  unsetenv("ROLBENCH_FIT_MEMORY_MB");
  EXPECT_EQ(run.status, 2);
  const std::string head = "ERROR\t\tTevTire: Measurement too large for the fitting: the lateral force has ";
  const size_t at = run.out.find(head);
  ASSERT_NE(at, std::string::npos) << run.out;
  int points = 0, mib = 0;
  ASSERT_EQ(std::sscanf(run.out.c_str() + at + head.size(),
                        "%d points with the fitting's own, its system would need %d MiB", &points, &mib),
            2)
      << run.out;
  EXPECT_GT(points, 497);
  // (points + 10)(points + 11) / 2 doubles and 32 bytes a row.
  const double need = ((points + 10.0) * (points + 11.0) / 2 * 8 + 32.0 * (points + 10)) / 1048576;
  EXPECT_EQ(mib, std::lround(need));
  EXPECT_NE(run.out.find("; the fitting takes at most 497 points (memory budget 1 MiB, environment variable "
                         "ROLBENCH_FIT_MEMORY_MB) (101)\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("Scanning tire"), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(dir.path() / "out/T.rt"));
}

// The converted table tire gives the spline tire's forces at the grid points,
// less the zero-slip offsets the conversion removes.
TEST(SplineProgram, TableTireReproducesTheSplineTireAtTheGridPoints) {
  Run_RegisterKinds();
  const MeasFolder &meas = MeasFolder::Get();
  const int nLoad = 4, nSlip = 7, nAlpha = 7;
  const ProgramRun run = RunProgram({"-convert", "-nFLoad", std::to_string(nLoad), "-nSlip", std::to_string(nSlip),
                                     "-nAlpha", std::to_string(nAlpha), "-of", "T.rt", "meas.tdx"},
                                    meas.path());
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;

  LogCapture log;
  OwnedTireSlot spline, table;
  ASSERT_EQ(Tire_New(&spline, meas.tire().c_str(), 0, TS_Left), TN_Ok) << log.text;
  ASSERT_EQ(Tire_New(&table, (meas.path() / "T.rt").c_str(), 0, TS_Left), TN_Ok) << log.text;
  // The grids of the listing: loads 0 to 7500 N, slip -0.3 to 0.3, slip angles -0.15 to 0.15 rad.
  const double FzMax = 7500, sMax = 0.3, aMax = 0.15;
  // The table holds single-precision values, settled to 1 N (0.05 N m) by the conversion.
  const double tolF = 1.5, tolT = 0.1;
  for (int i = 1; i < nLoad; i++) {
    const double Fz = i * FzMax / (nLoad - 1);
    const Point zero = Drive(&spline, Fz, 0, 0);
    for (int j = 0; j < nAlpha; j++) {
      const double a = -aMax + j * (2 * aMax / (nAlpha - 1));
      const Point s = Drive(&spline, Fz, 0, a), t = Drive(&table, Fz, 0, a);
      EXPECT_NEAR(t.Fy, s.Fy - zero.Fy, tolF) << Fz << " " << a;
      EXPECT_NEAR(t.Tz, s.Tz - zero.Tz, tolT) << Fz << " " << a;
    }
    for (int j = 0; j < nSlip; j++) {
      const double k = -sMax + j * (2 * sMax / (nSlip - 1));
      EXPECT_NEAR(Drive(&table, Fz, k, 0).Fx, Drive(&spline, Fz, k, 0).Fx - zero.Fx, tolF) << Fz << " " << k;
    }
  }
  fs::remove(meas.path() / "T.rt");
  fs::remove(meas.path() / "T.rt.bin");
}

TEST(SplineProgram, MeasurementThatEndsTheProcessLeavesNoTemporaryFile) {
  TempFolder dir;
  dir.Write("bad.tdx", "**HEADER\n**MEASURCHANNELS\nFZ        Wheel load                    N\n**MEASURDATA\n"
                       " 1000\n**END\n");
  const ProgramRun run = RunProgram({"-convert", "-of", "T.rt", "bad.tdx"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("ERROR\t\tTevTire: Either FX nor FY specified, please correct the **MEASURCHANNELS (101)\n"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(fs::exists(dir.path() / "bad.tdx.tmp"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

// A file of the old wrapper name beside the measurement neither stops the run nor changes.
TEST(SplineProgram, ExistingTemporaryFileOfTheMeasurementStays) {
  TempFolder dir;
  fs::copy_file(kMeas, dir.path() / "meas.tdx");
  dir.Write("meas.tdx.tmp", "mine\n");
  const ProgramRun run =
      RunProgram({"-convert", "-nFLoad", "2", "-nSlip", "3", "-nAlpha", "3", "-of", "T.rt", "meas.tdx"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(ReadWholeFile(dir.path() / "meas.tdx.tmp"), "mine\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 4);
}

}  // namespace

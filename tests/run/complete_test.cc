#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "rolbench/app/run.h"
#include "rolbench/app/settings.h"
#include "rolbench/framework/tire.h"
#include "rolbench/magic_formula/magic_formula.h"
#include "support/program.h"
#include "support/app_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string kMFExample = std::string(ROLBENCH_SOURCE_DIR) + "/examples/mf52_205_60R15.tire";

// The example property file: UNLOADED_RADIUS 0.3135, RIM_RADIUS 0.1905,
// WIDTH 0.205, FNOMIN 4000, VERTICAL_STIFFNESS 210000, VERTICAL_DAMPING 50,
// BREFF 8.4, DREFF 0.27, FREFF 0.07, KPU -1..1, ALP -0.35..0.35 rad,
// CAM -0.1..0.1 rad, FZMAX 8000, LMUX = LMUY = LSGKP = LSGAL = 1.
const double kRe = 0.3135 - (4000.0 / 210000.0) * (0.27 * std::atan(8.4) + 0.07);

std::string G(double x) {
  char buf[64];
  snprintf(buf, sizeof buf, "%g", x);
  return buf;
}

class MagicFormulaCompletion : public AppTest {
 protected:
  static void SetUpTestSuite() {
    if (Model_Lookup(MC_Tire, "MF52") == nullptr) MF_Register();
  }

  void Load(std::vector<const char *> words) {
    words.push_back(kMFExample.c_str());
    ASSERT_EQ(Parse(words), -1);
    ASSERT_EQ(Tire_New(&Util.Tire, kMFExample.c_str(), 0, TS_Left), TN_Ok) << log.text;
    log.Take();
  }
};

TEST_F(MagicFormulaCompletion, FillsWhatTheCommandLineLeftOpenFromThePropertyFile) {
  Load({"-SlipMax", "0.2", "-kRadial", "75", "-AlphaMin", "-10"});
  Run_CompleteSettings();
  EXPECT_EQ(log.text, "\t\tRequesting MF52 parameters ...\n");
  const UtilSettings &s = Settings;
  EXPECT_EQ(s.muRoad.value, 1.0);
  EXPECT_EQ(s.Radial.Stiffness.value, 210000);
  EXPECT_EQ(s.Radial.Damping.value, 75);
  EXPECT_DOUBLE_EQ(s.KinRollRadius.value, kRe);
  EXPECT_DOUBLE_EQ(s.NomRadius.value, 0.3135);
  EXPECT_DOUBLE_EQ(s.RimRadius.value, 0.1905);
  EXPECT_DOUBLE_EQ(s.NomWidth.value, 0.205);
  EXPECT_DOUBLE_EQ(s.AspectRatio.value, (0.3135 - 0.1905) / 0.205);
  EXPECT_EQ(s.SlipMin.value, -1.0);
  EXPECT_EQ(s.SlipMax.value, 0.2);
  EXPECT_DOUBLE_EQ(s.AlphaMin.value, -10 * 0.017453292);
  EXPECT_DOUBLE_EQ(s.AlphaMax.value, 0.35);
  EXPECT_DOUBLE_EQ(s.CamberMin.value, -0.1);
  EXPECT_DOUBLE_EQ(s.CamberMax.value, 0.1);
  EXPECT_EQ(s.FLoadMax.value, 8000);
  EXPECT_EQ(s.GridFLoadMax.value, 10000);
  // The example's relaxation equations at nominal load: PTX1 1.2, PTY1 1.8,
  // PTY2 1.5, R0 0.3135, LFZO, LSGKP and LSGAL 1 (0.376 m and 0.521 m).
  EXPECT_DOUBLE_EQ(s.LongFrc.Length.value, 1.2 * 0.3135);
  EXPECT_DOUBLE_EQ(s.SideFrc.Length.value, 1.8 * std::sin(2 * std::atan(1 / 1.5)) * 0.3135);
  EXPECT_DOUBLE_EQ(s.AlignTrq.Length.value, s.SideFrc.Length.value);
  // Neither the Magic Formula data nor the common parameters carry these.
  EXPECT_EQ(s.StandStill.cLong.given, 0);
  EXPECT_EQ(s.AligningTrq.lSF2AT.given, 0);
  EXPECT_EQ(s.RollResist.given, 0);
  for (const UtilValue *v : {&s.muRoad, &s.KinRollRadius, &s.RimRadius, &s.AspectRatio, &s.SlipMin, &s.CamberMax,
                             &s.GridFLoadMax, &s.AlignTrq.Length})
    EXPECT_EQ(v->given, 1);
}

TEST_F(MagicFormulaCompletion, GivenLoadsAndFrictionStay) {
  Load({"-FLoadMax", "6000", "-muRoad", "0.8", "-NomRadius", "0.3"});
  Run_CompleteSettings();
  EXPECT_EQ(Settings.FLoadMax.value, 6000);
  EXPECT_EQ(Settings.GridFLoadMax.value, 6000);
  EXPECT_EQ(Settings.muRoad.value, 0.8);
  EXPECT_EQ(Settings.NomRadius.value, 0.3);
  // The rim radius comes from the property file, not from the given radius.
  EXPECT_DOUBLE_EQ(Settings.RimRadius.value, 0.1905);
}

// The timing preset writes its operating point without marking it given, so
// the property file's lower range limits replace it; the load is no range
// limit of the completion and stays, as does a limit given after the mode.
TEST_F(MagicFormulaCompletion, TimingPointFromThePropertyFileRanges) {
  Load({"-perf", "-CamberMin", "1"});
  Run_CompleteSettings();
  const UtilSettings &s = Settings;
  EXPECT_EQ(s.SlipMin.value, -1.0);
  EXPECT_DOUBLE_EQ(s.AlphaMin.value, -0.35);
  EXPECT_EQ(s.CamberMin.value, 1 * 0.017453292);
  EXPECT_EQ(s.FLoadMin.value, 5000);
  EXPECT_DOUBLE_EQ(s.ScanSpeed, 100 / 3.6);
  EXPECT_EQ(s.PerfCount, 10000);
}

TEST_F(MagicFormulaCompletion, OtherKindsAreNotAskedForMagicFormulaData) {
  TireCommon tc;
  TireCommon_Init(&tc);
  Util.Tire.instance = &tc;
  Util.Tire.model.New = [](tInfo *, const char *, int, int) -> void * { return nullptr; };
  Run_CompleteSettings();
  Util.Tire = TireSlot{};
  EXPECT_EQ(log.text, "");
  EXPECT_EQ(Settings.SlipMin.given, 0);
  EXPECT_EQ(Settings.SlipMin.value, -0.31);
}

// The listing of a conversion of the bundled example, from the command of the README.
TEST(MagicFormulaProgram, ConversionListsThePropertyFileRanges) {
  TempFolder dir;
  fs::create_directories(dir.path() / "examples");
  fs::create_directories(dir.path() / "out");
  for (const char *f : {"mf52_205_60R15.tire", "mf52_205_60R15.tir"})
    fs::copy_file(std::string(ROLBENCH_SOURCE_DIR) + "/examples/" + f, dir.path() / "examples" / f);
  // The listing and the conversion's own lines; the fidelity check after it has tests of its own.
  const ProgramRun run = RunProgram(
      {"-c", "-convert", "-SlipMax", "0.2", "-nofidelity", "-of", "out/T.rt", "examples/mf52_205_60R15.tire"},
      dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "\t\tInitialize tire 'examples/mf52_205_60R15.tire'\n"
            "\t\tRequesting MF52 parameters ...\n"
            "\t\tInputFile =            examples/mf52_205_60R15.tire\n"
            "\t\tOutputFile =           out/T.rt\n"
            "\t\tOutputFileScan =       out/T.rt\n"
            "\t\tKinRollRadius =        " +
                G(kRe) +
                "\n"
                "\t\tRadial.Stiffness =     210000\n"
                "\t\tRadial.Damping =       50\n"
                "\t\tLongFrc.Length =       0.3762\n"
                "\t\tSideFrc.Length =       0.520892\n"
                "\t\tAlignTrq.Length =      0.520892\n"
                "\t\tAligningTrq.lSF2AT =   0\n"
                "\t\tOverturningCouple.Radius_Fz2OC =   0\n"
                "\t\tFLoadMax =             8000\n"
                "\t\tNomRadius =            0.3135\n"
                "\t\tRimRadius =            0.1905\n"
                "\t\tNomWidth =             0.205\n"
                "\t\tAspectRatio =          0.6\n"
                "\t\tEquations =            Magic Formula 5.2\n"
                "\t\tRollResist.Kind =      TrqLoad\n"
                "\t\tRollResist.Factor =    0.01\n"
                "\t\tFLoad =         32  [ 0 to 10000 N ]\n"
                "\t\tSlip =         128  [ -1 to 0.2 ]\n"
                "\t\tAlpha =        128  [ " +
                G(-0.35 * 57.29577951) + " to " + G(0.35 * 57.29577951) +
                " deg ]\n"
                "\t\tCamber =         1  [ " +
                G(-0.1 * 57.29577951) + " to " + G(0.1 * 57.29577951) +
                " deg ]\n"
                "\t\tScanning tire ...\n"
                "\t\tBuild up tire parameters\n"
                "\t\tWriting tire mapping 'out/T.rt.bin'\n"
                "\t\tWriting tire 'out/T.rt'\n");
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "out/T.rt"));
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "out/T.rt.bin"));
  const std::string rt = ReadWholeFile(dir.path() / "out/T.rt");
  EXPECT_NE(rt.find("\r\nRadial.Stiffness = 210000\r\n"), std::string::npos) << rt;
  EXPECT_NE(rt.find("\r\nFLoadMax = 8000\r\n"), std::string::npos) << rt;
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "rolbench/framework/tire.h"
#include "rolbench/run/run.h"
#include "rolbench/run/settings.h"
#include "support/app_fixture.h"
#include "support/program.h"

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
  void Load(std::vector<const char *> words) {
    words.push_back(kMFExample.c_str());
    ASSERT_EQ(Parse(words), -1);
    ASSERT_EQ(LoadTire(kMFExample), TN_Ok) << log.text;
    log.Take();
  }
};

TEST_F(MagicFormulaCompletion, FillsWhatTheCommandLineLeftOpenFromThePropertyFile) {
  Load({"-SlipMax", "0.2", "-kRadial", "75", "-AlphaMin", "-10", "-nCamber", "3"});
  Complete();
  EXPECT_EQ(log.text, "\t\tRequesting MF52 parameters ...\n");
  EXPECT_EQ(settings.TireEquations, 52);
  const RunValues &s = settings.values;
  EXPECT_EQ(s.muRoad.value, 1.0);
  EXPECT_EQ(s.RadialStiffness.value, 210000);
  EXPECT_EQ(s.RadialDamping.value, 75);
  EXPECT_DOUBLE_EQ(s.KinRollRadius.value, kRe);
  EXPECT_DOUBLE_EQ(s.NomRadius.value, 0.3135);
  EXPECT_DOUBLE_EQ(s.RimRadius.value, 0.1905);
  EXPECT_DOUBLE_EQ(s.NomWidth.value, 0.205);
  EXPECT_DOUBLE_EQ(s.AspectRatio.value, (0.3135 - 0.1905) / 0.205);
  EXPECT_EQ(s.Slip.min.value, -1.0);
  EXPECT_EQ(s.Slip.max.value, 0.2);
  EXPECT_DOUBLE_EQ(s.Alpha.min.value, -10 * 0.017453292);
  EXPECT_DOUBLE_EQ(s.Alpha.max.value, 0.35);
  EXPECT_DOUBLE_EQ(s.Camber.min.value, -0.1);
  EXPECT_DOUBLE_EQ(s.Camber.max.value, 0.1);
  EXPECT_EQ(s.FLoadMax.value, 8000);
  EXPECT_EQ(s.FLoad.max.value, 10000);
  // The example's relaxation equations at nominal load: PTX1 1.2, PTY1 1.8,
  // PTY2 1.5, R0 0.3135, LFZO, LSGKP and LSGAL 1 (0.376 m and 0.521 m).
  EXPECT_DOUBLE_EQ(s.LongFrcLength.value, 1.2 * 0.3135);
  EXPECT_DOUBLE_EQ(s.SideFrcLength.value, 1.8 * std::sin(2 * std::atan(1 / 1.5)) * 0.3135);
  EXPECT_DOUBLE_EQ(s.AlignTrqLength.value, s.SideFrcLength.value);
  // Neither the Magic Formula data nor the common parameters carry these.
  EXPECT_EQ(s.StandStillCLong.origin, SO_Default);
  EXPECT_EQ(s.lSF2AT.origin, SO_Default);
  // The example's rolling resistance: QSY1 0.01 alone, My = 0.01 · R0 · Fz,
  // kept as the factor f of f · Fz · KinRollRadius.
  EXPECT_EQ(s.RollResist.origin, SO_Tire);
  EXPECT_EQ(s.RollResist.kind, RR_TrqLoad);
  EXPECT_NEAR(s.RollResist.factor, 0.01 * 0.3135 / kRe, 1e-9);
  // A 5.2 tire has no inflation pressure to complete.
  EXPECT_EQ(s.InflPres.origin, SO_Default);
  // The equations apply LMUX and LMUY themselves: the road friction stays the utility's 1.
  EXPECT_EQ(s.muRoad.origin, SO_Default);
  for (const RunValue *v : {&s.KinRollRadius, &s.RimRadius, &s.AspectRatio, &s.Slip.min, &s.Camber.max,
                            &s.FLoad.max, &s.AlignTrqLength})
    EXPECT_EQ(v->origin, SO_Tire);
  for (const RunValue *v : {&s.RadialDamping, &s.Slip.max, &s.Alpha.min}) EXPECT_EQ(v->origin, SO_Given);
  // The request stays as it was typed.
  EXPECT_EQ(request.values.muRoad.origin, SO_Default);
  EXPECT_EQ(request.values.Slip.min.value, -0.31);
}

TEST_F(MagicFormulaCompletion, GivenLoadsAndFrictionStay) {
  Load({"-FLoadMax", "6000", "-muRoad", "0.8", "-NomRadius", "0.3"});
  Complete();
  const RunValues &s = settings.values;
  EXPECT_EQ(s.FLoadMax.value, 6000);
  EXPECT_EQ(s.FLoad.max.value, 6000);
  EXPECT_EQ(s.muRoad.value, 0.8);
  EXPECT_EQ(s.NomRadius.value, 0.3);
  // The rim radius comes from the property file, not from the given radius.
  EXPECT_DOUBLE_EQ(s.RimRadius.value, 0.1905);
}

// The timing preset writes its operating point without marking it given, so
// the property file's lower range limits replace it; the load is no range
// limit of the completion and stays, as does a limit given after the mode.
TEST_F(MagicFormulaCompletion, TimingPointFromThePropertyFileRanges) {
  Load({"-perf", "-CamberMin", "1"});
  Complete();
  const RunValues &s = settings.values;
  EXPECT_EQ(s.Slip.min.value, -1.0);
  EXPECT_DOUBLE_EQ(s.Alpha.min.value, -0.35);
  EXPECT_EQ(s.Camber.min.value, 1 * 0.017453292);
  EXPECT_EQ(s.FLoad.min.value, 5000);
  EXPECT_DOUBLE_EQ(s.ScanSpeed, 100 / 3.6);
  EXPECT_EQ(s.PerfCount, 10000);
}

TEST_F(MagicFormulaCompletion, OtherKindsAreNotAskedForMagicFormulaData) {
  TireCommon tc;
  TireCommon_Init(&tc);
  tire.instance = &tc;
  tire.model.New = [](tInfo *, const char *, int, int) -> void * { return nullptr; };
  Complete();
  tire = TireSlot{};
  EXPECT_EQ(log.text, "");
  EXPECT_EQ(settings.TireEquations, 0);
  EXPECT_EQ(settings.values.Slip.min.origin, SO_Default);
  EXPECT_EQ(settings.values.Slip.min.value, -0.31);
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
                "\t\tmuRoad =               1 (the utility's default)\n"
                "\t\tEquations =            Magic Formula 5.2\n"
                "\t\tRollResist.Kind =      TrqLoad\n"
                "\t\tRollResist.Factor =    " +
                G(0.01 * 0.3135 / kRe) +
                " (the tire's)\n"
                "\t\tFLoad =         32  [ 0 to 10000 N ]\n"
                "\t\tSlip =         128  [ -1 to 0.2 ]\n"
                "\t\tAlpha =        128  [ " +
                G(-0.35 * 57.29577951) + " to " + G(0.35 * 57.29577951) +
                " deg ]\n"
                // One camber, at 0: the conversion's node, not the file's range.
                "\t\tCamber =         1  [ 0 to 0 deg ]\n"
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

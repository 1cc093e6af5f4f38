#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "rolbench/app/run.h"
#include "rolbench/app/settings.h"
#include "support/program.h"
#include "support/app_fixture.h"

namespace {

class Completion : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    TireCommon_Init(&tc);
    tc.RadialStiffness = 250000;
    tc.RadialDamping = 320;
    tc.NomRadius = 0.33;
    tc.NomWidth = 0.24;
    tc.FLoadMax = 6400;
    tc.KinRollRadius = 0.321;
    Util.Tire.instance = &tc;
  }

  TireCommon tc;
};

TEST_F(Completion, TakesWhatTheCommandLineLeftOpenFromTheTire) {
  ASSERT_EQ(Parse({"-scan", "-kRadial", "500", "-AspectRatio", "0.5", "t.tir"}), -1);
  Run_CompleteSettings();
  const UtilSettings &s = Settings;
  EXPECT_EQ(s.Radial.Stiffness.value, 250000);
  EXPECT_EQ(s.Radial.Damping.value, 500);
  EXPECT_EQ(s.NomRadius.value, 0.33);
  EXPECT_EQ(s.NomWidth.value, 0.24);
  EXPECT_EQ(s.FLoadMax.value, 6400);
  EXPECT_EQ(s.GridFLoadMax.value, 6400);
  EXPECT_DOUBLE_EQ(s.RimRadius.value, 0.33 - 0.24 * 0.5);
  // Neither the rolling radius nor the friction come from the common parameters.
  EXPECT_EQ(s.KinRollRadius.value, 0.295);
  EXPECT_EQ(s.muRoad.value, 1.0);
  EXPECT_EQ(s.Radial.Stiffness.given, 1);
  EXPECT_EQ(s.RimRadius.given, 1);
  EXPECT_EQ(s.KinRollRadius.given, 0);
}

TEST_F(Completion, GivenLoadsStay) {
  ASSERT_EQ(Parse({"-FLoadMax", "8000", "-NomRadius", "0.3", "t.tir"}), -1);
  Run_CompleteSettings();
  EXPECT_EQ(Settings.FLoadMax.value, 8000);
  EXPECT_EQ(Settings.GridFLoadMax.value, 8000);
  EXPECT_DOUBLE_EQ(Settings.RimRadius.value, 0.3 - 0.24 * 0.55);
}

TEST_F(Completion, ClampsLoadAndAngles) {
  ASSERT_EQ(Parse({"-FLoadMin", "-100", "-AlphaMax", "120", "-AlphaMin", "-95", "-CamberMin", "-100", "-CamberMax",
                   "91", "t.tir"}),
            -1);
  Run_CompleteSettings();
  const double halfPi = std::numbers::pi / 2;
  EXPECT_EQ(Settings.FLoadMin.value, 0);
  EXPECT_EQ(Settings.AlphaMax.value, halfPi);
  EXPECT_EQ(Settings.AlphaMin.value, -halfPi);
  EXPECT_EQ(Settings.CamberMin.value, -halfPi);
  EXPECT_EQ(Settings.CamberMax.value, halfPi);

  SetUp();
  ASSERT_EQ(Parse({"-FLoadMin", "100", "-AlphaMax", "20", "t.tir"}), -1);
  Run_CompleteSettings();
  EXPECT_EQ(Settings.FLoadMin.value, 100);
  EXPECT_EQ(Settings.AlphaMax.value, 20 * 0.017453292);
}

TEST_F(Completion, ListingShowsTheCompletedSettings) {
  ASSERT_EQ(Parse({"-c", "-scan", "-nSlip", "12.7", "-AlphaMin", "-10", "-RollResist", "FVelocity", "0.015", "-of",
                   "o\\scan", "t.tir"}),
            -1);
  Run_CompleteSettings();
  log.Take();
  Settings_List();
  EXPECT_EQ(log.text,
            "\t\tInputFile =            t.tir\n"
            "\t\tOutputFile =           o/scan\n"
            "\t\tOutputFileScan =       o/scan\n"
            "\t\tKinRollRadius =        0.295\n"
            "\t\tRadial.Stiffness =     250000\n"
            "\t\tRadial.Damping =       320\n"
            "\t\tLongFrc.Length =       0.05\n"
            "\t\tSideFrc.Length =       0.1\n"
            "\t\tAlignTrq.Length =      0.1\n"
            "\t\tAligningTrq.lSF2AT =   0\n"
            "\t\tOverturningCouple.Radius_Fz2OC =   0\n"
            "\t\tFLoadMax =             6400\n"
            "\t\tNomRadius =            0.33\n"
            "\t\tRimRadius =            0.198\n"
            "\t\tNomWidth =             0.24\n"
            "\t\tAspectRatio =          0.55\n"
            "\t\tRollResist.Kind =      FVelocity\n"
            "\t\tRollResist.Factor =    0.015\n"
            "\t\tFLoad =          5  [ 0 to 6400 N ]\n"
            "\t\tSlip =          12  [ -0.31 to 0.31 ]\n"
            "\t\tAlpha =        131  [ -10 to 31 deg ]\n"
            "\t\tCamber =         1  [ 0 to 0 deg ]\n");
}

TEST_F(Completion, ListingWithoutOutputNames) {
  ASSERT_EQ(Parse({"-scan", "-nCamber", "0.5", "-RollResist", "TrqVelocity", "2", "t.tir"}), -1);
  log.Take();
  Settings_List();
  const std::string text = log.text;
  EXPECT_NE(text.find("\t\tOutputFile =           \n\t\tOutputFileScan =       \n"), std::string::npos);
  EXPECT_NE(text.find("\t\tRollResist.Kind =      TrqVelocity\n\t\tRollResist.Factor =    2\n"), std::string::npos);
  // The count is listed as given, before a mode reduces it to one point.
  EXPECT_NE(text.find("\t\tCamber =         0  [ 0 to 0 deg ]\n"), std::string::npos);
}

using AppEnd = AppTest;

TEST_F(AppEnd, RemovesOnlyTheTemporaryInputItMadeAndDestroysTheHandles) {
  namespace fs = std::filesystem;
  TempFolder dir;
  const std::string kept = dir / "app_end_kept.tire";
  const std::string temporary = dir / "app_end_kept.tire.tmp";
  std::ofstream(kept) << "x\n";
  std::ofstream(temporary) << "x\n";

  // A differing input name alone does not make a file temporary.
  Util.InFNameOrig = kept;
  Util.InFName = temporary;
  Util.InInf = Info_Create();
  Util.OutInf = Info_Create();
  App_End();
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(temporary));
  EXPECT_EQ(Util.InInf, nullptr);
  EXPECT_EQ(Util.OutInf, nullptr);

  fs::remove(temporary);
  Util.InFName = kept;
  std::ofstream(kept) << "**MEASURCHANNELS\n";
  ASSERT_EQ(Input_Probe(), 0);
  const std::string wrapper = Util.InFName;
  EXPECT_EQ(wrapper, Util.TmpFName);
  ASSERT_TRUE(fs::exists(wrapper));
  App_End();
  EXPECT_FALSE(fs::exists(wrapper));
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_EQ(Util.TmpFName, "");
  fs::remove(kept);
}

}  // namespace

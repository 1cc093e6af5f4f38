/*
 * Checks how a run's settings are completed and listed, and when a run's input deletes its
 * temporary file. The completion tests parse a command line, let Complete() fill the open values
 * from a tire held by the fixture, then compare the values, their origins or the listing text. A
 * Parse result of -1 is what these tests need to go on. The last test works on RunInput alone,
 * whose scope end matters as much as its calls.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "rolbench/run/run.h"
#include "rolbench/run/settings.h"
#include "support/app_fixture.h"
#include "support/temp_folder.h"

namespace {

// Fixture with a tire whose common parameters are known numbers, so a completed value can be
// traced to the command line, the tire or a default. SetUp may be called again within a test to
// start over with the same tire.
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
    // Differs from the default 0.295, so a test can tell which of the two was taken.
    tc.KinRollRadius = 0.321;
    // The tire only points at tc, which as a fixture member outlives each test body.
    tire.instance = &tc;
  }

  TireCommon tc;
};

TEST_F(Completion, TakesWhatTheCommandLineLeftOpenFromTheTire) {
  ASSERT_EQ(Parse({"-scan", "-kRadial", "500", "-AspectRatio", "0.5", "t.tir"}), -1);
  Complete();
  const RunValues &s = settings.values;
  EXPECT_EQ(s.RadialStiffness.value, 250000);
  // The given 500 wins over the tire's 320.
  EXPECT_EQ(s.RadialDamping.value, 500);
  EXPECT_EQ(s.NomRadius.value, 0.33);
  EXPECT_EQ(s.NomWidth.value, 0.24);
  EXPECT_EQ(s.FLoadMax.value, 6400);
  // The upper end of the load range follows FLoadMax when neither is given.
  EXPECT_EQ(s.FLoad.max.value, 6400);
  // Nominal radius less the section height, width times aspect ratio: 0.33 - 0.24 * 0.5 = 0.21.
  EXPECT_DOUBLE_EQ(s.RimRadius.value, 0.33 - 0.24 * 0.5);
  // Neither the rolling radius nor the friction come from the common parameters.
  EXPECT_EQ(s.KinRollRadius.value, 0.295);
  EXPECT_EQ(s.muRoad.value, 1.0);
  EXPECT_EQ(s.RadialStiffness.origin, SO_Tire);
  EXPECT_EQ(s.RimRadius.origin, SO_Tire);
  EXPECT_EQ(s.RadialDamping.origin, SO_Given);
  EXPECT_EQ(s.KinRollRadius.origin, SO_Default);
  EXPECT_EQ(settings.TireEquations, 0);
}

// Given values also feed the derived ones: the given radius 0.3 combines with the tire's width
// 0.24 and the default aspect ratio 0.55 to a rim radius of 0.168.
TEST_F(Completion, GivenLoadsStay) {
  ASSERT_EQ(Parse({"-FLoadMax", "8000", "-NomRadius", "0.3", "t.tir"}), -1);
  Complete();
  EXPECT_EQ(settings.values.FLoadMax.value, 8000);
  EXPECT_EQ(settings.values.FLoad.max.value, 8000);
  EXPECT_DOUBLE_EQ(settings.values.RimRadius.value, 0.3 - 0.24 * 0.55);
}

// Angles are given in degrees and held in radians; a negative load is raised to 0, and angles
// beyond 90 degrees either way end at exactly pi/2.
TEST_F(Completion, ClampsLoadAndAngles) {
  ASSERT_EQ(Parse({"-FLoadMin", "-100", "-AlphaMax", "120", "-AlphaMin", "-95", "-CamberMin", "-100", "-CamberMax",
                   "91", "-nCamber", "2", "t.tir"}),
            -1);
  Complete();
  const double halfPi = std::numbers::pi / 2;
  EXPECT_EQ(settings.values.FLoad.min.value, 0);
  EXPECT_EQ(settings.values.Alpha.max.value, halfPi);
  EXPECT_EQ(settings.values.Alpha.min.value, -halfPi);
  EXPECT_EQ(settings.values.Camber.min.value, -halfPi);
  EXPECT_EQ(settings.values.Camber.max.value, halfPi);

  // Starts afresh, so that the limits of the first command line don't carry over into the values
  // within range.
  SetUp();
  ASSERT_EQ(Parse({"-FLoadMin", "100", "-AlphaMax", "20", "t.tir"}), -1);
  Complete();
  EXPECT_EQ(settings.values.FLoad.min.value, 100);
  // The comparison is exact, so the conversion must use this shortened factor; a full pi/180 would
  // differ in about the eighth digit.
  EXPECT_EQ(settings.values.Alpha.max.value, 20 * 0.017453292);
}

TEST_F(Completion, ListingShowsTheCompletedSettings) {
  ASSERT_EQ(Parse({"-c", "-scan", "-nSlip", "12.7", "-AlphaMin", "-10", "-RollResist", "FVelocity", "0.015", "-of",
                   "o\\scan", "t.tir"}),
            -1);
  Complete();
  // Drops what parsing and completing logged, leaving the listing alone in the text.
  log.Take();
  Settings_List(settings, request.input, request.out);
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
            "\t\tmuRoad =               1 (the utility's default)\n"
            "\t\tRollResist.Kind =      FVelocity\n"
            "\t\tRollResist.Factor =    0.015 (given)\n"
            "\t\tFLoad =          5  [ 0 to 6400 N ]\n"
            "\t\tSlip =          12  [ -0.31 to 0.31 ]\n"
            "\t\tAlpha =        131  [ -10 to 31 deg ]\n"
            "\t\tCamber =         1  [ 0 to 0 deg ]\n");
}

// Without -of both output lines still appear, with nothing after their padding.
TEST_F(Completion, ListingWithoutOutputNames) {
  ASSERT_EQ(Parse({"-scan", "-nCamber", "0.5", "-RollResist", "TrqVelocity", "2", "t.tir"}), -1);
  Complete();
  log.Take();
  Settings_List(settings, request.input, request.out);
  const std::string text = log.text;
  EXPECT_NE(text.find("\t\tOutputFile =           \n\t\tOutputFileScan =       \n"), std::string::npos);
  EXPECT_NE(text.find("\t\tRollResist.Kind =      TrqVelocity\n\t\tRollResist.Factor =    2 (given)\n"), std::string::npos);
  // A count below 2 is listed as the one point every mode uses.
  EXPECT_NE(text.find("\t\tCamber =         1  [ 0 to 0 deg ]\n"), std::string::npos);
}

// The input of a run removes the temporary file it made, and only that one.
TEST(RunInputEnd, RemovesOnlyTheTemporaryInputItMade) {
  namespace fs = std::filesystem;
  LogCapture log;
  TempFolder dir;
  const std::string kept = dir / "app_end_kept.tire";
  const std::string beside = dir / "app_end_kept.tire.tmp";
  std::ofstream(kept) << "x\n";
  std::ofstream(beside) << "x\n";

  // A file named like a wrapper is no temporary file of the run; neither is a parameter set it probed.
  {
    RunInput unprobed(kept);
    RunInput probed(beside);
    // The temporary stream closes at the end of the statement, so the text is on disk before Probe
    // reads it.
    std::ofstream(beside) << "#INFOFILE1 - Do not remove this line!\nFileIdent = Veltrane-Tire-Linear 2\n";
    EXPECT_EQ(probed.Probe(), 1);
    EXPECT_EQ(probed.inUse(), beside);
  }
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(beside));

  fs::remove(beside);
  // With this mark in its content the same file now needs a wrapper, so Probe gives 0 instead of
  // 1.
  std::ofstream(kept) << "**MEASURCHANNELS\n";
  std::string wrapper;
  {
    RunInput input(kept);
    ASSERT_EQ(input.Probe(), 0);
    wrapper = input.inUse();
    EXPECT_EQ(input.given(), kept);
    EXPECT_NE(wrapper, kept);
    ASSERT_TRUE(fs::exists(wrapper));
  }
  EXPECT_FALSE(fs::exists(wrapper));
  EXPECT_TRUE(fs::exists(kept));

  // Removed early, the file is gone once; the end of the record has nothing left to do.
  {
    RunInput input(kept);
    ASSERT_EQ(input.Probe(), 0);
    wrapper = input.inUse();
    input.RemoveTemporary();
    EXPECT_FALSE(fs::exists(wrapper));
    // A new file under the freed name must survive the destructor, and without the warning that a
    // file replaced before removal brings.
    std::ofstream(wrapper) << "someone else's file\n";
  }
  EXPECT_TRUE(fs::exists(wrapper));
  fs::remove(wrapper);
  EXPECT_EQ(log.text, "");
  EXPECT_EQ(Log_ErrorCount(), 0);
}

}  // namespace

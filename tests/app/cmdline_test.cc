#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "rolbench/app/settings.h"
#include "rolbench/framework/rig.h"
#include "support/app_fixture.h"

namespace {

constexpr double kDeg = 0.017453292;

using CmdLine = AppTest;

TEST_F(CmdLine, DefaultsAndConversionPreset) {
  const UtilSettings &s = Settings;
  EXPECT_EQ(Util.mode, UM_Convert);
  EXPECT_EQ(s.muRoad.value, 1.0);
  EXPECT_EQ(s.Radial.Stiffness.value, 2000000);
  EXPECT_EQ(s.Radial.Damping.value, 40000);
  EXPECT_EQ(s.KinRollRadius.value, 0.295);
  EXPECT_EQ(s.NomRadius.value, 0.31);
  EXPECT_EQ(s.RimRadius.value, 0.2032);
  EXPECT_EQ(s.AspectRatio.value, 0.55);
  EXPECT_EQ(s.NomWidth.value, 0.2);
  EXPECT_EQ(s.FLoadMax.value, 9000);
  EXPECT_EQ(s.LongFrc.Length.value, 0.05);
  EXPECT_EQ(s.SideFrc.Length.value, 0.1);
  EXPECT_EQ(s.AlignTrq.Length.value, 0.1);
  EXPECT_EQ(s.AligningTrq.lSF2AT.value, 0);
  EXPECT_EQ(s.OverturningCouple.Radius_Fz2OC.value, 0);
  EXPECT_EQ(s.RollResist.given, 0);
  EXPECT_EQ(s.RollResist.kind, 1);
  EXPECT_EQ(s.RollResist.factor, 0.01);
  EXPECT_EQ(s.StandStill.cLong.value, 0.01);
  EXPECT_EQ(s.StandStill.cSide.value, 0.2);
  EXPECT_EQ(s.StandStill.cAlign.value, 0.01);
  EXPECT_DOUBLE_EQ(s.ScanSpeed, 13.88888888888889);
  EXPECT_EQ(s.OffCorrFx.given, 1);
  EXPECT_EQ(s.OffCorrFy.given, 1);
  EXPECT_EQ(s.OffCorrMz.given, 1);
  EXPECT_EQ(s.AlphaCorr.value, 0);
  EXPECT_EQ(s.nFLoad.value, 32);
  EXPECT_EQ(s.FLoadMin.value, 0);
  EXPECT_EQ(s.GridFLoadMax.value, 0);
  EXPECT_EQ(s.nSlip.value, 128);
  EXPECT_EQ(s.SlipMin.value, -0.31);
  EXPECT_EQ(s.SlipMax.value, 0.31);
  EXPECT_EQ(s.nAlpha.value, 128);
  EXPECT_EQ(s.AlphaMin.value, -0.541052052);
  EXPECT_EQ(s.AlphaMax.value, 0.541052052);
  EXPECT_EQ(s.nCamber.value, 1);
  EXPECT_EQ(s.CamberMin.value, 0);
  EXPECT_EQ(s.CamberMax.value, 0);
  EXPECT_EQ(s.PerfCount, 0);
  ASSERT_NE(s.Description, nullptr);
  EXPECT_EQ(s.Description->nLines, 0);
  EXPECT_EQ(s.Description->capacity, 11);
  for (const UtilValue *v : {&s.muRoad, &s.nFLoad, &s.FLoadMax, &s.AlphaMin, &s.AlphaCorr}) EXPECT_EQ(v->given, 0);
}

TEST_F(CmdLine, ScanAndTimingPresets) {
  ASSERT_EQ(Parse({"-scan"}), -1);
  EXPECT_EQ(Util.mode, UM_Scan);
  EXPECT_EQ(Settings.nFLoad.value, 5);
  EXPECT_EQ(Settings.nSlip.value, 127);
  EXPECT_EQ(Settings.nAlpha.value, 131);
  EXPECT_EQ(Settings.AlphaMin.value, -31 * kDeg);
  EXPECT_EQ(Settings.nSlip.given, 0);  // presets leave the given flags alone

  ASSERT_EQ(Parse({"-scangrid"}), -1);
  EXPECT_EQ(Util.mode, UM_ScanGrid);

  ASSERT_EQ(Parse({"-perf"}), -1);
  EXPECT_EQ(Util.mode, UM_Perf);
  EXPECT_EQ(Settings.PerfCount, 10000);
  EXPECT_EQ(Settings.FLoadMin.value, 5000);
  EXPECT_EQ(Settings.SlipMin.value, 0.05);
  EXPECT_EQ(Settings.AlphaMin.value, 5 * kDeg);
  EXPECT_EQ(Settings.CamberMin.value, 2 * kDeg);
  EXPECT_DOUBLE_EQ(Settings.ScanSpeed, 27.77777777777778);
  // The timing preset keeps what the scan preset left.
  EXPECT_EQ(Settings.nSlip.value, 127);
  EXPECT_EQ(Settings.SlipMax.value, 0.31);
  EXPECT_EQ(Settings.AlphaMax.value, 31 * kDeg);

  ASSERT_EQ(Parse({"-convert"}), -1);
  EXPECT_EQ(Util.mode, UM_Convert);
  EXPECT_EQ(Settings.nFLoad.value, 32);
  EXPECT_EQ(Settings.FLoadMin.value, 0);
  EXPECT_EQ(Settings.SlipMin.value, -0.31);
  // Speed and timing count are not part of the conversion preset.
  EXPECT_DOUBLE_EQ(Settings.ScanSpeed, 27.77777777777778);
  EXPECT_EQ(Settings.PerfCount, 10000);
}

TEST_F(CmdLine, ModeOptionOverwritesEarlierGridValuesOnly) {
  ASSERT_EQ(Parse({"-nSlip", "20", "-scan", "t.tir"}), -1);
  EXPECT_EQ(Settings.nSlip.value, 127);
  EXPECT_EQ(Settings.nSlip.given, 1);

  SetUp();
  ASSERT_EQ(Parse({"-scan", "-nSlip", "20", "t.tir"}), -1);
  EXPECT_EQ(Settings.nSlip.value, 20);

  SetUp();
  ASSERT_EQ(Parse({"-perf", "-FLoadMin", "3000", "t.tir"}), -1);
  EXPECT_EQ(Settings.FLoadMin.value, 3000);
  EXPECT_EQ(log.text, "");
}

TEST_F(CmdLine, ValueOptions) {
  ASSERT_EQ(Parse({"-muRoad", "0.9", "-cRadial", "2.5e5", "-kRadial", "310", "-KinRollRadius", "0.3",
                   "-NomRadius", "0.32", "-Length.LongFrc", "0.11", "-Length.SideFrc", "0.22", "-Length.AlignTrq",
                   "0.33", "-NomWidth", "0.21", "-AspectRatio", "0.45", "-nFLoad", "7", "-FLoadMin", "100",
                   "-SlipMin", "-0.2", "-SlipMax", "0.25", "-nAlpha", "9", "-AlphaMin", "-40", "-AlphaMax", "12",
                   "-nCamber", "3", "-CamberMin", "-2", "-CamberMax", "4", "t.tir"}),
            -1);
  const UtilSettings &s = Settings;
  EXPECT_EQ(s.muRoad.value, 0.9);
  EXPECT_EQ(s.Radial.Stiffness.value, 2.5e5);
  EXPECT_EQ(s.Radial.Damping.value, 310);
  EXPECT_EQ(s.KinRollRadius.value, 0.3);
  EXPECT_EQ(s.NomRadius.value, 0.32);
  EXPECT_EQ(s.LongFrc.Length.value, 0.11);
  EXPECT_EQ(s.SideFrc.Length.value, 0.22);
  EXPECT_EQ(s.AlignTrq.Length.value, 0.33);
  EXPECT_EQ(s.NomWidth.value, 0.21);
  EXPECT_EQ(s.AspectRatio.value, 0.45);
  EXPECT_EQ(s.nFLoad.value, 7);
  EXPECT_EQ(s.FLoadMin.value, 100);
  EXPECT_EQ(s.SlipMin.value, -0.2);
  EXPECT_EQ(s.SlipMax.value, 0.25);
  EXPECT_EQ(s.nAlpha.value, 9);
  EXPECT_EQ(s.AlphaMin.value, -40 * kDeg);
  EXPECT_EQ(s.AlphaMax.value, 12 * kDeg);
  EXPECT_EQ(s.nCamber.value, 3);
  EXPECT_EQ(s.CamberMin.value, -2 * kDeg);
  EXPECT_EQ(s.CamberMax.value, 4 * kDeg);
  for (const UtilValue *v : {&s.muRoad, &s.Radial.Stiffness, &s.AspectRatio, &s.nFLoad, &s.AlphaMin, &s.CamberMax}) {
    EXPECT_EQ(v->given, 1);
  }
  EXPECT_EQ(s.FLoadMax.given, 0);
  EXPECT_EQ(log.text, "");
}

TEST_F(CmdLine, FLoadMaxSetsTirePropertyAndGridMaximum) {
  ASSERT_EQ(Parse({"-FLoadMax", "8000", "t.tir"}), -1);
  EXPECT_EQ(Settings.FLoadMax.value, 8000);
  EXPECT_EQ(Settings.GridFLoadMax.value, 8000);
  EXPECT_EQ(Settings.FLoadMax.given, 1);
  EXPECT_EQ(Settings.GridFLoadMax.given, 1);
}

TEST_F(CmdLine, FLoadSelectsASingleLoad) {
  ASSERT_EQ(Parse({"-scan", "-FLoad", "4200", "t.tir"}), -1);
  EXPECT_EQ(Settings.nFLoad.value, 1);
  EXPECT_EQ(Settings.FLoadMin.value, 4200);
  EXPECT_EQ(Settings.GridFLoadMax.value, 4200);
  EXPECT_EQ(Settings.FLoadMax.given, 0);
}

TEST_F(CmdLine, CorrectionSwitches) {
  ASSERT_EQ(Parse({"-AlphaCorr"}), -1);
  EXPECT_EQ(Settings.AlphaCorr.value, 1);
  ASSERT_EQ(Parse({"-noAlphaCorr"}), -1);
  EXPECT_EQ(Settings.AlphaCorr.value, 0);
  ASSERT_EQ(Parse({"-AlphaCorr", "-noOffCorr"}), -1);
  EXPECT_EQ(Settings.AlphaCorr.value, 0);
  EXPECT_EQ(Settings.OffCorrFx.given, 1);
  EXPECT_EQ(Settings.OffCorrFy.given, 1);
  EXPECT_EQ(Settings.OffCorrMz.given, 1);
}

// Values are read as the parameter files read numbers: the whole word, decimal only.
struct NumberCase {
  const char *word;
  bool accepted;
  double value;  // the value stored when accepted
};

TEST_F(CmdLine, NumbersAreDecimal) {
  const NumberCase cases[] = {
      {"12.7", true, 12.7},    {"-0.5", true, -0.5},   {"+3", true, 3},      {".5", true, 0.5},
      {"5.", true, 5},         {"1e3", true, 1000},    {"2.5E-2", true, 0.025}, {"-0", true, 0},
      {"12.7abc", false, 0},   {"abc", false, 0},      {"0x10", false, 0},   {"inf", false, 0},
      {"-infinity", false, 0}, {"nan", false, 0},      {"", false, 0},       {" 5", false, 0},
      {"5 ", false, 0},        {"1e", false, 0},       {"e5", false, 0},     {"-", false, 0},
      {"1,5", false, 0},       {"1e999", false, 0},
  };
  ExpectErrors();
  for (const NumberCase &c : cases) {
    SCOPED_TRACE(std::string("word '") + c.word + "'");
    SetUp();
    const long nError0 = Log_ErrorCount();
    ASSERT_EQ(Parse({"-muRoad", c.word, "t"}), -1);
    EXPECT_EQ(Util.InFName, "t");  // the value word is consumed either way
    if (c.accepted) {
      EXPECT_EQ(Settings.muRoad.given, 1);
      EXPECT_EQ(Settings.muRoad.value, c.value);
      EXPECT_EQ(log.Take(), "");
      EXPECT_EQ(Log_ErrorCount(), nError0);
    } else {
      EXPECT_EQ(Settings.muRoad.given, 0);
      EXPECT_EQ(Settings.muRoad.value, 1.0);
      const std::string text = log.Take();
      EXPECT_NE(text.find("Option '-muRoad'"), std::string::npos) << text;
      EXPECT_NE(text.find(std::string("'") + c.word + "'"), std::string::npos) << text;
      EXPECT_EQ(Log_ErrorCount(), nError0 + 1);
    }
  }
}

TEST_F(CmdLine, RefusedNumbersNameTheirOption) {
  ExpectErrors();
  ASSERT_EQ(Parse({"-FLoadMax", "0x10", "-AlphaMax", "inf", "-nSlip", "12.7abc", "-RollResist", "FLoad", "nan", "t"}), -1);
  EXPECT_EQ(log.Take(),
            "ERROR\t\tOption '-FLoadMax' needs a decimal number, not '0x10'\n\n"
            "ERROR\t\tOption '-AlphaMax' needs a decimal number, not 'inf'\n\n"
            "ERROR\t\tOption '-nSlip' needs a decimal number, not '12.7abc'\n\n"
            "ERROR\t\tOption '-RollResist' needs a decimal number, not 'nan'\n\n");
  EXPECT_EQ(Settings.FLoadMax.given, 0);
  EXPECT_EQ(Settings.GridFLoadMax.given, 0);
  EXPECT_EQ(Settings.AlphaMax.given, 0);
  EXPECT_EQ(Settings.nSlip.given, 0);
  EXPECT_EQ(Settings.RollResist.given, 0);
  EXPECT_EQ(Util.InFName, "t");

  ASSERT_EQ(Parse({"-CamberMin", "1e400"}), -1);
  EXPECT_EQ(log.Take(), "ERROR\t\tOption '-CamberMin': the value '1e400' is out of range\n\n");
  EXPECT_EQ(Settings.CamberMin.given, 0);
}

TEST_F(CmdLine, FileNames) {
  ASSERT_EQ(Parse({"-v", "-c", "first.tir", "-of", "-dash\\out", "-ofbin", "bin\\t.bin", "dir\\second.tir"}), -1);
  EXPECT_EQ(Util.verbose, 1);
  EXPECT_EQ(Util.list, 1);
  EXPECT_EQ(Util.InFName, "dir/second.tir");  // the last bare word wins
  EXPECT_EQ(Util.InFNameOrig, "dir/second.tir");
  EXPECT_EQ(Util.OutFName.value_or("?"), "-dash/out");
  EXPECT_EQ(Util.ScanOutFName.value_or("?"), "-dash/out");
  EXPECT_EQ(Util.BinOutFName.value_or("?"), "bin/t.bin");

  ASSERT_EQ(Parse({"-if", "-in\\put.tir"}), -1);
  EXPECT_EQ(Util.InFName, "-in/put.tir");
  EXPECT_EQ(log.text, "");
}

TEST_F(CmdLine, FidelityOptions) {
  EXPECT_EQ(Util.fidelity, 1);
  ASSERT_EQ(Parse({"-nofidelity", "-report", "out\\r.html", "-of", "t.rt", "t.tire"}), -1);
  EXPECT_EQ(Util.fidelity, 0);
  EXPECT_EQ(Util.ReportFName, "out/r.html");
  EXPECT_EQ(Util.mode, UM_Convert);

  // -compare takes both tires; the first is the input and brings the conversion grid.
  SetUp();
  ASSERT_EQ(Parse({"-scan", "-compare", "a\\A.tire", "B.rt", "-report", "r.json"}), -1);
  EXPECT_EQ(Util.mode, UM_Compare);
  EXPECT_EQ(Util.InFName, "a/A.tire");
  EXPECT_EQ(Util.InFNameOrig, "a/A.tire");
  EXPECT_EQ(Util.CompareFName, "B.rt");
  EXPECT_EQ(Settings.nAlpha.value, 128);
  Cmd_Check();
  EXPECT_EQ(log.text, "");
}

TEST_F(CmdLine, FidelityOptionsRefused) {
  ExpectErrors();
  struct Case {
    std::vector<const char *> words;
    const char *error;
  };
  const Case cases[] = {
      {{"-compare", "A.tire"}, "ERROR\t\tOption '-compare' needs two tire files\n"},
      {{"t.tire", "-of", "t.rt", "-report"}, "ERROR\t\tOption '-report' needs a file name\n"},
      {{"-nofidelity", "-report", "r.html", "-of", "t.rt", "t.tire"},
       "ERROR\t\tA report comes only with the fidelity check of -convert or -compare\n"},
      {{"-scan", "-report", "r.html", "t.tire"},
       "ERROR\t\tA report comes only with the fidelity check of -convert or -compare\n"},
  };
  for (const Case &c : cases) {
    SetUp();
    Parse(c.words);
    Cmd_Check();
    EXPECT_NE(log.Take().find(c.error), std::string::npos) << c.words[0];
  }
}

TEST_F(CmdLine, RollResist) {
  ASSERT_EQ(Parse({"-RollResist", "FVelocity", "0.02", "t.tir"}), -1);
  EXPECT_EQ(Settings.RollResist.given, 1);
  EXPECT_EQ(Settings.RollResist.kind, 4);
  EXPECT_EQ(Settings.RollResist.factor, 0.02);
  const char *words[] = {"TrqLoad", "TrqVelocity", "FLoad", "FVelocity"};
  for (int k = 0; k < 4; k++) {
    ASSERT_EQ(Parse({"-RollResist", words[k], "1"}), -1);
    EXPECT_EQ(Settings.RollResist.kind, k + 1);
  }
  EXPECT_EQ(log.text, "");
}

TEST_F(CmdLine, UnknownRollResistKindEndsWithStatusOne) {
  ExpectErrors();
  EXPECT_EQ(Parse({"-RollResist", "trqload", "1", "-x"}), 1);
  EXPECT_EQ(log.text, "ERROR\t\tUknown roll resistens kind 'trqload'\n");
  EXPECT_EQ(Settings.RollResist.given, 0);
}

struct UnknownCase {
  const char *name;
  std::vector<const char *> words;
  std::string log;
  std::string input;  // input name after parsing
};

void PrintTo(const UnknownCase &c, std::ostream *os) { *os << c.name; }

class CmdLineUnknown : public CmdLine, public ::testing::WithParamInterface<UnknownCase> {};

TEST_P(CmdLineUnknown, IsReportedAndParsingGoesOn) {
  ExpectErrors();
  const UnknownCase &c = GetParam();
  const long nError0 = Log_ErrorCount();
  EXPECT_EQ(Parse(c.words), -1);
  EXPECT_EQ(log.text, c.log);
  EXPECT_GT(Log_ErrorCount(), nError0);
  EXPECT_EQ(Util.InFName, c.input);
}

INSTANTIATE_TEST_SUITE_P(
    Words, CmdLineUnknown,
    ::testing::Values(
        UnknownCase{"TwoUnknown", {"-x", "-y", "t"}, "ERROR\t\tUnknown option '-x'\n\nERROR\t\tUnknown option '-y'\n\n", "t"},
        UnknownCase{"RimRadiusIsNotAnOption", {"-RimRadius", "t"}, "ERROR\t\tUnknown option '-RimRadius'\n\n", "t"},
        UnknownCase{"LoneDash", {"-", "t"}, "ERROR\t\tUnknown option '-'\n\n", "t"},
        // An option whose value is missing is named with what it needs.
        UnknownCase{"ValueOptionLast", {"t", "-nSlip"}, "ERROR\t\tOption '-nSlip' needs a value\n\n", "t"},
        UnknownCase{"AlphaCountLast", {"t", "-nAlpha"}, "ERROR\t\tOption '-nAlpha' needs a value\n\n", "t"},
        UnknownCase{"OutputOptionLast", {"t", "-of"}, "ERROR\t\tOption '-of' needs a file name\n\n", "t"},
        UnknownCase{"InputOptionLast", {"-if"}, "ERROR\t\tOption '-if' needs a file name\n\n", ""},
        UnknownCase{"BinaryOptionLast", {"t", "-ofbin"}, "ERROR\t\tOption '-ofbin' needs a file name\n\n", "t"},
        UnknownCase{"RollResistAlone",
                    {"t", "-RollResist"},
                    "ERROR\t\tOption '-RollResist' needs a kind and a value\n\n",
                    "t"},
        UnknownCase{"RollResistWithoutFactor",
                    {"t", "-RollResist", "TrqLoad"},
                    "ERROR\t\tOption '-RollResist' needs a kind and a value\n\n",
                    "t"},
        UnknownCase{"CaseMatters", {"-Scan", "t"}, "ERROR\t\tUnknown option '-Scan'\n\n", "t"}),
    [](const ::testing::TestParamInfo<UnknownCase> &i) { return std::string(i.param.name); });

TEST_F(CmdLine, CheckReportsMissingNames) {
  ExpectErrors();
  ASSERT_EQ(Parse({"-convert", "t.tir"}), -1);
  Cmd_Check();
  EXPECT_EQ(log.Take(), "ERROR\t\tOutput file name missed\n");

  SetUp();
  ASSERT_EQ(Parse({"-of", "", "t.tir"}), -1);
  Cmd_Check();
  EXPECT_EQ(log.Take(), "ERROR\t\tOutput file name missed\n");

  SetUp();
  ASSERT_EQ(Parse({"-scan", ""}), -1);
  Cmd_Check();
  EXPECT_EQ(log.Take(), "ERROR\t\tInput file name missed\n");

  SetUp();
  ASSERT_EQ(Parse({"-v"}), -1);
  Cmd_Check();
  EXPECT_EQ(log.Take(), "ERROR\t\tInput file name missed\nERROR\t\tOutput file name missed\n");

  SetUp();
  ASSERT_EQ(Parse({"-scan", "t.tir"}), -1);
  Cmd_Check();
  EXPECT_EQ(log.Take(), "");
}

TEST(UtilCount, TruncatesTowardZeroWithinTheIntRange) {
  EXPECT_EQ(Rig_Count(12.7), 12);
  EXPECT_EQ(Rig_Count(-0.5), 0);
  EXPECT_EQ(Rig_Count(-1.5), -1);
  EXPECT_EQ(Rig_Count(1e300), 2147483647);
  EXPECT_EQ(Rig_Count(-1e300), -2147483647 - 1);
  EXPECT_EQ(Rig_Count(std::nan("")), 0);
}

}  // namespace

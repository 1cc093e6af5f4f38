// Physical settings and grid sizes are checked before anything is scanned,
// allocated or written: values the command line gives are named by their
// options, values completed from the tire by their keys.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "rolbench/run/settings.h"
#include "support/app_fixture.h"
#include "support/program.h"

namespace {

namespace fs = std::filesystem;

const std::string kExamples = std::string(ROLBENCH_SOURCE_DIR) + "/examples/";

class SettingsCheck : public AppTest {};

TEST_F(SettingsCheck, OptionValuesOutsideTheirRangeAreRefused) {
  ExpectErrors();
  struct Case {
    std::vector<const char *> words;
    std::string message;  // empty: accepted
  };
  const std::string positive = "it must be a finite number above 0";
  const std::string notNegative = "it must be a finite number not below 0";
  const std::string count = "it must be a whole number from 1 to 100000";
  const Case cases[] = {
      {{"-muRoad", "0"}, "Invalid value 0 of -muRoad: " + positive},
      {{"-muRoad", "-0.5"}, "Invalid value -0.5 of -muRoad: " + positive},
      {{"-muRoad", "1e-9"}, ""},
      {{"-cRadial", "0"}, "Invalid value 0 of -cRadial: " + positive},
      {{"-kRadial", "0"}, ""},
      {{"-kRadial", "-1"}, "Invalid value -1 of -kRadial: " + notNegative},
      {{"-KinRollRadius", "0"}, "Invalid value 0 of -KinRollRadius: " + positive},
      {{"-NomRadius", "-0.3"}, "Invalid value -0.3 of -NomRadius: " + positive},
      {{"-NomWidth", "0"}, "Invalid value 0 of -NomWidth: " + positive},
      {{"-AspectRatio", "0"}, "Invalid value 0 of -AspectRatio: " + positive},
      {{"-FLoadMax", "0"}, "Invalid value 0 of -FLoadMax: " + positive},
      {{"-Length.SideFrc", "0"}, ""},
      {{"-InflPres", "0"}, "Invalid value 0 of -InflPres: " + positive},
      {{"-InflPres", "220000"}, ""},
      {{"-Length.LongFrc", "-0.1"}, "Invalid value -0.1 of -Length.LongFrc: " + notNegative},
      {{"-RollResist", "TrqLoad", "-0.01"}, "Invalid value -0.01 of -RollResist: " + notNegative},
      {{"-FLoad", "-100"}, "Invalid value -100 of -FLoadMax or -FLoad: " + notNegative},
      {{"-FLoadMin", "-100"}, ""},  // clamped to 0 later
      {{"-nFLoad", "1e9"}, "Invalid value 1e+09 of -nFLoad: " + count},
      {{"-nCamber", "1e9"}, "Invalid value 1e+09 of -nCamber: " + count},
      {{"-nSlip", "100000"}, ""},
      {{"-nAlpha", "100001"}, "Invalid value 100001 of -nAlpha: " + count},
      {{"-nAlpha", "2.5"}, "Invalid value 2.5 of -nAlpha: " + count},
      {{"-nFLoad", "2.5"}, "Invalid value 2.5 of -nFLoad: " + count},
      {{"-nSlip", "0"}, "Invalid value 0 of -nSlip: " + count},
      {{"-nAlpha", "-3"}, "Invalid value -3 of -nAlpha: " + count},
      {{"-nCamber", "1"}, ""},
  };
  for (const Case &c : cases) {
    SetUp();
    log.Take();
    ASSERT_EQ(Parse(c.words), -1) << c.words[0];
    const long n0 = Log_ErrorCount();
    EXPECT_EQ(Settings_Check(request.values, true), c.message.empty() ? 0 : 1) << c.words[0];
    EXPECT_EQ(log.Take(), c.message.empty() ? "" : "ERROR\t\t" + c.message + "\n") << c.words[0];
    EXPECT_EQ(Log_ErrorCount(), n0 + (c.message.empty() ? 0 : 1));
  }
}

// Not given on the command line, every value is checked as completed.
TEST_F(SettingsCheck, CompletedValuesAreNamedByTheirKeys) {
  ExpectErrors();
  // An inflation pressure of 0 means the tire's own; only the option is checked.
  RunValues &s = request.values;
  EXPECT_EQ(s.InflPres.value, 0);
  EXPECT_EQ(Settings_Check(s, false), 0);
  s.NomRadius.value = NAN;
  s.Alpha.max.value = INFINITY;
  EXPECT_EQ(Settings_Check(s, true), 0);  // none of them was given
  EXPECT_EQ(Settings_Check(s, false), 2);
  EXPECT_EQ(log.Take(),
            "ERROR\t\tInvalid NomRadius = nan of the tire: it must be a finite number above 0\n"
            "ERROR\t\tInvalid AlphaMax = inf of the tire: it must be a finite number\n");
}

// Two load-by-slip and two load-by-slip-angle tables: loads x 2 x (slips + slip angles) values.
TEST_F(SettingsCheck, TheWholeGridHasALimit) {
  ExpectErrors();
  RunValues &s = request.values;
  s.FLoad.n.value = 50;
  s.Slip.n.value = 50000;
  s.Alpha.n.value = 50000;  // 50 x 2 x 100000 = 10^7 values: the limit itself
  EXPECT_EQ(Settings_Check(s, false), 0);
  s.FLoad.n.value = 51;
  EXPECT_EQ(Settings_Check(s, false), 1);
  EXPECT_EQ(log.Take(),
            "ERROR\t\tThe grid of 51 loads, 50000 slips and 50000 slip angles has 10200000 table values, more than "
            "10000000\n");
}

// The work of a run is bounded before it starts: a conversion's table axes
// have two points at least, the steady states of a run and the bytes of a
// scan have their limits.
TEST_F(SettingsCheck, TheWorkOfARunHasLimits) {
  ExpectErrors();
  RunValues s = Run_DefaultRequest().values;
  s.FLoad.n.value = 1;
  s.Alpha.n.value = 1;
  EXPECT_EQ(Settings_CheckWork(s, RM_Convert), 2);
  EXPECT_EQ(log.Take(),
            "ERROR\t\tInvalid value 1 of -nFLoad: a conversion needs at least 2 points on each table axis\n"
            "ERROR\t\tInvalid value 1 of -nAlpha: a conversion needs at least 2 points on each table axis\n");
  // A scan takes single points.
  EXPECT_EQ(Settings_CheckWork(s, RM_Scan), 0);

  // 100 000 cambers of the conversion's 32 loads, 128 slips and 128 slip angles: twice 819.2 million points.
  s = Run_DefaultRequest().values;
  s.Camber.n.value = 100000;
  s.Slip.n.value = s.Alpha.n.value = 128;
  EXPECT_EQ(Settings_CheckWork(s, RM_Convert), 1);
  EXPECT_EQ(log.Take(), "ERROR\t\tThe run would take 1638400000 steady states, more than the limit of 20000000\n");

  // 100 loads of 1000 x 1000 slips and slip angles at 100 cambers: 10^10 points.
  s.FLoad.n.value = 100;
  s.Slip.n.value = 1000;
  s.Alpha.n.value = 1000;
  s.Camber.n.value = 100;
  EXPECT_EQ(Settings_CheckWork(s, RM_ScanGrid), 2);
  EXPECT_EQ(log.Take(),
            "ERROR\t\tThe run would take 10000010000 steady states, more than the limit of 20000000\n"
            "ERROR\t\tThe scan would write about 1300001 MB, more than the limit of 1000 MB\n");
  // 10 million grid points: below the steady-state limit, above the size limit.
  s.FLoad.n.value = 10;
  s.Camber.n.value = 1;
  EXPECT_EQ(Settings_CheckWork(s, RM_ScanGrid), 1);
  EXPECT_EQ(log.Take(), "ERROR\t\tThe scan would write about 1300 MB, more than the limit of 1000 MB\n");
}

// Runs of the program that must end at once, with status 2 and no file written.
TEST(SettingsProgram, RefusedValuesEndTheRunBeforeAnythingIsWritten) {
  TempFolder dir;
  for (const char *f : {"linear_205_55R16.tire", "mf52_205_60R15.tire"}) fs::copy_file(kExamples + f, dir.path() / f);
  // A Linear tire without friction, and a property file with an absurd nominal load.
  std::string linear = ReadWholeFile(kExamples + "linear_205_55R16.tire");
  linear = std::regex_replace(linear, std::regex("FrictionCoefficient *= *[^\r\n]*"), "FrictionCoefficient = 0");
  dir.Write("nofriction.tire", linear);
  std::string tir = ReadWholeFile(kExamples + "mf52_205_60R15.tir");
  tir = std::regex_replace(tir, std::regex("\nFNOMIN *= *[^\r\n $]*"), "\nFNOMIN = 1e308");
  ASSERT_NE(tir.find("FNOMIN = 1e308"), std::string::npos);
  dir.Write("mf52_205_60R15.tir", tir);
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  const Case cases[] = {
      {{"-muRoad", "0", "linear_205_55R16.tire"}, "Invalid value 0 of -muRoad"},
      {{"-nFLoad", "1e9", "linear_205_55R16.tire"}, "Invalid value 1e+09 of -nFLoad"},
      {{"-nCamber", "1e9", "linear_205_55R16.tire"}, "Invalid value 1e+09 of -nCamber"},
      {{"-nFLoad", "1000", "-nSlip", "10000", "linear_205_55R16.tire"}, "The grid of 1000 loads, 10000 slips"},
      {{"nofriction.tire"}, "Tire 0 Linear: FrictionCoefficient = 0 is not a finite number above 0"},
      {{"mf52_205_60R15.tire"}, "the coefficients give a force or torque that is not finite at Fz 5e+307 N"},
      {{"-nAlpha", "2.5", "linear_205_55R16.tire"}, "Invalid value 2.5 of -nAlpha"},
      {{"-nSlip", "1", "linear_205_55R16.tire"}, "Invalid value 1 of -nSlip: a conversion needs at least 2"},
      {{"-nCamber", "100000", "linear_205_55R16.tire"}, "steady states, more than the limit of 20000000"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> words = {"-convert", "-of", "T.rt"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const ProgramRun run = RunProgram(words, dir.path());
    EXPECT_EQ(run.status, 2) << c.words[0];
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Scanning"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(dir.path() / "T.rt"));
    EXPECT_FALSE(fs::exists(dir.path() / "T.rt.bin"));
  }
}

// A table file with a value that is not finite does not load.
TEST(SettingsProgram, TableFileWithANanIsRefused) {
  TempFolder dir;
  fs::copy_file(kExamples + "linear_205_55R16.tire", dir.path() / "lin.tire");
  ASSERT_EQ(RunProgram({"-convert", "-of", "T.rt", "lin.tire"}, dir.path()).status, 0);
  std::string table = ReadWholeFile(dir.path() / "T.rt.bin");
  // The last four bytes are the last value of the aligning table.
  const float nan = NAN;
  table.replace(table.size() - 4, 4, reinterpret_cast<const char *>(&nan), 4);
  dir.Write("T.rt.bin", table);
  const ProgramRun run = RunProgram({"-scan", "-FLoad", "4000", "-of", "s", "T.rt"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("Missing aligning torque parameters (file './T.rt.bin')"), std::string::npos) << run.out;
}

}  // namespace

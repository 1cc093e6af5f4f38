#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "program.h"
#include "rolbench_version.h"

namespace {

namespace fs = std::filesystem;

const std::string kExample = std::string(ROLBENCH_SOURCE_DIR) + "/examples/linear_205_55R16.tire";

std::string UsageText() {
  return std::string("tire data utility v") + ROLBENCH_VERSION + "\n" +
         ReadWholeFile(std::string(ROLBENCH_TEST_DATA) + "/app/usage.txt");
}

TEST(Program, UsageOnStandardErrorWithStatusOne) {
  ASSERT_EQ(std::string(ROLBENCH_VERSION).find("VELTRANE"), std::string::npos);
  for (const std::vector<std::string> &words : {std::vector<std::string>{}, std::vector<std::string>{"-h"},
                                                std::vector<std::string>{"-scan", "-h", "t.tir"}}) {
    const ProgramRun run = RunProgram(words);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, UsageText());
    EXPECT_EQ(run.out, "");
  }
}

struct ParseEnd {
  const char *name;
  std::vector<std::string> words;
  int status;
  std::string out;
};

void PrintTo(const ParseEnd &c, std::ostream *os) { *os << c.name; }

class ProgramParse : public ::testing::TestWithParam<ParseEnd> {};

TEST_P(ProgramParse, EndsWithTheLogAndStatus) {
  const ParseEnd &c = GetParam();
  const ProgramRun run = RunProgram(c.words);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, ProgramParse,
    ::testing::Values(
        // The default mode is the conversion, which also misses its output name.
        ParseEnd{"UnknownOptions", {"-x", "-y", "t"}, 2,
                 "ERROR\t\tUnknown option '-x'\n\nERROR\t\tUnknown option '-y'\n\nERROR\t\tOutput file name missed\n"},
        ParseEnd{"UnknownOptionsInAScan", {"-scan", "-x", "-y", "t"}, 2,
                 "ERROR\t\tUnknown option '-x'\n\nERROR\t\tUnknown option '-y'\n\n"},
        ParseEnd{"ConversionWithoutOutput", {"-convert", "t.tir"}, 2, "ERROR\t\tOutput file name missed\n"},
        ParseEnd{"DefaultModeWithoutOutput", {"t.tir"}, 2, "ERROR\t\tOutput file name missed\n"},
        ParseEnd{"NoInput", {"-scan"}, 2, "ERROR\t\tInput file name missed\n"},
        ParseEnd{"UnknownRollResistKind", {"-RollResist", "Foo", "1", "t"}, 2,
                 "ERROR\t\tUknown roll resistens kind 'Foo'\n"},
        ParseEnd{"RollResistWithoutFactor", {"-scan", "t", "-RollResist", "FLoad"}, 2,
                 "ERROR\t\tUnknown option '-RollResist'\n\n"},
        ParseEnd{"RollResistAlone", {"-scan", "t", "-RollResist"}, 2, "ERROR\t\tUnknown option '-RollResist'\n\n"}),
    [](const ::testing::TestParamInfo<ParseEnd> &i) { return std::string(i.param.name); });

// A Linear parameter set with one line replaced or removed.
std::string ExampleWith(const std::string &key, const std::string &line) {
  std::string text = ReadWholeFile(kExample);
  const size_t at = text.find("\n" + key + " =");
  EXPECT_NE(at, std::string::npos) << key;
  const size_t end = text.find('\n', at + 1);
  text.replace(at + 1, end - at, line.empty() ? "" : line + "\n");
  return text;
}

struct TireFileCase {
  const char *name;
  std::string key;   // key of the example whose line is replaced
  std::string line;  // the replacement, empty to remove the line
  std::string log;   // the errors after the Initialize line; %F the file, %D its folder
};

void PrintTo(const TireFileCase &c, std::ostream *os) { *os << c.name; }

class ProgramTireFile : public ::testing::TestWithParam<TireFileCase> {};

TEST_P(ProgramTireFile, EndsWithTheMessagesAndStatusTwo) {
  const TireFileCase &c = GetParam();
  TempFolder dir;
  const std::string tire = dir.Write("bad.tire", ExampleWith(c.key, c.line));
  const ProgramRun run = RunProgram({"-scan", "-of", dir / "out", tire});
  EXPECT_EQ(run.status, 2);
  std::string expected = "\t\tInitialize tire '" + tire + "'\n" + c.log +
                         "ERROR\t\tCan't initialize tire model from file '" + tire + "'\n";
  for (size_t at; (at = expected.find("%F")) != std::string::npos;) expected.replace(at, 2, tire);
  for (size_t at; (at = expected.find("%D")) != std::string::npos;) expected.replace(at, 2, dir.path().string());
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Creation, ProgramTireFile,
    ::testing::Values(
        TireFileCase{"MissingFileIdent", "FileIdent", "", "ERROR\t\tTire: Missing FileIdent\n"},
        TireFileCase{"UnknownKind", "FileIdent", "FileIdent = Veltrane-Tire-Bicycle 1",
                     "ERROR\t\tUnknown tire kind, file '%F' (front left)\n"},
        TireFileCase{"NoVersion", "FileIdent", "FileIdent = Veltrane-Tire-Bicycle",
                     "ERROR\t\tTire: Unsupported file format (got 'Veltrane-Tire-Bicycle', expected "
                     "'Veltrane-Tire-<Kind> <Id>')\n"},
        TireFileCase{"WrongVersion", "FileIdent", "FileIdent = Veltrane-Tire-Linear 3",
                     "ERROR\t\tTire 0 Linear: Tire model 'Linear' with wrong version (got 3, expected 2, file "
                     "'%D')\n"},
        TireFileCase{"MissingMandatoryKey", "Side.ForceRate", "", "ERROR\t\tNo entry 'Side.ForceRate', file '%F'\n"},
        TireFileCase{"UnknownRollResistKind", "RollResist.Kind", "RollResist.Kind = Sometimes",
                     "ERROR\t\tUnknown tire roll resist kind 'Sometimes' for key 'RollResist.Kind'\n"}),
    [](const ::testing::TestParamInfo<TireFileCase> &i) { return std::string(i.param.name); });

TEST(Program, UnreadableTireFile) {
  TempFolder dir;
  const std::string tooNew = dir.Write("new.tire", "#INFOFILE2 - Do not remove this line!\nFileIdent = x\n");
  const struct {
    std::string name;
    std::string out;
  } cases[] = {
      {dir / "absent.tire", "ERROR\t\tCan't access input file '" + dir / "absent.tire" + "'\n"},
      {dir.path().string(), "ERROR\t\tCan't read input file '" + dir.path().string() + "'\n"},
      {dir.Write("empty.tire", ""), "ERROR\t\tCan't read input file '" + dir / "empty.tire" + "'\n"},
      {tooNew, "ERROR\t\tCan't read tire file '" + tooNew + "'\n\n"},
  };
  for (const auto &c : cases) {
    const ProgramRun run = RunProgram({"-scan", "-of", dir / "out", c.name});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, c.out);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2);
}

// The example's listing, from the command of the README.
TEST(Program, ListsTheSettingsAndScansTheExample) {
  TempFolder dir;
  fs::create_directories(dir.path() / "examples");
  fs::create_directories(dir.path() / "out");
  fs::copy_file(kExample, dir.path() / "examples/linear_205_55R16.tire");
  const ProgramRun run =
      RunProgram({"-c", "-scan", "-of", "out/lin", "examples/linear_205_55R16.tire"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "\t\tInitialize tire 'examples/linear_205_55R16.tire'\n"
            "\t\tInputFile =            examples/linear_205_55R16.tire\n"
            "\t\tOutputFile =           out/lin\n"
            "\t\tOutputFileScan =       out/lin\n"
            "\t\tKinRollRadius =        0.295\n"
            "\t\tRadial.Stiffness =     240000\n"
            "\t\tRadial.Damping =       300\n"
            "\t\tLongFrc.Length =       0.05\n"
            "\t\tSideFrc.Length =       0.1\n"
            "\t\tAlignTrq.Length =      0.1\n"
            "\t\tAligningTrq.lSF2AT =   0\n"
            "\t\tOverturningCouple.Radius_Fz2OC =   0\n"
            "\t\tFLoadMax =             7500\n"
            "\t\tNomRadius =            0.316\n"
            "\t\tRimRadius =            0.20325\n"
            "\t\tNomWidth =             0.205\n"
            "\t\tAspectRatio =          0.55\n"
            "\t\tRollResist.Kind =      TrqLoad\n"
            "\t\tRollResist.Factor =    0.01\n"
            "\t\tFLoad =          5  [ 0 to 7500 N ]\n"
            "\t\tSlip =         127  [ -0.31 to 0.31 ]\n"
            "\t\tAlpha =        131  [ -31 to 31 deg ]\n"
            "\t\tCamber =         1  [ 0 to 0 deg ]\n");
  // Five loads, four sweeps each.
  const char *const sweeps[] = {"FLat", "FLongAcc", "FLongBrake", "Trq"};
  const char *const loads[] = {"+00000.00", "+01875.00", "+03750.00", "+05625.00", "+07500.00"};
  for (const char *s : sweeps) {
    for (const char *l : loads) {
      const fs::path p = dir.path() / "out" / (std::string("lin_") + s + "_Fz" + l + "_Camber+00.00.dat");
      EXPECT_TRUE(fs::exists(p)) << p;
    }
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "out"), fs::directory_iterator{}), 20);
}

// -c names no mode: the listing is followed by the default conversion.
TEST(Program, ListingAloneStillConverts) {
  TempFolder dir;
  dir.Write("lin.tire", ReadWholeFile(kExample));
  const ProgramRun run =
      RunProgram({"-c", "-nFLoad", "2", "-nSlip", "3", "-nAlpha", "3", "-of", "T.rt", "lin.tire"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.find("\t\tInitialize tire 'lin.tire'\n\t\tInputFile =            lin.tire\n"
                         "\t\tOutputFile =           T.rt\n"),
            0u)
      << run.out;
  const std::string tail =
      "\t\tFLoad =          2  [ 0 to 7500 N ]\n"
      "\t\tSlip =           3  [ -0.31 to 0.31 ]\n"
      "\t\tAlpha =          3  [ -31 to 31 deg ]\n"
      "\t\tCamber =         1  [ 0 to 0 deg ]\n"
      "\t\tScanning tire ...\n"
      "\t\tBuild up tire parameters\n"
      "\t\tWriting tire mapping 'T.rt.bin'\n"
      "\t\tWriting tire 'T.rt'\n";
  ASSERT_GE(run.out.size(), tail.size());
  EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << run.out;
  EXPECT_TRUE(fs::is_regular_file(dir / "T.rt"));
  EXPECT_TRUE(fs::is_regular_file(dir / "T.rt.bin"));
}

TEST(Program, TimingRunOfTheExample) {
  const ProgramRun run = RunProgram({"-perf", kExample});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.find("\t\tInitialize tire '" + kExample + "'\n"), 0u);
  EXPECT_NE(run.out.find("\t\tSTAT\tSimTime:   "), std::string::npos) << run.out;
  const size_t sys = run.out.find("\t\tSTAT\tSysTime:   ");
  ASSERT_NE(sys, std::string::npos) << run.out;
  double us = 0;
  ASSERT_EQ(sscanf(run.out.c_str() + sys, "\t\tSTAT\tSysTime:   %lf", &us), 1);
  EXPECT_GT(us, 0);
  EXPECT_NE(run.out.find("\t\tSTAT\tSeconds:   "), std::string::npos);
}

}  // namespace

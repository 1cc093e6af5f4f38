#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/program.h"
#include "rolbench/framework/rig.h"
#include "rolbench/framework/tire.h"
#include "rolbench/rttire/rttire.h"
#include "support/log_capture.h"
#include "support/tire_slot.h"
#include "rolbench_version.h"

namespace {

namespace fs = std::filesystem;

// Tests that need a changed text get it from ExampleWith, and tests that change the run's folder
// work on a copy, so the bundled file stays as it is.
const std::string kExample = std::string(ROLBENCH_SOURCE_DIR) + "/examples/linear_205_55R16.tire";

// The first line is put together from the version macro and the rest read from a data file, so a
// new version needs no edit of usage.txt.
std::string UsageText() {
  return std::string("tire data utility v") + ROLBENCH_VERSION + "\n" +
         ReadWholeFile(std::string(ROLBENCH_TEST_DATA) + "/app/usage.txt");
}

TEST(Program, UsageOnStandardErrorWithStatusOne) {
  // UsageText takes its version from the same macro, so the expected text would carry such a word
  // along; hence the separate look at the macro itself.
  ASSERT_EQ(std::string(ROLBENCH_VERSION).find("VELTRANE"), std::string::npos);
  // No words at all, -h alone, and -h between a mode and an input name must end alike: the usage
  // wins over the scan that was asked for.
  for (const std::vector<std::string> &words : {std::vector<std::string>{}, std::vector<std::string>{"-h"},
                                                std::vector<std::string>{"-scan", "-h", "t.tir"}}) {
    const ProgramRun run = RunProgram(words);
    // Status 1 with text on standard error is kept for the usage; refused command lines end with 2
    // and log to standard output, as ProgramParse checks.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, UsageText());
    EXPECT_EQ(run.out, "");
  }
}

// One command line that is refused, with the end expected of it.
struct ParseEnd {
  // Becomes the last part of the test's name, so it must be unique in the suite and made of
  // letters, digits and underscores.
  const char *name;
  // Words after the program name; StartProgram puts the binary in front.
  std::vector<std::string> words;
  int status;
  // The whole of standard output, compared byte for byte: tabs, the blank line after some messages
  // and the spelling count.
  std::string out;
};

// GoogleTest finds this by the argument's namespace, so it must stay beside ParseEnd; without it a
// failure would print the parameter in GoogleTest's generic form instead of the case name.
void PrintTo(const ParseEnd &c, std::ostream *os) { *os << c.name; }

class ProgramParse : public ::testing::TestWithParam<ParseEnd> {};

// Standard error must stay empty even for a refused command line, because errors go to the log on
// standard output.
TEST_P(ProgramParse, EndsWithTheLogAndStatus) {
  const ParseEnd &c = GetParam();
  const ProgramRun run = RunProgram(c.words);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, "");
}

// The rows also fix how far parsing goes: "-x -y t" logs both unknown options instead of stopping
// at the first, then the missing output name. With -scan the same words give only the two option
// errors, since a scan runs without an output name.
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
                 "ERROR\t\tOption '-RollResist' needs a kind and a value\n\n"},
        ParseEnd{"RollResistAlone", {"-scan", "t", "-RollResist"}, 2,
                 "ERROR\t\tOption '-RollResist' needs a kind and a value\n\n"},
        ParseEnd{"HexadecimalNumber", {"-scan", "t", "-FLoadMax", "0x10"}, 2,
                 "ERROR\t\tOption '-FLoadMax' needs a decimal number, not '0x10'\n\n"},
        ParseEnd{"Infinity", {"-scan", "t", "-AlphaMax", "inf"}, 2,
                 "ERROR\t\tOption '-AlphaMax' needs a decimal number, not 'inf'\n\n"},
        ParseEnd{"CountWithoutValue", {"-scan", "t", "-nAlpha"}, 2, "ERROR\t\tOption '-nAlpha' needs a value\n\n"}),
    [](const ::testing::TestParamInfo<ParseEnd> &i) { return std::string(i.param.name); });

// A Linear parameter set with one line replaced or removed.
std::string ExampleWith(const std::string &key, const std::string &line) {
  // The search needs a line feed before the key and " =" behind it, so a key that is merely the
  // tail or the start of a longer one doesn't match; a key on the very first line isn't found
  // either.
  std::string text = ReadWholeFile(kExample);
  const size_t at = text.find("\n" + key + " =");
  EXPECT_NE(at, std::string::npos) << key;
  // at is the line feed before the key's line and end the one that closes it. Replacing end - at
  // characters from at + 1 takes the closing line feed too, so an empty replacement removes the
  // line without leaving a blank one.
  const size_t end = text.find('\n', at + 1);
  text.replace(at + 1, end - at, line.empty() ? "" : line + "\n");
  return text;
}

// One edit of the example's text and the errors it must cause.
struct TireFileCase {
  const char *name;
  std::string key;   // key of the example whose line is replaced
  std::string line;  // the replacement, empty to remove the line
  std::string log;   // the errors after the Initialize line; %F the file, %D its folder
};

void PrintTo(const TireFileCase &c, std::ostream *os) { *os << c.name; }

class ProgramTireFile : public ::testing::TestWithParam<TireFileCase> {};

// The file can be opened and read here, so the log starts with the Initialize line; the failure
// comes later, while the tire is being created.
TEST_P(ProgramTireFile, EndsWithTheMessagesAndStatusTwo) {
  const TireFileCase &c = GetParam();
  TempFolder dir;
  const std::string tire = dir.Write("bad.tire", ExampleWith(c.key, c.line));
  const ProgramRun run = RunProgram({"-scan", "-of", dir / "out", tire});
  EXPECT_EQ(run.status, 2);
  // Three parts in order: the Initialize line, the errors of this case, and the closing error that
  // names the file again.
  std::string expected = "\t\tInitialize tire '" + tire + "'\n" + c.log +
                         "ERROR\t\tCan't initialize tire model from file '" + tire + "'\n";
  // The temporary folder's name is known only at run time, so the rows hold placeholders. Each
  // pass replaces the first one left, and the loop ends when none remains.
  for (size_t at; (at = expected.find("%F")) != std::string::npos;) expected.replace(at, 2, tire);
  for (size_t at; (at = expected.find("%D")) != std::string::npos;) expected.replace(at, 2, dir.path().string());
  EXPECT_EQ(run.out, expected);
  // The one entry is bad.tire itself: a refused tire must leave no scan file, although -of names
  // an output in this folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

// An empty third field removes the key's line, any other text replaces it. WrongVersion, for
// example, turns the identification into "Veltrane-Tire-Linear 3", and the message must report 3
// against the expected 2.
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

// These inputs fail before a tire is created, so unlike in ProgramTireFile the output has no
// Initialize line and consists of the one error.
TEST(Program, UnreadableTireFile) {
  TempFolder dir;
  const std::string tooNew = dir.Write("new.tire", "#INFOFILE2 - Do not remove this line!\nFileIdent = x\n");
  // Building the rows also writes empty.tire, so the folder is complete before the first run.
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
  // Two entries remain, new.tire and empty.tire; a third would be output of a failed scan.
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
            "\t\tKinRollRadius =        0.305\n"
            "\t\tRadial.Stiffness =     240000\n"
            "\t\tRadial.Damping =       300\n"
            "\t\tLongFrc.Length =       0.1\n"
            "\t\tSideFrc.Length =       0.4\n"
            "\t\tAlignTrq.Length =      0.4\n"
            "\t\tAligningTrq.lSF2AT =   0\n"
            "\t\tOverturningCouple.Radius_Fz2OC =   0\n"
            "\t\tFLoadMax =             7500\n"
            "\t\tNomRadius =            0.316\n"
            "\t\tRimRadius =            0.20325\n"
            "\t\tNomWidth =             0.205\n"
            "\t\tAspectRatio =          0.55\n"
            "\t\tmuRoad =               1 (the utility's default)\n"
            "\t\tRollResist.Kind =      TrqLoad\n"
            "\t\tRollResist.Factor =    0.011 (the tire's)\n"
            "\t\tFLoad =          5  [ 0 to 7500 N ]\n"
            "\t\tSlip =         127  [ -0.31 to 0.31 ]\n"
            "\t\tAlpha =        131  [ -31 to 31 deg ]\n"
            "\t\tCamber =         1  [ 0 to 0 deg ]\n"
            "\t\tscan files written: 20, 'out/lin_*_Fz*_Camber*.dat'\n");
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
  // The listing and the conversion's own lines; the fidelity check after it has tests of its own.
  const ProgramRun run = RunProgram(
      {"-c", "-nFLoad", "2", "-nSlip", "3", "-nAlpha", "3", "-nofidelity", "-of", "T.rt", "lin.tire"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // A find result of 0 means that the output starts with this text. The settings between start and
  // tail are left to the scan test above, which compares them in full.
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
  // Without this stop a shorter output would make the unsigned subtraction below wrap round, and
  // substr would throw instead of the test failing with the output shown.
  ASSERT_GE(run.out.size(), tail.size());
  EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << run.out;
  // No -ofbin is given, so the table file takes the parameter file's name with .bin added.
  EXPECT_TRUE(fs::is_regular_file(dir / "T.rt"));
  EXPECT_TRUE(fs::is_regular_file(dir / "T.rt.bin"));
}

// A table file written into another folder is named in BinFName relative to
// the parameter file's folder, so the converted tire loads and scans as a
// table tire.
TEST(Program, TableFileInAnotherFolderLoads) {
  TempFolder dir;
  dir.Write("lin.tire", ReadWholeFile(kExample));
  fs::create_directories(dir.path() / "pd/Tire");
  ProgramRun run = RunProgram(
      {"-nFLoad", "2", "-nSlip", "3", "-nAlpha", "3", "-of", "pd/Tire/X", "-ofbin", "pd/Y.bin", "lin.tire"},
      dir.path());
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(fs::is_regular_file(dir / "pd/Y.bin"));
  // Seen from pd/Tire, the table pd/Y.bin is ../Y.bin. The line ends on both sides make this a
  // match of the whole line, and show that the file is written with CR LF.
  EXPECT_NE(ReadWholeFile(dir / "pd/Tire/X").find("\r\nBinFName = ../Y.bin\r\n"), std::string::npos);

  // The converted file is now the input, named from a folder that isn't its own, so the table is
  // found only if BinFName is resolved from the parameter file's place.
  run = RunProgram({"-scan", "-nFLoad", "1", "-nSlip", "2", "-nAlpha", "2", "-of", "s", "pd/Tire/X"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.out;
  // One load and one camber with four sweeps make 4 files.
  EXPECT_EQ(run.out, "\t\tInitialize tire 'pd/Tire/X'\n\t\tscan files written: 4, 's_*_Fz*_Camber*.dat'\n");
  // A single load point lies at the upper end of the range, 7500 N, not at 0.
  EXPECT_TRUE(fs::is_regular_file(dir / "s_FLat_Fz+07500.00_Camber+00.00.dat"));
}

TEST(Program, TimingRunOfTheExample) {
  const ProgramRun run = RunProgram({"-perf", kExample});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.find("\t\tInitialize tire '" + kExample + "'\n"), 0u);
  EXPECT_NE(run.out.find("\t\tSTAT\tSimTime:   "), std::string::npos) << run.out;
  // The position is needed as the start for sscanf below, so the test must stop here if the line
  // is missing.
  const size_t sys = run.out.find("\t\tSTAT\tSysTime:   ");
  ASSERT_NE(sys, std::string::npos) << run.out;
  double us = 0;
  ASSERT_EQ(sscanf(run.out.c_str() + sys, "\t\tSTAT\tSysTime:   %lf", &us), 1);
  // The time depends on the machine, so it only has to be a positive number.
  EXPECT_GT(us, 0);
  EXPECT_NE(run.out.find("\t\tSTAT\tSeconds:   "), std::string::npos);
}

}  // namespace

// The bundled Linear example converted with the defaults: the table tire, driven
// through the test rig at the conversion's grid nodes, gives the Linear tire's
// exact steady state (its force laws without the relaxation) within 0.5 % of
// the peak force, and the conversion keeps the example's own parameters.
TEST(Program, ConvertedLinearExampleHoldsItsExactSteadyState) {
  TempFolder dir;
  const ProgramRun run = RunProgram({"-v", "-of", dir / "lin.rt", kExample});
  ASSERT_EQ(run.status, 0) << run.out;
  // The zero-slip offsets the conversion removes are below 1 N: the example has none.
  for (size_t at = 0; (at = run.out.find("Zero forces", at)) != std::string::npos; at++) {
    double Fx = 0, Fy = 0;
    const size_t fx = run.out.find("->", run.out.find("Fx=", at)), fy = run.out.find("->", run.out.find("Fy=", at));
    ASSERT_EQ(sscanf(run.out.c_str() + fx + 2, "%lfN", &Fx), 1);
    ASSERT_EQ(sscanf(run.out.c_str() + fy + 2, "%lfN", &Fy), 1);
    EXPECT_LT(std::fabs(Fx), 1.0) << run.out.substr(at, 120);
    EXPECT_LT(std::fabs(Fy), 1.0) << run.out.substr(at, 120);
  }
  const std::string rt = ReadWholeFile(dir / "lin.rt");
  for (const char *line : {"KinRollRadius = 0.305", "RollResist.Kind = TrqLoad", "RollResist.Factor = 0.011",
                           "LongFrc.Length = 0.1", "SideFrc.Length = 0.4", "AlignTrq.Length = 0.4"}) {
    EXPECT_NE(rt.find(std::string("\r\n") + line + "\r\n"), std::string::npos) << line;
  }

  if (Model_Lookup(MC_Tire, "RTTire") == nullptr) RTTire_Register();
  LogCapture log;
  OwnedTireSlot table;
  ASSERT_EQ(Tire_New(&table, (dir / "lin.rt").c_str(), 0, TS_Left), TN_Ok) << log.text;
  // The example: Fy = -clamp(14 Fz alpha, 1.0 Fz), Fx = clamp(18 Fz s, 1.1 Fz); the
  // conversion's grid: 32 loads to FLoadMax 7500 N, 128 slips on each side of
  // 0 up to 0.31, 128 slip angles over +-31 deg.
  const double v = 50 / 3.6, FzMax = 7500, sMax = 0.31, aMax = 31 * kDegToRad;
  const double tol = 0.005 * 1.1 * FzMax;
  double worst = 0;
  for (int i = 1; i < 32; i++) {
    const double Fz = i * FzMax / 31;
    for (int j = 0; j < 128; j++) {
      const double a = -aMax + j * (2 * aMax / 127), k = j * sMax / 127;
      for (const double slip : {k, -k}) {
        RigState st{{0, 0, Fz}, {0, 0, 0}, 0, 0};
        ASSERT_EQ(Rig_SteadyState(&table, RigInput{v, 0, (1 + slip) * v, 0, 1}, &st, {0.01, 0.001}, Log_ErrorCount(), nullptr,
                                  nullptr),
                  0);
        const double exact = std::clamp(18 * Fz * slip, -1.1 * Fz, 1.1 * Fz);
        EXPECT_NEAR(st.Frc[0], exact, tol) << Fz << " N, slip " << slip;
        worst = std::max(worst, std::fabs(st.Frc[0] - exact));
      }
      RigState st{{0, 0, Fz}, {0, 0, 0}, 0, 0};
      ASSERT_EQ(Rig_SteadyState(&table, RigInput{v, a == 0 ? 0 : std::tan(a) * v, v, 0, 1}, &st, {0.01, 0.001}, Log_ErrorCount(),
                                nullptr, nullptr),
                0);
      const double exact = -std::clamp(14 * Fz * a, -Fz, Fz);
      EXPECT_NEAR(st.Frc[1], exact, tol) << Fz << " N, alpha " << a;
      worst = std::max(worst, std::fabs(st.Frc[1] - exact));
    }
  }
  RecordProperty("LargestDifferenceN", std::to_string(worst));
}

// Scripts tell a failed run by its status: 2 whenever an error was logged.
TEST(Program, FailedRunsEndWithStatusTwo) {
  TempFolder dir;
  const struct {
    const char *what;
    std::vector<std::string> words;
  } cases[] = {
      {"missing input", {"-scan", "-of", dir / "s", dir / "absent.tire"}},
      {"unwritable output", {"-of", dir / "no/such/folder/T.rt", kExample}},
      {"refused tire", {"-scan", "-of", dir / "s", dir.Write("bad.tire", "FileIdent = Veltrane-Tire-Nothing 1\n")}},
  };
  for (const auto &c : cases) {
    const ProgramRun run = RunProgram(c.words);
    EXPECT_EQ(run.status, 2) << c.what << "\n" << run.out;
    // Only the presence of an error matters here; other tests compare exact messages.
    EXPECT_NE(run.out.find("ERROR"), std::string::npos) << c.what;
  }
  // The counterpart to the unwritable output: the same options and input with an existing folder
  // end with 0, so the missing folder is what fails above.
  EXPECT_EQ(RunProgram({"-of", dir / "T.rt", kExample}).status, 0);
}

// The bundled Magic Formula tire converts with the relaxation lengths of its
// relaxation equations at nominal load (PTX1 1.2, PTY1 1.8, PTY2 1.5, R0
// 0.3135 m, scaling factors 1), and a conversion over several cambers says
// which camber the tables hold.
TEST(Program, MagicFormulaConversionLengthsAndTheCamberTheTablesHold) {
  TempFolder dir;
  const std::string mf = std::string(ROLBENCH_SOURCE_DIR) + "/examples/mf52_205_60R15.tire";
  // The value "-2" starts with a dash like an option, yet must be taken as the number for
  // -CamberMin. The last of the three cambers is the maximum, 1 deg, which the warning below
  // names.
  const ProgramRun run = RunProgram({"-nFLoad", "3", "-nSlip", "5", "-nAlpha", "5", "-nCamber", "3", "-CamberMin",
                                     "-2", "-CamberMax", "1", "-of", dir / "mf.rt", mf});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("WARNING\t\tThe table tire has no camber axis: its tables hold camber 1 deg, the last of 3 "
                         "cambers\n"),
            std::string::npos)
      << run.out;
  const std::string rt = ReadWholeFile(dir / "mf.rt");
  // Reads one number from the parameter file. The 5 counts the two characters of the line end and
  // the three of " = "; a missing key gives -1, which fails the checks since the expected lengths
  // are positive.
  auto value = [&](const std::string &key) {
    const size_t at = rt.find("\r\n" + key + " = ");
    return at == std::string::npos ? -1.0 : std::stod(rt.substr(at + key.size() + 5));
  };
  // 1.2 * 0.3135 = 0.3762 m.
  EXPECT_NEAR(value("LongFrc.Length"), 1.2 * 0.3135, 1e-5);
  // sin(2 * atan(1 / 1.5)) is 0.9231, so the length is 1.8 * 0.9231 * 0.3135 = 0.5209 m; the
  // aligning torque must get the same one.
  EXPECT_NEAR(value("SideFrc.Length"), 1.8 * std::sin(2 * std::atan(1 / 1.5)) * 0.3135, 1e-5);
  EXPECT_NEAR(value("AlignTrq.Length"), 1.8 * std::sin(2 * std::atan(1 / 1.5)) * 0.3135, 1e-5);
  // One camber: no warning (the fidelity check, whose warning this coarse grid raises, is left out).
  EXPECT_EQ(RunProgram({"-nFLoad", "3", "-nSlip", "5", "-nAlpha", "5", "-nofidelity", "-of", dir / "one.rt", mf})
                .out.find("WARNING"),
            std::string::npos);
}

namespace {

// The text with every occurrence of one name replaced by another, and
// without the FileCreator line (the time of the run).
std::string Renamed(std::string text, const std::string &from, const std::string &to) {
  for (size_t p = from.empty() ? std::string::npos : text.find(from); p != std::string::npos;
       p = text.find(from, p + to.size())) {
    text.replace(p, from.size(), to);
  }
  const size_t creator = text.find("FileCreator");
  if (creator != std::string::npos) text.erase(creator, text.find('\n', creator) + 1 - creator);
  return text;
}

}  // namespace

// A conversion with its check on one thread and on eight writes the same
// files and log; Magic Formula 5.2 (through its temporary wrapper) and the
// Linear example, whose chains carry their state from point to point.
TEST(Program, OneAndEightThreadsWriteTheSameFilesAndLog) {
  const TempFolder dir;
  for (const std::string &source : {kExample, std::string(ROLBENCH_SOURCE_DIR) + "/examples/mf52_205_60R15.tir"}) {
    std::string out[2], table[2], params[2], report[2];
    for (int k = 0; k < 2; ++k) {
      const std::string name = k == 0 ? "one" : "eight";
      const ProgramRun run = RunProgram({"-convert", "-v", "-j", k == 0 ? "1" : "8", "-nFLoad", "7", "-nSlip", "21",
                                         "-nAlpha", "21", "-of", name + ".rt", "-report", name + ".json", source},
                                        dir.path());
      ASSERT_EQ(run.status, 0) << run.out;
      out[k] = run.out;
      table[k] = ReadWholeFile(dir.path() / (name + ".rt.bin"));
      params[k] = ReadWholeFile(dir.path() / (name + ".rt"));
      report[k] = ReadWholeFile(dir.path() / (name + ".json"));
    }
    EXPECT_FALSE(table[0].empty());
    EXPECT_EQ(table[1], table[0]) << source;
    EXPECT_EQ(Renamed(Renamed(params[1], "eight", "one"), "-j 8", "-j 1"), Renamed(params[0], "", "")) << source;
    EXPECT_EQ(Renamed(report[1], "eight", "one"), report[0]) << source;
    // The wrapper of a bare property file has a name of its own in every run.
    const auto withoutWrapper = [](std::string text) {
      const size_t tmp = text.find(".tmp'");
      if (tmp != std::string::npos) text.erase(text.rfind('\'', tmp), tmp - text.rfind('\'', tmp));
      return text;
    };
    EXPECT_EQ(withoutWrapper(Renamed(out[1], "eight", "one")), withoutWrapper(out[0])) << source;
  }
}

// The report shows both tires' rolling resistance and relaxation lengths side
// by side: after a conversion the source's as the run took them from the
// Linear example (RollResist TrqLoad 0.011, lengths 0.1, 0.4 and 0.4 m) and
// the table tire's as it loaded them; in a comparison both tires' own.
TEST(Program, TheReportShowsBothTiresPropertiesSideBySide) {
  const TempFolder dir;
  const std::string want =
      "\"properties\": [\n"
      "    {\"name\": \"rolling resistance\", \"first\": \"TrqLoad, factor 0.011\", \"second\": \"TrqLoad, factor "
      "0.011\"},\n"
      "    {\"name\": \"relaxation length of Fx\", \"first\": \"0.1 m\", \"second\": \"0.1 m\"},\n"
      "    {\"name\": \"relaxation length of Fy\", \"first\": \"0.4 m\", \"second\": \"0.4 m\"},\n"
      "    {\"name\": \"relaxation length of Tz\", \"first\": \"0.4 m\", \"second\": \"0.4 m\"}\n"
      "  ]";
  const ProgramRun convert = RunProgram({"-convert", "-nFLoad", "5", "-nSlip", "9", "-nAlpha", "9", "-of", "T.rt",
                                         "-report", "convert.json", kExample},
                                        dir.path());
  ASSERT_EQ(convert.status, 0) << convert.out;
  EXPECT_NE(ReadWholeFile(dir.path() / "convert.json").find(want), std::string::npos)
      << ReadWholeFile(dir.path() / "convert.json");
  const ProgramRun compare = RunProgram({"-compare", kExample, "T.rt", "-report", "compare.json"}, dir.path());
  ASSERT_EQ(compare.status, 0) << compare.out;
  EXPECT_NE(ReadWholeFile(dir.path() / "compare.json").find(want), std::string::npos)
      << ReadWholeFile(dir.path() / "compare.json");
}

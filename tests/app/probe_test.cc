/*
 * These tests cover the step that looks at the input file before a tire is created: a measurement
 * or a bare property file gets a small parameter file beside it, named after the input plus
 * ".tmp", and the run reads that wrapper instead. The fixture tests call Input_Probe directly on
 * the global Util and Settings, then App_End, which has to take the wrapper away again. The
 * ProbeProgram tests check the same promise from outside, by running the built program in a folder
 * of its own and looking at its status, its output and the files left behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "rolbench/app/run.h"
#include "rolbench/app/settings.h"
#include "rolbench/infofile/infofile.h"
#include "program.h"
#include "support/log_capture.h"

namespace {

namespace fs = std::filesystem;

const std::string kHeader = "#INFOFILE1 - Do not remove this line!\n";

// Builds the exact bytes expected in a wrapper. The first line ends in a bare line feed, the two
// entries in CRLF. The value is the input's name without its folder, so the "MF52 3" case gives
// "FileIdent = Veltrane-Tire-MF52 3" and "AdamsPropertyFile = m1.tdx".
std::string Wrapper(const std::string &kind, const std::string &key, const std::string &value) {
  return kHeader + "FileIdent = Veltrane-Tire-" + kind + "\r\n" + key + " = " + value + "\r\n";
}

class Probe : public ::testing::Test {
 protected:
  // Settings and Util are globals that outlive a single test, so each test has to start by
  // resetting them.
  void SetUp() override {
    Settings_Init(&Settings);
    Util_Reset();
  }
  // Runs before the members below are destroyed, so App_End still has the test's folder object to
  // work in.
  void TearDown() override { App_End(); }

  // Returns 0 when a wrapper now stands in for the input, 1 when the input is used as it is, and
  // -1 after a logged error. Both names start out equal, so a test can see that only InFName moves
  // to the wrapper.
  int ProbeFile(const std::string &name) {
    Util.InFName = Util.InFNameOrig = name;
    return Input_Probe();
  }

  TempFolder dir;
  LogCapture log;
};

// The result and the wrapper must agree in each row: 0 goes with the wrapper's text, 1 with an
// empty string.
struct ContentCase {
  const char *name;
  std::string text;
  int result;
  std::string wrapper;  // expected temporary file, empty when the input stays
};

void PrintTo(const ContentCase &c, std::ostream *os) { *os << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from Probe.
class ProbeContent : public Probe, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(ProbeContent, WrapsMeasurementsAndPropertyFilesOnly) {
  const ContentCase &c = GetParam();
  const std::string in = dir.Write("m1.tdx", c.text);
  EXPECT_EQ(ProbeFile(in), c.result);
  // Result 1 is an ordinary outcome, so even inputs that get no wrapper must leave the log empty.
  EXPECT_EQ(log.text, "");
  EXPECT_EQ(Util.InFNameOrig, in);
  if (c.wrapper.empty()) {
    EXPECT_EQ(Util.InFName, in);
    EXPECT_FALSE(fs::exists(in + ".tmp"));
  } else {
    EXPECT_EQ(Util.InFName, in + ".tmp");
    EXPECT_EQ(ReadWholeFile(in + ".tmp"), c.wrapper);
  }
}

const std::string kTir = "[MDI_HEADER]\nFILE_TYPE     = 'tir'\nFILE_VERSION  = 3.0\n[UNITS]\nLENGTH = 'meter'\n";

// The case with the zero byte passes its length, 9 + 1 + 17 = 27, because a string built from the
// bare literal would end at the zero and lose the mark behind it.
INSTANTIATE_TEST_SUITE_P(
    Input, ProbeContent,
    ::testing::Values(
        ContentCase{"TydexMeasurement", "**HEADER\n**MEASURCHANNELS\nFZW x N\n", 0,
                    Wrapper("TEVTIRE 2", "ITFName", "m1.tdx")},
        ContentCase{"MarkAnywhereBeforeTheFirstZeroByte", std::string("garbage\x01\xff xx**MEASURCHANNELSyy"), 0,
                    Wrapper("TEVTIRE 2", "ITFName", "m1.tdx")},
        ContentCase{"MarkAfterAZeroByte", std::string("**HEADER\n\0**MEASURCHANNELS\n", 27), 1, ""},
        ContentCase{"TireParameterSet", kHeader + "FileIdent = Veltrane-Tire-Linear 2\nSide = left\n", 1, ""},
        ContentCase{"PropertyFile", kTir, 0, Wrapper("MF52 3", "AdamsPropertyFile", "m1.tdx")},
        ContentCase{"PropertyFileDoubleQuotesAndCRLF",
                    "$ header\r\n  [MDI_HEADER]  \r\nFILE_FORMAT = 'ASCII'\r\n FILE_TYPE=\"tir\" $ type\r\n", 0,
                    Wrapper("MF52 3", "AdamsPropertyFile", "m1.tdx")},
        ContentCase{"MeasurementWinsOverPropertyFile", kTir + "**MEASURCHANNELS\n", 0,
                    Wrapper("TEVTIRE 2", "ITFName", "m1.tdx")},
        ContentCase{"FileTypeOutsideTheHeaderSection", "[UNITS]\nFILE_TYPE = 'tir'\n", 1, ""},
        ContentCase{"FileTypeInACommentOnly", "!FILE_TYPE:           tir\n[MDI_HEADER]\nFILE_VERSION = 3\n", 1, ""},
        ContentCase{"OtherFileType", "[MDI_HEADER]\nFILE_TYPE = 'tyr'\n", 1, ""},
        ContentCase{"UnquotedFileType", "[MDI_HEADER]\nFILE_TYPE = tir\n", 1, ""},
        ContentCase{"InfofilePrefixOfTheParameterSetKeys", "[MDI_Header]\n.FILE_TYPE = 'tir'\n", 1, ""}),
    [](const ::testing::TestParamInfo<ContentCase> &i) { return std::string(i.param.name); });

TEST_F(Probe, InputsThatCannotBeReadEndTheRun) {
  const std::string absent = dir / "absent.tdx";
  const std::string empty = dir.Write("empty.tdx", "");
  const struct {
    std::string name;
    std::string log;
  } cases[] = {
      {absent, "ERROR\t\tCan't access input file '" + absent + "'\n"},
      {empty, "ERROR\t\tCan't read input file '" + empty + "'\n"},
      {dir.path().string(), "ERROR\t\tCan't read input file '" + dir.path().string() + "'\n"},
  };
  for (const auto &c : cases) {
    // The error count is compared with its value before the call, so each round must add exactly
    // one error whatever came earlier.
    const long n0 = nError;
    EXPECT_EQ(ProbeFile(c.name), -1);
    EXPECT_EQ(log.Take(), c.log);
    EXPECT_EQ(nError, n0 + 1);
    EXPECT_EQ(Util.InFName, c.name);
  }
  // Only empty.tdx may be left: the failed probes created neither absent.tdx nor a temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

// Whatever holds the temporary name stays as it is, and the run does not use it.
TEST_F(Probe, TakenTemporaryNameIsNeitherOverwrittenNorRemoved) {
  const std::string in = dir.Write("m.tdx", "**MEASURCHANNELS\n");
  const std::string tmp = in + ".tmp";
  const std::string target = dir / "target";
  const auto check = [&](const char *what) {
    const long n0 = nError;
    EXPECT_EQ(ProbeFile(in), -1) << what;
    EXPECT_EQ(log.Take(), "ERROR\t\tCan't create temporary file '" + tmp + "' (File exists)\n") << what;
    EXPECT_EQ(nError, n0 + 1);
    EXPECT_EQ(Util.InFName, in);
    // With no temporary name recorded, the App_End below has nothing of its own to remove. The
    // checks after each call of this lambda therefore also prove that the end of the run spared
    // the foreign entry.
    EXPECT_EQ(Util.TmpFName, "");
    App_End();
    log.Take();
  };

  dir.Write("m.tdx.tmp", "someone's file\n");
  check("file");
  EXPECT_EQ(ReadWholeFile(tmp), "someone's file\n");
  fs::remove(tmp);

  dir.Write("target", "target text\n");
  // Opening the name through the link would overwrite the target, so its text is checked as well
  // as the link.
  fs::create_symlink(target, tmp);
  check("link to a file");
  EXPECT_TRUE(fs::is_symlink(tmp));
  EXPECT_EQ(ReadWholeFile(target), "target text\n");
  fs::remove(tmp);
  fs::remove(target);

  // The target is gone by now. A plain existence test follows the link and would call the name
  // free, and creating the file through it would bring the target into being.
  fs::create_symlink(target, tmp);
  check("dangling link");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(tmp)));
  EXPECT_FALSE(fs::exists(target));
  fs::remove(tmp);

  fs::create_directory(tmp);
  check("directory");
  EXPECT_TRUE(fs::is_directory(tmp));
}

TEST_F(Probe, AwkwardNamesReadBackFromTheWrapper) {
  for (const std::string &base : {std::string("m 1.tdx "), std::string(" \"q\"\\b=c:d[e].tdx"),
                                 std::string("#m.tdx"), std::string("$1.tdx")}) {
    const std::string in = dir.Write(base, "**MEASURCHANNELS\n");
    ASSERT_EQ(ProbeFile(in), 0) << base;
    tInfo *inf = Info_Create();
    EXPECT_EQ(Info_ReadFile(inf, Util.InFName.c_str(), nullptr), 0) << base;
    const char *itf = nullptr;
    ASSERT_EQ(Info_GetString(inf, "ITFName", &itf), 0) << base;
    // Compared before Info_Destroy, so the check does not depend on the string outliving inf.
    EXPECT_EQ(std::string(itf), base);
    Info_Destroy(inf);
    App_End();
    EXPECT_FALSE(fs::exists(in + ".tmp"));
  }
  EXPECT_EQ(log.text, "");
}

// Names the tire kind would read back as another file's name.
TEST_F(Probe, NamesThatDoNotReadBackAreRefused) {
  // A line break would split the wrapper's entry in two. A leading "$" alone is no reason to
  // refuse, since "$1.tdx" passes in the test above.
  for (const std::string &base : {std::string("m\n1.tdx"), std::string("$Name=x.tdx")}) {
    const std::string in = dir.Write(base, "**MEASURCHANNELS\n");
    EXPECT_EQ(ProbeFile(in), -1) << base;
    EXPECT_EQ(log.Take(), "ERROR\t\tCan't wrap input file '" + in + "': its name does not fit into a parameter file\n");
    EXPECT_EQ(Util.InFName, in);
    App_End();
    EXPECT_FALSE(fs::exists(in + ".tmp")) << base;
    log.Take();
  }
}

// The temporary name does not fit the 1024 characters of a fixed buffer; it
// is built as long as the file system allows.
TEST_F(Probe, NamesLongerThanAThousandCharacters) {
  // Each round adds 201 characters, a separator and a 200 character folder, so the path gets long
  // while each component stays short.
  fs::path deep = dir.path();
  while (deep.string().size() < 1100) deep /= std::string(200, 'd');
  fs::create_directories(deep);
  const std::string in = (deep / "m.tdx").string();
  std::ofstream(in) << "**MEASURCHANNELS\n";
  // From 1020 characters on, ".tmp" and the closing zero need at least 1025 bytes, one more than
  // such a buffer holds.
  ASSERT_GT(in.size(), 1019u);
  EXPECT_EQ(ProbeFile(in), 0);
  EXPECT_EQ(Util.InFName, in + ".tmp");
  EXPECT_EQ(ReadWholeFile(in + ".tmp"), Wrapper("TEVTIRE 2", "ITFName", "m.tdx"));
  App_End();
  EXPECT_FALSE(fs::exists(in + ".tmp"));

  // A component longer than the file system takes ends the run with its error.
  const std::string tooLong = (deep / std::string(252, 'm')).string();
  // The name's 252 characters fit the usual limit of 255, so the input itself can be created; with
  // ".tmp" it has 256 and the wrapper cannot.
  std::ofstream(tooLong) << "**MEASURCHANNELS\n";
  ASSERT_TRUE(fs::exists(tooLong));
  EXPECT_EQ(ProbeFile(tooLong), -1);
  EXPECT_EQ(log.Take(), "ERROR\t\tCan't create temporary file '" + tooLong + ".tmp' (File name too long)\n");
}

TEST_F(Probe, EndOfRunLeavesAReplacedTemporaryFileAlone) {
  const std::string in = dir.Write("m.tdx", "**MEASURCHANNELS\n");
  ASSERT_EQ(ProbeFile(in), 0);
  const std::string tmp = in + ".tmp";
  fs::remove(tmp);
  // The link points at the input, so the checks below show that neither the link nor the file
  // behind it is deleted.
  fs::create_symlink(in, tmp);
  App_End();
  EXPECT_EQ(log.Take(), "WARNING\t\tTemporary file '" + tmp + "' was replaced during the run and is left in place\n");
  EXPECT_TRUE(fs::is_symlink(tmp));
  EXPECT_TRUE(fs::exists(in));

  // The link has to go first, or the next probe would find the temporary name taken.
  fs::remove(tmp);

  // Gone already: nothing to do, nothing to say.
  ASSERT_EQ(ProbeFile(in), 0);
  fs::remove(tmp);
  App_End();
  EXPECT_EQ(log.text, "");
}

TEST(ProbeProgram, MeasurementRunRemovesItsTemporaryFile) {
  TempFolder dir;
  fs::create_directories(dir.path() / "data");
  dir.Write("data/m1.tdx", "**HEADER\n**MEASURCHANNELS\n**END\n");
  const ProgramRun run = RunProgram({"-c", "-scan", "-of", "out/s", "data/m1.tdx"}, dir.path());
  // The run is expected to fail here, and the wrapper must be gone all the same.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out.find("\t\tInitialize tire 'data/m1.tdx'\n"), 0u) << run.out;
  EXPECT_FALSE(fs::exists(dir.path() / "data/m1.tdx.tmp"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "data"), fs::directory_iterator{}), 1);
}

TEST(ProbeProgram, TakenTemporaryNameEndsTheRun) {
  TempFolder dir;
  dir.Write("m1.tdx", "**MEASURCHANNELS\n");
  dir.Write("m1.tdx.tmp", "FileIdent = Veltrane-Tire-Linear 2\n");
  const ProgramRun run = RunProgram({"-convert", "-of", "T.rt", "m1.tdx"}, dir.path());
  EXPECT_EQ(run.status, 2);
  // Comparing the whole output shows that the run stops before any "Initialize tire" line, so the
  // file in the way is not loaded as a tire.
  EXPECT_EQ(run.out, "ERROR\t\tCan't create temporary file 'm1.tdx.tmp' (File exists)\n");
  EXPECT_EQ(ReadWholeFile(dir.path() / "m1.tdx.tmp"), "FileIdent = Veltrane-Tire-Linear 2\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2);
}

// The bare property file of the example converts as its parameter set does.
TEST(ProbeProgram, ConvertsABarePropertyFile) {
  TempFolder dir;
  fs::copy_file(std::string(ROLBENCH_SOURCE_DIR) + "/examples/mf52_205_60R15.tir", dir.path() / "tire.tir");
  const ProgramRun run = RunProgram({"-c", "-convert", "-of", "T.rt", "tire.tir"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The Initialize line names the user's file, while InputFile in the listing shows the wrapper
  // that is really read.
  EXPECT_EQ(run.out.find("\t\tInitialize tire 'tire.tir'\n\t\tRequesting MF52 parameters ...\n"
                         "\t\tInputFile =            tire.tir.tmp\n"),
            0u)
      << run.out;
  EXPECT_NE(run.out.find("\t\tFLoad =         32  [ 0 to 10000 N ]\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\t\tWriting tire 'T.rt'\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;
  const std::string rt = ReadWholeFile(dir.path() / "T.rt");
  // The converted tire must name the property file as its source, not the wrapper, which no longer
  // exists after the run.
  EXPECT_NE(rt.find("\tBased on 'tire.tir'\r\n"), std::string::npos) << rt;
  EXPECT_NE(rt.find("\r\nRadial.Stiffness = 210000\r\n"), std::string::npos) << rt;
  EXPECT_FALSE(fs::exists(dir.path() / "tire.tir.tmp"));
  EXPECT_TRUE(fs::exists(dir.path() / "T.rt.bin"));
}

}  // namespace

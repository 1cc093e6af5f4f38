#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "rolbench/infofile/infofile.h"
#include "rolbench/run/run.h"
#include "support/app_fixture.h"
#include "support/program.h"

namespace {

namespace fs = std::filesystem;

const std::string kHeader = "#INFOFILE1 - Do not remove this line!\n";

// The wrapper text up to the value of its file key.
std::string Wrapper(const std::string &kind, const std::string &key) {
  return kHeader + "FileIdent = Veltrane-Tire-" + kind + "\r\n" + key + " = ";
}

// The entries of a folder.
std::vector<fs::path> Entries(const fs::path &folder) {
  return {fs::directory_iterator(folder), fs::directory_iterator{}};
}

// The wrapper of the input "<base>" in the temporary folder is "<base>.XXXXXX.tmp".
bool IsWrapperName(const fs::path &wrapper, const std::string &base) {
  const std::string file = wrapper.filename().string();
  return file.size() == base.size() + 11 && file.compare(0, base.size() + 1, base + ".") == 0 &&
         file.compare(file.size() - 4, 4, ".tmp") == 0;
}

// Runs with TMPDIR naming a folder of the test's own, so that the wrappers can be seen.
class Probe : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    const char *old = std::getenv("TMPDIR");
    if (old != nullptr) oldTmp_ = old;
    setenv("TMPDIR", tmp.path().c_str(), 1);
  }
  void TearDown() override {
    input.reset();
    AppTest::TearDown();
    if (oldTmp_) {
      setenv("TMPDIR", oldTmp_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  // Probes the file as a run's input; the input stays in `input` until the
  // next probe or the end of the test, which remove its temporary file.
  int ProbeFile(const std::string &name) {
    input = std::make_unique<RunInput>(name);
    return input->Probe();
  }

  TempFolder dir;
  TempFolder tmp;
  std::unique_ptr<RunInput> input;

 private:
  std::optional<std::string> oldTmp_;
};

struct ContentCase {
  const char *name;
  std::string text;
  int result;
  std::string wrapper;  // expected temporary file, empty when the input stays
};

void PrintTo(const ContentCase &c, std::ostream *os) { *os << c.name; }

class ProbeContent : public Probe, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(ProbeContent, WrapsMeasurementsAndPropertyFilesOnly) {
  const ContentCase &c = GetParam();
  const std::string in = dir.Write("m1.tdx", c.text);
  EXPECT_EQ(ProbeFile(in), c.result);
  EXPECT_EQ(log.text, "");
  EXPECT_EQ(input->given(), in);
  EXPECT_EQ(Entries(dir.path()).size(), 1u);  // nothing beside the input
  if (c.wrapper.empty()) {
    EXPECT_EQ(input->inUse(), in);
    EXPECT_TRUE(Entries(tmp.path()).empty());
  } else {
    EXPECT_EQ(fs::path(input->inUse()).parent_path(), tmp.path());
    EXPECT_EQ(Entries(tmp.path()).size(), 1u);
    EXPECT_TRUE(IsWrapperName(input->inUse(), "m1.tdx")) << input->inUse();
    // The wrapper names the input by its absolute path, since it lies elsewhere.
    EXPECT_EQ(ReadWholeFile(input->inUse()), c.wrapper + in + "\r\n");
    input->RemoveTemporary();
    EXPECT_TRUE(Entries(tmp.path()).empty());
  }
}

const std::string kTir = "[MDI_HEADER]\nFILE_TYPE     = 'tir'\nFILE_VERSION  = 3.0\n[UNITS]\nLENGTH = 'meter'\n";

INSTANTIATE_TEST_SUITE_P(
    Input, ProbeContent,
    ::testing::Values(
        ContentCase{"TydexMeasurement", "**HEADER\n**MEASURCHANNELS\nFZW x N\n", 0,
                    Wrapper("TEVTIRE 2", "ITFName")},
        ContentCase{"MarkAnywhereBeforeTheFirstZeroByte", std::string("garbage\x01\xff xx**MEASURCHANNELSyy"), 0,
                    Wrapper("TEVTIRE 2", "ITFName")},
        ContentCase{"MarkAfterAZeroByte", std::string("**HEADER\n\0**MEASURCHANNELS\n", 27), 1, ""},
        ContentCase{"TireParameterSet", kHeader + "FileIdent = Veltrane-Tire-Linear 2\nSide = left\n", 1, ""},
        ContentCase{"PropertyFile", kTir, 0, Wrapper("MF52 3", "AdamsPropertyFile")},
        ContentCase{"PropertyFileDoubleQuotesAndCRLF",
                    "$ header\r\n  [MDI_HEADER]  \r\nFILE_FORMAT = 'ASCII'\r\n FILE_TYPE=\"tir\" $ type\r\n", 0,
                    Wrapper("MF52 3", "AdamsPropertyFile")},
        ContentCase{"MeasurementWinsOverPropertyFile", kTir + "**MEASURCHANNELS\n", 0,
                    Wrapper("TEVTIRE 2", "ITFName")},
        ContentCase{"InfofilePrefixOfTheParameterSetKeys", "[MDI_Header]\n.FILE_TYPE = 'tir'\n", 1, ""},
        // Sections of a property file do not make a parameter set one when it names its kind.
        ContentCase{"ParameterSetWithAPropertySection", kHeader + "FileIdent = Veltrane-Tire-Linear 2\n[MODEL]\n", 1,
                    ""}),
    [](const ::testing::TestParamInfo<ContentCase> &i) { return std::string(i.param.name); });

// A property file that is not marked as one is refused in one line that says
// what to add, instead of being read as a parameter set line by line.
TEST_F(Probe, UnmarkedPropertyFilesAreRefusedInOneLine) {
  ExpectErrors();
  const std::string noHeader = "' looks like a tire property file (it has a [";
  const std::string noHeaderEnd =
      "] section) but has no [MDI_HEADER] section: add one with FILE_TYPE = 'tir' to load it as a Magic Formula tire\n";
  const std::string noType = "' has the [MDI_HEADER] section of a tire property file but no FILE_TYPE = 'tir' in it: "
                             "add that line to load it as a Magic Formula tire\n";
  const struct {
    const char *name;
    std::string text;
    std::string log;  // after "ERROR\t\tInput file '<name>"
  } cases[] = {
      {"NoHeader", "!FILE_TYPE: tir\n$---units\n[UNITS]\nLENGTH = 'meter'\n[MODEL]\n", noHeader + "UNITS" + noHeaderEnd},
      {"FirstKnownSectionNamed", "[GOODYEAR]\nX = 1\n[DIMENSION]\n[VERTICAL]\n", noHeader + "DIMENSION" + noHeaderEnd},
      {"FileTypeOutsideTheHeaderSection", "[UNITS]\nFILE_TYPE = 'tir'\n", noHeader + "UNITS" + noHeaderEnd},
      {"FileTypeInACommentOnly", "!FILE_TYPE:           tir\n[MDI_HEADER]\nFILE_VERSION = 3\n", noType},
      {"OtherFileType", "[MDI_HEADER]\nFILE_TYPE = 'tyr'\n", noType},
      {"UnquotedFileType", "[MDI_HEADER]\nFILE_TYPE = tir\n[MODEL]\n", noType},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.Write(std::string(c.name) + ".tir", c.text);
    const long n0 = Log_ErrorCount();
    EXPECT_EQ(ProbeFile(in), -1);
    EXPECT_EQ(log.Take(), "ERROR\t\tInput file '" + in + c.log);
    EXPECT_EQ(Log_ErrorCount(), n0 + 1);
    EXPECT_EQ(input->inUse(), in);
    EXPECT_TRUE(Entries(tmp.path()).empty());
  }
}

TEST_F(Probe, InputsThatCannotBeReadEndTheRun) {
  ExpectErrors();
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
    const long n0 = Log_ErrorCount();
    EXPECT_EQ(ProbeFile(c.name), -1);
    EXPECT_EQ(log.Take(), c.log);
    EXPECT_EQ(Log_ErrorCount(), n0 + 1);
    EXPECT_EQ(input->inUse(), c.name);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

// Files left beside the input or in the temporary folder (by a killed run of
// the old naming, or by a user) stand in nobody's way and stay as they are.
TEST_F(Probe, LeftoverFilesAreNeitherUsedNorTouched) {
  const std::string in = dir.Write("m.tdx", "**MEASURCHANNELS\n");
  const std::string beside = dir.Write("m.tdx.tmp", "someone's file\n");
  const std::string left = tmp.Write("m.tdx.AAAAAA.tmp", "left by a killed run\n");
  fs::create_symlink(dir / "target", tmp / "m.tdx.BBBBBB.tmp");
  std::vector<std::string> wrappers;
  for (int run = 0; run < 3; ++run) {
    ASSERT_EQ(ProbeFile(in), 0);
    wrappers.push_back(input->inUse());
    input->RemoveTemporary();
  }
  EXPECT_EQ(log.text, "");
  // Every run had a name of its own.
  EXPECT_NE(wrappers[0], wrappers[1]);
  EXPECT_NE(wrappers[1], wrappers[2]);
  EXPECT_EQ(ReadWholeFile(beside), "someone's file\n");
  EXPECT_EQ(ReadWholeFile(left), "left by a killed run\n");
  EXPECT_FALSE(fs::exists(dir / "target"));
  EXPECT_EQ(Entries(tmp.path()).size(), 2u);
}

TEST_F(Probe, TemporaryFolderThatCannotTakeTheWrapperEndsTheRun) {
  ExpectErrors();
  const std::string in = dir.Write("m.tdx", "**MEASURCHANNELS\n");
  const std::string missing = tmp / "missing";
  setenv("TMPDIR", missing.c_str(), 1);
  const long n0 = Log_ErrorCount();
  EXPECT_EQ(ProbeFile(in), -1);
  EXPECT_EQ(log.Take(), "ERROR\t\tCan't create temporary file in '" + missing + "' (No such file or directory)\n");
  EXPECT_EQ(Log_ErrorCount(), n0 + 1);
  EXPECT_EQ(input->inUse(), in);
  EXPECT_FALSE(fs::exists(missing));
  input->RemoveTemporary();
  EXPECT_EQ(log.text, "");
}

// Without TMPDIR (or with an empty one) the system's standard folder takes the wrapper.
TEST_F(Probe, StandardTemporaryFolderWithoutTmpdir) {
  const std::string in = dir.Write("m.tdx", "**MEASURCHANNELS\n");
  for (const char *value : {static_cast<const char *>(nullptr), ""}) {
    if (value == nullptr) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", value, 1);
    }
    ASSERT_EQ(ProbeFile(in), 0);
    EXPECT_EQ(fs::path(input->inUse()).parent_path(), fs::path(P_tmpdir));
    const std::string wrapper = input->inUse();
    input->RemoveTemporary();
    EXPECT_FALSE(fs::exists(wrapper));
  }
}

TEST_F(Probe, AwkwardNamesReadBackFromTheWrapper) {
  for (const std::string &base : {std::string("m 1.tdx "), std::string(" \"q\"\\b=c:d[e].tdx"),
                                 std::string("#m.tdx"), std::string("$1.tdx")}) {
    const std::string in = dir.Write(base, "**MEASURCHANNELS\n");
    ASSERT_EQ(ProbeFile(in), 0) << base;
    InfoHandle inf;
    EXPECT_EQ(Info_ReadFile(inf, input->inUse().c_str(), nullptr), 0) << base;
    const char *itf = nullptr;
    ASSERT_EQ(Info_GetString(inf, "ITFName", &itf), 0) << base;
    EXPECT_EQ(std::string(itf), in);
    input->RemoveTemporary();
    EXPECT_TRUE(Entries(tmp.path()).empty()) << base;
  }
  EXPECT_EQ(log.text, "");
}

// Names the tire kind would read back as another file's name.
TEST_F(Probe, NamesThatDoNotReadBackAreRefused) {
  ExpectErrors();
  for (const std::string &base : {std::string("m\n1.tdx"), std::string("$Name=x.tdx")}) {
    const std::string in = dir.Write(base, "**MEASURCHANNELS\n");
    EXPECT_EQ(ProbeFile(in), -1) << base;
    EXPECT_EQ(log.Take(), "ERROR\t\tCan't wrap input file '" + in + "': its name does not fit into a parameter file\n");
    EXPECT_EQ(input->inUse(), in);
    input->RemoveTemporary();
    EXPECT_TRUE(Entries(tmp.path()).empty()) << base;
    log.Take();
  }
}

// Input names beyond the 1019 characters of a fixed buffer are wrapped as
// well; a file name with no room left for the decoration gets a plain
// "rolbench.XXXXXX.tmp".
TEST_F(Probe, LongNames) {
  fs::path deep = dir.path();
  while (deep.string().size() < 1100) deep /= std::string(200, 'd');
  fs::create_directories(deep);
  const std::string in = (deep / "m.tdx").string();
  std::ofstream(in) << "**MEASURCHANNELS\n";
  ASSERT_GT(in.size(), 1019u);
  EXPECT_EQ(ProbeFile(in), 0);
  EXPECT_TRUE(IsWrapperName(input->inUse(), "m.tdx")) << input->inUse();
  EXPECT_EQ(ReadWholeFile(input->inUse()), Wrapper("TEVTIRE 2", "ITFName") + in + "\r\n");
  input->RemoveTemporary();
  EXPECT_TRUE(Entries(tmp.path()).empty());

  const std::string longest = (deep / std::string(250, 'm')).string();
  std::ofstream(longest) << "**MEASURCHANNELS\n";
  ASSERT_TRUE(fs::exists(longest));
  EXPECT_EQ(ProbeFile(longest), 0);
  EXPECT_TRUE(IsWrapperName(input->inUse(), "rolbench")) << input->inUse();
  EXPECT_EQ(ReadWholeFile(input->inUse()), Wrapper("TEVTIRE 2", "ITFName") + longest + "\r\n");
  input->RemoveTemporary();
  EXPECT_EQ(log.text, "");
}

TEST_F(Probe, EndOfRunLeavesAReplacedTemporaryFileAlone) {
  const std::string in = dir.Write("m.tdx", "**MEASURCHANNELS\n");
  ASSERT_EQ(ProbeFile(in), 0);
  const std::string wrapper = input->inUse();
  fs::remove(wrapper);
  fs::create_symlink(in, wrapper);
  input->RemoveTemporary();
  EXPECT_EQ(log.Take(),
            "WARNING\t\tTemporary file '" + wrapper + "' was replaced during the run and is left in place\n");
  EXPECT_TRUE(fs::is_symlink(wrapper));
  EXPECT_TRUE(fs::exists(in));

  fs::remove(wrapper);

  // Gone already: nothing to do, nothing to say.
  ASSERT_EQ(ProbeFile(in), 0);
  fs::remove(input->inUse());
  input->RemoveTemporary();
  EXPECT_EQ(log.text, "");
}

// A run removes the wrapper it made, also when it ends in an error; the
// listing names the wrapper, the tire's messages the input as given.
TEST_F(Probe, RunRemovesItsTemporaryInput) {
  ExpectErrors();
  const std::string measurement = dir.Write("m1.tdx", "**HEADER\n**MEASURCHANNELS\n**END\n");
  ASSERT_EQ(Parse({"-scan", "-of", (dir / "s").c_str(), measurement.c_str()}), -1);
  EXPECT_EQ(Run_Execute(request), -1);
  EXPECT_EQ(log.Take().find("\t\tInitialize tire '" + measurement + "'\n"), 0u);
  EXPECT_GT(Log_ErrorCount(), 0);
  EXPECT_TRUE(Entries(tmp.path()).empty());

  request = Run_DefaultRequest();  // not SetUp(): that would take the test's TMPDIR for the one to restore
  const long n0 = Log_ErrorCount();
  const std::string tir = dir.Write("tire.tir", ReadWholeFile(std::string(ROLBENCH_SOURCE_DIR) + "/examples/mf52_205_60R15.tir"));
  const std::string prefix = dir / "s";
  ASSERT_EQ(Parse({"-c", "-scan", "-FLoad", "4000", "-nSlip", "3", "-nAlpha", "3", "-of", prefix.c_str(), tir.c_str()}),
            -1);
  EXPECT_EQ(Run_Execute(request), 0);
  const std::string text = log.Take();
  EXPECT_EQ(Log_ErrorCount(), n0) << text;
  EXPECT_EQ(text.find("\t\tInitialize tire '" + tir + "'\n"), 0u) << text;
  EXPECT_NE(text.find("\t\tInputFile =            " + tmp / "tire.tir."), std::string::npos) << text;
  EXPECT_TRUE(Entries(tmp.path()).empty());
  EXPECT_GT(Entries(dir.path()).size(), 2u);  // the scan files beside the inputs
}

// Program runs with TMPDIR in a folder of the test.
class ProbeProgram : public ::testing::Test {
 protected:
  ProgramRun Run(const std::vector<std::string> &words) {
    ProgramOptions opt;
    opt.cwd = dir.path();
    opt.env = {{"TMPDIR", tmp.path().string()}};
    return RunProgram(words, opt);
  }
  TempFolder dir;
  TempFolder tmp;
};

TEST_F(ProbeProgram, MeasurementRunRemovesItsTemporaryFile) {
  fs::create_directories(dir.path() / "data");
  fs::create_directories(dir.path() / "out");
  dir.Write("data/m1.tdx", "**HEADER\n**MEASURCHANNELS\n**END\n");
  const ProgramRun run = Run({"-c", "-scan", "-of", "out/s", "data/m1.tdx"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out.find("\t\tInitialize tire 'data/m1.tdx'\n"), 0u) << run.out;
  EXPECT_EQ(Entries(dir.path() / "data").size(), 1u);
  EXPECT_TRUE(Entries(tmp.path()).empty());
}

// The bare property file of the example converts as its parameter set does,
// also with a leftover of the old wrapper name beside it and from a folder
// the run may not write to.
TEST_F(ProbeProgram, ConvertsABarePropertyFile) {
  fs::create_directories(dir.path() / "in");
  fs::create_directories(dir.path() / "out");
  fs::copy_file(std::string(ROLBENCH_SOURCE_DIR) + "/examples/mf52_205_60R15.tir", dir.path() / "in/tire.tir");
  dir.Write("in/tire.tir.tmp", "FileIdent = Veltrane-Tire-Linear 2\n");
  fs::permissions(dir.path() / "in", fs::perms(0555));
  const ProgramRun run = Run({"-c", "-convert", "-of", "out/T.rt", "in/tire.tir"});
  fs::permissions(dir.path() / "in", fs::perms(0755));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::string listed = "\t\tInitialize tire 'in/tire.tir'\n\t\tRequesting MF52 parameters ...\n"
                             "\t\tInputFile =            " + tmp / "tire.tir.";
  EXPECT_EQ(run.out.find(listed), 0u) << run.out;
  EXPECT_NE(run.out.find("\t\tFLoad =         32  [ 0 to 10000 N ]\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\t\tWriting tire 'out/T.rt'\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;
  const std::string rt = ReadWholeFile(dir.path() / "out/T.rt");
  EXPECT_NE(rt.find("\tBased on 'tire.tir'\r\n"), std::string::npos) << rt;
  EXPECT_NE(rt.find("\r\nRadial.Stiffness = 210000\r\n"), std::string::npos) << rt;
  EXPECT_TRUE(fs::exists(dir.path() / "out/T.rt.bin"));
  EXPECT_EQ(ReadWholeFile(dir.path() / "in/tire.tir.tmp"), "FileIdent = Veltrane-Tire-Linear 2\n");
  EXPECT_EQ(Entries(dir.path() / "in").size(), 2u);
  EXPECT_TRUE(Entries(tmp.path()).empty());
}

// The second tire of a comparison is probed as the first: a bare property
// file and a raw measurement are wrapped, and their wrappers go at the end.
TEST_F(ProbeProgram, SecondTireOfAComparisonIsProbedAsTheFirst) {
  for (const char *f : {"mf52_205_60R15.tire", "mf52_205_60R15.tir", "meas.tdx"}) {
    fs::copy_file(std::string(ROLBENCH_SOURCE_DIR) + "/examples/" + f, dir.path() / f);
  }
  ProgramRun run = Run({"-compare", "mf52_205_60R15.tire", "mf52_205_60R15.tir"});
  // One tire against itself by another way in.
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("\t\tInitialize tire 'mf52_205_60R15.tir'\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;
  run = Run({"-compare", "-nFLoad", "3", "-nSlip", "5", "-nAlpha", "5", "mf52_205_60R15.tire", "meas.tdx"});
  EXPECT_EQ(run.out.find("Syntax error"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Can't initialize"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\t\tInitialize tire 'meas.tdx'\n"), std::string::npos) << run.out;
  EXPECT_TRUE(Entries(tmp.path()).empty());
}

// A refusal names the file the user gave, never the wrapper that is gone after the run.
TEST_F(ProbeProgram, RefusalsOfAWrappedFileNameTheGivenFile) {
  std::string tir = ReadWholeFile(std::string(ROLBENCH_SOURCE_DIR) + "/examples/mf52_205_60R15.tir");
  const size_t at = tir.find("\nFNOMIN");
  ASSERT_NE(at, std::string::npos);
  tir.erase(at + 1, tir.find('\n', at + 1) - at);
  dir.Write("nofnomin.tir", tir);
  const ProgramRun run = Run({"-scan", "-of", "s", "nofnomin.tir"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out.find(tmp.path().string()), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("FNOMIN in [VERTICAL] of '" + dir / "nofnomin.tir" + "' is missing\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("ERROR\t\tCan't initialize tire model from file 'nofnomin.tir'\n"), std::string::npos)
      << run.out;
}

}  // namespace

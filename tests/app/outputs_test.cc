// What a conversion does to the files around it: it never replaces a file it
// read, never writes two outputs to one file, refuses targets that are not
// regular files, and leaves each target either as it was or complete, also
// when it is stopped, killed or raced by other runs.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/program.h"
#include "spline_tire/tydex_gen.h"

namespace {

namespace fs = std::filesystem;

const std::string kExamples = std::string(ROLBENCH_SOURCE_DIR) + "/examples/";

// Every file of a folder (not below it) with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path &folder) {
  std::map<std::string, std::string> files;
  for (const auto &e : fs::directory_iterator(folder)) {
    files[e.path().filename().string()] = e.is_regular_file() ? ReadWholeFile(e.path()) : "<not a file>";
  }
  return files;
}

// A parameter set without its FileCreator line, which holds the time of the run.
std::string WithoutCreator(const std::string &rt) {
  const size_t at = rt.find("FileCreator = ");
  if (at == std::string::npos) return rt;
  return rt.substr(0, at) + rt.substr(rt.find('\n', at) + 1);
}

// A small measurement of the analytic test tire, fitted in a fraction of a second.
void WriteMeasurement(const std::string &path) {
  tydexgen::Block lat;
  lat.loadsKN = {2, 4, 6};
  for (int i = -8; i <= 8; i += 2) lat.slips.push_back(i);
  tydexgen::Block lon;
  lon.lateral = false;
  lon.loadsKN = {2, 4, 6};
  for (int i = -20; i <= 20; i += 5) lon.slips.push_back(i);
  ASSERT_TRUE(tydexgen::WriteFile(path, tydexgen::MeasText({lon, lat}, true)));
}

class Outputs : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *f : {"linear_205_55R16.tire", "mf52_205_60R15.tire", "mf52_205_60R15.tir"}) {
      fs::copy_file(kExamples + f, dir.path() / f);
    }
    WriteMeasurement(dir / "meas.tdx");
  }
  ProgramRun Run(const std::vector<std::string> &words) { return RunProgram(words, dir.path()); }

  TempFolder dir;
};

// Each clash ends the run before anything is written, naming both names.
TEST_F(Outputs, OutputThatIsAnInputOrAnotherOutputIsRefused) {
  ASSERT_EQ(Run({"-convert", "-of", "T.rt", "linear_205_55R16.tire"}).status, 0);
  fs::create_symlink("linear_205_55R16.tire", dir.path() / "alias.rt");
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  const Case cases[] = {
      {{"-convert", "-of", "meas.tdx", "meas.tdx"}, "Output file 'meas.tdx' is the input file 'meas.tdx'"},
      {{"-of", "x.rt", "-ofbin", "meas.tdx", "meas.tdx"}, "Output file 'meas.tdx' is the input file 'meas.tdx'"},
      {{"-of", "mf52_205_60R15.tir", "mf52_205_60R15.tir"},
       "Output file 'mf52_205_60R15.tir' is the input file 'mf52_205_60R15.tir'"},
      {{"-of", "linear_205_55R16.tire", "linear_205_55R16.tire"},
       "Output file 'linear_205_55R16.tire' is the input file 'linear_205_55R16.tire'"},
      {{"-of", "alias.rt", "linear_205_55R16.tire"},
       "Output file 'alias.rt' is the input file 'linear_205_55R16.tire'"},
      // The property file behind a Magic Formula parameter set.
      {{"-of", "out.rt", "-ofbin", "mf52_205_60R15.tir", "mf52_205_60R15.tire"},
       "Output file 'mf52_205_60R15.tir' is the input file './mf52_205_60R15.tir'"},
      // The table file behind a table tire.
      {{"-of", "U.rt", "-ofbin", "T.rt.bin", "T.rt"}, "Output file 'T.rt.bin' is the input file './T.rt.bin'"},
      {{"-of", "T.rt.bin", "T.rt"}, "Output file 'T.rt.bin' is the input file './T.rt.bin'"},
      {{"-of", "Q.rt", "-ofbin", "Q.rt", "linear_205_55R16.tire"}, "Output files 'Q.rt' and 'Q.rt' are the same file"},
      {{"-of", "Q.rt", "-ofbin", "./Q.rt", "linear_205_55R16.tire"},
       "Output files './Q.rt' and 'Q.rt' are the same file"},
      // The fidelity report is an output of the conversion too.
      {{"-of", "R.rt", "-report", "linear_205_55R16.tire", "linear_205_55R16.tire"},
       "Output file 'linear_205_55R16.tire' is the input file 'linear_205_55R16.tire'"},
      {{"-of", "R.rt", "-report", "R.rt", "linear_205_55R16.tire"}, "Output files 'R.rt' and 'R.rt' are the same file"},
  };
  const auto before = Snapshot(dir.path());
  for (const Case &c : cases) {
    const ProgramRun run = Run(c.words);
    EXPECT_EQ(run.status, 2) << c.words[2];
    EXPECT_NE(run.out.find("ERROR\t\t" + c.message + "; nothing is written\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Scanning tire"), std::string::npos) << run.out;
    EXPECT_EQ(Snapshot(dir.path()), before) << c.words[2];
  }
  // The outputs of a comparison replace neither of its tires.
  for (const std::vector<std::string> &words :
       {std::vector<std::string>{"-compare", "linear_205_55R16.tire", "T.rt", "-of", "T.rt"},
        std::vector<std::string>{"-compare", "linear_205_55R16.tire", "T.rt", "-report", "linear_205_55R16.tire"}}) {
    const ProgramRun run = Run(words);
    EXPECT_EQ(run.status, 2) << words[4] << "\n" << run.out;
    EXPECT_NE(run.out.find("; nothing is written\n"), std::string::npos) << run.out;
    EXPECT_EQ(Snapshot(dir.path()), before) << words[4];
  }
}

TEST_F(Outputs, TargetsThatAreNoRegularFilesAreRefused) {
  fs::create_directory(dir.path() / "folder");
  ASSERT_EQ(mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  const Case cases[] = {
      {{"-of", "folder", "linear_205_55R16.tire"}, "Can't create file 'folder' (Is a directory); nothing is written"},
      {{"-of", "T.rt", "-ofbin", "folder", "linear_205_55R16.tire"}, "Can't create file 'folder' (Is a directory); nothing is written"},
      // A FIFO would block the run until someone reads it.
      {{"-of", "fifo", "linear_205_55R16.tire"},
       "Can't create file 'fifo' (Invalid argument (a FIFO, not a regular file)); nothing is written"},
      {{"-of", "T.rt", "-ofbin", "/dev/null", "linear_205_55R16.tire"},
       "Can't create file '/dev/null' (Invalid argument (a character device, not a regular file)); "
       "nothing is written"},
  };
  const auto before = Snapshot(dir.path());
  for (const Case &c : cases) {
    const ProgramRun run = Run(c.words);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("ERROR\t\t" + c.message + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

// The point evaluation's results obey the same rules.
TEST_F(Outputs, EvaluationResultsReplaceNoInput) {
  const std::string points = "Fz,kappa,alpha,gamma\n4000,0.05,0,0\n";
  dir.Write("points.csv", points);
  dir.Write("res.csv", "old results\n");
  fs::create_directory(dir.path() / "folder");
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  const Case cases[] = {
      {{"-eval", "points.csv", "-of", "points.csv", "mf52_205_60R15.tire"},
       "Output file 'points.csv' is the input file 'points.csv'; nothing is written"},
      {{"-eval", "points.csv", "-of", "mf52_205_60R15.tir", "mf52_205_60R15.tire"},
       "Output file 'mf52_205_60R15.tir' is the input file './mf52_205_60R15.tir'; nothing is written"},
      {{"-eval", "points.csv", "-of", "folder", "mf52_205_60R15.tire"}, "Can't create file 'folder' (Is a directory); nothing is written"},
  };
  const auto before = Snapshot(dir.path());
  for (const Case &c : cases) {
    const ProgramRun run = Run(c.words);
    EXPECT_EQ(run.status, 2) << c.words[3];
    EXPECT_NE(run.out.find("ERROR\t\t" + c.message + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(Snapshot(dir.path()), before) << c.words[3];
  }
  // A good run replaces the old results whole and leaves nothing beside them.
  const ProgramRun run = Run({"-eval", "points.csv", "-of", "res.csv", "mf52_205_60R15.tire"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(ReadWholeFile(dir.path() / "res.csv").rfind("Fz,kappa,alpha,gamma,Fx,Fy,Mx,My,Mz\n4000,0.05,0,0,", 0), 0u);
  EXPECT_EQ(Snapshot(dir.path()).size(), before.size());
}

// A scan file that would be an input, or a FIFO, ends the scan before it is opened.
TEST_F(Outputs, ScanFilesReplaceNoInputAndOpenNoFifo) {
  const std::string lat = "s_FLat_Fz+04000.00_Camber+00.00.dat";
  fs::create_symlink("linear_205_55R16.tire", dir.path() / lat);
  const auto before = Snapshot(dir.path());
  ProgramRun run = Run({"-scan", "-FLoad", "4000", "-of", "s", "linear_205_55R16.tire"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("ERROR\t\tOutput file '" + lat + "' is the input file 'linear_205_55R16.tire'\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(Snapshot(dir.path()), before);
  fs::remove(dir.path() / lat);
  ASSERT_EQ(mkfifo((dir.path() / lat).c_str(), 0600), 0);
  run = Run({"-scan", "-FLoad", "4000", "-of", "s", "linear_205_55R16.tire"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("ERROR\t\tCan't open file '" + lat +
                         "' for writing (Invalid argument (a FIFO, not a regular file))\n"),
            std::string::npos)
      << run.out;
}

// Every output is checked before the tire is read (a measurement is fitted
// as it is read), and nothing is written when one fails.
TEST_F(Outputs, OutputsThatCannotBeMadeEndTheRunBeforeAnyWork) {
  dir.Write("points.csv", "Fz,kappa,alpha,gamma\n4000,0.05,0,0\n");
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  const Case cases[] = {
      {{"-convert", "-of", "missing/x.rt", "meas.tdx"},
       "Can't create file 'missing/x.rt' (No such file or directory); nothing is written"},
      {{"-convert", "-of", "x.rt", "-report", "missing/r.html", "meas.tdx"},
       "Can't create file 'missing/r.html' (No such file or directory); nothing is written"},
      {{"-convert", "-of", "x.rt", "-ofbin", "meas.tdx/x.bin", "linear_205_55R16.tire"},
       "Can't create file 'meas.tdx/x.bin' (Not a directory); nothing is written"},
      {{"-compare", "linear_205_55R16.tire", "mf52_205_60R15.tire", "-of", "X", "-report", "X"},
       "Output files 'X' and 'X' are the same file; nothing is written"},
      {{"-compare", "linear_205_55R16.tire", "mf52_205_60R15.tire", "-report", "missing/r.html"},
       "Can't create file 'missing/r.html' (No such file or directory); nothing is written"},
      {{"-eval", "points.csv", "-of", "missing/r.csv", "mf52_205_60R15.tire"},
       "Can't create file 'missing/r.csv' (No such file or directory); nothing is written"},
  };
  const auto before = Snapshot(dir.path());
  for (const Case &c : cases) {
    const ProgramRun run = Run(c.words);
    EXPECT_EQ(run.status, 2) << c.words[0];
    EXPECT_EQ(run.out, "ERROR\t\t" + c.message + "\n");
    EXPECT_EQ(Snapshot(dir.path()), before) << c.words[0];
  }
}

// A full disk, imitated by a file-size limit: the new scan file does not fit,
// the old one stays whole, and the count says no file was written.
TEST_F(Outputs, ScanFileThatDoesNotFitLeavesTheOldOne) {
  const std::vector<std::string> small{"-scangrid", "-nFLoad", "1", "-nCamber", "1", "-nSlip", "3", "-nAlpha", "3",
                                       "-of", "g", "linear_205_55R16.tire"};
  ASSERT_EQ(Run(small).status, 0);
  const auto before = Snapshot(dir.path());
  ProgramOptions opt;
  opt.cwd = dir.path();
  // 51 x 41 rows of about 130 bytes are far beyond it; the old file of 9 rows is within.
  opt.fileSizeLimit = 20000;
  ASSERT_LT(before.at("g").size(), 20000u);
  const ProgramRun run = RunProgram({"-scangrid", "-nFLoad", "1", "-nCamber", "1", "-nSlip", "51", "-nAlpha", "41",
                                     "-of", "g", "linear_205_55R16.tire"},
                                    opt);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("ERROR\t\tCan't write file 'g': File too large\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("scan files written: 0, 'g'\n"), std::string::npos) << run.out;
  EXPECT_EQ(Snapshot(dir.path()), before);
}

// Ctrl-C during a long grid scan leaves the old file whole (or the new one
// whole, when the stop comes after it) and no temporary file beside it.
TEST_F(Outputs, StoppedScanLeavesTheOldFileWhole) {
  ASSERT_EQ(Run({"-scangrid", "-nFLoad", "1", "-nCamber", "1", "-nSlip", "3", "-nAlpha", "3", "-of", "g",
                 "linear_205_55R16.tire"})
                .status,
            0);
  const std::string old = ReadWholeFile(dir.path() / "g");
  const std::vector<std::string> words{"-scangrid", "-nFLoad", "1", "-nCamber", "1", "-nSlip", "301", "-nAlpha", "201",
                                       "-of", "g", "linear_205_55R16.tire"};
  for (int ms : {50, 150, 400}) {
    const StartedProgram p = StartProgram(words, ProgramOptions{dir.path(), {}, -1});
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    kill(p.pid, SIGINT);
    const ProgramRun run = WaitProgram(p);
    const std::string now = ReadWholeFile(dir.path() / "g");
    // Five header lines, 201 blocks of 301 rows and a blank line each.
    const size_t lines = static_cast<size_t>(std::count(now.begin(), now.end(), '\n'));
    EXPECT_TRUE(now == old || (run.status == 0 && lines == 5 + 201 * 302u)) << ms << " ms: " << lines << " lines";
    for (const auto &[name, bytes] : Snapshot(dir.path())) EXPECT_NE(name.front(), '.') << name;
  }
}

// The same with several files: those that fit are in place and counted, the
// first that does not ends the scan.
TEST_F(Outputs, ScanCountsOnlyTheFilesInPlace) {
  ProgramOptions opt;
  opt.cwd = dir.path();
  opt.fileSizeLimit = 20000;
  // Two loads: each lateral file of 101 rows fits; the first grid file of 101 x 41 rows does not.
  ProgramRun run = RunProgram({"-scan", "-nFLoad", "2", "-nCamber", "1", "-nSlip", "3", "-nAlpha", "101", "-of", "s",
                               "linear_205_55R16.tire"},
                              opt);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("scan files written: 8, "), std::string::npos) << run.out;
  run = RunProgram({"-scangrid", "-nFLoad", "2", "-nCamber", "1", "-nSlip", "101", "-nAlpha", "41", "-of", "g",
                    "linear_205_55R16.tire"},
                   opt);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("File too large\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("scan files written: 0, "), std::string::npos) << run.out;
  for (const auto &[name, bytes] : Snapshot(dir.path())) EXPECT_NE(name.front(), '.') << name;
}

// An existing good pair and what a run with other settings makes of it.
class Replace : public Outputs {
 protected:
  void SetUp() override {
    Outputs::SetUp();
    // The new pair first, made by the words of the test, then the old one in
    // its place, which differs in every table value and in muRoad.
    ASSERT_EQ(Run(words).status, 0);
    newTable = ReadWholeFile(dir.path() / "T.rt.bin");
    newParams = WithoutCreator(ReadWholeFile(dir.path() / "T.rt"));
    ASSERT_EQ(Run({"-convert", "-muRoad", "0.8", "-of", "T.rt", "linear_205_55R16.tire"}).status, 0);
    before = Snapshot(dir.path());
    ASSERT_NE(before["T.rt.bin"], newTable);
  }
  const std::vector<std::string> words{"-convert", "-muRoad", "0.9", "-of", "T.rt", "linear_205_55R16.tire"};

  // Expects each target to be the old file or the complete new one.
  void ExpectOldOrNew(const std::string &when) {
    const std::string table = ReadWholeFile(dir.path() / "T.rt.bin");
    const std::string params = ReadWholeFile(dir.path() / "T.rt");
    EXPECT_TRUE(table == before["T.rt.bin"] || table == newTable) << when << ": table of " << table.size() << " bytes";
    EXPECT_TRUE(params == before["T.rt"] || WithoutCreator(params) == newParams) << when << ":\n" << params;
  }

  std::string newTable, newParams;
  std::map<std::string, std::string> before;
};

TEST_F(Replace, FileSizeLimitLeavesTheOldPair) {
  ProgramOptions opt;
  opt.cwd = dir.path();
  opt.fileSizeLimit = 20000;  // the table file holds 65972 bytes
  const ProgramRun run = RunProgram(words, opt);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("ERROR\t\tCan't create tire file 'T.rt.bin': File too large\n"), std::string::npos) << run.out;
  EXPECT_EQ(Snapshot(dir.path()), before);
}

TEST_F(Replace, StoppedRunsLeaveTheOldPairOrTheNewOneAndNoTemporaryFile) {
  // A conversion takes a few tenths of a second: the stops fall before, during and after its writing.
  int stop = 0;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    for (int ms = 0; ms <= 300; ms += 25, ++stop) {
      const StartedProgram p = StartProgram(words, ProgramOptions{dir.path(), {}, -1});
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      kill(p.pid, sig);
      const ProgramRun run = WaitProgram(p);
      const std::string when = "signal " + std::to_string(sig) + " after " + std::to_string(ms) + " ms";
      EXPECT_TRUE(run.signal == sig || run.status == 0) << when;
      ExpectOldOrNew(when);
      auto now = Snapshot(dir.path());
      now.erase("T.rt");
      now.erase("T.rt.bin");
      auto expected = before;
      expected.erase("T.rt");
      expected.erase("T.rt.bin");
      EXPECT_EQ(now, expected) << when;
    }
  }
}

TEST_F(Replace, KilledRunsLeaveTheOldPairOrTheNewOne) {
  for (int ms = 0; ms <= 300; ms += 10) {
    const StartedProgram p = StartProgram(words, ProgramOptions{dir.path(), {}, -1});
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    kill(p.pid, SIGKILL);
    WaitProgram(p);
    ExpectOldOrNew("SIGKILL after " + std::to_string(ms) + " ms");
  }
}

// Sixteen runs with sixteen road frictions write one target at once: every
// run succeeds, and the pair left is whole and of one of them.
TEST_F(Outputs, RacingRunsLeaveTheWholePairOfOneRun) {
  std::vector<StartedProgram> runs;
  for (int i = 0; i < 16; ++i) {
    const std::string mu = "0." + std::to_string(80 + i);
    runs.push_back(StartProgram({"-convert", "-muRoad", mu, "-of", "T.rt", "linear_205_55R16.tire"},
                                ProgramOptions{dir.path(), {}, -1}));
  }
  for (const StartedProgram &p : runs) EXPECT_EQ(WaitProgram(p).status, 0);
  const std::string params = ReadWholeFile(dir.path() / "T.rt");
  const size_t at = params.find("\r\nmuRoad = ");
  ASSERT_NE(at, std::string::npos) << params;
  const std::string mu = params.substr(at + 11, params.find('\r', at + 2) - at - 11);
  ASSERT_EQ(Run({"-convert", "-muRoad", mu, "-of", "ref.rt", "linear_205_55R16.tire"}).status, 0);
  EXPECT_EQ(ReadWholeFile(dir.path() / "T.rt.bin"), ReadWholeFile(dir.path() / "ref.rt.bin")) << mu;
  const ProgramRun load = Run({"-scan", "-FLoad", "4000", "-nSlip", "3", "-nAlpha", "3", "-of", "s", "T.rt"});
  EXPECT_EQ(load.status, 0) << load.out;
  // Nothing but the pair, the reference and the scan files is left.
  for (const auto &[name, bytes] : Snapshot(dir.path())) EXPECT_NE(name.front(), '.') << name;
}

// Runs on a raw measurement with TMPDIR in a folder of the test, where their wrappers go.
class Wrappers : public Outputs {
 protected:
  ProgramOptions Options() const { return ProgramOptions{dir.path(), {{"TMPDIR", tmp.path().string()}}, -1}; }
  const std::vector<std::string> words{"-convert", "-nFLoad", "3", "-nSlip", "5", "-nAlpha", "5", "-of", "T.rt",
                                       "meas.tdx"};
  TempFolder tmp;
};

TEST_F(Wrappers, SixteenRunsOnOneMeasurementAllSucceed) {
  std::vector<StartedProgram> runs;
  for (int i = 0; i < 16; ++i) {
    std::vector<std::string> w = words;
    w[8] = "T" + std::to_string(i) + ".rt";
    runs.push_back(StartProgram(w, Options()));
  }
  for (const StartedProgram &p : runs) {
    const ProgramRun run = WaitProgram(p);
    EXPECT_EQ(run.status, 0) << run.out;
  }
  for (int i = 0; i < 16; ++i) {
    const std::string rt = ReadWholeFile(dir.path() / ("T" + std::to_string(i) + ".rt"));
    EXPECT_NE(rt.find("\tBased on 'meas.tdx'\r\n"), std::string::npos) << rt;
  }
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// A run stopped by a signal takes its wrapper with it; one killed leaves it
// in the temporary folder, where the next run does not meet it.
TEST_F(Wrappers, StoppedAndKilledRunsDoNotBlockTheNext) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    const StartedProgram p = StartProgram(words, Options());
    // Stopped once the wrapper exists, while the measurement is being fitted.
    for (int n = 0; n < 2000 && fs::is_empty(tmp.path()); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(p.pid, sig);
    const ProgramRun stopped = WaitProgram(p);
    EXPECT_TRUE(stopped.signal == sig || stopped.status == 0) << sig;
    if (sig != SIGKILL) {
      EXPECT_TRUE(fs::is_empty(tmp.path())) << sig;
    }
    const ProgramRun next = RunProgram(words, Options());
    EXPECT_EQ(next.status, 0) << next.out;
  }
}

}  // namespace

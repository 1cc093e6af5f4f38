/*
 * Exercises file identity, the check of outputs against noted inputs, staged replacement of files
 * and cleanup on signals, all on real files in a temporary folder. A staged file passes through
 * Open, Write and Finish before StagedFile_Commit puts it in place, and folder listings afterwards
 * show whether a temporary stayed behind. Noted reads are shared by the whole process, so they
 * have to be cleared between tests. Where a signal may end the process, the code under test runs
 * in a forked child and the parent judges it by the wait status and the files left.
 */
#include "rolbench/fileio/fileio.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The names in the folder, sorted.
std::vector<std::string> Listing(const fs::path &folder) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // directory_iterator gives entries in no particular order; sorting lets the tests compare with a
  // literal list.
  std::sort(names.begin(), names.end());
  return names;
}

// Clearing before a test drops reads noted by whatever ran earlier, clearing after it leaves none
// for what follows. Each test gets a new fixture object and so its own folder.
class FileIo : public ::testing::Test {
 protected:
  void SetUp() override { File_ClearReads(); }
  void TearDown() override { File_ClearReads(); }
  TempFolder dir;
};

TEST_F(FileIo, NamesOfOneFileAreTheSameFile) {
  const std::string a = dir.Write("a.tire", "x");
  fs::create_directory(dir / "sub");
  fs::create_hard_link(a, dir / "hard.tire");
  fs::create_symlink(a, dir / "soft.tire");
  // The link leads from sub back to its parent, so "sub/up/a.tire" goes down one level and returns
  // to a.tire.
  fs::create_directory_symlink(dir.path(), dir / "sub/up");
  struct Case {
    std::string other;
    bool same;
  };
  // The names that match reach one file by hard link, symbolic link, ".." or a linked folder.
  // b.tire has the same contents "x" and must still differ, so contents can't be what is compared.
  const Case cases[] = {
      {a, true},
      {dir / "hard.tire", true},
      {dir / "soft.tire", true},
      {dir / "sub/../a.tire", true},
      {dir / "sub/up/a.tire", true},
      {dir.Write("b.tire", "x"), false},
      {dir / "missing.tire", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(File_Same(File_Identify(a), File_Identify(c.other)), c.same) << c.other;
  }
}

TEST_F(FileIo, MissingFilesCompareByTheirResolvedPath) {
  fs::create_directory(dir / "sub");
  fs::create_directory_symlink(dir / "sub", dir / "link");
  const FileId id = File_Identify(dir / "sub/new.rt");
  EXPECT_FALSE(id.exists);
  EXPECT_TRUE(File_Same(id, File_Identify(dir / "link/new.rt")));
  EXPECT_TRUE(File_Same(id, File_Identify(dir / "sub/./new.rt")));
  // One path is the beginning of the other here; a comparison by prefix would wrongly match them.
  EXPECT_FALSE(File_Same(id, File_Identify(dir / "sub/new.rt.bin")));
  // A relative name reaches the same file as its absolute spelling.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  const FileId relative = File_Identify("sub/new.rt");
  // The old folder is restored before the comparison, so the id must have taken in the current
  // folder when it was made. Resolving the relative name only inside File_Same would miss.
  fs::current_path(cwd);
  EXPECT_TRUE(File_Same(id, relative));
}

TEST_F(FileIo, OutputsMustDifferFromInputsAndEachOther) {
  const std::string in = dir.Write("meas.tdx", "data");
  fs::create_symlink(in, dir / "alias.tdx");
  File_NoteRead(in);
  File_NoteRead(dir / "not-there.tir");  // nothing was read: not noted
  struct Case {
    std::vector<std::string> outputs;
    std::string message;
  };
  // An empty message means that the outputs are acceptable. Otherwise the message quotes the names
  // as they were passed or noted: alias.tdx appears under its link name, though it is matched
  // through the file it leads to. The two spellings of Q.rt don't exist yet and are matched by
  // path.
  const Case cases[] = {
      {{dir / "x.rt", dir / "x.rt.bin"}, ""},
      {{dir / "not-there.tir"}, ""},
      {{in}, "Output file '" + in + "' is the input file '" + in + "'"},
      {{dir / "x.rt", dir / "alias.tdx"}, "Output file '" + dir / "alias.tdx" + "' is the input file '" + in + "'"},
      {{dir / "Q.rt", dir / "./Q.rt"},
       "Output files '" + dir / "Q.rt" + "' and '" + dir / "./Q.rt" + "' are the same file"},
  };
  for (const Case &c : cases) EXPECT_EQ(File_CheckOutputs(c.outputs), c.message);
  File_ClearReads();
  // The input still exists, but without its note it is accepted as an output: the check knows
  // inputs only through File_NoteRead.
  EXPECT_EQ(File_CheckOutputs({in}), "");
}

TEST_F(FileIo, OnlyRegularFilesAreTargets) {
  fs::create_directory(dir / "folder");
  // A plain open of a FIFO for writing blocks until a reader comes, so a target check that tried
  // this would hang the test.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string name;
    std::string error;
  };
  // An empty error accepts the target, which includes a name that doesn't exist yet. The refusals
  // start with the system's text for the error and add the kind of file where that text alone is
  // too vague.
  const Case cases[] = {
      {dir.Write("file", "x"), ""},
      {dir / "new", ""},
      {dir / "folder", "Is a directory"},
      {dir / "fifo", "Invalid argument (a FIFO, not a regular file)"},
      {"/dev/null", "Invalid argument (a character device, not a regular file)"},
      {dir / "file/below", ""},  // the creation reports "Not a directory"
  };
  for (const Case &c : cases) EXPECT_EQ(File_CheckTarget(c.name), c.error) << c.name;
}

TEST_F(FileIo, UniqueFilesAreNewEveryTime) {
  // The mask is fixed so that the mode expected below doesn't depend on the user's setting. It
  // belongs to the whole process and is put back before the first ASSERT, which could leave the
  // test early.
  const mode_t mask = umask(022);
  std::string first, second;
  const int fd1 = File_CreateUnique(dir.path(), "w-", ".tire", &first);
  const int fd2 = File_CreateUnique(dir.path(), "w-", ".tire", &second);
  umask(mask);
  ASSERT_GE(fd1, 0);
  ASSERT_GE(fd2, 0);
  close(fd1);
  close(fd2);
  EXPECT_NE(first, second);
  for (const std::string &name : {first, second}) {
    const std::string file = fs::path(name).filename().string();
    // Prefix "w-" has 2 characters, the unique part 6 and ".tire" 5, so the suffix starts at
    // position 8.
    EXPECT_EQ(file.size(), 2 + 6 + 5u);
    EXPECT_EQ(file.substr(0, 2), "w-");
    EXPECT_EQ(file.substr(8), ".tire");
    // 0666 less the mask 022 gives 0644. mkstemp alone would leave 0600, which other users
    // couldn't read.
    EXPECT_EQ(fs::status(name).permissions(), fs::perms(0644));
  }
  std::string none;
  EXPECT_EQ(File_CreateUnique(dir / "missing", "w-", "", &none), -1);
  // The reason for the -1 is passed in errno, so nothing on the failure path may overwrite it.
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileIo, StagedFileReplacesTheTargetWhole) {
  const std::string target = dir.Write("Q.rt", "old");
  // A mode other than the usual 0644 shows that the replacement takes over the permissions of the
  // file it replaces.
  fs::permissions(target, fs::perms(0640));
  std::string error;
  {
    StagedFile f;
    ASSERT_TRUE(f.Open(target, &error)) << error;
    // The temporary must be in the target's own folder, because a rename can't cross file systems.
    EXPECT_EQ(fs::path(f.tempName()).parent_path(), dir.path());
    ASSERT_TRUE(f.Write("new contents", &error));
    EXPECT_EQ(ReadWholeFile(target), "old");  // nothing reaches the target before the commit
    ASSERT_TRUE(f.Finish(&error));
    ASSERT_TRUE(StagedFile_Commit({&f}, &error)) << error;
  }
  // Read after f is destroyed: the destructor must leave a committed file alone.
  EXPECT_EQ(ReadWholeFile(target), "new contents");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"Q.rt"});
}

TEST_F(FileIo, StagedFileNotCommittedLeavesNoTrace) {
  const std::string target = dir.Write("Q.rt", "old");
  std::string error;
  {
    // This object is destroyed after Write without Finish, the next one after Finish without a
    // commit. Both must take their temporary with them, and new.rt must never appear.
    StagedFile f;
    ASSERT_TRUE(f.Open(target, &error));
    ASSERT_TRUE(f.Write("half", &error));
  }
  {
    StagedFile f;
    ASSERT_TRUE(f.Open(dir / "new.rt", &error));
    ASSERT_TRUE(f.Write("all", &error));
    ASSERT_TRUE(f.Finish(&error));
  }
  EXPECT_EQ(ReadWholeFile(target), "old");
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"Q.rt"});
}

TEST_F(FileIo, StagedFileThroughALinkReplacesWhatItLeadsTo) {
  fs::create_directory(dir / "store");
  const std::string real = dir.Write("store/Q.rt", "old");
  fs::create_symlink(real, dir / "Q.rt");
  std::string error;
  StagedFile f;
  ASSERT_TRUE(f.Open(dir / "Q.rt", &error));
  // The temporary goes beside the real file, not beside the link. Renaming over the link itself
  // would turn it into a regular file and leave store/Q.rt old.
  EXPECT_EQ(fs::path(f.tempName()).parent_path(), dir.path() / "store");
  ASSERT_TRUE(f.Write("new", &error));
  ASSERT_TRUE(f.Finish(&error));
  ASSERT_TRUE(StagedFile_Commit({&f}, &error));
  EXPECT_TRUE(fs::is_symlink(dir / "Q.rt"));
  EXPECT_EQ(ReadWholeFile(real), "new");
}

TEST_F(FileIo, StagedFileRefusesSpecialTargets) {
  fs::create_directory(dir / "folder");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::string error;
  // One object is used for all three attempts, so a refused Open must leave it ready for another
  // one and leave no temporary in the folder.
  StagedFile f;
  EXPECT_FALSE(f.Open(dir / "folder", &error));
  EXPECT_EQ(error, "Is a directory");
  EXPECT_FALSE(f.Open(dir / "fifo", &error));
  EXPECT_EQ(error, "Invalid argument (a FIFO, not a regular file)");
  EXPECT_FALSE(f.Open(dir / "missing/x.rt", &error));
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"fifo", "folder"}));
}

TEST_F(FileIo, FailedCommitPutsTheOldFilesBack) {
  const std::string table = dir.Write("Q.rt.bin", "old table");
  const std::string params = dir / "Q.rt";  // no parameter set yet
  const std::string third = dir.Write("R.rt", "old third");
  std::string error;
  // The three cover the cases of a rollback: t replaces an existing file, p creates a new one and
  // r fails.
  StagedFile t, p, r;
  ASSERT_TRUE(t.Open(table, &error));
  ASSERT_TRUE(p.Open(params, &error));
  ASSERT_TRUE(r.Open(third, &error));
  for (StagedFile *f : {&t, &p, &r}) {
    ASSERT_TRUE(f->Write("new", &error));
    ASSERT_TRUE(f->Finish(&error));
  }
  // The last target turns into a folder after the check: its rename fails.
  fs::remove(third);
  fs::create_directory(third);
  EXPECT_FALSE(StagedFile_Commit({&t, &p, &r}, &error));
  EXPECT_EQ(error, "Can't replace '" + third + "': Is a directory");
  EXPECT_EQ(ReadWholeFile(table), "old table");
  // This target had no old contents to restore, so undoing its step means removing it.
  EXPECT_FALSE(fs::exists(params));
  // t, p and r still exist at this point, so the failed commit itself must have removed the
  // temporaries and any backups. R.rt is the folder made above.
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"Q.rt.bin", "R.rt"}));
}

TEST_F(FileIo, UnfinishedFilesAreNotCommitted) {
  std::string error;
  StagedFile f;
  ASSERT_TRUE(f.Open(dir / "Q.rt", &error));
  // Finish was not called, and the commit must refuse the file instead of putting partial contents
  // in place.
  EXPECT_FALSE(StagedFile_Commit({&f}, &error));
  EXPECT_FALSE(fs::exists(dir / "Q.rt"));
}

TEST_F(FileIo, TerminatingSignalsRemoveNotedTemporaries) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    const std::string kept = dir.Write("kept", "x");
    const std::string noted = dir.Write("noted", "x");
    const std::string forgotten = dir.Write("forgotten", "x");
    const pid_t pid = fork();
    if (pid == 0) {
      File_InstallSignalCleanup();
      File_NoteTemporary(noted);
      // File_NoteTemporary returns what File_ForgetTemporary needs to drop the note again; a
      // forgotten file survives the signal.
      File_ForgetTemporary(File_NoteTemporary(forgotten));
      raise(sig);
      // Reached only if the signal didn't end the child; the normal exit then fails the
      // WIFSIGNALED check. _exit also keeps the child from running the parent's exit handlers.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The child must die of the signal itself. A handler that cleaned up and then called exit
    // would hide the cause from whoever waits for the process.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(noted)) << sig;
    EXPECT_TRUE(fs::exists(forgotten));
  }
}

// A signal during a hold ends the process only when the hold ends, whichever
// thread it reaches, and still takes the noted files with it.
TEST_F(FileIo, SignalsDuringAHoldEndTheProcessAfterIt) {
  const std::string noted = dir.Write("noted", "x");
  const std::string during = dir / "during";
  const pid_t pid = fork();
  if (pid == 0) {
    File_InstallSignalCleanup();
    {
      const SignalHold hold;
      File_NoteTemporary(noted);
      // raise() directs the signal at the calling thread, here one that ends at once. If the hold
      // merely blocked signals in the thread mask, which a new thread inherits, the signal would
      // stay pending on this thread and be lost with it.
      std::thread([] { raise(SIGTERM); }).join();
      // Still running: the hold keeps the process alive until its end.
      std::ofstream(during) << "x";
    }
    // Not reached when the hold works: its destructor, at the end of the block above, lets the
    // signal end the process.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(fs::exists(during));
  EXPECT_FALSE(fs::exists(noted));
}

TEST_F(FileIo, WritesBeyondTheFileSizeLimitFailInsteadOfKilling) {
  const std::string target = dir.Write("Q.rt", "old");
  const pid_t pid = fork();
  if (pid == 0) {
    File_InstallSignalCleanup();
    // The limit is set after the fork and so binds only the child. Crossing it raises SIGXFSZ,
    // which kills by default; the write returns "File too large" only if that signal is ignored or
    // handled.
    const struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    bool refused = false;
    {
      std::string error;
      // f lives in an inner block because _exit runs no destructors; without the block its
      // temporary would stay and show up in the parent's listing.
      StagedFile f;
      const std::string big(8192, 'x');
      // 8192 bytes against a limit of 4096, so Open succeeds and Write must fail.
      refused = f.Open(target, &error) && !f.Write(big, &error) && error == "File too large";
    }
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadWholeFile(target), "old");
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"Q.rt"});
}

}  // namespace

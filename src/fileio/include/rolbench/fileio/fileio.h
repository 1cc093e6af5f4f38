#pragma once

// Safe file handling shared by every writer of the system:
// - file identity, to tell whether two names reach one file;
// - a record of the files a run has read (per thread, or per FileReadsScope),
//   so that no output can replace one of them;
// - files created under a unique name, exclusively and never through a link;
// - staged outputs: written to a temporary file in the target's folder and
//   renamed over the target only when complete, so a target is always either
//   as it was or whole;
// - removal of the run's temporary files when SIGINT, SIGTERM or SIGHUP ends it.
// Failures are returned as texts (ending in the system's error text) for the
// caller to report; this module logs nothing.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// What a file name reaches.
struct FileId {
  bool exists = false;         // the name reached an existing file (links followed)
  unsigned long long dev = 0;  // its device, when it exists
  unsigned long long ino = 0;  // its inode, when it exists
  std::string path;            // absolute path, links resolved as far as the names exist
};

// Returns the name made absolute against the current folder, links and ".." left as they are.
std::string File_AbsolutePath(const std::string &name);

// Returns the identity of the named file; a name that reaches nothing gets the
// absolute path it would be created at.
FileId File_Identify(const std::string &name);

// True when both identities are one file: same device and inode when both
// exist, else the same absolute path.
bool File_Same(const FileId &a, const FileId &b);

// Notes a file the run reads (called by every reader of outside files; a name
// that reaches nothing is not noted) in the calling thread's record.
void File_NoteRead(const std::string &name);

// Forgets every noted file of the calling thread's record.
void File_ClearReads();

// While it lives, the files the calling thread reads are noted in an empty
// record of the scope's own, so that one run's reads stand in no other's
// way; the previous record is put back at its end. Scopes nest.
class FileReadsScope {
 public:
  FileReadsScope();
  ~FileReadsScope();
  FileReadsScope(const FileReadsScope &) = delete;
  FileReadsScope &operator=(const FileReadsScope &) = delete;

 private:
  struct List;
  std::unique_ptr<List> list_;
  void *previous_;
};

// Checks the outputs a run is about to write against every noted input and
// against each other. Returns an empty text when all are distinct files, else
// the message naming both names of the first clash.
std::string File_CheckOutputs(const std::vector<std::string> &outputs);

// Checks that the name does not reach something other than a regular file.
// Returns the system's error text ("Is a directory", or "Invalid argument (a
// FIFO, not a regular file)" and the like), empty for a regular file and for
// a name that reaches nothing (whatever then keeps it from being created is
// reported by the creation).
std::string File_CheckTarget(const std::string &name);

// Checks that a file of this name can be made: its folder (of the file a
// link at the name leads to) exists, is a folder and may be written, and its
// last part is not longer than a file name may be. Returns the system's error
// text ("No such file or directory", "Not a directory", "Permission denied",
// "File name too long"), empty when nothing stands in the way.
std::string File_CheckFolder(const std::string &name);

// File_CheckTarget, then File_CheckFolder: the first error text, empty when
// an output of this name can be written.
std::string File_CheckCreatable(const std::string &name);

// Tries of a new name before giving up: 62^6 names make a taken one rare, a
// hundred taken in a row means something else is wrong.
constexpr int kUniqueAttempts = 100;

// Returns a name "<folder>/<prefix><6 random characters><suffix>" ("." when
// the folder is empty) for a caller that creates the file exclusively itself
// and tries again (up to kUniqueAttempts times) when the name is taken.
std::string File_UniqueName(const std::string &folder, const std::string &prefix, const std::string &suffix);

// Creates a new file "<folder>/<prefix><6 random characters><suffix>" with
// mode 0666 less the umask, exclusively and without following a link at that
// name, and returns its open descriptor (-1 with errno set on failure). The
// name is stored in *name; the caller closes the descriptor and owns the file.
int File_CreateUnique(const std::string &folder, const std::string &prefix, const std::string &suffix,
                      std::string *name);

// Writes all bytes to the descriptor, going on after interrupted and partial
// writes. False with errno set on failure.
bool File_WriteAll(int fd, const void *data, size_t size);

// Removes the named file when the process is ended by SIGINT, SIGTERM or
// SIGHUP while it is noted (see File_InstallSignalCleanup). Returns a slot for
// File_ForgetTemporary, -1 when all slots are taken or the name is too long.
int File_NoteTemporary(const std::string &name);

// Ends the removal on signals for the slot (the file itself is left alone).
void File_ForgetTemporary(int slot);

// Installs the handlers that remove the noted temporary files on SIGINT,
// SIGTERM and SIGHUP and then end the process by the same signal, and ignores
// SIGXFSZ so that a write beyond the file-size limit fails instead of killing
// the process. Called once by a program's main.
void File_InstallSignalCleanup();

// Holds the ending by SIGINT, SIGTERM and SIGHUP off while it lives (for the
// whole process, whichever thread the signal reaches): a temporary file
// created and noted inside it cannot be left behind, a set of renames inside
// it is never cut in two. A signal that came meanwhile ends the process when
// the last hold ends.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold &) = delete;
  SignalHold &operator=(const SignalHold &) = delete;
};

// An output written beside its target and renamed over it when complete.
// Destroying a file that was not committed removes its temporary file, so
// every early return leaves the target as it was.
class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();
  StagedFile(const StagedFile &) = delete;
  StagedFile &operator=(const StagedFile &) = delete;

  // Refuses a target that is not a regular file, then creates the temporary
  // file in the folder of the target (of the file a link at the target leads
  // to). False with the system's error text in *error.
  bool Open(const std::string &target, std::string *error);

  // Appends the bytes; false with the system's error text.
  bool Write(const void *data, size_t size, std::string *error);
  bool Write(const std::string &data, std::string *error) { return Write(data.data(), data.size(), error); }

  // Flushes the data to the disk and closes the file, every error checked.
  bool Finish(std::string *error);

  const std::string &target() const { return target_; }      // the name given to Open
  const std::string &tempName() const { return temp_; }      // the temporary file, empty when none

 private:
  friend bool StagedFile_Commit(const std::vector<StagedFile *> &files, std::string *error);
  void Discard();

  std::string target_;  // name given to Open
  std::string final_;   // the file the rename replaces (the target, links resolved)
  std::string temp_;    // temporary file, empty once renamed or removed
  int fd_ = -1;
  int slot_ = -1;       // removal on signals
  size_t written_ = 0;  // bytes written
  size_t flushed_ = 0;  // bytes handed to the disk's writeback
};

// Renames the finished files over their targets in the order given, holding a
// lock on their folders so that concurrent runs commit one whole set after the
// other, with SIGINT, SIGTERM and SIGHUP held off until all are renamed. When
// a rename fails, the targets already replaced get their old files back and
// every temporary file is removed. False with a message naming the target.
bool StagedFile_Commit(const std::vector<StagedFile *> &files, std::string *error);

// Writes one whole output through a StagedFile: the target holds the data, or
// stays as it was. False with the system's error text in *error.
bool File_WriteWhole(const std::string &target, const std::string &data, std::string *error);

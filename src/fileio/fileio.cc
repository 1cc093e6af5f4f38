#include "rolbench/fileio/fileio.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <utility>

namespace {

// Bytes of a staged file written before they go to the disk's writeback.
constexpr size_t kWritebackBytes = 1 << 20;

// The part before the last "/" ("." when there is none, "/" for a name in the root).
std::string FolderOf(const std::string &name) {
  const size_t pos = name.rfind('/');
  if (pos == std::string::npos) return ".";
  if (pos == 0) return "/";
  return name.substr(0, pos);
}

std::string LastPart(const std::string &name) {
  const size_t pos = name.rfind('/');
  return pos == std::string::npos ? name : name.substr(pos + 1);
}

std::string Joined(const std::string &folder, const std::string &file) {
  return folder.empty() || folder.back() == '/' ? folder + file : folder + "/" + file;
}

std::string RealPath(const std::string &name) {
  char buf[PATH_MAX];
  return realpath(name.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

struct NotedRead {
  std::string name;
  FileId id;
};

thread_local std::vector<NotedRead> *t_reads = nullptr;

// The calling thread's list: the innermost FileReadsScope's, else its own.
std::vector<NotedRead> &Reads() {
  thread_local std::vector<NotedRead> own;
  return t_reads != nullptr ? *t_reads : own;
}

// Temporary files removed by the signal handler. A slot is 0 free, 1 being
// filled, 2 holding a name; the handler reads only slots in state 2, so it
// never sees a half-written name. Lock-free atomics are safe in a handler.
constexpr int kTempSlots = 32;
struct TempSlot {
  std::atomic<int> state{0};
  char name[PATH_MAX];
};
TempSlot gTemp[kTempSlots];
static_assert(std::atomic<int>::is_always_lock_free);

const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The signal may reach any thread (the numerics libraries run their own), so
// holds are counted process-wide: the handler notes the signal first and
// leaves the ending to the last hold while one is open; a hold opened after
// the note waits for the end.
std::atomic<int> gHolds{0};
std::atomic<int> gEnding{0};  // the signal that ends the process, 0 while none came

// Removes the noted temporary files and ends the process by the signal, the
// default way (the handler is reset first). Async-signal-safe.
void RemoveTemporariesAndEnd(int sig) {
  for (TempSlot &s : gTemp) {
    if (s.state.load() == 2) unlink(s.name);
  }
  signal(sig, SIG_DFL);
  // From a handler the signal is blocked until it returns, then ends the process.
  raise(sig);
}

extern "C" void OnTerminatingSignal(int sig) {
  const int saved = errno;
  int none = 0;
  gEnding.compare_exchange_strong(none, sig);
  if (gHolds.load() == 0) RemoveTemporariesAndEnd(gEnding.load());
  errno = saved;
}

// Exclusive locks on a set of folders, taken in the order of their identity so
// that two runs locking overlapping sets cannot wait for each other.
class FolderLocks {
 public:
  explicit FolderLocks(const std::vector<std::string> &folders) {
    std::vector<std::pair<std::pair<dev_t, ino_t>, int>> fds;
    for (const std::string &f : folders) {
      const int fd = open(f.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat st;
      if (fd < 0) continue;
      if (fstat(fd, &st) != 0) {
        close(fd);
        continue;
      }
      const auto key = std::make_pair(st.st_dev, st.st_ino);
      if (std::any_of(fds.begin(), fds.end(), [&](const auto &e) { return e.first == key; })) {
        close(fd);
        continue;
      }
      fds.emplace_back(key, fd);
    }
    std::sort(fds.begin(), fds.end());
    for (const auto &e : fds) {
      // A file system without locks still gets its renames, only without the ordering.
      while (flock(e.second, LOCK_EX) != 0 && errno == EINTR) {
      }
      fds_.push_back(e.second);
    }
  }
  ~FolderLocks() {
    for (int fd : fds_) {
      fsync(fd);  // the renames reach the disk together with the folder
      close(fd);
    }
  }
  FolderLocks(const FolderLocks &) = delete;
  FolderLocks &operator=(const FolderLocks &) = delete;

 private:
  std::vector<int> fds_;
};

// Tries names "<folder>/<prefix><6 random characters><suffix>" with the action
// until it succeeds or fails other than with EEXIST; the name that worked, or
// empty with errno set.
template <typename Action>
std::string TryUniqueNames(const std::string &folder, const std::string &prefix, const std::string &suffix,
                           Action action) {
  for (int attempt = 0; attempt < kUniqueAttempts; ++attempt) {
    const std::string candidate = File_UniqueName(folder, prefix, suffix);
    if (action(candidate)) return candidate;
    if (errno != EEXIST) return "";
  }
  errno = EEXIST;
  return "";
}

// A new name in the folder for a hard link to the file; empty when none could be made.
std::string LinkUnique(const std::string &file, const std::string &folder) {
  return TryUniqueNames(folder, "." + LastPart(file) + ".", ".old",
                        [&](const std::string &name) { return link(file.c_str(), name.c_str()) == 0; });
}

}  // namespace

std::string File_AbsolutePath(const std::string &name) {
  if (!name.empty() && name.front() == '/') return name;
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) == nullptr) return name;
  return Joined(buf, name);
}

FileId File_Identify(const std::string &name) {
  FileId id;
  struct stat st;
  if (stat(name.c_str(), &st) == 0) {
    id.exists = true;
    id.dev = static_cast<unsigned long long>(st.st_dev);
    id.ino = static_cast<unsigned long long>(st.st_ino);
    id.path = RealPath(name);
    if (id.path.empty()) id.path = File_AbsolutePath(name);
    return id;
  }
  const std::string folder = RealPath(FolderOf(name));
  id.path = folder.empty() ? File_AbsolutePath(name) : Joined(folder, LastPart(name));
  return id;
}

bool File_Same(const FileId &a, const FileId &b) {
  if (a.exists && b.exists) return a.dev == b.dev && a.ino == b.ino;
  return a.path == b.path;
}

void File_NoteRead(const std::string &name) {
  FileId id = File_Identify(name);
  if (!id.exists) return;
  for (const NotedRead &r : Reads()) {
    if (File_Same(r.id, id)) return;
  }
  Reads().push_back(NotedRead{name, std::move(id)});
}

void File_ClearReads() { Reads().clear(); }

struct FileReadsScope::List {
  std::vector<NotedRead> reads;
};

FileReadsScope::FileReadsScope() : list_(std::make_unique<List>()), previous_(t_reads) { t_reads = &list_->reads; }

FileReadsScope::~FileReadsScope() { t_reads = static_cast<std::vector<NotedRead> *>(previous_); }

std::string File_CheckOutputs(const std::vector<std::string> &outputs) {
  std::vector<FileId> ids;
  for (const std::string &o : outputs) ids.push_back(File_Identify(o));
  for (size_t i = 0; i < ids.size(); ++i) {
    for (const NotedRead &r : Reads()) {
      if (File_Same(ids[i], r.id)) {
        return "Output file '" + outputs[i] + "' is the input file '" + r.name + "'";
      }
    }
    for (size_t j = 0; j < i; ++j) {
      if (File_Same(ids[i], ids[j])) {
        return "Output files '" + outputs[j] + "' and '" + outputs[i] + "' are the same file";
      }
    }
  }
  return "";
}

std::string File_CheckTarget(const std::string &name) {
  struct stat st;
  // Nothing there to refuse: whatever keeps the name from being created is the creator's error to report.
  if (stat(name.c_str(), &st) != 0) return "";
  if (S_ISREG(st.st_mode)) return "";
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  const char *kind = S_ISFIFO(st.st_mode)   ? "a FIFO"
                     : S_ISCHR(st.st_mode)  ? "a character device"
                     : S_ISBLK(st.st_mode)  ? "a block device"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                                            : "a special file";
  return std::string(std::strerror(EINVAL)) + " (" + kind + ", not a regular file)";
}

std::string File_CheckFolder(const std::string &name) {
  // A link at the name is created where it leads, in that file's folder.
  struct stat st;
  std::string target = name;
  if (lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    const std::string resolved = RealPath(name);
    if (!resolved.empty()) target = resolved;
  }
  if (LastPart(target).size() > NAME_MAX) return std::strerror(ENAMETOOLONG);
  const std::string folder = FolderOf(target);
  if (stat(folder.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
  if (access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return "";
}

std::string File_CheckCreatable(const std::string &name) {
  const std::string refused = File_CheckTarget(name);
  return refused.empty() ? File_CheckFolder(name) : refused;
}

std::string File_UniqueName(const std::string &folder, const std::string &prefix, const std::string &suffix) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 gen{std::random_device{}() ^ (static_cast<uint64_t>(getpid()) << 32)};
  std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
  std::string file = prefix;
  for (int k = 0; k < 6; ++k) file += kChars[pick(gen)];
  return Joined(folder.empty() ? "." : folder, file + suffix);
}

int File_CreateUnique(const std::string &folder, const std::string &prefix, const std::string &suffix,
                      std::string *name) {
  int fd = -1;
  const std::string made = TryUniqueNames(folder, prefix, suffix, [&](const std::string &candidate) {
    fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    return fd >= 0;
  });
  if (made.empty()) return -1;
  *name = made;
  return fd;
}

bool File_WriteAll(int fd, const void *data, size_t size) {
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int File_NoteTemporary(const std::string &name) {
  if (name.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kTempSlots; ++i) {
    int expected = 0;
    if (!gTemp[i].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(gTemp[i].name, name.c_str(), name.size() + 1);
    gTemp[i].state.store(2);
    return i;
  }
  return -1;
}

void File_ForgetTemporary(int slot) {
  if (slot >= 0 && slot < kTempSlots) gTemp[slot].state.store(0);
}

void File_InstallSignalCleanup() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnTerminatingSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : kCleanupSignals) sigaddset(&sa.sa_mask, sig);
  for (int sig : kCleanupSignals) sigaction(sig, &sa, nullptr);
  signal(SIGXFSZ, SIG_IGN);
}

SignalHold::SignalHold() {
  gHolds.fetch_add(1);
  // The handler already went past the count: the process is ending, nothing more may start.
  if (gEnding.load() != 0 && gHolds.load() == 1) {
    for (;;) pause();
  }
}

SignalHold::~SignalHold() {
  if (gHolds.fetch_sub(1) == 1 && gEnding.load() != 0) RemoveTemporariesAndEnd(gEnding.load());
}

StagedFile::~StagedFile() { Discard(); }

void StagedFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
  File_ForgetTemporary(slot_);
  slot_ = -1;
}

bool StagedFile::Open(const std::string &target, std::string *error) {
  Discard();
  target_ = target;
  *error = File_CheckTarget(target);
  if (!error->empty()) return false;
  // A link at the target keeps pointing at the new file: the rename replaces what it leads to.
  final_ = target;
  struct stat st;
  if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    const std::string resolved = RealPath(target);
    if (!resolved.empty()) final_ = resolved;
  }
  const std::string folder = FolderOf(final_);
  const SignalHold hold;  // created and noted at once, so a signal never leaves it behind
  fd_ = File_CreateUnique(folder, "." + LastPart(final_) + ".", ".tmp", &temp_);
  // A file name near the length limit leaves no room for the decoration.
  if (fd_ < 0 && errno == ENAMETOOLONG) fd_ = File_CreateUnique(folder, ".rolbench.", ".tmp", &temp_);
  if (fd_ < 0) {
    *error = std::strerror(errno);
    temp_.clear();
    return false;
  }
  slot_ = File_NoteTemporary(temp_);
  // The new file keeps the permissions of the one it replaces.
  if (stat(final_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd_, st.st_mode & 07777);
  return true;
}

bool StagedFile::Write(const void *data, size_t size, std::string *error) {
  if (fd_ < 0) {
    *error = std::strerror(EBADF);
    return false;
  }
  if (!File_WriteAll(fd_, data, size)) {
    *error = std::strerror(errno);
    return false;
  }
  // The disk gets each written megabyte at once, so that Finish's flush to
  // the disk has only the last ones left to wait for (a hint: that flush
  // reports any error).
  written_ += size;
  if (written_ - flushed_ >= kWritebackBytes) {
    sync_file_range(fd_, static_cast<off_t>(flushed_), static_cast<off_t>(written_ - flushed_), SYNC_FILE_RANGE_WRITE);
    flushed_ = written_;
  }
  return true;
}

bool StagedFile::Finish(std::string *error) {
  if (fd_ < 0) {
    *error = std::strerror(EBADF);
    return false;
  }
  const bool synced = fsync(fd_) == 0;
  const int syncErrno = errno;
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (synced && closed) return true;
  *error = std::strerror(synced ? errno : syncErrno);
  return false;
}

bool StagedFile_Commit(const std::vector<StagedFile *> &files, std::string *error) {
  for (StagedFile *f : files) {
    if (f->fd_ >= 0 || f->temp_.empty()) {
      *error = "Can't replace '" + f->target_ + "': " + std::strerror(EBADF);
      return false;
    }
  }
  const SignalHold hold;
  std::vector<std::string> folders;
  for (StagedFile *f : files) folders.push_back(FolderOf(f->final_));
  const FolderLocks locks(folders);

  // Hard links to the files at the targets, so a failed rename can put them back.
  std::vector<std::string> backups(files.size());
  std::vector<bool> existed(files.size(), false);
  for (size_t i = 0; i < files.size(); ++i) {
    struct stat st;
    existed[i] = lstat(files[i]->final_.c_str(), &st) == 0;
    if (existed[i]) backups[i] = LinkUnique(files[i]->final_, FolderOf(files[i]->final_));
  }
  size_t done = 0;
  for (; done < files.size(); ++done) {
    StagedFile *f = files[done];
    std::string refused = File_CheckTarget(f->final_);
    if (refused.empty() && rename(f->temp_.c_str(), f->final_.c_str()) != 0) refused = std::strerror(errno);
    if (!refused.empty()) {
      *error = "Can't replace '" + f->target_ + "': " + refused;
      break;
    }
    f->temp_.clear();
    File_ForgetTemporary(f->slot_);
    f->slot_ = -1;
  }
  const bool ok = done == files.size();
  for (size_t i = 0; i < files.size(); ++i) {
    if (!ok && i < done) {
      if (!backups[i].empty()) {
        if (rename(backups[i].c_str(), files[i]->final_.c_str()) == 0) backups[i].clear();
      } else if (!existed[i]) {
        unlink(files[i]->final_.c_str());
      }
    }
    if (!backups[i].empty()) unlink(backups[i].c_str());
    files[i]->Discard();
  }
  return ok;
}

bool File_WriteWhole(const std::string &target, const std::string &data, std::string *error) {
  StagedFile file;
  return file.Open(target, error) && file.Write(data, error) && file.Finish(error) && StagedFile_Commit({&file}, error);
}

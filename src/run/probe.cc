#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rolbench/run/probe.h"
#include "rolbench/run/run.h"
#include "rolbench/fileio/fileio.h"
#include "rolbench/framework/path.h"
#include "rolbench/infofile/infofile.h"
#include "rolbench/log/log.h"

namespace {

// True when every key reads back from the written file as the value given:
// a name with a line break, or with a reference like "$Name=x", would make
// the tire kind open another file.
bool ReadsBack(const std::string &name, const ProbeKeys &keys) {
  tInfo *inf = Info_Create();
  bool same = Info_ReadFile(inf, name.c_str(), nullptr) == 0;
  for (const auto &[key, value] : keys) {
    const char *got = nullptr;
    same = same && Info_GetString(inf, key, &got) == 0 && value == got;
  }
  Info_Destroy(inf);
  return same;
}

// The folder for temporary files: TMPDIR, else the system's standard one.
std::string TemporaryFolder() {
  const char *dir = std::getenv("TMPDIR");
  return dir != nullptr && dir[0] != '\0' ? dir : P_tmpdir;
}

// Creates the temporary tire parameter file in the temporary folder and writes
// the keys into it. The name is new for every run ("<input file>.<6 random
// characters>.tmp"), created exclusively and never through a link, so runs on
// one input never meet and a file left by a killed run stands in nobody's way.
// Once created it is recorded in *made, so that every end of the run removes
// it, and noted for removal on SIGINT, SIGTERM and SIGHUP (*slot).
int WriteTemporary(const std::string &base, const ProbeKeys &keys, const std::string &input, std::string *tmp,
                   tInfoNewFile *made, int *slot) {
  std::unique_ptr<tInfo, void (*)(tInfo *)> inf(Info_Create(), Info_Destroy);
  for (const auto &[key, value] : keys) Info_SetString(inf.get(), key, value.c_str());
  const std::string folder = TemporaryFolder();
  std::string prefix = base + ".";
  std::string name;
  *made = tInfoNewFile{};
  int rc = -1;
  const SignalHold hold;  // created and noted at once, so a signal never leaves it behind
  for (int attempt = 0; attempt < kUniqueAttempts; ++attempt) {
    name = File_UniqueName(folder, prefix, ".tmp");
    rc = Info_WriteNew(inf.get(), name.c_str(), made);
    if (made->created || (errno != EEXIST && errno != ENAMETOOLONG)) break;
    // An input name near the length limit leaves no room for the decoration.
    if (errno == ENAMETOOLONG) prefix = "rolbench.";
  }
  const int e = errno;
  if (made->created) {
    *tmp = name;
    *slot = File_NoteTemporary(name);
  }
  if (rc != 0) {
    if (made->created) {
      Log_Error(EC_General, "Can't write temporary file '%s' (%s)", name.c_str(), strerror(e));
    } else {
      Log_Error(EC_General, "Can't create temporary file in '%s' (%s)", folder.c_str(), strerror(e));
    }
    return -1;
  }
  if (!ReadsBack(name, keys)) {
    Log_Error(EC_General, "Can't wrap input file '%s': its name does not fit into a parameter file",
              input.c_str());
    return -1;
  }
  return 0;
}

}  // namespace

RunInput::RunInput(std::string given) : given_(std::move(given)), inUse_(given_) {}

RunInput::~RunInput() { RemoveTemporary(); }

int RunInput::Probe() {
  const std::string &in = inUse_;
  std::string text;
  if (Probe_ReadFile(in, &text) != 0) return -1;
  const ProbeKind kind = Probe_Classify(text);
  if (kind == PK_TireParams) return Probe_RefuseUnmarkedPropertyFile(in, text) == 0 ? 1 : -1;

  // The wrapper lies in another folder: it names the input by its absolute path.
  tInfoNewFile made{};
  const int rc = WriteTemporary(Path_BaseName(in), Probe_WrapperKeys(kind, File_AbsolutePath(in)), in, &tmp_, &made,
                                &tmpSlot_);
  tmpDev_ = made.dev;
  tmpIno_ = made.ino;
  if (rc != 0) return -1;
  inUse_ = tmp_;
  return 0;
}

void RunInput::RemoveTemporary() {
  if (tmp_.empty()) return;
  const std::string name = std::move(tmp_);
  tmp_.clear();
  File_ForgetTemporary(tmpSlot_);
  tmpSlot_ = -1;
  // Only the file this run created goes: one put in its place since is left alone.
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) return;
  if (!S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_dev) != tmpDev_ ||
      static_cast<unsigned long long>(st.st_ino) != tmpIno_) {
    Log_Warning(EC_General, "Temporary file '%s' was replaced during the run and is left in place", name.c_str());
    return;
  }
  if (unlink(name.c_str()) != 0) {
    Log_Warning(EC_General, "Can't remove temporary file '%s' (%s)", name.c_str(), strerror(errno));
  }
}

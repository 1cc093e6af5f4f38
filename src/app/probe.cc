#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rolbench/app/run.h"
#include "rolbench/app/settings.h"
#include "rolbench/fileio/fileio.h"
#include "rolbench/infofile/infofile.h"
#include "rolbench/log/log.h"

namespace {

constexpr std::string_view kMeasurementMark = "**MEASURCHANNELS";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The first word of s, ended by a blank or by one of the stop characters.
std::string_view FirstWord(std::string_view s, std::string_view stops) {
  s = Trim(s);
  size_t n = 0;
  while (n < s.size() && !IsBlank(s[n]) && stops.find(s[n]) == std::string_view::npos) n++;
  return s.substr(0, n);
}

// A tire property file: FILE_TYPE = 'tir' (or "tir") in its [MDI_HEADER]
// section, read the way the property file parser reads names and values.
bool IsPropertyFile(std::string_view text) {
  bool inHeader = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty()) continue;
    if (line.front() == '[') {
      inHeader = FirstWord(line.substr(1), "]") == "MDI_HEADER";
      continue;
    }
    if (!inHeader || FirstWord(line, "=") != "FILE_TYPE") continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view value = Trim(line.substr(eq + 1));
    if (value.size() < 2 || (value.front() != '\'' && value.front() != '"')) continue;
    const size_t close = value.find(value.front(), 1);
    if (value.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1) == "tir") return true;
  }
  return false;
}

// A value as the infofile writer puts it: in double quotes when it is empty or
// has a blank at either end, with every double quote and backslash escaped.
std::string InfoValue(std::string_view v) {
  const bool quote = v.empty() || v.front() == ' ' || v.front() == '\t' || v.back() == ' ' || v.back() == '\t';
  std::string out;
  if (quote) out += '"';
  for (char c : v) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

using KeyValues = std::vector<std::pair<const char *, std::string>>;

// True when every key reads back from the written file as the value given:
// a name with a line break, or with a reference like "$Name=x", would make
// the tire kind open another file.
bool ReadsBack(const std::string &name, const KeyValues &keys) {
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
// characters>.tmp"), made exclusively and never through a link, so runs on one
// input never meet and a file left by a killed run stands in nobody's way.
// Once created it is recorded in Util, so that every end of the run, and
// SIGINT, SIGTERM and SIGHUP, remove it.
int WriteTemporary(const std::string &base, const KeyValues &keys) {
  const std::string folder = TemporaryFolder();
  std::string name;
  int fd = File_CreateUnique(folder, base + ".", ".tmp", &name);
  // An input name near the length limit leaves no room for the decoration.
  if (fd < 0 && errno == ENAMETOOLONG) fd = File_CreateUnique(folder, "rolbench.", ".tmp", &name);
  if (fd < 0) {
    Log_Error(EC_General, "Can't create temporary file in '%s' (%s)", folder.c_str(), strerror(errno));
    return -1;
  }
  Util.TmpSlot = File_NoteTemporary(name);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // Without its identity the file could not be told apart from a later one of that name.
    const int e = errno;
    unlink(name.c_str());
    close(fd);
    File_ForgetTemporary(Util.TmpSlot);
    Util.TmpSlot = -1;
    Log_Error(EC_General, "Can't create temporary file '%s' (%s)", name.c_str(), strerror(e));
    return -1;
  }
  Util.TmpFName = name;
  Util.TmpDev = static_cast<unsigned long long>(st.st_dev);
  Util.TmpIno = static_cast<unsigned long long>(st.st_ino);

  std::string text = "#INFOFILE1 - Do not remove this line!\n";
  for (const auto &[key, value] : keys) text += std::string(key) + " = " + InfoValue(value) + "\r\n";
  const bool written = File_WriteAll(fd, text.data(), text.size());
  const int writeErrno = errno;
  const bool closed = close(fd) == 0;
  if (!written || !closed) {
    Log_Error(EC_General, "Can't write temporary file '%s' (%s)", name.c_str(),
              strerror(written ? errno : writeErrno));
    return -1;
  }
  if (!ReadsBack(name, keys)) {
    Log_Error(EC_General, "Can't wrap input file '%s': its name does not fit into a parameter file",
              Util.InFName.c_str());
    return -1;
  }
  return 0;
}

}  // namespace

int Input_Probe() {
  const std::string &in = Util.InFName;
  struct stat st;
  if (stat(in.c_str(), &st) != 0) {
    Log_Error(EC_General, "Can't access input file '%s'", in.c_str());
    return -1;
  }
  // A directory, device or pipe cannot be a tire file; a pipe would also block the open.
  if (!S_ISREG(st.st_mode)) {
    Log_Error(EC_General, "Can't read input file '%s'", in.c_str());
    return -1;
  }

  const long long size = st.st_size;
  std::vector<char> buf;
  try {
    // Ten zero bytes more than the file: the text always ends inside the buffer.
    buf.assign(static_cast<size_t>(size) + 10, '\0');
  } catch (const std::exception &) {
    // bad_alloc, or length_error for a size beyond what a vector can hold.
    Log_Error(EC_General, "Can't allocate buffer for input file (buffer size %lld)", size);
    return -1;
  }

  std::FILE *fp = std::fopen(in.c_str(), "rb");
  if (fp == nullptr) {
    Log_Error(EC_General, "Can't open input file '%s' for reading", in.c_str());
    return -1;
  }
  File_NoteRead(in);
  const bool read = size > 0 && std::fread(buf.data(), static_cast<size_t>(size), 1, fp) == 1;
  std::fclose(fp);
  if (!read) {
    Log_Error(EC_General, "Can't read input file '%s'", in.c_str());
    return -1;
  }

  const std::string_view text(buf.data());
  // The wrapper lies in another folder: it names the input by its absolute path.
  const std::string path = File_AbsolutePath(in);
  KeyValues keys;
  if (text.find(kMeasurementMark) != std::string_view::npos) {
    keys = {{"FileIdent", "Veltrane-Tire-TEVTIRE 2"}, {"ITFName", path}};
  } else if (IsPropertyFile(text)) {
    keys = {{"FileIdent", "Veltrane-Tire-MF52 3"}, {"AdamsPropertyFile", path}};
  } else {
    return 1;
  }

  const size_t slash = in.rfind('/');
  if (WriteTemporary(slash == std::string::npos ? in : in.substr(slash + 1), keys) != 0) return -1;
  Util.InFName = Util.TmpFName;
  return 0;
}

void Input_RemoveTemporary() {
  if (Util.TmpFName.empty()) return;
  const std::string name = std::move(Util.TmpFName);
  Util.TmpFName.clear();
  File_ForgetTemporary(Util.TmpSlot);
  Util.TmpSlot = -1;
  // Only the file this run created goes: one put in its place since is left alone.
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) return;
  if (!S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_dev) != Util.TmpDev ||
      static_cast<unsigned long long>(st.st_ino) != Util.TmpIno) {
    Log_Warning(EC_General, "Temporary file '%s' was replaced during the run and is left in place", name.c_str());
    return;
  }
  if (unlink(name.c_str()) != 0) {
    Log_Warning(EC_General, "Can't remove temporary file '%s' (%s)", name.c_str(), strerror(errno));
  }
}

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rolbench/app/run.h"
#include "rolbench/app/settings.h"
#include "rolbench/framework/path.h"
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

// Creates the temporary tire parameter file and writes the keys into it. The
// file is created exclusively and never through a link, so a name that is
// taken (by a file, a directory or a link) is left untouched. Once created it
// is recorded in Util, so that every end of the run removes it.
int WriteTemporary(const std::string &name, const KeyValues &keys) {
  std::unique_ptr<tInfo, void (*)(tInfo *)> inf(Info_Create(), Info_Destroy);
  for (const auto &[key, value] : keys) Info_SetString(inf.get(), key, value.c_str());
  tInfoNewFile made;
  const int rc = Info_WriteNew(inf.get(), name.c_str(), &made);
  const int e = errno;
  if (made.created) {
    Util.TmpFName = name;
    Util.TmpDev = made.dev;
    Util.TmpIno = made.ino;
  }
  if (rc != 0) {
    Log_Error(EC_General, made.created ? "Can't write temporary file '%s' (%s)" : "Can't create temporary file '%s' (%s)",
              name.c_str(), strerror(e));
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
  const bool read = size > 0 && std::fread(buf.data(), static_cast<size_t>(size), 1, fp) == 1;
  std::fclose(fp);
  if (!read) {
    Log_Error(EC_General, "Can't read input file '%s'", in.c_str());
    return -1;
  }

  const std::string_view text(buf.data());
  const std::string base = Path_BaseName(in);
  KeyValues keys;
  if (text.find(kMeasurementMark) != std::string_view::npos) {
    keys = {{"FileIdent", "Veltrane-Tire-TEVTIRE 2"}, {"ITFName", base}};
  } else if (IsPropertyFile(text)) {
    keys = {{"FileIdent", "Veltrane-Tire-MF52 3"}, {"AdamsPropertyFile", base}};
  } else {
    return 1;
  }

  const std::string tmp = in + ".tmp";
  if (WriteTemporary(tmp, keys) != 0) return -1;
  Util.InFName = tmp;
  return 0;
}

void Input_RemoveTemporary() {
  if (Util.TmpFName.empty()) return;
  const std::string name = std::move(Util.TmpFName);
  Util.TmpFName.clear();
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

/*
 * Reads an input file whole into memory and tells from its text whether it is a measurement, a
 * tire property file or a tire parameter set. Reading reports each failure to the log and returns
 * -1, while the classification works on text alone and logs nothing. The kind it gives selects the
 * keys under which Probe_WrapperKeys names the file for a wrapping parameter set. No state is kept
 * between calls.
 */
#include "rolbench/api/probe.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>

#include "rolbench/fileio/fileio.h"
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
    // The last line may lack its '\n': npos + 1 would wrap to 0, remove nothing and loop forever.
    // The line taken above stays valid, since only the view moves.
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
    // For 'tir' with quotes, close is 4 and substr(1, 3) gives tir; text after the closing quote
    // is ignored. Without a closing quote the rest of the line is compared.
    if (value.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1) == "tir") return true;
  }
  return false;
}

}  // namespace

int Probe_ReadFile(const std::string &path, std::string *text) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    Log_Error(EC_General, "Can't access input file '%s'", path.c_str());
    return -1;
  }
  // A directory, device or pipe cannot be a tire file; a pipe would also block the open.
  if (!S_ISREG(st.st_mode)) {
    Log_Error(EC_General, "Can't read input file '%s'", path.c_str());
    return -1;
  }

  const long long size = st.st_size;
  try {
    text->assign(static_cast<size_t>(size), '\0');
  } catch (const std::exception &) {
    // bad_alloc, or length_error for a size beyond what a string can hold.
    Log_Error(EC_General, "Can't allocate buffer for input file (buffer size %lld)", size);
    return -1;
  }

  std::FILE *fp = std::fopen(path.c_str(), "rb");
  if (fp == nullptr) {
    Log_Error(EC_General, "Can't open input file '%s' for reading", path.c_str());
    return -1;
  }
  File_NoteRead(path);
  // Reads the file as one item of size bytes, so fread gives 1 only when all of them arrive; a
  // file that shrank since stat fails, and so does an empty one.
  const bool read = size > 0 && std::fread(text->data(), static_cast<size_t>(size), 1, fp) == 1;
  std::fclose(fp);
  if (!read) {
    Log_Error(EC_General, "Can't read input file '%s'", path.c_str());
    return -1;
  }
  return 0;
}

ProbeKind Probe_Classify(std::string_view text) {
  // Only the text before the first NUL counts; without one, find gives npos and substr keeps
  // everything.
  text = text.substr(0, text.find('\0'));
  if (text.find(kMeasurementMark) != std::string_view::npos) return PK_Measurement;
  if (IsPropertyFile(text)) return PK_PropertyFile;
  return PK_TireParams;
}

// Goes by section names alone, so it also accepts a text without FILE_TYPE, which Probe_Classify
// takes for a parameter set.
bool Probe_LooksLikePropertyFile(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() != '[') continue;
    const std::string_view section = FirstWord(line.substr(1), "]");
    if (section == "MODEL" || section == "DIMENSION" || section == "VERTICAL") return true;
  }
  return false;
}

// A parameter set needs no wrapper, so its list is empty.
ProbeKeys Probe_WrapperKeys(ProbeKind kind, const std::string &name) {
  switch (kind) {
    case PK_Measurement:
      return {{"FileIdent", "Veltrane-Tire-TEVTIRE 2"}, {"ITFName", name}};
    case PK_PropertyFile:
      return {{"FileIdent", "Veltrane-Tire-MF52 3"}, {"AdamsPropertyFile", name}};
    default:
      return {};
  }
}

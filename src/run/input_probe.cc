#include "rolbench/run/probe.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>

#include "rolbench/fileio/fileio.h"
#include "rolbench/framework/tire.h"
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

// Takes the next line off the text and returns it without surrounding blanks.
std::string_view NextLine(std::string_view &text) {
  const size_t end = text.find('\n');
  const std::string_view line = Trim(text.substr(0, end));
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

// A tire property file: FILE_TYPE = 'tir' (or "tir") in its [MDI_HEADER]
// section, read the way the property file parser reads names and values.
bool IsPropertyFile(std::string_view text) {
  bool inHeader = false;
  while (!text.empty()) {
    const std::string_view line = NextLine(text);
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

// Sections only a tire property file has; the order is the usual file order.
constexpr std::string_view kPropertySections[] = {
    "UNITS", "MODEL", "DIMENSION", "OPERATING_CONDITIONS", "INERTIA", "VERTICAL", "STRUCTURAL", "CONTACT_PATCH",
    "SHAPE", "LONG_SLIP_RANGE", "SLIP_ANGLE_RANGE", "INCLINATION_ANGLE_RANGE", "VERTICAL_FORCE_RANGE",
    "SCALING_COEFFICIENTS", "LONGITUDINAL_COEFFICIENTS", "OVERTURNING_COEFFICIENTS", "LATERAL_COEFFICIENTS",
    "ROLLING_COEFFICIENTS", "ALIGNING_COEFFICIENTS", "TURNSLIP_COEFFICIENTS"};

}  // namespace

int Probe_RefuseUnmarkedPropertyFile(const std::string &path, std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::string_view section;
  bool header = false;
  while (!text.empty()) {
    const std::string_view line = NextLine(text);
    if (line.empty()) continue;
    // Every tire parameter set names its kind in FileIdent; a property file has none.
    if (FirstWord(line, "=:") == "FileIdent") return 0;
    if (line.front() != '[') continue;
    const std::string_view name = FirstWord(line.substr(1), "]");
    if (name == "MDI_HEADER") header = true;
    for (std::string_view known : kPropertySections) {
      if (section.empty() && name == known) section = known;
    }
  }
  if (header) {
    Log_Error(EC_General,
              "Input file '%s' has the [MDI_HEADER] section of a tire property file but no FILE_TYPE = 'tir' in it: "
              "add that line to load it as a Magic Formula tire",
              path.c_str());
  } else if (!section.empty()) {
    Log_Error(EC_General,
              "Input file '%s' looks like a tire property file (it has a [%.*s] section) but has no [MDI_HEADER] "
              "section: add one with FILE_TYPE = 'tir' to load it as a Magic Formula tire",
              path.c_str(), static_cast<int>(section.size()), section.data());
  } else {
    return 0;
  }
  return -1;
}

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
  const bool read = size > 0 && std::fread(text->data(), static_cast<size_t>(size), 1, fp) == 1;
  std::fclose(fp);
  if (!read) {
    Log_Error(EC_General, "Can't read input file '%s'", path.c_str());
    return -1;
  }
  return 0;
}

ProbeKind Probe_Classify(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  if (text.find(kMeasurementMark) != std::string_view::npos) return PK_Measurement;
  if (IsPropertyFile(text)) return PK_PropertyFile;
  return PK_TireParams;
}

ProbeKeys Probe_WrapperKeys(ProbeKind kind, const std::string &name) {
  switch (kind) {
    case PK_Measurement:
      return {{"FileIdent", Tire_FileIdent("TEVTIRE", 2)}, {"ITFName", name}};
    case PK_PropertyFile:
      return {{"FileIdent", Tire_FileIdent("MF52", 3)}, {"AdamsPropertyFile", name}};
    default:
      return {};
  }
}

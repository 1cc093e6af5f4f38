#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "rolbench/fileio/fileio.h"
#include "rolbench/log/log.h"
#include "rolbench/magic_formula/magic_formula.h"

#include "mf_internal.h"

namespace {

constexpr const char *kKind = "MagicFormula";

// The reader's buffers: a line holds at most 255 characters (longer lines are
// read as several lines), section and subsection names 63, key and table
// names 255, values 127.
constexpr size_t kLineMax = 255;
constexpr size_t kSectionMax = 63;
constexpr size_t kNameMax = 255;
constexpr size_t kValueMax = 127;

struct SectionPrefix {
  const char *section;
  const char *prefix;
};

constexpr SectionPrefix kPrefixes[] = {
    {"MDI_HEADER", "MDI_Header"},
    {"UNITS", "Units"},
    {"MODEL", "Model"},
    {"DIMENSION", "Dim"},
    {"SHAPE", "Shape"},
    {"VERTICAL", "Vertical"},
    {"LONG_SLIP_RANGE", "Range"},
    {"SLIP_ANGLE_RANGE", "Range"},
    {"INCLINATION_ANGLE_RANGE", "Range"},
    {"VERTICAL_FORCE_RANGE", "Range"},
    {"SCALING_COEFFICIENTS", "Scale"},
    {"LONGITUDINAL_COEFFICIENTS", "Long"},
    {"OVERTURNING_COEFFICIENTS", "OverTurn"},
    {"LATERAL_COEFFICIENTS", "Lat"},
    {"ROLLING_COEFFICIENTS", "Roll"},
    {"ALIGNING_COEFFICIENTS", "Align"},
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads one line the way a 256-byte line buffer would: at most 255
// characters, through the line feed when it comes earlier. An embedded NUL
// ends the text of the line. False at the end of the file.
bool ReadLine(std::FILE *fp, std::string &line) {
  line.clear();
  int c = 0;
  while (line.size() < kLineMax && (c = std::fgetc(fp)) != EOF) {
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  if (line.empty()) return false;
  line.resize(strlen(line.c_str()));
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsTrimmed(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsTrimmed(s.back())) s.remove_suffix(1);
  return s;
}

// Reads a section, subsection, table or key name from s up to the delimiter.
// Parts in angle brackets are skipped; a table name joins all its words with
// commas, every other name is its first word.
std::string ReadName(std::string_view s, char delim, bool allWords, size_t max) {
  std::string out;
  size_t i = 0;
  bool first = true;
  for (;;) {
    while (i < s.size() && (IsBlank(s[i]) || s[i] == '<' || s[i] == '>')) {
      if (s[i] == '<') {
        size_t close = s.find('>', i);
        i = close == std::string_view::npos ? s.size() : close + 1;
      } else {
        i++;
      }
    }
    if (i >= s.size() || s[i] == delim || s[i] == '$') break;
    if (!first) out.push_back(',');
    while (i < s.size() && !IsBlank(s[i]) && s[i] != '<' && s[i] != '>' && s[i] != '$' && s[i] != delim)
      out.push_back(s[i++]);
    first = false;
    if (!allWords) break;
  }
  if (out.size() > max) out.resize(max);
  return out;
}

// Reads the value after the first '=': a quoted text without its quotes, or
// else the run of number characters at its start (empty for a word).
std::string ReadValue(std::string_view s) {
  size_t eq = s.find('=');
  if (eq == std::string_view::npos) return {};
  size_t i = eq + 1;
  while (i < s.size() && IsBlank(s[i])) i++;
  std::string out;
  if (i < s.size() && (s[i] == '\'' || s[i] == '"')) {
    const char quote = s[i++];
    size_t close = s.find(quote, i);
    if (close == std::string_view::npos) close = s.size();
    out.assign(s.substr(i, close - i));
  } else {
    // nan and inf are kept as written, so that the tire refuses them instead
    // of taking an empty value (and a key's default) for them.
    size_t end = i;
    while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '+' || s[end] == '-'))
      end++;
    std::string word(s.substr(i, end - i));
    for (char &c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t sign = !word.empty() && (word[0] == '+' || word[0] == '-') ? 1 : 0;
    const std::string bare = word.substr(sign);
    if (bare == "nan" || bare == "inf" || bare == "infinity") return std::string(s.substr(i, end - i));
    while (i < s.size() && s[i] != '\0' && strchr("+-.eE0123456789", s[i]) != nullptr) out.push_back(s[i++]);
  }
  if (out.size() > kValueMax) out.resize(kValueMax);
  return out;
}

// Removes one pair of enclosing quote characters of a comment row.
std::string Unquote(const std::string &row, char quote) {
  if (row.empty() || row.front() != quote) return row;
  std::string out = row.substr(1);
  if (!out.empty() && out.back() == quote) out.pop_back();
  return out;
}

bool IsTableRow(std::string_view s) {
  if (s.empty()) return false;
  if (s.front() == '"' || s.front() == '\'' || strchr(".+-0123456789", s.front()) != nullptr) return true;
  return s == "nil" || s == "NIL" || s.starts_with("nil\t") || s.starts_with("NIL\t");
}

class TirParser {
 public:
  TirParser(tInfo *params, const char *fname) : params_(params), fname_(fname != nullptr ? fname : "") {}

  void Parse(std::FILE *fp) {
    std::string raw;
    int lineNo = 0;
    while (ReadLine(fp, raw)) {
      lineNo++;
      ParseLine(Trim(raw), lineNo);
    }
    if (table_ != nullptr) CloseTable();
  }

 private:
  void ParseLine(std::string_view line, int lineNo) {
    if (table_ != nullptr) {
      if (IsTableRow(line)) {
        TxtObj_AddLine(table_.get(), -1, std::string(line).c_str());
        return;
      }
      CloseTable();
    }
    if (line.empty() || strchr("!$#&>", line.front()) != nullptr) return;

    switch (line.front()) {
      case '[':
        section_ = ReadName(line.substr(1), ']', false, kSectionMax);
        subsection_.clear();
        name_.clear();
        // Separates the sections when the parameter set is written.
        Info_AddComment(params_, nullptr, "");
        return;
      case '(':
        subsection_ = ReadName(line.substr(1), ')', false, kSectionMax);
        name_.clear();
        return;
      case '{':
        name_ = ReadName(line.substr(1), '}', true, kNameMax);
        table_ = TxtObj_Create(0);
        return;
      default:
        break;
    }

    if (line.find('=') == std::string_view::npos) {
      const bool row = IsTableRow(line);
      // Many files give the shape table's rows right after [SHAPE], without its {radial width} line.
      if (row && section_ == "SHAPE" && name_.empty()) {
        name_ = ReadName("radial width}", '}', true, kNameMax);
        table_ = TxtObj_Create(0);
        TxtObj_AddLine(table_.get(), -1, std::string(line).c_str());
        return;
      }
      // Rows of a table without its {name} line are one syntax error, not one per row.
      if (!(row && lastBareRow_ == lineNo - 1))
        Log_Warning(EC_General, "Tire %s: File %s: Syntax error in line %d\n", kKind, fname_.c_str(), lineNo);
      if (row) lastBareRow_ = lineNo;
      return;
    }
    name_ = ReadName(line, '=', false, kNameMax);
    const std::string value = ReadValue(line);
    InfoKey_SetStrIfMissing(params_, BuildKey().c_str(), value.c_str());
  }

  void CloseTable() {
    std::string key = BuildKey();
    std::unique_ptr<TxtObj> rows = std::move(table_);
    if (rows == nullptr) return;
    if (key == "MDI_Header.COMMENTS.comment_string") {
      for (std::string &row : rows->lines) row = Unquote(row, '\'');
      key = "Description";
    }
    InfoKey_SetTxtIfMissing(params_, key.c_str(), rows->lines);
    TxtObj_Free(std::move(rows));
  }

  std::string BuildKey() const {
    std::string key = Prefix();
    if (!subsection_.empty()) key += "." + subsection_;
    if (!name_.empty()) key += "." + name_;
    return key;
  }

  std::string Prefix() const {
    for (const SectionPrefix &p : kPrefixes)
      if (section_ == p.section) return p.prefix;
    return section_;
  }

  tInfo *params_;
  std::string fname_;
  std::string section_;
  std::string subsection_;
  std::string name_;
  std::unique_ptr<TxtObj> table_;
  int lastBareRow_ = 0;  // line of the last table row met outside a table
};

std::string StrKey(tInfo *params, const char *key) {
  const char *v = InfoKey_StrDef(params, key, "");
  return v != nullptr ? v : "";
}

}  // namespace

int TIR_Parse(tInfo *params, std::FILE *fp, const char *fname) {
  TirParser parser(params, fname);
  parser.Parse(fp);
  Info_SetString(params, "FileIdent", Tire_FileIdent(kKind, 2, "Tire", '\t').c_str());
  return 0;
}

int TIR_CheckHeader(tInfo *params) {
  const std::string fileType = StrKey(params, "MDI_Header.FILE_TYPE");
  if (fileType != "tir") {
    Log_Error(EC_General, "Tire %s: Unsupported FILE_TYPE '%s'", kKind, fileType.c_str());
    const char *v = nullptr;
    if (Info_GetString(params, "MDI_Header.FILE_TYPE", &v) != 0 && Info_GetString(params, "MDI_Header.FILE_VERSION", &v) != 0 &&
        Info_GetString(params, "MDI_Header.FILE_FORMAT", &v) != 0) {
      Log_Message("Tire %s: the file has no [MDI_HEADER] section (FILE_TYPE = 'tir', FILE_VERSION = 3.0, "
                  "FILE_FORMAT = 'ASCII')\n", kKind);
    } else {
      Log_Message("Tire %s: accepted FILE_TYPE: 'tir'\n", kKind);
    }
    return -1;
  }
  const std::string fileVersion = StrKey(params, "MDI_Header.FILE_VERSION");
  // Compared as a double: a huge or infinite version must not reach an integer conversion.
  const double version = std::trunc(std::strtod(fileVersion.c_str(), nullptr));
  if (version != 2.0 && version != 3.0) {
    Log_Error(EC_General, "Tire %s: Unsupported FILE_VERSION '%s'", kKind, fileVersion.c_str());
    Log_Message("Tire %s: accepted FILE_VERSION: 2.x or 3.x (for example 3.0)\n", kKind);
    return -1;
  }
  const std::string fileFormat = StrKey(params, "MDI_Header.FILE_FORMAT");
  if (fileFormat != "ASCII") {
    Log_Error(EC_General, "Tire %s: Unsupported FILE_FORMAT '%s'", kKind, fileFormat.c_str());
    Log_Message("Tire %s: accepted FILE_FORMAT: 'ASCII'\n", kKind);
    return -1;
  }
  const std::string format = StrKey(params, "Model.PROPERTY_FILE_FORMAT");
  // PAC2002 is how several exporters label their Magic Formula 5.2-family files.
  if (format != "MF_05" && format != "MF-TYRE" && format != "USER" && format != "SWIFT-TYRE" && format != "PAC2002") {
    if (format.empty()) {
      Log_Error(EC_General, "Tire %s: PROPERTY_FILE_FORMAT in [MODEL] is missing", kKind);
    } else {
      Log_Error(EC_General, "Tire %s: Unsupported PROPERTY_FILE_FORMAT '%s'", kKind, format.c_str());
    }
    Log_Message("Tire %s: accepted PROPERTY_FILE_FORMAT in [MODEL]: 'MF_05', 'MF-TYRE', 'USER', 'SWIFT-TYRE', "
                "'PAC2002'\n", kKind);
    return -1;
  }
  return 0;
}

int TIR_Read(tInfo *params, const char *fname) {
  if (fname == nullptr) fname = "";
  std::FILE *fp = std::fopen(fname, "r");
  if (fp == nullptr) {
    Log_Error(EC_General, "Tire %s: File %s: %s", kKind, fname, strerror(errno));
    return -1;
  }
  File_NoteRead(fname);
  errno = 0;
  TIR_Parse(params, fp, fname);
  // A directory opens but cannot be read; report it instead of an empty header.
  const int readError = std::ferror(fp) ? errno : 0;
  std::fclose(fp);
  if (readError != 0) {
    Log_Error(EC_General, "Tire %s: File %s: %s", kKind, fname, strerror(readError));
    return -1;
  }
  return TIR_CheckHeader(params);
}

std::string mf::PropertyFileKey(const char *key) {
  const std::string_view k = key;
  const size_t dot = k.find('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view prefix = k.substr(0, dot), name = k.substr(dot + 1);
  // The four range sections share one prefix; the key names tell them apart.
  const char *section = nullptr;
  if (prefix == "Range") {
    section = name.starts_with("KPU")   ? "LONG_SLIP_RANGE"
              : name.starts_with("ALP") ? "SLIP_ANGLE_RANGE"
              : name.starts_with("CAM") ? "INCLINATION_ANGLE_RANGE"
                                        : "VERTICAL_FORCE_RANGE";
  } else {
    for (const SectionPrefix &p : kPrefixes) {
      if (prefix == p.prefix) {
        section = p.section;
        break;
      }
    }
  }
  if (section == nullptr) return {};
  return Log_Format("%.*s in [%s]", static_cast<int>(name.size()), name.data(), section);
}

double mf::ReadMandatoryKey(tInfo *params, const char *key, const std::string &tirName) {
  const char *v = nullptr;
  const bool present = Info_GetString(params, key, &v) == 0;
  const bool empty = !present || v == nullptr || v[0] == '\0';
  const std::string own = PropertyFileKey(key);
  if (!empty || tirName.empty() || own.empty()) return InfoKey_Dbl(params, key);
  // One line in the words of the property file, instead of the parameter set's key and the wrapper's name.
  Log_Error(EC_Init, "Tire %s: %s of '%s' %s", kKind, own.c_str(), tirName.c_str(),
            present ? "has no value" : "is missing");
  return 0.0;
}

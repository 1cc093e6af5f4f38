/*
 * Gives typed access to the keys of a parameter file on top of the Info_* calls and turns their
 * status codes into log messages. Mandatory readers log a failure and raise a counter kept per
 * thread, while the readers with a default hand that back instead. Numbers take one path: fetch
 * the expanded string, look at its first non-blank character, then convert. InfoKey_Rename alone
 * works on the stored lines themselves, because the public getters would expand references.
 */
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "rolbench/infofile/infofile.h"
#include "infofile_internal.h"
#include "rolbench/log/log.h"

namespace {

// Failed mandatory reads on this thread since it started: a reader compares
// the count before and after its own reads, which other threads' reads must
// not change.
thread_local long tKeyErrors = 0;

// Longest line text quoted under a parse error: the quoted line then stays
// within one log message (2047 characters) with its tab, blanks, quotes and
// line feed.
constexpr size_t kQuotedTextMax = 2041;

// Log messages print the name with %s, which must not get a null pointer; a handle that was never
// read or written has no name.
const char *FileOf(tInfo *inf) {
  const char *name = Info_FileName(inf);
  return name != nullptr ? name : "";
}

// The line feed is left out on purpose: FirstNonBlank treats it as the end of the value.
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\r' || c == '\v'; }

// The first non-blank character of the value; the scan ends at a line feed.
char FirstNonBlank(const char *s) {
  // For "  # none" this gives '#', for a blank first line '\0'; the callers take the latter, and
  // mostly the former too, as no value.
  for (; *s != '\0' && *s != '\n'; s++) {
    if (!IsWhite(*s)) return *s;
  }
  return '\0';
}

// The longest decimal number at the start of the text, after white space; 0.0 if none.
double ToDouble(const char *s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) s++;
  // v keeps a number followed by other text, so "2.5 m" gives 2.5. The syntax is decimal only:
  // "0x10" stops after its first digit and gives 0.
  double v = 0.0;
  if (infofile::ParseDecimal(s, s + strlen(s), &v) == nullptr) return 0.0;
  return v;
}

}  // namespace

const char *InfoKey_Str(tInfo *inf, const char *key) {
  const char *v = nullptr;
  if (Info_GetString(inf, key, &v) != 0) {
    Log_Error(EC_Init, "No entry '%s', file '%s'", key != nullptr ? key : "", FileOf(inf));
    tKeyErrors++;
    return nullptr;
  }
  return v;
}

const char *InfoKey_StrDef(tInfo *inf, const char *key, const char *def) {
  const char *v = nullptr;
  return Info_GetString(inf, key, &v) == 0 ? v : def;
}

// 0.0 can also be a genuine value, so a caller tells a failed read by comparing InfoKey_ErrorCount
// before and after.
double InfoKey_Dbl(tInfo *inf, const char *key) {
  const char *v = nullptr;
  if (Info_GetString(inf, key, &v) != 0) {
    Log_Error(EC_Init, "No entry '%s', file '%s'", key != nullptr ? key : "", FileOf(inf));
    tKeyErrors++;
    return 0.0;
  }
  if (FirstNonBlank(v) == '\0') {
    Log_Error(EC_Init, "No value '%s', file '%s'", key, FileOf(inf));
    tKeyErrors++;
    return 0.0;
  }
  return ToDouble(v);
}

double InfoKey_DblDef(tInfo *inf, const char *key, double def) {
  const char *v = nullptr;
  if (Info_GetString(inf, key, &v) != 0) return def;
  char c = FirstNonBlank(v);
  // Only a leading '#' makes the value a comment: "# 5" gives def, "5 # note" gives 5.
  if (c == '\0' || c == '#') return def;
  return ToDouble(v);
}

long InfoKey_LongDef(tInfo *inf, const char *key, long def) {
  const char *v = nullptr;
  if (Info_GetString(inf, key, &v) != 0) return def;
  char c = FirstNonBlank(v);
  if (c == '\0' || c == '#') return def;
  // Base 0 follows the C prefixes: "0x10" is 16 and "010" is 8. Conversion stops at the first
  // character that does not fit, so "2.9" gives 2, and a number out of range saturates at LONG_MIN
  // or LONG_MAX.
  return strtol(v, nullptr, 0);
}

std::optional<std::vector<std::string>> InfoKey_Txt(tInfo *inf, const char *key) {
  switch (Info_KeyKind(inf, key)) {
    case Text_Key: {
      // A text key without lines gives an empty list, not nullopt, so callers have to test for
      // both.
      std::vector<std::string> lines;
      Info_GetText(inf, key, &lines);
      return lines;
    }
    case String_Key: {
      const char *v = nullptr;
      Info_GetString(inf, key, &v);
      char c = FirstNonBlank(v);
      if (c == '\0' || c == '#') return std::nullopt;
      return std::vector<std::string>{v};
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::vector<double>> InfoKey_Table(tInfo *inf, const char *key, int ncols, int *nrows) {
  int rows = 0;
  std::optional<std::vector<double>> table = Info_GetTable(inf, key, ncols, &rows);
  if (!table) {
    // The error code is the one Info_GetTable just left; another Info_* call in between could
    // replace it.
    const char *what = Info_ErrorCode() == InfoErr_NoSuchKey ? "Missing entry" : "Syntax error";
    Log_Error(EC_Init, "%s '%s', file '%s'", what, key != nullptr ? key : "", FileOf(inf));
    tKeyErrors++;
    rows = 0;
  }
  if (nrows != nullptr) *nrows = rows;
  return table;
}

std::optional<std::vector<double>> InfoKey_TableDef(tInfo *inf, const char *key,
                                                    std::optional<std::vector<double>> def, int ncols,
                                                    int *nrows) {
  int rows = 0;
  std::optional<std::vector<double>> table = Info_GetTable(inf, key, ncols, &rows);
  if (table) {
    if (nrows != nullptr) *nrows = rows;
    return table;
  }
  // Info_GetTable fails for a missing and for a malformed table alike. Asking for the text
  // separates them: if there is any, the table was meant but unreadable and is reported; a
  // missing, blank or commented-out key gives def silently. As *nrows stays as it was, the caller
  // sets it beforehand to match def.
  std::optional<std::vector<std::string>> text = InfoKey_Txt(inf, key);
  if (text && !text->empty()) {
    Log_Error(EC_Init, "Wrong number of elements or syntax error in '%s', file '%s'", key, FileOf(inf));
  }
  return def;
}

long InfoKey_ErrorCount() { return tKeyErrors; }

void InfoKey_SetStrF(tInfo *inf, const char *key, const char *fmt, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  // The text is complete in buf before the key changes, so an argument may point at the key's own
  // old value.
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  Info_SetString(inf, key, buf);
}

int InfoKey_SetStrIfMissing(tInfo *inf, const char *key, const char *text) {
  // A key that exists only as the parent of subkeys has no value, counts as No_Key and is
  // therefore set.
  if (Info_KeyKind(inf, key) != No_Key) return 1;
  return Info_SetString(inf, key, text) == 0 ? 0 : -1;
}

int InfoKey_SetTxtIfMissing(tInfo *inf, const char *key, const std::vector<std::string> &lines) {
  if (Info_KeyKind(inf, key) != No_Key) return 1;
  return Info_SetText(inf, key, lines) == 0 ? 0 : -1;
}

// Creates the new key, fills in the old key's stored text, moves the new lines to the old place
// and deletes the old key last. An empty or already present new name only costs the old key its
// value.
int InfoKey_Rename(tInfo *inf, const char *oldKey, const char *newKey) {
  int kind = Info_KeyKind(inf, oldKey);
  if (kind == No_Key) return 1;
  if (newKey == nullptr || *newKey == '\0') {
    Info_DeleteKey(inf, oldKey);
    return 2;
  }
  // Renaming a key to itself would otherwise delete it as "already present".
  if (infofile::CutKey(oldKey) == infofile::CutKey(newKey)) return 4;
  if (Info_KeyKind(inf, newKey) != No_Key) {
    Info_DeleteKey(inf, oldKey);
    return 3;
  }
  // The value moves as stored, references unexpanded.
  infofile::KeyNode *node = infofile::FindNode(inf, oldKey);
  infofile::LineIter head = node->valueLine;
  if (kind == String_Key) {
    std::string value = head->value;
    bool hasRef = head->hasRef;
    // The empty text merely creates the key and its line. The stored text and its reference flag
    // are then written straight into that line, so the reference stays one.
    Info_SetString(inf, newKey, "");
    infofile::Line &line = *infofile::FindNode(inf, newKey)->valueLine;
    line.value = std::move(value);
    line.hasRef = hasRef;
  } else {
    std::vector<infofile::Line> lines;
    for (auto it = std::next(head), end = infofile::BlockEnd(inf, head); it != end; ++it) {
      // Continuation lines and lines of other types in the block are left behind; only the text
      // lines move.
      if (!it->cont && it->type == infofile::kTextLine) lines.push_back(*it);
    }
    // Makes one empty line for each one collected, so the loop below can walk both lists in step
    // without checking for the end.
    Info_SetText(inf, newKey, std::vector<std::string>(lines.size()));
    auto it = std::next(infofile::FindNode(inf, newKey)->valueLine);
    for (const infofile::Line &src : lines) {
      it->value = src.value;
      it->hasRef = src.hasRef;
      ++it;
    }
  }
  // The old key marks the position, so it has to exist until the move is done.
  Info_MoveKey(inf, oldKey, newKey);
  Info_DeleteKey(inf, oldKey);
  return 4;
}

int InfoFile_Read(tInfo *inf, const char *fname, const char *context) {
  const tInfoError *err = nullptr;
  int n = Info_ReadFile(inf, fname, &err);
  bool hasContext = context != nullptr && *context != '\0';
  const char *ctx = hasContext ? context : "";
  const char *sep = hasContext ? ": " : "";
  const char *name = fname != nullptr ? fname : "";
  if (n < 0) {
    Log_Error(EC_Init, "%s%sCan't read file '%s'", ctx, sep, name);
    return -1;
  }
  if (n == 0) return 0;
  Log_Error(EC_Init, "%s%sSyntax error, file '%s'", ctx, sep, name);
  for (; err != nullptr; err = err->next) {
    // Errors of the whole file have neither a line number nor a text to quote.
    if (err->line < 0) {
      Log_Message("\t%s\n", err->message.c_str());
      continue;
    }
    Log_Message("\tline %d: %s\n", err->line, err->message.c_str());
    if (!err->text.empty()) {
      std::string text = err->text.substr(0, kQuotedTextMax);
      Log_Message("\t  \"%s\"\n", text.c_str());
    }
  }
  return 1;
}

std::unique_ptr<TxtObj> TxtObj_Create(int n) {
  // n = 10 gives 11 and n = 0 gives 16; INT_MAX is kept as it is because adding 1 would overflow.
  int capacity = n <= 0 ? 16 : (n < INT_MAX ? n + 1 : INT_MAX);
  try {
    auto obj = std::make_unique<TxtObj>();
    obj->nLines = 0;
    obj->capacity = capacity;
    return obj;
  } catch (const std::bad_alloc &) {
    Log_Error(EC_General, "Can't create txt object (nLines=%d)", capacity);
    return nullptr;
  }
}

int TxtObj_AddLine(TxtObj *obj, int position, const char *line) {
  if (obj == nullptr) return -1;
  // Capacity doubles while two places are still left: with 16, adding the 15th line (nLines 14)
  // makes it 32. It is only a count, as the vector manages its own memory; above INT_MAX / 2
  // doubling would overflow, so the line is refused.
  if (obj->nLines + 2 >= obj->capacity) {
    if (obj->capacity > INT_MAX / 2) {
      Log_Error(EC_General, "Can't add lines to text object (nLines=%d)", obj->capacity);
      return -1;
    }
    obj->capacity *= 2;
  }
  try {
    // A position at or past the end appends, just like a negative one; 0 inserts before the first
    // line.
    auto pos = position < 0 || position >= obj->nLines ? obj->lines.end() : obj->lines.begin() + position;
    obj->lines.insert(pos, line != nullptr ? line : "");
  } catch (const std::bad_alloc &) {
    Log_Error(EC_General, "Can't add lines to text object (nLines=%d)", obj->capacity);
    return -1;
  }
  obj->nLines = static_cast<int>(obj->lines.size());
  return 0;
}

// Taking the pointer by value means the caller has to move it in and is left with null.
void TxtObj_Free(std::unique_ptr<TxtObj> obj) { obj.reset(); }

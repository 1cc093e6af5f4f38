#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "rolbench/fileio/fileio.h"
#include "rolbench/infofile/infofile.h"
#include "infofile_internal.h"

namespace infofile {

namespace {

// Owns one handle. An unset fileName means that no name was given, which Info_FileName reports as
// null; an empty name is a different state.
struct HandleEntry {
  std::unique_ptr<tInfo> handle;
  std::optional<std::string> fileName;
};

// The live handles of the process. Handles are made and destroyed on any
// thread, so the table is used under its mutex; an entry (and the file name
// it keeps) stays in place until its handle is destroyed.
struct HandleTable {
  std::mutex mutex;
  std::unordered_map<const tInfo *, HandleEntry> entries;
};

HandleTable &Handles() {
  static HandleTable table;
  return table;
}

// The entry of a live handle, or null; with the table's mutex held.
HandleEntry *FindEntry(HandleTable &table, const tInfo *inf) {
  auto it = table.entries.find(inf);
  return it != table.entries.end() ? &it->second : nullptr;
}

// The last error, per thread as errno is: the calls of one thread set and
// read it, whatever other threads do meanwhile.
struct LastError {
  int code = InfoErr_None;
  int sysErrno = 0;
  std::string text;  // Info_ErrorText's result
};

thread_local LastError tLastError;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool NameStart(char c) { return IsAsciiAlpha(c) || c == '_'; }

bool NameChar(char c) { return NameStart(c) || (c >= '0' && c <= '9'); }

// True where a '$' at position i starts a reference.
bool RefAt(const std::string &v, size_t i) {
  // Scan has already removed one level of escaping, so the file must hold two backslashes before
  // the '$' for the value to hold the one that is tested here.
  return v[i] == '$' && (i == 0 || v[i - 1] != '\\') && i + 1 < v.size() && NameStart(v[i + 1]);
}

// The header line, up to its first NUL: blanks, '#', blanks, a word of at
// most 8 characters that must be "infofile" in any case, blanks and the
// version, a whole number with an optional sign (a negative one or one that
// does not fit counts as too new); the rest of the line does not matter.
bool ParseHeader(std::string_view line, unsigned *version) {
  size_t n = line.find('\0');
  if (n != std::string_view::npos) line = line.substr(0, n);
  size_t i = 0;
  while (i < line.size() && IsCSpace(line[i])) i++;
  if (i >= line.size() || line[i] != '#') return false;
  i++;
  while (i < line.size() && IsCSpace(line[i])) i++;
  // The word stops after 8 characters even without a blank, so "#INFOFILE1" splits into the word
  // "INFOFILE" and the version 1.
  size_t w = i;
  while (i < line.size() && i - w < 8 && !IsCSpace(line[i])) i++;
  std::string_view word = line.substr(w, i - w);
  while (i < line.size() && IsCSpace(line[i])) i++;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  if (i >= line.size() || line[i] < '0' || line[i] > '9') return false;
  unsigned long long v = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
    // Clamping at each digit keeps v at or below UINT_MAX, so the next v * 10 + 9 cannot overflow
    // however many digits follow.
    v = std::min<unsigned long long>(v * 10 + static_cast<unsigned>(line[i] - '0'), UINT_MAX);
    i++;
  }
  // "-0" stays 0, while "-3" becomes UINT_MAX and is refused by TakeHeader.
  if (negative && v != 0) v = UINT_MAX;
  if (word.size() != 8) return false;
  static const char kWord[] = "infofile";
  for (size_t k = 0; k < 8; k++) {
    char c = word[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kWord[k]) return false;
  }
  *version = static_cast<unsigned>(v);
  return true;
}

// Chains the records through next so that a caller can walk them from the first one. The links are
// raw addresses, so stored records must not move while the list grows. A line of -1 means the
// error concerns no particular line.
void AddError(tInfo *inf, const char *message, int line, const std::string &text) {
  inf->errors.push_back(tInfoError{message, line, text, nullptr});
  if (inf->errors.size() > 1) inf->errors[inf->errors.size() - 2].next = &inf->errors.back();
}

// Records a failure of the whole file: one error record, code 4, minus the count.
int FileError(tInfo *inf, const char *message, int sysErrno) {
  AddError(inf, message, -1, std::string());
  SetError(InfoErr_Read, sysErrno);
  return -static_cast<int>(inf->errors.size());
}

// Reads the whole regular file; false with errno set on failure.
bool ReadAll(int fd, off_t size, std::string *data) {
  // The size only sizes the first buffer; the data read decides the rest.
  constexpr off_t kReserveMax = 64 << 20;
  data->reserve(static_cast<size_t>(std::min(size, kReserveMax)));
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal that interrupts the read before any data arrives is not a failure; the same read
      // is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    data->append(buf, static_cast<size_t>(n));
  }
}

// Parses the logical line that starts at head.
void ParseLogical(tInfo *inf, ParseContext *ctx, LineIter head, const ScanResult &r) {
  Line &line = *head;
  line.type = r.type;
  bool ok = !r.unbalanced;
  if (r.unbalanced) AddError(inf, "Unbalanced double quotes.", line.lineNo, line.raw);
  bool textWasOpen = ctx->textOpen;
  std::string full;
  bool keyOk = ctx->Advance(r, &full);
  switch (r.type) {
    case kCommentLine:
      break;
    case kPrefixLine:
      line.key = ctx->prefix;
      // The prefix gets a node even if no subkey follows; the node has no value until a key line
      // supplies one.
      if (!line.key.empty()) EnterKey(inf, line.key);
      break;
    case kStringKeyLine:
    case kTextKeyLine:
      line.value = r.value;
      // Only string keys and text lines can hold references; a text key's own line has no value to
      // expand.
      line.hasRef = r.type == kStringKeyLine && HasReference(line.value);
      if (!keyOk) {
        // The key stays as written but names nothing.
        line.key = r.key;
        AddError(inf, "Subkey, but no prefix defined.", line.lineNo, line.raw);
        ok = false;
        break;
      }
      line.key = full;
      {
        KeyNode *node = EnterKey(inf, full);
        // A duplicate is reported and marked invalid, yet the node is still moved to this later
        // line below, so a lookup finds the last value. With "a = 1" and then "a = 2", the node
        // for "a" ends at the second line.
        if (node->hasValue) {
          AddError(inf, "Duplicate key.", line.lineNo, line.raw);
          ok = false;
        }
        node->hasValue = true;
        node->valueLine = head;
      }
      break;
    case kTextLine:
      line.value = r.value;
      line.hasRef = HasReference(line.value);
      if (!textWasOpen) {
        AddError(inf, "Text line, but no text key around.", line.lineNo, line.raw);
        ok = false;
      }
      // A text value that is empty or all blanks is written back in quotes instead of raw. A line
      // holding just a tab, for instance, is written as a tab followed by a pair of quotes.
      if (std::all_of(line.value.begin(), line.value.end(), IsBlank)) line.regen = true;
      break;
    default:
      AddError(inf, "Unknown line type.", line.lineNo, line.raw);
      ok = false;
      break;
  }
  // The writer checks only valid lines for reading back as the same record; an invalid one keeps
  // its raw text unless regen is set.
  line.valid = ok;
}

// Reads the whole regular file into *data (nothing for a size of 0): 0, or
// FileError's result. The status comes first, so that a FIFO or device is
// never opened.
int LoadFile(tInfo *inf, const char *fname, std::string *data) {
  struct stat st;
  if (stat(fname, &st) != 0) {
    // errno is saved at once because strerror and the allocations in FileError may change it.
    int e = errno;
    return FileError(inf, strerror(e), e);
  }
  if (!S_ISREG(st.st_mode)) {
    return FileError(inf, "File name must point to regular file", S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  // O_NONBLOCK: should the name be swapped for a FIFO after the check, the open
  // does not wait for a writer.
  int fd = open(fname, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    return FileError(inf, strerror(e), e);
  }
  File_NoteRead(fname);
  bool readOk = true;
  int readErrno = 0;
  bool regular = true;
  // The first check looked at the name; this one looks at the file actually opened, which may be
  // another if the name was swapped in between.
  if (fstat(fd, &st) != 0) {
    readOk = false;
    readErrno = errno;
  } else if (!S_ISREG(st.st_mode)) {
    regular = false;
  } else if (st.st_size > 0 && !ReadAll(fd, st.st_size, data)) {
    readOk = false;
    readErrno = errno;
  }
  // close may overwrite errno, which is why any read error was copied to readErrno before this
  // point.
  close(fd);
  if (!readOk) return FileError(inf, strerror(readErrno), readErrno);
  if (!regular) return FileError(inf, "File name must point to regular file", EINVAL);
  return 0;
}

// Appends the physical lines of the data to the handle and returns the first
// of them; a CR before the LF belongs to the line end.
LineIter SplitLines(tInfo *inf, const std::string &data) {
  LineIter firstNew = inf->lines.end();
  // Numbering starts again at 1 for each file, even when its lines are added to a handle that
  // already holds some.
  int lineNo = 0;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t lf = data.find('\n', pos);
    size_t end = lf == std::string::npos ? data.size() : lf;
    size_t len = end - pos;
    if (len > 0 && data[end - 1] == '\r') len--;
    Line line;
    line.raw.assign(data, pos, len);
    line.lineNo = ++lineNo;
    inf->lines.push_back(std::move(line));
    if (firstNew == inf->lines.end()) firstNew = std::prev(inf->lines.end());
    // Without a final LF, end is data.size() and this step leaves the loop. With one, pos equals
    // data.size(), so "a\r\nb\n" gives the two lines "a" and "b" and no empty third.
    pos = end + 1;
  }
  return firstNew;
}

// Takes the header line (or a "#@@_" line) off the first lines read into an
// empty handle and sets the handle's version from it. False with the error
// recorded when the format is too new; the handle then keeps none of its lines.
bool TakeHeader(tInfo *inf, LineIter *firstNew) {
  // Needs at least one new line, which holds because Info_ReadFile returns early on empty data. A
  // first line that is no header stays in place and the version is taken as 1.
  unsigned version = 1;
  if (ParseHeader((*firstNew)->raw, &version)) {
    *firstNew = inf->lines.erase(*firstNew);
  } else if ((*firstNew)->raw.compare(0, 4, "#@@_") == 0) {
    *firstNew = inf->lines.erase(*firstNew);
  }
  if (version > 1) {
    inf->lines.erase(*firstNew, inf->lines.end());
    AddError(inf, "File format is too new for this library", -1, std::string());
    SetError(InfoErr_Format);
    return false;
  }
  inf->version = version;
  return true;
}

// Joins the physical lines from firstNew on into logical lines (a line the
// scanner wants continued takes the next one) and parses each.
void ParseLines(tInfo *inf, LineIter firstNew) {
  // A fresh context for each file means that a prefix or open text key from an earlier read does
  // not reach into this one.
  ParseContext ctx;
  LineScanner scanner;
  bool open = false;
  LineIter head = inf->lines.end();
  for (LineIter it = firstNew; it != inf->lines.end(); ++it) {
    if (open && scanner.WantsMore()) {
      it->cont = true;
      scanner.Continue(it->raw);
      continue;
    }
    // The previous logical line must be parsed before Begin runs, because parsing it updates
    // ctx.afterText, which decides whether this line can be text.
    if (open) ParseLogical(inf, &ctx, head, scanner.Finish());
    head = it;
    scanner.Begin(it->raw, ctx.afterText);
    open = true;
  }
  // The loop parses a line only when the next one starts, so the last is still pending here, even
  // if it ended in a backslash.
  if (open) ParseLogical(inf, &ctx, head, scanner.Finish());
}

}  // namespace

void SetError(int code, int sysErrno) {
  tLastError.code = code;
  tLastError.sysErrno = sysErrno;
}

void ClearError() { SetError(InfoErr_None, 0); }

void SetFileName(const tInfo *inf, const char *fname) {
  HandleTable &table = Handles();
  const std::lock_guard lock(table.mutex);
  HandleEntry *e = FindEntry(table, inf);
  if (e == nullptr) return;
  if (fname != nullptr) {
    e->fileName = fname;
  } else {
    e->fileName.reset();
  }
}

std::string CutKey(std::string_view key) { return std::string(key.substr(0, kKeyMax)); }

// Cuts the key exactly as EnterKey does, so an overlong key finds the node it was entered under.
// For "a.b" the first pass looks up "a" and the second "b". An empty key looks for a child with an
// empty name and does not return the root.
KeyNode *FindNode(tInfo *inf, std::string_view key) {
  key = key.substr(0, kKeyMax);
  KeyNode *node = &inf->root;
  size_t start = 0;
  for (;;) {
    size_t dot = key.find('.', start);
    std::string_view name = key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    auto it = node->children.find(name);
    if (it == node->children.end()) return nullptr;
    node = it->second.get();
    if (dot == std::string_view::npos) return node;
    start = dot + 1;
  }
}

// Returns the node for the key, creating each missing level on the way. New nodes carry no value;
// the caller sets hasValue and valueLine.
KeyNode *EnterKey(tInfo *inf, std::string_view key) {
  key = key.substr(0, kKeyMax);
  KeyNode *node = &inf->root;
  size_t start = 0;
  for (;;) {
    size_t dot = key.find('.', start);
    std::string_view name = key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    auto &ch = node->children;
    auto it = ch.lower_bound(name);
    if (it == ch.end() || it->first != name) {
      auto child = std::make_unique<KeyNode>();
      child->name = std::string(name);
      // The test is for the root itself, not for an empty fullName: in ".b" the first node's name
      // is empty, and its child must still become ".b".
      child->fullName = node == &inf->root ? child->name : node->fullName + "." + child->name;
      child->parent = node;
      // The lower_bound position serves as the insertion hint, which saves a second search. Moving
      // the pointer leaves the node where it is, so child->name can still be read to build the map
      // key.
      it = ch.emplace_hint(it, child->name, std::move(child));
    }
    node = it->second.get();
    if (dot == std::string_view::npos) return node;
    start = dot + 1;
  }
}

// Removes a node that has neither value nor children, then tries its parent in turn. Once "a.b.c"
// has lost its value, "a.b" and "a" go too unless they hold something. The root has no parent and
// stays.
void PruneNode(KeyNode *node) {
  while (node->parent != nullptr && !node->hasValue && node->children.empty()) {
    KeyNode *parent = node->parent;
    std::string name = node->name;  // erasing destroys the node
    parent->children.erase(name);
    node = parent;
  }
}

// Returns the position after everything that belongs to head: its continuation lines and, for a
// text key, the text lines below with theirs. A comment or another key ends the block.
LineIter BlockEnd(tInfo *inf, LineIter head) {
  bool textKey = head->type == kTextKeyLine && !head->cont;
  LineIter it = std::next(head);
  while (it != inf->lines.end() && (it->cont || (textKey && it->type == kTextLine))) ++it;
  return it;
}

bool HasReference(const std::string &value) {
  for (size_t i = 0; i < value.size(); i++) {
    if (RefAt(value, i)) return true;
  }
  return false;
}

// Replaces "$NAME=text" by the text up to the next blank and copies a bare "$NAME" unchanged: "a
// $X=12 b" becomes "a 12 b". Inserted text is not searched again. The result refers into the line
// and is rebuilt on each call when hasRef is set, so it must not be held across calls.
const std::string &ExpandedValue(Line &line) {
  if (!line.hasRef) return line.value;
  const std::string &v = line.value;
  std::string out;
  size_t i = 0;
  while (i < v.size()) {
    if (!RefAt(v, i)) {
      out += v[i++];
      continue;
    }
    size_t j = i + 1;
    while (j < v.size() && NameChar(v[j])) j++;
    if (j < v.size() && v[j] == '=') {
      size_t k = j + 1;
      while (k < v.size() && !IsBlank(v[k])) k++;
      out.append(v, j + 1, k - j - 1);
      i = k;
    } else {
      out.append(v, i, j - i);
      i = j;
    }
  }
  line.expansion = std::move(out);
  return line.expansion;
}

void LineScanner::Begin(std::string_view line, bool afterText) {
  *this = LineScanner();
  size_t n = 0;
  bool tab = false;
  while (n < line.size() && IsBlank(line[n])) tab |= line[n++] == '\t';
  std::string_view rest = line.substr(n);
  // After a text key or text line, a tab or at least four blanks make this line text, whatever
  // follows. Four spaces and "# x" are text there; three spaces and "# x" are a comment.
  text_ = afterText && (tab || n > 3);
  if (!text_ && (rest.empty() || rest[0] == '#')) {
    comment_ = true;
    return;
  }
  Scan(rest, true);
}

// The indent of a continuation line is dropped, but blanks before the backslash stay. "k = a \"
// followed by "   b" gives "a b".
void LineScanner::Continue(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && IsBlank(line[n])) n++;
  Scan(line.substr(n), false);
}

// kept_ is the length of out_ up to the last character that must survive. Unquoted blanks are
// added without moving it, so they count only if a kept character follows and trailing ones fall
// away.
void LineScanner::Put(char c, bool kept) {
  out_ += c;
  if (kept) {
    kept_ = out_.size();
    skipping_ = false;
  }
}

// Splits one physical line into key, separator and value. The first unquoted, unescaped separator
// decides the kind of line, and later ones are ordinary characters: "a:b=c" is the text key "a".
// The separator and collected text persist across calls, so a continuation resumes where the last
// line stopped.
void LineScanner::Scan(std::string_view s, bool first) {
  // Quoting and escaping never span physical lines.
  bool quoted = false;
  bool escaped = false;
  wantsMore_ = false;
  for (size_t i = 0; i < s.size() && !ignoreRest_; i++) {
    char c = s[i];
    if (escaped) {
      escaped = false;
      Put(c, true);
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      quoted = !quoted;
      // An opening quote ends the skipping of leading blanks, so blanks inside quotes at the start
      // of a value are kept.
      skipping_ = false;
    } else if (quoted) {
      Put(c, true);
    } else if (IsBlank(c)) {
      if (!skipping_) Put(c, false);
    } else if (!text_ && sep_ == kNone && c == '=') {
      key_ = Kept();
      out_.clear();
      kept_ = 0;
      sep_ = kEquals;
      skipping_ = true;
    } else if (!text_ && sep_ == kNone && c == ':') {
      key_ = Kept();
      sep_ = kColon;
      // Everything after the colon is ignored, including stray quotes and a final backslash, so
      // this line is never continued. The closing bracket does the same.
      ignoreRest_ = true;
    } else if (!text_ && sep_ == kNone && c == '[' && first && i == 0) {
      sep_ = kBracket;
      skipping_ = true;
    } else if (sep_ == kBracket && !closed_ && c == ']') {
      key_ = Kept();
      closed_ = true;
      ignoreRest_ = true;
    } else {
      Put(c, true);
    }
  }
  if (ignoreRest_) return;
  // An open quote takes precedence over a final backslash, so a line with both is reported as
  // unbalanced and not continued.
  if (quoted) {
    unbalanced_ = true;
  } else if (escaped) {
    wantsMore_ = true;
  }
}

// Moves the key out, so the scanner needs a Begin before its next use. A line without a separator,
// or with a '[' that is never closed, keeps the result's initial type, which ParseLogical reports
// as unknown.
ScanResult LineScanner::Finish() {
  ScanResult r;
  r.unbalanced = unbalanced_;
  if (comment_) {
    r.type = kCommentLine;
  } else if (text_) {
    r.type = kTextLine;
    r.value = Kept();
  } else if (sep_ == kEquals) {
    r.type = kStringKeyLine;
    r.key = std::move(key_);
    r.value = Kept();
  } else if (sep_ == kColon) {
    r.type = kTextKeyLine;
    r.key = std::move(key_);
  } else if (sep_ == kBracket && closed_) {
    r.type = kPrefixLine;
    r.key = std::move(key_);
  }
  wantsMore_ = false;
  return r;
}

// Updates the state for the lines that follow and builds the full key for key lines. With prefix
// "a.b", ".c" becomes "a.b.c"; without a prefix it returns false and leaves fullKey untouched. The
// writer runs the same steps to predict how its output will read back.
bool ParseContext::Advance(const ScanResult &r, std::string *fullKey) {
  bool ok = true;
  switch (r.type) {
    case kPrefixLine:
      prefix = CutKey(r.key);
      textOpen = false;
      break;
    case kStringKeyLine:
    case kTextKeyLine:
      if (!r.key.empty() && r.key[0] == '.') {
        if (prefix.empty()) {
          ok = false;
        } else {
          *fullKey = CutKey(prefix + r.key);
        }
      } else {
        *fullKey = CutKey(r.key);
        // A key that does not start with the prefix ends it: after "[a.b]", the key "x" clears it,
        // and a later ".c" then fails.
        if (!prefix.empty() && fullKey->compare(0, prefix.size(), prefix) != 0) prefix.clear();
      }
      // This is set even when the subkey had no prefix, so the text lines under it do not each
      // raise a further error.
      textOpen = r.type == kTextKeyLine;
      break;
    case kTextLine:
      break;
    default:
      textOpen = false;
      break;
  }
  afterText = r.type == kTextKeyLine || r.type == kTextLine;
  return ok;
}

}  // namespace infofile

using namespace infofile;

tInfo *Info_Create() {
  auto handle = std::make_unique<tInfo>();
  tInfo *inf = handle.get();
  HandleTable &table = Handles();
  const std::lock_guard lock(table.mutex);
  table.entries.emplace(inf, HandleEntry{std::move(handle), std::nullopt});
  return inf;
}

void Info_Destroy(tInfo *inf) {
  if (inf == nullptr) return;
  HandleEntry gone;  // the handle is freed after the mutex is given up
  HandleTable &table = Handles();
  {
    const std::lock_guard lock(table.mutex);
    auto it = table.entries.find(inf);
    if (it == table.entries.end()) return;
    gone = std::move(it->second);
    table.entries.erase(it);
  }
}

const char *Info_FileName(const tInfo *inf) {
  HandleTable &table = Handles();
  const std::lock_guard lock(table.mutex);
  HandleEntry *e = FindEntry(table, inf);
  return e != nullptr && e->fileName ? e->fileName->c_str() : nullptr;
}

int Info_ErrorCode() { return tLastError.code; }

const char *Info_ErrorText() {
  static const char *const kTexts[] = {
      "No error",
      "Internal error in infofile library",
      "Bad file name",
      "Incompatible infofile / matrix format",
      "File read error (#)",
      "File write error (#)",
      "Bad key",
      "Bad subkey",
      "Too many subkeys",
      "No such key",
      "Key type / matrix type mismatch",
      "Illegal matrix type",
      "Incompatible matrix format",
      "Matrix header is not present or contains an error",
      "Syntax error in table data",
      "Illegal number of table elements",
  };
  LastError &s = tLastError;
  constexpr int kCount = static_cast<int>(sizeof kTexts / sizeof kTexts[0]);
  if (s.code < 0 || s.code >= kCount) {
    s.text = "Illegal error code (" + std::to_string(s.code) + ")";
    return s.text.c_str();
  }
  s.text.clear();
  for (const char *p = kTexts[s.code]; *p != '\0'; p++) {
    if (*p == '#') {
      s.text += strerror(s.sysErrno);
    } else {
      s.text += *p;
    }
  }
  return s.text.c_str();
}

// Adds the file's lines to those already in the handle. Returns the number of faulty-line records,
// or a negative number when the file as a whole failed. Faulty lines leave Info_ErrorCode at no
// error, so callers must look at the result too. The records handed out last until the next read
// into this handle.
int Info_ReadFile(tInfo *inf, const char *fname, const tInfoError **errors) {
  if (errors != nullptr) *errors = nullptr;
  ClearError();
  if (inf == nullptr) {
    SetError(InfoErr_Internal);
    return -1;
  }
  inf->errors.clear();
  SetFileName(inf, fname);
  auto done = [&](int result) {
    if (errors != nullptr && !inf->errors.empty()) *errors = &inf->errors.front();
    return result;
  };
  if (fname == nullptr) {
    AddError(inf, "Bad file name", -1, std::string());
    SetError(InfoErr_BadFileName);
    return done(-1);
  }

  std::string data;
  if (int failed = LoadFile(inf, fname, &data); failed != 0) return done(failed);
  if (data.empty()) return done(0);

  // Must be taken before SplitLines adds lines. A header is recognised only in the first file read
  // into a handle; in later ones it is parsed like any other line.
  const bool wasEmpty = inf->lines.empty();
  LineIter firstNew = SplitLines(inf, data);
  // The lines hold their own copies, so the file buffer is released before parsing allocates more.
  std::string().swap(data);
  if (wasEmpty && !TakeHeader(inf, &firstNew)) return done(-static_cast<int>(inf->errors.size()));
  ParseLines(inf, firstNew);
  return done(static_cast<int>(inf->errors.size()));
}

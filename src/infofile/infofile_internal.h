#pragma once

// Inside of the infofile library, shared by its reader, key layer and writer.

#include <cstddef>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rolbench/infofile/infofile.h"

namespace infofile {

enum LineType {
  kUnknownLine = 0,
  kCommentLine = 1,  // comment or blank line
  kPrefixLine = 2,   // [Prefix]
  kStringKeyLine = 3,
  kTextKeyLine = 4,
  kTextLine = 5,
};

// Keys and prefixes are significant up to this many characters.
constexpr size_t kKeyMax = 511;

// One physical line of the file, or a line created in memory.
struct Line {
  int type = kUnknownLine;
  bool regen = false;   // written from its fields instead of its raw text
  bool cont = false;    // continues the previous physical line (backslash at its end)
  bool hasRef = false;  // the value holds a variable reference
  bool valid = false;   // its logical line parsed without error
  int lineNo = 0;       // 1-based physical line number; 0 for lines made in memory
  std::string raw;      // the line as read, without its line end
  std::string key;      // prefix lines: the prefix; key lines: the full key
  std::string value;    // string key and text lines: the value; comments made in memory: their text
  std::string expansion;  // the value with its references expanded, rebuilt on each read
};

using LineList = std::list<Line>;
using LineIter = LineList::iterator;

struct KeyNode {
  std::string name;      // one component of the key
  std::string fullName;  // the components from the root down to this node, joined by '.'
  KeyNode *parent = nullptr;
  // Sorted byte-wise by name and searched in logarithmic time; a balanced
  // tree keeps insertion logarithmic too, where a sorted array would make a
  // file of many sibling keys quadratic to read.
  std::map<std::string, std::unique_ptr<KeyNode>, std::less<>> children;
  bool hasValue = false;
  LineIter valueLine;  // the string or text key line, when hasValue
};

// The logical line as the scanner sees it, before the parser gives it meaning.
struct ScanResult {
  int type = kUnknownLine;
  std::string key;    // key or prefix as written (subkeys still begin with '.')
  std::string value;  // string key and text lines
  bool unbalanced = false;
};

// Turns the physical lines of one logical line into its type, key and value.
class LineScanner {
 public:
  // Starts a logical line. afterText tells whether the previous logical line
  // was a text key line or a text line (indented lines are then text lines).
  void Begin(std::string_view line, bool afterText);
  // True when the last physical line ended in an unescaped backslash.
  bool WantsMore() const { return wantsMore_; }
  // Appends the next physical line; only while WantsMore().
  void Continue(std::string_view line);
  ScanResult Finish();

 private:
  void Scan(std::string_view s, bool first);
  void Put(char c, bool kept);
  std::string Kept() const { return out_.substr(0, kept_); }

  enum Sep { kNone, kEquals, kColon, kBracket };
  bool comment_ = false;
  bool text_ = false;
  bool wantsMore_ = false;
  bool ignoreRest_ = false;  // after ':' or ']' the line holds nothing more
  bool skipping_ = false;    // blanks after '=' or '[' are skipped
  bool closed_ = false;      // the ']' of a prefix was found
  bool unbalanced_ = false;
  Sep sep_ = kNone;
  std::string out_;
  size_t kept_ = 0;  // out_ up to here survives: trailing unquoted blanks are dropped
  std::string key_;
};

// The reader's state between logical lines: current prefix and text context.
struct ParseContext {
  std::string prefix;
  bool afterText = false;  // previous logical line was a text key or text line
  bool textOpen = false;   // text lines now belong to a text key

  // Follows one logical line. For key lines stores the full key in *fullKey
  // and returns false when it is a subkey without a prefix in force.
  bool Advance(const ScanResult &r, std::string *fullKey);
};

std::string CutKey(std::string_view key);

// Finds the node of the key, or null.
KeyNode *FindNode(tInfo *inf, std::string_view key);
// Finds the node of the key, creating the missing nodes at their sorted places.
KeyNode *EnterKey(tInfo *inf, std::string_view key);
// Removes the node and its ancestors while they have neither value nor children.
void PruneNode(KeyNode *node);
// The first line after the key line's own lines (continuations, and text lines of a text key).
LineIter BlockEnd(tInfo *inf, LineIter head);

bool HasReference(const std::string &value);
// Returns the value or its expansion, cached in the line.
const std::string &ExpandedValue(Line &line);

// Converts the longest decimal floating-point number at p (sign, digits with
// an optional fraction, optional exponent; no leading blanks). Returns the end
// of the number, or null when there is none.
const char *ParseDecimal(const char *p, const char *end, double *value);

// Writes the handle's file form: header line, then every line.
std::string RenderFile(const tInfo &inf);

void SetError(int code, int sysErrno = 0);
void ClearError();
void SetFileName(const tInfo *inf, const char *fname);

}  // namespace infofile

struct tInfo {
  unsigned version = 1;  // format version from the header line
  infofile::LineList lines;
  infofile::KeyNode root;
  std::deque<tInfoError> errors;  // linked through next, in the order found
};

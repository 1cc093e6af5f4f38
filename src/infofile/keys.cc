/*
 * Reads and changes the values of keys held in two linked structures: the list of lines in file
 * order, and a tree of key nodes that finds them by name. A node with a value holds an iterator to
 * its key line, so list and tree must change together; the list keeps iterators valid when other
 * lines are inserted, erased or moved. Typed getters look the key up through ValueNode and read
 * expanded values, while the setters get an emptied key line from SetterNode and fill it. Tables
 * are collected in reading order and then rearranged by column.
 */
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rolbench/infofile/infofile.h"
#include "infofile_internal.h"

namespace infofile {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The node of a key with a value, or null with code 9.
KeyNode *ValueNode(tInfo *inf, const char *key) {
  // A node can exist without a value, as "A" does when only "A.B" is set, so finding the node is
  // not enough.
  KeyNode *node = key != nullptr ? FindNode(inf, key) : nullptr;
  if (node == nullptr || !node->hasValue) {
    SetError(InfoErr_NoSuchKey);
    return nullptr;
  }
  return node;
}

// The key line a setter fills: the key's own line with its old continuation
// and text lines removed, or a new line at the end of the handle.
KeyNode *SetterNode(tInfo *inf, const char *key, int type) {
  if (inf == nullptr) {
    SetError(InfoErr_Internal);
    return nullptr;
  }
  if (key == nullptr || *key == '\0') {
    SetError(InfoErr_BadKey);
    return nullptr;
  }
  KeyNode *node = EnterKey(inf, key);
  if (!node->hasValue) {
    inf->lines.emplace_back();
    node->valueLine = std::prev(inf->lines.end());
    node->hasValue = true;
  } else {
    LineIter head = node->valueLine;
    // The block must be measured and erased before the type changes below, since its extent
    // depends on whether the line is a text key.
    inf->lines.erase(std::next(head), BlockEnd(inf, head));
  }
  Line &line = *node->valueLine;
  line.type = type;
  line.key = node->fullName;
  line.value.clear();
  line.expansion.clear();
  line.hasRef = false;
  // The raw text still holds the old content, so without this flag the change would not reach the
  // written file.
  line.regen = true;
  line.valid = true;
  return node;
}

// The values of a key for a table: a text key's lines or a string key's value.
std::vector<std::string> TableLines(tInfo *inf, KeyNode *node) {
  std::vector<std::string> lines;
  LineIter head = node->valueLine;
  if (head->type == kStringKeyLine) {
    lines.push_back(ExpandedValue(*head));
    return lines;
  }
  LineIter end = BlockEnd(inf, head);
  for (LineIter it = std::next(head); it != end; ++it) {
    if (!it->cont && it->type == kTextLine) lines.push_back(ExpandedValue(*it));
  }
  return lines;
}

// Visiting the node before its sorted children gives "A", "A.B", "B".
void ListNode(const KeyNode &node, std::vector<std::string> *keys) {
  if (node.hasValue) keys->push_back(node.fullName);
  for (const auto &child : node.children) ListNode(*child.second, keys);
}

}  // namespace

const char *ParseDecimal(const char *p, const char *end, double *value) {
  const char *q = p;
  if (q < end && (*q == '+' || *q == '-')) q++;
  int digits = 0;
  while (q < end && IsDigit(*q)) q++, digits++;
  if (q < end && *q == '.') {
    q++;
    while (q < end && IsDigit(*q)) q++, digits++;
  }
  // Digits on either side of the point suffice: ".5" and "5." are numbers, while "." and "+" are
  // not. On failure *value stays untouched.
  if (digits == 0) return nullptr;
  // The exponent is taken only if a digit follows, so "2e+" gives 2 and the returned end points at
  // the 'e'.
  if (q < end && (*q == 'e' || *q == 'E')) {
    const char *r = q + 1;
    if (r < end && (*r == '+' || *r == '-')) r++;
    if (r < end && IsDigit(*r)) {
      while (r < end && IsDigit(*r)) r++;
      q = r;
    }
  }
  // The copy ends the number where the decimal syntax ends (strtod alone
  // would also take hexadecimal numbers, infinities and NaNs).
  std::string number(p, q);
  *value = strtod(number.c_str(), nullptr);
  return q;
}

}  // namespace infofile

using namespace infofile;

// Uses FindNode rather than ValueNode, which would record code 9: here a missing key is an
// ordinary answer.
int Info_KeyKind(tInfo *inf, const char *key) {
  if (inf == nullptr || key == nullptr) return No_Key;
  KeyNode *node = FindNode(inf, key);
  if (node == nullptr || !node->hasValue) return No_Key;
  return node->valueLine->type == kTextKeyLine ? Text_Key : String_Key;
}

int Info_GetString(tInfo *inf, const char *key, const char **value) {
  if (inf == nullptr) {
    SetError(InfoErr_Internal);
    return -1;
  }
  KeyNode *node = ValueNode(inf, key);
  if (node == nullptr) return -1;
  if (node->valueLine->type != kStringKeyLine) {
    SetError(InfoErr_KeyType);
    return -1;
  }
  const std::string &v = ExpandedValue(*node->valueLine);
  if (value != nullptr) *value = v.c_str();
  return 0;
}

int Info_GetText(tInfo *inf, const char *key, std::vector<std::string> *lines) {
  if (inf == nullptr) {
    SetError(InfoErr_Internal);
    return -1;
  }
  KeyNode *node = ValueNode(inf, key);
  if (node == nullptr) return -1;
  if (node->valueLine->type != kTextKeyLine) {
    SetError(InfoErr_KeyType);
    return -1;
  }
  std::vector<std::string> text = TableLines(inf, node);
  if (lines != nullptr) *lines = std::move(text);
  return 0;
}

int Info_ParseDouble(const char *text, double *value) {
  if (text == nullptr) return -1;
  const char *end = text + strlen(text);
  double v = 0.0;
  // The number must reach the end of the text, so "12 " fails; empty text fails because null is
  // returned. The local v keeps *value untouched in both cases.
  if (ParseDecimal(text, end, &v) != end) return -1;
  if (value != nullptr) *value = v;
  return 0;
}

int Info_GetLong(tInfo *inf, const char *key, long *value) {
  const char *s = nullptr;
  if (Info_GetString(inf, key, &s) != 0) return -1;
  // Text without a leading number gives 0 and still returns success; a number out of range is
  // clamped by strtol.
  if (value != nullptr) *value = strtol(s, nullptr, 10);
  return 0;
}

std::optional<std::vector<double>> Info_GetTable(tInfo *inf, const char *key, int ncols, int *nrows) {
  if (inf == nullptr) {
    SetError(InfoErr_Internal);
    return std::nullopt;
  }
  KeyNode *node = ValueNode(inf, key);
  if (node == nullptr) return std::nullopt;
  std::vector<double> rowOrder;
  // Line breaks do not delimit rows, only the total count matters: with ncols 2, the lines "1 2 3"
  // and "4" form two rows.
  for (const std::string &line : TableLines(inf, node)) {
    const char *p = line.data();
    const char *end = p + line.size();
    while (p < end) {
      char c = *p;
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        p++;
      } else if (c == '#') {
        // A tag such as "#<x>" is skipped and reading goes on behind it, so "#<x> 5" yields 5; any
        // other '#' drops the rest of the line.
        if (p + 1 < end && p[1] == '<') {
          const char *close = p + 2;
          while (close < end && *close != '>') close++;
          if (close == end) break;  // a tag without '>' ends the line
          p = close + 1;
        } else {
          break;
        }
      } else {
        double v = 0.0;
        // Numbers need no blank between them: "1-2" yields 1 and -2. A comma is not a separator
        // and ends in code 14.
        const char *next = ParseDecimal(p, end, &v);
        if (next == nullptr) {
          SetError(InfoErr_TableSyntax);
          return std::nullopt;
        }
        rowOrder.push_back(v);
        p = next;
      }
    }
  }
  size_t n = rowOrder.size();
  // Testing ncols first keeps zero out of the divisions. Seven values in three columns fail, as
  // does a table without values, and the row count must fit the int in *nrows.
  if (ncols < 1 || n == 0 || n % static_cast<size_t>(ncols) != 0 || n / static_cast<size_t>(ncols) > INT_MAX) {
    SetError(InfoErr_TableCount);
    return std::nullopt;
  }
  size_t cols = static_cast<size_t>(ncols);
  size_t rows = n / cols;
  std::vector<double> table(n);
  for (size_t i = 0; i < rows; i++) {
    // With ncols 3, the values 1 2 3 4 5 6 make two rows and are stored as 1 4 2 5 3 6, each
    // column contiguous.
    for (size_t j = 0; j < cols; j++) table[j * rows + i] = rowOrder[i * cols + j];
  }
  if (nrows != nullptr) *nrows = static_cast<int>(rows);
  return table;
}

std::vector<std::string> Info_ListKeys(tInfo *inf) {
  std::vector<std::string> keys;
  if (inf != nullptr) ListNode(inf->root, &keys);
  return keys;
}

int Info_SetString(tInfo *inf, const char *key, const char *text) {
  // The text may be the key's own value, which the setter clears first.
  std::string copy = text != nullptr ? text : "";
  KeyNode *node = SetterNode(inf, key, kStringKeyLine);
  if (node == nullptr) return -1;
  Line &line = *node->valueLine;
  line.value = std::move(copy);
  line.hasRef = HasReference(line.value);
  return 0;
}

int Info_SetLong(tInfo *inf, const char *key, long value) {
  char buf[32];
  snprintf(buf, sizeof buf, "%ld", value);
  return Info_SetString(inf, key, buf);
}

int Info_SetDouble(tInfo *inf, const char *key, double value) {
  char buf[64];
  // "%g" keeps six significant digits, so 0.1234567 is stored as 0.123457.
  snprintf(buf, sizeof buf, "%g", value);
  return Info_SetString(inf, key, buf);
}

int Info_SetText(tInfo *inf, const char *key, const std::vector<std::string> &lines) {
  KeyNode *node = SetterNode(inf, key, kTextKeyLine);
  if (node == nullptr) return -1;
  // Inserting before this fixed position keeps the lines in their given order; it may be the end
  // of the list.
  LineIter pos = std::next(node->valueLine);
  for (const std::string &text : lines) {
    Line t;
    t.type = kTextLine;
    t.regen = true;
    t.valid = true;
    t.value = text;
    t.hasRef = HasReference(t.value);
    inf->lines.insert(pos, std::move(t));
  }
  return 0;
}

int Info_DeleteKey(tInfo *inf, const char *key) {
  if (inf == nullptr) {
    SetError(InfoErr_Internal);
    return -1;
  }
  KeyNode *node = ValueNode(inf, key);
  if (node == nullptr) return -1;
  LineIter head = node->valueLine;
  inf->lines.erase(head, BlockEnd(inf, head));
  // The erased line leaves valueLine dangling, so the flag must be cleared. PruneNode comes last
  // because it may free the node.
  node->hasValue = false;
  PruneNode(node);
  return 0;
}

int Info_MoveKey(tInfo *inf, const char *keyA, const char *keyB) {
  if (inf == nullptr) {
    SetError(InfoErr_Internal);
    return -1;
  }
  KeyNode *b = ValueNode(inf, keyB);
  if (b == nullptr) return -1;
  KeyNode *a = nullptr;
  if (keyA != nullptr) {
    a = ValueNode(inf, keyA);
    if (a == nullptr) return -1;
    if (a == b) return 0;
  }
  LineIter target = a != nullptr ? a->valueLine : inf->lines.begin();
  LineIter head = b->valueLine;
  // The target must lie outside the block being moved; this test and the one for equal nodes
  // ensure that.
  if (target == head) return 0;  // already first
  // Splicing relinks the lines without copying, so the iterators held by key nodes stay valid.
  inf->lines.splice(target, inf->lines, head, BlockEnd(inf, head));
  return 0;
}

int Info_AddComment(tInfo *inf, const char *keyA, const char *text) {
  if (inf == nullptr) {
    SetError(InfoErr_Internal);
    return -1;
  }
  LineIter pos = inf->lines.end();
  if (keyA != nullptr) {
    KeyNode *a = ValueNode(inf, keyA);
    if (a == nullptr) return -1;
    // Placing the comment behind the whole block keeps it from separating a text key from its
    // lines.
    pos = BlockEnd(inf, a->valueLine);
  }
  Line c;
  c.type = kCommentLine;
  c.regen = true;
  c.valid = true;
  c.value = text != nullptr ? text : "";
  inf->lines.insert(pos, std::move(c));
  return 0;
}

#pragma once

// Infofile library: the key/value text format of every parameter file.
//
// Library layer (Info_*): reads a file into a handle that keeps every line,
// gives typed access with status codes (0 success, -1 failure with the
// last-error code set) and writes the handle back; it never prints.
// Access layer (InfoKey_*, InfoFile_Read): defaults, the system's messages in
// the log and a counter of failed mandatory reads.
// Text objects (TxtObj_*): growable lists of lines for text keys.
//
// Threads: handles may be created and destroyed on any threads at once, a
// handle also on another thread than the one that created it; one handle is
// used by one thread at a time. The last-error code and the counter of failed
// mandatory reads are the calling thread's own, as errno is.
//
// Strings handed out (values, file names) belong to the handle and stay
// valid until the same key is read again or changed, or the handle is
// destroyed; error texts belong to the calling thread. Arrays are returned
// by value. Keys are significant up to 511 characters; longer keys are cut
// there.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One parsed infofile; created by Info_Create, destroyed by Info_Destroy.
struct tInfo;

// Key kinds of Info_KeyKind.
enum tInfoKeyKind {
  No_Key = 0,
  String_Key = 1,  // Key = value
  Text_Key = 2,    // Key: followed by indented text lines
};

// Last-error codes; Info_ErrorText gives their texts.
enum tInfoErrorCode {
  InfoErr_None = 0,
  InfoErr_Internal = 1,
  InfoErr_BadFileName = 2,
  InfoErr_Format = 3,
  InfoErr_Read = 4,
  InfoErr_Write = 5,
  InfoErr_BadKey = 6,
  InfoErr_BadSubkey = 7,
  InfoErr_TooManySubkeys = 8,
  InfoErr_NoSuchKey = 9,
  InfoErr_KeyType = 10,
  InfoErr_MatrixType = 11,
  InfoErr_MatrixFormat = 12,
  InfoErr_MatrixHeader = 13,
  InfoErr_TableSyntax = 14,
  InfoErr_TableCount = 15,
};

// One parse error of Info_ReadFile, owned by the handle.
struct tInfoError {
  std::string message;  // one of the parser's fixed texts, or the system's error text
  int line;             // 1-based line number; -1 for errors of the whole file
  std::string text;     // raw text of the line in error; empty for errors of the whole file
  const tInfoError *next;  // next error in the order found, or null
};

// Creates an empty handle (version 1, no lines), entered in the library's
// table of live handles. The handle is owned by the caller.
tInfo *Info_Create();

// Frees the handle with everything it holds; a null handle, or one not
// live, is ignored.
void Info_Destroy(tInfo *inf);

// Owns one handle for a scope: Info_Create on construction, Info_Destroy when
// the scope is left, also early; converts to the tInfo * the calls take.
class InfoHandle {
 public:
  InfoHandle() : inf_(Info_Create()) {}
  ~InfoHandle() { Info_Destroy(inf_); }
  InfoHandle(const InfoHandle &) = delete;
  InfoHandle &operator=(const InfoHandle &) = delete;
  InfoHandle(InfoHandle &&o) noexcept : inf_(std::exchange(o.inf_, nullptr)) {}
  // The handle held before goes with the other one.
  InfoHandle &operator=(InfoHandle &&o) noexcept {
    std::swap(inf_, o.inf_);
    return *this;
  }
  tInfo *get() const { return inf_; }
  operator tInfo *() const { return inf_; }

 private:
  tInfo *inf_;
};

// Reads the file into the handle (appending to lines already there). Returns 0
// without error, the count of parse errors, or minus the error count when the
// file could not be read (code 4; a name that is not a regular file is refused
// before it is opened) or its format is too new (code 3; the handle keeps no
// line of it). The first error record is stored in *errors when errors is not
// null; the records belong to the handle until its next read.
int Info_ReadFile(tInfo *inf, const char *fname, const tInfoError **errors);

// Returns the file name last read or written through the handle, or null.
const char *Info_FileName(const tInfo *inf);

// Returns the text of the calling thread's last error code, with '#' replaced
// by the system's text for the saved error number; the text belongs to the
// thread and stays valid until its next call.
const char *Info_ErrorText();

// Returns the calling thread's last error code (tInfoErrorCode).
int Info_ErrorCode();

// Returns the kind of the key (tInfoKeyKind); a node without value is No_Key.
int Info_KeyKind(tInfo *inf, const char *key);

// Stores the expanded value of a String_Key in *value; -1 with code 9 or 10.
int Info_GetString(tInfo *inf, const char *key, const char **value);

// Stores the expanded values of a Text_Key's lines in *lines; -1 with code 9 or 10.
int Info_GetText(tInfo *inf, const char *key, std::vector<std::string> *lines);

// Reads the whole text as one decimal floating-point number, the syntax every
// number of a parameter file has: optional sign, digits with an optional
// fraction, optional exponent; no blanks, no hexadecimal, no infinity or NaN.
// Returns 0 with the number in *value (an overflowing exponent gives an
// infinity), or -1 with *value untouched when the text is anything else.
int Info_ParseDouble(const char *text, double *value);

// Stores the value of a String_Key converted as a decimal long in *value; -1 as Info_GetString.
int Info_GetLong(tInfo *inf, const char *key, long *value);

// Reads the key (a Text_Key's lines or a String_Key's value) as a table of
// ncols columns: the values in column order (row i, column j at j*nrows + i)
// and *nrows; none with code 9, 14 or 15, *nrows untouched.
std::optional<std::vector<double>> Info_GetTable(tInfo *inf, const char *key, int ncols, int *nrows);

// Lists the full names of all keys with a value, in key-tree order (byte-wise
// sorted components, a key before its subkeys).
std::vector<std::string> Info_ListKeys(tInfo *inf);

// Makes the key a String_Key holding a copy of the text; -1 with code 6 for an empty key.
int Info_SetString(tInfo *inf, const char *key, const char *text);

// Info_SetString with the value formatted "%ld".
int Info_SetLong(tInfo *inf, const char *key, long value);

// Info_SetString with the value formatted "%g".
int Info_SetDouble(tInfo *inf, const char *key, double value);

// Makes the key a Text_Key with copies of the lines; -1 with code 6 for an empty key.
int Info_SetText(tInfo *inf, const char *key, const std::vector<std::string> &lines);

// Removes the key's lines and key nodes left without value or subkeys; -1 with code 9.
int Info_DeleteKey(tInfo *inf, const char *key);

// Moves the lines of keyB to just before the value line of keyA, or to the top
// of the handle when keyA is null; -1 with code 9 when a key is missing.
int Info_MoveKey(tInfo *inf, const char *keyA, const char *keyB);

// Inserts a comment line holding the text after keyA's lines, or at the end
// when keyA is null; -1 with code 9 when keyA is missing.
int Info_AddComment(tInfo *inf, const char *keyA, const char *text);

// Writes the handle to the file ("stdout" and "stderr" select the streams,
// which stay open). Lines read from a file keep their raw text unless a change
// around them would make it read differently; changed and new lines are
// generated. Returns 0, or -1 with code 2 (not a regular file) or 5 (cannot be
// created, or the data did not reach the file: write, flush and close are
// checked). A line feed inside a key or value cannot be written as such.
int Info_Write(tInfo *inf, const char *fname);

// Returns the text Info_Write would write for the handle.
std::string Info_Render(tInfo *inf);

// The identity of a file Info_WriteNew created, so that a later removal can
// tell it from a file put in its place since.
struct tInfoNewFile {
  int created;             // 1 once the file exists, also when writing it failed afterwards
  unsigned long long dev;  // its device number
  unsigned long long ino;  // its inode number
};

// Creates the file exclusively and never through a link (a name that is taken,
// by a file, a directory or a link, is left untouched) and writes the handle
// into it. Returns 0, or -1 with code 5 and errno set to the system's reason:
// made->created tells whether the file was created before the failure.
int Info_WriteNew(tInfo *inf, const char *fname, tInfoNewFile *made);

// Returns the value of a String_Key, or null with "No entry '%s', file '%s'"
// in EC_Init and the error counter raised.
const char *InfoKey_Str(tInfo *inf, const char *key);

// Returns the value of a String_Key, or def.
const char *InfoKey_StrDef(tInfo *inf, const char *key, const char *def);

// Returns the value converted as a double; 0.0 with "No entry ..." or
// "No value ..." and the error counter raised.
double InfoKey_Dbl(tInfo *inf, const char *key);

// Returns the value converted as a double, or def when missing, blank or a comment.
double InfoKey_DblDef(tInfo *inf, const char *key, double def);

// Returns the value converted as an integer with automatic base, or def.
long InfoKey_LongDef(tInfo *inf, const char *key, long def);

// Returns a Text_Key's lines, or a String_Key's value as one line unless blank
// or a comment; none otherwise, without a message.
std::optional<std::vector<std::string>> InfoKey_Txt(tInfo *inf, const char *key);

// Reads a mandatory table; none with "Missing entry" or "Syntax error" logged
// and the error counter raised (nrows 0).
std::optional<std::vector<double>> InfoKey_Table(tInfo *inf, const char *key, int ncols, int *nrows);

// Reads an optional table, returning def (and leaving *nrows) when the key is
// missing or malformed; a malformed one is reported without raising the counter.
std::optional<std::vector<double>> InfoKey_TableDef(tInfo *inf, const char *key,
                                                    std::optional<std::vector<double>> def, int ncols,
                                                    int *nrows);

// Returns the count of failed mandatory reads on the calling thread since it
// started; a reader compares it before and after its reads on one thread.
long InfoKey_ErrorCount();

// Formats the text (at most 2047 characters) and sets it as a String_Key.
void InfoKey_SetStrF(tInfo *inf, const char *key, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// Sets the String_Key only when the key does not exist: 0 when set, 1 when it
// existed, -1 when the setter fails (empty key).
int InfoKey_SetStrIfMissing(tInfo *inf, const char *key, const char *text);

// Sets the Text_Key only when the key does not exist: 0 when set, 1 when it
// existed, -1 when the setter fails (empty key).
int InfoKey_SetTxtIfMissing(tInfo *inf, const char *key, const std::vector<std::string> &lines);

// Moves the old key's value (as stored, references unexpanded) to the new key
// at the old key's place: 1 old key missing, 2 new key empty (old deleted),
// 3 new key present (old deleted), 4 renamed (also when both names are the
// same key, which then stays as it is).
int InfoKey_Rename(tInfo *inf, const char *oldKey, const char *newKey);

// Reads the file with messages in EC_Init, prefixed by "context: " when a
// context is given: -1 unreadable, 1 syntax errors (listed), 0 success.
int InfoFile_Read(tInfo *inf, const char *fname, const char *context);

// A growable list of owned lines, usable directly as the lines of a Text_Key.
struct TxtObj {
  int nLines;                      // number of lines
  int capacity;                    // lines the object holds before it grows
  std::vector<std::string> lines;  // the lines, in order
};

// Creates a text object with capacity n + 1 (16 for n <= 0); null with
// "Can't create txt object (nLines=%d)" in EC_General when memory runs out.
std::unique_ptr<TxtObj> TxtObj_Create(int n);

// Inserts a copy of the line (null: empty text) at the position, or appends
// for a negative position; -1 with "Can't add lines to text object (nLines=%d)".
int TxtObj_AddLine(TxtObj *obj, int position, const char *line);

// Releases the object and its lines.
void TxtObj_Free(std::unique_ptr<TxtObj> obj);

/*
 * Exercises the infofile library on real files in temporary folders: how lines become keys, how
 * values are read as strings, numbers, text and tables, and how a changed handle is written back.
 * Small helpers write a text, read it into a handle and turn results and errors into plain values
 * that can be compared whole. Two layers are told apart: the Info_ calls return codes and leave a
 * last error, while InfoFile_Read and the InfoKey_ getters also deal with log messages and
 * defaults. Writer tests compare the complete output, so a change to any neighbouring line shows
 * up as well.
 */
#include "rolbench/infofile/infofile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio_ext.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rolbench/log/log.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The header ends in a bare line feed, unlike the lines below it, which Body ends with CR LF.
const char kHeader[] = "#INFOFILE1 - Do not remove this line!\n";

// Copy of one entry of the library's error list, with its own strings, so that whole lists can be
// compared. A line of -1 marks a problem with the file as a whole instead of one of its lines.
struct ParseError {
  int line;
  std::string message;
  std::string text;
  bool operator==(const ParseError &o) const { return line == o.line && message == o.message && text == o.text; }
};

// Lets the test framework print readable entries when two error lists differ.
std::ostream &operator<<(std::ostream &os, const ParseError &e) {
  return os << "{" << e.line << ", \"" << e.message << "\", \"" << e.text << "\"}";
}

// Follows the next pointers in list order; a null list gives an empty vector, which stands for no
// errors.
std::vector<ParseError> Errors(const tInfoError *e) {
  std::vector<ParseError> out;
  for (; e != nullptr; e = e->next) out.push_back({e->line, e->message, e->text});
  return out;
}

// Reads the text as a file into the handle and returns Info_ReadFile's result.
int ReadText(const TempFolder &dir, tInfo *inf, const std::string &content, std::vector<ParseError> *errors = nullptr) {
  // The same name is used each time, so a second call in one folder replaces the earlier input
  // file.
  std::string p = dir.Write("in.info", content);
  const tInfoError *e = nullptr;
  int n = Info_ReadFile(inf, p.c_str(), &e);
  if (errors != nullptr) *errors = Errors(e);
  return n;
}

// A failed read comes back as the error text in angle brackets, such as "<No such key>", so one
// comparison covers both outcomes and a mismatch shows the reason.
std::string Str(tInfo *inf, const char *key) {
  const char *v = nullptr;
  if (Info_GetString(inf, key, &v) != 0) return "<" + std::string(Info_ErrorText()) + ">";
  return v;
}

std::vector<std::string> Text(tInfo *inf, const char *key) {
  std::vector<std::string> lines;
  // As in Str, a failure becomes a single bracketed line that cannot be mistaken for an empty
  // text.
  if (Info_GetText(inf, key, &lines) != 0) return {"<" + std::string(Info_ErrorText()) + ">"};
  return lines;
}

// Writes the handle and returns the file's bytes.
std::string Written(const TempFolder &dir, tInfo *inf) {
  std::string p = dir / "out.info";
  // Besides creating the file, writing makes out.info the handle's file name, so a test that
  // checks Info_FileName must mind the order of its calls.
  EXPECT_EQ(Info_Write(inf, p.c_str()), 0) << Info_ErrorText();
  return ReadWholeFile(p);
}

// The lines that follow the header, each ended by CR LF.
std::string Body(const std::vector<std::string> &lines) {
  std::string s = kHeader;
  for (const std::string &l : lines) s += l + "\r\n";
  return s;
}

using Keys = std::vector<std::string>;


// One candidate for the first line of a file, with the expected result of reading it.
struct HeaderCase {
  const char *name;
  const char *first;
  int result;
  bool removed;  // the first line is not written back
};

class HeaderTest : public testing::TestWithParam<HeaderCase> {};

// Puts a key line below the candidate, so a refused file (no keys at all) can be told from an
// accepted one (exactly A).
TEST_P(HeaderTest, FirstLine) {
  const HeaderCase &c = GetParam();
  TempFolder dir;
  InfoHandle inf;
  std::vector<ParseError> errors;
  EXPECT_EQ(ReadText(dir, inf, std::string(c.first) + "\nA = 1\n", &errors), c.result);
  // A refused format returns a negative result, reports one error for the whole file and leaves
  // the handle without keys, so there is nothing to write back.
  if (c.result < 0) {
    EXPECT_EQ(errors, (std::vector<ParseError>{{-1, "File format is too new for this library", ""}}));
    EXPECT_EQ(Info_ErrorCode(), InfoErr_Format);
    EXPECT_STREQ(Info_ErrorText(), "Incompatible infofile / matrix format");
    EXPECT_EQ(Info_ListKeys(inf), Keys{});
    return;
  }
  EXPECT_EQ(Info_ListKeys(inf), Keys{"A"});
  std::vector<std::string> body;
  // A recognised header is dropped on reading because the writer puts its own in front; other
  // first lines are ordinary comments and must survive.
  if (!c.removed) body.push_back(c.first);
  body.push_back("A = 1");
  EXPECT_EQ(Written(dir, inf), Body(body));
}

// The marker is matched without regard to case or blanks around its parts, and versions 0 and 1
// are accepted. A number too large for a 32-bit int must still count as too new and not wrap to a
// small one. Without a number, or with a longer word, the line is a plain comment.
INSTANTIATE_TEST_SUITE_P(
    Infofile, HeaderTest,
    testing::Values(HeaderCase{"Written", "#INFOFILE1 - Do not remove this line!", 0, true},
                    HeaderCase{"LowerCaseWithBlanks", "  # infofile 1", 0, true},
                    HeaderCase{"VersionZero", "#InfoFile0", 0, true},
                    HeaderCase{"OldMarker", "#@@_ created by hand", 0, true},
                    HeaderCase{"TooNew", "#INFOFILE2", -1, true},
                    HeaderCase{"HugeVersion", "#INFOFILE99999999999", -1, true},
                    HeaderCase{"NoNumber", "#INFOFILE", 0, false},
                    HeaderCase{"OtherWord", "#INFOFILES1", 0, false},
                    HeaderCase{"PlainComment", "# tire data", 0, false}),
    [](const testing::TestParamInfo<HeaderCase> &i) { return std::string(i.param.name); });

TEST(InfofileRead, NoHeaderFirstLineIsOrdinary) {
  TempFolder dir;
  InfoHandle inf;
  EXPECT_EQ(ReadText(dir, inf, "A = 1\nB = 2\n"), 0);
  EXPECT_EQ(Info_ListKeys(inf), (Keys{"A", "B"}));
  EXPECT_STREQ(Info_FileName(inf), (dir / "in.info").c_str());
}

// Blanks around a value are dropped unless quoted, and only the first unescaped separator splits
// key from value, so "Eq = b=c:d" keeps "b=c:d". Quotes may also cover just part of a value, as in
// Mixed.
TEST(InfofileRead, QuotingAndBlanks) {
  TempFolder dir;
  InfoHandle inf;
  std::vector<ParseError> errors;
  int n = ReadText(dir, inf,
                   "Quoted = \"  a b  \"\n"
                   "Plain =    a b    \n"
                   "Empty =\n"
                   "Eq = b=c:d\n"
                   "Esc\\=Key = x\n"
                   "\"Sep:Key=\" = y\n"
                   "Back = a\\\\b \\\"q\\\"\n"
                   "Mixed = x\" y \"z\n"
                   "Tabs\t=\t\tv\t\n"
                   "Colon:\n"
                   "Alone\n"
                   "Half = \"open\n",
                   &errors);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(errors, (std::vector<ParseError>{{11, "Unknown line type.", "Alone"},
                                             {12, "Unbalanced double quotes.", "Half = \"open"}}));
  EXPECT_EQ(Str(inf, "Quoted"), "  a b  ");
  EXPECT_EQ(Str(inf, "Plain"), "a b");
  EXPECT_EQ(Str(inf, "Empty"), "");
  EXPECT_EQ(Str(inf, "Eq"), "b=c:d");
  EXPECT_EQ(Str(inf, "Esc=Key"), "x");
  EXPECT_EQ(Str(inf, "Sep:Key="), "y");
  EXPECT_EQ(Str(inf, "Back"), "a\\b \"q\"");
  EXPECT_EQ(Str(inf, "Mixed"), "x y z");
  EXPECT_EQ(Str(inf, "Tabs"), "v");
  EXPECT_EQ(Info_KeyKind(inf, "Colon"), Text_Key);
  EXPECT_EQ(Info_KeyKind(inf, "Alone"), No_Key);
  EXPECT_EQ(Str(inf, "Half"), "open");
}

// A text line starts with a tab or four blanks; three blanks make an ordinary key line. A lone tab
// is an empty text line, while a comment or an empty line closes the text, which is why the
// tab-indented After and the four-blank Indented are read as keys.
TEST(InfofileRead, TextKeys) {
  TempFolder dir;
  InfoHandle inf;
  std::vector<ParseError> errors;
  EXPECT_EQ(ReadText(dir, inf,
                     "Tab:\n"
                     "\tone\n"
                     "\t  two  \n"
                     "    four blanks = no key\n"
                     "\t\"  quoted  \"\n"
                     "\t\n"
                     "   Three = 3\n"
                     "Ended:\n"
                     "\tx\n"
                     "# comment\n"
                     "\tAfter = 5\n"
                     "Blank:\n"
                     "\ty\n"
                     "\n"
                     "    Indented = 4\n",
                     &errors),
            0);
  EXPECT_EQ(errors, std::vector<ParseError>{});
  EXPECT_EQ(Text(inf, "Tab"), (std::vector<std::string>{"one", "two", "four blanks = no key", "  quoted  ", ""}));
  EXPECT_EQ(Str(inf, "Three"), "3");
  EXPECT_EQ(Text(inf, "Ended"), (std::vector<std::string>{"x"}));
  EXPECT_EQ(Str(inf, "After"), "5");
  EXPECT_EQ(Text(inf, "Blank"), (std::vector<std::string>{"y"}));
  EXPECT_EQ(Str(inf, "Indented"), "4");
  EXPECT_EQ(Info_ListKeys(inf), (Keys{"After", "Blank", "Ended", "Indented", "Tab", "Three"}));
}

// Leading blanks of a continuation line are dropped, so "abc\" followed by "   def" gives
// "abcdef". Blanks before the backslash stay, as in "one two", and quoted blanks survive on both
// sides of the joint.
TEST(InfofileRead, ContinuationLines) {
  TempFolder dir;
  InfoHandle inf;
  std::string many = "Many = 0\\\n";
  std::string expect = "0";
  // 5000 continuations in one value make sure that no small limit on joined lines applies; the
  // expected text grows by the same digit, i % 10, in each round.
  for (int i = 1; i <= 5000; i++) {
    many += "   " + std::to_string(i % 10) + "\\\n";
    expect += std::to_string(i % 10);
  }
  many += "end\n";
  expect += "end";
  EXPECT_EQ(ReadText(dir, inf,
                     "A = abc\\\n"
                     "   def\n"
                     "Q = \"a \"\\\n"
                     "  \" b\"\n"
                     "Text:\n"
                     "\tone \\\n"
                     "two\n"
                     "Key\\\n"
                     "  Name = joined\n" +
                         many + "Last = \\"),
            0);
  EXPECT_EQ(Str(inf, "A"), "abcdef");
  EXPECT_EQ(Str(inf, "Q"), "a  b");
  EXPECT_EQ(Text(inf, "Text"), (std::vector<std::string>{"one two"}));
  EXPECT_EQ(Str(inf, "KeyName"), "joined");
  EXPECT_EQ(Str(inf, "Many"), expect);
  // A backslash at the very end of the file has no line to join and leaves an empty value.
  EXPECT_EQ(Str(inf, "Last"), "");
}

TEST(InfofileRead, PrefixesAndSubkeys) {
  TempFolder dir;
  InfoHandle inf;
  std::vector<ParseError> errors;
  EXPECT_EQ(ReadText(dir, inf,
                     "[Tire]\n"
                     ".Kind = x\n"
                     "Tire.Name = n\n"
                     ".Size:\n"
                     "\t1\n"
                     "[  Wheel ] ignored\n"
                     ".mass = 3\n"
                     "Other = 1\n"
                     ".Kind = y\n"
                     "Tire = top\n",
                     &errors),
            1);
  EXPECT_EQ(errors, (std::vector<ParseError>{{9, "Subkey, but no prefix defined.", ".Kind = y"}}));
  EXPECT_EQ(Str(inf, "Tire.Kind"), "x");
  EXPECT_EQ(Str(inf, "Tire.Name"), "n");
  EXPECT_EQ(Text(inf, "Tire.Size"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(Str(inf, "Wheel.mass"), "3");
  // A key may hold a value of its own and have subkeys at the same time.
  EXPECT_EQ(Str(inf, "Tire"), "top");
  EXPECT_EQ(Info_ListKeys(inf), (Keys{"Other", "Tire", "Tire.Kind", "Tire.Name", "Tire.Size", "Wheel.mass"}));
  // A prefix alone is a node without value.
  EXPECT_EQ(Info_KeyKind(inf, "Wheel"), No_Key);
  EXPECT_EQ(Str(inf, "Wheel"), "<No such key>");
}

// A duplicate counts as an error, yet the file stays usable and the last value is the one that is
// read.
TEST(InfofileRead, DuplicateKeyLaterLineWins) {
  TempFolder dir;
  InfoHandle inf;
  std::vector<ParseError> errors;
  EXPECT_EQ(ReadText(dir, inf, "A = 1\nB = x\nA = 2\n", &errors), 1);
  EXPECT_EQ(errors, (std::vector<ParseError>{{3, "Duplicate key.", "A = 2"}}));
  EXPECT_EQ(Str(inf, "A"), "2");
  // The earlier line stays in the file.
  EXPECT_EQ(Written(dir, inf), Body({"A = 1", "B = x", "A = 2"}));
}

TEST(InfofileRead, LineNumbersCountTheHeader) {
  TempFolder dir;
  InfoHandle inf;
  std::vector<ParseError> errors;
  EXPECT_EQ(ReadText(dir, inf, "#INFOFILE1\r\n\r\nBad\r\nA = \\\r\n  \"x\r\n", &errors), 2);
  EXPECT_EQ(errors, (std::vector<ParseError>{{3, "Unknown line type.", "Bad"},
                                             {4, "Unbalanced double quotes.", "A = \\"}}));
}

// A reference of the form $name=value is replaced by its value, which ends at a blank or tab:
// "a$v=5" gives "a5", and "$_u=" gives nothing. A name without an equals sign, one that starts
// with a digit, and an empty name stay as plain text. A backslash before the dollar keeps the
// reference from being replaced.
TEST(InfofileRead, VariableReferences) {
  TempFolder dir;
  InfoHandle inf;
  EXPECT_EQ(ReadText(dir, inf,
                     "R = a$v=5 $w x$_u= $x1=1,2\tb\n"
                     "Esc = \\\\$z=1 $1=2 $=3 $\n"
                     "T:\n"
                     "\t$n=one two\n"),
            0);
  EXPECT_EQ(Str(inf, "R"), "a5 $w x 1,2\tb");
  EXPECT_EQ(Str(inf, "Esc"), "\\$z=1 $1=2 $=3 $");
  EXPECT_EQ(Text(inf, "T"), (std::vector<std::string>{"one two"}));
  // The stored value keeps its references.
  EXPECT_EQ(Written(dir, inf), Body({"R = a$v=5 $w x$_u= $x1=1,2\tb", "Esc = \\\\$z=1 $1=2 $=3 $", "T:", "\t$n=one two"}));
}

TEST(InfofileRead, FileErrors) {
  TempFolder dir;
  std::string fifo = dir / "fifo";
  // Opening a fifo without a partner normally blocks, so this case would hang if the reader simply
  // opened the path and waited.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string message;
    std::string codeText;
  } cases[] = {
      {dir / "missing.info", "No such file or directory", "File read error (No such file or directory)"},
      {dir / "missing/deeper.info", "No such file or directory", "File read error (No such file or directory)"},
      {dir / "", "File name must point to regular file", "File read error (Is a directory)"},
      {fifo, "File name must point to regular file", "File read error (Invalid argument)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    InfoHandle inf;
    const tInfoError *e = nullptr;
    EXPECT_EQ(Info_ReadFile(inf, c.path.c_str(), &e), -1);
    // The error list and the last error word the same failure differently: the list says what the
    // name must point to, the last error carries the system's reason.
    EXPECT_EQ(Errors(e), (std::vector<ParseError>{{-1, c.message, ""}}));
    EXPECT_EQ(Info_ErrorCode(), InfoErr_Read);
    EXPECT_EQ(Info_ErrorText(), c.codeText);
    // The name is remembered even though nothing was read, so later messages can still mention the
    // file.
    EXPECT_STREQ(Info_FileName(inf), c.path.c_str());
  }
}

// An empty file is valid input: no errors, no keys and no last error.
TEST(InfofileRead, EmptyFile) {
  TempFolder dir;
  InfoHandle inf;
  const tInfoError *e = nullptr;
  EXPECT_EQ(Info_ReadFile(inf, dir.Write("empty", "").c_str(), &e), 0);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(Info_ListKeys(inf), Keys{});
  EXPECT_EQ(Info_ErrorCode(), InfoErr_None);
}

TEST(InfofileRead, HostileBytes) {
  TempFolder dir;
  {
    InfoHandle inf;
    // The length 17 is given explicitly because construction from a C string would stop at the
    // first zero byte.
    std::string nul("A = x\0y\nB\0 = 2\n\0\n", 17);
    std::vector<ParseError> errors;
    EXPECT_EQ(ReadText(dir, inf, nul, &errors), 1);
    // A zero byte is not a blank, so a line holding nothing else is an unknown line, not an empty
    // one.
    EXPECT_EQ(errors, (std::vector<ParseError>{{3, "Unknown line type.", std::string(1, '\0')}}));
    EXPECT_EQ(Str(inf, "A"), "x");  // handed out as a C string
    // The key keeps its zero byte, so B followed by zero is a different key from plain B.
    EXPECT_EQ(Info_ListKeys(inf), (Keys{"A", std::string("B\0", 2)}));
  }
  {
    InfoHandle inf;
    // 3 << 20 is 3145728 characters, all of which must come back, and the next line must still be
    // found.
    std::string big(3 << 20, 'x');
    EXPECT_EQ(ReadText(dir, inf, "Big = " + big + "\nNext = 1\n"), 0);
    EXPECT_EQ(Str(inf, "Big"), big);
    EXPECT_EQ(Str(inf, "Next"), "1");
  }
  {
    InfoHandle inf;
    std::vector<ParseError> errors;
    // About a million backslashes on a single line must end in one error, not in one per
    // character.
    EXPECT_EQ(ReadText(dir, inf, std::string(1 << 20, '\\'), &errors), 1);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message, "Unknown line type.");
  }
  {
    InfoHandle inf;
    std::string lines;
    for (int i = 0; i < 20000; i++) lines += "\\\n";
    std::vector<ParseError> errors;
    EXPECT_EQ(ReadText(dir, inf, lines, &errors), 1);
    EXPECT_EQ(errors, (std::vector<ParseError>{{1, "Unknown line type.", "\\"}}));
  }
  {
    InfoHandle inf;
    std::vector<ParseError> errors;
    // 1 << 20 is an even number of quotes, so they pair up and give an empty value; only the
    // single quote in the next line is unbalanced.
    EXPECT_EQ(ReadText(dir, inf, "Q = " + std::string(1 << 20, '"') + "\nR = \"\n", &errors), 1);
    EXPECT_EQ(errors, (std::vector<ParseError>{{2, "Unbalanced double quotes.", "R = \""}}));
    EXPECT_EQ(Str(inf, "Q"), "");
    EXPECT_EQ(Str(inf, "R"), "");
  }
}

// Reading a second file into the same handle adds its keys to those already there, and the handle
// takes the name of the file read last.
TEST(InfofileRead, AppendsToAHandle) {
  TempFolder dir;
  InfoHandle inf;
  EXPECT_EQ(Info_ReadFile(inf, dir.Write("a", "#INFOFILE1\nA = 1\n").c_str(), nullptr), 0);
  EXPECT_EQ(Info_ReadFile(inf, dir.Write("b", "#INFOFILE1\nB = 2\n").c_str(), nullptr), 0);
  EXPECT_EQ(Info_ListKeys(inf), (Keys{"A", "B"}));
  EXPECT_STREQ(Info_FileName(inf), (dir / "b").c_str());
  // Only the handle's first line is a header; the second stays as a comment.
  EXPECT_EQ(Written(dir, inf), Body({"A = 1", "#INFOFILE1", "B = 2"}));
}

TEST(InfofileRead, ErrorTexts) {
  InfoHandle inf;
  EXPECT_EQ(Info_FileName(inf), nullptr);
  // The key does not exist, so the call fails with its error even though there is no place for a
  // result.
  EXPECT_EQ(Info_GetString(inf, "x", nullptr), -1);
  EXPECT_STREQ(Info_ErrorText(), "No such key");
  EXPECT_EQ(Info_SetString(inf, "", "v"), -1);
  EXPECT_STREQ(Info_ErrorText(), "Bad key");
}


// Reading a key as the wrong type fails with KeyType, while P, which exists only as a prefix,
// counts as no key at all.
TEST(InfofileGet, LibraryLayer) {
  TempFolder dir;
  InfoHandle inf;
  ASSERT_EQ(ReadText(dir, inf, "S = 42abc\nN = abc\nBig = 99999999999999999999\nT:\n\t1\n[P]\n.x = 1\n"), 0);
  EXPECT_EQ(Info_KeyKind(inf, "S"), String_Key);
  EXPECT_EQ(Info_KeyKind(inf, "T"), Text_Key);
  EXPECT_EQ(Info_KeyKind(inf, "P"), No_Key);
  EXPECT_EQ(Info_KeyKind(inf, "missing"), No_Key);

  const char *v = nullptr;
  EXPECT_EQ(Info_GetString(inf, "T", &v), -1);
  EXPECT_EQ(Info_ErrorCode(), InfoErr_KeyType);
  EXPECT_STREQ(Info_ErrorText(), "Key type / matrix type mismatch");
  EXPECT_EQ(Info_GetString(inf, "P", &v), -1);
  EXPECT_EQ(Info_ErrorCode(), InfoErr_NoSuchKey);
  std::vector<std::string> lines;
  EXPECT_EQ(Info_GetText(inf, "S", &lines), -1);
  EXPECT_EQ(Info_ErrorCode(), InfoErr_KeyType);
  EXPECT_EQ(Info_GetText(inf, "nope", &lines), -1);
  EXPECT_EQ(Info_ErrorCode(), InfoErr_NoSuchKey);

  long l = -1;
  // Only the leading number matters: "42abc" gives 42, and "abc", without any digits, gives 0 and
  // still succeeds.
  EXPECT_EQ(Info_GetLong(inf, "S", &l), 0);
  EXPECT_EQ(l, 42);
  EXPECT_EQ(Info_GetLong(inf, "N", &l), 0);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(Info_GetLong(inf, "Big", &l), 0);
  // A number that does not fit is held at the largest long instead of failing.
  EXPECT_EQ(l, LONG_MAX);
  EXPECT_EQ(Info_GetLong(inf, "T", &l), -1);
  EXPECT_EQ(Info_ErrorCode(), InfoErr_KeyType);
}

// A handle read from a file for the access-layer tests, with the log captured.
class InfofileAccessTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.Write("keys.info",
                       "Str = text\n"
                       "Empty =\n"
                       "White = \"  \t \"\n"
                       "Note = # note\n"
                       "Num = 1.5e3x\n"
                       "Hex = 0x10\n"
                       "Oct = 010\n"
                       "Dec = 12 apples\n"
                       "Word = abc\n"
                       "Ref = $x=2.5\n"
                       "Txt:\n"
                       "\tline 1\n"
                       "\tline 2\n"
                       "NoLines:\n"
                       "Row = 1 2 3 4 5 6\n"
                       "Rows:\n"
                       "\t1 2 3\n"
                       "\t4 5 6\n"
                       "Four = 1 2 3 4\n"
                       "Comma = 1,2\n"
                       "Tag = #<Real> 1 2\n"
                       "Cmt = 1 2 # comment 3\n"
                       "Open = 1 #<never closed 2\n"
                       "Tags:\n"
                       "\t#<a>1#<b>2 #<c>\r3\n"
                       "\t# only a comment\n"
                       "\t4e1 -.5 +6. 7E-1\n");
    // A result of 0 means that the file has no syntax errors; the odd values in it are meant for
    // the readers of values, not for the parser.
    ASSERT_EQ(Info_ReadFile(inf_, path_.c_str(), nullptr), 0);
    // The count of failed mandatory reads runs on across tests, so each test compares against its
    // own starting point.
    errors0_ = InfoKey_ErrorCount();
  }

  // The change of both error counters since the start of the test.
  void ExpectCounters(long keyErrors, long logErrors) {
    EXPECT_EQ(InfoKey_ErrorCount() - errors0_, keyErrors);
    // Compared without a starting value, so the count has to be zero when the test begins. Taking
    // the log text does not reset it, which lets tests check the total after several calls.
    EXPECT_EQ(Log_ErrorCount(), logErrors);
  }

  // Builds the single log line expected for a failed read of this fixture's file.
  std::string Line(const std::string &text) { return "ERROR\t\t" + text + ", file '" + path_ + "'\n"; }

  TempFolder dir_;
  InfoHandle inf_;
  std::string path_;
  long errors0_ = 0;
  LogCapture log_;
};

TEST_F(InfofileAccessTest, Strings) {
  EXPECT_STREQ(InfoKey_Str(inf_, "Str"), "text");
  EXPECT_STREQ(InfoKey_Str(inf_, "Ref"), "2.5");
  EXPECT_EQ(log_.Take(), "");
  ExpectCounters(0, 0);

  // A mandatory read logs and counts its failure. A text key asked for as a string is reported
  // like a key that does not exist.
  EXPECT_EQ(InfoKey_Str(inf_, "Missing"), nullptr);
  EXPECT_EQ(log_.Take(), Line("No entry 'Missing'"));
  EXPECT_EQ(InfoKey_Str(inf_, "Txt"), nullptr);
  EXPECT_EQ(log_.Take(), Line("No entry 'Txt'"));
  ExpectCounters(2, 2);

  const char def[] = "default";
  // These compare pointers, not characters: the caller's own default must be returned. A key that
  // is present but empty counts as found and does not fall back to it.
  EXPECT_EQ(InfoKey_StrDef(inf_, "Missing", def), def);
  EXPECT_EQ(InfoKey_StrDef(inf_, "Txt", def), def);
  EXPECT_STREQ(InfoKey_StrDef(inf_, "Empty", def), "");
  EXPECT_EQ(log_.Take(), "");
  ExpectCounters(2, 2);
}

// Text without a leading number reads as 0 without a message. An error is raised only when the
// value is empty or blank, worded "No value", or when there is no such string key, worded "No
// entry".
TEST_F(InfofileAccessTest, MandatoryDoubles) {
  EXPECT_EQ(InfoKey_Dbl(inf_, "Num"), 1500.0);
  EXPECT_EQ(InfoKey_Dbl(inf_, "Note"), 0.0);  // no special meaning for '#' here
  EXPECT_EQ(InfoKey_Dbl(inf_, "Hex"), 0.0);   // decimal numbers only
  EXPECT_EQ(InfoKey_Dbl(inf_, "Word"), 0.0);
  EXPECT_EQ(InfoKey_Dbl(inf_, "Ref"), 2.5);
  EXPECT_EQ(log_.Take(), "");
  ExpectCounters(0, 0);

  EXPECT_EQ(InfoKey_Dbl(inf_, "Empty"), 0.0);
  EXPECT_EQ(log_.Take(), Line("No value 'Empty'"));
  EXPECT_EQ(InfoKey_Dbl(inf_, "White"), 0.0);
  EXPECT_EQ(log_.Take(), Line("No value 'White'"));
  EXPECT_EQ(InfoKey_Dbl(inf_, "Missing"), 0.0);
  EXPECT_EQ(log_.Take(), Line("No entry 'Missing'"));
  EXPECT_EQ(InfoKey_Dbl(inf_, "Txt"), 0.0);
  EXPECT_EQ(log_.Take(), Line("No entry 'Txt'"));
  ExpectCounters(4, 4);
}

// The optional getters stay silent in every case here. They return the default for absent, empty
// and blank values and, unlike the mandatory InfoKey_Dbl, also for a value that is only a comment;
// "abc" still reads as 0.
TEST_F(InfofileAccessTest, OptionalNumbers) {
  EXPECT_EQ(InfoKey_DblDef(inf_, "Num", 7.0), 1500.0);
  EXPECT_EQ(InfoKey_DblDef(inf_, "Word", 7.0), 0.0);
  EXPECT_EQ(InfoKey_DblDef(inf_, "Note", 7.0), 7.0);
  EXPECT_EQ(InfoKey_DblDef(inf_, "Empty", 7.0), 7.0);
  EXPECT_EQ(InfoKey_DblDef(inf_, "White", 7.0), 7.0);
  EXPECT_EQ(InfoKey_DblDef(inf_, "Missing", 7.0), 7.0);
  EXPECT_EQ(InfoKey_DblDef(inf_, "Txt", 7.0), 7.0);

  // Integers follow the C prefixes for the base, so 0x10 is 16 and 010 is 8, while the reader for
  // doubles knows decimal only.
  EXPECT_EQ(InfoKey_LongDef(inf_, "Hex", 5), 16);
  EXPECT_EQ(InfoKey_LongDef(inf_, "Oct", 5), 8);
  EXPECT_EQ(InfoKey_LongDef(inf_, "Dec", 5), 12);
  EXPECT_EQ(InfoKey_LongDef(inf_, "Word", 5), 0);
  EXPECT_EQ(InfoKey_LongDef(inf_, "Note", 5), 5);
  EXPECT_EQ(InfoKey_LongDef(inf_, "Empty", 5), 5);
  EXPECT_EQ(InfoKey_LongDef(inf_, "Missing", 5), 5);
  EXPECT_EQ(log_.Take(), "");
  ExpectCounters(0, 0);
}

TEST_F(InfofileAccessTest, TextLines) {
  using Lines = std::optional<std::vector<std::string>>;
  EXPECT_EQ(InfoKey_Txt(inf_, "Txt"), (Lines{{"line 1", "line 2"}}));
  // A text key without lines is present and gives an empty list, which differs from nullopt for a
  // value that is absent, blank or only a comment. A string key is handed out as a text of one
  // line.
  EXPECT_EQ(InfoKey_Txt(inf_, "NoLines"), (Lines{std::vector<std::string>{}}));
  EXPECT_EQ(InfoKey_Txt(inf_, "Str"), (Lines{{"text"}}));
  EXPECT_EQ(InfoKey_Txt(inf_, "Note"), std::nullopt);
  EXPECT_EQ(InfoKey_Txt(inf_, "Empty"), std::nullopt);
  EXPECT_EQ(InfoKey_Txt(inf_, "White"), std::nullopt);
  EXPECT_EQ(InfoKey_Txt(inf_, "Missing"), std::nullopt);
  EXPECT_EQ(log_.Take(), "");
  ExpectCounters(0, 0);
}

// Numbers are read row by row but returned column by column: 1 to 6 in two columns form the rows 1
// 2, 3 4 and 5 6 and come back as 1 3 5 2 4 6. Line breaks do not mark rows, so the lines of Rows
// are regrouped in the same way. Text after # is skipped, whereas a closed #<...> tag hides only
// itself.
TEST_F(InfofileAccessTest, LibraryTables) {
  struct Case {
    const char *key;
    int ncols;
    int code;  // 0: success
    std::vector<double> table;
  } cases[] = {
      {"Row", 2, 0, {1, 3, 5, 2, 4, 6}},
      {"Rows", 2, 0, {1, 3, 5, 2, 4, 6}},
      {"Rows", 3, 0, {1, 4, 2, 5, 3, 6}},
      {"Row", 1, 0, {1, 2, 3, 4, 5, 6}},
      {"Four", 3, InfoErr_TableCount, {}},
      {"Row", 0, InfoErr_TableCount, {}},
      {"Comma", 1, InfoErr_TableSyntax, {}},
      {"Word", 1, InfoErr_TableSyntax, {}},
      {"Tag", 2, 0, {1, 2}},
      {"Cmt", 1, 0, {1, 2}},
      {"Open", 1, 0, {1}},
      {"Tags", 1, 0, {1, 2, 3, 40, -0.5, 6, 0.7}},
      {"Note", 1, InfoErr_TableCount, {}},
      {"Empty", 1, InfoErr_TableCount, {}},
      {"NoLines", 1, InfoErr_TableCount, {}},
      {"Missing", 1, InfoErr_NoSuchKey, {}},
      {"Ref", 1, 0, {2.5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.key) + " / " + std::to_string(c.ncols));
    // A value that no table can produce, so the failing cases can show that the row count was left
    // untouched.
    int nrows = -7;
    auto t = Info_GetTable(inf_, c.key, c.ncols, &nrows);
    if (c.code == 0) {
      ASSERT_TRUE(t.has_value()) << Info_ErrorText();
      EXPECT_EQ(*t, c.table);
      // The element count must be a multiple of the columns: six numbers in two columns give three
      // rows, while four numbers in three columns are refused.
      EXPECT_EQ(nrows, static_cast<int>(c.table.size()) / c.ncols);
    } else {
      EXPECT_FALSE(t.has_value());
      EXPECT_EQ(Info_ErrorCode(), c.code);
      EXPECT_EQ(nrows, -7);
    }
  }
  // The last case succeeds, so this text still comes from the case before it: a successful table
  // read does not clear the last error.
  EXPECT_STREQ(Info_ErrorText(), "No such key");
}

// Unlike Info_GetTable, the mandatory getter sets the row count to 0 on failure, so a loop over
// the rows does nothing.
TEST_F(InfofileAccessTest, MandatoryTables) {
  int nrows = -1;
  EXPECT_EQ(InfoKey_Table(inf_, "Row", 3, &nrows), (std::vector<double>{1, 4, 2, 5, 3, 6}));
  EXPECT_EQ(nrows, 2);
  EXPECT_EQ(log_.Take(), "");

  nrows = -1;
  EXPECT_EQ(InfoKey_Table(inf_, "Four", 3, &nrows), std::nullopt);
  EXPECT_EQ(nrows, 0);
  // A wrong number of elements and an unreadable element are both logged as a syntax error; only
  // an absent key is worded differently.
  EXPECT_EQ(log_.Take(), Line("Syntax error 'Four'"));
  EXPECT_EQ(InfoKey_Table(inf_, "Comma", 1, &nrows), std::nullopt);
  EXPECT_EQ(log_.Take(), Line("Syntax error 'Comma'"));
  nrows = -1;
  EXPECT_EQ(InfoKey_Table(inf_, "Missing", 1, &nrows), std::nullopt);
  EXPECT_EQ(nrows, 0);
  EXPECT_EQ(log_.Take(), Line("Missing entry 'Missing'"));
  ExpectCounters(3, 3);
}

// Absent, empty and comment-only keys yield the default quietly and leave the row count alone, so
// the caller must preset it to match the default, here one row for two values.
TEST_F(InfofileAccessTest, OptionalTables) {
  const std::vector<double> def{9, 8};
  int nrows = 1;
  EXPECT_EQ(InfoKey_TableDef(inf_, "Rows", def, 3, &nrows), (std::vector<double>{1, 4, 2, 5, 3, 6}));
  EXPECT_EQ(nrows, 2);

  nrows = 1;
  EXPECT_EQ(InfoKey_TableDef(inf_, "Missing", def, 2, &nrows), def);
  EXPECT_EQ(InfoKey_TableDef(inf_, "Note", def, 2, &nrows), def);
  EXPECT_EQ(InfoKey_TableDef(inf_, "Empty", def, 2, &nrows), def);
  EXPECT_EQ(InfoKey_TableDef(inf_, "NoLines", std::nullopt, 2, &nrows), std::nullopt);
  EXPECT_EQ(nrows, 1);
  EXPECT_EQ(log_.Take(), "");
  ExpectCounters(0, 0);

  // A table that exists but does not fit also yields the default, but with a message: 4 numbers do
  // not fill 3 columns, nor do the 7 in Tags fill 2.
  EXPECT_EQ(InfoKey_TableDef(inf_, "Four", def, 3, &nrows), def);
  EXPECT_EQ(log_.Take(), Line("Wrong number of elements or syntax error in 'Four'"));
  EXPECT_EQ(InfoKey_TableDef(inf_, "Tags", std::nullopt, 2, &nrows), std::nullopt);
  EXPECT_EQ(log_.Take(), Line("Wrong number of elements or syntax error in 'Tags'"));
  EXPECT_EQ(nrows, 1);
  // Reported, but not counted as a failed mandatory read.
  ExpectCounters(0, 2);
}

// The whole text as one number, in the syntax the value readers take their
// leading number in: what they read of a valid number is the number itself.
TEST(InfofileNumbers, ParseDoubleTakesOneWholeDecimalNumber) {
  // Rejects everything that is not a decimal number from the first character to the last,
  // including blanks at the ends, hexadecimal, infinity and NaN as words, and an exponent without
  // digits.
  const struct {
    const char *text;
    int result;
    double value;
  } cases[] = {
      {"42", 0, 42},      {"-0.5", 0, -0.5},  {"+.25", 0, 0.25}, {"7.", 0, 7},       {"1e3", 0, 1000},
      {"-2.5E-2", 0, -0.025}, {"1e", -1, 0},  {"42abc", -1, 0},  {"0x10", -1, 0},    {"inf", -1, 0},
      {"NaN", -1, 0},     {"", -1, 0},        {" 1", -1, 0},     {"1 ", -1, 0},      {"+", -1, 0},
      {".", -1, 0},       {"e3", -1, 0},
  };
  TempFolder dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    double v = -99;
    EXPECT_EQ(Info_ParseDouble(c.text, &v), c.result);
    // On failure the output must still hold the -99 it was given.
    EXPECT_EQ(v, c.result == 0 ? c.value : -99);
    if (c.result == 0 && c.text[0] != '\0') {
      InfoHandle inf;
      ASSERT_EQ(ReadText(dir, inf, std::string("K = ") + c.text + "\n"), 0);
      // Ties both readers together: what the strict parser accepts must give the same number when
      // read from a file.
      EXPECT_EQ(InfoKey_DblDef(inf, "K", -1), c.value);
    }
  }
  double v = 0;
  // Overflow counts as success and gives infinity, so callers that need a finite number must test
  // for it themselves.
  EXPECT_EQ(Info_ParseDouble("1e999", &v), 0);
  EXPECT_TRUE(std::isinf(v));
  EXPECT_EQ(Info_ParseDouble(nullptr, &v), -1);
}

// A handle filled only by setters has no file name, and the messages then show an empty one in
// quotes.
TEST(InfofileAccess, MessagesWithoutFileName) {
  LogCapture log;
  InfoHandle inf;
  Info_SetString(inf, "A", "");
  EXPECT_EQ(InfoKey_Str(inf, "B"), nullptr);
  EXPECT_EQ(InfoKey_Dbl(inf, "A"), 0.0);
  EXPECT_EQ(log.Take(), "ERROR\t\tNo entry 'B', file ''\nERROR\t\tNo value 'A', file ''\n");
}

// One file content, or none, with the return value and the complete log text expected for it.
struct ReadCase {
  const char *name;
  const char *content;  // null: no file
  const char *context;
  int result;
  std::string log;  // "%s" stands for the file name
};

class InfoFileReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(InfoFileReadTest, Messages) {
  const ReadCase &c = GetParam();
  TempFolder dir;
  std::string path = c.content != nullptr ? dir.Write("f.info", c.content) : (dir / "missing.info");
  LogCapture log;
  InfoHandle inf;
  EXPECT_EQ(InfoFile_Read(inf, path.c_str(), c.context), c.result);
  std::string expect = c.log;
  // Replaces each %s, since the real path is known only once the folder exists.
  for (size_t p; (p = expect.find("%s")) != std::string::npos;) expect.replace(p, 2, path);
  EXPECT_EQ(log.Take(), expect);
  // The log count rises by one per file, however many lines are listed below the message.
  EXPECT_EQ(Log_ErrorCount(), c.result == 0 ? 0 : 1);
}

// The context is put in front of the message only if it is neither null nor empty. The result is 1
// for any number of syntax errors, so the case with two bad lines also returns 1. One line can
// cause two entries: .x has an open quote and no prefix.
INSTANTIATE_TEST_SUITE_P(
    Infofile, InfoFileReadTest,
    testing::Values(
        ReadCase{"Good", "A = 1\n", "Tire", 0, ""},
        ReadCase{"MissingWithContext", nullptr, "Tire", -1, "ERROR\t\tTire: Can't read file '%s'\n"},
        ReadCase{"MissingWithoutContext", nullptr, nullptr, -1, "ERROR\t\tCan't read file '%s'\n"},
        ReadCase{"TooNew", "#INFOFILE2\n", "", -1, "ERROR\t\tCan't read file '%s'\n"},
        ReadCase{"SyntaxWithContext", "A = 1\nA = 2\n\n  Stray\n[P]\n", "Tire", 1,
                 "ERROR\t\tTire: Syntax error, file '%s'\n"
                 "\tline 2: Duplicate key.\n"
                 "\t  \"A = 2\"\n"
                 "\tline 4: Unknown line type.\n"
                 "\t  \"  Stray\"\n"},
        ReadCase{"SyntaxWithoutContext", "#INFOFILE1\n.x = \"1\n", nullptr, 1,
                 "ERROR\t\tSyntax error, file '%s'\n"
                 "\tline 2: Unbalanced double quotes.\n"
                 "\t  \".x = \"1\"\n"
                 "\tline 2: Subkey, but no prefix defined.\n"
                 "\t  \".x = \"1\"\n"}),
    [](const testing::TestParamInfo<ReadCase> &i) { return std::string(i.param.name); });

// Of the 5004 characters of the bad line only the first 2041 are logged: Junk plus 2041 - 4 = 2037
// times x. The shortening concerns the message alone, and the key in the next line is read as
// usual.
TEST(InfofileAccess, LongLineTextStaysOneLogLine) {
  TempFolder dir;
  std::string path = dir.Write("f.info", "Junk" + std::string(5000, 'x') + "\nA = 1\n");
  LogCapture log;
  InfoHandle inf;
  EXPECT_EQ(InfoFile_Read(inf, path.c_str(), nullptr), 1);
  EXPECT_EQ(log.Take(), "ERROR\t\tSyntax error, file '" + path + "'\n\tline 1: Unknown line type.\n\t  \"Junk" +
                            std::string(2041 - 4, 'x') + "\"\n");
  EXPECT_STREQ(InfoKey_Str(inf, "A"), "1");
}

// A position of -1, or one beyond the end, appends; others insert before the line at that index. A
// null line is stored as an empty one.
TEST(InfofileTxtObj, CapacityAndInsertion) {
  std::unique_ptr<TxtObj> t = TxtObj_Create(2);
  ASSERT_NE(t, nullptr);
  // Room for one line more than asked for: 2 gives 3.
  EXPECT_EQ(t->capacity, 3);
  EXPECT_EQ(t->nLines, 0);
  EXPECT_EQ(TxtObj_AddLine(t.get(), -1, "b"), 0);
  EXPECT_EQ(t->capacity, 3);
  // count + 2 reaches the capacity: it doubles first.
  EXPECT_EQ(TxtObj_AddLine(t.get(), -1, "d"), 0);
  EXPECT_EQ(t->capacity, 6);
  EXPECT_EQ(TxtObj_AddLine(t.get(), 0, "a"), 0);
  EXPECT_EQ(TxtObj_AddLine(t.get(), 2, nullptr), 0);
  EXPECT_EQ(TxtObj_AddLine(t.get(), 99, "e"), 0);
  // Before the last insertion there are 4 lines, and 4 + 2 reaches 6, so the capacity doubles to
  // 12.
  EXPECT_EQ(t->capacity, 12);
  EXPECT_EQ(t->nLines, 5);
  EXPECT_EQ(t->lines, (std::vector<std::string>{"a", "b", "", "d", "e"}));

  // Zero or a negative size selects 16.
  EXPECT_EQ(TxtObj_Create(0)->capacity, 16);
  EXPECT_EQ(TxtObj_Create(-3)->capacity, 16);

  TempFolder dir;
  InfoHandle inf;
  EXPECT_EQ(Info_SetText(inf, "Lines", t->lines), 0);
  EXPECT_EQ(Text(inf, "Lines"), t->lines);
  // Freed before the handle is written, so the handle must have its own copy of the lines.
  TxtObj_Free(std::move(t));
  EXPECT_EQ(Written(dir, inf), Body({"Lines:", "\ta", "\tb", "\t\"\"", "\td", "\te"}));
}


// Reads a stored file, changes one number and compares the whole result with a second stored file,
// so any unwanted change to comments, quoting or layout is found.
TEST(InfofileWrite, RoundTripKeepsUntouchedLines) {
  TempFolder dir;
  InfoHandle inf;
  const std::string data = ROLBENCH_TEST_DATA "/infofile/";
  ASSERT_EQ(Info_ReadFile(inf, (data + "roundtrip.info").c_str(), nullptr), 0);
  EXPECT_EQ(Str(inf, "Name"), "  Test tire  ");
  EXPECT_EQ(Str(inf, "Long"), "1 2 3 4 5 6");
  EXPECT_EQ(Str(inf, "Wheel.I"), "0.4 0.8 0.4");
  EXPECT_EQ(Str(inf, "Quoted=Key"), "a quoted  word");
  EXPECT_EQ(Text(inf, "Description"), (std::vector<std::string>{"first line", "second line, four blanks"}));
  EXPECT_EQ(Info_SetDouble(inf, "Radial.Stiffness", 210000), 0);
  EXPECT_EQ(Written(dir, inf), ReadWholeFile(data + "roundtrip_expected.info"));
  // Writing under another name also renames the handle, so later messages refer to the new file.
  EXPECT_STREQ(Info_FileName(inf), (dir / "out.info").c_str());
}

// A key and value set in memory, with the exact line the writer must produce for them.
struct QuoteCase {
  const char *name;
  std::string key;
  std::string value;
  std::string line;
};

class WriterQuotingTest : public testing::TestWithParam<QuoteCase> {};

// Checks both directions: the written form itself, and that reading it gives back the same key and
// value.
TEST_P(WriterQuotingTest, LineAndReadBack) {
  const QuoteCase &c = GetParam();
  TempFolder dir;
  InfoHandle inf;
  ASSERT_EQ(Info_SetString(inf, c.key.c_str(), c.value.c_str()), 0);
  EXPECT_EQ(Written(dir, inf), Body({c.line}));
  InfoHandle back;
  EXPECT_EQ(Info_ReadFile(back, (dir / "out.info").c_str(), nullptr), 0);
  EXPECT_EQ(Info_ListKeys(back), Keys{c.key});
  EXPECT_EQ(Str(back, c.key.c_str()), c.value);
}

// Values are quoted only when they are empty or have outer blanks; separators inside them need
// nothing. In a key, a single separator or bracket gets a backslash, as in A\=B, but two or more
// put the whole key in quotes. Outer blanks and a leading # also force quotes. Quotes and
// backslashes are escaped in both forms.
INSTANTIATE_TEST_SUITE_P(
    Infofile, WriterQuotingTest,
    testing::Values(QuoteCase{"Plain", "Key", "a b", "Key = a b"},
                    QuoteCase{"LeadingBlanks", "Key", "  two", "Key = \"  two\""},
                    QuoteCase{"TrailingTab", "Key", "x\t", "Key = \"x\t\""},
                    QuoteCase{"Empty", "Key", "", "Key = \"\""},
                    QuoteCase{"InnerQuote", "Key", "a\"b", "Key = a\\\"b"},
                    QuoteCase{"Backslashes", "Key", "C:\\dir\\", "Key = C:\\\\dir\\\\"},
                    QuoteCase{"QuotedWithEscapes", "Key", " \"\\ ", "Key = \" \\\"\\\\ \""},
                    QuoteCase{"Separators", "Key", "a=b:[c]#", "Key = a=b:[c]#"},
                    QuoteCase{"OneEquals", "A=B", "v", "A\\=B = v"},
                    QuoteCase{"OneBracket", "[A", "v", "\\[A = v"},
                    QuoteCase{"EqualsAndColon", "A=B:C", "v", "\"A=B:C\" = v"},
                    QuoteCase{"QuotedKeyEscapes", "A\"[]", "v", "\"A\\\"[]\" = v"},
                    QuoteCase{"KeyQuote", "A\"B\\C", "v", "A\\\"B\\\\C = v"},
                    QuoteCase{"KeyBlank", " A", "v", "\" A\" = v"},
                    QuoteCase{"KeyHash", "#A", "v", "\"#A\" = v"}),
    [](const testing::TestParamInfo<QuoteCase> &i) { return std::string(i.param.name); });

// An existing key keeps its place even when its type changes: its old text or continuation lines
// vanish and the new ones take their position. Keys that do not exist yet are added at the end in
// the order they were set.
TEST(InfofileWrite, SettersReuseLinesInPlaceAndAppendNewKeys) {
  TempFolder dir;
  InfoHandle inf;
  ASSERT_EQ(ReadText(dir, inf,
                     "# top\n"
                     "Txt:\n"
                     "\tone\n"
                     "\ttwo\n"
                     "Long = a\\\n"
                     "  b\n"
                     "Keep = 1\n"),
            0);
  EXPECT_EQ(Info_SetString(inf, "Txt", "now a string"), 0);
  EXPECT_EQ(Info_SetText(inf, "Long", {"x", "  y", ""}), 0);
  EXPECT_EQ(Info_SetLong(inf, "New.Long", -42), 0);
  // Doubles are written with six significant digits, so 123456789 becomes 1.23457e+08 and does not
  // read back exactly.
  EXPECT_EQ(Info_SetDouble(inf, "New.Double", 123456789.0), 0);
  EXPECT_EQ(Info_SetDouble(inf, "New.Small", 0.1), 0);
  InfoKey_SetStrF(inf, "New.Fmt", "%s-%03d", "id", 7);
  EXPECT_EQ(Written(dir, inf), Body({"# top", "Txt = now a string", "Long:", "\tx", "\t\"  y\"", "\t\"\"", "Keep = 1",
                                     "New.Long = -42", "New.Double = 1.23457e+08", "New.Small = 0.1",
                                     "New.Fmt = id-007"}));
  EXPECT_EQ(Info_KeyKind(inf, "Txt"), String_Key);
  EXPECT_EQ(Text(inf, "Long"), (std::vector<std::string>{"x", "  y", ""}));

  // An empty key and a null key are both refused as bad keys.
  EXPECT_EQ(Info_SetString(inf, "", "x"), -1);
  EXPECT_EQ(Info_ErrorCode(), InfoErr_BadKey);
  EXPECT_EQ(Info_SetText(inf, "", {"x"}), -1);
  EXPECT_EQ(Info_ErrorCode(), InfoErr_BadKey);
  EXPECT_EQ(Info_SetString(inf, nullptr, "x"), -1);
  EXPECT_EQ(Info_ErrorCode(), InfoErr_BadKey);

  // The handle's own value may be set again.
  const char *v = nullptr;
  ASSERT_EQ(Info_GetString(inf, "Keep", &v), 0);
  EXPECT_EQ(Info_SetString(inf, "Keep", v), 0);
  EXPECT_EQ(Str(inf, "Keep"), "1");
}

// Returns 0 when the key was set and 1 when it was already there. Either type blocks the other, so
// a text cannot replace an existing string by this route.
TEST(InfofileWrite, IfMissingSetters) {
  InfoHandle inf;
  EXPECT_EQ(InfoKey_SetStrIfMissing(inf, "A", "1"), 0);
  EXPECT_EQ(InfoKey_SetStrIfMissing(inf, "A", "2"), 1);
  EXPECT_EQ(InfoKey_SetTxtIfMissing(inf, "A", {"x"}), 1);
  EXPECT_EQ(InfoKey_SetTxtIfMissing(inf, "T", {"x"}), 0);
  EXPECT_EQ(InfoKey_SetStrIfMissing(inf, "T", "y"), 1);
  EXPECT_EQ(Str(inf, "A"), "1");
  EXPECT_EQ(Text(inf, "T"), (std::vector<std::string>{"x"}));
}

// Deleting a key takes its continuation and text lines with it, but neither its subkeys nor the
// comments around it.
TEST(InfofileWrite, DeleteKey) {
  TempFolder dir;
  InfoHandle inf;
  ASSERT_EQ(ReadText(dir, inf,
                     "A = 1\n"
                     "A.B = 2\n"
                     "Long = x\\\n"
                     "  y\n"
                     "T:\n"
                     "\tt1\n"
                     "\tt2\\\n"
                     "t3\n"
                     "# after\n"),
            0);
  EXPECT_EQ(Info_DeleteKey(inf, "Long"), 0);
  EXPECT_EQ(Info_DeleteKey(inf, "T"), 0);
  EXPECT_EQ(Info_DeleteKey(inf, "A"), 0);
  EXPECT_EQ(Info_ListKeys(inf), Keys{"A.B"});
  // A still exists as the parent of A.B but has no value any more, so a second deletion fails.
  EXPECT_EQ(Info_DeleteKey(inf, "A"), -1);
  EXPECT_EQ(Info_ErrorCode(), InfoErr_NoSuchKey);
  EXPECT_EQ(Written(dir, inf), Body({"A.B = 2", "# after"}));
  EXPECT_EQ(Info_DeleteKey(inf, "A.B"), 0);
  EXPECT_EQ(Info_ListKeys(inf), Keys{});
  EXPECT_EQ(Info_SetString(inf, "A", "again"), 0);
  EXPECT_EQ(Written(dir, inf), Body({"# after", "A = again"}));
}

// Info_MoveKey puts its last argument directly above the key named before it, or at the top when
// that is null, and takes continuation and text lines along. Moving T to A therefore gives T, A,
// B, and moving B to itself changes nothing.
TEST(InfofileWrite, MoveKeyAndComments) {
  TempFolder dir;
  InfoHandle inf;
  ASSERT_EQ(ReadText(dir, inf,
                     "# first comment\n"
                     "A = 1\n"
                     "T:\n"
                     "\tt1\n"
                     "B = 2\n"
                     "C = x\\\n"
                     "  y\n"),
            0);
  EXPECT_EQ(Info_MoveKey(inf, nullptr, "C"), 0);
  EXPECT_EQ(Info_MoveKey(inf, "A", "T"), 0);
  EXPECT_EQ(Info_MoveKey(inf, "B", "B"), 0);
  EXPECT_EQ(Info_MoveKey(inf, nullptr, "C"), 0);  // already first
  // A comment goes below the last line that belongs to the key, or to the end of the file for
  // null. Its text is written as it is, even if it looks like a key line.
  EXPECT_EQ(Info_AddComment(inf, "T", "# after T"), 0);
  EXPECT_EQ(Info_AddComment(inf, nullptr, ""), 0);
  EXPECT_EQ(Info_AddComment(inf, "C", "Raw = line"), 0);
  EXPECT_EQ(Written(dir, inf), Body({"C = x\\", "  y", "Raw = line", "# first comment", "T:", "\tt1", "# after T",
                                     "A = 1", "B = 2", ""}));

  // Both names must exist, whichever role they play.
  EXPECT_EQ(Info_MoveKey(inf, "Missing", "A"), -1);
  EXPECT_EQ(Info_ErrorCode(), InfoErr_NoSuchKey);
  EXPECT_EQ(Info_MoveKey(inf, "A", "Missing"), -1);
  EXPECT_EQ(Info_ErrorCode(), InfoErr_NoSuchKey);
  EXPECT_EQ(Info_AddComment(inf, "Missing", "# x"), -1);
  EXPECT_EQ(Info_ErrorCode(), InfoErr_NoSuchKey);
}

// The result tells what happened: 1 when the old key does not exist, 2 when the new name is empty
// or null and the key is deleted, 3 when the new name is taken, and 4 when it was renamed. In case
// 3 the old key is dropped and the existing one keeps its value, so Present is still p.
TEST(InfofileWrite, Rename) {
  TempFolder dir;
  InfoHandle inf;
  ASSERT_EQ(ReadText(dir, inf,
                     "# head\n"
                     "Radial.c = $k=2e5\n"
                     "Mid = m\n"
                     "Old.Txt:\n"
                     "\tline $a=1\n"
                     "Gone = g\n"
                     "Dup = d\n"
                     "Present = p\n"
                     "# tail\n"),
            0);
  EXPECT_EQ(InfoKey_Rename(inf, "Missing", "Other"), 1);
  EXPECT_EQ(InfoKey_Rename(inf, "Gone", ""), 2);
  EXPECT_EQ(InfoKey_Rename(inf, "Dup", "Present"), 3);
  EXPECT_EQ(InfoKey_Rename(inf, "Radial.c", "Radial.Stiffness"), 4);
  EXPECT_EQ(InfoKey_Rename(inf, "Old.Txt", "New.Txt"), 4);
  // Renaming a key to its own name counts as a rename, not as a clash that would delete it.
  EXPECT_EQ(InfoKey_Rename(inf, "Mid", "Mid"), 4);
  EXPECT_EQ(InfoKey_Rename(inf, "Mid", nullptr), 2);
  EXPECT_EQ(Info_ListKeys(inf), (Keys{"New.Txt", "Present", "Radial.Stiffness"}));
  EXPECT_EQ(Str(inf, "Present"), "p");
  EXPECT_EQ(Str(inf, "Radial.Stiffness"), "2e5");
  EXPECT_EQ(Text(inf, "New.Txt"), (std::vector<std::string>{"line 1"}));
  // Renamed keys keep their place and their references.
  EXPECT_EQ(Written(dir, inf), Body({"# head", "Radial.Stiffness = $k=2e5", "New.Txt:", "\tline $a=1",
                                     "Present = p", "# tail"}));
}

TEST(InfofileWrite, HeaderEndsInLineFeedOthersInCrLf) {
  TempFolder dir;
  InfoHandle inf;
  ASSERT_EQ(ReadText(dir, inf, "A = 1\r\nB = 2\n\nC = 3"), 0);
  std::string out = Written(dir, inf);
  EXPECT_EQ(out, "#INFOFILE1 - Do not remove this line!\nA = 1\r\nB = 2\r\n\r\nC = 3\r\n");
  InfoHandle back;
  EXPECT_EQ(Info_ReadFile(back, (dir / "out.info").c_str(), nullptr), 0);
  // A second pass must reproduce the bytes exactly, so repeated reading and writing does not let
  // the file drift.
  EXPECT_EQ(Written(dir, back), out);
}

// The tab alone, the four blanks and the joined pair of quotes are all empty text lines and come
// out in the same form, a tab with two quotes.
TEST(InfofileWrite, BlankTextLinesAreWrittenQuoted) {
  TempFolder dir;
  InfoHandle inf;
  ASSERT_EQ(ReadText(dir, inf, "T:\n\tx\n\t\n    \n\t\\\n\"\"\nEnd = 1\n"), 0);
  EXPECT_EQ(Text(inf, "T"), (std::vector<std::string>{"x", "", "", ""}));
  // The continuation of a blank line goes with it.
  EXPECT_EQ(Written(dir, inf), Body({"T:", "\tx", "\t\"\"", "\t\"\"", "\t\"\"", "End = 1"}));
}

// Changes around lines read from a file must not change how those lines read back.
TEST(InfofileWrite, ChangedNeighboursKeepTheMeaningOfOtherLines) {
  TempFolder dir;
  {
    // Deleting K puts the indented key line W below a text line.
    InfoHandle inf;
    ASSERT_EQ(ReadText(dir, inf, "T:\n\t1\nK = 1\n    W = 2\n\t# note\n"), 0);
    EXPECT_EQ(Info_DeleteKey(inf, "K"), 0);
    // Left as it was, the four blanks before W would turn it into a text line of T. The tab before
    // the comment may stay, because W now stands in between and ends the text.
    EXPECT_EQ(Written(dir, inf), Body({"T:", "\t1", "W = 2", "\t# note"}));
  }
  {
    // A subkey moved out of its prefix block is written with its full key.
    InfoHandle inf;
    ASSERT_EQ(ReadText(dir, inf, "A = 0\n[Tire]\n.Kind = x\n"), 0);
    EXPECT_EQ(Info_MoveKey(inf, nullptr, "Tire.Kind"), 0);
    // At the top no prefix applies, so .Kind alone would be an error when read back; the bracket
    // line stays behind even without subkeys.
    EXPECT_EQ(Written(dir, inf), Body({"Tire.Kind = x", "A = 0", "[Tire]"}));
  }
  {
    // A renamed key of another name cancels the prefix for the subkeys below it.
    InfoHandle inf;
    ASSERT_EQ(ReadText(dir, inf, "[Tire]\n.Old = 1\n.Kind = x\n.Size:\n\t5\n"), 0);
    EXPECT_EQ(InfoKey_Rename(inf, "Tire.Old", "Other"), 4);
    EXPECT_EQ(Written(dir, inf), Body({"[Tire]", "Other = 1", "Tire.Kind = x", "Tire.Size:", "\t5"}));
  }
  {
    // The last line of the file ended in a backslash: a new key below it
    // must not become its continuation.
    InfoHandle inf;
    ASSERT_EQ(ReadText(dir, inf, "A = x\\"), 0);
    EXPECT_EQ(Info_SetString(inf, "B", "1"), 0);
    // The inserted empty line takes up the dangling backslash, so A keeps its value and B begins a
    // logical line of its own.
    EXPECT_EQ(Written(dir, inf), Body({"A = x\\", "", "B = 1"}));
  }
  {
    // A string key turned into a text key: the indented key line below it stays a key.
    InfoHandle inf;
    ASSERT_EQ(ReadText(dir, inf, "S = 1\n    I = 2\n"), 0);
    EXPECT_EQ(Info_SetText(inf, "S", {"t"}), 0);
    EXPECT_EQ(Written(dir, inf), Body({"S:", "\tt", "I = 2"}));
  }
}

// The name stdout stands for the standard output stream instead of a file of that name. The
// descriptor is pointed at a file for a while so that the output can be compared.
TEST(InfofileWrite, StandardStreams) {
  InfoHandle inf;
  Info_SetString(inf, "A", "1");
  // Output still in the buffer would otherwise land in the file once the descriptor is redirected.
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  TempFolder dir;
  std::string path = dir / "stdout.txt";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  dup2(fd, STDOUT_FILENO);
  close(fd);
  // Results are only stored here and checked later, since a failure message printed now would go
  // into the redirected file.
  int result = Info_Write(inf, "stdout");
  int second = Info_Write(inf, "stdout");  // the stream stays open
  // Pushes out what is buffered while the descriptor still points to the file.
  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(ReadWholeFile(path), Body({"A = 1"}) + Body({"A = 1"}));
  EXPECT_STREQ(Info_FileName(inf), "stdout");
}

// A folder, a fifo and a device are refused as bad names because they are not regular files; a
// path in a folder that does not exist is a write error with the system's reason.
TEST(InfofileWrite, FailuresAreReported) {
  TempFolder dir;
  InfoHandle inf;
  Info_SetString(inf, "A", "1");
  std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(Info_Write(inf, (dir / "").c_str()), -1);
  EXPECT_EQ(Info_ErrorCode(), InfoErr_BadFileName);
  EXPECT_STREQ(Info_ErrorText(), "Bad file name");
  EXPECT_EQ(Info_Write(inf, fifo.c_str()), -1);
  EXPECT_EQ(Info_ErrorCode(), InfoErr_BadFileName);
  EXPECT_EQ(Info_Write(inf, "/dev/null"), -1);
  EXPECT_EQ(Info_ErrorCode(), InfoErr_BadFileName);
  EXPECT_EQ(Info_Write(inf, (dir / "no/such/dir.info").c_str()), -1);
  EXPECT_STREQ(Info_ErrorText(), "File write error (No such file or directory)");
  // A failed write leaves the contents of the handle in place.
  EXPECT_EQ(Info_KeyKind(inf, "A"), String_Key);
}

TEST(InfofileWrite, DataThatDoesNotReachTheFileIsAnError) {
  InfoHandle inf;
  // The lines add up to over 13000 bytes, far beyond the limit of 100 bytes used below.
  for (int i = 0; i < 1000; i++) Info_SetLong(inf, ("Key" + std::to_string(i)).c_str(), i);

  // A full device behind standard output.
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  // Each write to this device fails with "No space left on device", as on a full disk.
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  dup2(full, STDOUT_FILENO);
  close(full);
  int result = Info_Write(inf, "stdout");
  // Copied at once, because later calls may replace the last error.
  std::string text = Info_ErrorText();
  __fpurge(stdout);  // what did not reach the full device must not reach the terminal
  // The error mark stays on the stream until cleared and would make later output look as if it had
  // failed too.
  clearerr(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(text, "File write error (No space left on device)");

  // A regular file that may not grow beyond 100 bytes.
  TempFolder dir;
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  // Only the soft limit is lowered, so the process may raise it again afterwards.
  small.rlim_cur = 100;
  // By default this signal ends the process; when it is ignored, the write returns an error that
  // the library can report.
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  result = Info_Write(inf, (dir / "big.info").c_str());
  text = Info_ErrorText();
  // The limit holds for the whole process, so it is lifted before the checks below can write
  // anything.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(text, "File write error (File too large)");
}

}  // namespace

// Info_WriteNew writes the same text that Info_Render returns, but only under a name that is still
// free, and it tells the caller which file it made.
TEST(InfofileWriteNew, CreatesExclusivelyWithTheRenderedText) {
  TempFolder dir;
  InfoHandle inf;
  Info_SetString(inf, "FileIdent", "Veltrane-Tire-TEVTIRE 2");
  Info_SetString(inf, "ITFName", " padded ");
  const std::string rendered = Info_Render(inf);
  EXPECT_EQ(rendered, "#INFOFILE1 - Do not remove this line!\nFileIdent = Veltrane-Tire-TEVTIRE 2\r\nITFName = \" padded \"\r\n");

  tInfoNewFile made;
  ASSERT_EQ(Info_WriteNew(inf, (dir / "new").c_str(), &made), 0);
  EXPECT_EQ(made.created, 1);
  struct stat st;
  ASSERT_EQ(stat((dir / "new").c_str(), &st), 0);
  // The inode number identifies the file that was created, independent of its name.
  EXPECT_EQ(made.ino, static_cast<unsigned long long>(st.st_ino));
  EXPECT_EQ(ReadWholeFile(dir / "new"), rendered);

  // A taken name, also a link to a file that does not exist yet, stays as it is.
  EXPECT_EQ(Info_WriteNew(inf, (dir / "new").c_str(), &made), -1);
  // errno is looked at right after the call, before other calls can change it.
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(made.created, 0);
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  EXPECT_EQ(Info_WriteNew(inf, (dir / "link").c_str(), &made), -1);
  // The link itself takes the name; had it been followed, the file it points to would now exist.
  EXPECT_FALSE(std::filesystem::exists(dir / "target"));
}

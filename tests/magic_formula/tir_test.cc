#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rolbench/magic_formula/magic_formula.h"
#include "magic_formula/mf_test_util.h"
#include "support/log_capture.h"

namespace {

using mftest::Data;

std::string Str(tInfo *inf, const char *key) {
  const char *v = InfoKey_StrDef(inf, key, nullptr);
  return v != nullptr ? v : "<missing>";
}

std::vector<std::string> Text(tInfo *inf, const char *key) {
  std::vector<std::string> lines;
  if (Info_GetText(inf, key, &lines) != 0) return {"<missing>"};
  return lines;
}

TEST(TirParse, SectionsNamesValuesAndTables) {
  LogCapture log;
  InfoHandle p;
  ASSERT_EQ(TIR_Read(p, Data("parser_cases.tir").c_str()), 0);
  EXPECT_EQ(log.text, "");

  const std::pair<const char *, const char *> expected[] = {
      {".TOP", "7"},  // a key before the first section starts with the dot
      {"MDI_Header.FILE_TYPE", "tir"},
      {"MDI_Header.FILE_VERSION", "2.9"},
      {"MDI_Header.FILE_FORMAT", "ASCII"},
      {"Model.PROPERTY_FILE_FORMAT", "MF_05"},
      {"Vertical.FNOMIN", "4000"},
      {"Vertical.VERTICAL_STIFFNESS", "2.1e5"},  // the <N> part is skipped
      {"COEFFICIENTS.X1", "1.5"},                // unknown section: its own prefix
      {"Shape.BELOW", "3"},                      // the line that ended the table
      {"Long.PCX1", "1.65"},
      {"Long.PCX2", ""},  // a word is no number
      {"Long.PDX1", "1.0"},
      {"Long.PTX1", "quoted"},
      {"Long.NAME_ONLY", ""},
  };
  for (const auto &[key, value] : expected) EXPECT_EQ(Str(p, key), value) << key;

  EXPECT_EQ(Text(p, "Description"),
            (std::vector<std::string>{"first comment row", "second row with a trailing blank", "unclosed row"}));
  EXPECT_EQ(Info_KeyKind(p, "MDI_Header.COMMENTS.comment_string"), No_Key);
  EXPECT_EQ(Text(p, "Shape.radial,width"),
            (std::vector<std::string>{"1.0    0.0", "1.0    0.4", "-0.5    1.0", "nil\t1.1"}));
  EXPECT_EQ(Str(p, "FileIdent"), "Veltrane-Tire-MagicFormula\t2");
}

TEST(TirParse, KeysOfTheParameterSetWin) {
  LogCapture log;
  InfoHandle p;
  Info_SetString(p, "Long.PCX1", "2.5");
  Info_SetText(p, "Description", {"own description"});
  Info_SetString(p, "FileIdent", "Veltrane-Tire-MF52 3");
  ASSERT_EQ(TIR_Read(p, Data("parser_cases.tir").c_str()), 0);
  EXPECT_EQ(Str(p, "Long.PCX1"), "2.5");
  EXPECT_EQ(Text(p, "Description"), std::vector<std::string>{"own description"});
  EXPECT_EQ(Str(p, "Long.PDX1"), "1.0");
  // FileIdent is always replaced.
  EXPECT_EQ(Str(p, "FileIdent"), "Veltrane-Tire-MagicFormula\t2");
}

TEST(TirParse, TableEndsAtEndOfFileAndEmptyLine) {
  LogCapture log;
  TempFolder dir;
  InfoHandle p;
  const std::string f = dir.Write("t.tir",
                                  "[SHAPE]\n{a}\n1 2\n\n3 4\n[X]\n{b}\n'q'\n\"r\"\n.5\n+1\nNIL\n");
  std::FILE *fp = std::fopen(f.c_str(), "r");
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(TIR_Parse(p, fp, f.c_str()), 0);
  std::fclose(fp);
  EXPECT_EQ(Text(p, "Shape.a"), std::vector<std::string>{"1 2"});
  // "3 4" after the empty line is no key line: a syntax error.
  const std::string warn = "WARNING\t\tTire MagicFormula: File " + f + ": Syntax error in line 5\n\n";
  EXPECT_EQ(log.text, warn);
  EXPECT_EQ(Text(p, "X.b"), (std::vector<std::string>{"'q'", "\"r\"", ".5", "+1", "NIL"}));
}

TEST(TirParse, LongLinesAreReadInPiecesOf255) {
  LogCapture log;
  TempFolder dir;
  InfoHandle p;
  // 255 characters make the first piece; the rest is read as the next line.
  const std::string name(240, 'A');
  const std::string line = name + " = 1.5 $" + std::string(300 - name.size() - 8, 'x') + "B = 2";
  ASSERT_GT(line.size(), 300u);
  const std::string f = dir.Write("long.tir", "[VERTICAL]\n" + line + "\nC = 3\n");
  std::FILE *fp = std::fopen(f.c_str(), "r");
  ASSERT_NE(fp, nullptr);
  TIR_Parse(p, fp, f.c_str());
  std::fclose(fp);
  EXPECT_EQ(Str(p, ("Vertical." + name).c_str()), "1.5");
  // The second piece "xxxx...B = 2" is a key line of its own; its name is its first word.
  EXPECT_EQ(Str(p, ("Vertical." + line.substr(255, line.find(" = 2") - 255)).c_str()), "2");
  EXPECT_EQ(Str(p, "Vertical.C"), "3");
  EXPECT_EQ(log.text, "");
}

TEST(TirParse, NamesAndValuesAreCut) {
  LogCapture log;
  TempFolder dir;
  InfoHandle p;
  const std::string longSection(100, 'S');
  const std::string longValue = "'" + std::string(200, 'v') + "'";
  const std::string f = dir.Write("cut.tir", "[" + longSection + "]\nK = " + longValue + "\n");
  std::FILE *fp = std::fopen(f.c_str(), "r");
  ASSERT_NE(fp, nullptr);
  TIR_Parse(p, fp, f.c_str());
  std::fclose(fp);
  EXPECT_EQ(Str(p, (std::string(63, 'S') + ".K").c_str()), std::string(127, 'v'));
}

// The warning limit of the error class: the first three syntax errors warn,
// the fourth counts as an error and says so once. The limit counts for the
// whole process; ctest runs every test in a process of its own.
TEST(TirParse, RepeatedSyntaxErrorsReachTheWarningLimit) {
  LogCapture log;
  TempFolder dir;
  InfoHandle p;
  const std::string f = dir.Write("bad.tir", "[MODEL]\nnoequals1\nnoequals2\nA = 1\nnoequals3\nnoequals4\nnoequals5\n");
  std::FILE *fp = std::fopen(f.c_str(), "r");
  ASSERT_NE(fp, nullptr);
  TIR_Parse(p, fp, f.c_str());
  std::fclose(fp);
  const std::string head = "Tire MagicFormula: File " + f + ": Syntax error in line ";
  EXPECT_EQ(log.text, "WARNING\t\t" + head + "2\n\n" + "WARNING\t\t" + head + "3\n\n" + "WARNING\t\t" + head +
                          "5\n\n" + "ERROR\t\t" + head + "6\n\n" + "ERROR\t\tToo many warnings\n" + "ERROR\t\t" +
                          head + "7\n\n");
  EXPECT_EQ(Log_WarningCount(), 3);
  EXPECT_EQ(Log_ErrorCount(), 2);
  EXPECT_EQ(Str(p, "Model.A"), "1");
}

// Rows of numbers outside a table (a table without its {name} line) are one
// syntax error per run of rows; any other line without "=" is one each. The
// rows right after [SHAPE] are its radial width table, as many files give it.
TEST(TirParse, TableRowsWithoutATableAreOneSyntaxError) {
  LogCapture log;
  TempFolder dir;
  InfoHandle p;
  const std::string f = dir.Write(
      "rows.tir", "[SHAPE]\n 1.0 0.0\n 1.0 0.2\n-0.9 1.0\n[MODEL]\nA = 1\n 2 3\n 4 5\nword\nword\nword\n");
  std::FILE *fp = std::fopen(f.c_str(), "r");
  ASSERT_NE(fp, nullptr);
  TIR_Parse(p, fp, f.c_str());
  std::fclose(fp);
  const std::string head = "WARNING\t\tTire MagicFormula: File " + f + ": Syntax error in line ";
  EXPECT_EQ(log.text, head + "7\n\n" + head + "9\n\n" + head + "10\n\n" + "ERROR\t\tTire MagicFormula: File " + f +
                          ": Syntax error in line 11\n\nERROR\t\tToo many warnings\n");
  EXPECT_EQ(Text(p, "Shape.radial,width"), (std::vector<std::string>{"1.0 0.0", "1.0 0.2", "-0.9 1.0"}));
  EXPECT_EQ(Str(p, "Model.A"), "1");
}

TEST(TirRead, FileThatCannotBeRead) {
  LogCapture log;
  TempFolder dir;
  InfoHandle p;
  const std::string missing = (dir.path() / "missing.tir").string();
  EXPECT_EQ(TIR_Read(p, missing.c_str()), -1);
  EXPECT_EQ(log.Take(), "ERROR\t\tTire MagicFormula: File " + missing + ": No such file or directory\n");
  EXPECT_EQ(TIR_Read(p, dir.path().c_str()), -1);
  EXPECT_EQ(log.Take(), "ERROR\t\tTire MagicFormula: File " + dir.path().string() + ": Is a directory\n");
}

struct HeaderCase {
  const char *fileType, *fileVersion, *fileFormat, *propertyFormat;  // null: key missing
  const char *message;                                                // null: accepted
  const char *hint;  // the line after the message: what would be accepted
};

constexpr const char *kTypeHint = "accepted FILE_TYPE: 'tir'";
constexpr const char *kVersionHint = "accepted FILE_VERSION: 2.x or 3.x (for example 3.0)";
constexpr const char *kFormatHint = "accepted FILE_FORMAT: 'ASCII'";
constexpr const char *kPropertyHint =
    "accepted PROPERTY_FILE_FORMAT in [MODEL]: 'MF_05', 'MF-TYRE', 'USER', 'SWIFT-TYRE', 'PAC2002'";
constexpr const char *kNoHeaderHint =
    "the file has no [MDI_HEADER] section (FILE_TYPE = 'tir', FILE_VERSION = 3.0, FILE_FORMAT = 'ASCII')";

class TirHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(TirHeader, Check) {
  const HeaderCase &c = GetParam();
  LogCapture log;
  InfoHandle p;
  if (c.fileType) Info_SetString(p, "MDI_Header.FILE_TYPE", c.fileType);
  if (c.fileVersion) Info_SetString(p, "MDI_Header.FILE_VERSION", c.fileVersion);
  if (c.fileFormat) Info_SetString(p, "MDI_Header.FILE_FORMAT", c.fileFormat);
  if (c.propertyFormat) Info_SetString(p, "Model.PROPERTY_FILE_FORMAT", c.propertyFormat);
  EXPECT_EQ(TIR_CheckHeader(p), c.message ? -1 : 0);
  EXPECT_EQ(log.text, c.message ? std::string("ERROR\t\tTire MagicFormula: ") + c.message + "\n" +
                                      "\t\tTire MagicFormula: " + c.hint + "\n"
                                : "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TirHeader,
    ::testing::Values(HeaderCase{"tir", "3.0", "ASCII", "MF_05", nullptr, nullptr},
                      HeaderCase{"tir", "2.9", "ASCII", "MF-TYRE", nullptr, nullptr},
                      HeaderCase{"tir", "2", "ASCII", "USER", nullptr, nullptr},
                      HeaderCase{"tir", "3.99", "ASCII", "SWIFT-TYRE", nullptr, nullptr},
                      HeaderCase{"TIR", "3.0", "ASCII", "MF_05", "Unsupported FILE_TYPE 'TIR'", kTypeHint},
                      HeaderCase{nullptr, "3.0", "ASCII", "MF_05", "Unsupported FILE_TYPE ''", kTypeHint},
                      HeaderCase{"tir", "4", "ASCII", "MF_05", "Unsupported FILE_VERSION '4'", kVersionHint},
                      HeaderCase{"tir", "1.0", "ASCII", "MF_05", "Unsupported FILE_VERSION '1.0'", kVersionHint},
                      HeaderCase{"tir", "-2.5", "ASCII", "MF_05", "Unsupported FILE_VERSION '-2.5'", kVersionHint},
                      HeaderCase{"tir", "1e999", "ASCII", "MF_05", "Unsupported FILE_VERSION '1e999'", kVersionHint},
                      HeaderCase{"tir", nullptr, "ASCII", "MF_05", "Unsupported FILE_VERSION ''", kVersionHint},
                      HeaderCase{"tir", "3.0", "ascii", "MF_05", "Unsupported FILE_FORMAT 'ascii'", kFormatHint},
                      // Exporters label their 5.2-family files PAC2002.
                      HeaderCase{"tir", "3.0", "ASCII", "PAC2002", nullptr, nullptr},
                      HeaderCase{"tir", "3.0", "ASCII", nullptr, "PROPERTY_FILE_FORMAT in [MODEL] is missing", kPropertyHint},
                      HeaderCase{"tir", "3.0", "ASCII", "MF_06", "Unsupported PROPERTY_FILE_FORMAT 'MF_06'",
                                 kPropertyHint},
                      // Only the first refused entry is reported.
                      HeaderCase{"x", "9", "y", "z", "Unsupported FILE_TYPE 'x'", kTypeHint},
                      // No header at all: the file lacks the section, not one value.
                      HeaderCase{nullptr, nullptr, nullptr, "MF_05", "Unsupported FILE_TYPE ''", kNoHeaderHint}),
    [](const auto &info) { return "Case" + std::to_string(info.index); });

// The public property files, each accepted or refused for the reason its
// header gives. The 60 psi truck file's header passes; the rows of its [SHAPE]
// table without a name line are one syntax warning.
TEST(TirPublicFiles, HeadersAcceptedOrRefused) {
  const std::string dir = std::string(ROLBENCH_SHARED_DATA) + "/public/tir";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "public tire property files not found in " << dir;
  struct Case {
    const char *name;
    int rc;
    const char *message;  // part of an error line; null: no error
  };
  const Case cases[] = {
      {"MagicFormula52_Parameters.tir", 0, nullptr},
      {"MagicFormula61_Parameters.tir", 0, nullptr},
      {"335_65R22_5_G275MSA_60psi.tir", 0, nullptr},
      {"335_65R22_5_G275MSA_95psi.tir", -1, "Tire MagicFormula: Unsupported FILE_TYPE ''\n"},
      {"mf_185_80R14.tir", 0, nullptr},
      {"pacejka_tir52.tir", -1, "Tire MagicFormula: Unsupported FILE_VERSION '1.0'\n"},
      {"obfuscated_v52.tir", -1, "Tire MagicFormula: PROPERTY_FILE_FORMAT in [MODEL] is missing\n"},
      {"obfuscated.tir", -1, "Tire MagicFormula: PROPERTY_FILE_FORMAT in [MODEL] is missing\n"},
  };
  for (const Case &c : cases) {
    LogCapture log;
    InfoHandle p;
    const long errors0 = Log_ErrorCount();
    EXPECT_EQ(TIR_Read(p, (dir + "/" + c.name).c_str()), c.rc) << c.name;
    if (c.message) {
      EXPECT_NE(log.text.find(c.message), std::string::npos) << c.name << ": " << log.text;
      EXPECT_NE(Log_ErrorCount(), errors0) << c.name;
    } else {
      EXPECT_EQ(Log_ErrorCount(), errors0) << c.name << ": " << log.text;
    }
  }
}

}  // namespace

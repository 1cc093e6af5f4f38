/*
 * Exercises the TYDEX reader from single lines up to whole main files, mostly by writing small
 * texts into a scratch folder, reading them and comparing the stored columns, ranges, messages and
 * error flag. Chan and Param put fields into their fixed columns, Line and ReadLines serve the
 * tests of the lower layers, and ReadMain goes through ReadMeasMain. A MsgCapture is set up before
 * the calls whose messages and flag a test checks. Expected numbers are worked out from the input
 * rows or come from the analytic tire in tydexgen.
 */
#include "tydex.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "spline_support.h"
#include "rolbench/spline_tire/tevtire.h"
#include "tydex_gen.h"

namespace {

// The macro must be a string literal, because the folder name is joined to it by literal
// concatenation at compile time.
const std::string kData = ROLBENCH_TEST_DATA "/spline_tire/";
const std::string kShared = ROLBENCH_SHARED_DATA "/synthetic/";
// The short factor that unit2si gives for deg. Expected angles must use it: pi/180 differs by
// about 3 parts in 10^8, far more than the 4 units in the last place that EXPECT_DOUBLE_EQ
// accepts.
constexpr double kDeg = 0.017453292;

// Channel line with name, unit, factor and offsets in their columns.
std::string Chan(const std::string &name, const std::string &unit = "", const std::string &f = "",
                 const std::string &o1 = "", const std::string &o2 = "") {
  // resize cuts as well as fills: a name over 40 characters or a unit over 10 loses its end, so
  // the fields behind it keep their columns.
  auto pad = [](std::string s, size_t w) {
    s.resize(w, ' ');
    return s;
  };
  // Counted from 0, the name starts at column 0, the unit at 40, the factor at 50, the first
  // offset at 60 and the second at 70. Trailing blanks are stripped afterwards, so a channel with
  // few fields gives a short line that ends inside the column layout.
  std::string l = pad(name, 40) + pad(unit, 10) + pad(f, 10) + pad(o1, 10) + o2;
  while (!l.empty() && l.back() == ' ') l.pop_back();
  return l + "\n";
}

// The line as the reader delivers it, without line end.
std::string Line(std::string chanLine) {
  // Takes off the line end that Chan appends; the string must not be empty.
  chanLine.pop_back();
  return chanLine;
}

// Parameter line: key, unit, value and factor in their columns.
std::string Param(const std::string &key, const std::string &unit, const std::string &value,
                  const std::string &factor = "") {
  // Counted from 0, the unit starts at column 40, the value at 50 and the factor at 60. Unlike
  // Chan, the result carries no line end, so tests that build a file from it add one themselves.
  std::string l = key;
  l.resize(40, ' ');
  l += unit;
  l.resize(50, ' ');
  l += value;
  // Without a factor the value is not cut at column 60, so a long text keeps its full length. A
  // factor made of blanks is not empty and is written, which gives a blank factor field.
  if (!factor.empty()) {
    l.resize(60, ' ');
    l += factor;
  }
  return l;
}

// Collects what TydexReader delivers until Next returns false, be it at the end of the file or at
// a line it refuses. The reader works on fp, so fp is closed only after the last Next.
std::vector<std::string> ReadLines(const std::string &text) {
  TempFolder dir;
  const std::string path = dir / "lines.tdx";
  EXPECT_TRUE(tydexgen::WriteFile(path, text));
  std::FILE *fp = std::fopen(path.c_str(), "r");
  TydexReader rd(fp);
  std::vector<std::string> lines;
  std::string line;
  while (rd.Next(line)) lines.push_back(line);
  std::fclose(fp);
  return lines;
}

// Reads `text` as a main file in a scratch folder.
st_MeasData ReadMain(const std::string &text, TempFolder &dir, const std::string &name = "m.tdx") {
  // The caller owns the folder, so files named in a **DATA row can be put next to the main file
  // beforehand.
  const std::string path = dir / name;
  EXPECT_TRUE(tydexgen::WriteFile(path, text));
  st_MeasData data;
  ReadMeasMain(path, data);
  return data;
}

// Longer words still match their keyword ("**DATASET", "**ENDE"), shorter ones do not ("**DAT").
// The two failures differ: SEC_None means a line opened by ** with an unknown keyword, -1 a line
// that is no keyword line at all, such as "* DATA".
TEST(TydexSection, KeywordsByPrefixWithoutCase) {
  const struct {
    const char *line;
    int section;
  } cases[] = {
      {"**HEADER", SEC_Header},          {"  **header", SEC_Header},
      {"**COMMENTS", SEC_Comments},      {"**CONSTANTS", SEC_Constants},
      {"**MeasurChannels", SEC_MeasurChannels}, {"**CHANNELS", SEC_Channels},
      {"**MEASURDATA 4", SEC_MeasurData}, {"**data", SEC_Data},
      {"**DATA", SEC_Data},              {"**DATASET", SEC_Data},
      {"**DATAFILE", SEC_Data},          {"**MODELDEFINITION", SEC_ModelDefinition},
      {"**MODELPARAMETERS", SEC_ModelParameters}, {"**MODELCOEFFICIENTS", SEC_ModelCoefficients},
      {"**MODELCHANNELS", SEC_ModelChannels}, {"**MODELOUTPUTS", SEC_ModelOutputs},
      {"**MODELEND", SEC_ModelEnd},      {"**END", SEC_End},
      {"**ENDE", SEC_End},               {"**DAT", SEC_None},
      {"**", SEC_None},                  {"**UNKNOWN", SEC_None},
      {"* DATA", -1},                   {"MEASURDATA", -1},
  };
  for (const auto &c : cases) EXPECT_EQ(TydexSection(c.line), c.section) << c.line;
}

// Trailing blanks and the carriage return go, leading blanks stay because fields are found by
// column. A ! or $ makes a comment only at the start of a line, so the one in the indented line is
// delivered as text.
TEST(TydexReader, TrimsSkipsCommentsAndKeepsLastLineWithoutLineEnd) {
  MsgCapture msgs;
  const std::vector<std::string> lines =
      ReadLines("first  \r\n! comment\n$ comment\n\n   \r\n  indented ! no comment\nlast");
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "  indented ! no comment", "last"}));
  EXPECT_TRUE(msgs.entries().empty());
}

// A tab would shift every field behind it. Reading therefore stops at that line: "three" is never
// delivered, although its own line is in order.
TEST(TydexReader, TabEndsTheFileWithFatalMessage) {
  MsgCapture msgs;
  const std::vector<std::string> lines = ReadLines("one\nt\tw o\nthree\n");
  EXPECT_EQ(lines, std::vector<std::string>{"one"});
  EXPECT_EQ(msgs.Count(TM_Fatal,
                       "Tabs found in line: \n       t\tw o\n   TYDEX file format do not allow "
                       "tabs,\n   please convert all tabs to blanks but keep the column oriented "
                       "format.\n"),
            1);
  EXPECT_EQ(TevTire_ErrFlag(), 101);
}

// 2500 characters arrive as 1023 + 1023 + 454. No message tells of the split, so a caller sees the
// pieces as separate lines.
TEST(TydexReader, LongLinesComeInPiecesOfTheLimit) {
  MsgCapture msgs;
  const std::string longLine(2500, 'x');
  const std::vector<std::string> lines = ReadLines(longLine + "\nnext\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].size(), 1023u);
  EXPECT_EQ(lines[1].size(), 1023u);
  EXPECT_EQ(lines[2].size(), 2500u - 2046u);
  EXPECT_EQ(lines[3], "next");
}

TEST(StoreChan, FieldsFromTheirColumns) {
  MsgCapture msgs;
  st_ChanList list;
  StoreChan(Line(Chan("SLIPANGL", "deg", "2.0", "0.5", "-1.0")), list);
  StoreChan(Line(Chan("FZW", "kN")), list);
  // Text from the eleventh character on is not taken as part of the name, hence "FYW" and no
  // message about blanks. The line ends before the unit column, which leaves all factors at 1.
  StoreChan("FYW       short line", list);
  // A factor field of blanks counts as 1, not as 0 (which would zero the channel).
  StoreChan(Line(Chan("MZW", "Nm", "          ", "3")), list);
  // Text that is no number counts as 0, unlike a blank field, so this channel would read as zero;
  // no message is given.
  StoreChan(Line(Chan("MXW", "Nm", "abc")), list);
  ASSERT_EQ(list.chan.size(), 5u);
  EXPECT_EQ(list.chan[0].name, "SLIPANGL");
  EXPECT_EQ(list.chan[0].unitFactor, 0.017453292);
  EXPECT_EQ(list.chan[0].factor, 2.0);
  EXPECT_EQ(list.chan[0].offset1, 0.5);
  EXPECT_EQ(list.chan[0].offset2, -1.0);
  EXPECT_EQ(list.chan[1].unitFactor, 1000.0);
  EXPECT_EQ(list.chan[1].factor, 1.0);
  EXPECT_EQ(list.chan[2].name, "FYW");
  EXPECT_EQ(list.chan[2].unitFactor, 1.0);
  EXPECT_EQ(list.chan[3].factor, 1.0);
  EXPECT_EQ(list.chan[3].offset1, 3.0);
  EXPECT_EQ(list.chan[4].factor, 0.0);
  EXPECT_TRUE(msgs.entries().empty());
  EXPECT_EQ(TevTire_ErrFlag(), 0);
}

// The channel is kept despite the error, so the channels after it still line up with their values
// in the data rows.
TEST(StoreChan, BlankInNameIsAnErrorButStored) {
  MsgCapture msgs;
  st_ChanList list;
  StoreChan(Line(Chan("FY W", "N")), list);
  ASSERT_EQ(list.chan.size(), 1u);
  EXPECT_EQ(msgs.Count(TM_Error,
                       "StoreChan: Wrong channel name (blanks in name identified): name = FY W\n"),
            1);
  EXPECT_EQ(TevTire_ErrFlag(), 101);
}

TEST(StoreData, RowsOfFileNamesAndMissingCells) {
  MsgCapture msgs;
  st_DataTable t;
  t.nValuesPerRow = 3;
  // Three cells are expected per row: the fourth name is dropped without a message, as names[0]
  // shows.
  StoreData("a.tdx b.tdx c.tdx d.tdx", t);
  StoreData("a.tdx b.tdx", t);  // only the last cell is missing: no message
  EXPECT_TRUE(msgs.entries().empty());
  // Two missing cells give the error, but the short row is stored all the same, so a user of names
  // must not count on three cells per row.
  StoreData("a.tdx", t);
  ASSERT_EQ(t.names.size(), 3u);
  EXPECT_EQ(t.names[0], (std::vector<std::string>{"a.tdx", "b.tdx", "c.tdx"}));
  EXPECT_EQ(t.names[2], std::vector<std::string>{"a.tdx"});
  EXPECT_EQ(msgs.Count(TM_Error, "StoreData: \nError during reading **DATA - inputs,\n"
                                 "    more **CHANNELS than **DATA defined.\n"),
            1);
}

TEST(TireParam, KeysUnitsFactorsAndDerivedDefaults) {
  MsgCapture msgs;
  st_TireParam p;
  TireParam_Init(p, "dir/tire.tdx");
  EXPECT_EQ(p.ITFITFIL, "dir/tire.tdx.it");
  // The rolling radius default follows from the diameter default: 0.6464 * 0.95 / 2 = 0.30704.
  EXPECT_DOUBLE_EQ(p.NOMDIAME, 0.6464);
  EXPECT_DOUBLE_EQ(p.KROLRAD, 0.30704);
  // Mixes the cases a parameter line can meet: keys and units in either case, zero or negative
  // sizes that call for a default, a blank factor, a missing value, texts and an unknown key.
  TireParam_Apply(p, {
                         Param("INFLPRES", "bar", "2.2"),
                         Param("intytemp", "deg C", "20"),
                         Param("AMBITEMP", "DEG C", "10", "2"),
                         Param("NOMWIDTH", "mm", "205"),
                         Param("ASPRATIO", "%", "55"),
                         Param("NOMDIAME", "", "0"),
                         Param("RIMDIAM", "", "-1"),
                         Param("KROLRAD", "m", "0.3", "    "),
                         Param("ITTIROMY", "", "0"),
                         Param("ITVS", "N/mm", ""),  // no value: left as it is
                         Param("ITSRHO", "", "1e-3"),
                         Param("ITCTSCYN", "", "YES"),
                         Param("IDENTITY", "", "  my tyre 205/55"),
                         Param("PARTNUM", "", ""),
                         Param("UNKNOWNK", "zz", "5"),
                     });
  EXPECT_DOUBLE_EQ(p.INFLPRES, 220000.0);
  EXPECT_DOUBLE_EQ(p.INTYTEMP, 293.15);
  // The factor acts before the shift to kelvin: 10 * 2 + 273.15 = 293.15. The other order would
  // give 566.3.
  EXPECT_DOUBLE_EQ(p.AMBITEMP, 293.15);
  EXPECT_DOUBLE_EQ(p.NOMWIDTH, 0.205);
  EXPECT_DOUBLE_EQ(p.ASPRATIO, 0.55);
  // A diameter of 0 is replaced by one built from width, aspect ratio and rim: 2 * 0.55 * 0.205 +
  // 0.4064 = 0.6319. The rim used is the default 0.4064, not the -1 of the input.
  EXPECT_DOUBLE_EQ(p.NOMDIAME, 2 * 0.55 * 0.205 + 0.4064);
  EXPECT_DOUBLE_EQ(p.RIMDIAM, 0.4064);
  EXPECT_DOUBLE_EQ(p.KROLRAD, 0.3);
  EXPECT_EQ(p.ITTIROMY, 1e-5);
  EXPECT_EQ(p.ITVS, 200000.0);
  EXPECT_EQ(p.ITSRHO, 1e-3);
  EXPECT_TRUE(p.ITCTSCYN);
  // Texts keep their leading blanks and run on past column 60, where a number would have its
  // factor field.
  EXPECT_EQ(p.IDENTITY, "  my tyre 205/55");
  EXPECT_EQ(p.PARTNUM, "");
  // The unknown key UNKNOWNK is passed over before its unit is looked up; "zz" would otherwise
  // bring the fatal unknown unit message.
  EXPECT_TRUE(msgs.entries().empty());
  EXPECT_EQ(TevTire_ErrFlag(), 0);

  // Works on the values left by the first call, so the derived radius uses the diameter 0.6319:
  // 0.6319 * 0.95 / 2 = 0.30015. The unknown unit sets the flag, yet the value is still stored
  // with factor 1.
  TireParam_Apply(p, {Param("KROLRAD", "", "0"), Param("OVALLDIA", "furlong", "1")});
  EXPECT_DOUBLE_EQ(p.KROLRAD, p.NOMDIAME * 0.95 * 0.5);
  EXPECT_EQ(p.OVALLDIA, 1.0);
  EXPECT_EQ(TevTire_ErrFlag(), 101);
}

TEST(MeasFile, ValueConversionAndValuesSpreadOverLines) {
  MsgCapture msgs;
  TempFolder dir;
  // Ten channels, four values per text line: every row takes three lines.
  std::string t = "**MEASURCHANNELS\n" + Chan("SLIPANGL", "deg", "2", "0", "0") +
                  Chan("FZ", "kN", "1", "0.5", "100") + Chan("FY", "N");
  for (int k = 0; k < 7; ++k) t += Chan(std::string("EXTRA") + std::to_string(k), "N");
  t += "**MEASURDATA 4\n";
  // The lines of a row hold 4, 4 and 2 values. The comment line between them must not count as one
  // of the three, or the second row would start at the wrong value.
  t += "1.5 2 -100 9\n9 9 9 9\n! comment inside a row\n9 9\n";
  t += "-1.0 3 200 9\n9 9 9 9\n9 9\n";
  const std::string path = dir / "spread.tdx";
  ASSERT_TRUE(tydexgen::WriteFile(path, t));
  st_TireParam p;
  st_XForce x;
  st_YForce y;
  ReadMeasFile(path, p, x, y);
  ASSERT_EQ(y.Count(COL_Force), 2);
  EXPECT_EQ(y.col[COL_Slip][0], 1.5 * 2 * 0.017453292);
  EXPECT_EQ(y.col[COL_Slip][1], -1.0 * 2 * 0.017453292);
  // Order of the conversion: first offset, factor, second offset, then the unit. Here (2 + 0.5) *
  // 1 + 100 = 102.5 kN, stored as 102500 N.
  EXPECT_DOUBLE_EQ(y.col[COL_Load][0], ((2 + 0.5) * 1 + 100) * 1000);
  EXPECT_EQ(y.col[COL_Force][1], 200.0);
  EXPECT_EQ(y.Count(COL_Third), 0);
  EXPECT_EQ(y.Count(COL_Mz), 0);
  // total stands one above the number of points: 3 for these two rows, and 46 for the 45 lateral
  // points of the main file test below.
  EXPECT_EQ(y.total, 3);
  EXPECT_EQ(x.Count(COL_Force), 0);
  EXPECT_TRUE(msgs.entries().empty());
}

// Without a line end behind it the final row could get lost at the end of the file; the count of 2
// and the force of -900 show that it is stored.
TEST(MeasFile, LastLineWithoutLineEndIsStored) {
  MsgCapture msgs;
  st_TireParam p;
  st_XForce x;
  st_YForce y;
  ReadMeasFile(kData + "no_line_end.tdx", p, x, y);
  ASSERT_EQ(y.Count(COL_Force), 2);
  EXPECT_EQ(y.col[COL_Force][1], -900.0);
  EXPECT_EQ(y.maximum[COL_Load], 4000.0);
}

// The reader's stop acts like the end of the file: the row read before the tab is stored, and
// ReadMeasFile returns normally instead of ending the process.
TEST(MeasFile, TabStopsTheFileButKeepsTheBlockRead) {
  MsgCapture msgs;
  st_TireParam p;
  st_XForce x;
  st_YForce y;
  ReadMeasFile(kData + "tabs.tdx", p, x, y);
  EXPECT_EQ(y.Count(COL_Force), 1);
  EXPECT_EQ(TevTire_ErrFlag(), 101);
  EXPECT_EQ(msgs.Texts(TM_Fatal).size(), 1u);
}

// Four blocks with one defect each in the first, second and fourth. Block 3 also has a row with a
// surplus value, 777, which is ignored without a message.
TEST(MeasFile, BlocksWithoutSlipOrLoadAreNotStored) {
  MsgCapture msgs;
  TempFolder dir;
  const std::string t = "**MEASURCHANNELS\n" + Chan("FZ", "N") + Chan("FY", "N") +
                        "**MEASURDATA\n1000 -50\n"
                        "**MEASURCHANNELS\n" + Chan("LONGSLIP", "%") + Chan("FX", "N") +
                        "**MEASURDATA\n5 100\n"
                        "**MEASURCHANNELS\n" + Chan("LONGSLIP", "%") + Chan("FZ", "N") +
                        Chan("FX", "N") + "**MEASURDATA\n5 1000 100\n10 2000 300 777\n"
                        "**MEASURCHANNELS\n" + Chan("LONGSLIP", "%") + Chan("FZ", "N") +
                        Chan("FX", "N") + "**MEASURDATA\n20 3000\n30 4000 500\n";
  const std::string path = dir / "blocks.tdx";
  ASSERT_TRUE(tydexgen::WriteFile(path, t));
  st_TireParam p;
  st_XForce x;
  st_YForce y;
  ReadMeasFile(path, p, x, y);
  EXPECT_EQ(y.Count(COL_Force), 0);
  ASSERT_EQ(x.Count(COL_Force), 3);
  // Blocks 3 and 4 append to the same columns. The short row "20 3000" is dropped whole and does
  // not borrow values from the next line, so 30 % still pairs with 4000 N and 500 N.
  EXPECT_EQ(x.col[COL_Slip], (std::vector<double>{5 * 0.01, 10 * 0.01, 30 * 0.01}));
  EXPECT_EQ(x.minimum[COL_Load], 1000.0);
  EXPECT_EQ(x.maximum[COL_Force], 500.0);
  // The block numbers count the rejected blocks too, so they match the order in the file.
  EXPECT_EQ(msgs.Texts(TM_Error),
            (std::vector<std::string>{
                "StoreBlock: No SLIPANGL channel in block 1 of file " + path +
                    ", block not stored\n",
                "StoreBlock: No FZ channel in block 2 of file " + path + ", block not stored\n",
                "ReadMeasData: 1 rows of block 4 in file " + path +
                    " have fewer values than channels and are not stored\n"}));
  // An error message alone does not raise the flag: lost blocks and rows leave it at 0, whereas a
  // blank in a channel name sets it to 101.
  EXPECT_EQ(TevTire_ErrFlag(), 0);
}

// Row i of every filled column must belong to the same point. When block 2 brings a column that
// block 1 lacked, that column first gets a 0 for each of the two earlier rows; otherwise the
// camber of the third point would land on the first.
TEST(MeasFile, ColumnsOfLaterBlocksStayOnTheRowsOfTheirPoints) {
  MsgCapture msgs;
  TempFolder dir;
  // Block 1 has neither inclination nor aligning torque; block 2 has both.
  const std::string t = "**MEASURCHANNELS\n" + Chan("SLIPANGL", "deg") + Chan("FZ", "N") + Chan("FY", "N") +
                        "**MEASURDATA\n1 1000 -100\n2 2000 -200\n"
                        "**MEASURCHANNELS\n" + Chan("SLIPANGL", "deg") + Chan("INCLANGL", "deg") +
                        Chan("FZ", "N") + Chan("FY", "N") + Chan("MZ", "Nm") +
                        "**MEASURDATA\n3 2 3000 -300 30\n";
  const std::string path = dir / "gaps.tdx";
  ASSERT_TRUE(tydexgen::WriteFile(path, t));
  st_TireParam p;
  st_XForce x;
  st_YForce y;
  ReadMeasFile(path, p, x, y);
  ASSERT_EQ(y.Count(COL_Force), 3);
  EXPECT_EQ(y.Count(COL_Third), 3);
  EXPECT_EQ(y.Count(COL_Mz), 3);
  EXPECT_EQ(y.col[COL_Third], (std::vector<double>{0, 0, 2 * kDeg}));
  EXPECT_EQ(y.col[COL_Mz], (std::vector<double>{0, 0, 30}));
  // The rows filled in for the first block do not count for the ranges.
  EXPECT_DOUBLE_EQ(y.minimum[COL_Third], 2 * kDeg);
  // With the filled-in zeros counted, this minimum would be 0 instead of 30.
  EXPECT_EQ(y.minimum[COL_Mz], 30.0);
  EXPECT_EQ(y.col[COL_Load], (std::vector<double>{1000, 2000, 3000}));
}

// Without FX or FY the reader cannot tell a lateral from a longitudinal block, so this ends the
// run, unlike a missing slip or load channel, which only costs the block.
TEST(MeasFile, BlockWithoutForceChannelEndsTheProcess) {
  MsgCapture msgs;
  TempFolder dir;
  const std::string path = dir / "noforce.tdx";
  ASSERT_TRUE(tydexgen::WriteFile(path, "**MEASURCHANNELS\n" + Chan("SLIPANGL", "deg") +
                                            Chan("FZ", "N") + "**MEASURDATA\n1 2\n"));
  st_TireParam p;
  st_XForce x;
  st_YForce y;
  // In the tests the process exit arrives as a thrown st_Exit, so its status can be checked; FAIL
  // catches a call that returns normally.
  try {
    ReadMeasFile(path, p, x, y);
    FAIL() << "no exit";
  } catch (const st_Exit &e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(msgs.Texts(TM_Fatal), std::vector<std::string>{
                                      "Either FX nor FY specified, please correct the "
                                      "**MEASURCHANNELS"});
}

// A folder and a device are refused as well as a missing file, each with its own reason in the
// message. Both entry points, ReadMeasFile and ReadMeasMain, have to end the run.
TEST(MeasFile, UnreadableFilesEndTheProcess) {
  TempFolder dir;
  st_TireParam p;
  st_XForce x;
  st_YForce y;
  const struct {
    std::string name;
    std::string reason;
  } cases[] = {{dir / "missing.tdx", "No such file or directory"},
               {dir.path(), "Is a directory"},
               {"/dev/null", "Not a regular file"}};
  for (const auto &c : cases) {
    MsgCapture msgs;
    EXPECT_THROW(ReadMeasFile(c.name, p, x, y), st_Exit);
    // Compared before ReadMeasMain is called, so the single expected text belongs to ReadMeasFile
    // alone.
    EXPECT_EQ(msgs.Texts(TM_Fatal), std::vector<std::string>{"Could not open file " + c.name +
                                                             ": " + c.reason + "\n"});
    st_MeasData data;
    EXPECT_THROW(ReadMeasMain(c.name, data), st_Exit);
  }
}

TEST(MeasFile, AxisSystemWConvertsTorquesLoadsAndForces) {
  MsgCapture msgs;
  st_TireParam p;
  // The radius must be in p before the file is read, because the conversion of MX uses it as the
  // lever arm of the side force.
  TireParam_Apply(p, {Param("KROLRAD", "m", "0.3")});
  st_XForce x;
  st_YForce y;
  ReadMeasFile(kData + "axis_w.tdx", p, x, y);
  ASSERT_EQ(y.Count(COL_Force), 2);
  EXPECT_EQ(y.axisSystem, 3);
  EXPECT_EQ(y.thirdKind, 0);
  // Each row holds the values as measured: camber in deg, load, side force, aligning torque and
  // overturning torque.
  const double in[2][5] = {{2.0, 4000, -1000, 50, 10}, {-3.0, 2000, 600, -20, -5}};
  for (int i = 0; i < 2; ++i) {
    const double g = in[i][0] * kDeg, fz = in[i][1], fy = in[i][2], mz = in[i][3], mx = in[i][4];
    // The bracket equals the converted side force. For the first row it is -1000 * cos 2° + 4000 *
    // sin 2° = -859.8 N, so the torque becomes -859.8 * 0.3 + 10 = -247.9 N m.
    EXPECT_DOUBLE_EQ(y.col[COL_Mx][i], (fy * std::cos(g) + fz * std::sin(g)) * 0.3 + mx);
    EXPECT_DOUBLE_EQ(y.col[COL_Mz][i], mz / std::cos(g));
    EXPECT_DOUBLE_EQ(y.col[COL_Load][i], std::cos(g) * fz - std::sin(g) * fy);
    EXPECT_DOUBLE_EQ(y.col[COL_Force][i], std::sin(g) * fz + std::cos(g) * fy);
  }
  // Ranges must follow the converted values: about 2028.7 N for the second row and 4032.5 N for
  // the first, not the 2000 and 4000 N of the file.
  EXPECT_EQ(y.minimum[COL_Load], y.col[COL_Load][1]);
  EXPECT_EQ(y.maximum[COL_Load], y.col[COL_Load][0]);
  EXPECT_EQ(y.minimum[COL_Force], y.col[COL_Force][0]);
  EXPECT_EQ(y.maximum[COL_Mx], y.col[COL_Mx][1]);
}

// Names ending in H and W are mixed in one block, which still ends up as axis system 3 and is
// converted with the same formulas. With no MX channel the overturning torque column stays empty
// rather than being filled from the force.
TEST(MeasFile, AxisSystemHAndStoresWithoutCamberTorque) {
  MsgCapture msgs;
  TempFolder dir;
  const std::string path = dir / "h.tdx";
  ASSERT_TRUE(tydexgen::WriteFile(
      path, "**MEASURCHANNELS\n" + Chan("SLIPANGL", "deg") + Chan("INCLANGL", "deg") +
                Chan("FZH", "N") + Chan("FYW", "N") + Chan("MZH", "Nm") +
                "**MEASURDATA\n1 4 3000 -700 30\n"));
  st_TireParam p;
  st_XForce x;
  st_YForce y;
  ReadMeasFile(path, p, x, y);
  const double g = 4 * kDeg;
  EXPECT_EQ(y.axisSystem, 3);
  EXPECT_EQ(y.Count(COL_Mx), 0);
  EXPECT_DOUBLE_EQ(y.col[COL_Mz][0], 30 / std::cos(g));
  EXPECT_DOUBLE_EQ(y.col[COL_Force][0], std::sin(g) * 3000 - std::cos(g) * 700);
}

// The W names ask for a rotation by the camber angle, but the third channel is no angle here.
// Taking 0.5 as one would falsify the forces, so they stay as read.
TEST(MeasFile, AdditionalParameterIsNotConverted) {
  MsgCapture msgs;
  TempFolder dir;
  const std::string path = dir / "add.tdx";
  ASSERT_TRUE(tydexgen::WriteFile(
      path, "**MEASURCHANNELS\n" + Chan("SLIPANGL", "deg") + Chan("ADDPARAM", "-") +
                Chan("FZW", "N") + Chan("FYW", "N") + "**MEASURDATA\n1 0.5 3000 -700\n"));
  st_TireParam p;
  st_XForce x;
  st_YForce y;
  ReadMeasFile(path, p, x, y);
  EXPECT_EQ(y.thirdKind, 1);
  EXPECT_EQ(y.col[COL_Load][0], 3000.0);
  EXPECT_EQ(y.col[COL_Force][0], -700.0);
}

// Follows a main file through its table to two measurement files: (2 + 1) loads * 5 slips * 3
// cambers give 45 lateral points, 2 loads * 3 slips give 6 longitudinal ones.
TEST(MainFile, DataTableInMixedUnitsFromAnotherFolder) {
  MsgCapture msgs;
  TempFolder dir;
  std::filesystem::create_directory(dir / "sub");
  tydexgen::Block lat;
  lat.loadsKN = {2, 4};
  lat.slips = {-4, -1, 0, 1, 4};
  lat.cambersDeg = {-1, 0, 1};
  tydexgen::Block lat2 = lat;
  lat2.loadsKN = {6};
  lat2.valuesPerLine = 4;
  tydexgen::Block lon;
  lon.lateral = false;
  lon.loadsKN = {3, 5};
  lon.slips = {-20, 0, 10};
  ASSERT_TRUE(tydexgen::WriteFile(dir / "sub/lat.tdx", tydexgen::MeasText({lat, lat2}, false)));
  ASSERT_TRUE(tydexgen::WriteFile(dir / "sub/lon.tdx", tydexgen::MeasText({lon}, true)));
  ASSERT_TRUE(tydexgen::WriteFile(dir / "sub/main.tdx",
                                  tydexgen::MainText({"lat.tdx", "lon.tdx"})));
  // The names of the table are found next to the main file, whatever the
  // working folder is.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  st_MeasData d;
  ReadMeasMain("sub/main.tdx", d);
  // The working folder belongs to the whole process, so it is set back right after the read; later
  // tests would otherwise inherit a scratch folder.
  std::filesystem::current_path(cwd);

  EXPECT_EQ(msgs.Count(TM_Info, "Longitudinal force (measured points): 6\n"
                                "Lateral force (measured points):      45\n"),
            1);
  EXPECT_EQ(msgs.Count(TM_Info, "TevTire version 4.3.18"), 1);
  const st_YForce &y = d.yForce;
  for (int c : {COL_Slip, COL_Third, COL_Load, COL_Force, COL_Mz, COL_Mx}) EXPECT_EQ(y.Count(c), 45);
  EXPECT_EQ(y.total, 46);
  EXPECT_EQ(y.thirdKind, 0);
  EXPECT_EQ(d.thirdKind, 0);
  EXPECT_DOUBLE_EQ(y.minimum[COL_Slip], -4 * kDeg);
  EXPECT_DOUBLE_EQ(y.maximum[COL_Third], 1 * kDeg);
  EXPECT_DOUBLE_EQ(y.minimum[COL_Load], 2000.0);
  EXPECT_DOUBLE_EQ(y.maximum[COL_Load], 6000.0);
  // Plain axis system: the forces are the truth at the points read.
  EXPECT_NEAR(y.maximum[COL_Force], tydexgen::Fy(6000, -4 * kDeg, -1 * kDeg), 1e-5);
  // The analytic side force falls with rising slip and camber, so the extremes sit at opposite
  // corners of the grid, at the highest load. The tolerance allows for numbers that went through
  // text.
  EXPECT_NEAR(y.minimum[COL_Force], tydexgen::Fy(6000, 4 * kDeg, 1 * kDeg), 1e-5);
  const st_XForce &x = d.xForce;
  EXPECT_EQ(x.Count(COL_Force), 6);
  // The longitudinal block has no cambers and hence no INCLANGL channel, so its third column stays
  // empty instead of holding zeros.
  EXPECT_EQ(x.Count(COL_Third), 0);
  EXPECT_EQ(x.Count(COL_Mz), 0);
  EXPECT_DOUBLE_EQ(x.minimum[COL_Slip], -0.2);
  EXPECT_DOUBLE_EQ(x.maximum[COL_Slip], 0.1);
  EXPECT_DOUBLE_EQ(x.maximum[COL_Load], 5000.0);
  EXPECT_NEAR(x.maximum[COL_Force], tydexgen::Fx(5000, 0.1), 1e-5);
  // Constants of the main file, in SI units.
  EXPECT_DOUBLE_EQ(d.param.OVALLDIA, tydexgen::kDiameter);
  EXPECT_DOUBLE_EQ(d.param.NOMDIAME, tydexgen::kDiameter);
  EXPECT_DOUBLE_EQ(d.param.RIMDIAM, tydexgen::kRimDiameter);
  EXPECT_DOUBLE_EQ(d.param.KROLRAD, tydexgen::kRollRadius);
  EXPECT_DOUBLE_EQ(d.param.ITVS, 250000.0);
  EXPECT_DOUBLE_EQ(d.param.INFLPRES, 220000.0);
  EXPECT_EQ(d.param.IDENTITY, "analytic test tyre");
  // The name is built from the path as passed in, so it stays relative to the working folder.
  EXPECT_EQ(d.param.ITFITFIL, "sub/main.tdx.it");
  EXPECT_EQ(d.header.size(), 1u);
  EXPECT_TRUE(msgs.Texts(TM_Error).empty());
  EXPECT_TRUE(msgs.Texts(TM_Fatal).empty());
  EXPECT_EQ(TevTire_ErrFlag(), 0);
}

// The same file is read twice into one store. Were the axis conversion run over all points after
// each file, the first two rows would be rotated twice and differ from the last two.
TEST(MainFile, SeveralFilesConvertOnlyTheirOwnPoints) {
  MsgCapture msgs;
  TempFolder dir;
  std::filesystem::copy_file(kData + "axis_w.tdx", dir / "a.tdx");
  std::filesystem::copy_file(kData + "axis_w.tdx", dir / "b.tdx");
  const std::string main = "**CONSTANTS\n" + Param("KROLRAD", "m", "0.3") +
                           "\n**CHANNELS\n" + Chan("F1", "-") + Chan("F2", "-") +
                           "**DATA\na.tdx b.tdx\n";
  const st_MeasData d = ReadMain(main, dir);
  const st_YForce &y = d.yForce;
  ASSERT_EQ(y.Count(COL_Force), 4);
  for (int c : {COL_Load, COL_Force, COL_Mz, COL_Mx}) {
    EXPECT_EQ(y.col[c][0], y.col[c][2]) << c;
    EXPECT_EQ(y.col[c][1], y.col[c][3]) << c;
  }
  const double g = 2 * kDeg;
  // Equal rows could still be equally wrong, so one load is checked against the formula: cos 2° *
  // 4000 + sin 2° * 1000 = 4032.5 N.
  EXPECT_DOUBLE_EQ(y.col[COL_Load][0], std::cos(g) * 4000 + std::sin(g) * 1000);
}

// A main file may hold the measurements itself, without a **DATA table. Here the lateral block has
// an additional parameter as third input and the longitudinal one a camber angle; the mismatch is
// reported as fatal, but the call returns with both points stored.
TEST(MainFile, OwnMeasurementDataAndThirdInputKinds) {
  MsgCapture msgs;
  TempFolder dir;
  const std::string t = "**MEASURCHANNELS\n" + Chan("SLIPANGL", "deg") + Chan("ADDPARAM") +
                        Chan("FZ", "N") + Chan("FY", "N") + "**MEASURDATA\n1 0.5 3000 -700\n" +
                        "**MEASURCHANNELS\n" + Chan("LONGSLIP", "-") + Chan("INCLANGL", "rad") +
                        Chan("FZ", "N") + Chan("FX", "N") + "**MEASURDATA\n0.1 0 3000 900\n";
  const st_MeasData d = ReadMain(t, dir, "own.tdx");
  EXPECT_EQ(d.xForce.Count(COL_Force), 1);
  EXPECT_EQ(d.yForce.Count(COL_Force), 1);
  EXPECT_EQ(d.thirdKind, 0);
  EXPECT_EQ(msgs.Texts(TM_Fatal),
            std::vector<std::string>{"\n\n Wrong dimensions of the characteristics:\n"
                                     "          Longitudinal force: 0\n"
                                     "          Lateral force     : 1\n"});
}

// The correction rescales slip and torques by factors that depend on load and radius; the force
// stays as measured.
TEST(MainFile, CurvatureCorrection) {
  MsgCapture msgs;
  TempFolder dir;
  const std::string t = "**CONSTANTS\n" + Param("ITCTSCYN", "", "YES") + "\n" +
                        Param("OVALLDIA", "m", "0.6") + "\n" +
                        "**MEASURCHANNELS\n" + Chan("SLIPANGL", "rad") + Chan("FZ", "N") +
                        Chan("FY", "N") + Chan("MZ", "Nm") + Chan("MX", "Nm") +
                        "**MEASURDATA\n0.1 4000 -1000 20 5\n";
  const st_MeasData d = ReadMain(t, dir);
  const st_TireParam &p = d.param;
  // With 4000 N and a radius of 0.6 / 2 = 0.3 m, uF = -0.05348 - 0.08502 + 0.08604 = -0.05246 and
  // uM = -0.10182. The slip 0.1 thus becomes 0.1 / 0.94754 = 0.10554 and MZ becomes 0.89818 * 20 /
  // 0.94754 = 18.96 N m.
  const double uF = 4000 * -0.1337 / 10000 + 0.5388 * 0.6 * 0.5 * -0.526 + 0.08604;
  const double uM = 4000 * -0.02545 / 10000 + 0.8787 * 0.6 * 0.5 * -0.526 + 0.04702;
  EXPECT_EQ(p.ZETRTO, 10000.0);
  EXPECT_DOUBLE_EQ(d.yForce.col[COL_Slip][0], 0.1 / (1 + uF));
  EXPECT_DOUBLE_EQ(d.yForce.col[COL_Mz][0], (1 + uM) * 20 / (1 + uF));
  EXPECT_DOUBLE_EQ(d.yForce.col[COL_Mx][0], (1 + uM) * 5 / (1 + uF));
  EXPECT_EQ(d.yForce.col[COL_Force][0], -1000.0);

  MsgCapture msgs2;
  // The first 12 characters are "**CONSTANTS" with its line end, so the new parameter lands inside
  // that section. ZETRTO is the divisor of the load term; with 0 the correction is left out and
  // the slip stays 0.1.
  const st_MeasData d2 = ReadMain(t.substr(0, 12) + Param("ZETRTO", "N", "0") + "\n" +
                                      t.substr(12),
                                  dir);
  EXPECT_EQ(d2.yForce.col[COL_Slip][0], 0.1);
  EXPECT_EQ(msgs2.Texts(TM_Error),
            std::vector<std::string>{"CurvTrsfCorr: \n    ETRTO = Maximal wheel load too small: "
                                     "\n    ETRTO = 0.000000\n"});
}

// Skipped where the shared data folder lacks the file, so a missing data set does not count as a
// failure.
TEST(MainFile, SharedSyntheticMeasurement) {
  if (!std::filesystem::exists(kShared + "tire.tdx")) GTEST_SKIP() << "no shared synthetic data";
  MsgCapture msgs;
  st_MeasData d;
  ReadMeasMain(kShared + "tire.tdx", d);
  EXPECT_EQ(d.xForce.Count(COL_Force), 244);
  EXPECT_EQ(d.yForce.Count(COL_Force), 1036);
  EXPECT_EQ(d.yForce.Count(COL_Mx), 1036);
  EXPECT_EQ(d.xForce.Count(COL_Third), 0);
  EXPECT_DOUBLE_EQ(d.xForce.minimum[COL_Slip], -0.3);
  EXPECT_DOUBLE_EQ(d.xForce.maximum[COL_Load], 8000.0);
  EXPECT_DOUBLE_EQ(d.yForce.maximum[COL_Slip], 12 * kDeg);
  EXPECT_DOUBLE_EQ(d.yForce.maximum[COL_Third], 4 * kDeg);
  EXPECT_DOUBLE_EQ(d.param.NOMWIDTH, 0.235);
  EXPECT_DOUBLE_EQ(d.param.INTYTEMP, 308.15);
  EXPECT_EQ(d.param.PARTNUM, "SYN-MF52-23585R16");
  // The first lateral row (slip -12 deg, camber -4 deg, 2000 N, axis system
  // W), converted once.
  const double g = -4 * kDeg, fz = 2000, fy = 1947.558;
  // Gives about 2131 N: camber and side force have opposite signs, so the force term adds to the
  // load. A second rotation would shift the value again.
  EXPECT_DOUBLE_EQ(d.yForce.col[COL_Load][0], std::cos(g) * fz - std::sin(g) * fy);
  EXPECT_DOUBLE_EQ(d.yForce.col[COL_Mx][0], (fy * std::cos(g) + fz * std::sin(g)) * 0.3906 + 35.4516);
  EXPECT_TRUE(msgs.Texts(TM_Error).empty());
  EXPECT_EQ(TevTire_ErrFlag(), 0);
}

// The bundled example is the generator's file (regenerate it with
// spline_tydex_gen <folder>), and its size constants describe one 205/55 R16
// tyre: diameter = rim + 2 x aspect ratio x width, the rolling radius a little
// below the unloaded radius.
TEST(MainFile, BundledExampleIsTheGeneratorsAndAgreesWithItself) {
  const std::string example = std::string(ROLBENCH_SOURCE_DIR) + "/examples/meas.tdx";
  // Compares the whole text, so any change to the generator's output also needs a new
  // examples/meas.tdx.
  EXPECT_EQ(ReadWholeFile(example), tydexgen::ExampleMeasText()) << "examples/meas.tdx differs from the generator's";
  MsgCapture msgs;
  st_MeasData d;
  ReadMeasMain(example, d);
  const st_TireParam &p = d.param;
  EXPECT_DOUBLE_EQ(p.NOMWIDTH, 0.205);
  EXPECT_DOUBLE_EQ(p.ASPRATIO, 0.55);
  EXPECT_DOUBLE_EQ(p.RIMDIAM, 16 * 0.0254);
  EXPECT_DOUBLE_EQ(p.NOMDIAME, p.RIMDIAM + 2 * p.ASPRATIO * p.NOMWIDTH);
  EXPECT_DOUBLE_EQ(p.OVALLDIA, p.NOMDIAME);
  // With the diameter 0.4064 + 0.2255 = 0.6319 m, the rolling radius must lie between 0.30015 and
  // 0.31595 m; the 0.305 of the generator does.
  EXPECT_LT(p.KROLRAD, p.OVALLDIA / 2);
  EXPECT_GT(p.KROLRAD, 0.95 * p.OVALLDIA / 2);
  EXPECT_DOUBLE_EQ(d.xForce.maximum[COL_Load], 6000.0);
  EXPECT_DOUBLE_EQ(d.yForce.maximum[COL_Slip], 6 * kDeg);
  EXPECT_TRUE(msgs.Texts(TM_Error).empty());
}

}  // namespace

/*
 * Reads tire measurements from TYDEX text files into column stores or separate blocks, scaled to
 * SI units and, on the lateral side, turned to the plain axis system. TydexReader delivers the
 * text lines; ForEachBlock gathers channel descriptions and rows into a Block and passes it to a
 * callback once a section line or the end of input closes it. The main file is scanned first,
 * because its roll radius is needed to convert the measurement files it names. An unreadable file
 * ends the process, whereas a tab stops the reading and sets an error flag.
 */
#include "tydex.h"

#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "rolbench/spline_tire/tevtire.h"
#include "text.h"
#include "units.h"

namespace {

using tevtext::EqualNoCase;
using tevtext::FilePtr;
using tevtext::Lower;
using tevtext::StartsNoCase;
using tevtext::Words;

// The usual decimal-text conversion: the longest leading number, 0 for text
// that is no number.
double ToDouble(const std::string &text) { return std::strtod(text.c_str(), nullptr); }

// Opens a file for reading; an unreadable file (also a folder or a device,
// which would never end or never start delivering lines) ends the process.
FilePtr OpenOrExit(const std::string &fileName) {
  // OpenRegular reports failure through `reason`, so this pointer, not the handle, decides below.
  const char *reason = nullptr;
  FilePtr fp = tevtext::OpenRegular(fileName, reason);
  if (reason) {
    TevTire_Msg(TM_Fatal, "Could not open file %s: %s\n", fileName.c_str(), reason);
    TevTire_Exit(1);
  }
  return fp;
}

void PrintBanner() {
  const std::string rule(77, '_');
  TevTire_Msg(TM_Info, "%s", "");
  TevTire_Msg(TM_Info, "%s", rule.c_str());
  TevTire_Msg(TM_Info, "%s", "");
  TevTire_Msg(TM_Info, "TevTire version %s", "4.3.18");
  TevTire_Msg(TM_Info, "%s", "Veltrane vehicle dynamics, tire library TevTire");
  TevTire_Msg(TM_Info, "%s", "measurement based tire model with surface splines");
  TevTire_Msg(TM_Info, "%s", "");
  TevTire_Msg(TM_Info, "Build %d (%s@%s), %s %s", 18, "rolbench", "localhost", __DATE__, __TIME__);
  TevTire_Msg(TM_Info, "%s", rule.c_str());
}

// Which store a measurement block fills, from its force channel.
enum BlockKind {
  BK_None = 0,          // neither FX nor FY: the block is refused
  BK_Longitudinal = 1,  // an FX channel: the longitudinal store
  BK_Lateral = 2,       // an FY channel (the last of FX and FY wins): the lateral store
};

// Where the channels of a measurement block go.
struct BlockLayout {
  BlockKind kind = BK_None;
  AxisSystem axisSystem = AX_Plain;  // of the force channel
  ThirdKind thirdKind = TK_None;     // of the third-input channel
  // Indexed by channel position in the file; at most one channel points at a given store column.
  std::vector<int> column;           // store column of each channel, -1 ignored
  bool has[COL_Count] = {};          // which store columns the block defines
};

// The third letter of the force channel name tells the axis system, in upper or lower case: FYW
// gives AX_W, plain FY gives AX_Plain.
AxisSystem AxisOf(const std::string &name) {
  if (name.size() < 3) return AX_Plain;
  switch (Lower(name[2])) {
    case 'c': return AX_C;
    case 'h': return AX_H;
    case 'w': return AX_W;
    default: return AX_Plain;
  }
}

// The layout of a block; `kind` other than BK_None reads it as that kind whatever its force channels.
BlockLayout LayoutOf(const st_ChanList &chans, BlockKind kind = BK_None) {
  // The kind must be settled before the channels are mapped, because it decides which slip and
  // force names count. With LONGSLIP, FX and FY in this order the block is lateral, so LONGSLIP
  // and FX stay at -1.
  BlockLayout b;
  for (const st_Chan &c : chans.chan) {
    if (StartsNoCase(c.name, "FX")) b.kind = BK_Longitudinal;
    if (StartsNoCase(c.name, "FY")) b.kind = BK_Lateral;
  }
  if (kind != BK_None) b.kind = kind;
  b.column.assign(chans.chan.size(), -1);
  if (b.kind == BK_None) return b;
  for (size_t k = 0; k < chans.chan.size(); ++k) {
    const std::string &n = chans.chan[k].name;
    int c = -1;
    if (EqualNoCase(n, b.kind == BK_Longitudinal ? "LONGSLIP" : "SLIPANGL")) {
      c = COL_Slip;
    } else if (EqualNoCase(n, "INCLANGL") || EqualNoCase(n, "ADDPARAM")) {
      c = COL_Third;
      b.thirdKind = EqualNoCase(n, "ADDPARAM") ? TK_AddParam : TK_Inclination;
    } else if (StartsNoCase(n, "FZ")) {
      c = COL_Load;
    } else if (StartsNoCase(n, b.kind == BK_Longitudinal ? "FX" : "FY")) {
      c = COL_Force;
      b.axisSystem = AxisOf(n);
    } else if (b.kind == BK_Lateral && StartsNoCase(n, "MZ")) {
      c = COL_Mz;
    } else if (b.kind == BK_Lateral && StartsNoCase(n, "MX")) {
      c = COL_Mx;
    }
    if (c < 0) continue;
    // A later channel of the same kind replaces an earlier one.
    for (int &other : b.column)
      if (other == c) other = -1;
    b.column[k] = c;
    b.has[c] = true;
  }
  return b;
}

// One measurement block being read.
struct Block {
  st_ChanList chans;
  // Holds COL_Count values per kept row, 0 where the block has no such channel; `all` keeps the
  // file's own channel order instead.
  st_DataTable table;
  BlockLayout layout;
  int shortRows = 0;  // rows with fewer values than channels (not kept)
  std::vector<double> all;  // every channel of each kept row, SI units (rows x channels)
  std::vector<int> lines;   // text line of each kept row's first value
  // The first value no measurement has (see kMeasuredMax), as written, with
  // its line and channel; empty text when there is none.
  std::string badText;
  int badLine = 0;
  std::string badChannel;
};

// No channel of a tire measurement comes near this in SI units (a force of
// 1e12 N); far below it, the fitting's sums of squares stay finite.
constexpr double kMeasuredMax = 1e12;

// Runs on the **MEASURDATA line, when the channel list is complete: layout and row length are
// taken from it here and hold for the rows that follow.
void StartBlock(Block &b, const std::string &sectionLine) {
  b.layout = LayoutOf(b.chans);
  b.table.nValuesPerRow = static_cast<int>(b.chans.chan.size());
  // The number of values per text line follows the keyword and one separator.
  const size_t start = sectionLine.find_first_not_of(' ');
  // Two asterisks, ten letters and the separator: in "**MEASURDATA 8" the number is looked for
  // from position 13, which is the 8.
  const size_t pos = start + 2 + 10 + 1;
  long n = 0;
  if (pos < sectionLine.size()) {
    const std::vector<std::string> w = Words(sectionLine.substr(pos, 10));
    if (!w.empty()) n = std::strtol(w[0].c_str(), nullptr, 10);
  }
  // 0 means no limit per text line, so ReadRow expects the whole row on one line. A missing,
  // negative or oversized number ends up here too.
  b.table.nValuesPerLine = (n > 0 && n < INT_MAX) ? static_cast<int>(n) : 0;
}

// Reads one data row that starts with `line`; continuation lines come from
// the reader. A section line met inside a row ends the row and is handed back.
void ReadRow(TydexReader &rd, const std::string &first, Block &b) {
  const int nPerRow = b.table.nValuesPerRow;
  const int nPerLine = b.table.nValuesPerLine;
  // Taken before continuation lines move the reader on, so the row is known by the line where it
  // begins.
  const int firstLine = rd.LineNumber();
  std::vector<double> all(static_cast<size_t>(nPerRow), 0.0);
  std::string line = first;
  std::vector<std::string> words = Words(line);
  size_t next = 0;  // next word of the current text line
  int used = 0;     // values taken from the current text line
  bool lineOk = true;
  bool complete = true;
  double kept[COL_Count] = {};
  // Walks the channels rather than the words, so line breaks are found by count. With 10 channels
  // and 4 values per line, new lines are fetched at k = 4 and k = 8; surplus words on a line are
  // dropped.
  for (int k = 0; k < nPerRow; ++k) {
    if (nPerLine > 0 && used == nPerLine) {
      used = 0;
      next = 0;
      words.clear();
      if (lineOk && rd.Next(line)) {
        if (TydexSection(line) >= 0) {
          rd.PushBack(line);
          // The word list stays empty from here on, so the remaining channels count as missing and
          // the row is not kept.
          lineOk = false;
        } else {
          words = Words(line);
        }
      } else {
        lineOk = false;
      }
    }
    // Counts the place even when its word is missing, so a short text line does not shift the
    // values of the next line to wrong channels.
    ++used;
    if (next >= words.size()) {
      complete = false;
      continue;
    }
    const st_Chan &ch = b.chans.chan[k];
    // A raw 10 with offset1 2, factor 3, offset2 4 and unit factor 0.001 gives (12 * 3 + 4) *
    // 0.001 = 0.04.
    all[k] = ((ToDouble(words[next]) + ch.offset1) * ch.factor + ch.offset2) * ch.unitFactor;
    // The finite test is needed beside the limit, because a comparison with nan is false.
    if (b.badText.empty() && (!std::isfinite(all[k]) || std::fabs(all[k]) > kMeasuredMax)) {
      b.badText = words[next];
      b.badLine = rd.LineNumber();
      b.badChannel = ch.name;
    }
    const int c = b.layout.column[k];
    if (c >= 0) kept[c] = all[k];
    ++next;
  }
  // Leaving here keeps `table`, `all` and `lines` in step: a short row enters none of them.
  if (!complete) {
    ++b.shortRows;
    return;
  }
  b.table.values.insert(b.table.values.end(), kept, kept + COL_Count);
  ++b.table.nRows;
  b.all.insert(b.all.end(), all.begin(), all.end());
  b.lines.push_back(firstLine);
}

// Widens the limits by the entries from index `from` on, which leaves zeros padded in before it
// out of the range.
void UpdateRange(st_MeasStore &s, int c, size_t from) {
  for (size_t i = from; i < s.col[c].size(); ++i) {
    const double v = s.col[c][i];
    if (v < s.minimum[c]) s.minimum[c] = v;
    if (v > s.maximum[c]) s.maximum[c] = v;
  }
}

// Starts over, as needed after values were changed in place, since UpdateRange can widen a range
// but not shrink it. An empty column ends with minimum 1e10 above maximum -1e10.
void RecomputeRange(st_MeasStore &s, int c) {
  s.minimum[c] = 1e10;
  s.maximum[c] = -1e10;
  UpdateRange(s, c, 0);
}

// The checks come before the store is touched: a block without force kind or with an impossible
// value ends the process, short rows are just reported, and a missing slip, load or force channel
// skips the block. The other columns are optional.
void StoreBlock(const Block &b, int blockNo, const std::string &fileName, st_XForce &xForce,
                st_YForce &yForce) {
  const BlockLayout &l = b.layout;
  if (l.kind == BK_None) {
    TevTire_Msg(TM_Fatal, "Either FX nor FY specified, please correct the **MEASURCHANNELS");
    TevTire_Exit(1);
  }
  // A value no measurement has (nan, inf, 1e308) is refused where it stands, before it spoils the fit.
  if (!b.badText.empty()) {
    TevTire_Msg(TM_Fatal,
                "Measurement file %s, block %d, line %d: value '%s' of channel %s is no measured value "
                "(it must be a finite number, at most %g in SI units)\n",
                fileName.c_str(), blockNo, b.badLine, b.badText.c_str(), b.badChannel.c_str(), kMeasuredMax);
    TevTire_Exit(1);
  }
  if (b.shortRows > 0)
    TevTire_Msg(TM_Error,
                "ReadMeasData: %d rows of block %d in file %s have fewer values than channels "
                "and are not stored\n",
                b.shortRows, blockNo, fileName.c_str());
  const char *missing = nullptr;
  if (!l.has[COL_Slip]) missing = l.kind == BK_Longitudinal ? "LONGSLIP" : "SLIPANGL";
  else if (!l.has[COL_Load]) missing = "FZ";
  else if (!l.has[COL_Force]) missing = l.kind == BK_Longitudinal ? "FX" : "FY";
  if (missing) {
    TevTire_Msg(TM_Error, "StoreBlock: No %s channel in block %d of file %s, block not stored\n",
                missing, blockNo, fileName.c_str());
    return;
  }
  // The cast gives both branches a common base type, so `s` refers to the caller's store itself.
  st_MeasStore &s = l.kind == BK_Longitudinal ? static_cast<st_MeasStore &>(xForce) : yForce;
  // A column goes on after the rows of all earlier blocks, so that row k of
  // every column belongs to the same measured point; rows of earlier blocks
  // that lacked the channel read as 0 (no inclination, no torque) and do not
  // count for its range.
  const size_t rowsBefore = static_cast<size_t>(s.total - 1);
  for (int c = 0; c < COL_Count; ++c) {
    if (!l.has[c]) continue;
    if (s.col[c].size() < rowsBefore) s.col[c].resize(rowsBefore, 0.0);
    const size_t from = s.col[c].size();
    for (int r = 0; r < b.table.nRows; ++r) s.col[c].push_back(b.table.values[r * COL_Count + c]);
    UpdateRange(s, c, from);
  }
  if (l.has[COL_Third]) s.thirdKind = l.thirdKind;
  s.axisSystem = l.axisSystem;
  s.total += b.table.nRows;
}

// Keeps the trailing slash so that a name can be appended directly: "runs/main.tdx" gives "runs/",
// a bare file name gives an empty string.
std::string DirOf(const std::string &fileName) {
  const size_t slash = fileName.rfind('/');
  return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

enum ParamKind { PK_Number, PK_Text, PK_YesNo };

// The member pointer that fits `kind` is set, the other is null. PK_YesNo has neither, because
// ApplyLine writes ITCTSCYN by name; a second yes/no key would need its own handling there.
struct ParamKey {
  const char *key;
  ParamKind kind;
  double st_TireParam::*number;
  std::string st_TireParam::*text;
};

// Key text and member pointer come from one identifier, so the two cannot drift apart.
#define NUM(k) {#k, PK_Number, &st_TireParam::k, nullptr}
#define TXT(k) {#k, PK_Text, nullptr, &st_TireParam::k}
constexpr ParamKey kParamKeys[] = {
    NUM(OVALLDIA), NUM(KROLRAD),  NUM(NOMWIDTH), NUM(ASPRATIO), NUM(CURVTRSF), NUM(ZETRTO),
    NUM(CTSCOSFY), NUM(CTSCALFY), NUM(CTSCARFY), NUM(CTSCOSMZ), NUM(CTSCALMZ), NUM(CTSCARMZ),
    {"ITCTSCYN", PK_YesNo, nullptr, nullptr},
    NUM(ITFYVMY),  NUM(ITFXAVMY), NUM(ITFXDVMY), NUM(ITMZVMY),  NUM(ITVS),     NUM(ITVD),
    NUM(ITRLLO),   NUM(ITRLLA),   NUM(ITSSCLO),  NUM(ITSSCLA),  NUM(ITRORETL), NUM(ITTIROMY),
    NUM(ITRFZTX),  NUM(ITLFYTZ),  NUM(ITLDCL),   NUM(ITSPCL),   NUM(ITIACL),   NUM(ITLDCS),
    NUM(ITSPCS),   NUM(ITIACS),   NUM(ITLDCTZ),  NUM(ITSPCTZ),  NUM(ITIACTZ),  NUM(ITLDCTX),
    NUM(ITSPCTX),  NUM(ITIACTX),  TXT(ITFITFIL), NUM(ITSRHO),   NUM(NOMDIAME), NUM(RIMDIAM),
    NUM(RIMWIDTH), NUM(INFLPRES), NUM(INTYTEMP), NUM(AMBITEMP), TXT(IDENTITY), TXT(PARTNUM),
};
#undef NUM
#undef TXT

// Takes one fixed-column line: key in columns 1 to 8, unit in 41 to 50, value in 51 to 60, factor
// in 61 to 70. An unknown key changes nothing.
void ApplyLine(st_TireParam &p, const std::string &line) {
  const std::string key = TydexField(line, 1, 8);
  const ParamKey *pk = nullptr;
  for (const ParamKey &k : kParamKeys)
    if (EqualNoCase(key, k.key)) pk = &k;
  if (!pk) return;
  if (pk->kind == PK_Text) {
    // Text runs to the end of the line, not just to column 60. A line shorter than 50 characters
    // keeps the old text, such as the default fit file name; one of exactly 50 sets an empty text.
    if (line.size() >= 50) p.*(pk->text) = line.size() > 50 ? line.substr(50) : std::string();
    return;
  }
  const std::string value = TydexField(line, 51, 60);
  if (pk->kind == PK_YesNo) {
    // Case matters here, unlike in the key: "yes" or an empty value switches the correction off.
    p.ITCTSCYN = value == "YES";
    return;
  }
  if (value.empty()) return;
  const std::string unit = TydexField(line, 41, 50);
  const std::string factor = TydexField(line, 61, 70);
  double v = unit2si(unit) * ToDouble(value) * (factor.empty() ? 1.0 : ToDouble(factor));
  // A unit factor alone cannot express a shifted scale, so the offset to kelvin is added after the
  // scaling.
  if (EqualNoCase(unit, "deg C")) v += 273.15;
  // The friction ratio of the evaluation divides by this coefficient.
  if (pk->number == &st_TireParam::ITTIROMY && !(v >= 1e-5)) v = 1e-5;
  p.*(pk->number) = v;
}

}  // namespace

// Delivers at most kTydexLineLimit - 1 characters, newline included; a longer line comes in pieces
// on successive calls. False means that the input ended with nothing read, so a last line without
// newline is still delivered.
bool TydexReader::ReadRaw(std::string &line) {
  line.clear();
  // The pieces of a long line share its number.
  if (atLineStart_) ++lineNo_;
  int c = 0;
  while (line.size() < static_cast<size_t>(kTydexLineLimit - 1)) {
    c = std::getc(fp_);
    if (c == EOF) break;
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  atLineStart_ = c == '\n';
  return !(c == EOF && line.empty());
}

// Hands out a pushed-back line first, even when reading has ended. Other lines lose trailing
// blanks and line ends, and empty ones or those with '!' or '$' in the first column are skipped.
// Leading blanks stay, because fields are found by column.
bool TydexReader::Next(std::string &line) {
  if (havePushed_) {
    havePushed_ = false;
    line.swap(pushed_);
    std::swap(lineNo_, pushedLineNo_);
    return true;
  }
  while (!done_) {
    if (!ReadRaw(line)) break;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
      line.pop_back();
    if (line.empty() || line[0] == '!' || line[0] == '$') continue;
    // Comment lines are already skipped here, so tabs in them are accepted. Elsewhere a tab would
    // upset the columns, so reading ends for good: done_ makes later calls return false.
    if (line.find('\t') != std::string::npos) {
      TevTire_Msg(TM_Fatal,
                  "Tabs found in line: \n       %s\n   TYDEX file format do not allow tabs,\n"
                  "   please convert all tabs to blanks but keep the column oriented format.\n",
                  line.c_str());
      TevTire_SetErrFlag(101);
      break;
    }
    return true;
  }
  done_ = true;
  return false;
}

// Holds a single line: a second call before Next replaces the first. Its number is kept with it
// for later messages.
void TydexReader::PushBack(std::string line) {
  pushed_ = std::move(line);
  pushedLineNo_ = lineNo_;
  havePushed_ = true;
}

// Returns -1 for an ordinary line and SEC_None for a "**" line whose keyword is not listed. Blanks
// before the asterisks are allowed.
int TydexSection(const std::string &line) {
  const size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos || line.compare(start, 2, "**") != 0) return -1;
  struct Keyword {
    const char *word;
    int section;
  };
  static constexpr Keyword kKeywords[] = {
      {"header", SEC_Header},
      {"comments", SEC_Comments},
      {"constants", SEC_Constants},
      {"measurchannels", SEC_MeasurChannels},
      {"channels", SEC_Channels},
      {"measurdata", SEC_MeasurData},
      {"data", SEC_Data},
      {"modeldefinition", SEC_ModelDefinition},
      {"modelparameters", SEC_ModelParameters},
      {"modelcoefficients", SEC_ModelCoefficients},
      {"modelchannels", SEC_ModelChannels},
      {"modeloutputs", SEC_ModelOutputs},
      {"modelend", SEC_ModelEnd},
      {"end", SEC_End},
  };
  const std::string word = line.substr(start + 2);
  // A prefix is enough, so "**MEASURDATA 8" is found with its number attached. The first hit wins;
  // a new keyword that begins with a listed one would have to stand before it.
  for (const Keyword &k : kKeywords)
    if (StartsNoCase(word, k.word)) return k.section;
  return SEC_None;
}

// Columns count from 1 and both ends are included: 41 to 50 becomes substr(40, 10). A line that
// ends inside the field gives the part that is there, one that ends before it an empty string.
std::string TydexField(const std::string &line, size_t first, size_t last) {
  if (line.size() < first) return std::string();
  std::string f = line.substr(first - 1, last - first + 1);
  const size_t b = f.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  const size_t e = f.find_last_not_of(' ');
  return f.substr(b, e - b + 1);
}

// Resets the whole record, so it must run before parameter lines are applied. The fit file name
// set here stands until an ITFITFIL line replaces it.
void TireParam_Init(st_TireParam &param, const std::string &mainFile) {
  param = st_TireParam();
  param.ITFITFIL = mainFile + ".it";
}

void TireParam_Apply(st_TireParam &p, const std::vector<std::string> &lines) {
  for (const std::string &line : lines) ApplyLine(p, line);
  // NOMDIAME comes first because the other two derive from it. With ASPRATIO 0.55 and NOMWIDTH
  // 0.205 it becomes 0.2255 + 0.4064 = 0.6319; RIMDIAM is then 0.4064 and KROLRAD 0.6319 * 0.95 *
  // 0.5, about 0.300.
  if (p.NOMDIAME <= 0) p.NOMDIAME = 2 * p.ASPRATIO * p.NOMWIDTH + 0.4064;
  if (p.RIMDIAM <= 0) p.RIMDIAM = p.NOMDIAME - 2 * p.ASPRATIO * p.NOMWIDTH;
  if (p.KROLRAD <= 0) p.KROLRAD = p.NOMDIAME * 0.95 * 0.5;
}

// Reads the name from columns 1 to 10, the unit from 41 to 50, the factor from 51 to 60 and the
// offsets from 61 to 70 and 71 to 80. A line that ends earlier leaves the later members at their
// defaults.
void StoreChan(const std::string &line, st_ChanList &list) {
  st_Chan c;
  c.name = TydexField(line, 1, 10);
  if (c.name.find(' ') != std::string::npos) {
    TevTire_Msg(TM_Error,
                "StoreChan: Wrong channel name (blanks in name identified): name = %s\n",
                c.name.c_str());
    TevTire_SetErrFlag(101);
  }
  if (line.size() >= 41) c.unitFactor = unit2si(TydexField(line, 41, 50));
  if (line.size() > 50) {
    const std::string f = TydexField(line, 51, 60);
    // An empty factor must mean 1; converted as text it would be 0 and wipe out the channel.
    c.factor = f.empty() ? 1.0 : ToDouble(f);
  }
  if (line.size() > 60) c.offset1 = ToDouble(TydexField(line, 61, 70));
  if (line.size() >= 71) c.offset2 = ToDouble(TydexField(line, 71, 80));
  // Appended even after a bad name, since leaving it out would shift the values of later channels
  // by one place.
  list.chan.push_back(std::move(c));
}

// Cuts a **DATA row into cells, which ScanMain takes as file names. Words beyond the channel count
// are dropped.
void StoreData(const std::string &line, st_DataTable &table) {
  const int nCells = table.nValuesPerRow > 0 ? table.nValuesPerRow : 0;
  std::vector<std::string> words = Words(line);
  if (static_cast<int>(words.size()) > nCells) words.resize(nCells);
  if (static_cast<int>(words.size()) < nCells - 1)
    TevTire_Msg(TM_Error, "StoreData: \nError during reading **DATA - inputs,\n"
                          "    more **CHANNELS than **DATA defined.\n");
  table.names.push_back(std::move(words));
}

void MeasStore_Ranges(st_MeasStore &store) {
  for (int c = 0; c < COL_Count; ++c) RecomputeRange(store, c);
}

// Turns load and lateral force by the inclination angle, from row first[c] of a column on, so that
// rows converted with an earlier file are not turned twice. Nothing happens unless the system is
// AX_H or AX_W, the third input is no ADDPARAM and it has as many values as the force.
void ConvertAxisSystem(st_YForce &y, double rollRadius, const size_t first[COL_Count]) {
  if (y.thirdKind == TK_AddParam || y.Count(COL_Third) != y.Count(COL_Force)) return;
  if (y.axisSystem != AX_H && y.axisSystem != AX_W) return;
  const std::vector<double> &g = y.col[COL_Third];
  std::vector<double> &fy = y.col[COL_Force];
  std::vector<double> &fz = y.col[COL_Load];
  std::vector<double> &mz = y.col[COL_Mz];
  std::vector<double> &mx = y.col[COL_Mx];
  // Runs before the force loop, because the MX term for AX_W needs fy and fz before they are
  // turned.
  for (size_t i = first[COL_Mz]; i < mz.size() && i < g.size(); ++i) {
    const double c = std::cos(g[i]);
    const double s = std::sin(g[i]);
    if (y.axisSystem == AX_W && i >= first[COL_Mx] && i < mx.size() && i < fy.size() && i < fz.size())
      mx[i] = (fy[i] * c + fz[i] * s) * rollRadius + mx[i];
    if (c != 0) mz[i] /= c;
  }
  for (size_t i = first[COL_Force]; i < fy.size() && i < fz.size(); ++i) {
    const double c = std::cos(g[i]);
    const double s = std::sin(g[i]);
    // Both results need the old pair. At 0.1 rad, fz 4000 and fy 1000 become about 3880 and 1394;
    // with the new fz in the second formula fy would come out near 1382.
    const double fzOld = fz[i];
    fz[i] = c * fz[i] - s * fy[i];
    fy[i] = s * fzOld + c * fy[i];
  }
  // StoreBlock took the ranges from the unturned values, so they are rebuilt.
  for (int col : {COL_Load, COL_Force, COL_Mz, COL_Mx}) RecomputeRange(y, col);
}

// Works in place on the whole lateral store, so a second run would apply the correction again. The
// lateral force itself is not changed.
void CurvTrsfCorr(st_YForce &y, const st_TireParam &p) {
  if (y.Count(COL_Force) == 0) return;
  // ZETRTO divides the load below; at zero or less the store stays uncorrected.
  if (p.ZETRTO <= 0) {
    TevTire_Msg(TM_Error,
                "CurvTrsfCorr: \n    ETRTO = Maximal wheel load too small: \n    ETRTO = %f\n",
                p.ZETRTO);
    return;
  }
  std::vector<double> &a = y.col[COL_Slip];
  const std::vector<double> &fz = y.col[COL_Load];
  // The moment columns may be shorter than the slip column. They are corrected just when the
  // lengths agree, which also keeps index i inside them.
  const bool withMz = y.Count(COL_Mz) == y.Count(COL_Slip);
  const bool withMx = y.Count(COL_Mx) == y.Count(COL_Slip);
  for (size_t i = 0; i < a.size() && i < fz.size(); ++i) {
    const double uF =
        fz[i] * p.CTSCALFY / p.ZETRTO + p.CTSCARFY * p.OVALLDIA * 0.5 * p.CURVTRSF + p.CTSCOSFY;
    const double uM =
        fz[i] * p.CTSCALMZ / p.ZETRTO + p.CTSCARMZ * p.OVALLDIA * 0.5 * p.CURVTRSF + p.CTSCOSMZ;
    // With uF = 0.25 and uM = 0.5, a slip of 0.1 becomes 0.08 and an MZ of 100 becomes 1.5 * 100 /
    // 1.25 = 120.
    a[i] /= 1 + uF;
    if (withMz) y.col[COL_Mz][i] = (1 + uM) * y.col[COL_Mz][i] / (1 + uF);
    if (withMx) y.col[COL_Mx][i] = (1 + uM) * y.col[COL_Mx][i] / (1 + uF);
  }
  // The ranges describe the corrected columns, from which the zero-load
  // sweeps of the fitting are laid.
  for (int col : {COL_Slip, COL_Mz, COL_Mx}) RecomputeRange(y, col);
}

namespace {

// Reads the measurement blocks of an open file and hands each, complete, to `onBlock(block, number)`.
template <class OnBlock>
void ForEachBlock(std::FILE *fp, OnBlock onBlock) {
  TydexReader rd(fp);
  Block block;
  bool inData = false;
  int blockNo = 0;
  int section = SEC_None;
  std::string line;
  while (rd.Next(line)) {
    const int sec = TydexSection(line);
    if (sec >= 0) {
      // A new section line shows that the block is complete. The fresh Block also drops the
      // channel list, so the next **MEASURDATA needs its own **MEASURCHANNELS before it.
      if (inData) {
        onBlock(block, blockNo);
        block = Block();
        inData = false;
      }
      section = sec;
      if (sec == SEC_MeasurData) {
        ++blockNo;
        StartBlock(block, line);
        inData = true;
      } else if (sec == SEC_End) {
        rd.Stop();
      }
      continue;
    }
    if (section == SEC_MeasurChannels) StoreChan(line, block.chans);
    else if (section == SEC_MeasurData) ReadRow(rd, line, block);
  }
  // Input that ends without a closing section line still delivers its last block.
  if (inData) onBlock(block, blockNo);
}

}  // namespace

void ReadMeasFile(const std::string &fileName, const st_TireParam &param, st_XForce &xForce,
                  st_YForce &yForce) {
  FilePtr fp = OpenOrExit(fileName);
  size_t first[COL_Count];
  // Column lengths before this file adds its rows; the conversion starts from them.
  for (int c = 0; c < COL_Count; ++c) first[c] = yForce.col[c].size();
  ForEachBlock(fp.get(), [&](const Block &block, int blockNo) {
    StoreBlock(block, blockNo, fileName, xForce, yForce);
  });
  fp.reset();
  ConvertAxisSystem(yForce, param.KROLRAD, first);
}

// Appends the blocks of one file with their full channel lists. Lateral channels are copied into a
// temporary st_YForce, so that ConvertAxisSystem serves both ways of reading, and are then written
// back to their places.
void ReadMeasBlocks(const std::string &fileName, const st_TireParam &param,
                    std::vector<st_MeasBlock> &blocks) {
  FilePtr fp = OpenOrExit(fileName);
  ForEachBlock(fp.get(), [&](const Block &block, int blockNo) {
    st_MeasBlock b;
    b.file = fileName;
    b.number = blockNo;
    b.chans = block.chans;
    b.values = block.all;
    b.lines = block.lines;
    b.shortRows = block.shortRows;
    const size_t nChan = b.chans.chan.size();
    // The lateral channels go to the plain axis system as in the lateral store.
    const BlockLayout l = LayoutOf(b.chans, BK_Lateral);
    if (l.has[COL_Third] && l.has[COL_Load] && l.has[COL_Force]) {
      int col[COL_Count];
      for (int c = 0; c < COL_Count; ++c) col[c] = -1;
      // Turns the layout round, from channel to column into column to channel.
      for (size_t k = 0; k < nChan; ++k)
        if (l.column[k] >= 0) col[l.column[k]] = static_cast<int>(k);
      st_YForce y;
      y.axisSystem = l.axisSystem;
      y.thirdKind = l.thirdKind;
      const size_t rows = b.lines.size();
      for (int c = 0; c < COL_Count; ++c) {
        if (col[c] < 0) continue;
        // Values lie row by row: with 5 channels, row 2 of channel 3 is at 2 * 5 + 3 = 13.
        for (size_t r = 0; r < rows; ++r) y.col[c].push_back(b.values[r * nChan + col[c]]);
      }
      // Zeros, since the temporary store holds this block alone and none of it has been converted
      // yet.
      const size_t first[COL_Count] = {};
      ConvertAxisSystem(y, param.KROLRAD, first);
      for (int c = 0; c < COL_Count; ++c) {
        if (col[c] < 0) continue;
        for (size_t r = 0; r < rows; ++r) b.values[r * nChan + col[c]] = y.col[c][r];
      }
    }
    blocks.push_back(std::move(b));
  });
}

namespace {

// Reads the main file's sections into `data` (header, parameter record) and
// returns the measurement files it names, in table order.
std::vector<std::string> ScanMain(std::FILE *fp, const std::string &fileName, st_MeasData &data,
                                  std::vector<std::string> *keys = nullptr) {
  std::vector<std::string> constants, modelParams;
  st_ChanList chans;
  st_DataTable table;
  bool ownData = false;
  size_t ownRow = SIZE_MAX;  // row of the table that names the main file itself
  data = st_MeasData();
  TireParam_Init(data.param, fileName);
  TydexReader rd(fp);
  int section = SEC_None;
  std::string line;
  while (rd.Next(line)) {
    const int sec = TydexSection(line);
    if (sec >= 0) {
      section = sec;
      // The channel count fixes the row length, so **CHANNELS has to precede **DATA; otherwise the
      // rows keep no cells.
      if (sec == SEC_Data) table.nValuesPerRow = static_cast<int>(chans.chan.size());
      else if (sec == SEC_End) rd.Stop();
      continue;
    }
    switch (section) {
      case SEC_Header: data.header.push_back(line); break;
      case SEC_Constants: constants.push_back(line); break;
      case SEC_Channels: StoreChan(line, chans); break;
      case SEC_MeasurData:
        // One entry serves for the whole file, however many blocks it has. It replaces names
        // collected from an earlier **DATA section.
        if (!ownData) {
          // The measurement block is in the main file itself.
          table.names.assign(1, std::vector<std::string>(1, fileName));
          ownRow = 0;
          ownData = true;
        }
        break;
      case SEC_Data: StoreData(line, table); break;
      case SEC_ModelParameters: modelParams.push_back(line); break;
      default: break;
    }
  }
  // Applied after the scan, so the order of the sections does not matter: a model parameter with a
  // value overrides the constant of the same key.
  TireParam_Apply(data.param, constants);
  TireParam_Apply(data.param, modelParams);
  if (keys != nullptr) {
    for (const std::vector<std::string> *lines : {&constants, &modelParams})
      for (const std::string &l : *lines) keys->push_back(TydexField(l, 1, 8));
  }

  const std::string dir = DirOf(fileName);
  std::vector<std::string> paths;
  for (size_t r = 0; r < table.names.size(); ++r) {
    for (const std::string &cell : table.names[r]) {
      if (cell.empty()) continue;
      // The main file's own name already carries its folder and an absolute path needs none. Other
      // names are relative to the main file: "run1.tdx" in "runs/main.tdx" becomes
      // "runs/run1.tdx".
      paths.push_back((r == ownRow || cell[0] == '/') ? cell : dir + cell);
    }
  }
  return paths;
}

}  // namespace

// Keeps the blocks apart and does not apply CurvTrsfCorr. `keys` receives the key field of the
// constant and parameter lines, known or not; `blocks` is appended to, so earlier entries stay.
void ReadMeasMainBlocks(const std::string &fileName, st_TireParam &param, std::vector<std::string> &keys,
                        std::vector<st_MeasBlock> &blocks) {
  st_MeasData data;
  FilePtr fp = OpenOrExit(fileName);
  const std::vector<std::string> paths = ScanMain(fp.get(), fileName, data, &keys);
  fp.reset();
  param = data.param;
  for (const std::string &path : paths) ReadMeasBlocks(path, param, blocks);
}

void ReadMeasMain(const std::string &fileName, st_MeasData &data) {
  FilePtr fp = OpenOrExit(fileName);
  PrintBanner();
  const std::vector<std::string> paths = ScanMain(fp.get(), fileName, data);
  fp.reset();
  for (const std::string &path : paths) ReadMeasFile(path, data.param, data.xForce, data.yForce);
  TevTire_Msg(TM_Info,
              "Longitudinal force (measured points): %d\nLateral force (measured points):      %d\n",
              data.xForce.Count(COL_Force), data.yForce.Count(COL_Force));

  // ADDPARAM holds for the data as a whole when both stores use it. A lateral ADDPARAM without a
  // longitudinal one is reported and the data is marked as inclination.
  const ThirdKind kx = data.xForce.thirdKind;
  const ThirdKind ky = data.yForce.thirdKind;
  if (kx == TK_AddParam && ky == TK_AddParam) {
    data.thirdKind = TK_AddParam;
  } else if (ky == TK_AddParam) {
    TevTire_Msg(TM_Fatal,
                "\n\n Wrong dimensions of the characteristics:\n          Longitudinal force: %d\n"
                "          Lateral force     : %d\n",
                static_cast<int>(kx), static_cast<int>(ky));
    data.thirdKind = TK_Inclination;
  } else {
    data.thirdKind = ky;
  }
  // Comes last, since it needs the rows of all files and the load already turned to the plain axis
  // system.
  if (data.param.ITCTSCYN) CurvTrsfCorr(data.yForce, data.param);
}

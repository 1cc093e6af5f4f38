/*
 * Builds a tire model from a file that holds either ready grid tables or raw measurements.
 * ReadTireModel first lets ReadModelFile walk the sections: coefficient blocks become grid
 * splines, and the first content line of a measurement section ends that walk. In the measurement
 * case the half-filled model is dropped, the file is read again by the measurement reader and
 * splines are fitted. Grid tables are turned into cell polynomials only after the whole file is
 * read and the required ones are present. ModelEval later hides which of the two kinds a model is.
 */
#include "model.h"

#include <cmath>
#include <cstdlib>

#include "rolbench/spline_tire/tevtire.h"
#include "text.h"

namespace {

// Grids beyond this many nodes are refused: this keeps the coefficient arrays
// (up to 64 values per node) within 256 MB.
constexpr long kMaxGridNodes = 1000000;

using tevtext::Upper;
using tevtext::Words;

std::string Prefix2(const std::string &name) {
  std::string p;
  for (size_t i = 0; i < 2 && i < name.size(); ++i) p += Upper(name[i]);
  return p;
}

// Columns are 1-based and inclusive, so 13 to 22 becomes substr(12, 10). The length test comes
// first because substr throws when its start lies beyond the end of the line; a line ending inside
// the range is merely cut short.
std::string FirstWord(const std::string &line, size_t first, size_t last) {
  if (line.size() < first) return std::string();
  const std::vector<std::string> w = Words(line.substr(first - 1, last - first + 1));
  return w.empty() ? std::string() : w[0];
}

std::vector<std::string> WordsFrom(const std::string &line, size_t first) {
  return line.size() < first ? std::vector<std::string>() : Words(line.substr(first - 1));
}

// A number that must be a whole count: doubles are truncated.
bool ToCount(const std::string &text, long &out) {
  char *end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // NaN would pass both comparisons, so it is refused by the finiteness test, and the upper limit
  // keeps the cast in range. Text after the number is ignored: "12.9 x" gives 12.
  if (end == text.c_str() || !std::isfinite(v) || v < 0 || v > 1e9) return false;
  out = static_cast<long>(v);
  return true;
}

// Only reports a mismatch; the caller carries on reading whatever is found here. A line of 50
// characters or fewer leaves both fields empty and so draws both messages.
void CheckModelRef(const std::string &line) {
  const std::string name = line.size() > 50 ? TydexField(line, 11, 20) : std::string();
  const std::string version = line.size() > 50 ? TydexField(line, 51, 60) : std::string();
  if (name != "TEV-TIRE")
    TevTire_Msg(TM_Fatal,
                "Read input file:\n     Wrong tiremodel identified in MODELREF\n"
                "     (used model = TEV-TIRE, read model = %s)",
                name.c_str());
  if (version != "4.3")
    TevTire_Msg(TM_Error,
                "Read input file:\n     Wrong version identified in MODELREF\n"
                "     (used version = %s, read version = %s)",
                "4.3", version.c_str());
}

bool BadBlock(const std::string &channel, const char *what) {
  TevTire_Msg(TM_Fatal, "Read input file: Wrong grid block of channel %s in MODELCOEFFICIENTS (%s)",
              channel.c_str(), what);
  return false;
}

// Reads the values of a table word by word over the lines from `line` on;
// the last five characters of a line never start a value.
bool ReadValues(const std::vector<std::string> &lines, size_t &line, int n, st_GridSpline &g) {
  int got = 0;
  while (got < n && line < lines.size()) {
    const std::string &l = lines[line++];
    size_t pos = 0;
    while (got < n) {
      while (pos < l.size() && l[pos] == ' ') ++pos;
      if (pos >= l.size()) break;
      const size_t start = pos;
      while (pos < l.size() && l[pos] != ' ') ++pos;
      // Values go to the first coefficient of each node, where GridSplineGenerate expects the
      // table. With two dimensions nCoef is 16, so the third value lands at index 32.
      g.coef[static_cast<size_t>(got++) * g.nCoef] =
          static_cast<float>(std::strtod(l.substr(start, pos - start).c_str(), nullptr));
      // Tested only once a value has been taken, from the position just after it: in an
      // 80-character line reading goes on at 74 and stops at 75.
      if (pos + 5 >= l.size()) break;
    }
  }
  return got == n;
}

// One grid block of a **MODELCOEFFICIENTS section for `channel`.
bool ReadGridBlock(const std::vector<std::string> &lines, const std::string &channel,
                   st_TireModel &m) {
  if (lines.size() < 6) return BadBlock(channel, "header lines missing");
  long d = 0;
  const std::string kindWord = FirstWord(lines[0], 13, 22);
  // A missing or unreadable word converts to 0 and so means inclination. The setting belongs to
  // the whole model, so the last block read decides it.
  m.thirdKind = std::lround(std::strtod(kindWord.c_str(), nullptr)) == 1 ? TK_AddParam : TK_Inclination;
  if (!ToCount(FirstWord(lines[2], 9, 18), d) || d < 1 || d > kGridMaxDim)
    return BadBlock(channel, "number of dimensions");
  const std::vector<std::string> counts = WordsFrom(lines[3], 9);
  const std::vector<std::string> firsts = WordsFrom(lines[4], 29);
  const std::vector<std::string> lasts = WordsFrom(lines[5], 29);
  if (counts.size() < static_cast<size_t>(d)) return BadBlock(channel, "node counts");
  if (firsts.size() < static_cast<size_t>(d) || lasts.size() < static_cast<size_t>(d))
    return BadBlock(channel, "axis ranges");
  int count[kGridMaxDim];
  double first[kGridMaxDim], last[kGridMaxDim];
  for (int k = 0; k < d; ++k) {
    long c = 0;
    if (!ToCount(counts[k], c) || c < 1 || c > kMaxGridNodes) return BadBlock(channel, "node counts");
    count[k] = static_cast<int>(c);
    first[k] = std::strtod(firsts[k].c_str(), nullptr);
    last[k] = std::strtod(lasts[k].c_str(), nullptr);
    if (!std::isfinite(first[k]) || !std::isfinite(last[k])) return BadBlock(channel, "axis ranges");
  }
  const std::string p = Prefix2(channel);
  // One block carries several tables one after the other, in the order listed here. Any prefix
  // other than FX and MX is read as lateral force followed by aligning torque.
  std::vector<int> tables;
  if (p == "FX") tables = {CH_LongForce};
  else if (p == "MX") tables = {CH_LatForce, CH_AlignTorque, CH_CamberTorque};
  else tables = {CH_LatForce, CH_AlignTorque};
  // The values must be in the file before their arrays are taken.
  long nodes = 1;
  // Checking after each factor keeps the product from overflowing: it is at most 1e6 before a
  // multiplication and at most 1e12 after it.
  for (int k = 0; k < d; ++k) {
    nodes *= count[k];
    if (nodes > kMaxGridNodes) return BadBlock(channel, "node counts");
  }
  size_t words = 0;
  for (size_t i = 6; i < lines.size(); ++i) words += Words(lines[i]).size();
  // A lower bound only, since words on the line before each table are counted too; ReadValues
  // makes the exact check. An MX block of 1000 nodes needs at least 3000 words.
  if (static_cast<double>(words) < static_cast<double>(nodes) * tables.size())
    return BadBlock(channel, "too few values");
  size_t line = 6;
  // Tables are collected here first, so a block that fails halfway leaves the grids already in the
  // model as they were.
  std::unique_ptr<st_GridSpline> grids[CH_Count];
  for (int ch : tables) {
    auto g = std::make_unique<st_GridSpline>();
    if (!GridSplineInit(*g, static_cast<int>(d), count, first, last, kMaxGridNodes))
      return BadBlock(channel, "node counts");
    ++line;  // the line before each table
    if (!ReadValues(lines, line, g->N, *g)) return BadBlock(channel, "too few values");
    grids[ch] = std::move(g);
  }
  int named = -1;
  if (p == "FX") named = CH_LongForce;
  else if (p == "FY") named = CH_LatForce;
  else if (p == "MZ") named = CH_AlignTorque;
  else if (p == "MX") named = CH_CamberTorque;
  for (int ch : tables) {
    st_CharInfo &info = m.ch[ch];
    // Ranges are reset, but n is carried over, because only the characteristic the block is named
    // after gets a new count below. An FY block therefore replaces the aligning torque grid
    // without changing that torque's n.
    info = st_CharInfo{info.n, static_cast<int>(d), {1e10, 1e10, 1e10}, {-1e10, -1e10, -1e10}};
    for (int k = 0; k < d; ++k) {
      info.minimum[k] = first[k];
      info.maximum[k] = last[k];
    }
    if (ch == named) info.n = grids[ch]->N;
    m.grid[ch] = std::move(grids[ch]);
  }
  return true;
}

// Gives fitted models the same counts and ranges that ReadGridBlock records for grids. Absent
// splines are skipped, and an input the spline does not use keeps its initial range.
void FillFromSplines(st_TireModel &m) {
  for (int ch = 0; ch < CH_Count; ++ch) {
    const st_Spline *sp = m.spline[ch].get();
    if (!sp) continue;
    st_CharInfo &info = m.ch[ch];
    info.n = sp->n;
    info.nInputs = sp->nInputs;
    for (int k = 0; k < 3; ++k) {
      if (!sp->hasInput[k]) continue;
      info.minimum[k] = sp->minimum[k];
      info.maximum[k] = sp->maximum[k];
    }
  }
}

}  // namespace

int ReadModelFile(const std::string &fileName, st_TireModel &m) {
  m = st_TireModel();
  TireParam_Init(m.param, fileName);
  m.type = MT_Grid;
  const char *reason = nullptr;
  const tevtext::FilePtr fp = tevtext::OpenRegular(fileName, reason);
  if (reason) {
    TevTire_Msg(TM_Fatal, "Could not open file %s: %s", fileName.c_str(), reason);
    return MR_Nothing;
  }
  TydexReader rd(fp.get());
  std::vector<std::string> params, block;
  st_ChanList current;
  int section = SEC_None;
  std::string line;
  bool more = rd.Next(line);
  while (more) {
    const int sec = TydexSection(line);
    if (sec < 0) {
      switch (section) {
        case SEC_Channels:
        case SEC_MeasurData:
        // One content line is enough to settle the kind of file; the section heading alone is not.
        case SEC_Data: return MR_Measurement;
        case SEC_ModelDefinition:
          if (TydexField(line, 1, 10) == "MODELREF") {
            CheckModelRef(line);
          } else {
            // Only the latest channel is kept, since its name decides how the next coefficient
            // block is read.
            current.chan.clear();
            StoreChan(line, current);
          }
          break;
        case SEC_ModelParameters: params.push_back(line); break;
        case SEC_ModelCoefficients: block.push_back(line); break;
        default: break;
      }
      more = rd.Next(line);
      continue;
    }
    // A block is complete only when the next section heading arrives. It must be parsed before the
    // section changes and before a new definition replaces the channel it belongs to.
    if (section == SEC_ModelCoefficients) {
      const std::string name = current.chan.empty() ? std::string() : current.chan.back().name;
      if (!ReadGridBlock(block, name, m)) return MR_Nothing;
      block.clear();
    }
    section = sec;
    if (sec == SEC_ModelCoefficients && (current.chan.empty() || current.chan.back().name.empty())) {
      TevTire_Msg(TM_Fatal, "Read input file: No channel defined in MODELDEFINITION");
      return MR_Nothing;
    }
    if (sec == SEC_End) rd.Stop();
    more = rd.Next(line);
  }
  // Handles input that ends without a further heading. The channel list cannot be empty here,
  // because entering a coefficients section requires a named channel.
  if (section == SEC_ModelCoefficients && !ReadGridBlock(block, current.chan.back().name, m))
    return MR_Nothing;
  // Applied after the loop, so parameter lines take effect wherever their section stands in the
  // file.
  TireParam_Apply(m.param, params);
  return MR_Model;
}

std::unique_ptr<st_TireModel> ReadTireModel(const std::string &fileName) {
  auto m = std::make_unique<st_TireModel>();
  const int r = ReadModelFile(fileName, *m);
  if (r == MR_Measurement) {
    st_MeasData data;
    ReadMeasMain(fileName, data);
    PrepareMeasData(data.xForce);
    PrepareMeasData(data.yForce);
    *m = st_TireModel();
    m->type = MT_Fitted;
    m->param = data.param;
    m->thirdKind = data.thirdKind;
    // Lateral force, aligning torque and camber torque are all fitted from the same lateral store.
    const st_MeasStore *const stores[CH_Count] = {&data.xForce, &data.yForce, &data.yForce,
                                                  &data.yForce};
    FitCharacteristics(stores, data.param, m->spline);
    FillFromSplines(*m);
    const st_Spline *group[3];
    int chs[3];
    const int nc = LateralGroup(*m, group, chs);
    // Sharing needs at least two lateral splines with lateral force among them, which LateralGroup
    // then puts at index 0. The loop compares the others with that one, and a single differing
    // kernel turns sharing off.
    m->lateralShared = nc > 1 && m->spline[CH_LatForce] != nullptr;
    for (int c = 1; c < nc; ++c)
      if (!SplineSameKernel(*group[0], *group[c])) m->lateralShared = false;
    return m;
  }
  if (r == MR_Nothing) {
    TevTire_Msg(TM_Fatal, "Read input file:\n     No tiredata initialized.\n");
    return nullptr;
  }
  static const char *const kMissing[3] = {"Read input file:\n     No longitudinal force found.\n",
                                          "Read input file:\n     No lateral force found.\n",
                                          "Read input file:\n     No aligning torque found.\n"};
  // The index also selects the message, so this relies on the first three characteristics being
  // numbered in that order. Camber torque is optional.
  for (int ch = 0; ch < 3; ++ch) {
    if (!m->grid[ch]) {
      TevTire_Msg(TM_Fatal, "%s", kMissing[ch]);
      return nullptr;
    }
  }
  static const char *const kFailed[CH_Count] = {"longitudinal force", "lateral force", "aligning torque",
                                                "camber torque"};
  for (int ch = 0; ch < CH_Count; ++ch) {
    if (!m->grid[ch]) continue;
    const int g = GridSplineGenerate(*m->grid[ch]);
    // A failure is reported but the model is still returned, as GridSplineGenerate leaves the grid
    // usable.
    if (g != 0) TevTire_Msg(TM_Fatal, "Generating of %s spline failed (%d)\n", kFailed[ch], g);
  }
  return m;
}

// An absent characteristic evaluates to 0 for both kinds of model. A grid reads only as many of
// the three inputs as it has dimensions, so a two-dimensional one ignores third.
double ModelEval(const st_TireModel &m, int ch, double load, double slip, double third) {
  if (m.type == MT_Fitted) {
    const st_Spline *sp = m.spline[ch].get();
    return sp ? SplineEval(*sp, load, slip, third) : 0.0;
  }
  const st_GridSpline *g = m.grid[ch].get();
  if (!g) return 0.0;
  const double x[3] = {load, slip, third};
  return GridSplineEval(*g, x);
}

// Packs the lateral splines present to the front of both arrays, in a fixed order, and returns how
// many there are. Entries past that count are not written, and a grid model gives 0.
int LateralGroup(const st_TireModel &m, const st_Spline *sp[3], int ch[3]) {
  int nc = 0;
  for (int c : {CH_LatForce, CH_AlignTorque, CH_CamberTorque}) {
    if (!m.spline[c]) continue;
    sp[nc] = m.spline[c].get();
    ch[nc++] = c;
  }
  return nc;
}

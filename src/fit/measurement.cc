// A fit's measurement from a CSV file in the columns of the point evaluation
// with the measured forces and moments beside them, or from a TYDEX file
// through the spline tire's reader.

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "rolbench/fileio/fileio.h"
#include "rolbench/fit/fit.h"
#include "rolbench/log/log.h"
#include "rolbench/spline_tire/tevtire.h"
#include "text.h"
#include "tydex.h"

const char *const kFitChannelNames[FC_Count] = {"Fx", "Fy", "Mz", "Mx", "My"};

namespace {

// Inputs of a point, then the channels: Fz, kappa, alpha, gamma are required, Fx, Fy, Mz at least one.
enum Column { C_Fz, C_kappa, C_alpha, C_gamma, C_Vx, C_p, C_Fx, C_Fy, C_Mz, C_Mx, C_My, C_Count };
constexpr const char *kColumns[C_Count] = {"Fz", "kappa", "alpha", "gamma", "Vx", "p", "Fx", "Fy", "Mz", "Mx", "My"};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::vector<std::string> Cells(std::string_view line) {
  std::vector<std::string> cells;
  for (;;) {
    const size_t comma = line.find(',');
    cells.emplace_back(Trim(line.substr(0, comma)));
    if (comma == std::string_view::npos) return cells;
    line.remove_prefix(comma + 1);
  }
}

// The reader's errors become the log's; its information lines are the spline tire's, not the fit's.
void ReaderMessage(int level, const char *fmt, va_list ap) {
  if (level < TM_Fatal) return;
  std::string text = Log_VFormat(fmt, ap);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  Log_Error(EC_General, "%s", text.c_str());
}

// The first content line of a TYDEX file is a section keyword ("**HEADER").
bool IsTydex(std::ifstream &in) {
  std::string line;
  while (std::getline(in, line)) {
    const std::string_view t = Trim(line);
    if (t.empty() || t.front() == '!' || t.front() == '$') continue;
    in.seekg(0);
    in.clear();
    return t.substr(0, 2) == "**";
  }
  in.clear();
  in.seekg(0);
  return false;
}

// Measurement channels of a block by the start of their names, in FitChannel order after the inputs.
enum TydexInput { TI_Load, TI_LongSlip, TI_SlipAngle, TI_Inclination, TI_Count };

int ChannelOf(const std::string &name, int *input) {
  auto starts = [&name](const char *p) {
    for (size_t i = 0; p[i] != 0; i++)
      if (i >= name.size() || std::toupper(static_cast<unsigned char>(name[i])) != p[i]) return false;
    return true;
  };
  *input = -1;
  if (starts("LONGSLIP")) *input = TI_LongSlip;
  else if (starts("SLIPANGL")) *input = TI_SlipAngle;
  else if (starts("INCLANGL")) *input = TI_Inclination;
  else if (starts("FZ")) *input = TI_Load;
  if (*input >= 0) return -1;
  const char *const prefixes[FC_Count] = {"FX", "FY", "MZ", "MX", "MY"};
  for (int ch = 0; ch < FC_Count; ch++)
    if (starts(prefixes[ch])) return ch;
  return -1;
}

int ReadTydex(const std::string &file, FitMeasurement *m) {
  const TevTire_Context context(ReaderMessage);
  st_TireParam param;
  std::vector<std::string> keys;
  std::vector<st_MeasBlock> blocks;
  try {
    ReadMeasMainBlocks(file, param, keys, blocks);
  } catch (const st_Exit &) {
    return -1;  // the reader's fatal message is in the log
  }
  if (context.ErrFlag() != 0) return -1;  // so is the fault it found
  // The record holds the reader's defaults where the file gives no constant: only the keys given count.
  auto given = [&keys](const char *key) {
    for (const std::string &k : keys)
      if (tevtext::EqualNoCase(k, key)) return true;
    return false;
  };
  if (given("OVALLDIA")) m->unloadedRadius = param.OVALLDIA / 2;
  if (given("NOMWIDTH")) m->width = param.NOMWIDTH;
  if (given("RIMDIAM")) m->rimRadius = param.RIMDIAM / 2;
  const double pressure = given("INFLPRES") ? param.INFLPRES : 0;
  for (const st_MeasBlock &b : blocks) {
    // A later channel of a kind replaces an earlier one, as in the reader.
    int input[TI_Count] = {-1, -1, -1, -1}, channel[FC_Count] = {-1, -1, -1, -1, -1};
    const size_t nChan = b.chans.chan.size();
    for (size_t k = 0; k < nChan; k++) {
      int in = -1;
      const int ch = ChannelOf(b.chans.chan[k].name, &in);
      if (in >= 0) input[in] = static_cast<int>(k);
      if (ch >= 0) channel[ch] = static_cast<int>(k);
    }
    const char *missing = input[TI_LongSlip] < 0 && input[TI_SlipAngle] < 0 ? "no slip channel (LONGSLIP or SLIPANGL)"
                          : input[TI_Load] < 0                                ? "no load channel (FZ)"
                          : channel[FC_Fx] < 0 && channel[FC_Fy] < 0 && channel[FC_Mz] < 0
                              ? "no measured channel (FX, FY, MZ)"
                              : nullptr;
    if (missing != nullptr) {
      Log_Error(EC_General, "Measurement '%s', block %d: %s", b.file.c_str(), b.number, missing);
      return -1;
    }
    for (size_t r = 0; r < b.lines.size(); r++) {
      const double *v = &b.values[r * nChan];
      for (size_t k = 0; k < nChan; k++) {
        if (std::isfinite(v[k])) continue;
        Log_Error(EC_General, "Measurement '%s', line %d: a value is not a finite number (channel '%s')",
                  b.file.c_str(), b.lines[r], b.chans.chan[k].name.c_str());
        return -1;
      }
      FitPoint p{};
      p.Fz = v[input[TI_Load]];
      p.kappa = input[TI_LongSlip] >= 0 ? v[input[TI_LongSlip]] : 0;
      p.alpha = input[TI_SlipAngle] >= 0 ? v[input[TI_SlipAngle]] : 0;
      p.gamma = input[TI_Inclination] >= 0 ? v[input[TI_Inclination]] : 0;
      p.p = pressure;
      for (int ch = 0; ch < FC_Count; ch++) {
        p.has[ch] = channel[ch] >= 0;
        p.F[ch] = p.has[ch] ? v[channel[ch]] : 0;
        m->has[ch] = m->has[ch] || p.has[ch];
      }
      p.line = b.lines[r];
      m->points.push_back(p);
    }
  }
  return 0;
}

}  // namespace

int Fit_ReadMeasurement(const std::string &file, FitMeasurement *m) {
  *m = FitMeasurement{};
  m->file = file;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    Log_Error(EC_General, "Can't open measurement '%s'", file.c_str());
    return -1;
  }
  File_NoteRead(file);
  if (IsTydex(in)) {
    in.close();
    if (ReadTydex(file, m) != 0) return -1;
    if (m->points.empty()) {
      Log_Error(EC_General, "Measurement '%s' has no points", file.c_str());
      return -1;
    }
    return 0;
  }
  int index[C_Count];
  std::fill(std::begin(index), std::end(index), -1);
  std::string line;
  int lineNo = 0;
  bool header = false;
  size_t nCells = 0;
  while (std::getline(in, line)) {
    lineNo++;
    // Blank lines and comment lines ("# ...", e.g. a note on where the data comes from) carry no point.
    if (Trim(line).empty() || Trim(line).front() == '#') continue;
    std::vector<std::string> cells = Cells(line);
    if (!header) {
      header = true;
      nCells = cells.size();
      for (size_t i = 0; i < cells.size(); i++) {
        for (int c = 0; c < C_Count; c++) {
          if (cells[i] == kColumns[c] && index[c] < 0) index[c] = static_cast<int>(i);
        }
      }
      for (int c = C_Fz; c <= C_gamma; c++) {
        if (index[c] >= 0) continue;
        Log_Error(EC_General,
                  "Measurement '%s' has no column '%s' (Fz [N], kappa [-], alpha [rad], gamma [rad] are needed)",
                  file.c_str(), kColumns[c]);
        return -1;
      }
      if (index[C_Fx] < 0 && index[C_Fy] < 0 && index[C_Mz] < 0) {
        Log_Error(EC_General, "Measurement '%s' has no measured channel (columns Fx, Fy, Mz, Mx, My)", file.c_str());
        return -1;
      }
      for (int ch = 0; ch < FC_Count; ch++) m->has[ch] = index[C_Fx + ch] >= 0;
      continue;
    }
    if (cells.size() != nCells) {
      Log_Error(EC_General, "Measurement '%s', line %d: %zu cells where the header has %zu", file.c_str(), lineNo,
                cells.size(), nCells);
      return -1;
    }
    double v[C_Count] = {};
    for (int c = 0; c < C_Count; c++) {
      if (index[c] < 0) continue;
      const std::string &cell = cells[index[c]];
      char *end = nullptr;
      errno = 0;
      v[c] = std::strtod(cell.c_str(), &end);
      if (cell.empty() || end != cell.c_str() + cell.size() || errno != 0 || !std::isfinite(v[c])) {
        Log_Error(EC_General, "Measurement '%s', line %d: '%s' is not a finite number (column '%s')", file.c_str(),
                  lineNo, cell.c_str(), kColumns[c]);
        return -1;
      }
    }
    FitPoint p{};
    p.Fz = v[C_Fz];
    p.kappa = v[C_kappa];
    p.alpha = v[C_alpha];
    p.gamma = v[C_gamma];
    p.Vx = v[C_Vx];
    p.p = v[C_p];
    for (int ch = 0; ch < FC_Count; ch++) {
      p.F[ch] = v[C_Fx + ch];
      p.has[ch] = m->has[ch];
    }
    p.line = lineNo;
    m->points.push_back(p);
  }
  if (m->points.empty()) {
    Log_Error(EC_General, "Measurement '%s' has no points", file.c_str());
    return -1;
  }
  return 0;
}

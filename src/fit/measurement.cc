// A fit's measurement from a CSV file in the columns of the point evaluation
// with the measured forces and moments beside them.

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "rolbench/fileio/fileio.h"
#include "rolbench/fit/fit.h"
#include "rolbench/log/log.h"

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
    for (int ch = 0; ch < FC_Count; ch++) p.F[ch] = v[C_Fx + ch];
    p.line = lineNo;
    m->points.push_back(p);
  }
  if (m->points.empty()) {
    Log_Error(EC_General, "Measurement '%s' has no points", file.c_str());
    return -1;
  }
  return 0;
}

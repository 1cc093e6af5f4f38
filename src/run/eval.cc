// Point evaluation: each row of a CSV file of operating points is one steady
// state of the utility's tire on the test rig, the same as a scan point; the
// results go to a CSV file that appears whole or not at all.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "rolbench/fileio/fileio.h"
#include "rolbench/framework/rig.h"
#include "rolbench/log/log.h"
#include "rolbench/magic_formula/magic_formula.h"
#include "rolbench/run/run.h"

namespace {

// The columns a points file may name; the first four are required.
enum Column { C_Fz, C_kappa, C_alpha, C_gamma, C_Vx, C_p, C_Count };
constexpr const char *kColumnNames[C_Count] = {"Fz", "kappa", "alpha", "gamma", "Vx", "p"};
constexpr int kRequired = 4;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::vector<std::string> SplitCells(std::string_view line) {
  std::vector<std::string> cells;
  for (;;) {
    const size_t comma = line.find(',');
    cells.emplace_back(Trim(line.substr(0, comma)));
    if (comma == std::string_view::npos) return cells;
    line.remove_prefix(comma + 1);
  }
}

// A decimal number and nothing else (no hexadecimal, inf or nan).
bool Decimal(const std::string &cell, double *x) {
  if (cell.empty() || cell.find_first_not_of("+-.0123456789eE") != std::string::npos) return false;
  char *end = nullptr;
  errno = 0;
  *x = std::strtod(cell.c_str(), &end);
  return end == cell.c_str() + cell.size() && errno == 0 && std::isfinite(*x);
}

// The points file: its header cells, where each known column is, and the rows.
struct Points {
  std::vector<std::string> header;
  int index[C_Count];  // cell index of each column, -1 when absent
  std::vector<std::vector<std::string>> rows;
  std::vector<int> lines;  // line number of each row
};

bool ReadPoints(const std::string &name, Points *pts) {
  std::ifstream in(name, std::ios::binary);
  File_NoteRead(name);
  if (!in) {
    Log_Error(EC_General, "Can't read points file '%s' (%s)", name.c_str(), strerror(errno));
    return false;
  }
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    lineNo++;
    if (Trim(line).empty()) continue;
    std::vector<std::string> cells = SplitCells(line);
    if (pts->header.empty()) {
      pts->header = std::move(cells);
      continue;
    }
    if (cells.size() != pts->header.size()) {
      Log_Error(EC_General, "Points file '%s', line %d: %zu values for %zu columns", name.c_str(), lineNo,
                cells.size(), pts->header.size());
      return false;
    }
    pts->rows.push_back(std::move(cells));
    pts->lines.push_back(lineNo);
  }
  if (pts->header.empty()) {
    Log_Error(EC_General, "Points file '%s' has no header line (columns Fz, kappa, alpha, gamma, optional Vx, p)",
              name.c_str());
    return false;
  }
  for (int c = 0; c < C_Count; c++) {
    pts->index[c] = -1;
    for (size_t i = 0; i < pts->header.size(); i++) {
      if (pts->header[i] != kColumnNames[c]) continue;
      if (pts->index[c] >= 0) {
        Log_Error(EC_General, "Points file '%s', line 1: column '%s' named twice", name.c_str(), kColumnNames[c]);
        return false;
      }
      pts->index[c] = static_cast<int>(i);
    }
    if (c < kRequired && pts->index[c] < 0) {
      Log_Error(EC_General, "Points file '%s': no column '%s' (Fz [N], kappa [-], alpha [rad], gamma [rad] are needed)",
                name.c_str(), kColumnNames[c]);
      return false;
    }
  }
  return true;
}

}  // namespace

int Run_Eval(const RunParts &run) {
  const RunValues &s = run.settings.values;
  const std::string &inName = run.request.evalPoints;
  const std::string outName = run.request.out.value_or("");
  void *instance = run.tire.instance;
  Points pts;
  if (!ReadPoints(inName, &pts)) return -1;
  // The results may replace no file the run read (the points, the tire).
  if (const std::string clash = File_CheckOutputs({outName}); !clash.empty()) {
    Log_Error(EC_General, "%s; nothing is written", clash.c_str());
    return -1;
  }

  const bool hasPressure = run.settings.TireEquations == 61 || run.settings.TireEquations == 62;
  if (pts.index[C_p] >= 0 && !hasPressure) Log_Message("The tire has no inflation pressure; column 'p' is ignored\n");

  std::string out;
  for (const std::string &h : pts.header) out += h + ",";
  out += "Fx,Fy,Fz,Mx,My,Mz\n";

  MFTireData data{};
  if (hasPressure) MF_GetTireData(instance, &data);
  bool outsideNoted = false;
  const long nErrorRef = Log_ErrorCount();
  RigState st{};
  for (size_t r = 0; r < pts.rows.size(); r++) {
    const std::vector<std::string> &cells = pts.rows[r];
    double v[C_Count] = {0, 0, 0, 0, s.ScanSpeed, 0};
    for (int c = 0; c < C_Count; c++) {
      if (pts.index[c] < 0) continue;
      if (!Decimal(cells[pts.index[c]], &v[c])) {
        Log_Error(EC_General, "Points file '%s', line %d: '%s' is not a number (column '%s')", inName.c_str(),
                  pts.lines[r], cells[pts.index[c]].c_str(), kColumnNames[c]);
        return -1;
      }
    }
    // p 0 (or no column) is the tire's own pressure: the file's or -InflPres.
    if (hasPressure && (v[C_p] < 0 || MF_SetPressure(instance, v[C_p] != 0 ? v[C_p] : s.InflPres.value) != 0)) {
      Log_Error(EC_General, "Points file '%s', line %d: pressure %g Pa refused: it must be above 0 (0: the tire's own)%s",
                inName.c_str(), pts.lines[r], v[C_p],
                v[C_p] < 0 ? "" : ", and the tire's pressure terms are not finite there");
      return -1;
    }
    if (hasPressure && v[C_p] != 0 && !outsideNoted && (v[C_p] < data.PresMin || v[C_p] > data.PresMax)) {
      Log_Warning(EC_General, "Points file '%s', line %d: pressure %g Pa is outside the tire's range PRESMIN %g Pa "
                  "to PRESMAX %g Pa (said once)", inName.c_str(), pts.lines[r], v[C_p], data.PresMin, data.PresMax);
      outsideNoted = true;
    }

    // Each point starts from the forces the one before left, as a scan's points do.
    st.Frc[2] = v[C_Fz];
    const RigInput in = Rig_Input(v[C_Vx], v[C_kappa], v[C_alpha], v[C_gamma], s.muRoad.value);
    if (Rig_SteadyState(&run.tire, in, &st, kScanTolerance, nErrorRef, nullptr, nullptr) < 0) {
      Log_Error(EC_General, "Points file '%s', line %d: no steady state at this point", inName.c_str(), pts.lines[r]);
      return -1;
    }

    for (const std::string &cell : cells) out += cell + ",";
    // Adding 0 turns a negative zero into 0, which would print as "-0".
    out += Log_Format("%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", st.Frc[0] + 0.0, st.Frc[1] + 0.0, st.Frc[2] + 0.0,
                      st.Trq[0] + 0.0, st.Trq[1] + 0.0, st.Trq[2] + 0.0);
  }
  if (hasPressure) MF_SetPressure(instance, s.InflPres.value);
  // A warning turned error (too many of its class) fails the run: then nothing is written.
  if (Log_ErrorCount() != nErrorRef) return -1;

  std::string error;
  if (!File_WriteWhole(outName, out, &error)) {
    Log_Error(EC_General, "Can't write file '%s': %s", outName.c_str(), error.c_str());
    return -1;
  }
  if (run.request.verbose) Log_Message("eval output file: '%s'\n", outName.c_str());
  Log_Message("eval results written: %zu rows, '%s'\n", pts.rows.size(), outName.c_str());
  return 0;
}

// Point evaluation: each row of a CSV file of operating points is one steady
// state of the utility's tire on the test rig, the same as a scan point; the
// results go to a CSV file that appears whole or not at all.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "rolbench/fileio/fileio.h"
#include "rolbench/framework/rig.h"
#include "rolbench/log/log.h"
#include "rolbench/log/number.h"
#include "rolbench/log/progress.h"
#include "rolbench/magic_formula/magic_formula.h"
#include "rolbench/run/points.h"
#include "rolbench/run/run.h"

namespace {

// Rows evaluated together: the batch of the steady states and the text they add.
constexpr size_t kBlockRows = 512;
// Bytes of result text gathered before they go to the staged file.
constexpr size_t kChunkBytes = 1 << 20;

// The names of the result columns, each followed by "_eval" as often as
// needed to differ from every column of the points file.
std::vector<std::string> ResultNames(const std::vector<std::string> &names) {
  std::vector<std::string> out;
  for (std::string r : {"Fx", "Fy", "Mx", "My", "Mz"}) {
    while (std::find(names.begin(), names.end(), r) != names.end()) r += "_eval";
    out.push_back(r);
  }
  return out;
}

// Appends ",x" with 17 significant digits, which read back to the same double.
void AppendNumber(std::string *out, double x) {
  char buf[kNumber17Chars + 1];
  buf[0] = ',';
  // Adding 0 turns a negative zero into 0, which would print as "-0".
  out->append(buf, Number_Write17(buf + 1, x + 0.0));
}

// The rows of one block: their text and values.
struct Block {
  std::vector<std::string> text;
  std::vector<PointsRow> rows;
  size_t n = 0;
};

}  // namespace

int Run_Eval(const RunParts &run) {
  const RunValues &s = run.settings.values;
  const std::string &inName = run.request.evalPoints;
  const std::string outName = run.request.out.value_or("");
  void *instance = run.tire.instance;

  std::ifstream file(inName, std::ios::binary);
  File_NoteRead(inName);
  if (!file) {
    Log_Error(EC_General, "Can't read points file '%s' (%s)", inName.c_str(), strerror(errno));
    return -1;
  }
  PointsReader points(file, inName);
  if (!points.ReadHeader()) return -1;
  // The results may replace no file the run read (the points, the tire).
  if (const std::string clash = File_CheckOutputs({outName}); !clash.empty()) {
    Log_Error(EC_General, "%s; nothing is written", clash.c_str());
    return -1;
  }

  const bool hasPressure = run.settings.TireEquations == 61 || run.settings.TireEquations == 62;
  if (points.index(PC_p) >= 0 && !hasPressure) {
    Log_Message("The tire has no inflation pressure; column 'p' is ignored\n");
  }

  std::string error;
  StagedFile staged;
  if (!staged.Open(outName, &error)) {
    Log_Error(EC_General, "Can't write file '%s': %s", outName.c_str(), error.c_str());
    return -1;
  }
  std::string out = points.headerText();
  for (const std::string &r : ResultNames(points.names())) out += "," + r;
  out += "\n";
  const auto flush = [&](size_t atLeast) {
    if (out.size() < atLeast) return true;
    if (!staged.Write(out, &error)) {
      Log_Error(EC_General, "Can't write file '%s': %s", outName.c_str(), error.c_str());
      return false;
    }
    out.clear();
    return true;
  };

  MFTireData data{};
  if (hasPressure) MF_GetTireData(instance, &data);
  bool outsideNoted = false;
  const long nErrorRef = Log_ErrorCount();
  RigState st{};
  RigPoints many;
  Block block;
  block.text.resize(kBlockRows);
  block.rows.resize(kBlockRows);

  // Sets the pressure of a row: p 0 (or no column) is the tire's own, the
  // file's or -InflPres. False after an error naming the line.
  const auto setPressure = [&](const PointsRow &row) {
    if (!hasPressure) return true;
    const double p = row.v[PC_p];
    if (p < 0 || MF_SetPressure(instance, p != 0 ? p : s.InflPres.value) != 0) {
      Log_Error(EC_General, "Points file '%s', line %d: pressure %g Pa refused: it must be above 0 (0: the tire's own)%s",
                inName.c_str(), row.line, p, p < 0 ? "" : ", and the tire's pressure terms are not finite there");
      return false;
    }
    if (p != 0 && !outsideNoted && (p < data.PresMin || p > data.PresMax)) {
      Log_Warning(EC_General, "Points file '%s', line %d: pressure %g Pa is outside the tire's range PRESMIN %g Pa "
                  "to PRESMAX %g Pa (said once)", inName.c_str(), row.line, p, data.PresMin, data.PresMax);
      outsideNoted = true;
    }
    return true;
  };
  const auto input = [&](const PointsRow &row) {
    const double *v = row.v;
    return Rig_Input(v[PC_Vx], v[PC_kappa], v[PC_alpha], v[PC_gamma], s.muRoad.value);
  };
  // Row r's line with its results.
  const auto append = [&](size_t r, std::initializer_list<double> results) {
    out += block.text[r];
    for (double x : results) AppendNumber(&out, x);
    out += '\n';
    return flush(kChunkBytes);
  };
  // A block at the tire's own pressure goes to the kind's many-point
  // evaluation where it has one; rows it declines, and the others, one by one.
  const auto evaluateMany = [&]() {
    if (run.tire.model.SteadyMany == nullptr || block.n < 2) return false;
    for (size_t r = 0; r < block.n; r++) {
      if (hasPressure && block.rows[r].v[PC_p] != 0) return false;
    }
    // The own pressure; where it is refused, the rows one by one report it.
    if (hasPressure && MF_SetPressure(instance, s.InflPres.value) != 0) return false;
    many.Resize(block.n);
    for (size_t r = 0; r < block.n; r++) many.Set(r, input(block.rows[r]), block.rows[r].v[PC_Fz]);
    return Rig_SteadyMany(&run.tire, &many, nErrorRef) == 0;
  };
  const auto evaluate = [&]() {
    if (evaluateMany()) {
      for (size_t r = 0; r < block.n; r++) {
        if (!append(r, {many.Fx[r], many.Fy[r], many.Mx[r], many.My[r], many.Mz[r]})) return false;
      }
      const size_t last = block.n - 1;
      st = RigState{{many.Fx[last], many.Fy[last], many.Fz[last]},
                    {many.Mx[last], many.My[last], many.Mz[last]}, many.slip[last], many.alpha[last]};
      block.n = 0;
      return true;
    }
    for (size_t r = 0; r < block.n; r++) {
      const PointsRow &row = block.rows[r];
      if (!setPressure(row)) return false;
      // Each point starts from the forces the one before left, as a scan's points do.
      st.Frc[2] = row.v[PC_Fz];
      if (Rig_SteadyState(&run.tire, input(row), &st, kScanTolerance, nErrorRef, nullptr, nullptr) < 0) {
        Log_Error(EC_General, "Points file '%s', line %d: no steady state at this point", inName.c_str(), row.line);
        return false;
      }
      if (!append(r, {st.Frc[0], st.Frc[1], st.Trq[0], st.Trq[1], st.Trq[2]})) return false;
    }
    block.n = 0;
    return true;
  };

  // The share of the points file read tells how far a long evaluation is.
  std::error_code sizeError;
  const double bytes = static_cast<double>(std::filesystem::file_size(inName, sizeError));
  Progress progress("Point evaluation");
  size_t rows = 0;
  for (;;) {
    PointsRow &row = block.rows[block.n];
    row.v[PC_Vx] = s.ScanSpeed;
    row.v[PC_p] = 0;
    const int rc = points.Next(&row);
    if (rc < 0) return -1;
    if (rc > 0) {
      block.text[block.n].assign(row.text);
      block.n++;
      rows++;
    }
    if ((rc == 0 || block.n == kBlockRows) && !evaluate()) return -1;
    if (rc == 0) break;
    if (block.n == 0 && !sizeError && bytes > 0) {
      const std::streamoff at = file.tellg();
      if (at > 0) progress.Update(static_cast<double>(at) / bytes);
    }
  }
  if (hasPressure) MF_SetPressure(instance, s.InflPres.value);
  // A warning turned error (too many of its class) fails the run: then nothing is written.
  if (Log_ErrorCount() != nErrorRef) return -1;

  if (!flush(0) || !staged.Finish(&error) || !StagedFile_Commit({&staged}, &error)) {
    if (!error.empty()) Log_Error(EC_General, "Can't write file '%s': %s", outName.c_str(), error.c_str());
    return -1;
  }
  if (run.request.verbose) Log_Message("eval output file: '%s'\n", outName.c_str());
  Log_Message("eval results written: %zu rows, '%s'\n", rows, outName.c_str());
  return 0;
}

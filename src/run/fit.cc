// The fit mode: the measurement, the start values (the run's Magic Formula
// tire, or the built-in ones), the fit, the property file and the report,
// each file written whole or not at all.

#include <string>

#include "rolbench/fileio/fileio.h"
#include "rolbench/fit/fit.h"
#include "rolbench/log/log.h"
#include "rolbench/magic_formula/magic_formula.h"
#include "rolbench/run/run.h"

namespace {

// The size test comes first because the unsigned subtraction would wrap for a shorter s. For
// "a.html" and ".html", 6 - 5 = 1, so the compare starts at the dot. Case counts.
bool EndsWith(const std::string &s, const char *tail) {
  const std::string t(tail);
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// Logs its own failure, so callers only return -1.
bool Write(const std::string &name, const std::string &text) {
  std::string error;
  if (File_WriteWhole(name, text, &error)) return true;
  Log_Error(EC_General, "Can't write file '%s': %s", name.c_str(), error.c_str());
  return false;
}

}  // namespace

int Run_Fit(const RunRequest &request, const TireSlot *start) {
  FitMeasurement m;
  if (Fit_ReadMeasurement(request.fitMeasurement, &m) != 0) return -1;
  FitOptions options;
  if (start != nullptr) {
    // A tire whose model is not MF_New leaves this value-initialized, and the version test below
    // then refuses it.
    MFTireData data{};
    if (start->model.New == MF_New) MF_GetTireData(start->instance, &data);
    if (data.Version != 61 && data.Version != 62) {
      Log_Error(EC_General, "The start tire '%s' is not a Magic Formula 6.1 tire", request.input.c_str());
      return -1;
    }
    options.startName = request.input;
    for (const MFCoefficient &c : MF_GetCoefficients(start->instance)) options.start.push_back({"", c.name, c.value});
  }
  // The caller must have set request.out; the report joins the check only when named.
  std::vector<std::string> outs = {*request.out};
  if (!request.report.empty()) outs.push_back(request.report);
  // Checked before the fit, so that clashing names cost no computation and leave no file behind.
  if (const std::string clash = File_CheckOutputs(outs); !clash.empty()) {
    Log_Error(EC_General, "%s; nothing is written", clash.c_str());
    return -1;
  }
  FitResult result;
  if (Fit_Run(m, options, &result) != 0) return -1;
  // Copied before the writes, so a calling program has the outcome even when a file then fails.
  if (request.fitResult != nullptr) *request.fitResult = result;
  // Written first: if the report fails afterwards, the run returns -1 but this file stays.
  if (!Write(*request.out, Fit_PropertyFile(m, options, result))) return -1;
  if (!request.report.empty()) {
    const bool html = EndsWith(request.report, ".html") || EndsWith(request.report, ".htm");
    if (!Write(request.report, Fit_Report(m, result, html))) return -1;
  }
  if (request.verbose) Log_Message("fit output file: '%s'\n", request.out->c_str());
  return 0;
}

/*
 * Loads a second tire, has it checked against a given first one, and hands the single result to
 * the log, the optional report and the optional column file. A separate entry point reads a check
 * grid out of a linear table tire's own axes, so that a comparison can sample the points such a
 * tire stores. The second tire lives only for the duration of one comparison, while the first
 * stays with the caller.
 */
#include <string>

#include "rolbench/fidelity/fidelity.h"
#include "rolbench/fileio/fileio.h"
#include "rolbench/framework/rig.h"
#include "rolbench/log/log.h"
#include "rolbench/rttire/rttire.h"

namespace {

// Both tires at every check point, one row each, in the column layout of the
// scans; the file replaces no file the run read and is written whole or not at all.
bool WriteScan(const FidelityResult &r, const std::string &path) {
  if (const std::string clash = File_CheckOutputs({path}); !clash.empty()) {
    Log_Error(EC_General, "%s; nothing is written", clash.c_str());
    return false;
  }
  std::string text =
      "#Name    Quantity Camber FLoad X       First  Second Diff\n"
      "#Unit    -        deg    N     deg|-   N|Nm   N|Nm   N|Nm\n";
  text += Log_Format("# First = '%s'\n# Second = '%s'\n", r.ref.firstName.c_str(), r.ref.secondName.c_str());
  // Combined slip shares the value of FID_Count and has no entry in curves, so it gets no rows.
  for (int ch = 0; ch < FID_Count; ++ch) {
    for (const FidelityCurve &c : r.curves[ch]) {
      for (size_t i = 0; i < c.x.size(); ++i) {
        // Angles are held in radians and slip has no unit: 0.1 rad is written as 5.7296, a slip of
        // 0.1 as 0.1000.
        const double x = Fidelity_OverAngle(ch) ? c.x[i] * kRadToDeg : c.x[i];
        // Diff comes from the unrounded values, so it can disagree with the printed columns:
        // 100.0004 and 100.0006 print as 100.000 and 100.001, with Diff 0.0002.
        text += Log_Format("%-16s %8.2f\t%9.2f\t%9.4f\t%10.3f\t%10.3f\t%10.4f\n", Fidelity_Key(ch),
                           c.camber * kRadToDeg, c.load, x, c.first[i], c.second[i], c.second[i] - c.first[i]);
      }
    }
    text += "\n";
  }
  std::string error;
  if (!File_WriteWhole(path, text, &error)) {
    Log_Error(EC_General, "Can't open file '%s' for writing: %s", path.c_str(), error.c_str());
    return false;
  }
  return true;
}

// An axis of a table as the grid of a comparison: equidistant and of at
// least two points (a single-point axis is widened on creation and would
// show a grid that was never measured).
bool TableAxis(int n, float first, float last, const std::vector<float> &values, GridAxis *out) {
  if (n < 2 || !values.empty()) return false;
  *out = GridAxis{n, first, last};
  return true;
}

}  // namespace

bool Fidelity_TableGrid(const TireSlot &slot, FidelityGrid *cs, bool keepLoad, bool keepSlip, bool keepAlpha) {
  // The Calc pointer identifies the model; the cast below is valid only after this test.
  if (slot.instance == nullptr || slot.model.Calc != RTTire_Calc) return false;
  const RTTire &rt = *static_cast<const RTTire *>(slot.instance);
  const LinMap2D *lat = rt.tables[RTT_Lateral].lin.get(), *acc = rt.tables[RTT_Accel].lin.get(),
                 *brk = rt.tables[RTT_Brake].lin.get();
  if (rt.tableKind != RTT_KindLinear || lat == nullptr || acc == nullptr || brk == nullptr) return false;
  GridAxis load, alpha, drive, brake;
  // One slip axis has a single node count, so the driving and braking tables must agree on theirs.
  if (!TableAxis(lat->n1, lat->x1First, lat->x1Last, lat->x1Values, &load) ||
      !TableAxis(lat->n2, lat->x2First, lat->x2Last, lat->x2Values, &alpha) ||
      !TableAxis(acc->n2, acc->x2First, acc->x2Last, acc->x2Values, &drive) ||
      !TableAxis(brk->n2, brk->x2First, brk->x2Last, brk->x2Values, &brake) || drive.n != brake.n) {
    return false;
  }
  // Nothing is assigned before every test has passed, which keeps the grid untouched on false.
  if (!keepLoad) cs->FLoad = load;
  if (!keepAlpha) cs->Alpha = alpha;
  // Braking -0.3 to 0 and driving 0 to 0.4 with 21 nodes each give {21, -0.3, 0.4}.
  if (!keepSlip) cs->Slip = GridAxis{drive.n, brake.min, drive.max};
  return true;
}

bool Fidelity_Compare(const FidelityReference &ref, TireSlot *first, const std::string &secondFile,
                      const std::string &secondInUse, int threads,
                      const TireCopyFunc &copyFirst, const std::string &reportPath, const std::string &scanPath) {
  Log_Message("Initialize tire '%s'\n", secondFile.c_str());
  // Zeroed because Tire_Delete below also runs when Tire_New failed.
  TireSlot second{};
  bool ok = false;
  if (Tire_New(&second, secondInUse.c_str(), 0, TS_Left) != TN_Ok) {
    Log_Error(EC_General, "Can't initialize tire model from file '%s'", secondFile.c_str());
  } else {
    FidelityResult r;
    FidelityReference withProperties = ref;
    Fidelity_SetProperties(*first, false, &withProperties);
    Fidelity_SetProperties(second, true, &withProperties);
    ok = Fidelity_Check(withProperties, FidelityTires{first, &second, threads, copyFirst}, &r);
    if (ok) {
      Fidelity_Log(r);
      if (!reportPath.empty()) ok = Fidelity_WriteReport(r, reportPath) && ok;
      // The writer stands left of && so that the scan is still attempted after a failed report,
      // while ok stays false.
      if (!scanPath.empty()) ok = WriteScan(r, scanPath) && ok;
    }
  }
  Tire_Delete(&second);
  return ok;
}

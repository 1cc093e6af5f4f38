/*
 * Takes one request from its checks to an exit status of 0 or -1. Run_Execute refuses a bad
 * request or an unwritable output before any tire is built, then probes the input, creates the
 * tire, completes the settings from request and tire, and hands all of it as one RunParts to the
 * function of the mode. The modes share that RunParts by reference and get extra tires through
 * Run_CopyTire. Errors are counted in the log, so a logged error fails the run even when the mode
 * itself returned 0.
 */
#include "rolbench/run/run.h"

#include <mutex>
#include <string>
#include <vector>

#include "rolbench/fidelity/fidelity.h"
#include "rolbench/fileio/fileio.h"
#include "rolbench/framework/parallel.h"
#include "rolbench/framework/tire.h"
#include "rolbench/infofile/infofile.h"
#include "rolbench/log/log.h"
#include "rolbench/magic_formula/magic_formula.h"
#include "rolbench/rttire/convert.h"
#include "rolbench/rttire/linear.h"
#include "rolbench/rttire/rttire.h"
#include "rolbench/spline_tire/adapter.h"
#include "rolbench/spline_tire/tevtire.h"

namespace {

// The conversion settings of a run.
ConvertSettings ConvertSettingsOf(const RunParts &run) {
  const RunValues &s = run.settings.values;
  const RunRequest &r = run.request;
  ConvertSettings cs;
  cs.FLoad = s.FLoad.Grid();
  cs.Slip = s.Slip.Grid();
  cs.Alpha = s.Alpha.Grid();
  cs.Camber = s.Camber.Grid();
  cs.vScan = s.ScanSpeed;
  cs.AlphaCorr = s.AlphaCorr.value;
  cs.OffCorrFx = s.OffCorrFx;
  cs.OffCorrFy = s.OffCorrFy;
  cs.OffCorrTz = s.OffCorrMz;
  cs.muRoad = s.muRoad.value;
  cs.RadialStiffness = s.RadialStiffness.value;
  cs.RadialDamping = s.RadialDamping.value;
  cs.KinRollRadius = s.KinRollRadius.value;
  cs.NomRadius = s.NomRadius.value;
  cs.NomWidth = s.NomWidth.value;
  cs.AspectRatio = s.AspectRatio.value;
  cs.FLoadMax = s.FLoadMax.value;
  cs.LongFrcLength = s.LongFrcLength.value;
  cs.SideFrcLength = s.SideFrcLength.value;
  cs.AlignTrqLength = s.AlignTrqLength.value;
  cs.StandStillCLong = s.StandStillCLong.value;
  cs.StandStillCSide = s.StandStillCSide.value;
  cs.StandStillCAlign = s.StandStillCAlign.value;
  cs.RollResistKind = s.RollResist.kind;
  cs.RollResistFactor = s.RollResist.factor;
  cs.DescrLines = s.Description;
  cs.verbose = r.verbose;
  cs.OutFName = r.out.value_or("");
  cs.BinFName = r.bin;
  // The description names the file the user gave, not the temporary wrapper gone after the run.
  cs.InFName = run.input.given();
  cs.InInf = run.inputParams;
  cs.OutInf = nullptr;
  cs.Args = r.args;
  cs.threads = Parallel_Threads(r.threads);
  // The callback holds run by reference, so these settings must not be used after the RunParts
  // they came from is gone.
  cs.copyTire = [&run](TireSlot *copy) { return Run_CopyTire(run, copy); };
  return cs;
}

}  // namespace

// Goes through all its checks without an early return, so one call reports several mistakes
// together. The result is the number of errors logged since the mark, 0 when the request may go
// on.
long Run_CheckRequest(const RunRequest &r) {
  const LogErrorMark mark;
  // A fit needs its measurement file, while its input tire is optional; the other modes need the
  // input.
  if (r.mode == RM_Fit ? r.fitMeasurement.empty() : r.input.empty()) Log_Error(EC_General, "Input file name missed");
  if ((r.mode == RM_Convert || r.mode == RM_Eval || r.mode == RM_Fit) && (!r.out || r.out->empty())) {
    Log_Error(EC_General, "Output file name missed");
  }
  // A fit or a comparison may have a report, a conversion only together with the fidelity check.
  // RM_Eval with a report, for example, reaches the last test, is not RM_Compare, and is refused.
  if (!r.report.empty() && r.mode != RM_Fit && (r.mode == RM_Convert ? !r.fidelity : r.mode != RM_Compare)) {
    Log_Error(EC_General, "A report comes only with the fidelity check of -convert or -compare");
  }
  Settings_Check(r.values, true);
  return Log_ErrorCount() - mark.start;
}

// Stops at the first obstacle and returns 1, else 0. Clashes between names are looked for before
// the test whether each file can be created.
long Run_CheckOutputs(const RunRequest &r) {
  // The files the mode writes by the names given; the table file a conversion
  // names itself lies beside its parameter file and is checked with it.
  std::vector<std::string> outputs;
  const std::string out = r.out.value_or("");
  switch (r.mode) {
    case RM_Convert:
    case RM_Eval:
    case RM_Fit:
    case RM_Compare:
      if (r.mode == RM_Convert && r.bin) outputs.push_back(*r.bin);
      if (!out.empty()) outputs.push_back(out);
      if (!r.report.empty()) outputs.push_back(r.report);
      break;
    case RM_Scan:
    case RM_ScanGrid: {
      // Scan files are named after the base; only their folder is known before the scan.
      const std::string base = r.out ? out : r.input;
      // Run_CheckRequest has refused an empty input for scans, so the base is empty here only when
      // the output name was given as an empty string.
      if (base.empty()) return 0;
      if (const std::string refused = File_CheckFolder(base); !refused.empty()) {
        Log_Error(EC_General, "Can't create scan files '%s...' (%s); nothing is written", base.c_str(),
                  refused.c_str());
        return 1;
      }
      // Returning here skips the clash check below, since the full names are not known yet; the
      // scan compares each file with the files read when it opens it.
      return 0;
    }
    case RM_Perf: return 0;
  }
  // The inputs are noted now, before they are read, so that a clash ends the run before any work.
  for (const std::string &in : {r.input, r.compareWith, r.fitMeasurement}) {
    if (!in.empty()) File_NoteRead(in);
  }
  if (const std::string clash = File_CheckOutputs(outputs); !clash.empty()) {
    Log_Error(EC_General, "%s; nothing is written", clash.c_str());
    return 1;
  }
  for (const std::string &name : outputs) {
    if (const std::string refused = File_CheckCreatable(name); !refused.empty()) {
      Log_Error(EC_General, "Can't create file '%s' (%s); nothing is written", name.c_str(), refused.c_str());
      return 1;
    }
  }
  return 0;
}

// Must run before the first Tire_New. The once flag lets Run_Execute be called repeatedly, also
// from several threads, with a single registration.
void Run_RegisterKinds() {
  static std::once_flag once;
  std::call_once(once, [] {
    Linear_Register();
    RTTire_Register();
    TEVTIRE_Register();
    MF_Register();
  });
}

// The pressure is set only after a successful clone, and only when the run uses tire equations and
// has a given pressure. A failed clone returns its code with the instance untouched.
int Run_CopyTireOf(const TireSlot &tire, const RunSettings &settings, TireSlot *copy) {
  const int rc = Tire_Clone(tire, copy);
  if (rc == 0 && settings.TireEquations != 0 && settings.values.InflPres.given()) {
    MF_SetPressure(copy->instance, settings.values.InflPres.value);
  }
  return rc;
}

// Without a template the copy is cloned straight from the run's tire; the template made in
// Run_Execute is built on the same Run_CopyTireOf.
int Run_CopyTire(const RunParts &run, TireSlot *copy) {
  return run.fresh != nullptr ? run.fresh->Copy(copy) : Run_CopyTireOf(run.tire, run.settings, copy);
}

// The fidelity check follows the written conversion, so -1 can also mean that the parameter file
// exists but its check failed.
int Run_Convert(const RunParts &run) {
  ConvertSettings cs = ConvertSettingsOf(run);
  const RunRequest &r = run.request;
  if (r.fidelity && !r.report.empty()) cs.MoreOutputs.push_back(r.report);
  // The Calc pointer identifies the tire kind. It is compared first so that an instance of another
  // kind is not handed to the TEVTIRE function.
  if (run.tire.model.Calc == TEVTIRE_Calc && !TEVTIRE_MeasuredLongitudinal(run.tire.instance)) {
    Log_Message("The measurement '%s' has no longitudinal force block: the driving and braking tables are derived, "
                "not measured\n", run.input.given().c_str());
  }
  const ConvertResult res = ConvertToRTTire(&cs, &run.tire);
  if (!res.written) return -1;
  if (r.fidelity && !Fidelity_AfterConversion(cs, res, &run.tire, r.report)) return -1;
  return 0;
}

int Run_Compare(const RunParts &run) {
  const RunValues &s = run.settings.values;
  FidelityGrid grid{s.FLoad.Grid(), s.Slip.Grid(), s.Alpha.Grid(), s.Camber.Grid(), s.ScanSpeed, s.muRoad.value};
  // A table tire first brings its tables' grid, unless the request gave one
  // (the largest load is no sign: the completion fills it for every tire).
  auto given = [](const RunValue &v) { return v.origin == SO_Given; };
  Fidelity_TableGrid(run.tire, &grid, given(s.FLoad.n) || given(s.FLoad.min),
                     given(s.Slip.n) || given(s.Slip.min) || given(s.Slip.max),
                     given(s.Alpha.n) || given(s.Alpha.min) || given(s.Alpha.max));
  const RunRequest &r = run.request;
  const FidelityReference ref = Fidelity_ForComparison(grid, run.input.given(), r.compareWith);
  // The second tire is probed as the first: a bare property file or a raw measurement is wrapped.
  RunInput second(r.compareWith);
  // Probe returns 1 for a file used as it is, 0 for a wrapped one and -1 for a failure, so only
  // negative values end the run. The wrapper goes when second is destroyed, hence second has to
  // outlive the comparison.
  if (second.Probe() < 0) return -1;
  const bool ok = Fidelity_Compare(ref, &run.tire, r.compareWith, second.inUse(), Parallel_Threads(r.threads),
                                   [&run](TireSlot *copy) { return Run_CopyTire(run, copy); }, r.report,
                                   r.out.value_or(""));
  return ok ? 0 : -1;
}

int Run_Execute(const RunRequest &request) {
  const LogErrorMark mark;
  Run_RegisterKinds();
  if (Run_CheckRequest(request) != 0) return -1;
  // Only this run's reads stand in the way of its outputs.
  const FileReadsScope reads;
  if (Run_CheckOutputs(request) != 0) return -1;
  // A fit without an input tire has nothing to probe or initialize and leaves before that work,
  // under the same rule that a logged error means -1.
  if (request.mode == RM_Fit && request.input.empty()) return Run_Fit(request, nullptr) == 0 && !mark.Moved() ? 0 : -1;
  RunInput input(request.input);
  // Zeroed and declared outside the try block, because Tire_Delete gets it on every path below,
  // even when the probe failed and no tire was made.
  TireSlot tire{};
  int status = -1;
  try {
    if (input.Probe() >= 0) {
      std::unique_ptr<tInfo, void (*)(tInfo *)> inInf(Info_Create(), Info_Destroy);
      if (Info_ReadFile(inInf.get(), input.inUse().c_str(), nullptr) < 0) {
        Log_Error(EC_General, "Can't read tire file '%s'\n", input.given().c_str());
      } else {
        Log_Message("Initialize tire '%s'\n", input.given().c_str());
        if (Tire_New(&tire, input.inUse().c_str(), 0, TS_Left) != 0) {
          Log_Error(EC_General, "Can't initialize tire model from file '%s'", input.given().c_str());
        } else {
          RunSettings settings = Run_Complete(request, &tire);
          // The values are checked a second time because Run_Complete has filled in what the
          // request left open.
          if (Settings_Check(settings.values, false) == 0 && Settings_CheckWork(settings.values, request.mode) == 0) {
            if (request.list) Settings_List(settings, input.inUse(), request.out);
            // The template refers to tire and settings; it is destroyed at the end of this block,
            // before Tire_Delete.
            TireTemplate fresh([&](TireSlot *copy) { return Run_CopyTireOf(tire, settings, copy); });
            const RunParts run{request, settings, input, inInf.get(), tire, &fresh};
            switch (request.mode) {
              case RM_Scan:
              case RM_ScanGrid: status = Run_Scan(run); break;
              case RM_Convert: status = Run_Convert(run); break;
              case RM_Perf: status = Run_Perf(run); break;
              case RM_Eval: status = Run_Eval(run); break;
              case RM_Compare: status = Run_Compare(run); break;
              case RM_Fit: status = Run_Fit(request, &tire); break;
            }
          }
        }
      }
    }
  } catch (const st_Exit &) {
    // The spline-tire library gives up this way after its fatal message.
    Tire_Delete(&tire);
    // Removed before the exception goes on; the destructor then finds no name left and does
    // nothing.
    input.RemoveTemporary();
    throw;
  }
  Tire_Delete(&tire);
  input.RemoveTemporary();
  // Run_Perf, for example, may return 0 for its status, yet an error logged since the mark still
  // makes the result -1.
  return status == 0 && !mark.Moved() ? 0 : -1;
}

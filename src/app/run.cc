#include "rolbench/app/run.h"

#include <algorithm>
#include <cstdio>
#include <numbers>

#include "rolbench/api/tire.h"
#include "rolbench/app/rig.h"
#include "rolbench/app/settings.h"
#include "rolbench/fileio/fileio.h"
#include "rolbench/fidelity/fidelity.h"
#include "rolbench/framework/tire.h"
#include "rolbench/log/log.h"
#include "rolbench/rttire/convert.h"

namespace {

void Fill(UtilValue &v, double x) {
  if (v.given) return;
  v.value = x;
  v.given = 1;
}

// The conversion settings from the utility's settings and program state.
ConvertSettings FromSettings() {
  const UtilSettings &s = Settings;
  ConvertSettings cs;
  cs.FLoad = ConvertAxis{s.nFLoad.value, s.FLoadMin.value, s.GridFLoadMax.value};
  cs.Slip = ConvertAxis{s.nSlip.value, s.SlipMin.value, s.SlipMax.value};
  cs.Alpha = ConvertAxis{s.nAlpha.value, s.AlphaMin.value, s.AlphaMax.value};
  cs.Camber = ConvertAxis{s.nCamber.value, s.CamberMin.value, s.CamberMax.value};
  cs.vScan = s.ScanSpeed;
  cs.AlphaCorr = s.AlphaCorr.value;
  cs.OffCorrFx = s.OffCorrFx.given;
  cs.OffCorrFy = s.OffCorrFy.given;
  cs.OffCorrTz = s.OffCorrMz.given;
  cs.muRoad = s.muRoad.value;
  cs.RadialStiffness = s.Radial.Stiffness.value;
  cs.RadialDamping = s.Radial.Damping.value;
  cs.KinRollRadius = s.KinRollRadius.value;
  cs.NomRadius = s.NomRadius.value;
  cs.NomWidth = s.NomWidth.value;
  cs.AspectRatio = s.AspectRatio.value;
  cs.FLoadMax = s.FLoadMax.value;
  cs.LongFrcLength = s.LongFrc.Length.value;
  cs.SideFrcLength = s.SideFrc.Length.value;
  cs.AlignTrqLength = s.AlignTrq.Length.value;
  cs.StandStillCLong = s.StandStill.cLong.value;
  cs.StandStillCSide = s.StandStill.cSide.value;
  cs.StandStillCAlign = s.StandStill.cAlign.value;
  cs.RollResistKind = s.RollResist.kind;
  cs.RollResistFactor = s.RollResist.factor;
  if (s.Description) cs.DescrLines = s.Description->lines;
  cs.verbose = Util.verbose;
  cs.OutFName = Util.OutFName.value_or("");
  cs.BinFName = Util.BinOutFName;
  // The description names the file the user gave, not the temporary wrapper gone after the run.
  cs.InFName = Util.InFNameOrig;
  cs.InInf = Util.InInf;
  cs.OutInf = Util.OutInf;
  cs.Args = Util.Argv;
  cs.SimTime = &Util.SimTime;
  cs.nErrorStart = Util.nErrorStart;
  return cs;
}

// Converts the tire and, unless -nofidelity, checks the written table tire against it.
void RunConversion() {
  ConvertSettings cs = FromSettings();
  if (Util.fidelity && !Util.ReportFName.empty()) cs.MoreOutputs.push_back(Util.ReportFName);
  const ConvertResult res = ConvertToRTTire(&cs, &Util.Tire);
  if (res.written && Util.fidelity) Fidelity_AfterConversion(cs, res, &Util.Tire, Util.ReportFName);
}

// Checks the second tire against the input tire on the conversion grid of the
// settings, or on the tables' grid of a table tire given first.
void RunComparison() {
  ConvertSettings cs = FromSettings();
  // A table tire first brings its tables' grid, unless the command line gave one
  // (the largest load is no sign: the completion fills it for every tire).
  const UtilSettings &s = Settings;
  Fidelity_TableGrid(Util.Tire, &cs, s.nFLoad.given || s.FLoadMin.given,
                     s.nSlip.given || s.SlipMin.given || s.SlipMax.given,
                     s.nAlpha.given || s.AlphaMin.given || s.AlphaMax.given);
  const FidelityReference ref = Fidelity_ForComparison(cs, Util.InFNameOrig, Util.CompareFName);
  Fidelity_Compare(ref, &Util.Tire, Util.CompareFName, &Util.SimTime, Util.nErrorStart, Util.ReportFName,
                   Util.OutFName.value_or(""));
}

}  // namespace

void App_RegisterKinds() { rolbench::RegisterKinds(); }

int App_Run(int argc, const char *const *argv) {
  Log_Init();
  Settings_Init(&Settings);
  Util_Reset();
  Util.Argv.assign(argv, argv + argc);
  Rig = RigPoint{};
  App_RegisterKinds();

  if (argc < 2) {
    Cmd_Usage();
    return 1;
  }
  const int status = Cmd_Parse(argc, argv);
  if (status >= 0) return status;
  Cmd_Check();
  if (Log_ErrorCount() != Util.nErrorStart) return 0;

  Run_Sequence();
  return 0;
}

void Run_CompleteSettings() {
  Run_CompleteFromKind();
  UtilSettings &s = Settings;
  const TireCommon *tc = static_cast<const TireCommon *>(Util.Tire.instance);
  if (tc != nullptr) {
    // The tire's own rolling radius and rolling resistance, where its parameter set gives them.
    if (Info_KeyKind(Util.Tire.params, "KinRollRadius") != No_Key) Fill(s.KinRollRadius, tc->KinRollRadius);
    if (!s.RollResist.given && Info_KeyKind(Util.Tire.params, "RollResist.Kind") != No_Key) {
      s.RollResist.given = 1;
      s.RollResist.kind = tc->RollResistKind;
      s.RollResist.factor = tc->RollResistFactor;
    }
    Fill(s.Radial.Stiffness, tc->RadialStiffness);
    Fill(s.Radial.Damping, tc->RadialDamping);
    Fill(s.NomRadius, tc->NomRadius);
    Fill(s.NomWidth, tc->NomWidth);
    Fill(s.FLoadMax, tc->FLoadMax);
    Fill(s.RimRadius, s.NomRadius.value - s.NomWidth.value * s.AspectRatio.value);
    Fill(s.GridFLoadMax, tc->FLoadMax);
  }

  constexpr double halfPi = std::numbers::pi / 2;
  s.FLoadMin.value = std::max(s.FLoadMin.value, 0.0);
  s.AlphaMin.value = std::max(s.AlphaMin.value, -halfPi);
  s.CamberMin.value = std::max(s.CamberMin.value, -halfPi);
  s.AlphaMax.value = std::min(s.AlphaMax.value, halfPi);
  s.CamberMax.value = std::min(s.CamberMax.value, halfPi);
}

void Run_Sequence() {
  // Only this run's reads stand in the way of its outputs (the library runs many in one process).
  File_ClearReads();
  Util.InInf = Info_Create();
  Util.OutInf = Info_Create();
  Util.InFNameOrig = Util.InFName;

  if (Input_Probe() < 0) return;
  if (Info_ReadFile(Util.InInf, Util.InFName.c_str(), nullptr) < 0) {
    Log_Error(EC_General, "Can't read tire file '%s'\n", Util.InFName.c_str());
    return;
  }

  Log_Message("Initialize tire '%s'\n", Util.InFNameOrig.c_str());
  if (Tire_New(&Util.Tire, Util.InFName.c_str(), 0, TS_Left) != TN_Ok) {
    Log_Error(EC_General, "Can't initialize tire model from file '%s'", Util.InFName.c_str());
    return;
  }

  Run_CompleteSettings();
  if (Settings_Check(false) != 0) return;
  if (Util.list) Settings_List();

  switch (Util.mode) {
    case UM_Scan:
    case UM_ScanGrid:
      Scan_Run();
      break;
    case UM_Convert:
      RunConversion();
      break;
    case UM_Perf:
      Perf_Run();
      break;
    case UM_Eval:
      Eval_Run();
      break;
    case UM_Compare:
      RunComparison();
      break;
    default:
      break;
  }
}

void App_End() {
  Input_RemoveTemporary();
  Info_Destroy(Util.InInf);
  Util.InInf = nullptr;
  Info_Destroy(Util.OutInf);
  Util.OutInf = nullptr;
  Log_Flush();
}

/*
 * Holds the two global records a run works from, the settings and the program state, and gives
 * them their starting values. App_Run calls Settings_Init and then Util_Reset before it parses the
 * command line, so that runs in one process start from the same values. Where a setting's given
 * flag is still 0, Run_CompleteSettings may later replace the value with the loaded tire's own,
 * and Settings_List prints the completed result.
 */
#include "rolbench/app/settings.h"
#include "rolbench/framework/rig.h"
#include "rolbench/log/log.h"

UtilSettings Settings;
UtilState Util;

namespace {

// A fallback value: with given at 0, the loaded tire's own figure may still replace it.
UtilValue Default(double v) { return UtilValue{0, v}; }

}  // namespace

void Settings_Init(UtilSettings *s) {
  s->muRoad = Default(1.0);
  s->Radial.Stiffness = Default(2000000);
  s->Radial.Damping = Default(40000);
  s->KinRollRadius = Default(0.295);
  s->NomRadius = Default(0.31);
  s->RimRadius = Default(0.2032);
  s->AspectRatio = Default(0.55);
  s->NomWidth = Default(0.2);
  s->FLoadMax = Default(9000);
  s->LongFrc.Length = Default(0.05);
  s->SideFrc.Length = Default(0.1);
  s->AlignTrq.Length = Default(0.1);
  s->AligningTrq.lSF2AT = Default(0);
  s->OverturningCouple.Radius_Fz2OC = Default(0);
  // One flag covers both kind and factor, so the tire's pair replaces both together or neither.
  s->RollResist.given = 0;
  s->RollResist.kind = RR_TrqLoad;
  s->RollResist.factor = 0.01;
  s->StandStill.cLong = Default(0.01);
  s->StandStill.cSide = Default(0.2);
  s->StandStill.cAlign = Default(0.01);
  s->InflPres = Default(0);
  s->ScanSpeed = 50 / 3.6;
  // The conversion tests the given flags of the offset corrections, which no option clears.
  s->OffCorrFx = UtilValue{1, 0};
  s->OffCorrFy = UtilValue{1, 0};
  s->OffCorrMz = UtilValue{1, 0};
  s->AlphaCorr = Default(0);
  // These lines matter for clearing the given flags; the preset at the end overwrites the grid
  // values and leaves the flags alone.
  s->nFLoad = s->FLoadMin = s->GridFLoadMax = Default(0);
  s->nSlip = s->SlipMin = s->SlipMax = Default(0);
  s->nAlpha = s->AlphaMin = s->AlphaMax = Default(0);
  s->nCamber = s->CamberMin = s->CamberMax = Default(0);
  s->PerfCount = 0;
  s->Description = TxtObj_Create(10);
  Settings_Preset(s, UP_Convert);
}

// Writes values without looking at the given flags, so a preset applied after an option has stored
// its value would undo that value while its flag stays set.
void Settings_Preset(UtilSettings *s, int preset) {
  switch (preset) {
    case UP_Convert:
    case UP_Scan:
      s->nFLoad.value = preset == UP_Convert ? 32 : 5;
      s->FLoadMin.value = 0;
      // Zero stands until Run_CompleteSettings puts the tire's FLoadMax here, unless the user gave
      // a limit. With 9000 N, the five scan loads lie 2250 N apart.
      s->GridFLoadMax.value = 0;
      // The odd scan count puts a point on zero slip: 126 intervals span 0.62, so point 63 is 0.
      s->nSlip.value = preset == UP_Convert ? 128 : 127;
      s->SlipMin.value = -0.31;
      s->SlipMax.value = 0.31;
      s->nAlpha.value = preset == UP_Convert ? 128 : 131;
      s->AlphaMin.value = -31 * kDegToRad;
      s->AlphaMax.value = 31 * kDegToRad;
      s->nCamber.value = 1;
      s->CamberMin.value = 0;
      s->CamberMax.value = 0;
      break;
    case UP_Perf:
      s->FLoadMin.value = 5000;
      s->SlipMin.value = 0.05;
      s->AlphaMin.value = 5 * kDegToRad;
      s->CamberMin.value = 2 * kDegToRad;
      s->ScanSpeed = 100 / 3.6;
      s->PerfCount = 10000;
      break;
    default:
      break;
  }
}

// Drops the parameter set pointers without destroying them, so App_End must have ended the
// previous run first.
void Util_Reset() {
  Util.mode = UM_Convert;
  Util.verbose = 0;
  Util.list = 0;
  Util.csv = 0;
  Util.InFName.clear();
  Util.InFNameOrig.clear();
  Util.TmpFName.clear();
  Util.TmpDev = Util.TmpIno = 0;
  Util.TmpSlot = -1;
  Util.OutFName.reset();
  // Unset differs from empty: only when unset does Scan_Run build its file names from the input
  // name.
  Util.ScanOutFName.reset();
  Util.BinOutFName.reset();
  Util.EvalInFName.clear();
  Util.TireEquations = 0;
  Util.fidelity = 1;
  Util.ReportFName.clear();
  Util.CompareFName.clear();
  Util.InInf = nullptr;
  Util.OutInf = nullptr;
  Util.Tire = TireSlot{};
  Util.SimTime = 0;
  Util.Argv.clear();
  // Errors are judged against this count, so those logged before the run don't stop it.
  Util.nErrorStart = Log_ErrorCount();
}

void Settings_List() {
  const UtilSettings &s = Settings;
  Log_Message("InputFile =            %s\n", Util.InFName.c_str());
  Log_Message("OutputFile =           %s\n", Util.OutFName.value_or("").c_str());
  Log_Message("OutputFileScan =       %s\n", Util.ScanOutFName.value_or("").c_str());
  Log_Message("KinRollRadius =        %g\n", s.KinRollRadius.value);
  Log_Message("Radial.Stiffness =     %g\n", s.Radial.Stiffness.value);
  Log_Message("Radial.Damping =       %g\n", s.Radial.Damping.value);
  Log_Message("LongFrc.Length =       %g\n", s.LongFrc.Length.value);
  Log_Message("SideFrc.Length =       %g\n", s.SideFrc.Length.value);
  Log_Message("AlignTrq.Length =      %g\n", s.AlignTrq.Length.value);
  Log_Message("AligningTrq.lSF2AT =   %g\n", s.AligningTrq.lSF2AT.value);
  Log_Message("OverturningCouple.Radius_Fz2OC =   %g\n", s.OverturningCouple.Radius_Fz2OC.value);
  Log_Message("FLoadMax =             %g\n", s.FLoadMax.value);
  Log_Message("NomRadius =            %g\n", s.NomRadius.value);
  Log_Message("RimRadius =            %g\n", s.RimRadius.value);
  Log_Message("NomWidth =             %g\n", s.NomWidth.value);
  Log_Message("AspectRatio =          %g\n", s.AspectRatio.value);
  // The version is held as ten times its number: 52 prints as 5.2, and 0 prints no line.
  if (Util.TireEquations != 0)
    Log_Message("Equations =            Magic Formula %d.%d\n", Util.TireEquations / 10, Util.TireEquations % 10);
  if (Settings.InflPres.given) Log_Message("InflPres =             %g\n", s.InflPres.value);
  if (const char *word = TireCommon_RollResistWord(s.RollResist.kind)) {
    Log_Message("RollResist.Kind =      %s\n", word);
    Log_Message("RollResist.Factor =    %g\n", s.RollResist.factor);
  }
  // Counts are stored as doubles, so Rig_Count has to supply the int that %3d expects.
  Log_Message("FLoad =        %3d  [ %g to %g N ]\n", Rig_Count(s.nFLoad.value), s.FLoadMin.value,
              s.GridFLoadMax.value);
  Log_Message("Slip =         %3d  [ %g to %g ]\n", Rig_Count(s.nSlip.value), s.SlipMin.value, s.SlipMax.value);
  Log_Message("Alpha =        %3d  [ %g to %g deg ]\n", Rig_Count(s.nAlpha.value), s.AlphaMin.value * kRadToDeg,
              s.AlphaMax.value * kRadToDeg);
  Log_Message("Camber =       %3d  [ %g to %g deg ]\n", Rig_Count(s.nCamber.value), s.CamberMin.value * kRadToDeg,
              s.CamberMax.value * kRadToDeg);
}

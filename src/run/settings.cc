/*
 * Collects the numeric settings of a run, each stored with its origin: default, given or taken
 * from the tire. A request starts from defaults and a grid preset, Run_SetValue then applies named
 * options through the table of Run_ValueOptions, and Run_Fill supplies tire values where none was
 * given. Presets must come before the options, because Run_Preset overwrites grid values without
 * looking at their origin. Settings_List writes the outcome to the log.
 */
#include "rolbench/run/settings.h"

#include "rolbench/framework/tire.h"
#include "rolbench/log/log.h"

// Overwrites whatever was there, so the last of several calls wins; the origin it sets makes later
// Run_Fill calls leave the value alone.
void Run_Give(RunValue &v, double x) {
  v.value = x;
  v.origin = SO_Given;
}

// A given value wins regardless of what the tire says; a default, or an earlier tire value, is
// replaced.
void Run_Fill(RunValue &v, double x) {
  if (v.given()) return;
  v.value = x;
  v.origin = SO_Tire;
}

// The count is held as a double like the other settings, so Rig_Count turns it into the grid's
// count here.
GridAxis RunAxis::Grid() const { return GridAxis{Rig_Count(n.value), min.value, max.value}; }

namespace {

RunValue Default(double v) { return RunValue{v, SO_Default}; }

}  // namespace

// SI units throughout, angles in radians. The grid axes get their numbers from the preset at the
// end, not from the list of defaults.
RunRequest Run_DefaultRequest() {
  RunRequest r;
  RunValues &s = r.values;
  s.muRoad = Default(1.0);
  s.RadialStiffness = Default(2000000);
  s.RadialDamping = Default(40000);
  s.KinRollRadius = Default(0.295);
  s.NomRadius = Default(0.31);
  s.RimRadius = Default(0.2032);
  s.AspectRatio = Default(0.55);
  s.NomWidth = Default(0.2);
  s.FLoadMax = Default(9000);
  s.LongFrcLength = Default(0.05);
  s.SideFrcLength = Default(0.1);
  s.AlignTrqLength = Default(0.1);
  s.lSF2AT = Default(0);
  s.RadiusFz2OC = Default(0);
  s.StandStillCLong = Default(0.01);
  s.StandStillCSide = Default(0.2);
  s.StandStillCAlign = Default(0.01);
  s.InflPres = Default(0);
  s.AlphaCorr = Default(0);
  Run_Preset(&s, RP_Convert);
  return r;
}

// Writes only the value and keeps the origin, so a preset number is not marked as given and
// Run_Fill can still replace it. A preset without a case changes nothing.
void Run_Preset(RunValues *s, RunPreset preset) {
  switch (preset) {
    case RP_Convert:
    case RP_Scan:
      s->FLoad.n.value = preset == RP_Convert ? 32 : 5;
      s->FLoad.min.value = 0;
      s->FLoad.max.value = 0;
      s->Slip.n.value = preset == RP_Convert ? 128 : 127;
      s->Slip.min.value = -0.31;
      s->Slip.max.value = 0.31;
      s->Alpha.n.value = preset == RP_Convert ? 128 : 131;
      // Degrees become radians here: 31 degrees is stored as about 0.541.
      s->Alpha.min.value = -31 * kDegToRad;
      s->Alpha.max.value = 31 * kDegToRad;
      s->Camber.n.value = 1;
      s->Camber.min.value = 0;
      s->Camber.max.value = 0;
      break;
    // Only the lower limit of each axis is set; counts and upper limits stay as they were, for
    // instance from the RP_Convert preset of the default request.
    case RP_Perf:
      s->FLoad.min.value = 5000;
      s->Slip.min.value = 0.05;
      s->Alpha.min.value = 5 * kDegToRad;
      s->Camber.min.value = 2 * kDegToRad;
      // Converts 100 km/h to about 27.8 m/s.
      s->ScanSpeed = 100 / 3.6;
      s->PerfCount = 10000;
      break;
  }
}

// Angles are stored in radians but printed in degrees. Without an output name, the output lines
// end in an empty text.
void Settings_List(const RunSettings &settings, const std::string &input, const std::optional<std::string> &out) {
  const RunValues &s = settings.values;
  Log_Message("InputFile =            %s\n", input.c_str());
  Log_Message("OutputFile =           %s\n", out.value_or("").c_str());
  Log_Message("OutputFileScan =       %s\n", out.value_or("").c_str());
  Log_Message("KinRollRadius =        %g\n", s.KinRollRadius.value);
  Log_Message("Radial.Stiffness =     %g\n", s.RadialStiffness.value);
  Log_Message("Radial.Damping =       %g\n", s.RadialDamping.value);
  Log_Message("LongFrc.Length =       %g\n", s.LongFrcLength.value);
  Log_Message("SideFrc.Length =       %g\n", s.SideFrcLength.value);
  Log_Message("AlignTrq.Length =      %g\n", s.AlignTrqLength.value);
  Log_Message("AligningTrq.lSF2AT =   %g\n", s.lSF2AT.value);
  Log_Message("OverturningCouple.Radius_Fz2OC =   %g\n", s.RadiusFz2OC.value);
  Log_Message("FLoadMax =             %g\n", s.FLoadMax.value);
  Log_Message("NomRadius =            %g\n", s.NomRadius.value);
  Log_Message("RimRadius =            %g\n", s.RimRadius.value);
  Log_Message("NomWidth =             %g\n", s.NomWidth.value);
  Log_Message("AspectRatio =          %g\n", s.AspectRatio.value);
  // Indexed by the origin's numeric value, so the order of these texts must follow that enum, and
  // a new origin needs a text here.
  static const char *const kOrigins[] = {"the utility's default", "given", "the tire's"};
  Log_Message("muRoad =               %g (%s)\n", s.muRoad.value, kOrigins[s.muRoad.origin]);
  // The number holds version times ten, so 62 prints as 6.2; zero means there is nothing to print.
  if (settings.TireEquations != 0)
    Log_Message("Equations =            Magic Formula %d.%d\n", settings.TireEquations / 10, settings.TireEquations % 10);
  // Pressure is listed only when given, so its default of 0 never shows up as if it were a real
  // setting.
  if (s.InflPres.given()) Log_Message("InflPres =             %g\n", s.InflPres.value);
  // A kind without a word returns null, and then the factor line is left out as well.
  if (const char *word = TireCommon_RollResistWord(s.RollResist.kind)) {
    Log_Message("RollResist.Kind =      %s\n", word);
    Log_Message("RollResist.Factor =    %g (%s)\n", s.RollResist.factor, kOrigins[s.RollResist.origin]);
  }
  Log_Message("FLoad =        %3d  [ %g to %g N ]\n", Rig_Count(s.FLoad.n.value), s.FLoad.min.value,
              s.FLoad.max.value);
  Log_Message("Slip =         %3d  [ %g to %g ]\n", Rig_Count(s.Slip.n.value), s.Slip.min.value, s.Slip.max.value);
  Log_Message("Alpha =        %3d  [ %g to %g deg ]\n", Rig_Count(s.Alpha.n.value), s.Alpha.min.value * kRadToDeg,
              s.Alpha.max.value * kRadToDeg);
  Log_Message("Camber =       %3d  [ %g to %g deg ]\n", Rig_Count(s.Camber.n.value), s.Camber.min.value * kRadToDeg,
              s.Camber.max.value * kRadToDeg);
}

namespace {

// Pins the load axis to a single point: 4000 gives count 1 and limits 4000 to 4000. Options apply
// in call order, so a later nFLoad or FLoadMax changes the axis again.
void GiveLoad(RunValues &s, double x) {
  Run_Give(s.FLoad.n, 1);
  Run_Give(s.FLoad.min, x);
  Run_Give(s.FLoad.max, x);
}

// -FLoadMax is the tire property and the grid's largest load at once.
void GiveLoadMax(RunValues &s, double x) {
  // Both are marked as given, so a tire value can replace neither of them.
  Run_Give(s.FLoadMax, x);
  Run_Give(s.FLoad.max, x);
}

}  // namespace

// The table is built on the first call and shared afterwards, so the returned reference stays
// valid. The first flag is true just for the four angle limits in radians. AlphaCorr is reduced to
// 0 or 1, so 0.5 is stored as 1.
const std::vector<RunValueOption> &Run_ValueOptions() {
  static const std::vector<RunValueOption> options = {
      {"muRoad", "-", false, true, [](RunValues &s, double x) { Run_Give(s.muRoad, x); }},
      {"cRadial", "N/m", false, true, [](RunValues &s, double x) { Run_Give(s.RadialStiffness, x); }},
      {"kRadial", "N*s/m", false, true, [](RunValues &s, double x) { Run_Give(s.RadialDamping, x); }},
      {"KinRollRadius", "m", false, true, [](RunValues &s, double x) { Run_Give(s.KinRollRadius, x); }},
      {"NomRadius", "m", false, true, [](RunValues &s, double x) { Run_Give(s.NomRadius, x); }},
      {"Length.LongFrc", "m", false, true, [](RunValues &s, double x) { Run_Give(s.LongFrcLength, x); }},
      {"Length.SideFrc", "m", false, true, [](RunValues &s, double x) { Run_Give(s.SideFrcLength, x); }},
      {"Length.AlignTrq", "m", false, true, [](RunValues &s, double x) { Run_Give(s.AlignTrqLength, x); }},
      {"NomWidth", "m", false, true, [](RunValues &s, double x) { Run_Give(s.NomWidth, x); }},
      {"AspectRatio", "-", false, true, [](RunValues &s, double x) { Run_Give(s.AspectRatio, x); }},
      {"FLoad", "N", false, true, GiveLoad},
      {"nFLoad", "-", false, true, [](RunValues &s, double x) { Run_Give(s.FLoad.n, x); }},
      {"FLoadMin", "N", false, true, [](RunValues &s, double x) { Run_Give(s.FLoad.min, x); }},
      {"FLoadMax", "N", false, true, GiveLoadMax},
      {"nSlip", "-", false, true, [](RunValues &s, double x) { Run_Give(s.Slip.n, x); }},
      {"SlipMin", "-", false, true, [](RunValues &s, double x) { Run_Give(s.Slip.min, x); }},
      {"SlipMax", "-", false, true, [](RunValues &s, double x) { Run_Give(s.Slip.max, x); }},
      {"nAlpha", "-", false, true, [](RunValues &s, double x) { Run_Give(s.Alpha.n, x); }},
      {"AlphaMin", "rad", true, true, [](RunValues &s, double x) { Run_Give(s.Alpha.min, x); }},
      {"AlphaMax", "rad", true, true, [](RunValues &s, double x) { Run_Give(s.Alpha.max, x); }},
      {"nCamber", "-", false, true, [](RunValues &s, double x) { Run_Give(s.Camber.n, x); }},
      {"CamberMin", "rad", true, true, [](RunValues &s, double x) { Run_Give(s.Camber.min, x); }},
      {"CamberMax", "rad", true, true, [](RunValues &s, double x) { Run_Give(s.Camber.max, x); }},
      {"InflPres", "Pa", false, true, [](RunValues &s, double x) { Run_Give(s.InflPres, x); }},
      {"AlphaCorr", "0 or 1", false, false, [](RunValues &s, double x) { Run_Give(s.AlphaCorr, x != 0 ? 1 : 0); }},
  };
  return options;
}

// Names must match exactly, including case. The number is passed on unconverted, so it has to be
// in the table's unit: AlphaMax takes 0.1 as radians. An unknown name returns false and leaves the
// values untouched.
bool Run_SetValue(RunValues *v, const std::string &name, double x) {
  for (const RunValueOption &o : Run_ValueOptions()) {
    if (name != o.name) continue;
    o.apply(*v, x);
    return true;
  }
  return false;
}

/*
 * Decides whether a run's numbers can be used: each value against its own rule, then the size of
 * the tables, the number of steady states and the bytes a scan writes. Settings_Check walks one
 * table of rules, either for the options given or for the settings as a whole; Settings_CheckWork
 * adds the limits that depend on the run mode, taking its count from Settings_SteadyStates. Both
 * checks log an error for each refusal and carry on, so one call reports several, and return the
 * number refused, 0 meaning accepted. No state is kept between calls except what goes to the log.
 */
#include <cmath>
#include <cstdio>
#include <utility>

#include "rolbench/run/settings.h"
#include "rolbench/framework/rig.h"
#include "rolbench/framework/tire.h"
#include "rolbench/log/log.h"

namespace {

// A setting with the rule its value must keep.
struct Checked {
  // A function rather than a pointer to member, because entries such as s.FLoad.n lie inside a
  // nested axis. The reference points into the record passed in and lives no longer than it.
  const RunValue &(*entry)(const RunValues &s);  // the entry in the settings record
  const char *options;                   // the option words that set it
  const char *key;                       // its name in the listing and in parameter sets
  int range;                             // TireParamRange, or kCount
  bool degrees;                          // stored in rad, given in degrees
  bool optionOnly = false;               // checked as an option only: the tire's own value is its kind's to check
};

// Counts are whole numbers from 1 to Settings_MaxAxisPoints: a fraction
// would stretch the axis past its last point, a count below 1 has no point.
constexpr int kCount = -1;

// The order here is the order of the error messages. The key "grid FLoadMax" tells the upper end
// of the load axis from the tire's own FLoadMax.
const Checked kChecked[] = {
    {[](const RunValues &s) -> const RunValue & { return s.muRoad; }, "-muRoad", "muRoad", TPR_Positive, false},
    {[](const RunValues &s) -> const RunValue & { return s.RadialStiffness; }, "-cRadial", "Radial.Stiffness", TPR_Positive,
     false},
    {[](const RunValues &s) -> const RunValue & { return s.RadialDamping; }, "-kRadial", "Radial.Damping", TPR_NotNegative,
     false},
    {[](const RunValues &s) -> const RunValue & { return s.KinRollRadius; }, "-KinRollRadius", "KinRollRadius", TPR_Positive,
     false},
    {[](const RunValues &s) -> const RunValue & { return s.NomRadius; }, "-NomRadius", "NomRadius", TPR_Positive, false},
    {[](const RunValues &s) -> const RunValue & { return s.NomWidth; }, "-NomWidth", "NomWidth", TPR_Positive, false},
    {[](const RunValues &s) -> const RunValue & { return s.AspectRatio; }, "-AspectRatio", "AspectRatio", TPR_Positive, false},
    {[](const RunValues &s) -> const RunValue & { return s.FLoadMax; }, "-FLoadMax", "FLoadMax", TPR_Positive, false},
    {[](const RunValues &s) -> const RunValue & { return s.LongFrcLength; }, "-Length.LongFrc", "LongFrc.Length",
     TPR_NotNegative, false},
    {[](const RunValues &s) -> const RunValue & { return s.SideFrcLength; }, "-Length.SideFrc", "SideFrc.Length",
     TPR_NotNegative, false},
    {[](const RunValues &s) -> const RunValue & { return s.AlignTrqLength; }, "-Length.AlignTrq", "AlignTrq.Length",
     TPR_NotNegative, false},
    {[](const RunValues &s) -> const RunValue & { return s.InflPres; }, "-InflPres", "InflPres", TPR_Positive, false, true},
    {[](const RunValues &s) -> const RunValue & { return s.FLoad.n; }, "-nFLoad", "nFLoad", kCount, false},
    {[](const RunValues &s) -> const RunValue & { return s.FLoad.min; }, "-FLoadMin or -FLoad", "FLoadMin", TPR_Finite, false},
    {[](const RunValues &s) -> const RunValue & { return s.FLoad.max; }, "-FLoadMax or -FLoad", "grid FLoadMax",
     TPR_NotNegative, false},
    {[](const RunValues &s) -> const RunValue & { return s.Slip.n; }, "-nSlip", "nSlip", kCount, false},
    {[](const RunValues &s) -> const RunValue & { return s.Slip.min; }, "-SlipMin", "SlipMin", TPR_Finite, false},
    {[](const RunValues &s) -> const RunValue & { return s.Slip.max; }, "-SlipMax", "SlipMax", TPR_Finite, false},
    {[](const RunValues &s) -> const RunValue & { return s.Alpha.n; }, "-nAlpha", "nAlpha", kCount, false},
    {[](const RunValues &s) -> const RunValue & { return s.Alpha.min; }, "-AlphaMin", "AlphaMin", TPR_Finite, true},
    {[](const RunValues &s) -> const RunValue & { return s.Alpha.max; }, "-AlphaMax", "AlphaMax", TPR_Finite, true},
    {[](const RunValues &s) -> const RunValue & { return s.Camber.n; }, "-nCamber", "nCamber", kCount, false},
    {[](const RunValues &s) -> const RunValue & { return s.Camber.min; }, "-CamberMin", "CamberMin", TPR_Finite, true},
    {[](const RunValues &s) -> const RunValue & { return s.Camber.max; }, "-CamberMax", "CamberMax", TPR_Finite, true},
};

bool InRange(double v, int range) {
  // kCount is no TireParamRange, so it must be handled before the call below. 3 passes; 2.5 fails
  // because its floor is 2; NaN fails the first comparison.
  if (range == kCount) return v >= 1 && v <= Settings_MaxAxisPoints && v == std::floor(v);
  return TireParam_InRange(v, range);
}

}  // namespace

int Settings_Check(const RunValues &s, bool fromOptions) {
  int refused = 0;
  for (const Checked &c : kChecked) {
    const RunValue &v = c.entry(s);
    // As options, only entries the command line gave are judged. Otherwise each entry is judged
    // whatever its origin, except those marked optionOnly.
    if (fromOptions ? v.origin != SO_Given : c.optionOnly) continue;
    if (InRange(v.value, c.range)) continue;
    // The rule was tested on the stored value; only the figure in the message goes back to
    // degrees, the unit the user typed.
    const double shown = c.degrees ? v.value * kRadToDeg : v.value;
    char rule[64];
    if (c.range == kCount) {
      snprintf(rule, sizeof rule, "a whole number from 1 to %d", Settings_MaxAxisPoints);
    } else {
      snprintf(rule, sizeof rule, "%s", TireParam_RangeText(c.range));
    }
    if (fromOptions) {
      Log_Error(EC_General, "Invalid value %g of %s: it must be %s", shown, c.options, rule);
    } else {
      Log_Error(EC_General, "Invalid %s = %g of the tire: it must be %s", c.key, shown, rule);
    }
    refused++;
  }
  // The rolling resistance factor is no RunValue, so the table can't hold it and it has its own
  // test, made for a given option only.
  if (fromOptions && s.RollResist.origin == SO_Given && !TireParam_InRange(s.RollResist.factor, TPR_NotNegative)) {
    Log_Error(EC_General, "Invalid value %g of -RollResist: it must be %s", s.RollResist.factor,
              TireParam_RangeText(TPR_NotNegative));
    refused++;
  }
  // The products below need counts that have passed their rule. The option pass ends here because
  // it skipped the counts that weren't given.
  if (refused != 0 || fromOptions) return refused;

  // The conversion holds two load-by-slip and two load-by-slip-angle tables,
  // several copies of each while it writes them.
  const long long nLoad = Rig_Count(s.FLoad.n.value), nSlip = Rig_Count(s.Slip.n.value),
                  nAlpha = Rig_Count(s.Alpha.n.value);
  // 10 loads, 21 slips and 31 slip angles give 10 * 2 * (21 + 31) = 1040 values.
  const long long values = nLoad * 2 * (nSlip + nAlpha);
  if (values > Settings_MaxGridValues) {
    Log_Error(EC_General,
              "The grid of %lld loads, %lld slips and %lld slip angles has %lld table values, more than %lld", nLoad,
              nSlip, nAlpha, values, Settings_MaxGridValues);
    refused++;
  }
  return refused;
}

// Counts the steady states a mode takes, in 64 bits because up to four counts are multiplied. With
// 2 cambers, 5 loads, 21 slips and 31 slip angles, RM_Scan gives 10 * (4 + 104) = 1080,
// RM_ScanGrid 10 * (1 + 651) = 6520 and RM_Convert 10 * 104 = 1040.
long long Settings_SteadyStates(const RunValues &s, RunMode mode) {
  const long long nCamber = Rig_Count(s.Camber.n.value), nLoad = Rig_Count(s.FLoad.n.value),
                  nSlip = Rig_Count(s.Slip.n.value), nAlpha = Rig_Count(s.Alpha.n.value);
  switch (mode) {
    // A zero point per load and camber, then the side-force, driving, braking and torque sweeps.
    case RM_Scan: return nCamber * nLoad * (4 + 2 * (nSlip + nAlpha));
    case RM_ScanGrid: return nCamber * nLoad * (1 + nSlip * nAlpha);
    // The tables' points of every camber, once for the tables and once for their check.
    case RM_Convert:
    case RM_Compare: return nCamber * nLoad * 2 * (nSlip + nAlpha);
    // Other modes count as 0, so the limit on steady states never refuses them.
    default: return 0;
  }
}

// Applies the limits that depend on the mode. It doesn't repeat the range rules, so the counts
// should have passed Settings_Check first.
int Settings_CheckWork(const RunValues &s, RunMode mode) {
  int refused = 0;
  if (mode == RM_Convert) {
    // A table needs two nodes along each of its axes.
    const std::pair<const char *, const RunValue *> axes[] = {
        {"-nFLoad", &s.FLoad.n}, {"-nSlip", &s.Slip.n}, {"-nAlpha", &s.Alpha.n}};
    for (const auto &[option, n] : axes) {
      // A count of 1 is valid for Settings_Check but leaves a table axis without an interval.
      // Camber isn't tested, as it is no table axis.
      if (n->value >= 2) continue;
      Log_Error(EC_General, "Invalid value %g of %s: a conversion needs at least 2 points on each table axis",
                n->value, option);
      refused++;
    }
  }
  const long long states = Settings_SteadyStates(s, mode);
  if (states > Settings_MaxSteadyStates) {
    Log_Error(EC_General, "The run would take %lld steady states, more than the limit of %lld", states,
              Settings_MaxSteadyStates);
    refused++;
  }
  if (mode == RM_Scan || mode == RM_ScanGrid) {
    // Each steady state is taken as one row of fixed size, hence "about" in the message.
    const long long bytes = states * Settings_ScanRowBytes;
    if (bytes > Settings_MaxScanBytes) {
      // Whole-number division drops the fraction: 2999999 bytes show as 2 MB.
      Log_Error(EC_General, "The scan would write about %lld MB, more than the limit of %lld MB", bytes / 1000000,
                Settings_MaxScanBytes / 1000000);
      refused++;
    }
  }
  return refused;
}

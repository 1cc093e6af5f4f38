/*
 * Supplies the parameters common to the tire kinds, along with the range checks and
 * rolling-resistance words used when reading them. TireCommon_Init must run before
 * TireCommon_Read, because values already in the record serve as defaults for keys the set lacks.
 * Reading first moves old key names to the current ones, so the later reads need to know only the
 * current names.
 */
#include <cmath>
#include <cstring>

#include "rolbench/framework/tire.h"
#include "rolbench/log/log.h"

namespace {

// Words of the rolling-resistance kinds; the index is the kind.
constexpr const char *kRollResistWords[] = {nullptr, "TrqLoad", "TrqVelocity", "FLoad", "FVelocity"};

// Older parameter sets name some keys differently; they are moved to their
// current names before anything is read.
void RenameOldKeys(tInfo *params) {
  InfoKey_Rename(params, "Radial.c", "Radial.Stiffness");
  InfoKey_Rename(params, "Radial.k", "Radial.Damping");
  InfoKey_Rename(params, "WheelCarrier", "Carrier");
  // With Kind "FLoad" the key RollResist.FLoad becomes RollResist.Factor. For "none" or an unknown
  // word the result is null and nothing is moved.
  const char *word = TireCommon_RollResistWord(TireCommon_RollResistKind(InfoKey_StrDef(params, "RollResist.Kind", "")));
  if (word != nullptr) InfoKey_Rename(params, (std::string("RollResist.") + word).c_str(), "RollResist.Factor");
}

}  // namespace

const char *TireCommon_RollResistWord(int kind) {
  return kind >= RR_TrqLoad && kind <= RR_FVelocity ? kRollResistWords[kind] : nullptr;
}

int TireCommon_RollResistKind(const char *word) {
  for (int kind = RR_TrqLoad; kind <= RR_FVelocity; kind++) {
    if (word != nullptr && strcmp(word, kRollResistWords[kind]) == 0) return kind;
  }
  return RR_None;
}

bool TireParam_InRange(double value, int range) {
  // Tested first because positive infinity would pass both comparisons below, and NaN would pass
  // as TPR_Finite.
  if (!std::isfinite(value)) return false;
  if (range == TPR_NotNegative) return value >= 0;
  if (range == TPR_Positive) return value > 0;
  return true;
}

const char *TireParam_RangeText(int range) {
  if (range == TPR_NotNegative) return "a finite number not below 0";
  if (range == TPR_Positive) return "a finite number above 0";
  return "a finite number";
}

int TireParam_Check(const char *prefix, const char *key, double value, int range) {
  if (TireParam_InRange(value, range)) return 0;
  Log_Error(EC_Init, "%s: %s = %g is not %s", prefix, key, value, TireParam_RangeText(range));
  return -1;
}

int TireCommon_ReadRollResistKind(tInfo *params) {
  const char *word = InfoKey_StrDef(params, "RollResist.Kind", "");
  // Handled before the lookup, which returns RR_None for "none" and for an unknown word alike;
  // only the latter is an error.
  if (word[0] == '\0' || strcmp(word, "none") == 0) return RR_None;
  const int kind = TireCommon_RollResistKind(word);
  if (kind == RR_None) Log_Error(EC_Init, "Unknown tire roll resist kind '%s' for key '%s'", word, "RollResist.Kind");
  return kind;
}

void TireCommon_Init(TireCommon *tc) {
  *tc = TireCommon{};
  tc->tireNo = -1;
  tc->side = 0;
  tc->initialised = 0;
  tc->KinRollRadius = 0.3;
  tc->RadialStiffness = 550000;
  tc->RadialDamping = 8750;
  tc->RollResistKind = RR_None;
  tc->RollResistFactor = 0;
  tc->FLoadMax = 6000;
  tc->NomWidth = 0.2;
  tc->NomRadius = 0.3;
  tc->RimRadius = 0.19;
}

int TireCommon_Read(TireCommon *tc, tInfo *params, int tireNo, int side) {
  // Errors are counted from here, so those of earlier reads do not make this one fail.
  const long nErrStart = InfoKey_ErrorCount();
  if (tc == nullptr || params == nullptr) return -1;

  RenameOldKeys(params);
  tc->tireNo = tireNo;
  tc->side = side;
  tc->initialised = 0;

  tc->KinRollRadius = InfoKey_DblDef(params, "KinRollRadius", tc->KinRollRadius);
  tc->RadialStiffness = InfoKey_DblDef(params, "Radial.Stiffness", tc->RadialStiffness);
  tc->RadialDamping = InfoKey_DblDef(params, "Radial.Damping", tc->RadialDamping);
  tc->RollResistFactor = 0;
  tc->FLoadMax = InfoKey_DblDef(params, "FLoadMax", tc->FLoadMax);
  tc->NomWidth = InfoKey_DblDef(params, "NomWidth", tc->NomWidth);
  tc->NomRadius = InfoKey_DblDef(params, "NomRadius", tc->NomRadius);

  const double aspectRatio = InfoKey_DblDef(params, "AspectRatio", -1);
  // The ratio is a fraction of the width: 0.5 with NomRadius 0.3 and NomWidth 0.2 gives 0.3 - 0.1
  // = 0.2 m. A RimRadius key still wins, as the derived value is only its default.
  if (aspectRatio > 0) tc->RimRadius = tc->NomRadius - aspectRatio * tc->NomWidth;
  tc->RimRadius = InfoKey_DblDef(params, "RimRadius", tc->RimRadius);

  tc->RollResistKind = TireCommon_ReadRollResistKind(params);
  // The factor is read without a default once a kind is set; without a kind it stays 0.
  if (tc->RollResistKind != RR_None) tc->RollResistFactor = InfoKey_Dbl(params, "RollResist.Factor");

  return InfoKey_ErrorCount() == nErrStart ? 0 : -1;
}

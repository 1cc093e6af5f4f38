#include <cstring>

#include "framework/tire.h"
#include "log/log.h"

namespace {

struct RollResistWord {
  const char *word;
  int kind;
};

constexpr RollResistWord kRollResistWords[] = {
    {"TrqLoad", RR_TrqLoad},
    {"TrqVelocity", RR_TrqVelocity},
    {"FLoad", RR_FLoad},
    {"FVelocity", RR_FVelocity},
};

// Older parameter sets name some keys differently; they are moved to their
// current names before anything is read.
void RenameOldKeys(tInfo *params) {
  InfoKey_Rename(params, "Radial.c", "Radial.Stiffness");
  InfoKey_Rename(params, "Radial.k", "Radial.Damping");
  InfoKey_Rename(params, "WheelCarrier", "Carrier");
  const std::string kind = InfoKey_StrDef(params, "RollResist.Kind", "");
  for (const RollResistWord &w : kRollResistWords) {
    if (kind == w.word) InfoKey_Rename(params, (std::string("RollResist.") + w.word).c_str(), "RollResist.Factor");
  }
}

}  // namespace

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
  if (aspectRatio > 0) tc->RimRadius = tc->NomRadius - aspectRatio * tc->NomWidth;
  tc->RimRadius = InfoKey_DblDef(params, "RimRadius", tc->RimRadius);

  const char *kindWord = InfoKey_StrDef(params, "RollResist.Kind", "");
  tc->RollResistKind = RR_None;
  if (kindWord[0] != '\0' && strcmp(kindWord, "none") != 0) {
    bool known = false;
    for (const RollResistWord &w : kRollResistWords) {
      if (strcmp(kindWord, w.word) == 0) {
        tc->RollResistKind = w.kind;
        known = true;
      }
    }
    if (!known) Log_Error(EC_Init, "Unknown tire roll resist kind '%s' for key '%s'", kindWord, "RollResist.Kind");
  }
  if (tc->RollResistKind != RR_None) tc->RollResistFactor = InfoKey_Dbl(params, "RollResist.Factor");

  return InfoKey_ErrorCount() == nErrStart ? 0 : -1;
}

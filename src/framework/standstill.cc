#include <algorithm>
#include <cmath>

#include "rolbench/framework/tire.h"

namespace {

// Smallest speed and gains: keeps 1/vMax finite and the states moving.
constexpr double kMinValue = 0.001;

}  // namespace

StandStill StandStill_New(tInfo *params, int /*tireNo*/, int /*side*/) {
  StandStill ss{};
  ss.vMax = std::max(InfoKey_DblDef(params, "StandStill.vMax", 0.25), kMinValue);
  ss.invVMax = 1.0 / ss.vMax;
  ss.cLong = std::max(InfoKey_DblDef(params, "StandStill.cLong", 0.01), kMinValue);
  ss.cSide = std::max(InfoKey_DblDef(params, "StandStill.cSide", 0.2), kMinValue);
  ss.xLong = 0;
  ss.xSide = 0;
  return ss;
}

bool StandStill_Textbook(const StandStill *ss, const TireIF *IF) {
  const double absVx = std::fabs(IF->vx);
  // A test-rig step is a steady state: its slip is the textbook one at any
  // speed the slip is defined at, where the deformation states would
  // integrate their creep over the rig's huge step.
  return absVx > ss->vMax || (IF->phase == TP_TestRig && absVx > 0);
}

int StandStill_Slip(StandStill *ss, TireIF *IF, double dt) {
  const double absVx = std::fabs(IF->vx);
  if (StandStill_Textbook(ss, IF)) {
    IF->slip = (IF->vRot - IF->vx) / absVx;
    IF->alpha = std::atan2(IF->vy, absVx);
    ss->xLong = 0;
    ss->xSide = 0;
    return 1;
  }
  // w blends from the textbook slip at vMax (0) to the deformation states at stand-still (1).
  const double w = (ss->vMax - absVx) * ss->invVMax;
  ss->xLong -= IF->vx * dt * ss->cLong;
  IF->slip = (IF->vRot - IF->vx) * ss->invVMax * (1 - w) + ss->xLong * w;
  ss->xSide += IF->vy * dt * ss->cSide;
  IF->alpha = std::atan2(IF->vy, ss->vMax) * (1 - w) + ss->xSide * w;
  return 0;
}

int StandStill_Fade(const StandStill * /*ss*/, TireIF *IF, double /*dt*/) {
  const double absVRot = std::fabs(IF->vRot);
  if (absVRot < kStandStillFadeSpeed) IF->Trq[1] *= 0.5 * (1 - std::cos(M_PI * absVRot / kStandStillFadeSpeed));
  return 0;
}

void StandStill_Delete(StandStill *ss) {
  if (ss != nullptr) *ss = StandStill{};
}

/*
 * Computes tire forces that grow linearly with slip and slip angle up to a load-proportional cap,
 * and plugs that model into the framework through a table of functions. Linear_New turns a
 * parameter set into a checked instance; Linear_Calc then works on that instance, deriving slip
 * from the speeds, target forces from slip and load, and outputs from a blend towards the targets.
 * The blend states live in the instance and carry over between calls, so results depend on the
 * calls made before.
 */
#include "rolbench/rttire/linear.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "rolbench/log/log.h"

namespace {

constexpr const char *kKind = "Linear";
constexpr int kVersion = 2;
constexpr double kStandStillSpeed = 0.01;  // below this |vx|, m/s, slip and slip angle are taken as 0
constexpr double kBlendSpeed = 10.0;       // from this vx on, m/s, the blend gain is 1/vx
constexpr double kSlowBlendGain = 0.1;     // blend gain below kBlendSpeed, s/m

// Limits x to [-lim, lim], keeping its sign.
double Limit(double x, double lim) {
  if (x > lim) return lim;
  if (x < -lim) return -lim;
  return x;
}

}  // namespace

TIRE_COMMON_FIRST(LinearTire, common);

int Linear_Register() {
  // With both version fields equal, 2 is the single parameter-set version, in line with the check
  // in Linear_New.
  const TireModel m{.VersionId = kVersion,
                    .CompatVersionId = kVersion,
                    .New = Linear_New,
                    .Calc = Linear_Calc,
                    .Delete = Linear_Delete,
                    .OnNew = nullptr,
                    .Steady = nullptr,
                    .SteadyMany = nullptr,
                    .Copy = Linear_Copy,
                    .OwnContact = 0};
  return Model_Register(MC_Tire, kKind, &m);
}

void *Linear_New(tInfo *params, const char *dirName, int tireNo, int side) {
  // Set before anything can log, because the later Moved() tests tell from it whether an error was
  // logged in between.
  const LogErrorMark mark;
  char prefix[64];
  snprintf(prefix, sizeof prefix, "Tire %d %s", tireNo, kKind);

  const std::string ident = InfoKey_StrDef(params, "FileIdent", "");
  const TireFileIdent f = Tire_ParseFileIdent(ident.c_str());
  if (f.converted == 0) {
    Log_Error(EC_Init, "%s: Wrong syntax in tire kind information (FileIdent=%s)", prefix, ident.c_str());
    return nullptr;
  }
  if (f.kind != kKind) {
    Log_Error(EC_Init, "%s: Wrong Kind (got '%s', expected '%s')", prefix, ident.c_str(), "Linear 2");
    return nullptr;
  }
  if (f.version != 0 && f.version != kVersion) {
    Log_Error(EC_Init, "%s: Tire model '%s' with wrong version (got %d, expected %d, file '%s')", prefix, kKind,
              f.version, kVersion, dirName != nullptr ? dirName : "");
    return nullptr;
  }

  // The value-initialized instance starts with all three blend states at 0, and the unique_ptr
  // frees it on every early return below.
  auto tire = std::make_unique<LinearTire>();
  TireCommon_Init(&tire->common);
  if (TireCommon_Read(&tire->common, params, tireNo, side) != 0) return nullptr;

  tire->frictionCoef = InfoKey_Dbl(params, "FrictionCoefficient");
  tire->sideFrictionRate = InfoKey_Dbl(params, "Side.FrictionRate");
  tire->sideForceRate = InfoKey_Dbl(params, "Side.ForceRate");
  tire->sideForceAmplify = InfoKey_Dbl(params, "Side.ForceAmplify");
  tire->longForceRate = InfoKey_Dbl(params, "Longitudinal.ForceRate");
  tire->longFrictionRate = InfoKey_Dbl(params, "Longitudinal.FrictionRate");
  // The short keys of older parameter sets are the defaults of the long ones.
  const double lLF = InfoKey_DblDef(params, "lLF", 0.01);
  tire->lenLong = InfoKey_DblDef(params, "LongFrc.Length", lLF);
  const double lSF = InfoKey_DblDef(params, "lSF", 0.1);
  tire->lenSide = InfoKey_DblDef(params, "SideFrc.Length", lSF);
  const double lAT = InfoKey_DblDef(params, "lAT", 0.1);
  tire->lenAlign = InfoKey_DblDef(params, "AlignTrq.Length", lAT);

  // The road friction is divided by the friction coefficient in every step.
  const struct {
    const char *key;
    double value;
    int range;
  } checks[] = {
      {"FrictionCoefficient", tire->frictionCoef, TPR_Positive},
      {"Side.FrictionRate", tire->sideFrictionRate, TPR_Finite},
      {"Side.ForceRate", tire->sideForceRate, TPR_Finite},
      {"Side.ForceAmplify", tire->sideForceAmplify, TPR_Finite},
      {"Longitudinal.ForceRate", tire->longForceRate, TPR_Finite},
      {"Longitudinal.FrictionRate", tire->longFrictionRate, TPR_Finite},
      {"LongFrc.Length", tire->lenLong, TPR_NotNegative},
      {"SideFrc.Length", tire->lenSide, TPR_NotNegative},
      {"AlignTrq.Length", tire->lenAlign, TPR_NotNegative},
  };
  // Stops here if reading logged an error, so the range checks see only values read without one.
  if (mark.Moved()) return nullptr;
  // The loop runs through all entries before the log is tested, so one attempt reports each value
  // that is out of range.
  for (const auto &c : checks) TireParam_Check(prefix, c.key, c.value, c.range);
  if (mark.Moved()) return nullptr;
  return tire.release();
}

int Linear_Calc(void *instance, TireIF *IF, double /*dt*/) {
  LinearTire *t = static_cast<LinearTire *>(instance);
  IF->Trq[0] = IF->Trq[1] = IF->Trq[2] = 0.0;
  // The result is written back to muRoad, so the caller must supply the road value afresh for each
  // call. Road friction 0.8 with coefficient 1.0 gives 0.8; with coefficient 0.8 it gives 1.0.
  const double mu = IF->muRoad / t->frictionCoef;
  IF->muRoad = mu;

  double alpha = 0.0;
  double s = 0.0;
  // Keeps the division by vx away from zero. At vx 10, vRot 11 gives slip 0.1 and a locked wheel
  // gives -1.
  if (std::fabs(IF->vx) > kStandStillSpeed) {
    alpha = std::atan2(IF->vy, IF->vx);
    s = (IF->vRot - IF->vx) / IF->vx;
  }
  IF->alpha = alpha;
  IF->slip = s;

  const double Fz = IF->Frc[2];
  // Without wheel load the blend states are cleared too, so the forces build up from 0 at the next
  // contact.
  if (Fz <= 0.0) {
    IF->slip = IF->alpha = 0.0;
    IF->Frc[0] = IF->Frc[1] = IF->Trq[2] = 0.0;
    t->frcXState = t->frcYState = t->trqZState = 0.0;
    return 0;
  }

  // The cap applies before amplification and friction scaling. With Fz 4000, force rate 10,
  // friction rate 1 and alpha 0.2, 8000 is cut to 4000; amplify 1 and mu 0.5 then give Fy -2000.
  const double Fy0 = Limit(t->sideForceRate * Fz * alpha, t->sideFrictionRate * Fz);
  const double Fy = -t->sideForceAmplify * Fy0 * mu;
  const double Fx0 = Limit(t->longForceRate * Fz * s, t->longFrictionRate * Fz);
  const double Fx = Fx0 * mu;
  const double Tz = 0.0;

  // Both branches give 0.1 at vx 10, so the gain has no jump there; negative vx takes the slow
  // gain. At vx 20 a length of 0.1 closes 0.5 % of the remaining gap per call, whatever the step
  // size.
  const double k = IF->vx >= kBlendSpeed ? 1.0 / IF->vx : kSlowBlendGain;
  t->frcXState += t->lenLong * k * (Fx - t->frcXState);
  t->frcYState += t->lenSide * k * (Fy - t->frcYState);
  t->trqZState += t->lenAlign * k * (Tz - t->trqZState);
  IF->Frc[0] = t->frcXState;
  IF->Frc[1] = t->frcYState;
  IF->Trq[2] = t->trqZState;

  IF->rRoll = t->common.KinRollRadius;
  return 0;
}

void *Linear_Copy(const void *instance) {
  // The memberwise copy includes the blend states, so the new instance continues from the same
  // forces.
  return std::make_unique<LinearTire>(*static_cast<const LinearTire *>(instance)).release();
}

void Linear_Delete(void *instance) { std::unique_ptr<LinearTire> owner(static_cast<LinearTire *>(instance)); }

#include "rolbench/rttire/rttire.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "rolbench/framework/path.h"
#include "rolbench/log/log.h"

namespace {

constexpr char kKindName[] = "RTTire";
constexpr double kMinLength = 0.008;    // shortest relaxation length, m: keeps the lag finite
constexpr double kMinSpeed = 0.001;     // smallest blend speed and gain of version 2: keeps 1/v finite
constexpr double kMuInvAtZero = 1e8;    // 1/mu at zero friction: pushes the arguments to the table ends
constexpr double kTinySlip = 1e-8;      // combined slip below which the direction is taken from sin|alpha| alone
constexpr double kRelaxSpeed = 10;      // speed above which the relaxation time is length / vx, m/s
constexpr double kRelaxSlowK = 0.1;     // relaxation time per length below that speed, s/m

// Narrows a table argument to single precision without leaving its range.
float ToF32(double x) {
  if (x > FLT_MAX) return FLT_MAX;
  if (x < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(x);
}

double EvalTable(const RTTire &rt, int slot, double fz, double x2) {
  const RTTireTable &t = rt.tables[slot];
  if (rt.tableKind == RTT_KindCubic) return t.cubic ? CubicMap2D_Eval(*t.cubic, fz, x2) : 0.0;
  return t.lin ? LinMap2D_Eval(*t.lin, ToF32(fz), ToF32(x2)) : 0.0;
}

// The version 2 keys fill the same quantities as the common reader.
void ReadVersion2(RTTire *rt, tInfo *params) {
  TireCommon &tc = rt->common;
  tc.KinRollRadius = InfoKey_Dbl(params, "Rstat");
  tc.RadialStiffness = InfoKey_Dbl(params, "Radial.c");
  tc.RadialDamping = InfoKey_Dbl(params, "Radial.k");

  // Version 2 keeps the factor under the kind's own word.
  tc.RollResistKind = TireCommon_ReadRollResistKind(params);
  tc.RollResistFactor = 0;
  if (const char *word = TireCommon_RollResistWord(tc.RollResistKind)) {
    tc.RollResistFactor = InfoKey_Dbl(params, (std::string("RollResist.") + word).c_str());
  }

  tc.FLoadMax = InfoKey_DblDef(params, "FLoadmax", 6000);
  tc.FLoadMax = InfoKey_DblDef(params, "FLoadMax", tc.FLoadMax);
  tc.NomWidth = InfoKey_DblDef(params, "Width", 0.2);
  const double aspectRatio = InfoKey_DblDef(params, "AspectRatio", 0.5);
  tc.NomRadius = InfoKey_DblDef(params, "Rout", tc.KinRollRadius);
  tc.RimRadius = tc.NomRadius - aspectRatio * tc.NomWidth;

  rt->muTable = InfoKey_Dbl(params, "FrictionCoefficient");
  rt->inclin2Alpha = InfoKey_DblDef(params, "InclinAngle2Alpha", 0.1);
  rt->inclin2TrqX = 0;
  rt->vMinSlip = std::max(InfoKey_DblDef(params, "vMinSlip", 0.25), kMinSpeed);
  rt->vMinSlipInv = 1 / rt->vMinSlip;
  rt->vMinAlpha = std::max(InfoKey_DblDef(params, "vMinAlpha", 0.25), kMinSpeed);
  rt->vMinAlphaInv = 1 / rt->vMinAlpha;
  rt->cStandStillLong = std::max(InfoKey_DblDef(params, "cStandStillLong", 0.01), kMinSpeed);
  rt->cStandStillSide = std::max(InfoKey_DblDef(params, "cStandStillSide", 0.2), kMinSpeed);
  rt->lenLong = std::max(InfoKey_DblDef(params, "LongFrc.Length", InfoKey_DblDef(params, "lLF", 0.01)), kMinLength);
  rt->lenSide = std::max(InfoKey_DblDef(params, "SideFrc.Length", InfoKey_DblDef(params, "lSF", 0.1)), kMinLength);
  rt->lenAlign =
      std::max(InfoKey_DblDef(params, "AlignTrq.Length", InfoKey_DblDef(params, "lAT", 0.1)), kMinLength);
  rt->kLong = InfoKey_DblDef(params, "LongFrc.Stiffness", 1.0);
  rt->kSide = InfoKey_DblDef(params, "SideFrc.Stiffness", 1.0);
  rt->kAlign = InfoKey_DblDef(params, "AlignTrq.Stiffness", 1.0);
}

// Reads the version 3 keys after the common ones; the Side key is returned.
std::string ReadVersion3(RTTire *rt, tInfo *params) {
  rt->muTable = InfoKey_Dbl(params, "muRoad");
  rt->inclin2Alpha = InfoKey_DblDef(params, "InclinAngle2Alpha", 0.0);
  rt->lenLong = std::max(InfoKey_DblDef(params, "LongFrc.Length", 0.05), kMinLength);
  rt->lenSide = std::max(InfoKey_DblDef(params, "SideFrc.Length", 0.1), kMinLength);
  rt->lenAlign = std::max(InfoKey_DblDef(params, "AlignTrq.Length", 0.1), kMinLength);
  rt->vMinSlip = InfoKey_DblDef(params, "StandStill.vMax", 0.25);
  rt->kLong = InfoKey_DblDef(params, "LongFrc.Stiffness", 1.0);
  rt->kSide = InfoKey_DblDef(params, "SideFrc.Stiffness", 1.0);
  rt->kAlign = InfoKey_DblDef(params, "AlignTrq.Stiffness", 1.0);
  rt->inclin2TrqX = InfoKey_DblDef(params, "InclinAngle2Trq_x", 0.0);
  return InfoKey_StrDef(params, "Side", "");
}

// Loads the table file named by BinFName relative to the parameter file's directory.
int LoadTables(RTTire *rt, tInfo *params, const char *dirName) {
  rt->tableKind = RTT_KindLinear;
  const char *binName = InfoKey_Str(params, "BinFName");
  if (binName == nullptr) return -1;
  const std::string path = Path_Join({dirName != nullptr ? dirName : "", binName});
  return RTTire_ReadBinFile(rt, path.c_str());
}

// Slip and slip angle of version 2, with its own stand-still blend.
// Whether version 2 takes the textbook slip and slip angle: fast enough for
// each, or on the test rig, whose step is a steady state, wherever they are defined.
bool TextbookSlip2(const RTTire &rt, const TireIF &IF) {
  const double v = std::max(std::fabs(IF.vRot), std::fabs(IF.vx));
  return v > rt.vMinSlip || (IF.phase == TP_TestRig && v > 0);
}
bool TextbookAlpha2(const RTTire &rt, const TireIF &IF) {
  const double absVx = std::fabs(IF.vx);
  return absVx > rt.vMinAlpha || (IF.phase == TP_TestRig && absVx > 0);
}

void SlipVersion2(RTTire *rt, TireIF *IF, double dt, bool forward, double *s, double *alpha) {
  const double absVx = std::fabs(IF->vx);
  const double v = std::max(std::fabs(IF->vRot), absVx);
  if (TextbookSlip2(*rt, *IF)) {
    *s = forward ? (IF->vRot - IF->vx) / v : (IF->vx - IF->vRot) / v;
    rt->standStillMode = 0;
    rt->slipState = 0;
  } else {
    rt->standStillMode = 2;
    const double w = (rt->vMinSlip - absVx) * rt->vMinSlipInv;
    rt->slipState += dt * (IF->vRot - IF->vx) * rt->cStandStillLong;
    *s = (IF->vRot - IF->vx) * rt->vMinSlipInv * (1 - w) + rt->slipState * w;
  }
  if (TextbookAlpha2(*rt, *IF)) {
    *alpha = std::atan2(IF->vy, IF->vx);
    rt->alphaState = 0;
  } else {
    const double w = (rt->vMinAlpha - absVx) * rt->vMinAlphaInv;
    rt->alphaState += dt * IF->vy * rt->cStandStillSide;
    *alpha = std::atan2(IF->vy, rt->vMinAlpha) * (1 - w) + rt->alphaState * w;
  }
  IF->slip = *s;
  IF->alpha = *alpha;
}

// First-order lag towards the target over the relaxation length.
double Relax(double *state, double target, double len, double k, double dt) {
  *state += (target - *state) * dt / (len * k + dt);
  return *state;
}

// Slip and slip angle of version 3: those of the stand-still record, reflected
// into the forward tables when driving backwards.
void SlipVersion3(RTTire *rt, TireIF *IF, double dt, bool forward, double *s, double *alpha) {
  const bool textbook = StandStill_Slip(&rt->standStill, IF, dt) == 1;
  *s = IF->slip;
  *alpha = IF->alpha;
  if (!forward && textbook) {
    *s = -*s;
    *alpha = IF->vy > 0 ? M_PI - *alpha : -M_PI - *alpha;
  }
  rt->standStillMode = textbook ? 0 : 2;
}

// Combined slip: magnitude r (at most 1), direction theta by its sine and
// cosine, and equivalent slip angle rho.
struct CombinedSlip {
  double r, sinTheta, cosTheta, rho;
};

CombinedSlip Combine(double s, double alphaE) {
  const double sinA = std::sin(std::fabs(alphaE));
  const double cosA = std::cos(std::fabs(alphaE));
  const double r = std::min(std::sqrt((cosA * s) * (cosA * s) + sinA * sinA), 1.0);
  double q = r >= kTinySlip ? sinA / r : sinA * (1 / kTinySlip);
  q = std::clamp(q, -1.0, 1.0);
  // theta = asin(q), or pi - asin(q) for braking slip: sin theta is q either
  // way and cos theta is +-sqrt(1 - q^2), without the round trip through the angle.
  const double cosTheta = std::sqrt(1 - q * q);
  return {r, q, s < 0 ? -cosTheta : cosTheta, std::asin(r)};
}

// Longitudinal and side force (N) and aligning torque (N·m) of one step.
struct Loads {
  double Fx, Fy, Tz;
};

// The table values at the combined slip of s and the effective slip angle
// alphaE, scaled from the tables' friction to the road's (mu, muInv = 1/mu)
// and split along the slip direction.
Loads TableLoads(const RTTire &rt, const TireIF &IF, bool forward, double s, double alphaE, double mu,
                 double muInv) {
  const CombinedSlip c = Combine(s, alphaE);
  const double Fz = IF.Frc[2];
  const double X = c.r * muInv;
  double F;
  if (forward == (s >= 0)) {
    F = EvalTable(rt, RTT_Accel, Fz, X);
  } else {
    F = -EvalTable(rt, RTT_Brake, Fz, -X);
  }
  double Fx = F * mu;

  double Y = c.rho * muInv;
  if (rt.mirrored) Y = -Y;
  const double signSource = rt.tableKind == RTT_KindCubic ? IF.alpha : alphaE;
  if (signSource < 0) Y = -Y;
  double Fy = EvalTable(rt, RTT_Lateral, Fz, Y) * mu;
  double Tz = EvalTable(rt, RTT_Align, Fz, Y) * mu;

  if (Fx < 0) Fx = 0;
  if (rt.mirrored) {
    Fy = -Fy;
    Tz = -Tz;
  }

  Fx = c.cosTheta * rt.kLong * Fx;
  Fy = -c.sinTheta * rt.kSide * Fy;
  Tz = c.sinTheta * rt.kAlign * Tz;
  if (rt.standStillMode == 0 && !forward) Fx = -Fx;
  return {Fx, Fy, Tz};
}

// Lags the loads over the relaxation lengths; without a time step the lag
// states take the loads at once.
void RelaxLoads(RTTire *rt, double vx, double dt, Loads *l) {
  if (dt > 0) {
    const double k = vx >= kRelaxSpeed ? 1 / vx : kRelaxSlowK;
    l->Fx = Relax(&rt->frcXState, l->Fx, rt->lenLong, k, dt);
    l->Fy = Relax(&rt->frcYState, l->Fy, rt->lenSide, k, dt);
    l->Tz = Relax(&rt->trqZState, l->Tz, rt->lenAlign, k, dt);
  } else {
    rt->frcXState = l->Fx;
    rt->frcYState = l->Fy;
    rt->trqZState = l->Tz;
  }
}

// The rolling resistance of the tire's law at wheel load Fz: returns the
// torque Ty (N·m) of the torque laws; the force laws add to *Fx instead.
double RollResistance(const TireCommon &common, const TireIF &IF, double Fz, double *Fx) {
  const double f = common.RollResistFactor;
  const double turning = IF.vRot < 0 ? -1.0 : 1.0;
  double Ty = 0;
  switch (common.RollResistKind) {
    case RR_TrqLoad:
      Ty = -f * Fz * IF.trqArm * turning;
      break;
    case RR_TrqVelocity:
      Ty = -f * IF.omega * IF.trqArm * turning;
      break;
    case RR_FLoad:
      *Fx += IF.vRot > 0 ? -f * Fz : f * Fz;
      break;
    case RR_FVelocity:
      *Fx += IF.vRot > 0 ? -f * IF.omega : f * IF.omega;
      break;
    default:
      break;
  }
  return Ty;
}

}  // namespace

void *RTTire_New(tInfo *params, const char *dirName, int tireNo, int side) {
  const LogErrorMark mark;
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "Tire %d %s", tireNo, kKindName);
  const char *infoName = Info_FileName(params);
  const std::string fname = infoName != nullptr ? infoName : "(unknown)";

  const char *ident = InfoKey_StrDef(params, "FileIdent", "");
  const TireFileIdent f = Tire_ParseFileIdent(ident);
  const int version = f.version;
  if (f.converted == 0) {
    Log_Error(EC_Init, "%s: Wrong syntax in tire kind information (FileIdent=%s, file '%s')", prefix, ident,
              fname.c_str());
    return nullptr;
  }
  if (f.kind != "RTTire" && f.kind != "RTTireLin") {
    Log_Error(EC_Init, "%s: Tire with wrong Kind (got '%s', expected '%s %d', file '%s')", prefix, ident, kKindName,
              RTTire_VersionId, fname.c_str());
    return nullptr;
  }
  if (version == 0) {
    Log_Error(EC_Init, "%s: Tire model '%s' unsupported version (got %d, expected %d, file '%s')", prefix,
              kKindName, 0, RTTire_VersionId, fname.c_str());
    return nullptr;
  }
  if (version != 2 && version != 3) {
    Log_Error(EC_Init, "%s: Tire model '%s' with wrong version (got %d, expected %d, file '%s')", prefix,
              kKindName, version, RTTire_VersionId, fname.c_str());
    return nullptr;
  }

  auto rt = std::make_unique<RTTire>();
  TireCommon_Init(&rt->common);
  rt->common.tireNo = tireNo;
  rt->common.side = side;
  rt->version = version;

  bool ok = true;
  if (version == 2) {
    ReadVersion2(rt.get(), params);
    ok = LoadTables(rt.get(), params, dirName) == 0;
  } else if (TireCommon_Read(&rt->common, params, tireNo, side) != 0) {
    ok = false;
  } else {
    const std::string sideWord = ReadVersion3(rt.get(), params);
    ok = LoadTables(rt.get(), params, dirName) == 0;
    // Tables measured for one side are mirrored on a tire of the other side.
    rt->mirrored = (sideWord == "left" && side <= 0) || (sideWord == "right" && side >= 0);
    rt->standStill = StandStill_New(params, tireNo, side);
    // The stand-still record limits vMax; the backward and stand-still tests use the same value.
    rt->vMinSlip = rt->standStill.vMax;
  }

  if (!ok || mark.Moved()) {
    Log_Error(EC_Init, "%s: Initialization failed, file '%s'", prefix, fname.c_str());
    RTTire_Delete(rt.release());
    return nullptr;
  }
  return rt.release();
}

int RTTire_Calc(void *instance, TireIF *IF, double dt) {
  RTTire *rt = static_cast<RTTire *>(instance);
  if (rt->version != 2 && rt->version != 3) return -1;

  const bool forward = IF->vx >= 0;
  const double mu = IF->muRoad / rt->muTable;
  const double muInv = mu == 0 ? kMuInvAtZero : 1 / mu;

  double s = 0;
  double alpha = 0;
  if (rt->version == 3) {
    SlipVersion3(rt, IF, dt, forward, &s, &alpha);
  } else {
    SlipVersion2(rt, IF, dt, forward, &s, &alpha);
  }
  const double alphaE = alpha + IF->camber * rt->inclin2Alpha;

  Loads l = TableLoads(*rt, *IF, forward, s, alphaE, mu, muInv);
  RelaxLoads(rt, IF->vx, dt, &l);
  const double Fz = IF->Frc[2];
  const double Tx = std::sin(IF->camber) * rt->inclin2TrqX * Fz;
  IF->rRoll = rt->common.KinRollRadius;
  const double Ty = RollResistance(rt->common, *IF, Fz, &l.Fx);

  IF->Frc[0] = l.Fx;
  IF->Frc[1] = l.Fy;
  IF->Trq[0] = Tx;
  IF->Trq[1] = Ty;
  IF->Trq[2] = l.Tz;
  StandStill_Fade(rt->version == 3 ? &rt->standStill : nullptr, IF, dt);
  return 0;
}

int RTTire_Steady(void *instance, TireIF *IF) {
  const RTTire *rt = static_cast<const RTTire *>(instance);
  // Where the stand-still states integrate the speeds over the step, only repeated steps settle them.
  const bool textbook = rt->version == 3 ? StandStill_Textbook(&rt->standStill, IF)
                                         : TextbookSlip2(*rt, *IF) && TextbookAlpha2(*rt, *IF);
  if (!textbook) return 1;
  // Without a time step the lags take the loads at once.
  return RTTire_Calc(instance, IF, 0);
}

void *RTTire_Copy(const void *instance) {
  return std::make_unique<RTTire>(*static_cast<const RTTire *>(instance)).release();
}

void RTTire_Delete(void *instance) {
  std::unique_ptr<RTTire> rt(static_cast<RTTire *>(instance));
  if (rt == nullptr) return;
  StandStill_Delete(&rt->standStill);
  for (RTTireTable &t : rt->tables) {
    LinMap2D_Delete(std::move(t.lin));
    CubicMap2D_Delete(std::move(t.cubic));
  }
}

TIRE_COMMON_FIRST(RTTire, common);

void RTTire_Register() {
  const TireModel model{.VersionId = RTTire_VersionId,
                        .CompatVersionId = RTTire_CompatVersionId,
                        .New = RTTire_New,
                        .Calc = RTTire_Calc,
                        .Delete = RTTire_Delete,
                        .OnNew = nullptr,
                        .Steady = RTTire_Steady,
                        .SteadyMany = nullptr,
                        .Copy = RTTire_Copy,
                        .OwnContact = 0};
  Model_Register(MC_Tire, "RTTireLin", &model);
  Model_Register(MC_Tire, "RTTire", &model);
}

#include "rolbench/spline_tire/adapter.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "rolbench/fileio/fileio.h"
#include "rolbench/framework/path.h"
#include "rolbench/log/log.h"
#include "fit.h"

namespace {

constexpr const char *kKind = "TEVTIRE";
constexpr int kVersion = 2;

// Wanted loads below zero are evaluated just above zero, so the wheel keeps contact.
constexpr double kMinLoad = 0.001;
// The load iteration stops when the computed wheel load is this close to the wanted one, N.
constexpr double kLoadTolerance = 0.1;
constexpr int kMaxLoadSteps = 1000;

// The instance: the common parameters first, as the framework reads them.
struct TevTire {
  TireCommon tc;
  st_Tire *tire;      // owned; released by Delete
  double time = 0.0;  // the instance's simulation time, s: the sum of the steps' dt
};
TIRE_COMMON_FIRST(TevTire, tc);

struct TireDeleter {
  void operator()(st_Tire *t) const { TireDelete(t); }
};

// The library's messages reach the log, as one line each, only when they
// report a failure.
void Message(int level, const char *fmt, va_list ap) __attribute__((format(printf, 2, 0)));

void Message(int level, const char *fmt, va_list ap) {
  if (level != TM_Fatal && level != TM_Error) return;
  std::string text = Log_VFormat(fmt, ap);
  // Several of the library's texts end in a line feed; the log ends the line itself.
  while (!text.empty() && text.back() == '\n') text.pop_back();
  Log_Error(EC_General, "TevTire: %s (%d)", text.c_str(), level);
}

void CompleteRange(double (&r)[2]) {
  if (r[0] > r[1]) r[0] = r[1] = 0;
}

// Checks FileIdent: 0, or -1 after the error.
int CheckFileIdent(tInfo *params, int tireNo) {
  const char *identText = InfoKey_StrDef(params, "FileIdent", "");
  const std::string ident = identText != nullptr ? identText : "";
  const TireFileIdent f = Tire_ParseFileIdent(ident.c_str());
  const int version = f.version;
  if (f.converted == 0) {
    Log_Error(EC_Init, "Tire %d: Wrong syntax in tire kind information (FileIdent=%s)", tireNo, ident.c_str());
    return -1;
  }
  if (f.kind != kKind) {
    Log_Error(EC_Init, "Tire %d: Wrong Kind (got '%s', expected '%s %d')", tireNo, ident.c_str(), kKind, kVersion);
    return -1;
  }
  if (version != 0 && version != kVersion) {
    Log_Error(EC_Init, "Tire %d '%s': Wrong version (got %d, expected %d)", tireNo, kKind, version, kVersion);
    return -1;
  }
  return 0;
}

void CopyOutputs(const st_Tire &t, TireIF *IF) {
  IF->onRoad = t.onRoad;
  IF->sRoad = t.sRoad;
  IF->alpha = t.alpha;
  IF->slip = t.slip;
  for (int i = 0; i < 3; i++) {
    IF->FrcGlob[i] = t.FrcGlob[i];
    IF->Trq[i] = t.TrqWhl[i];
    IF->TrqGlob[i] = t.TrqGlob[i];
    IF->CPoint[i] = t.CPoint[i];
    IF->CPointRel[i] = t.CPoint[i] - IF->WhlPos[i];
    IF->RoadNormal[i] = t.RoadNormal[i];
  }
  IF->Frc[0] = t.FrcWhl[0];
  IF->Frc[1] = t.FrcWhl[1];
  // A reference point off the wheel plane carries the torque over to it.
  if (std::fabs(IF->TrqRef[1]) > 0.01) {
    const double *r = IF->TrqRef, *F = t.FrcGlob;
    IF->TrqGlob[0] += r[1] * F[2] - r[2] * F[1];
    IF->TrqGlob[1] += r[2] * F[0] - r[0] * F[2];
    IF->TrqGlob[2] += r[0] * F[1] - r[1] * F[0];
  }
  IF->trqArm = t.rLoaded;
  IF->rRoll = t.rRoll;
  IF->vRot = t.rRoll * IF->omega;
  IF->camber = t.incl;
}

// The static equilibrium of the test rig: the wheel centre is lowered or
// raised until the tire carries the wanted load.
void TestRig(TevTire &inst, TireIF *IF, double dt) {
  st_Tire &t = *inst.tire;
  const TireCommon &tc = inst.tc;
  t.time = inst.time;
  t.dt = dt;
  t.dynamic = 1;
  t.mode = 0;
  t.mu = IF->muRoad;

  const double c = std::cos(IF->camber), s = std::sin(IF->camber);
  const double R[9] = {1, 0, 0, 0, c, s, 0, -s, c};
  std::memcpy(t.R, R, sizeof R);
  t.vel[0] = IF->vx;
  t.vel[1] = IF->vy;
  t.vel[2] = 0;
  t.omega[0] = t.omega[1] = t.omega[2] = 0;
  t.rotSpeed = IF->vRot / tc.KinRollRadius;
  t.addParam = 0;

  if (IF->Frc[2] < 0) IF->Frc[2] = kMinLoad;
  const double Fz = IF->Frc[2];
  t.whlPos[0] = t.whlPos[1] = 0;
  // The first wheel height takes the deflection from the radius the library
  // computes the load from (its unloaded radius, not KinRollRadius), so that
  // with Radial.Stiffness equal to the library's stiffness one evaluation
  // carries the wanted load.
  t.whlPos[2] = (t.rUnloaded + t.deflOffset - Fz / tc.RadialStiffness) * c;
  for (int step = 0; step < kMaxLoadSteps; step++) {
    TireCalc(&t);
    const double dF = Fz - t.FrcWhl[2];
    if (std::fabs(dF) <= kLoadTolerance) break;
    t.whlPos[2] += c * (-dF) / tc.RadialStiffness;
  }

  const double muRoad = IF->muRoad;
  CopyOutputs(t, IF);
  IF->muRoad = muRoad;
  IF->Frc[2] = Fz;
}

// A step of a vehicle environment: the pose and speeds come from the record.
void EnvironmentStep(TevTire &inst, TireIF *IF, double dt) {
  st_Tire &t = *inst.tire;
  t.time = inst.time;
  t.dt = dt;
  t.dynamic = 1;
  t.mode = 0;
  t.mu = IF->muRoad;
  for (int i = 0; i < 3; i++) {
    t.whlPos[i] = IF->WhlPos[i];
    t.vel[i] = IF->WhlVel[i];
    t.omega[i] = IF->WhlOmega[i];
    for (int j = 0; j < 3; j++) t.R[3 * i + j] = IF->WhlRot[i][j];
  }
  t.rotSpeed = IF->omega;
  t.addParam = 0;
  TireCalc(&t);
  CopyOutputs(t, IF);
  IF->Frc[2] = t.FrcWhl[2];
}

}  // namespace

void TEVTIRE_CompleteData(st_TireData *d) {
  if (d->OVALLDIA <= 0) d->OVALLDIA = 0.6;
  if (d->RIMWIDTH <= 0) d->RIMWIDTH = 0.18415;
  else if (d->RIMWIDTH >= 1) d->RIMWIDTH *= 0.0254;  // inches
  if (d->ASPRATIO >= 10) d->ASPRATIO *= 0.01;         // percent
  if (d->NOMWIDTH <= 0) d->NOMWIDTH = 0.235;
  else if (d->NOMWIDTH >= 1) d->NOMWIDTH *= 0.001;  // millimetres
  if (d->INTYTEMP <= 0) d->INTYTEMP = 293.15;
  if (d->AMBITEMP <= 0) d->AMBITEMP = 293.15;
  if (d->NOMDIAME <= 0) d->NOMDIAME = 1.05 * d->OVALLDIA;
  if (d->KROLRAD <= 0) d->KROLRAD = d->NOMDIAME * 0.5 * 0.95;
  if (d->RIMDIAM <= 0) d->RIMDIAM = d->NOMDIAME - 2 * d->ASPRATIO * d->NOMWIDTH;
  for (int ch = 0; ch < 4; ch++) {
    CompleteRange(d->loadRange[ch]);
    CompleteRange(d->slipRange[ch]);
    if (d->slipRange[ch][1] < 0.15) {
      d->slipRange[ch][0] = -0.15;
      d->slipRange[ch][1] = 0.15;
    }
    CompleteRange(d->thirdRange[ch]);
  }
}

// A characteristic the measurement has points of: the library leaves the
// ranges of one it has not inverted (minimum above maximum).
namespace {
bool Has(const st_TireData &d, int ch) { return d.loadRange[ch][0] <= d.loadRange[ch][1]; }
}  // namespace

void *TEVTIRE_New(tInfo *params, const char *dirName, int tireNo, int side) {
  if (CheckFileIdent(params, tireNo) != 0) return nullptr;

  auto inst = std::make_unique<TevTire>();
  const char *itf = InfoKey_StrDef(params, "ITFName", nullptr);
  if (itf == nullptr || itf[0] == '\0') return nullptr;
  const std::string path = Path_Join({dirName != nullptr ? dirName : "", itf});
  File_NoteRead(path);

  // No road is set up in this system: without a road handle the library uses its flat road.
  std::unique_ptr<st_Tire, TireDeleter> tire(
      TireCreateMeas(path.c_str(), nullptr, nullptr, nullptr, nullptr, Message, nullptr));
  if (tire == nullptr) {
    TevTire_Print(TM_Fatal, "Couldn't initialize the tire -> Exit");
    return nullptr;
  }

  TireCommon &tc = inst->tc;
  TireCommon_Init(&tc);
  st_TireData d;
  TireGetData(tire.get(), &d);
  if (!Has(d, CH_LongForce) && !Has(d, CH_LatForce)) {
    Log_Error(EC_Init, "Measurement '%s': no block with a force channel, a slip channel and FZ is left to fit", itf);
    return nullptr;
  }
  TEVTIRE_CompleteData(&d);
  tc.KinRollRadius = d.KROLRAD;
  tc.RadialStiffness = d.ITVS;
  tc.RadialDamping = d.ITVD;
  tc.RollResistKind = RR_TrqLoad;
  tc.RollResistFactor = d.ITRORETL;
  tc.NomRadius = d.NOMDIAME / 2;
  tc.RimRadius = d.RIMDIAM / 2;
  tc.NomWidth = d.NOMWIDTH;
  tc.FLoadMax = 0;
  for (int ch = 0; ch < 4; ch++) tc.FLoadMax = std::fmax(tc.FLoadMax, d.loadRange[ch][1]);

  if (TireCommon_Read(&tc, params, tireNo, side) != 0) return nullptr;
  // The test rig divides by both: it turns the tread speed into a spin rate
  // and a load error into a wheel-centre travel.
  if (!(tc.KinRollRadius > 0) || !(tc.RadialStiffness > 0)) {
    Log_Error(EC_Init, "Tire %d '%s': KinRollRadius and Radial.Stiffness must be positive (got %g, %g)", tireNo, kKind,
              tc.KinRollRadius, tc.RadialStiffness);
    return nullptr;
  }

  tire->addParam = 0;
  tire->dynamic = 1;
  inst->tire = tire.release();
  return inst.release();
}

int TEVTIRE_Calc(void *instance, TireIF *IF, double dt) {
  TevTire &inst = *static_cast<TevTire *>(instance);
  inst.time += dt;
  if (IF->phase == TP_TestRig) {
    TestRig(inst, IF, dt);
  } else {
    EnvironmentStep(inst, IF, dt);
  }
  return 0;
}

void TEVTIRE_Delete(void *instance) {
  if (instance == nullptr) return;
  std::unique_ptr<TevTire> inst(static_cast<TevTire *>(instance));
  TireDelete(inst->tire);
}

const st_Tire *TEVTIRE_LibTire(const void *instance) {
  return instance != nullptr ? static_cast<const TevTire *>(instance)->tire : nullptr;
}

bool TEVTIRE_MeasuredLongitudinal(const void *instance) {
  st_TireData d;
  return TireGetData(TEVTIRE_LibTire(instance), &d) == 0 && Has(d, CH_LongForce);
}

int TEVTIRE_Register() {
  const TireModel model{.VersionId = 0,
                        .CompatVersionId = 0,
                        .New = TEVTIRE_New,
                        .Calc = TEVTIRE_Calc,
                        .Delete = TEVTIRE_Delete,
                        .OnNew = nullptr,
                        .Steady = nullptr,
                        .SteadyMany = nullptr,
                        .Copy = nullptr,
                        .OwnContact = 1};
  return Model_Register(MC_Tire, kKind, &model);
}

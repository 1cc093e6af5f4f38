#include "rolbench/framework/rig.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <string>

#include "rolbench/log/log.h"

int Rig_Count(double n) {
  if (std::isnan(n)) return 0;
  return static_cast<int>(std::clamp(n, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

RigInput Rig_Input(double speed, double slip, double alpha, double camber, double muRoad) {
  return RigInput{speed, alpha == 0.0 ? 0.0 : std::tan(alpha) * speed, (1 + slip) * speed, camber, muRoad};
}

double GridAxis_Node(const GridAxis &a, int k) { return a.min + k * (a.max - a.min) / std::max(1, a.n - 1); }

namespace {

// Fills the slot's interface record for a step from the input and the state;
// every field the rig does not impose is cleared.
void FillIF(TireIF &IF, const RigInput &in, const RigState &st) {
  IF = TireIF{};
  IF.vx = in.vx;
  IF.vy = in.vy;
  IF.vz = 0;
  IF.vRot = in.vRot;
  IF.camber = in.camber;
  IF.muRoad = in.muRoad;
  std::copy(st.Frc, st.Frc + 3, IF.Frc);
  std::copy(st.Trq, st.Trq + 3, IF.Trq);
  IF.phase = TP_TestRig;
}

// The step's forces into frc and its torques into trq, one double at a
// time: the kind has just stored them one by one, and a wider load over two
// such stores (what a copy or the vectorizer makes of it; this file is
// compiled without the latter) waits for both to reach the cache, which cost
// the settling loop more than the Linear kind's Calc. Returns whether all six
// are finite: x − x is 0 for a finite x and NaN for an infinite or NaN one,
// so one comparison tests them, summed as a tree so that the adds do not wait
// for each other.
inline bool ReadIF(const TireIF &IF, double *frc, double *trq) {
  const double f0 = IF.Frc[0], f1 = IF.Frc[1], f2 = IF.Frc[2], t0 = IF.Trq[0], t1 = IF.Trq[1], t2 = IF.Trq[2];
  frc[0] = f0;
  frc[1] = f1;
  frc[2] = f2;
  trq[0] = t0;
  trq[1] = t1;
  trq[2] = t2;
  return ((f0 - f0) + (f1 - f1)) + ((f2 - f2) + (t0 - t0)) + ((t1 - t1) + (t2 - t2)) == 0;
}

// A step's results into the state; whether every force and torque is finite.
inline bool CollectIF(const TireIF &IF, RigState *st) {
  st->slip = IF.slip;
  st->alpha = IF.alpha;
  return ReadIF(IF, st->Frc, st->Trq);
}

// A later step of the same point: the record still holds what the step
// before handed back, and its forces and torques are the state's. Only the
// fields a kind may write besides its outputs go back to what the rig
// imposes: the in/out tread speed, camber and lever, and the road friction
// that the Linear kind overwrites with its own scale.
void RefillIF(TireIF &IF, const RigInput &in) {
  IF.vRot = in.vRot;
  IF.camber = in.camber;
  IF.muRoad = in.muRoad;
  IF.trqArm = 0;
}

}  // namespace

int Rig_Step(TireSlot *slot, const RigInput &in, RigState *st, double *simTime) {
  if (simTime != nullptr) *simTime += kRigStep;
  if (slot->instance == nullptr || slot->model.Calc == nullptr) return -1;
  FillIF(slot->IF, in, *st);
  const int rc = slot->model.Calc(slot->instance, &slot->IF, kRigStep);
  CollectIF(slot->IF, st);
  return rc;
}

namespace {

// Share of the tolerance the estimated distance still to go must stay below:
// a value settled on the whole tolerance would sit at its edge (an offset of
// 0.99 N printed as 1.00 N), a tenth of it keeps the result well inside.
constexpr double kRemainingShare = 0.1;

// The settling rule of one output: its change d from the step before is
// below the tolerance, and either exactly 0 or shrinking (d below the change
// dPrev of the step before, negative while unknown) fast enough that the
// distance still to go, d · r / (1 − r) with r = d / dPrev, is below
// rest = kRemainingShare · tol; that distance is d² / (dPrev − d), compared
// without dividing. d is never negative, so d < dPrev implies dPrev > 0.
inline bool Settles(double d, double dPrev, double tol, double rest) {
  return d < tol && (d == 0 || (d < dPrev && d * d < rest * (dPrev - d)));
}

}  // namespace

std::string Rig_PointText(const RigInput &in, double Fz) {
  // The inverse of Rig_Input, so that a point reads as it was asked for, also backwards.
  const double slip = in.vx != 0 ? in.vRot / in.vx - 1 : 0;
  const double alpha = in.vx != 0 ? std::atan(in.vy / in.vx) : 0;
  return Log_Format("Fz %g N, slip %g, slip angle %g deg, camber %g deg, speed %g m/s", Fz, slip, alpha * kRadToDeg,
                    in.camber * kRadToDeg, in.vx);
}

int Rig_SteadyState(TireSlot *slot, const RigInput &in, RigState *st, const RigTolerance &tol, long nErrorRef,
                    double *simTime, RigSettled *settled) {
  RigSettled local{};
  RigSettled &res = settled != nullptr ? *settled : local;
  res = RigSettled{};
  std::fill(res.Frc, res.Frc + 3, kRigNotSettled);
  std::fill(res.Trq, res.Trq + 3, kRigNotSettled);
  const double Fz = st->Frc[2];
  if (in.vx == 0) {
    Log_Error(EC_General, "Steady state at %s: the slip is undefined at forward speed 0",
              Rig_PointText(in, Fz).c_str());
    return -1;
  }
  // A force or torque that is not finite ends the point: no later step could mend it.
  const auto notFinite = [&]() {
    Log_Error(EC_General, "Steady state at %s: the tire gives a force or torque that is not finite (Fx %g N, Fy %g N, "
              "Fz %g N, Mx %g N·m, My %g N·m, Mz %g N·m)", Rig_PointText(in, Fz).c_str(), st->Frc[0], st->Frc[1],
              st->Frc[2], st->Trq[0], st->Trq[1], st->Trq[2]);
    return -1;
  };
  const bool loaded = slot->instance != nullptr && slot->model.Calc != nullptr;
  if (loaded && slot->model.Steady != nullptr) {
    FillIF(slot->IF, in, *st);
    if (slot->model.Steady(slot->instance, &slot->IF) != 1) {
      if (simTime != nullptr) *simTime += kRigStep;
      const bool finite = CollectIF(slot->IF, st);
      res.evaluations = 1;
      if (Log_ErrorCount() != nErrorRef) return -1;
      if (!finite) return notFinite();
      // A second step would give the same values: they are their own evaluation before.
      for (int i = 0; i < 3; i++) {
        res.Frc[i] = st->Frc[i];
        res.Trq[i] = st->Trq[i];
      }
      return 0;
    }
  }
  if (!loaded) {
    // Without a tire the state stays as it is: the second step finds no change.
    const int steps = Log_ErrorCount() != nErrorRef ? 1 : 2;
    if (simTime != nullptr) *simTime += steps * kRigStep;
    res.evaluations = steps;
    if (steps == 1) return -1;
    std::copy(st->Frc, st->Frc + 3, res.Frc);
    std::copy(st->Trq, st->Trq + 3, res.Trq);
    return 0;
  }
  // The record holds the state between steps: each step's Calc finds the
  // forces and torques of the step before in it and leaves its own, so the
  // state is written back only when the point ends.
  TireIF &IF = slot->IF;
  FillIF(IF, in, *st);
  const TireCalcFunc calc = slot->model.Calc;
  void *const instance = slot->instance;
  const long &errors = Log_Current().nError;
  // The values of the last step and of the step before it, in turn in one
  // half of buf and the other, so that no step copies them.
  double buf[2][6];
  double *v = buf[0], *before = buf[1];
  // One step: 0, or -1 when the kind reported an error, 1 when a value is not finite.
  const auto step = [&]() {
    if (simTime != nullptr) *simTime += kRigStep;
    calc(instance, &IF, kRigStep);
    const bool finite = ReadIF(IF, v, v + 3);
    if (errors != nErrorRef) return -1;
    return finite ? 0 : 1;
  };
  int rc = step();
  int steps = 1;
  bool done = false;
  if (rc == 0) {
    const double restFrc = kRemainingShare * tol.frc, restTrq = kRemainingShare * tol.trq;
    // The first step has no step before it: its changes are unknown.
    double dPrevX = -1, dPrevY = -1, dPrevZ = -1;
    while (steps < kRigMaxEvaluations) {
      std::swap(v, before);
      RefillIF(IF, in);
      rc = step();
      steps++;
      if (rc != 0) break;
      const double dX = std::fabs(v[0] - before[0]), dY = std::fabs(v[1] - before[1]);
      const double dZ = std::fabs(v[5] - before[5]);
      // Within a sweep one output is the slow one for step after step, so
      // the first test that fails fails the same way and is predicted.
      if (Settles(dX, dPrevX, tol.frc, restFrc) && Settles(dY, dPrevY, tol.frc, restFrc) &&
          Settles(dZ, dPrevZ, tol.trq, restTrq)) {
        done = true;
        break;
      }
      dPrevX = dX;
      dPrevY = dY;
      dPrevZ = dZ;
    }
  }
  res.evaluations = steps;
  // The record still holds the last step's values.
  CollectIF(IF, st);
  if (steps > 1) {
    std::copy(before, before + 3, res.Frc);
    std::copy(before + 3, before + 6, res.Trq);
  }
  if (rc == -1) return -1;
  if (rc == 1) return notFinite();
  if (done) return 0;
  Log_Warning(EC_General, "Steady state at %s: not settled after %d evaluations; the last values are kept",
              Rig_PointText(in, Fz).c_str(), kRigMaxEvaluations);
  return 1;
}

void RigPoints::Resize(size_t n) {
  for (std::vector<double> *c : {&vx, &vy, &vRot, &camber, &muRoad, &Fz, &Fx, &Fy, &Mx, &My, &Mz, &slip, &alpha}) {
    c->resize(n);
  }
}

void RigPoints::Set(size_t i, const RigInput &in, double load) {
  vx[i] = in.vx;
  vy[i] = in.vy;
  vRot[i] = in.vRot;
  camber[i] = in.camber;
  muRoad[i] = in.muRoad;
  Fz[i] = load;
}

int Rig_SteadyMany(TireSlot *slot, RigPoints *p, long nErrorRef) {
  if (slot->instance == nullptr || slot->model.SteadyMany == nullptr) return 1;
  const TirePoints view{p->size(),         p->vx.data(),     p->vy.data(), p->vRot.data(), p->camber.data(),
                        p->muRoad.data(),  p->Fz.data(),     p->Fx.data(), p->Fy.data(),   p->Mx.data(),
                        p->My.data(),      p->Mz.data(),     p->slip.data(), p->alpha.data()};
  if (slot->model.SteadyMany(slot->instance, &view) != 0 || Log_ErrorCount() != nErrorRef) return 1;
  // x − x is 0 for a finite x and NaN otherwise: one sum tests every result.
  double z = 0;
  for (size_t i = 0; i < view.n; i++) {
    z += (p->Fx[i] - p->Fx[i]) + (p->Fy[i] - p->Fy[i]) + (p->Mx[i] - p->Mx[i]) + (p->My[i] - p->My[i]) +
         (p->Mz[i] - p->Mz[i]);
  }
  return z == 0 ? 0 : 1;
}

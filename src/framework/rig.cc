#include "rolbench/framework/rig.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "rolbench/log/log.h"

int Rig_Count(double n) {
  if (std::isnan(n)) return 0;
  return static_cast<int>(std::clamp(n, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

int Rig_Step(TireSlot *slot, const RigInput &in, RigState *st, double *simTime) {
  if (simTime != nullptr) *simTime += kRigStep;
  if (slot->instance == nullptr || slot->model.Calc == nullptr) return -1;

  TireIF &IF = slot->IF;
  IF = TireIF{};
  IF.vx = in.vx;
  IF.vy = in.vy;
  IF.vz = 0;
  IF.vRot = in.vRot;
  IF.camber = in.camber;
  IF.muRoad = in.muRoad;
  std::copy(st->Frc, st->Frc + 3, IF.Frc);
  std::copy(st->Trq, st->Trq + 3, IF.Trq);
  IF.phase = TP_TestRig;

  const int rc = slot->model.Calc(slot->instance, &IF, kRigStep);

  std::copy(IF.Frc, IF.Frc + 3, st->Frc);
  std::copy(IF.Trq, IF.Trq + 3, st->Trq);
  st->slip = IF.slip;
  st->alpha = IF.alpha;
  return rc;
}

namespace {

// Share of the tolerance the estimated distance still to go must stay below:
// a value settled on the whole tolerance would sit at its edge (an offset of
// 0.99 N printed as 1.00 N), a tenth of it keeps the result well inside.
constexpr double kRemainingShare = 0.1;

// One settling channel: the last two changes of one output.
struct Channel {
  double prev = kRigNotSettled;
  double dPrev = -1;  // change of the evaluation before, negative while unknown

  // Takes the new value; true when the channel counts as settled.
  bool Settled(double v, double tol) {
    const double d = std::fabs(v - prev);
    bool done = false;
    if (d < tol) {
      if (d == 0) {
        done = true;
      } else if (dPrev > 0) {
        const double r = d / dPrev;
        done = r < 1 && d * r / (1 - r) < kRemainingShare * tol;
      }
    }
    dPrev = prev == kRigNotSettled ? -1 : d;
    prev = v;
    return done;
  }
};

}  // namespace

int Rig_SteadyState(TireSlot *slot, const RigInput &in, RigState *st, const RigTolerance &tol, long nErrorRef,
                    double *simTime, RigSettled *settled) {
  Channel fx, fy, tz;
  RigSettled local{};
  RigSettled &res = settled != nullptr ? *settled : local;
  res = RigSettled{};
  std::fill(res.Frc, res.Frc + 3, kRigNotSettled);
  std::fill(res.Trq, res.Trq + 3, kRigNotSettled);
  for (int n = 0; n < kRigMaxEvaluations; n++) {
    const RigState before = *st;
    Rig_Step(slot, in, st, simTime);
    res.evaluations = n + 1;
    if (Log_ErrorCount() != nErrorRef) return -1;
    if (n > 0) {
      std::copy(before.Frc, before.Frc + 3, res.Frc);
      std::copy(before.Trq, before.Trq + 3, res.Trq);
    }
    // All three channels take their value each step, so none loses its history.
    const bool sx = fx.Settled(st->Frc[0], tol.frc);
    const bool sy = fy.Settled(st->Frc[1], tol.frc);
    const bool sz = tz.Settled(st->Trq[2], tol.trq);
    if (sx && sy && sz) return 0;
  }
  return 0;
}

#pragma once

// A memoryless test tire with closed-form steady-state forces, used as the
// source of conversions:
//   Fx = Fz · Dx · sin(Bx · s) + ox
//   Fy = −Fz · Dy · sin(By · α) + oy + Cγ · Fz · γ
//   Tz = Fz · Dz · sin(Bz · α) + oz
// with s = (vRot − vx) / vx and α = atan2(vy, vx). It records every call.

#include <cmath>
#include <vector>

#include "rolbench/framework/tire.h"
#include "rolbench/log/log.h"

struct AnalyticTire {
  TireCommon common{};
  double Dx = 1.0, Bx = 5.0, ox = 0;
  double Dy = 0.9, By = 4.0, oy = 0, Cg = 0;
  double Dz = 0.02, Bz = 3.0, oz = 0;
  int failAtCall = -1;  // call number (from 0) at which Calc reports an error
  std::vector<TireIF> calls;  // the inputs of every call
  std::vector<double> dts;    // the time step of every call

  double Fx(double Fz, double s) const { return Fz * Dx * std::sin(Bx * s) + ox; }
  double Fy(double Fz, double a, double camber = 0) const {
    return -Fz * Dy * std::sin(By * a) + oy + Cg * Fz * camber;
  }
  double Tz(double Fz, double a) const { return Fz * Dz * std::sin(Bz * a) + oz; }
};

inline int AnalyticTire_Calc(void *instance, TireIF *IF, double dt) {
  auto *t = static_cast<AnalyticTire *>(instance);
  if (static_cast<int>(t->calls.size()) == t->failAtCall) Log_Error(EC_Sim, "Analytic tire failed");
  t->calls.push_back(*IF);
  t->dts.push_back(dt);
  const double s = (IF->vRot - IF->vx) / IF->vx;
  const double a = std::atan2(IF->vy, IF->vx);
  const double Fz = IF->Frc[2];
  IF->slip = s;
  IF->alpha = a;
  IF->Frc[0] = t->Fx(Fz, s);
  IF->Frc[1] = t->Fy(Fz, a, IF->camber);
  IF->Trq[0] = 0;
  IF->Trq[1] = 0;
  IF->Trq[2] = t->Tz(Fz, a);
  return 0;
}

// A slot driving the tire directly, without the registry.
inline TireSlot AnalyticSlot(AnalyticTire *t) {
  TireSlot slot{};
  slot.model.Calc = AnalyticTire_Calc;
  slot.instance = t;
  return slot;
}

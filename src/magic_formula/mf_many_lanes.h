#pragma once

// The body of the many-point evaluation on one lane type, included by the
// translation unit of each instruction set: the relaxed steady state of
// MF_Steady (Calc with every lag at its target) on kLanes points at a time,
// step by step as ReadInput, Evaluate52 or MF6_Evaluate, and WriteOutput take
// it on one point.

#include <numbers>

#include "mf52_equations.h"
#include "mf_internal.h"
#include "mf_lanes.h"

namespace mf {
namespace {

// Points [i, i + kLanes) of p.
inline void Steady52Lanes(const MFTire &t, const TirePoints &p, size_t i) {
  const Lanes vx = Load(p.vx + i), vy = Load(p.vy + i), vRot = Load(p.vRot + i);
  const Lanes camber = Load(p.camber + i), mu = Load(p.muRoad + i), load = Load(p.Fz + i);

  CalcInputT<Lanes> in;
  in.lmux = t.LMUX * mu;
  in.lmuy = t.LMUY * mu;
  in.invLmuy = 1.0 / Select(abs(in.lmuy) < kEps, Select(in.lmuy < 0.0, -kEps, kEps), in.lmuy);
  in.Fz = Select(load < 0.0, kLiftedFz, load);
  // The stand-still record's textbook slip, which a test-rig step takes at every speed but 0.
  const Lanes absVx = abs(vx);
  in.kappa = (vRot - vx) / absVx;
  in.alpha = atan2(vy, absVx);
  in.gamma = camber;
  if (t.mirror) {
    in.alpha = -in.alpha;
    in.gamma = -in.gamma;
  }
  in.dfz = (in.Fz - t.Fz0) * t.invFz0;

  const Stiffness52<Lanes> k = Stiffnesses52(t, in);
  // At the relaxed state the lags hold the slips themselves.
  Store(p.slip + i, in.kappa.v);
  Store(p.alpha + i, (t.mirror ? -in.alpha : in.alpha).v);
  const CalcOutputT<Lanes> out = Equations52(t, k, vx, in);

  Lanes My = Select(vRot >= 0.0, -out.My, out.My);
  const Lanes absVRot = abs(vRot);
  const Mask fade = absVRot < kStandStillFadeSpeed;
  if (AnyOf(fade)) {
    My = Select(fade, My * (0.5 * (1 - cos(std::numbers::pi * absVRot / kStandStillFadeSpeed))), My);
  }
  const double side = t.mirror ? -1.0 : 1.0;
  Store(p.Fx + i, out.Fx.v);
  Store(p.Fy + i, (side * out.Fy).v);
  Store(p.Mx + i, (side * out.Mx).v);
  Store(p.My + i, My.v);
  Store(p.Mz + i, (side * out.Mz).v);
}

// The tire's pressure factors in every lane.
inline mf6::Pressure<Lanes> Broadcast(const MF6Pressure &f) {
  return {f.dp, f.Kx, f.mux, f.Ky, f.Ky2, f.Kyg, f.muy, f.Dt, f.Dr, f.Mx, f.cx, f.cy, f.My, f.compliance};
}

// Points [i, i + kLanes) of p on a 6.x tire outside the limit mode, at its pressure pr.
inline void Steady6Lanes(const MFTire &t, const mf6::Pressure<Lanes> &pr, const TirePoints &p, size_t i) {
  const Lanes vx = Load(p.vx + i), vy = Load(p.vy + i), vRot = Load(p.vRot + i);
  const Lanes camber = Load(p.camber + i), mu = Load(p.muRoad + i), load = Load(p.Fz + i);

  mf6::Point<Lanes> q{};
  // A lifted tire carries no load.
  q.Fz = Max(load, 0.0);
  q.dfz = (q.Fz - t.Fz0) * t.invFz0;
  q.pr = &pr;
  q.Vx = vx;
  q.lmux = t.LMUX * mu;
  q.lmuy = t.LMUY * mu;
  q.invLmuy = 1.0 / Select(abs(q.lmuy) < kEps, Select(q.lmuy < 0.0, -kEps, kEps), q.lmuy);
  q.rSmooth = 1.0;
  // The stand-still record's textbook slip, which a test-rig step takes at every speed but 0.
  const Lanes absVx = abs(vx);
  const Lanes kappa = (vRot - vx) / absVx;
  Lanes alpha = atan2(vy, absVx), gamma = camber;
  if (t.mirror) {
    alpha = -alpha;
    gamma = -gamma;
  }
  q.gammaS = t.starred ? sin(gamma) : gamma;
  const mf6::LoadTerms<Lanes> k = mf6::MF6_LoadTerms(t, q);
  const Lanes rollLoad = mf6::RollingLoad(t, q.Fz);
  // At the relaxed state the lags hold the slips themselves.
  Store(p.slip + i, kappa.v);
  Store(p.alpha + i, (t.mirror ? -alpha : alpha).v);
  // The slip in the rolling direction, as MF6_Evaluate takes it.
  const Lanes kappaU = Select(vx < 0.0, -kappa, kappa);
  q.kappa = kappaU;
  q.gamma = gamma;
  const mf6::Forces<Lanes> f = mf6::MF6_Forces(t, q, k, alpha, q.Fz, rollLoad, kappaU, q.Fz);

  Lanes My = f.My;
  const Lanes absVRot = abs(vRot);
  const Mask fade = absVRot < kStandStillFadeSpeed;
  if (AnyOf(fade)) {
    My = Select(fade, My * (0.5 * (1 - cos(std::numbers::pi * absVRot / kStandStillFadeSpeed))), My);
  }
  const double side = t.mirror ? -1.0 : 1.0;
  Store(p.Fx + i, f.Fx.v);
  Store(p.Fy + i, (side * f.Fy).v);
  Store(p.Mx + i, (side * f.Mx).v);
  Store(p.My + i, My.v);
  Store(p.Mz + i, (side * f.Mz).v);
}

// Every whole lane group of the first `end` points; returns the points done.
inline size_t SteadyGroups(const MFTire &t, const TirePoints &p, size_t end) {
  size_t i = 0;
  if (t.version == MFV_52) {
    for (; i + kLanes <= end; i += kLanes) Steady52Lanes(t, p, i);
  } else {
    const mf6::Pressure<Lanes> pr = Broadcast(t.press);
    for (; i + kLanes <= end; i += kLanes) Steady6Lanes(t, pr, p, i);
  }
  return i;
}

}  // namespace
}  // namespace mf

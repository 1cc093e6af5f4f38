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

// The inputs of points [i, i + kLanes) of p as ReadInput takes them: the
// road's friction scalings, the stand-still record's textbook slip (which a
// test-rig step takes at every speed but 0), slip angle and camber of the
// data's side. The relaxed slips go to the outputs at once: the lags hold them.
struct LaneInput {
  Lanes vx, vRot, load;          // speed and tread speed, m/s; the wheel load as given, N
  Lanes lmux, lmuy, invLmuy;     // LMUX and LMUY times the road friction; 1 / lmuy kept finite
  Lanes kappa, alpha, gamma;     // slip, slip angle and camber (rad) of the data's side
};

inline LaneInput ReadLanes(const MFTire &t, const TirePoints &p, size_t i) {
  LaneInput in;
  in.vx = Load(p.vx + i);
  in.vRot = Load(p.vRot + i);
  in.load = Load(p.Fz + i);
  const Lanes mu = Load(p.muRoad + i);
  in.lmux = t.LMUX * mu;
  in.lmuy = t.LMUY * mu;
  in.invLmuy = 1.0 / Select(abs(in.lmuy) < kEps, Select(in.lmuy < 0.0, -kEps, kEps), in.lmuy);
  const Lanes absVx = abs(in.vx);
  in.kappa = (in.vRot - in.vx) / absVx;
  in.alpha = atan2(Load(p.vy + i), absVx);
  in.gamma = Load(p.camber + i);
  Store(p.slip + i, in.kappa.v);
  Store(p.alpha + i, in.alpha.v);
  if (t.mirror) {
    in.alpha = -in.alpha;
    in.gamma = -in.gamma;
  }
  return in;
}

// The outputs of points [i, i + kLanes) as WriteOutput hands them on: the
// rolling-resistance torque My with its sign, faded at low tread speed, and
// the mirroring.
inline void WriteLanes(const MFTire &t, const TirePoints &p, size_t i, const LaneInput &in,
                       const CalcOutputT<Lanes> &out) {
  Lanes My = out.signedMy ? out.My : Select(in.vRot >= 0.0, -out.My, out.My);
  const Lanes absVRot = abs(in.vRot);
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

// Points [i, i + kLanes) of p on a 5.2 tire.
inline void Steady52Lanes(const MFTire &t, const TirePoints &p, size_t i) {
  const LaneInput li = ReadLanes(t, p, i);
  CalcInputT<Lanes> in{Select(li.load < 0.0, kLiftedFz, li.load), 0.0, li.kappa, li.alpha, li.gamma,
                       li.lmux, li.lmuy, li.invLmuy};
  in.dfz = (in.Fz - t.Fz0) * t.invFz0;
  const Stiffness52<Lanes> k = Stiffnesses52(t, in);
  WriteLanes(t, p, i, li, Equations52(t, k, li.vx, in));
}

// The tire's pressure factors in every lane.
inline mf6::Pressure<Lanes> Broadcast(const MF6Pressure &f) {
  return {f.dp, f.Kx, f.mux, f.Ky, f.Ky2, f.Kyg, f.muy, f.Dt, f.Dr, f.Mx, f.cx, f.cy, f.My, f.compliance};
}

// Points [i, i + kLanes) of p on a 6.x tire outside the limit mode, at its pressure pr.
inline void Steady6Lanes(const MFTire &t, const mf6::Pressure<Lanes> &pr, const TirePoints &p, size_t i) {
  const LaneInput li = ReadLanes(t, p, i);
  mf6::Point<Lanes> q{};
  // A lifted tire carries no load.
  q.Fz = Max(li.load, 0.0);
  q.dfz = (q.Fz - t.Fz0) * t.invFz0;
  q.pr = &pr;
  q.Vx = li.vx;
  q.lmux = li.lmux;
  q.lmuy = li.lmuy;
  q.invLmuy = li.invLmuy;
  q.rSmooth = 1.0;
  q.gammaS = t.starred ? sin(li.gamma) : li.gamma;
  const mf6::LoadTerms<Lanes> k = mf6::MF6_LoadTerms(t, q);
  const Lanes rollLoad = mf6::RollingLoad(t, q.Fz);
  // The slip in the rolling direction, as MF6_Evaluate takes it.
  const Lanes kappaU = Select(li.vx < 0.0, -li.kappa, li.kappa);
  q.kappa = kappaU;
  q.gamma = li.gamma;
  const mf6::Forces<Lanes> f = mf6::MF6_Forces(t, q, k, li.alpha, q.Fz, rollLoad, kappaU, q.Fz);
  WriteLanes(t, p, i, li, CalcOutputT<Lanes>{f.Fx, f.Fy, f.Mx, f.My, f.Mz, 1});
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

#pragma once

// The Magic Formula 5.2 force and moment equations from the slip
// stiffnesses to the moments, written once as templates on the number type V:
// the tire's Calc runs them on double, the many-point evaluation on lane
// types of 4 or 8 points (mf_lanes.h), so both evaluate the same equations.
//
// V needs the arithmetic operators with V and double, and, found by
// argument-dependent lookup (or from std for double), atan, sin, cos, exp,
// sqrt and abs, and this namespace's Sgn, Min, Max, Clamp, Atan, Sin, Cos and
// Exp (the last four skip the call for a zero argument on double). Only the
// tire's own switches (rollMode, the relaxation's load curve) branch.

#include <numbers>

#include "mf_internal.h"

namespace mf {

// Slip stiffnesses: they depend on load and camber only, not on the relaxed
// slips, so they are evaluated first and overlap with the relaxation.
template <class V>
struct Stiffness52 {
  V gammaL;       // camber within its limits (camber is not relaxed), rad
  V gammaY;       // lateral camber gammaL · LGAY, rad
  V Kx;           // longitudinal slip stiffness, N
  V loadCurveKy;  // sin(2 · atan(Fz / (PKY2 · Fz0'))) of the cornering stiffness
  V Ky;           // cornering stiffness, N/rad
};

template <class V>
Stiffness52<V> Stiffnesses52(const MFTire &t, const CalcInputT<V> &in) {
  using std::abs;
  using std::atan;
  using std::exp;
  using std::sin;
  Stiffness52<V> k;
  const V Fz = in.Fz, dfz = in.dfz;
  k.gammaL = Clamp(in.gamma, t.CAMMIN, t.CAMMAX);
  k.Kx = Fz * (t.PKX1 + t.PKX2 * dfz) * exp(t.PKX3 * dfz) * t.LKX;
  k.gammaY = k.gammaL * t.LGAY;
  k.loadCurveKy = sin(2 * atan(Fz * t.invPKY2Fz0));
  k.Ky = t.PKY1 * t.Fz0 * k.loadCurveKy * (1 - t.PKY3 * abs(k.gammaY)) * t.LKY;
  return k;
}

template <class V>
struct PureLong52 {
  V SHx, SVx, Fx0;
};

template <class V>
PureLong52<V> PureLongitudinal52(const MFTire &t, const CalcInputT<V> &in, const V &Kx) {
  using std::sin;
  const V Fz = in.Fz, dfz = in.dfz, gamma = in.gamma;
  PureLong52<V> p;
  const V gammaX = gamma * t.LGAX;
  p.SHx = (t.PHX1 + t.PHX2 * dfz) * t.LHX;
  const V kappaX = in.kappa + p.SHx;
  const double Cx = t.PCX1 * t.LCX;
  const V mux = (t.PDX1 + t.PDX2 * dfz) * (1 - t.PDX3 * gammaX * gammaX) * in.lmux;
  const V Dx = mux * Fz;
  const V Ex = Min((t.PEX1 + t.PEX2 * dfz + t.PEX3 * dfz * dfz) * (1 - t.PEX4 * Sgn(kappaX)) * t.LEX, 1.0);
  const V Bx = Kx / (Cx * Dx + kEps);
  p.SVx = Fz * (t.PVX1 + t.PVX2 * dfz) * t.LVX * in.lmux;
  p.Fx0 = Dx * sin(ShapeArg(Bx, Cx, Ex, kappaX)) + p.SVx;
  return p;
}

template <class V>
struct PureLat52 {
  V SHy, SVy, By, muy, Fy0;
  double Cy;
};

template <class V>
PureLat52<V> PureLateral52(const MFTire &t, const CalcInputT<V> &in, const Stiffness52<V> &k) {
  using std::sin;
  const V Fz = in.Fz, dfz = in.dfz, gammaY = k.gammaY;
  PureLat52<V> p;
  p.SHy = (t.PHY1 + t.PHY2 * dfz) * t.LHY + t.PHY3 * gammaY;
  const V alphaY = in.alpha + p.SHy;
  p.Cy = t.PCY1 * t.LCY;
  p.muy = (t.PDY1 + t.PDY2 * dfz) * (1 - t.PDY3 * gammaY * gammaY) * in.lmuy;
  const V Dy = p.muy * Fz;
  const V Ey = Min((t.PEY1 + t.PEY2 * dfz) * (1 - (t.PEY3 + t.PEY4 * gammaY) * Sgn(alphaY)) * t.LEY, 1.0);
  p.By = k.Ky / (p.Cy * Dy + kEps);
  p.SVy = Fz * ((t.PVY1 + t.PVY2 * dfz) * t.LVY + (t.PVY3 + t.PVY4 * dfz) * gammaY) * in.lmuy;
  p.Fy0 = Dy * sin(ShapeArg(p.By, p.Cy, Ey, alphaY)) + p.SVy;
  return p;
}

template <class V>
struct Aligning52 {
  V trail;  // pneumatic trail, m
  V Mzr;    // residual torque, N·m
};

// Pneumatic trail and residual torque at the equivalent slip angles. They
// need neither combined force, so they come before the combined-slip weights
// and their elementary functions overlap with those.
template <class V>
Aligning52<V> TrailAndResidual52(const MFTire &t, const CalcInputT<V> &in, const Stiffness52<V> &k,
                                 const PureLat52<V> &lat) {
  using std::abs;
  using std::atan;
  using std::cos;
  using std::sqrt;
  const V Fz = in.Fz, dfz = in.dfz, alpha = in.alpha, kappa = in.kappa;
  const V gammaZ = in.gamma * t.LGAZ;
  const V SHt = t.QHZ1 + t.QHZ2 * dfz + (t.QHZ3 + t.QHZ4 * dfz) * gammaZ;
  const V alphaT = alpha + SHt;
  const V Bt = (t.QBZ1 + t.QBZ2 * dfz + t.QBZ3 * dfz * dfz) * (1 + t.QBZ4 * gammaZ + t.QBZ5 * abs(gammaZ)) * t.LKY *
               in.invLmuy;
  const double Ct = t.QCZ1;
  const V Dt = Fz * t.R0perFz0 * (t.QDZ1 + t.QDZ2 * dfz) * t.LTR * (1 + t.QDZ3 * gammaZ + t.QDZ4 * gammaZ * gammaZ);
  const V Et = Min((t.QEZ1 + t.QEZ2 * dfz + t.QEZ3 * dfz * dfz) *
                       (1 + (t.QEZ4 + t.QEZ5 * gammaZ) * (2 / std::numbers::pi) * atan(Bt * Ct * alphaT)),
                   1.0);
  const V SHf = lat.SHy + lat.SVy / (k.Ky + kEps);
  const V alphaR = alpha + SHf;
  const V Br = t.QBZ9 * t.LKY * in.invLmuy + t.QBZ10 * lat.By * lat.Cy;
  const V Dr = Fz * t.UNLOADED_RADIUS * in.lmuy * ((t.QDZ6 + t.QDZ7 * dfz) * t.LRES + (t.QDZ8 + t.QDZ9 * dfz) * gammaZ);

  const V k2 = k.Kx * k.Kx / (k.Ky * k.Ky + kEps);
  const V alphaTeq = Sgn(alphaT) * sqrt(alphaT * alphaT + k2 * kappa * kappa);
  const V alphaReq = Sgn(alphaR) * sqrt(alphaR * alphaR + k2 * kappa * kappa);
  const V cosAlpha = cos(alpha);
  return {Dt * cos(ShapeArg(Bt, Ct, Et, alphaTeq)) * cosAlpha, Dr * cos(atan(Br * alphaReq)) * cosAlpha};
}

template <class V>
V CombinedLongitudinal52(const MFTire &t, const CalcInputT<V> &in, const V &Fx0) {
  using std::atan;
  using std::cos;
  const V Bxa = Max(t.RBX1 * cos(atan(t.RBX2 * in.kappa)) * t.LXAL, kMinWeight);
  const double Cxa = t.RCX1;
  const V Exa = t.REX1 + t.REX2 * in.dfz;
  const double SHxa = t.RHX1;
  const V alphaS = in.alpha + SHxa;
  const V Gxa = Weight(Bxa, Cxa, Exa, alphaS, SHxa);
  return Gxa * Fx0;
}

template <class V>
struct CombinedLat52 {
  V SVyk;  // slip-induced side force, N
  V Fy;    // combined side force, N
};

template <class V>
CombinedLat52<V> CombinedLateral52(const MFTire &t, const CalcInputT<V> &in, const PureLat52<V> &lat) {
  using std::atan;
  using std::cos;
  const V Fz = in.Fz, dfz = in.dfz, alpha = in.alpha, kappa = in.kappa;
  const V Byk = Max(t.RBY1 * cos(atan(t.RBY2 * (alpha - t.RBY3))) * t.LYKA, kMinWeight);
  const double Cyk = t.RCY1;
  const V Eyk = Min(t.REY1 + t.REY2 * dfz, 1.0);
  const V SHyk = t.RHY1 + t.RHY2 * dfz;
  const V kappaS = kappa + SHyk;
  const V Gyk = Weight(Byk, Cyk, Eyk, kappaS, SHyk);
  const V DVyk = lat.muy * Fz * (t.RVY1 + t.RVY2 * dfz + t.RVY3 * in.gamma) * Cos(Atan(t.RVY4 * alpha));
  const V SVyk = DVyk * Sin(t.RVY5 * Atan(t.RVY6 * kappa)) * t.LVYKA;
  return {SVyk, Gyk * lat.Fy0 + SVyk};
}

template <class V>
V RollingResistance52(const MFTire &t, const CalcInputT<V> &in, const V &vx, const V &Fx, const V &Kx,
                      const PureLong52<V> &lon) {
  using std::abs;
  if (t.rollMode != 0) return t.UNLOADED_RADIUS * (lon.SVx + Kx * lon.SHx);
  const V v = vx * t.invLONGVL;
  const V v2 = v * v;
  return t.UNLOADED_RADIUS * in.Fz * (t.QSY1 + t.QSY2 * Fx * t.invFz0 + t.QSY3 * abs(v) + t.QSY4 * v2 * v2) * t.LMY;
}

// The 5.2 equations after the relaxation: the range limits, then the forces
// and moments at forward speed vx; in holds the limited point after.
template <class V>
CalcOutputT<V> Equations52(const MFTire &t, const Stiffness52<V> &k, const V &vx, CalcInputT<V> &in) {
  const double R0 = t.UNLOADED_RADIUS;
  in.alpha = Clamp(in.alpha, t.ALPMIN, t.ALPMAX);
  in.kappa = Clamp(in.kappa, t.KPUMIN, t.KPUMAX);
  in.gamma = k.gammaL;

  const PureLong52<V> lon = PureLongitudinal52(t, in, k.Kx);
  const PureLat52<V> lat = PureLateral52(t, in, k);
  const Aligning52<V> al = TrailAndResidual52(t, in, k, lat);
  CalcOutputT<V> out;
  out.signedMy = 0;
  out.Fx = CombinedLongitudinal52(t, in, lon.Fx0);
  const CombinedLat52<V> cl = CombinedLateral52(t, in, lat);
  out.Fy = cl.Fy;

  const V s = (t.SSZ1 + t.SSZ2 * out.Fy * t.invFz0 + (t.SSZ3 + t.SSZ4 * in.dfz) * in.gamma) * R0 * t.LS;
  out.Mz = -al.trail * (out.Fy - cl.SVyk) + al.Mzr + s * out.Fx;
  out.Mx = R0 * in.Fz * ((t.QSX3 * out.Fy * t.invFz0 - t.QSX2 * in.gamma) * t.LMX + t.QSX1 * t.LVMX);
  out.My = RollingResistance52(t, in, vx, out.Fx, k.Kx, lon);
  return out;
}

}  // namespace mf

// Magic Formula 6.1 and 6.2: the coefficients a 6.x property file carries,
// with their defaults, the rolling radius, and the tire's evaluation: the
// relaxation and the low-speed reductions and range limits around the
// steady-state equations of mf6_equations.h. 6.2 differs from 6.1 only in
// its loaded-radius model, which the forces do not use.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <numbers>
#include <span>

#include "mf_internal.h"

namespace mf {
namespace {

// Most steps of the rolling-radius iteration; it converges in a few.
constexpr int kRadiusIterations = 50;

void Mandatory(tInfo *params, MFTire &t, const std::string &tirName, std::span<const KeyField> keys) {
  for (const KeyField &k : keys) {
    t.*k.field = ReadMandatoryKey(params, k.key, tirName);
    t.read.push_back(k);
  }
}

}  // namespace

void MF6_ReadCoefficients(tInfo *params, MFTire &t, const std::string &tirName) {
  // The 6.x evaluation's own switches (parameter-set keys, see the README).
  t.starred = InfoKey_LongDef(params, "MF6.StarredSlip", 1) != 0 ? 1 : 0;
  t.clampE = InfoKey_LongDef(params, "MF6.LimitCurvature", 1) != 0 ? 1 : 0;
  t.limitMode = InfoKey_LongDef(params, "MF6.LimitMode", 0) != 0 ? 1 : 0;

  Mandatory(params, t, tirName, kDimensionKeys);
  // Without a width the default falls back to a nominal 0.2 m.
  const double width = t.WIDTH != 0 ? t.WIDTH : 0.2;
  ReadOptional(params, t, {{"Dim.ASPECT_RATIO", &MFTire::ASPECT_RATIO, (t.UNLOADED_RADIUS - t.RIM_RADIUS) / width}});

  ReadOptional(params, t,
       {{"OPERATING_CONDITIONS.NOMPRES", &MFTire::NOMPRES, 220000},
        {"INFLATION_PRESSURE_RANGE.PRESMIN", &MFTire::PRESMIN, 10000},
        {"INFLATION_PRESSURE_RANGE.PRESMAX", &MFTire::PRESMAX, 1e6}});
  ReadOptional(params, t, {{"OPERATING_CONDITIONS.INFLPRES", &MFTire::INFLPRES, t.NOMPRES}});

  static constexpr KeyField kVertical[] = {{"Vertical.VERTICAL_DAMPING", &MFTire::VERTICAL_DAMPING},
                                           {"Vertical.FNOMIN", &MFTire::FNOMIN}};
  Mandatory(params, t, tirName, kVertical);
  ReadOptional(params, t,
       {{"Vertical.VERTICAL_STIFFNESS", &MFTire::VERTICAL_STIFFNESS, 200000},
        {"Vertical.BREFF", &MFTire::BREFF, 8.4},
        {"Vertical.DREFF", &MFTire::DREFF, 0.27},
        {"Vertical.FREFF", &MFTire::FREFF, 0.07},
        {"Vertical.Q_RE0", &MFTire::Q_RE0, 1},
        {"Vertical.Q_V1", &MFTire::Q_V1, 0},
        {"Vertical.PFZ1", &MFTire::PFZ1, 0}});

  Mandatory(params, t, tirName, kLongPureKeys);
  ReadOptional(params, t,
       {{"Long.PDX3", &MFTire::PDX3, 0},
        {"Long.PPX1", &MFTire::PPX1, 0},
        {"Long.PPX2", &MFTire::PPX2, 0},
        {"Long.PPX3", &MFTire::PPX3, 0},
        {"Long.PPX4", &MFTire::PPX4, 0}});

  Mandatory(params, t, tirName, kLatPureKeys);
  Mandatory(params, t, tirName, kLatPureShiftKeys);
  ReadOptional(params, t,
       {{"Lat.PEY5", &MFTire::PEY5, 0},
        {"Lat.PKY4", &MFTire::PKY4, 2},
        {"Lat.PKY5", &MFTire::PKY5, 0},
        {"Lat.PKY6", &MFTire::PKY6, -1},
        {"Lat.PKY7", &MFTire::PKY7, 0},
        {"Lat.PPY1", &MFTire::PPY1, 0},
        {"Lat.PPY2", &MFTire::PPY2, 0},
        {"Lat.PPY3", &MFTire::PPY3, 0},
        {"Lat.PPY4", &MFTire::PPY4, 0},
        {"Lat.PPY5", &MFTire::PPY5, 0}});

  Mandatory(params, t, tirName, kAlignPureKeys);
  Mandatory(params, t, tirName, kAlignCombinedKeys);
  ReadOptional(params, t,
       {{"Align.QDZ10", &MFTire::QDZ10, 0},
        {"Align.QDZ11", &MFTire::QDZ11, 0},
        {"Align.PPZ1", &MFTire::PPZ1, 0},
        {"Align.PPZ2", &MFTire::PPZ2, 0}});

  ReadOptional(params, t,
       {{"OverTurn.QSX1", &MFTire::QSX1, 0},   {"OverTurn.QSX2", &MFTire::QSX2, 0},
        {"OverTurn.QSX3", &MFTire::QSX3, 0},   {"OverTurn.QSX4", &MFTire::QSX4, 5},
        {"OverTurn.QSX5", &MFTire::QSX5, 1},   {"OverTurn.QSX6", &MFTire::QSX6, 10},
        {"OverTurn.QSX7", &MFTire::QSX7, 0},   {"OverTurn.QSX8", &MFTire::QSX8, 0},
        {"OverTurn.QSX9", &MFTire::QSX9, 0.4}, {"OverTurn.QSX10", &MFTire::QSX10, 0},
        {"OverTurn.QSX11", &MFTire::QSX11, 5}, {"OverTurn.QSX12", &MFTire::QSX12, 0},
        {"OverTurn.QSX13", &MFTire::QSX13, 0}, {"OverTurn.QSX14", &MFTire::QSX14, 0},
        {"OverTurn.PPMX1", &MFTire::PPMX1, 0}});

  ReadOptional(params, t,
       {{"Roll.QSY1", &MFTire::QSY1, 0.01},
        {"Roll.QSY2", &MFTire::QSY2, 0},
        {"Roll.QSY3", &MFTire::QSY3, 4e-4},
        {"Roll.QSY4", &MFTire::QSY4, 4e-5},
        {"Roll.QSY5", &MFTire::QSY5, 0},
        {"Roll.QSY6", &MFTire::QSY6, 0},
        {"Roll.QSY7", &MFTire::QSY7, 0.85},
        {"Roll.QSY8", &MFTire::QSY8, -0.4}});
  // Property files keep the reference speed in [MODEL].
  ReadOptional(params, t, {{"Model.LONGVL", &MFTire::LONGVL, InfoKey_DblDef(params, "Roll.LONGVL", 10.0)}});

  Mandatory(params, t, tirName, kLongCombinedKeys);
  ReadOptional(params, t, {{"Long.REX1", &MFTire::REX1, 0}, {"Long.REX2", &MFTire::REX2, 0}, {"Long.RBX3", &MFTire::RBX3, 0}});
  Mandatory(params, t, tirName, kLatCombinedKeys);
  ReadOptional(params, t,
       {{"Lat.REY1", &MFTire::REY1, 0}, {"Lat.REY2", &MFTire::REY2, 0}, {"Lat.RHY2", &MFTire::RHY2, 0},
        {"Lat.RBY4", &MFTire::RBY4, 0}});

  ReadOptional(params, t,
       {{"STRUCTURAL.LONGITUDINAL_STIFFNESS", &MFTire::LONGITUDINAL_STIFFNESS, 300000},
        {"STRUCTURAL.LATERAL_STIFFNESS", &MFTire::LATERAL_STIFFNESS, 100000},
        {"STRUCTURAL.PCFX1", &MFTire::PCFX1, 0},
        {"STRUCTURAL.PCFX2", &MFTire::PCFX2, 0},
        {"STRUCTURAL.PCFX3", &MFTire::PCFX3, 0},
        {"STRUCTURAL.PCFY1", &MFTire::PCFY1, 0},
        {"STRUCTURAL.PCFY2", &MFTire::PCFY2, 0},
        {"STRUCTURAL.PCFY3", &MFTire::PCFY3, 0}});

  ReadOptional(params, t, {{"Scale.LFZO", &MFTire::LFZO, 1.0}});
  ReadOptional(params, t, {{"Scale.LFZ0", &MFTire::LFZ0, t.LFZO}});
  ReadOptional(params, t,
       {{"Scale.LCX", &MFTire::LCX, 1.0},   {"Scale.LMUX", &MFTire::LMUX, 1.0},   {"Scale.LEX", &MFTire::LEX, 1.0},
        {"Scale.LKX", &MFTire::LKX, 1.0},   {"Scale.LHX", &MFTire::LHX, 1.0},     {"Scale.LVX", &MFTire::LVX, 1.0},
        {"Scale.LCY", &MFTire::LCY, 1.0},   {"Scale.LMUY", &MFTire::LMUY, 1.0},   {"Scale.LEY", &MFTire::LEY, 1.0},
        {"Scale.LKY", &MFTire::LKY, 1.0},   {"Scale.LHY", &MFTire::LHY, 1.0},     {"Scale.LVY", &MFTire::LVY, 1.0},
        {"Scale.LRES", &MFTire::LRES, 1.0}, {"Scale.LTR", &MFTire::LTR, 1.0},     {"Scale.LMX", &MFTire::LMX, 1.0},
        {"Scale.LVMX", &MFTire::LVMX, 1.0}, {"Scale.LMY", &MFTire::LMY, 1.0},     {"Scale.LXAL", &MFTire::LXAL, 1.0},
        {"Scale.LYKA", &MFTire::LYKA, 1.0}, {"Scale.LVYKA", &MFTire::LVYKA, 1.0}, {"Scale.LS", &MFTire::LS, 1.0},
        {"Scale.LKYC", &MFTire::LKYC, 1.0}, {"Scale.LKZC", &MFTire::LKZC, 1.0},   {"Scale.LMP", &MFTire::LMP, 1.0}});

  ReadOptional(params, t,
       {{"Range.ALPMIN", &MFTire::ALPMIN, -1.5},
        {"Range.ALPMAX", &MFTire::ALPMAX, 1.5},
        {"Range.CAMMIN", &MFTire::CAMMIN, -0.175},
        {"Range.CAMMAX", &MFTire::CAMMAX, 0.175},
        {"Range.KPUMIN", &MFTire::KPUMIN, -1.5},
        {"Range.KPUMAX", &MFTire::KPUMAX, 1.5},
        {"Range.FZMIN", &MFTire::FZMIN, 100},
        {"Range.FZMAX", &MFTire::FZMAX, 10000}});
  // The 5.2 relaxation and camber-scaling keys have no part in 6.x: neutral values.
  t.PTY2 = 1;
  t.LGAX = t.LGAY = t.LGAZ = t.LSGKP = t.LSGAL = t.LGYR = 1;
}

namespace {

// The loaded part of the rolling radius: (Fz0 / Cz) · (DREFF · atan(BREFF · Fz / Fz0) + FREFF · Fz / Fz0), m.
double RadiusDeflection(const MFTire &t, double Fz) {
  const double fz = Fz * t.invFNOMIN;
  return t.press.compliance * (t.DREFF * std::atan(t.BREFF * fz) + t.FREFF * fz);
}

// The free radius growing with the spin rate omega (rad/s), m.
double FreeRadius(const MFTire &t, double omega) {
  const double w = omega * t.UNLOADED_RADIUS * t.invLONGVL;
  return t.UNLOADED_RADIUS * (t.Q_RE0 + t.Q_V1 * w * w);
}

}  // namespace

double MF6_RollingRadius(const MFTire &t, double Fz, double omega) {
  return FreeRadius(t, omega) - RadiusDeflection(t, Fz);
}

double MF6_TreadRadius(const MFTire &t, double Fz, double vRot) {
  const double deflection = RadiusDeflection(t, Fz);
  // With ω · R0 / V0 = k / Re the radius solves Re = A + C / Re²: A is the
  // radius without the growth with speed, C the growth times Re².
  const double k = vRot * t.UNLOADED_RADIUS * t.invLONGVL;
  const double A = t.UNLOADED_RADIUS * t.Q_RE0 - deflection;
  const double C = t.UNLOADED_RADIUS * t.Q_V1 * k * k;
  double Re = A;
  for (int i = 0; i < kRadiusIterations; i++) {
    const double R2 = Re * Re, R3 = R2 * Re;
    const double slope = R3 + 2 * C;
    // Newton's step on Re³ − A·Re² − C takes two or three steps where the
    // fixed point takes seven; where the radius or the slope is not
    // positive, the plain fixed-point step.
    const double next = Re > 0 && slope > 0 ? Re - Re * (R3 - A * R2 - C) / slope : A + (Re != 0 ? C / R2 : 0);
    // Within two units in the last place a further step only rounds.
    if (std::fabs(next - Re) <= 2 * std::numeric_limits<double>::epsilon() * std::fabs(next)) return next;
    Re = next;
  }
  return Re;
}

bool MF6_SetPressure(MFTire &t, double p) {
  const double use = p > 0 ? p : t.INFLPRES;
  const MF6Pressure f = mf6::PressureTerms(t, use);
  const double terms[] = {f.Kx, f.mux, f.Ky, f.Ky2, f.Kyg, f.muy, f.Dt, f.Dr, f.Mx, f.cx, f.cy, f.My, f.compliance};
  if (!std::isfinite(use) || !std::all_of(std::begin(terms), std::end(terms), [](double x) { return std::isfinite(x); }))
    return false;
  t.p = use;
  t.press = f;
  t.pressLimited = mf6::PressureTerms(t, Clamp(t.p, t.PRESMIN, t.PRESMAX));
  t.Re = MF6_TreadRadius(t, t.FNOMIN, t.LONGVL);
  return true;
}

namespace {

using Point6 = mf6::Point<double>;

// Relaxation lengths from the slip stiffnesses Kxk and Kya at the point's load and pressure.
void RelaxationLengths(const MFTire &t, const Point6 &q, double Kxk, double Kya, double *sigmaKappa,
                       double *sigmaAlpha) {
  if (t.USE_MODE >= -10 && t.USE_MODE <= 10) {
    *sigmaKappa = *sigmaAlpha = 0;
    return;
  }
  const double cx = t.LONGITUDINAL_STIFFNESS * (1 + t.PCFX1 * q.dfz + t.PCFX2 * q.dfz * q.dfz) * q.pr->cx;
  const double cy = t.LATERAL_STIFFNESS * (1 + t.PCFY1 * q.dfz + t.PCFY2 * q.dfz * q.dfz) * q.pr->cy;
  *sigmaKappa = std::fabs(Kxk / cx);
  *sigmaAlpha = std::fabs(Kya / cy);
}

// The point of the load-only figures: load Fz at the tire's pressure.
Point6 LoadPoint(const MFTire &t, double Fz) {
  Point6 q{};
  q.Fz = Fz;
  q.dfz = (Fz - t.Fz0) * t.invFz0;
  q.pr = &t.press;
  return q;
}

}  // namespace

void MF6_SlipStiffnesses(const MFTire &t, double Fz, double gamma, double *Kxk, double *Kya) {
  const Point6 q = LoadPoint(t, Fz);
  *Kxk = mf6::SlipStiffness(t, q);
  *Kya = mf6::CorneringStiffness(t, q, t.starred ? std::sin(gamma) : gamma);
}

void MF6_RelaxationLengths(const MFTire &t, double Fz, double gamma, double *sigmaKappa, double *sigmaAlpha) {
  double Kxk = 0, Kya = 0;
  MF6_SlipStiffnesses(t, Fz, gamma, &Kxk, &Kya);
  RelaxationLengths(t, LoadPoint(t, Fz), Kxk, Kya, sigmaKappa, sigmaAlpha);
}

CalcOutput MF6_Evaluate(MFTire &t, TireIF *IF, double dt, CalcInput &in) {
  Point6 q{};
  // A lifted tire carries no load.
  q.Fz = std::max(IF->Frc[2], 0.0);
  q.dfz = (q.Fz - t.Fz0) * t.invFz0;
  q.pr = &t.press;
  q.Vx = IF->vx;
  q.lmux = in.lmux;
  q.lmuy = in.lmuy;
  q.invLmuy = in.invLmuy;
  q.rSmooth = 1;

  // What depends on load, pressure and camber only comes first: the slip
  // stiffnesses give the relaxation lengths and, outside the limit mode, the
  // forces too; the load parts of Mx and My overlap with them.
  q.gammaS = t.starred ? std::sin(in.gamma) : in.gamma;
  mf6::LoadTerms<double> k = mf6::MF6_LoadTerms(t, q);
  const double FzU = q.Fz;
  const double rollLoad = mf6::RollingLoad(t, FzU);
  double sigmaKappa = 0, sigmaAlpha = 0;
  RelaxationLengths(t, q, k.Kxk, k.Kya, &sigmaKappa, &sigmaAlpha);
  Relax(t, IF, dt, sigmaKappa, sigmaAlpha, in);
  // The rig's slip (vRot − vx) / |vx| carries the sign of the force, so braking
  // is positive backwards; the equations (fitted rolling forwards) see the slip
  // in the rolling direction and their Fx0 is turned round below, so that
  // backwards is forwards mirrored, as α* = tan α · sgn Vx does for the side.
  const double kappaU = q.Vx < 0 ? -in.kappa : in.kappa;
  double alpha = in.alpha, kappa = kappaU, gamma = in.gamma;
  double FzLow = q.Fz;

  if (t.limitMode) {
    const double absVx = std::fabs(q.Vx);
    if (absVx <= t.VXLOW) {
      kappa *= absVx / t.VXLOW;
      q.rSmooth = 1 - 0.5 * (1 + std::cos(std::numbers::pi * q.Vx / t.VXLOW));
    }
    const double Vsy = std::tan(alpha) * q.Vx;
    if (absVx + std::fabs(Vsy) < t.VXLOW) alpha *= (absVx + std::fabs(Vsy)) / t.VXLOW;
    alpha = Clamp(alpha, t.ALPMIN, t.ALPMAX);
    gamma = Clamp(gamma, t.CAMMIN, t.CAMMAX);
    q.Fz = std::min(q.Fz, t.FZMAX);
    kappa = Clamp(kappa, t.KPUMIN, t.KPUMAX);
    FzLow = q.Fz > 0 ? std::max(q.Fz, t.FZMIN) : 0;
    q.dfz = (q.Fz - t.Fz0) * t.invFz0;
    q.pr = &t.pressLimited;
    q.gammaS = t.starred ? std::sin(gamma) : gamma;
    k = mf6::MF6_LoadTerms(t, q);
  }
  in.kappa = kappa;
  in.alpha = alpha;
  in.gamma = gamma;
  in.Fz = q.Fz;
  in.dfz = q.dfz;
  q.kappa = kappa;
  q.gamma = gamma;

  const mf6::Forces<double> f = mf6::MF6_Forces(t, q, k, alpha, FzU, rollLoad, kappaU, FzLow);
  CalcOutput out;
  out.signedMy = 1;
  out.Fx = f.Fx;
  out.Fy = f.Fy;
  out.Mx = f.Mx;
  out.My = f.My;
  out.Mz = f.Mz;
  return out;
}

}  // namespace mf

// Magic Formula 6.1 and 6.2: the coefficients a 6.x property file carries,
// with their defaults, and the steady-state combined-slip equations without
// turn slip, including the inflation pressure terms. 6.2 differs from 6.1
// only in its loaded-radius model, which the forces do not use.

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

double sg0(double x) { return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0); }

// cos(atan(x)), as 1 / sqrt(1 + x²): one square root instead of two elementary functions.
double CosAtan(double x) { return 1 / std::sqrt(1 + x * x); }

void Mandatory(tInfo *params, MFTire &t, const std::string &tirName, std::span<const KeyField> keys) {
  for (const KeyField &k : keys) {
    t.*k.field = ReadMandatoryKey(params, k.key, tirName);
    t.read.push_back(k);
  }
}

// A Magic Formula curve: stiffness B, shape C and curvature E at the abscissa x.
struct Curve {
  double B, C, E, x;
};

// Most curves one evaluation takes side by side.
constexpr std::size_t kMaxCurves = 6;

// The shape arguments C·atan(B·x − E·(B·x − atan(B·x))) of several curves:
// every inner arc tangent first, then every outer one, so that the processor
// overlaps the independent curves instead of waiting on each in turn.
void ShapeArgs(std::span<const Curve> c, std::span<double> arg) {
  double Bx[kMaxCurves], inner[kMaxCurves];
  for (std::size_t i = 0; i < c.size(); i++) Bx[i] = c[i].B * c[i].x;
  for (std::size_t i = 0; i < c.size(); i++) inner[i] = std::atan(Bx[i]);
  for (std::size_t i = 0; i < c.size(); i++) arg[i] = c[i].C * std::atan(Bx[i] - c[i].E * (Bx[i] - inner[i]));
}

// The pure-slip side force's coefficients and what the aligning torque needs
// of them, at the camber measure gs (0 for the camber-free companion).
struct Lateral {
  double Kya;  // cornering stiffness, N/rad
  double SHy, SVy, By, Cy, muy;
  double Dy;    // peak of the curve, N
  Curve curve;  // Fy0 = Dy · sin(shape argument of curve) + SVy
};

// Pressure and load of one evaluation and the slip and camber measures the
// equations use.
struct Point6 {
  double Fz, dfz, dp;
  const MF6Pressure *pr;  // the pressure terms at the pressure the equations see
  double kappa;   // slip measure κ* (κ · sgn Vx: negative when braking in either direction)
  double alphaS;  // slip-angle measure α* (tan α · sgn Vx, or α), rad
  double gammaS;  // camber measure γ* (sin γ, or γ)
  double gamma;   // plain camber, rad
  double Vx;      // longitudinal speed, m/s
  double lmux, lmuy, invLmuy;
  double rSmooth;  // low-speed reduction of the shifts (1 outside limit mode)
};

double ClampE(const MFTire &t, double E) { return t.clampE ? std::min(E, 1.0) : E; }

// Argument of the arc tangent in the cornering stiffness at the camber measure gs.
double CorneringArg(const MFTire &t, const Point6 &q, double gs) {
  return q.Fz * t.invFz0 / ((t.PKY2 + t.PKY5 * gs * gs) * q.pr->Ky2);
}

// The cornering stiffness at the camber measure gs from the arc tangent of its CorneringArg.
double CorneringFromAtan(const MFTire &t, const Point6 &q, double gs, double atanArg) {
  return t.PKY1 * t.Fz0 * q.pr->Ky * (1 - t.PKY3 * std::fabs(gs)) * std::sin(t.PKY4 * atanArg) * t.LKY;
}

double CorneringStiffness(const MFTire &t, const Point6 &q, double gs) {
  return CorneringFromAtan(t, q, gs, std::atan(CorneringArg(t, q, gs)));
}

// The cornering stiffness at the point's camber and the camber-free one, side by side.
void CorneringStiffnesses(const MFTire &t, const Point6 &q, double *Kya, double *Kya0) {
  const double gs = q.gammaS;
  if (gs == 0) {
    *Kya = *Kya0 = CorneringStiffness(t, q, 0);
    return;
  }
  const double a = std::atan(CorneringArg(t, q, gs)), a0 = std::atan(CorneringArg(t, q, 0));
  *Kya = CorneringFromAtan(t, q, gs, a);
  *Kya0 = CorneringFromAtan(t, q, 0, a0);
}

double SlipStiffness(const MFTire &t, const Point6 &q) {
  return q.Fz * (t.PKX1 + t.PKX2 * q.dfz) * std::exp(t.PKX3 * q.dfz) * q.pr->Kx * t.LKX;
}

Lateral LateralCoefficients(const MFTire &t, const Point6 &q, double gs, double Kya) {
  Lateral l;
  const double Fz = q.Fz, dfz = q.dfz;
  l.Kya = Kya;
  const double SVyg = Fz * (t.PVY3 + t.PVY4 * dfz) * gs * t.LKYC * q.lmuy;
  const double Kyg0 = Fz * (t.PKY6 + t.PKY7 * dfz) * q.pr->Kyg * t.LKYC;
  l.SHy = ((t.PHY1 + t.PHY2 * dfz) * t.LHY + (Kyg0 * gs - SVyg) / (Kya + kEps * Sgn(Kya))) * q.rSmooth;
  l.SVy = (Fz * (t.PVY1 + t.PVY2 * dfz) * t.LVY * q.lmuy + SVyg) * q.rSmooth;
  const double alphaY = q.alphaS + l.SHy;
  l.Cy = t.PCY1 * t.LCY;
  l.muy = (t.PDY1 + t.PDY2 * dfz) * q.pr->muy * (1 - t.PDY3 * gs * gs) * q.lmuy;
  l.Dy = l.muy * Fz;
  const double Ey =
      ClampE(t, (t.PEY1 + t.PEY2 * dfz) * (1 + t.PEY5 * gs * gs - (t.PEY3 + t.PEY4 * gs) * Sgn(alphaY)) * t.LEY);
  l.By = Kya / (l.Cy * l.Dy + kEps * Sgn(l.Dy));
  l.curve = {l.By, l.Cy, Ey, alphaY};
  // A lifted tire has no friction left for the slip-induced side force.
  if (Fz == 0) l.muy = 0;
  return l;
}

// The pure-slip side force from the shape argument of the curve of l.
double LateralForce(const MFTire &t, const Point6 &q, const Lateral &l, double shapeArg) {
  const double Fy0 = l.Dy * std::sin(shapeArg) + l.SVy;
  return t.starred && q.Vx < 0 ? -Fy0 : Fy0;
}

// The load-only parts of the overturning couple; Fz0 is the plain FNOMIN here.
struct OverturnLoad {
  double Fzx;       // load of the couple, faded below FZMIN, N
  double fz;        // Fzx / FNOMIN
  double cosTerm;   // QSX4 · cos(QSX5 · atan((QSX6 · fz)²))
  double atanTerm;  // QSX10 · atan(QSX11 · fz)
};

OverturnLoad OverturningLoad(const MFTire &t, double Fz) {
  OverturnLoad o;
  // Below FZMIN the couple fades with the load cubed, so it vanishes with the load.
  o.Fzx = Fz < t.FZMIN ? Fz * (Fz / t.FZMIN) * (Fz / t.FZMIN) : Fz;
  o.fz = o.Fzx * t.invFNOMIN;
  const double a6 = t.QSX6 * o.fz;
  o.cosTerm = t.QSX4 * std::cos(t.QSX5 * std::atan(a6 * a6));
  o.atanTerm = t.QSX10 * std::atan(t.QSX11 * o.fz);
  return o;
}

double OverturningCouple(const MFTire &t, const Point6 &q, const OverturnLoad &o, double Fy) {
  const double g = q.gamma, R0 = t.UNLOADED_RADIUS;
  const double fy = Fy * t.invFNOMIN;
  return R0 * o.Fzx * t.LMX *
             (t.QSX1 * t.LVMX - t.QSX2 * g * q.pr->Mx - t.QSX12 * g * std::fabs(g) + t.QSX3 * fy +
              o.cosTerm * std::sin(t.QSX7 * g + t.QSX8 * std::atan(t.QSX9 * fy)) + o.atanTerm * g) +
         R0 * Fy * t.LMX * (t.QSX13 + t.QSX14 * std::fabs(g));
}

// The load part (Fzy / FNOMIN)^QSY7 of the rolling-resistance moment at the unlimited load Fz.
double RollingLoad(const MFTire &t, double Fz) {
  // Below FZMIN the moment fades with the load.
  const double Fzy = Fz < t.FZMIN ? Fz * (Fz / t.FZMIN) : Fz;
  return std::pow(Fzy * t.invFNOMIN, t.QSY7);
}

// Rolling-resistance moment with its ISO sign (negative when rolling
// forward), from the unlimited load Fz, its RollingLoad and the unlimited slip
// measure κ* kappaU (−1 at the locked wheel in either direction).
double RollingMoment(const MFTire &t, const MF6Pressure &pr, double Fz, double rollLoad, double kappaU,
                     double gamma, double Vx, double Fx) {
  if (Vx == 0) return 0;
  const double Fzy = Fz < t.FZMIN ? Fz * (Fz / t.FZMIN) : Fz;
  const double v = Vx * t.invLONGVL, v2 = v * v;
  const double fz = Fzy * t.invFNOMIN;
  double My = -t.UNLOADED_RADIUS * t.FNOMIN * t.LMY *
              (t.QSY1 + t.QSY2 * Fx * t.invFNOMIN + t.QSY3 * std::fabs(v) + t.QSY4 * v2 * v2 +
               (t.QSY5 + t.QSY6 * fz) * gamma * gamma) *
              rollLoad * pr.My;
  if (Vx < 0) My = -My;
  // Near and below the locked wheel the moment turns with the tread speed.
  const double h = t.VXLOW / std::fabs(Vx) - 1;
  const double l = -1 - t.VXLOW - h;
  if (kappaU >= l && kappaU <= h) {
    My *= std::sin(std::numbers::pi / 2 * (kappaU + 1) / (h + 1));
  } else if (kappaU < l) {
    My = -My;
  }
  return My;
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

namespace {

MF6Pressure PressureTerms(const MFTire &t, double p) {
  MF6Pressure f;
  const double dp = (p - t.NOMPRES) / t.NOMPRES;
  f.dp = dp;
  f.Kx = 1 + t.PPX1 * dp + t.PPX2 * dp * dp;
  f.mux = 1 + t.PPX3 * dp + t.PPX4 * dp * dp;
  f.Ky = 1 + t.PPY1 * dp;
  f.Ky2 = 1 + t.PPY2 * dp;
  f.Kyg = 1 + t.PPY5 * dp;
  f.muy = 1 + t.PPY3 * dp + t.PPY4 * dp * dp;
  f.Dt = 1 - t.PPZ1 * dp;
  f.Dr = 1 + t.PPZ2 * dp;
  f.Mx = 1 + t.PPMX1 * dp;
  f.cx = 1 + t.PCFX3 * dp;
  f.cy = 1 + t.PCFY3 * dp;
  f.My = std::pow(p / t.NOMPRES, t.QSY8);
  f.compliance = t.FNOMIN / (t.VERTICAL_STIFFNESS * (1 + t.PFZ1 * dp));
  return f;
}

}  // namespace

void MF6_SetPressure(MFTire &t, double p) {
  t.p = p > 0 ? p : t.INFLPRES;
  t.press = PressureTerms(t, t.p);
  t.pressLimited = PressureTerms(t, Clamp(t.p, t.PRESMIN, t.PRESMAX));
  t.Re = MF6_TreadRadius(t, t.FNOMIN, t.LONGVL);
}

namespace {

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

}  // namespace

namespace {

// The point of the load-only figures: load Fz at the tire's pressure.
Point6 LoadPoint(const MFTire &t, double Fz) {
  Point6 q{};
  q.Fz = Fz;
  q.dfz = (Fz - t.Fz0) * t.invFz0;
  q.pr = &t.press;
  q.dp = t.press.dp;
  return q;
}

}  // namespace

void MF6_SlipStiffnesses(const MFTire &t, double Fz, double gamma, double *Kxk, double *Kya) {
  const Point6 q = LoadPoint(t, Fz);
  *Kxk = SlipStiffness(t, q);
  *Kya = CorneringStiffness(t, q, t.starred ? std::sin(gamma) : gamma);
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
  q.dp = t.press.dp;
  q.Vx = IF->vx;
  q.lmux = in.lmux;
  q.lmuy = in.lmuy;
  q.invLmuy = in.invLmuy;
  q.rSmooth = 1;

  // What depends on load, pressure and camber only comes first: the slip
  // stiffnesses give the relaxation lengths and, outside the limit mode, the
  // forces too; the load parts of Mx and My overlap with them.
  q.gammaS = t.starred ? std::sin(in.gamma) : in.gamma;
  double Kxk = SlipStiffness(t, q);
  double Kya = 0, Kya0 = 0;
  CorneringStiffnesses(t, q, &Kya, &Kya0);
  OverturnLoad overturn = OverturningLoad(t, q.Fz);
  const double FzU = q.Fz;
  const double rollLoad = RollingLoad(t, FzU);
  double sigmaKappa = 0, sigmaAlpha = 0;
  RelaxationLengths(t, q, Kxk, Kya, &sigmaKappa, &sigmaAlpha);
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
    q.dp = t.pressLimited.dp;
    q.gammaS = t.starred ? std::sin(gamma) : gamma;
    Kxk = SlipStiffness(t, q);
    CorneringStiffnesses(t, q, &Kya, &Kya0);
    overturn = OverturningLoad(t, q.Fz);
  }
  in.kappa = kappa;
  in.alpha = alpha;
  in.gamma = gamma;
  in.Fz = q.Fz;
  in.dfz = q.dfz;

  const double Fz = q.Fz, dfz = q.dfz, R0 = t.UNLOADED_RADIUS;
  const MF6Pressure &pr = *q.pr;
  q.kappa = kappa;
  q.gamma = gamma;
  const double gs = q.gammaS, g = gamma;

  // The curves that need no slip angle, while the slip angle may still wait
  // for the relaxation: the pure longitudinal force and the combined
  // longitudinal weight at its shift.
  const double Cx = t.PCX1 * t.LCX;
  const double mux = Fz == 0 ? 0 : (t.PDX1 + t.PDX2 * dfz) * pr.mux * (1 - t.PDX3 * g * g) * q.lmux;
  const double Dx = mux * Fz;
  const double Bx = Kxk / (Cx * Dx + kEps * Sgn(Dx));
  const double SHx = (t.PHX1 + t.PHX2 * dfz) * t.LHX * q.rSmooth;
  const double SVx = Fz * (t.PVX1 + t.PVX2 * dfz) * t.LVX * q.lmux * q.rSmooth;
  const double kappaX = kappa + SHx;
  const double Ex = ClampE(t, (t.PEX1 + t.PEX2 * dfz + t.PEX3 * dfz * dfz) * (1 - t.PEX4 * Sgn(kappaX)) * t.LEX);
  const double Cxa = t.RCX1;
  const double Exa = ClampE(t, t.REX1 + t.REX2 * dfz);
  const double SHxa = t.RHX1;
  const double Bxa = (t.RBX1 + t.RBX3 * gs * gs) * CosAtan(t.RBX2 * kappa) * t.LXAL;
  const Curve slipCurves[] = {{Bx, Cx, Ex, kappaX}, {Bxa, Cxa, Exa, SHxa}};
  double slipArgs[std::size(slipCurves)];
  ShapeArgs(slipCurves, slipArgs);
  const double kappaSide = std::sin(t.RVY5 * std::atan(t.RVY6 * kappa));
  double Fx0 = Dx * std::sin(slipArgs[0]) + SVx;
  if (q.Vx < 0) Fx0 = -Fx0;
  const double shiftWeightX = Cos(slipArgs[1]);

  const double tanAlpha = std::tan(alpha);
  q.alphaS = t.starred ? tanAlpha * sg0(q.Vx) : alpha;
  const double as = q.alphaS;

  // Pure lateral slip, with camber and without (the trail acts on the camber-free force).
  const Lateral lat = LateralCoefficients(t, q, gs, Kya);
  const Lateral lat0 = gs == 0 ? lat : LateralCoefficients(t, q, 0, Kya0);

  // Aligning-torque coefficients; the tangents of the trail and residual
  // torque slip angles head the longest chain of the evaluation, so they come first.
  const double KyaP = Kya + kEps * Sgn(Kya);
  const double SHt = t.QHZ1 + t.QHZ2 * dfz + (t.QHZ3 + t.QHZ4 * dfz) * gs;
  const double alphaT = as + SHt;
  const double SHf = lat.SHy + lat.SVy / KyaP;
  const double alphaR = as + SHf;
  const double tanT = std::tan(alphaT), tanR = std::tan(alphaR);

  const double Vsy = tanAlpha * std::fabs(q.Vx);
  const double Vc = std::sqrt(q.Vx * q.Vx + Vsy * Vsy);
  const double cosAlphaP = q.Vx / (Vc + kEps);
  const double Bt = (t.QBZ1 + t.QBZ2 * dfz + t.QBZ3 * dfz * dfz) * (1 + t.QBZ4 * g + t.QBZ5 * std::fabs(g)) * t.LKY *
                    q.invLmuy;
  const double Ct = t.QCZ1;
  const double Dt = (t.QDZ1 + t.QDZ2 * dfz) * pr.Dt * (1 + t.QDZ3 * g + t.QDZ4 * g * g) * FzLow * t.R0perFz0 * t.LTR;
  const double Et = ClampE(t, (t.QEZ1 + t.QEZ2 * dfz + t.QEZ3 * dfz * dfz) *
                                  (1 + (t.QEZ4 + t.QEZ5 * gs) * (2 / std::numbers::pi) * std::atan(Bt * Ct * alphaT)));
  const double Br = t.QBZ9 * t.LKY * q.invLmuy + t.QBZ10 * lat.By * lat.Cy;
  const double Dr = FzLow * R0 *
                    ((t.QDZ6 + t.QDZ7 * dfz) * t.LRES +
                     ((t.QDZ8 + t.QDZ9 * dfz) * pr.Dr + (t.QDZ10 + t.QDZ11 * dfz) * std::fabs(gs)) * gs * t.LKZC) *
                    q.lmuy * sg0(q.Vx) * std::cos(as);

  // Combined-slip lateral coefficients.
  const double DVyk = lat.muy * Fz * (t.RVY1 + t.RVY2 * dfz + t.RVY3 * gs) * CosAtan(t.RVY4 * as);
  const double SVyk = DVyk * kappaSide * t.LVYKA * q.rSmooth;
  const double SHyk = t.RHY1 + t.RHY2 * dfz;
  const double Eyk = ClampE(t, t.REY1 + t.REY2 * dfz);
  const double Cyk = t.RCY1;
  const double Byk = (t.RBY1 + t.RBY4 * gs * gs) * CosAtan(t.RBY2 * (as - t.RBY3)) * t.LYKA;

  // Equivalent slip angles of the aligning torque.
  const double kk = Kxk / KyaP * kappa;
  const double k2 = kk * kk;
  const double alphaTeq = std::atan(std::sqrt(tanT * tanT + k2)) * sg0(alphaT);
  const double alphaReq = std::atan(std::sqrt(tanR * tanR + k2)) * sg0(alphaR);

  // The remaining curves side by side: pure lateral force, combined
  // longitudinal weight, combined lateral weight at the slip and at its shift,
  // pneumatic trail, and last the camber-free lateral force when it differs.
  const Curve curves[kMaxCurves] = {
      lat.curve, {Bxa, Cxa, Exa, as + SHxa}, {Byk, Cyk, Eyk, kappa + SHyk}, {Byk, Cyk, Eyk, SHyk}, {Bt, Ct, Et, alphaTeq},
      lat0.curve};
  const std::size_t nCurves = gs == 0 ? kMaxCurves - 1 : kMaxCurves;
  double args[kMaxCurves];
  ShapeArgs(std::span(curves, nCurves), args);
  const double Fy0 = LateralForce(t, q, lat, args[0]);
  const double Fy00 = gs == 0 ? Fy0 : LateralForce(t, q, lat0, args[5]);

  // Combined slip.
  const double Gxa = std::max(std::cos(args[1]) / shiftWeightX, kMinWeight);
  const double Gyk = std::max(std::cos(args[2]) / Cos(args[3]), kMinWeight);
  CalcOutput out;
  out.signedMy = 1;
  out.Fx = Gxa * Fx0;
  out.Fy = Gyk * Fy0 + SVyk;
  out.Mx = OverturningCouple(t, q, overturn, out.Fy);

  // Aligning torque at the equivalent slip angles.
  const double trail = Dt * std::cos(args[4]) * cosAlphaP * t.LFZO * q.rSmooth;
  const double Mzr = Dr * CosAtan(Br * alphaReq) * q.rSmooth;
  const double FyP = Gyk * Fy00;
  const double s = R0 * (t.SSZ1 + t.SSZ2 * out.Fy * t.invFNOMIN + (t.SSZ3 + t.SSZ4 * dfz) * g) * t.LS;
  out.Mz = -trail * FyP + Mzr + s * out.Fx;

  out.My = RollingMoment(t, pr, FzU, rollLoad, kappaU, g, q.Vx, out.Fx);
  return out;
}

}  // namespace mf

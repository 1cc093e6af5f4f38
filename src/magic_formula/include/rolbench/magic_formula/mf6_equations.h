#pragma once

// The steady-state Magic Formula 6.1 force and moment equations (combined
// slip, inflation pressure, no turn slip), written once as templates: the
// tire's own evaluation runs them on double, the fit on the solver's
// automatic-derivative numbers, and a batch evaluation may run them on a
// vector lane type, so all of them differentiate or vectorise exactly what
// the tire evaluates.
//
// The coefficient record P: any type with the members of MF6Coefficients
// under the same names (the tire's own instance record is one, an
// MF6Coefficients<T> another); its numbers may be double or the number type T.
//
// The number type T needs, found by argument-dependent lookup (or from std
// for double): the arithmetic operators + − · / with T and with double, the
// comparisons < <= > >= == against double, and the free functions atan, sin,
// cos, tan, exp, sqrt, abs and pow. The value-dependent choices of the
// equations all go through the free functions Select(condition, a, b),
// Sgn, Sg0, Min and Max of this namespace; a lane type whose comparisons give
// masks supplies its own overloads of these (in its namespace, also found by
// argument-dependent lookup and preferred as non-templates), and of AllZero,
// the one test that picks a shorter path (true only when every lane is 0).
// Nothing else branches on a number, except the rolling moment's band near
// the locked wheel on types whose comparisons give bool.

#include <cmath>
#include <cstddef>
#include <numbers>
#include <type_traits>

namespace mf6 {

// Keeps the denominators of the stiffness factors and of k² away from zero.
inline constexpr double kEps = 1e-6;
// Lower bound of the combined-slip weights, so a weighting function never
// turns negative or flips the force.
inline constexpr double kMinWeight = 1e-10;

// The coefficients the equations read, under their property-file names
// (SI units, angles in rad); X(name) once for each. FNOMIN, LFZ0,
// UNLOADED_RADIUS, NOMPRES and LONGVL enter through the derived numbers as
// well, so a caller that changes them sets the derived numbers again
// (MF6_Derive).
#define MF6_EQUATION_COEFFICIENTS(X)                                                                                \
  X(UNLOADED_RADIUS) X(FNOMIN) X(LFZ0) X(LFZO) X(NOMPRES) X(LONGVL) X(VXLOW) X(FZMIN) X(VERTICAL_STIFFNESS)       \
  X(PFZ1) X(LONGITUDINAL_STIFFNESS) X(LATERAL_STIFFNESS) X(PCFX1) X(PCFX2) X(PCFX3) X(PCFY1) X(PCFY2) X(PCFY3)      \
  X(PCX1) X(PDX1) X(PDX2) X(PDX3) X(PEX1) X(PEX2) X(PEX3) X(PEX4) X(PKX1) X(PKX2) X(PKX3) X(PHX1) X(PHX2) X(PVX1)  \
  X(PVX2) X(PPX1) X(PPX2) X(PPX3) X(PPX4) X(RBX1) X(RBX2) X(RBX3) X(RCX1) X(REX1) X(REX2) X(RHX1)                   \
  X(PCY1) X(PDY1) X(PDY2) X(PDY3) X(PEY1) X(PEY2) X(PEY3) X(PEY4) X(PEY5) X(PKY1) X(PKY2) X(PKY3) X(PKY4) X(PKY5)  \
  X(PKY6) X(PKY7) X(PHY1) X(PHY2) X(PVY1) X(PVY2) X(PVY3) X(PVY4) X(PPY1) X(PPY2) X(PPY3) X(PPY4) X(PPY5)          \
  X(RBY1) X(RBY2) X(RBY3) X(RBY4) X(RCY1) X(REY1) X(REY2) X(RHY1) X(RHY2) X(RVY1) X(RVY2) X(RVY3) X(RVY4) X(RVY5)  \
  X(RVY6)                                                                                                          \
  X(QBZ1) X(QBZ2) X(QBZ3) X(QBZ4) X(QBZ5) X(QBZ9) X(QBZ10) X(QCZ1) X(QDZ1) X(QDZ2) X(QDZ3) X(QDZ4) X(QDZ6)        \
  X(QDZ7) X(QDZ8) X(QDZ9) X(QDZ10) X(QDZ11) X(QEZ1) X(QEZ2) X(QEZ3) X(QEZ4) X(QEZ5) X(QHZ1) X(QHZ2) X(QHZ3)        \
  X(QHZ4) X(PPZ1) X(PPZ2) X(SSZ1) X(SSZ2) X(SSZ3) X(SSZ4)                                                          \
  X(QSX1) X(QSX2) X(QSX3) X(QSX4) X(QSX5) X(QSX6) X(QSX7) X(QSX8) X(QSX9) X(QSX10) X(QSX11) X(QSX12) X(QSX13)      \
  X(QSX14) X(PPMX1) X(QSY1) X(QSY2) X(QSY3) X(QSY4) X(QSY5) X(QSY6) X(QSY7) X(QSY8)                                 \
  X(LCX) X(LEX) X(LKX) X(LHX) X(LVX) X(LCY) X(LEY) X(LKY) X(LHY) X(LVY) X(LKYC) X(LKZC) X(LTR) X(LRES) X(LS)      \
  X(LMX) X(LVMX) X(LMY) X(LXAL) X(LYKA) X(LVYKA)

// The load-independent products and reciprocals the equations use instead of dividing.
#define MF6_DERIVED_NUMBERS(X) X(Fz0) X(invFz0) X(invFNOMIN) X(R0perFz0) X(invLONGVL)

// A coefficient record of its own, with numbers of type T.
template <class T>
struct MF6Coefficients {
  int starred = 1;  // 1: slip angle tan α and camber sin γ inside the equations; 0: α and γ
  int clampE = 1;   // 1: every curvature factor E at most 1
#define MF6_FIELD(name) T name{};
  MF6_EQUATION_COEFFICIENTS(MF6_FIELD)
  MF6_DERIVED_NUMBERS(MF6_FIELD)  // set by MF6_Derive
#undef MF6_FIELD
};

// Sets the derived numbers of c from its coefficients.
template <class P>
void MF6_Derive(P &c) {
  c.Fz0 = c.FNOMIN * c.LFZ0;
  c.invFz0 = 1.0 / c.Fz0;
  c.invFNOMIN = 1.0 / c.FNOMIN;
  c.R0perFz0 = c.UNLOADED_RADIUS / c.Fz0;
  c.invLONGVL = 1.0 / c.LONGVL;
}

// The record c with its numbers converted to T (derivatives zero).
template <class T, class P>
MF6Coefficients<T> MF6_Cast(const P &c) {
  MF6Coefficients<T> r;
  r.starred = c.starred;
  r.clampE = c.clampE;
#define MF6_COPY(name) r.name = T(c.name);
  MF6_EQUATION_COEFFICIENTS(MF6_COPY)
  MF6_DERIVED_NUMBERS(MF6_COPY)
#undef MF6_COPY
  return r;
}

// The choices of the equations, for double and the automatic-derivative
// numbers; a lane type overloads them (see above).
template <class C, class T>
T Select(const C &condition, const T &a, const T &b) {
  return condition ? a : b;
}
// +1 for x >= 0, −1 otherwise.
template <class T>
T Sgn(const T &x) {
  return x >= 0 ? T(1) : T(-1);
}
// The sign of x, 0 for 0.
template <class T>
T Sg0(const T &x) {
  return x > 0 ? T(1) : (x < 0 ? T(-1) : T(0));
}
// True when x is 0 (on a lane type: when every lane is), so the camber-free
// companions equal the cambered ones and are not computed again.
template <class T>
bool AllZero(const T &x) {
  return x == 0;
}
template <class T>
T Min(const T &x, double hi) {
  return x < hi ? x : T(hi);
}
template <class T>
T Max(const T &x, double lo) {
  return x > lo ? x : T(lo);
}

// Elementary functions that skip the library call for a zero argument on
// double, whose result is exact (atan(±0) = ±0, sin(±0) = ±0, cos(±0) =
// exp(±0) = 1). Used only where property files commonly zero the
// coefficient (the combined-slip shifts, the slip-induced side force): a call
// on 0 costs as much as a real one, while the test elsewhere would only add work.
template <class T>
T AtanZ(const T &x) {
  using std::atan;
  return atan(x);
}
inline double AtanZ(double x) { return x == 0 ? x : std::atan(x); }
template <class T>
T CosZ(const T &x) {
  using std::cos;
  return cos(x);
}
inline double CosZ(double x) { return x == 0 ? 1.0 : std::cos(x); }

// cos(atan(x)), as 1 / sqrt(1 + x²): one square root instead of two elementary functions.
template <class T>
T CosAtan(const T &x) {
  using std::sqrt;
  return 1.0 / sqrt(1.0 + x * x);
}

// Factors of the equations that depend on the inflation pressure alone.
template <class T>
struct Pressure {
  T dp;      // relative pressure change (p − NOMPRES) / NOMPRES
  T Kx;      // slip stiffness factor 1 + PPX1·dp + PPX2·dp²
  T mux;     // longitudinal friction factor 1 + PPX3·dp + PPX4·dp²
  T Ky;      // cornering stiffness peak factor 1 + PPY1·dp
  T Ky2;     // factor of the load at the cornering stiffness peak, 1 + PPY2·dp
  T Kyg;     // camber stiffness factor 1 + PPY5·dp
  T muy;     // lateral friction factor 1 + PPY3·dp + PPY4·dp²
  T Dt;      // trail peak factor 1 − PPZ1·dp
  T Dr;      // residual torque camber factor 1 + PPZ2·dp
  T Mx;      // overturning camber factor 1 + PPMX1·dp
  T cx, cy;  // carcass stiffness factors 1 + PCFX3·dp, 1 + PCFY3·dp
  T My;      // rolling resistance factor (p / NOMPRES)^QSY8
  T compliance;  // FNOMIN / Cz with the vertical stiffness Cz = VERTICAL_STIFFNESS · (1 + PFZ1·dp), m
};

// The pressure factors at the inflation pressure p (Pa).
template <class T, class P>
Pressure<T> PressureTerms(const P &t, const T &p) {
  using std::pow;
  Pressure<T> f;
  const T dp = (p - t.NOMPRES) / t.NOMPRES;
  f.dp = dp;
  f.Kx = 1.0 + t.PPX1 * dp + t.PPX2 * dp * dp;
  f.mux = 1.0 + t.PPX3 * dp + t.PPX4 * dp * dp;
  f.Ky = 1.0 + t.PPY1 * dp;
  f.Ky2 = 1.0 + t.PPY2 * dp;
  f.Kyg = 1.0 + t.PPY5 * dp;
  f.muy = 1.0 + t.PPY3 * dp + t.PPY4 * dp * dp;
  f.Dt = 1.0 - t.PPZ1 * dp;
  f.Dr = 1.0 + t.PPZ2 * dp;
  f.Mx = 1.0 + t.PPMX1 * dp;
  f.cx = 1.0 + t.PCFX3 * dp;
  f.cy = 1.0 + t.PCFY3 * dp;
  f.My = pow(p / t.NOMPRES, t.QSY8);
  f.compliance = t.FNOMIN / (t.VERTICAL_STIFFNESS * (1.0 + t.PFZ1 * dp));
  return f;
}

// Load, pressure, slips and camber of one evaluation, as the equations see them.
template <class T>
struct Point {
  T Fz;                  // wheel load, N
  T dfz;                 // relative load change (Fz − Fz0) / Fz0
  const Pressure<T> *pr;  // the pressure factors at the pressure the equations see
  T kappa;               // slip measure κ* (κ · sgn Vx: negative when braking in either direction)
  T alphaS;              // slip-angle measure α* (tan α · sgn Vx, or α), rad
  T gammaS;              // camber measure γ* (sin γ, or γ)
  T gamma;               // plain camber, rad
  T Vx;                  // longitudinal speed, m/s
  T lmux, lmuy, invLmuy;  // LMUX and LMUY times the road friction, and 1 / lmuy
  T rSmooth;             // low-speed reduction of the shifts (1 outside the low-speed range)
};

// A Magic Formula curve: stiffness B, shape C and curvature E at the abscissa x.
template <class T>
struct Curve {
  T B, C, E, x;
};

// Most curves one evaluation takes side by side.
inline constexpr std::size_t kMaxCurves = 6;

// The shape arguments C·atan(B·x − E·(B·x − atan(B·x))) of n curves: every
// inner arc tangent first, then every outer one, so that the processor
// overlaps the independent curves instead of waiting on each in turn.
template <class T>
void ShapeArgs(const Curve<T> *c, std::size_t n, T *arg) {
  using std::atan;
  T Bx[kMaxCurves], inner[kMaxCurves];
  for (std::size_t i = 0; i < n; i++) Bx[i] = c[i].B * c[i].x;
  for (std::size_t i = 0; i < n; i++) inner[i] = atan(Bx[i]);
  for (std::size_t i = 0; i < n; i++) arg[i] = c[i].C * atan(Bx[i] - c[i].E * (Bx[i] - inner[i]));
}

template <class P, class T>
T ClampE(const P &t, const T &E) {
  return t.clampE ? Min(E, 1.0) : E;
}

// Argument of the arc tangent in the cornering stiffness at the camber measure gs.
template <class P, class T>
T CorneringArg(const P &t, const Point<T> &q, const T &gs) {
  return q.Fz * t.invFz0 / ((t.PKY2 + t.PKY5 * gs * gs) * q.pr->Ky2);
}

// The cornering stiffness (N/rad) at the camber measure gs from the arc tangent of its CorneringArg.
template <class P, class T>
T CorneringFromAtan(const P &t, const Point<T> &q, const T &gs, const T &atanArg) {
  using std::abs;
  using std::sin;
  return t.PKY1 * t.Fz0 * q.pr->Ky * (1.0 - t.PKY3 * abs(gs)) * sin(t.PKY4 * atanArg) * t.LKY;
}

template <class P, class T>
T CorneringStiffness(const P &t, const Point<T> &q, const T &gs) {
  using std::atan;
  return CorneringFromAtan(t, q, gs, atan(CorneringArg(t, q, gs)));
}

// The cornering stiffness at the point's camber (*Kya) and the camber-free one (*Kya0).
template <class P, class T>
void CorneringStiffnesses(const P &t, const Point<T> &q, T *Kya, T *Kya0) {
  using std::atan;
  const T zero(0);
  if (AllZero(q.gammaS)) {
    *Kya = *Kya0 = CorneringStiffness(t, q, zero);
    return;
  }
  const T a = atan(CorneringArg(t, q, q.gammaS)), a0 = atan(CorneringArg(t, q, zero));
  *Kya = CorneringFromAtan(t, q, q.gammaS, a);
  *Kya0 = CorneringFromAtan(t, q, zero, a0);
}

// Longitudinal slip stiffness Kxκ at the point's load and pressure, N.
template <class P, class T>
T SlipStiffness(const P &t, const Point<T> &q) {
  using std::exp;
  return q.Fz * (t.PKX1 + t.PKX2 * q.dfz) * exp(t.PKX3 * q.dfz) * q.pr->Kx * t.LKX;
}

// The pure-slip side force's coefficients and what the aligning torque needs
// of them, at the camber measure gs (0 for the camber-free companion).
template <class T>
struct Lateral {
  T Kya;  // cornering stiffness, N/rad
  T SHy, SVy, By, Cy, muy;
  T Dy;          // peak of the curve, N
  Curve<T> curve;  // Fy0 = Dy · sin(shape argument of curve) + SVy
};

template <class P, class T>
Lateral<T> LateralCoefficients(const P &t, const Point<T> &q, const T &gs, const T &Kya) {
  Lateral<T> l;
  const T &Fz = q.Fz, &dfz = q.dfz;
  l.Kya = Kya;
  const T SVyg = Fz * (t.PVY3 + t.PVY4 * dfz) * gs * t.LKYC * q.lmuy;
  const T Kyg0 = Fz * (t.PKY6 + t.PKY7 * dfz) * q.pr->Kyg * t.LKYC;
  l.SHy = ((t.PHY1 + t.PHY2 * dfz) * t.LHY + (Kyg0 * gs - SVyg) / (Kya + kEps * Sgn(Kya))) * q.rSmooth;
  l.SVy = (Fz * (t.PVY1 + t.PVY2 * dfz) * t.LVY * q.lmuy + SVyg) * q.rSmooth;
  const T alphaY = q.alphaS + l.SHy;
  l.Cy = T(t.PCY1 * t.LCY);
  l.muy = (t.PDY1 + t.PDY2 * dfz) * q.pr->muy * (1.0 - t.PDY3 * gs * gs) * q.lmuy;
  l.Dy = l.muy * Fz;
  const T Ey =
      ClampE(t, T((t.PEY1 + t.PEY2 * dfz) * (1.0 + t.PEY5 * gs * gs - (t.PEY3 + t.PEY4 * gs) * Sgn(alphaY)) * t.LEY));
  l.By = Kya / (l.Cy * l.Dy + kEps * Sgn(l.Dy));
  l.curve = {l.By, l.Cy, Ey, alphaY};
  // A lifted tire has no friction left for the slip-induced side force.
  l.muy = Select(Fz == 0, T(0), l.muy);
  return l;
}

// The pure-slip side force from the shape argument of the curve of l.
template <class P, class T>
T LateralForce(const P &t, const Point<T> &q, const Lateral<T> &l, const T &shapeArg) {
  using std::sin;
  const T Fy0 = l.Dy * sin(shapeArg) + l.SVy;
  return t.starred ? Select(q.Vx < 0, T(-Fy0), Fy0) : Fy0;
}

// The load-only parts of the overturning couple; Fz0 is the plain FNOMIN here.
template <class T>
struct OverturnLoad {
  T Fzx;       // load of the couple, faded below FZMIN, N
  T fz;        // Fzx / FNOMIN
  T cosTerm;   // QSX4 · cos(QSX5 · atan((QSX6 · fz)²))
  T atanTerm;  // QSX10 · atan(QSX11 · fz)
};

template <class P, class T>
OverturnLoad<T> OverturningLoad(const P &t, const T &Fz) {
  using std::atan;
  using std::cos;
  OverturnLoad<T> o;
  // Below FZMIN the couple fades with the load cubed, so it vanishes with the load.
  o.Fzx = Select(Fz < t.FZMIN, T(Fz * (Fz / t.FZMIN) * (Fz / t.FZMIN)), Fz);
  o.fz = o.Fzx * t.invFNOMIN;
  const T a6 = t.QSX6 * o.fz;
  o.cosTerm = t.QSX4 * cos(t.QSX5 * atan(a6 * a6));
  o.atanTerm = t.QSX10 * atan(t.QSX11 * o.fz);
  return o;
}

template <class P, class T>
T OverturningCouple(const P &t, const Point<T> &q, const OverturnLoad<T> &o, const T &Fy) {
  using std::abs;
  using std::atan;
  using std::sin;
  const T &g = q.gamma;
  const auto R0 = t.UNLOADED_RADIUS;
  const T fy = Fy * t.invFNOMIN;
  return R0 * o.Fzx * t.LMX *
             (t.QSX1 * t.LVMX - t.QSX2 * g * q.pr->Mx - t.QSX12 * g * abs(g) + t.QSX3 * fy +
              o.cosTerm * sin(t.QSX7 * g + t.QSX8 * atan(t.QSX9 * fy)) + o.atanTerm * g) +
         R0 * Fy * t.LMX * (t.QSX13 + t.QSX14 * abs(g));
}

// The load part (Fzy / FNOMIN)^QSY7 of the rolling-resistance moment at the unlimited load Fz.
template <class P, class T>
T RollingLoad(const P &t, const T &Fz) {
  using std::pow;
  // Below FZMIN the moment fades with the load.
  const T Fzy = Select(Fz < t.FZMIN, T(Fz * (Fz / t.FZMIN)), Fz);
  return pow(T(Fzy * t.invFNOMIN), t.QSY7);
}

// Rolling-resistance moment with its ISO sign (negative when rolling
// forward), from the unlimited load Fz, its RollingLoad and the unlimited slip
// measure κ* kappaU (−1 at the locked wheel in either direction).
template <class P, class T>
T RollingMoment(const P &t, const Pressure<T> &pr, const T &Fz, const T &rollLoad, const T &kappaU, const T &gamma,
                const T &Vx, const T &Fx) {
  using std::abs;
  using std::sin;
  const T Fzy = Select(Fz < t.FZMIN, T(Fz * (Fz / t.FZMIN)), Fz);
  const T v = Vx * t.invLONGVL, v2 = v * v;
  const T fz = Fzy * t.invFNOMIN;
  T My = -t.UNLOADED_RADIUS * t.FNOMIN * t.LMY *
         (t.QSY1 + t.QSY2 * Fx * t.invFNOMIN + t.QSY3 * abs(v) + t.QSY4 * v2 * v2 + (t.QSY5 + t.QSY6 * fz) * gamma * gamma) *
         rollLoad * pr.My;
  My = Select(Vx < 0, T(-My), My);
  // Near and below the locked wheel the moment turns with the tread speed;
  // a wheel that does not roll has none.
  if constexpr (std::is_convertible_v<decltype(Vx < 0.0), bool>) {
    if (Vx == 0.0) return T(0);
    const T h = t.VXLOW / abs(Vx) - 1.0;
    const T l = -1.0 - t.VXLOW - h;
    if (kappaU >= l && kappaU <= h) return T(My * sin(std::numbers::pi / 2.0 * (kappaU + 1.0) / (h + 1.0)));
    return kappaU < l ? T(-My) : My;
  } else {
    // The guard keeps 1 / |Vx| finite in the lanes of a wheel that does not roll.
    const T absVx = Select(Vx == 0, T(1), T(abs(Vx)));
    const T h = t.VXLOW / absVx - 1.0;
    const T l = -1.0 - t.VXLOW - h;
    const T turned = My * sin(std::numbers::pi / 2.0 * (kappaU + 1.0) / (h + 1.0));
    My = Select(kappaU < l, T(-My), Select(kappaU <= h, turned, My));
    return Select(Vx == 0, T(0), My);
  }
}

// Forces and moments of one evaluation in the data's frame (ISO signs), N and N·m.
template <class T>
struct Forces {
  T Fx, Fy, Mx, My, Mz;
};

// What depends on the load, pressure and camber only, worked out before the
// slips are final (the relaxation needs the stiffnesses).
template <class T>
struct LoadTerms {
  T Kxk;        // longitudinal slip stiffness, N
  T Kya, Kya0;  // cornering stiffness at the point's camber and without camber, N/rad
  OverturnLoad<T> overturn;
};

template <class P, class T>
LoadTerms<T> MF6_LoadTerms(const P &t, const Point<T> &q) {
  LoadTerms<T> k;
  k.Kxk = SlipStiffness(t, q);
  CorneringStiffnesses(t, q, &k.Kya, &k.Kya0);
  k.overturn = OverturningLoad(t, q.Fz);
  return k;
}

// The equations at the point q (its kappa, gamma and gammaS final; alphaS is
// set here from the slip angle alpha), with the load terms k of q, the
// unlimited load FzU, its RollingLoad rollLoad, the unlimited slip kappaU
// and the load FzLow of the aligning torque's peaks.
template <class P, class T>
Forces<T> MF6_Forces(const P &t, Point<T> &q, const LoadTerms<T> &k, const T &alpha, const T &FzU,
                     const T &rollLoad, const T &kappaU, const T &FzLow) {
  using std::abs;
  using std::atan;
  using std::cos;
  using std::sin;
  using std::sqrt;
  using std::tan;
  const T &Fz = q.Fz, &dfz = q.dfz, &kappa = q.kappa, &gs = q.gammaS, &g = q.gamma;
  const auto R0 = t.UNLOADED_RADIUS;
  const Pressure<T> &pr = *q.pr;
  const T &Kxk = k.Kxk, &Kya = k.Kya;

  // The curves that need no slip angle: the pure longitudinal force and the
  // combined longitudinal weight at its shift.
  const T Cx = T(t.PCX1 * t.LCX);
  const T mux = Select(Fz == 0, T(0), T((t.PDX1 + t.PDX2 * dfz) * pr.mux * (1.0 - t.PDX3 * g * g) * q.lmux));
  const T Dx = mux * Fz;
  const T Bx = Kxk / (Cx * Dx + kEps * Sgn(Dx));
  const T SHx = (t.PHX1 + t.PHX2 * dfz) * t.LHX * q.rSmooth;
  const T SVx = Fz * (t.PVX1 + t.PVX2 * dfz) * t.LVX * q.lmux * q.rSmooth;
  const T kappaX = kappa + SHx;
  const T Ex = ClampE(t, T((t.PEX1 + t.PEX2 * dfz + t.PEX3 * dfz * dfz) * (1.0 - t.PEX4 * Sgn(kappaX)) * t.LEX));
  const T Cxa = T(t.RCX1);
  const T Exa = ClampE(t, T(t.REX1 + t.REX2 * dfz));
  const T SHxa = T(t.RHX1);
  const T Bxa = (t.RBX1 + t.RBX3 * gs * gs) * CosAtan(T(t.RBX2 * kappa)) * t.LXAL;
  const Curve<T> slipCurves[] = {{Bx, Cx, Ex, kappaX}, {Bxa, Cxa, Exa, SHxa}};
  T slipArgs[2];
  ShapeArgs(slipCurves, 2, slipArgs);
  const T kappaSide = sin(t.RVY5 * atan(t.RVY6 * kappa));
  T Fx0 = Dx * sin(slipArgs[0]) + SVx;
  Fx0 = Select(q.Vx < 0, T(-Fx0), Fx0);
  const T shiftWeightX = CosZ(slipArgs[1]);

  const T tanAlpha = tan(alpha);
  q.alphaS = t.starred ? T(tanAlpha * Sg0(q.Vx)) : alpha;
  const T &as = q.alphaS;

  // Pure lateral slip, with camber and without (the trail acts on the camber-free force).
  const bool camberFree = AllZero(gs);
  const Lateral<T> lat = LateralCoefficients(t, q, gs, Kya);
  const Lateral<T> lat0 = camberFree ? lat : LateralCoefficients(t, q, T(0), k.Kya0);

  // Aligning-torque coefficients; the tangents of the trail and residual
  // torque slip angles head the longest chain of the evaluation, so they come first.
  const T KyaP = Kya + kEps * Sgn(Kya);
  const T SHt = t.QHZ1 + t.QHZ2 * dfz + (t.QHZ3 + t.QHZ4 * dfz) * gs;
  const T alphaT = as + SHt;
  const T SHf = lat.SHy + lat.SVy / KyaP;
  const T alphaR = as + SHf;
  const T tanT = tan(alphaT), tanR = tan(alphaR);

  const T Vsy = tanAlpha * abs(q.Vx);
  const T Vc = sqrt(q.Vx * q.Vx + Vsy * Vsy);
  const T cosAlphaP = q.Vx / (Vc + kEps);
  const T Bt = (t.QBZ1 + t.QBZ2 * dfz + t.QBZ3 * dfz * dfz) * (1.0 + t.QBZ4 * g + t.QBZ5 * abs(g)) * t.LKY * q.invLmuy;
  const T Ct = T(t.QCZ1);
  const T Dt = (t.QDZ1 + t.QDZ2 * dfz) * pr.Dt * (1.0 + t.QDZ3 * g + t.QDZ4 * g * g) * FzLow * t.R0perFz0 * t.LTR;
  const T Et = ClampE(t, T((t.QEZ1 + t.QEZ2 * dfz + t.QEZ3 * dfz * dfz) *
                           (1.0 + (t.QEZ4 + t.QEZ5 * gs) * (2.0 / std::numbers::pi) * atan(Bt * Ct * alphaT))));
  const T Br = t.QBZ9 * t.LKY * q.invLmuy + t.QBZ10 * lat.By * lat.Cy;
  const T Dr = FzLow * R0 *
               ((t.QDZ6 + t.QDZ7 * dfz) * t.LRES +
                ((t.QDZ8 + t.QDZ9 * dfz) * pr.Dr + (t.QDZ10 + t.QDZ11 * dfz) * abs(gs)) * gs * t.LKZC) *
               q.lmuy * Sg0(q.Vx) * cos(as);

  // Combined-slip lateral coefficients.
  const T DVyk = lat.muy * Fz * (t.RVY1 + t.RVY2 * dfz + t.RVY3 * gs) * CosAtan(T(t.RVY4 * as));
  const T SVyk = DVyk * kappaSide * t.LVYKA * q.rSmooth;
  const T SHyk = T(t.RHY1 + t.RHY2 * dfz);
  const T Eyk = ClampE(t, T(t.REY1 + t.REY2 * dfz));
  const T Cyk = T(t.RCY1);
  const T Byk = (t.RBY1 + t.RBY4 * gs * gs) * CosAtan(T(t.RBY2 * (as - t.RBY3))) * t.LYKA;

  // Equivalent slip angles of the aligning torque.
  const T kk = Kxk / KyaP * kappa;
  const T k2 = kk * kk;
  const T alphaTeq = atan(sqrt(tanT * tanT + k2)) * Sg0(alphaT);
  const T alphaReq = atan(sqrt(tanR * tanR + k2)) * Sg0(alphaR);

  // The remaining curves side by side: pure lateral force, combined
  // longitudinal weight, combined lateral weight at the slip and at its shift,
  // pneumatic trail, and last the camber-free lateral force when it differs.
  const Curve<T> curves[kMaxCurves] = {lat.curve,
                                       {Bxa, Cxa, Exa, T(as + SHxa)},
                                       {Byk, Cyk, Eyk, T(kappa + SHyk)},
                                       {Byk, Cyk, Eyk, SHyk},
                                       {Bt, Ct, Et, alphaTeq},
                                       lat0.curve};
  T args[kMaxCurves];
  ShapeArgs(curves, camberFree ? kMaxCurves - 1 : kMaxCurves, args);
  const T Fy0 = LateralForce(t, q, lat, args[0]);
  const T Fy00 = camberFree ? Fy0 : LateralForce(t, q, lat0, args[5]);

  // Combined slip.
  const T Gxa = Max(T(cos(args[1]) / shiftWeightX), kMinWeight);
  const T Gyk = Max(T(cos(args[2]) / CosZ(args[3])), kMinWeight);
  Forces<T> out;
  out.Fx = Gxa * Fx0;
  out.Fy = Gyk * Fy0 + SVyk;
  out.Mx = OverturningCouple(t, q, k.overturn, out.Fy);

  // Aligning torque at the equivalent slip angles.
  const T trail = Dt * cos(args[4]) * cosAlphaP * t.LFZO * q.rSmooth;
  const T Mzr = Dr * CosAtan(T(Br * alphaReq)) * q.rSmooth;
  const T FyP = Gyk * Fy00;
  const T s = R0 * (t.SSZ1 + t.SSZ2 * out.Fy * t.invFNOMIN + (t.SSZ3 + t.SSZ4 * dfz) * g) * t.LS;
  out.Mz = -trail * FyP + Mzr + s * out.Fx;

  out.My = RollingMoment(t, pr, FzU, rollLoad, kappaU, g, q.Vx, out.Fx);
  return out;
}

// The steady state at the load Fz (N, not negative), slip kappa, slip angle
// alpha (rad), camber gamma (rad) and speed Vx (m/s) with the pressure
// factors pr and the friction scalings lmux, lmuy (LMUX and LMUY times the
// road friction; lmuy not 0): the tire's evaluation without relaxation and
// without the low-speed reductions and range limits.
template <class P, class T>
Forces<T> MF6_Steady(const P &t, const Pressure<T> &pr, const T &Fz, const T &kappa, const T &alpha, const T &gamma,
                     const T &Vx, const T &lmux, const T &lmuy) {
  using std::sin;
  Point<T> q{};
  q.Fz = Fz;
  q.dfz = (Fz - t.Fz0) * t.invFz0;
  q.pr = &pr;
  // The slip in the rolling direction, as the tire's evaluation takes it.
  q.kappa = Select(Vx < 0.0, T(-kappa), kappa);
  q.gamma = gamma;
  q.gammaS = t.starred ? T(sin(gamma)) : gamma;
  q.Vx = Vx;
  q.lmux = lmux;
  q.lmuy = lmuy;
  q.invLmuy = 1.0 / lmuy;
  q.rSmooth = T(1);
  const LoadTerms<T> k = MF6_LoadTerms(t, q);
  return MF6_Forces(t, q, k, alpha, Fz, RollingLoad(t, Fz), q.kappa, Fz);
}

}  // namespace mf6

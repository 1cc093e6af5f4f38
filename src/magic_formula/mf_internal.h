#pragma once

// Inside of the Magic Formula tire kind, shared by its 5.2 and 6.x
// evaluations: the instance record, the inputs and outputs of one evaluation
// and the steps both evaluations take.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "rolbench/framework/tire.h"
#include "rolbench/infofile/infofile.h"
#include "rolbench/magic_formula/mf6_equations.h"

namespace mf {

// The 5.2 equations keep their denominators and weights away from zero as the 6.x ones do.
using mf6::kEps;
using mf6::kMinWeight;
// Time step of an evaluation at the relaxed state (the rig's direct steady
// state): every lag takes its target.
constexpr double kRelaxedStep = std::numeric_limits<double>::infinity();
// Wheel load used for a lifted (negative-load) 5.2 tire, N.
constexpr double kLiftedFz = 1e-8;

// Equations a tire evaluates with, from FITTYP of the property file.
enum MFVersion {
  MFV_52 = 52,  // FITTYP 5, 6, 21, any other value, or none
  MFV_61 = 61,
  MFV_62 = 62,  // the force and moment equations of 6.1
};

// Factors of the 6.x equations that depend on the inflation pressure alone,
// set with the pressure (MF6_SetPressure) so that an evaluation only uses them.
using MF6Pressure = mf6::Pressure<double>;

struct MFTire;

// A number of the parameter set (a mandatory one in the key tables below) and
// the field it goes to.
struct KeyField {
  const char *key;
  double MFTire::*field;
};

// An optional number of the parameter set, the field it goes to and its default.
struct KeyDefault {
  const char *key;
  double MFTire::*field;
  double def;
};

// One Magic Formula tire: the common record, the model switches, the
// coefficients under their property-file names (SI units, angles in rad) and
// the evaluation state. A coefficient record of the 6.x equations
// (mf6_equations.h) with the field names of MF6Coefficients.
struct MFTire {
  TireCommon tc;  // common tire parameters, first (TIRE_COMMON_FIRST in mf_tire.cc)

  int mirror;  // 1 when the characteristics are mirrored to the other side
  int version;  // MFVersion
  long FITTYPE, USE_MODE;
  double MFSAFE1, MFSAFE2, MFSAFE3, VXLOW;
  double Re;  // effective rolling radius of the last evaluation, m

  // State of the last evaluation.
  double Fz, kappa, alpha, gamma, LMUXr, LMUYr;
  double lagKappa, lagAlpha;  // relaxation states of slip and slip angle
  double Fx, Fy, Mx, My, Mz;

  // Dimensions and vertical.
  double UNLOADED_RADIUS, WIDTH, RIM_RADIUS, RIM_WIDTH, ASPECT_RATIO;
  double VERTICAL_STIFFNESS, VERTICAL_DAMPING, BREFF, DREFF, FREFF, FNOMIN;
  // Longitudinal, pure slip.
  double PCX1, PDX1, PDX2, PDX3, PEX1, PEX2, PEX3, PEX4, PKX1, PKX2, PKX3, PHX1, PHX2, PVX1, PVX2;
  // Lateral, pure slip.
  double PCY1, PDY1, PDY2, PDY3, PEY1, PEY2, PEY3, PEY4, PKY1, PKY2, PKY3, PHY1, PHY2, PHY3;
  double PVY1, PVY2, PVY3, PVY4;
  // Aligning, pure slip.
  double QBZ1, QBZ2, QBZ3, QBZ4, QBZ5, QBZ6, QBZ9, QBZ10, QCZ1;
  double QDZ1, QDZ2, QDZ3, QDZ4, QDZ6, QDZ7, QDZ8, QDZ9;
  double QEZ1, QEZ2, QEZ3, QEZ4, QEZ5, QHZ1, QHZ2, QHZ3, QHZ4;
  // Overturning and rolling resistance.
  double QSX1, QSX2, QSX3;
  double QSY1, QSY2, QSY3, QSY4, LONGVL;
  // Combined slip.
  double RBX1, RBX2, RCX1, RHX1, REX1, REX2;
  double RBY1, RBY2, RBY3, RCY1, RHY1, RVY1, RVY2, RVY3, RVY4, RVY5, RVY6, REY1, REY2, RHY2;
  double SSZ1, SSZ2, SSZ3, SSZ4;
  // Relaxation.
  double PTX1, PTX2, PTX3, PTY1, PTY2, QTZ1, MBELT;
  // Scaling factors.
  double LFZO, LFZ0, LCX, LMUX, LEX, LKX, LHX, LVX, LGAX, LCY, LMUY, LEY, LKY, LHY, LVY, LGAY;
  double LRES, LTR, LGAZ, LMX, LVMX, LMY, LXAL, LYKA, LVYKA, LS, LSGKP, LSGAL, LGYR;
  // Valid ranges.
  double ALPMIN, ALPMAX, CAMMIN, CAMMAX, KPUMIN, KPUMAX, FZMIN, FZMAX;

  // Magic Formula 6.x only (zero for a 5.2 tire).
  int starred;    // 1: slip angle tan α and camber sin γ inside the equations; 0: α and γ
  int clampE;     // 1: every curvature factor E at most 1
  int limitMode;  // 1: low-speed reductions and range limits before the equations
  double INFLPRES, NOMPRES, PRESMIN, PRESMAX;  // inflation pressures, Pa
  double p;                                     // pressure the tire runs at, Pa
  MF6Pressure press;         // pressure terms at p
  MF6Pressure pressLimited;  // the same at p held in [PRESMIN, PRESMAX] (limit mode)
  double PPX1, PPX2, PPX3, PPX4, RBX3;
  double PEY5, PKY4, PKY5, PKY6, PKY7, PPY1, PPY2, PPY3, PPY4, PPY5, RBY4;
  double QDZ10, QDZ11, PPZ1, PPZ2;
  double QSX4, QSX5, QSX6, QSX7, QSX8, QSX9, QSX10, QSX11, QSX12, QSX13, QSX14, PPMX1;
  double QSY5, QSY6, QSY7, QSY8;
  double LKYC, LKZC, LMP;
  double Q_RE0, Q_V1, PFZ1;
  double LONGITUDINAL_STIFFNESS, LATERAL_STIFFNESS, PCFX1, PCFX2, PCFX3, PCFY1, PCFY2, PCFY3;

  int rollMode;  // 1 when QSY1 and QSY2 are both 0: rolling resistance from the longitudinal force shifts (5.2)
  StandStill ss;

  // Every coefficient New read for the tire's equations, in reading order;
  // MF_GetCoefficients hands them out under their property-file names.
  std::vector<KeyField> read;

  // Load-independent products and reciprocals, set once by New so that an
  // evaluation divides only where it must.
  double Fz0;             // scaled nominal load FNOMIN · LFZ0, N
  double invFz0;          // 1 / Fz0, 1/N
  double invFNOMIN;       // 1 / FNOMIN, 1/N
  double compliance;      // FNOMIN / VERTICAL_STIFFNESS, m
  double R0perFz0;        // UNLOADED_RADIUS / Fz0, m/N
  double invPKY2Fz0;      // 1 / (PKY2 · Fz0), 1/N
  double invPTY2Fz0;      // 1 / (PTY2 · Fz0), 1/N
  double invLONGVL;       // 1 / LONGVL, s/m
};

// The mandatory keys the 5.2 and 6.x fits share, in the order they are read.
// Dimensions.
inline constexpr KeyField kDimensionKeys[] = {
    {"Dim.UNLOADED_RADIUS", &MFTire::UNLOADED_RADIUS},
    {"Dim.WIDTH", &MFTire::WIDTH},
    {"Dim.RIM_RADIUS", &MFTire::RIM_RADIUS},
    {"Dim.RIM_WIDTH", &MFTire::RIM_WIDTH},
};
// Longitudinal, pure slip.
inline constexpr KeyField kLongPureKeys[] = {
    {"Long.PCX1", &MFTire::PCX1},
    {"Long.PDX1", &MFTire::PDX1},
    {"Long.PDX2", &MFTire::PDX2},
    {"Long.PEX1", &MFTire::PEX1},
    {"Long.PEX2", &MFTire::PEX2},
    {"Long.PEX3", &MFTire::PEX3},
    {"Long.PEX4", &MFTire::PEX4},
    {"Long.PKX1", &MFTire::PKX1},
    {"Long.PKX2", &MFTire::PKX2},
    {"Long.PKX3", &MFTire::PKX3},
    {"Long.PHX1", &MFTire::PHX1},
    {"Long.PHX2", &MFTire::PHX2},
    {"Long.PVX1", &MFTire::PVX1},
    {"Long.PVX2", &MFTire::PVX2},
};
// Lateral, pure slip, up to the 5.2-only PHY3.
inline constexpr KeyField kLatPureKeys[] = {
    {"Lat.PCY1", &MFTire::PCY1},
    {"Lat.PDY1", &MFTire::PDY1},
    {"Lat.PDY2", &MFTire::PDY2},
    {"Lat.PDY3", &MFTire::PDY3},
    {"Lat.PEY1", &MFTire::PEY1},
    {"Lat.PEY2", &MFTire::PEY2},
    {"Lat.PEY3", &MFTire::PEY3},
    {"Lat.PEY4", &MFTire::PEY4},
    {"Lat.PKY1", &MFTire::PKY1},
    {"Lat.PKY2", &MFTire::PKY2},
    {"Lat.PKY3", &MFTire::PKY3},
    {"Lat.PHY1", &MFTire::PHY1},
    {"Lat.PHY2", &MFTire::PHY2},
};
// Lateral, pure slip, after PHY3.
inline constexpr KeyField kLatPureShiftKeys[] = {
    {"Lat.PVY1", &MFTire::PVY1},
    {"Lat.PVY2", &MFTire::PVY2},
    {"Lat.PVY3", &MFTire::PVY3},
    {"Lat.PVY4", &MFTire::PVY4},
};
// Aligning, pure slip.
inline constexpr KeyField kAlignPureKeys[] = {
    {"Align.QBZ1", &MFTire::QBZ1},
    {"Align.QBZ2", &MFTire::QBZ2},
    {"Align.QBZ3", &MFTire::QBZ3},
    {"Align.QBZ4", &MFTire::QBZ4},
    {"Align.QBZ5", &MFTire::QBZ5},
    {"Align.QBZ9", &MFTire::QBZ9},
    {"Align.QBZ10", &MFTire::QBZ10},
    {"Align.QCZ1", &MFTire::QCZ1},
    {"Align.QDZ1", &MFTire::QDZ1},
    {"Align.QDZ2", &MFTire::QDZ2},
    {"Align.QDZ3", &MFTire::QDZ3},
    {"Align.QDZ4", &MFTire::QDZ4},
    {"Align.QDZ6", &MFTire::QDZ6},
    {"Align.QDZ7", &MFTire::QDZ7},
    {"Align.QDZ8", &MFTire::QDZ8},
    {"Align.QDZ9", &MFTire::QDZ9},
    {"Align.QEZ1", &MFTire::QEZ1},
    {"Align.QEZ2", &MFTire::QEZ2},
    {"Align.QEZ3", &MFTire::QEZ3},
    {"Align.QEZ4", &MFTire::QEZ4},
    {"Align.QEZ5", &MFTire::QEZ5},
    {"Align.QHZ1", &MFTire::QHZ1},
    {"Align.QHZ2", &MFTire::QHZ2},
    {"Align.QHZ3", &MFTire::QHZ3},
    {"Align.QHZ4", &MFTire::QHZ4},
};
// Longitudinal, combined slip.
inline constexpr KeyField kLongCombinedKeys[] = {
    {"Long.RBX1", &MFTire::RBX1},
    {"Long.RBX2", &MFTire::RBX2},
    {"Long.RCX1", &MFTire::RCX1},
    {"Long.RHX1", &MFTire::RHX1},
};
// Lateral, combined slip.
inline constexpr KeyField kLatCombinedKeys[] = {
    {"Lat.RBY1", &MFTire::RBY1},
    {"Lat.RBY2", &MFTire::RBY2},
    {"Lat.RBY3", &MFTire::RBY3},
    {"Lat.RCY1", &MFTire::RCY1},
    {"Lat.RHY1", &MFTire::RHY1},
    {"Lat.RVY1", &MFTire::RVY1},
    {"Lat.RVY2", &MFTire::RVY2},
    {"Lat.RVY3", &MFTire::RVY3},
    {"Lat.RVY4", &MFTire::RVY4},
    {"Lat.RVY5", &MFTire::RVY5},
    {"Lat.RVY6", &MFTire::RVY6},
};
// Aligning, combined slip.
inline constexpr KeyField kAlignCombinedKeys[] = {
    {"Align.SSZ1", &MFTire::SSZ1},
    {"Align.SSZ2", &MFTire::SSZ2},
    {"Align.SSZ3", &MFTire::SSZ3},
    {"Align.SSZ4", &MFTire::SSZ4},
};

// Inputs of one evaluation after the slip computation: wheel load, slips and
// camber of the data's side, and the friction scalings of this road; V is
// double, or a lane type of several points (see mf52_equations.h).
template <class V>
struct CalcInputT {
  V Fz;       // wheel load the equations see, N
  V dfz;      // relative load change (Fz − Fz0') / Fz0'
  V kappa;    // longitudinal slip
  V alpha;    // slip angle, rad
  V gamma;    // camber, rad
  V lmux;     // LMUX times the road friction
  V lmuy;     // LMUY times the road friction
  V invLmuy;  // 1 / lmuy, kept finite
};
using CalcInput = CalcInputT<double>;

// Forces and moments of one evaluation in the data's frame, before the
// rolling-resistance sign of the 5.2 tire and the mirroring.
template <class V>
struct CalcOutputT {
  V Fx, Fy, Mx, My, Mz;
  int signedMy;  // 1 when My already carries its ISO sign (6.x), 0 when it is the 5.2 magnitude
};
using CalcOutput = CalcOutputT<double>;

// A tire property file's key of the internal key, e.g. "PHY3 in [LATERAL_COEFFICIENTS]"
// for Lat.PHY3; empty for keys that do not come from a property file.
std::string PropertyFileKey(const char *key);

// Reads a mandatory number like InfoKey_Dbl; a missing key is reported in
// EC_Init with the internal key and, on one more line, the property file's
// own key and file name tirName (when there is one).
double ReadMandatoryKey(tInfo *params, const char *key, const std::string &tirName);

// Reads each optional number into its field, the default when the key is
// missing or has no value, and notes it in t.read.
void ReadOptional(tInfo *params, MFTire &t, std::initializer_list<KeyDefault> keys);

// Upper limit first, then the lower one, so a reversed range ends at lo.
double Clamp(double x, double lo, double hi);

// +1 for x >= 0, -1 otherwise.
inline double Sgn(double x) { return x >= 0 ? 1.0 : -1.0; }

// x at most hi, at least lo: the 6.x equations' choices, which a lane type overloads.
using mf6::Max;
using mf6::Min;

// Elementary functions that skip the library call for a zero argument, whose
// result is exact (atan(±0) = ±0, sin(±0) = ±0, cos(±0) = exp(±0) = 1). Used
// only where property files commonly zero the coefficient (the combined-slip
// shifts, PTX3, the slip-induced side force): a call on 0 costs as much as a
// real one, while the test elsewhere would only add work.
inline double Atan(double x) { return x == 0 ? x : std::atan(x); }
inline double Sin(double x) { return x == 0 ? x : std::sin(x); }
inline double Cos(double x) { return x == 0 ? 1.0 : std::cos(x); }
inline double Exp(double x) { return x == 0 ? 1.0 : std::exp(x); }

// Argument of the outer sine or cosine of a Magic Formula curve:
// C·atan(B·x − E·(B·x − atan(B·x))).
template <class V>
V ShapeArg(const V &B, double C, const V &E, const V &x) {
  using std::atan;
  const V Bx = B * x;
  return C * atan(Bx - E * (Bx - atan(Bx)));
}

// Combined-slip weighting function: the cosine curve at x divided by its
// value at the shift, G = cos(C·atan(B·x − E·(B·x − atan(B·x)))) / (the same
// at shift), at least kMinWeight. Both curve points are evaluated side by
// side, which lets the processor overlap their elementary functions.
template <class V, class S, class Es>
V Weight(const V &B, double C, const Es &E, const V &x, const S &shift) {
  using std::atan;
  using std::cos;
  const V Bx = B * x, Bs = B * shift;
  const V innerX = atan(Bx), innerS = Atan(Bs);
  const V outerX = atan(Bx - E * (Bx - innerX)), outerS = Atan(Bs - E * (Bs - innerS));
  const V num = cos(C * outerX), den = Cos(C * outerS);
  return Max(num / den, kMinWeight);
}

// First-order lags of slip and slip angle with the relaxation lengths (m);
// reports the relaxed values to the caller and leaves them in in.
void Relax(MFTire &t, TireIF *IF, double dt, double sigmaKappa, double sigmaAlpha, CalcInput &in);

// Reads the 6.x coefficients (the 6.x key list with its defaults; a key with
// an empty value counts as absent) into the tire; missing mandatory keys
// count in InfoKey_ErrorCount.
void MF6_ReadCoefficients(tInfo *params, MFTire &t, const std::string &tirName);

// Sets the pressure the tire runs at (p <= 0: INFLPRES) and the rolling
// radius at nominal load and speed that goes with it; false, and nothing
// changed, when the pressure or its pressure terms are not finite.
bool MF6_SetPressure(MFTire &t, double p);

// Effective rolling radius of a 6.x tire at the wheel load Fz (N) and spin rate omega (rad/s), m.
double MF6_RollingRadius(const MFTire &t, double Fz, double omega);

// Effective rolling radius of a 6.x tire whose tread speed vRot (m/s) is
// imposed: the fixed point of Re = Re(ω) with ω = vRot / Re, m.
double MF6_TreadRadius(const MFTire &t, double Fz, double vRot);

// Longitudinal and lateral relaxation lengths (m) of a 6.x tire at load Fz
// (N) and camber gamma (rad), at the tire's pressure.
void MF6_RelaxationLengths(const MFTire &t, double Fz, double gamma, double *sigmaKappa, double *sigmaAlpha);

// Longitudinal slip stiffness Kxκ (N) and cornering stiffness Kyα (N/rad) of
// a 6.x tire at load Fz (N) and camber gamma (rad), at the tire's pressure.
void MF6_SlipStiffnesses(const MFTire &t, double Fz, double gamma, double *Kxk, double *Kya);

// The 6.x equations with the relaxation and, in limit mode, the low-speed
// reductions and range limits; in holds the relaxed point after.
CalcOutput MF6_Evaluate(MFTire &t, TireIF *IF, double dt, CalcInput &in);

}  // namespace mf

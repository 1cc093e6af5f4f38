#pragma once

// Magic Formula tire: the tire property file parser, the tire kind MF52
// (also registered as MF6) with its parameter set and checks, the steady-state
// combined-slip force and moment evaluation (the 5.2 equations, or the 6.1 and
// 6.2 ones with inflation pressure for FITTYP 61 and 62), the data record
// the utility completes its settings from, and the coefficients by name.

#include <cstdio>
#include <vector>

#include "rolbench/framework/tire.h"
#include "rolbench/infofile/infofile.h"

// Reads the tire property file and merges it into the parameter set, keys
// already present keeping their values, then checks the header: 0, or -1
// when the file cannot be opened or the header is refused (both reported in
// EC_General). The caller keeps ownership of the parameter set.
int TIR_Read(tInfo *params, const char *fname);

// Merges the open property file into the parameter set and sets FileIdent to
// "Veltrane-Tire-MagicFormula\t2"; syntax errors are warned about in
// EC_General under the file name fname. Always returns 0; the caller closes the file.
int TIR_Parse(tInfo *params, std::FILE *fp, const char *fname);

// Checks MDI_Header.FILE_TYPE, .FILE_VERSION, .FILE_FORMAT and
// Model.PROPERTY_FILE_FORMAT in this order: 0, or -1 after an EC_General
// error for the first entry refused.
int TIR_CheckHeader(tInfo *params);

// Registers the kinds MF6 and MF52 (versions 3, compatible down to 2) in class
// Tire with one shared record; returns 0, or the first negative code of
// Model_Register.
int MF_Register();

// The kind's New: builds an instance from the parameter set (reading the
// property file named by AdamsPropertyFile relative to dirName) or returns
// null after reporting in EC_Init. The instance belongs to the kind; release
// it with MF_Delete. Only FileIdent kind MF52 is accepted. The parameter set
// keeps the merged property-file keys and gets KinRollRadius, Radial.*,
// FLoadMax, NomWidth, NomRadius, AspectRatio and RimRadius written into it.
// A coefficient set that gives a force or torque that is not finite at one
// of MF_OrdinaryPoints is refused, naming the point.
void *MF_New(tInfo *params, const char *dirName, int tireNo, int side);

// An operating point on the test rig that every tire must take.
struct MFOrdinaryPoint {
  double load;   // wheel load as a share of FNOMIN, -
  double kappa;  // longitudinal slip, -
  double alpha;  // slip angle, rad
  double gamma;  // camber, rad
};

// Forward speed of the ordinary points, m/s (60 km/h).
constexpr double kMFOrdinarySpeed = 60 / 3.6;

// The ordinary points: half, one and one and a half FNOMIN, each with slips
// 0 and ±0.1, slip angles 0 and ±0.1 rad and cambers 0 and 0.05 rad.
const std::vector<MFOrdinaryPoint> &MF_OrdinaryPoints();

// The test-rig record of an ordinary point for a tire of nominal load FNOMIN, N.
TireIF MF_OrdinaryInput(const MFOrdinaryPoint &p, double FNOMIN);

// The kind's Calc: one evaluation step of the instance with time step dt, s.
// In the phase TP_TestRig the caller's vRot is the tread speed; in every
// other phase vRot becomes the effective rolling radius times omega.
// Allocates nothing; returns 0.
int MF_Calc(void *instance, TireIF *tireIF, double dt);

// The kind's Steady: one evaluation with slip and slip angle at their relaxed
// values; 1 (nothing changed) where the stand-still states apply (on the test rig at vx 0), else 0.
int MF_Steady(void *instance, TireIF *tireIF);

// The kind's SteadyMany: MF_Steady of every point, the 5.2 equations on
// vector lanes of several points (MF_Lanes), within 1e-12 relative of
// MF_Steady; the instance is left as after MF_Steady on the last point.
// Returns 0, or 1 (nothing changed) for a 6.x tire or a point at vx 0.
int MF_SteadyMany(void *instance, const TirePoints *points);

// The vector instructions of MF_SteadyMany, one choice for the process.
enum MFLanes {
  MFL_Widest = 0,  // the widest the processor has (the default)
  MFL_Scalar = 1,  // MF_Steady point by point
  MFL_Avx2 = 4,    // AVX2 and FMA, 4 points at a time
  MFL_Avx512 = 8,  // AVX-512F, 8 points at a time
};

// Chooses the lanes (for tests and benchmarks that compare them): false,
// and nothing changed, when the processor lacks them.
bool MF_UseLanes(int lanes);

// The lanes chosen: MFL_Scalar, MFL_Avx2 or MFL_Avx512.
int MF_Lanes();

// The kind's Delete: releases the instance; null is ignored.
void MF_Delete(void *instance);

// The kind's Copy: a new instance with the coefficients, pressure and states
// of the given one, released by MF_Delete.
void *MF_Copy(const void *instance);

// Tire data of a Magic Formula tire for the utility's settings completion and
// the caller API's parameters. SI units (m, N, N/m, N·s/m, rad) unless noted.
struct MFTireData {
  double NomDiameter;        // nominal diameter, 2 * Dim.UNLOADED_RADIUS, m
  double RimDiameter;        // rim diameter, 2 * Dim.RIM_RADIUS, m
  double RimWidth;           // rim width, Dim.RIM_WIDTH, m
  char Identity[128];        // tire identity text; always empty
  char PartNumber[128];      // part number text; always empty
  double UnloadedDiameter;   // unloaded diameter, 2 * Dim.UNLOADED_RADIUS, m
  double AspectRatio;        // (UNLOADED_RADIUS - RIM_RADIUS) / WIDTH, dimensionless (difference / 1000 when WIDTH is 0)
  double NomWidth;           // nominal width, Dim.WIDTH, m
  double KinRollRadius;      // effective rolling radius of the last evaluation (after New: at nominal load), m
  double Friction;           // friction factor, (Scale.LMUX + Scale.LMUY) / 2, dimensionless
  double VertStiffness;      // vertical stiffness, Vertical.VERTICAL_STIFFNESS, N/m
  double VertDamping;        // vertical damping, Vertical.VERTICAL_DAMPING, N·s/m
  double SlipMin, SlipMax;   // longitudinal slip range, Range.KPUMIN / KPUMAX, dimensionless
  double AlphaMin, AlphaMax;     // side-slip angle range, Range.ALPMIN / ALPMAX, rad
  double CamberMin, CamberMax;   // inclination angle range, Range.CAMMIN / CAMMAX, rad
  double FzMin, FzMax;           // wheel-load range, Range.FZMIN / FZMAX, N
  double LongRelaxLength;    // longitudinal relaxation length at nominal load, PTX1 · R0 · LSGKP, m (6.x: see below)
  double LatRelaxLength;     // lateral relaxation length at nominal load and zero camber,
                             // PTY1 · sin(2 · atan(1 / PTY2)) · R0 · LFZ0 · LSGAL, m; for 6.x both lengths
                             // come from the slip and carcass stiffnesses at FNOMIN and the tire's pressure
  int Version;               // equations the tire evaluates with: 52, 61 or 62
  double InflPres;           // inflation pressure the tire runs at, Pa; 0 for a 5.2 tire
  double PresMin, PresMax;   // pressure range of the fit, PRESMIN / PRESMAX, Pa; 0 for a 5.2 tire
  double SlipStiffness;       // longitudinal slip stiffness Kxκ (the slope B·C·D of Fx over slip at the
                              // curve's origin) at FNOMIN, zero camber and (6.x) the tire's pressure, N
  double CorneringStiffness;  // cornering stiffness Kyα (the slope of Fy over the slip angle there), same
                              // point, N/rad; negative for the usual negative PKY1
};

// Sets the inflation pressure (Pa) a Magic Formula 6.x tire runs at; p <= 0
// returns to the file's INFLPRES (NOMPRES when it has none). Returns 0, 1
// for a 5.2 tire, which has no pressure and is left as it is, or -1 (the
// pressure left as it was) when p is not finite or its pressure terms are not.
int MF_SetPressure(void *instance, double p);

// Zeroes the record and fills it from the instance (one made by MF_New).
void MF_GetTireData(const void *instance, MFTireData *data);

// One coefficient of a Magic Formula tire.
struct MFCoefficient {
  const char *name;  // its key in the tire property file without the section: "FNOMIN", "PCX1", "LMUX", ...;
                     // static text
  double value;      // the value the tire evaluates with: as read, or the default of an absent key; the angle
                     // limits in rad; PTX1 to PTX3 and PTY1 0 (PTY2 1) when USE_MODE switches relaxation off
};

// The coefficients of the instance (one made by MF_New) that its equations
// read (the 5.2 set, or the 6.x set with its own keys and defaults), in the
// order New reads them.
std::vector<MFCoefficient> MF_GetCoefficients(const void *instance);

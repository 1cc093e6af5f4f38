#pragma once

// Fitting a Magic Formula 6.1 tire to a measurement: the measurement's
// points, the staged bounded least-squares fit (Ceres Solver, derivatives of
// the program's own equations, mf6_equations.h), the figures that judge it,
// the property file that holds it and its report.

#include <string>
#include <vector>

#include "rolbench/magic_formula/mf6_equations.h"

// One measured point, ISO axes and signs as the rest of the program (SI units, angles in rad).
struct FitPoint {
  double Fz;      // wheel load, N
  double kappa;   // longitudinal slip
  double alpha;   // slip angle, rad
  double gamma;   // camber, rad
  double Vx;      // longitudinal speed, m/s; 0 when the file has none (the fit's LONGVL is used)
  double p;       // inflation pressure, Pa; 0 when the file has none (the start tire's NOMPRES)
  double F[5];    // measured Fx, Fy, Mz, Mx, My (N, N·m), in FitChannel order; unused when not measured
  bool has[5];    // which of F the point measures (a TYDEX lateral block has no Fx)
  int line;       // line of the point in its file
};

// The measured characteristics, in the order of FitPoint::F.
enum FitChannel { FC_Fx, FC_Fy, FC_Mz, FC_Mx, FC_My, FC_Count };

// Names of the channels ("Fx", ...), for messages and files.
extern const char *const kFitChannelNames[FC_Count];

// A measurement: its points and which channels it carries.
struct FitMeasurement {
  std::string file;
  std::vector<FitPoint> points;
  bool has[FC_Count] = {};  // channels measured at one point at least
  // The tire's dimensions as the measurement's constants give them (TYDEX
  // OVALLDIA / 2, NOMWIDTH, RIMDIAM / 2), m; 0 where it gives none.
  double unloadedRadius = 0, width = 0, rimRadius = 0;
};

// Reads a measurement: a TYDEX file (one whose first content line starts
// with "**") through the spline tire's reader, or else a CSV file in the
// columns of -eval (Fz, kappa, alpha, gamma, optional Vx and p) with the
// measured Fx, Fy, Mz and optional Mx, My (the first column of a name counts,
// so a results file of -eval is a measurement; lines starting with '#' are
// comments). A TYDEX block gives one point per row: LONGSLIP and SLIPANGL as
// the slips (a block with both is combined slip, a block with one holds the
// other at 0), INCLANGL as camber, FZ, FX, FY, MZ, MX, MY channels by their
// first letters, units and axes as the reader converts them; INFLPRES of its
// constants as every point's pressure, OVALLDIA, NOMWIDTH and RIMDIAM as the
// dimensions. Returns 0, or
// -1 after one EC_General error naming the file (and the line of a row that
// is not finite numbers, or the block without slip or load channel).
int Fit_ReadMeasurement(const std::string &file, FitMeasurement *m);

// A coefficient of the property file: section, key and value (SI units, rad).
struct FitCoefficient {
  std::string section;  // e.g. "LATERAL_COEFFICIENTS"
  std::string name;     // e.g. "PDY1"
  double value;
};

// The start values of every coefficient the written file holds when no
// start file is given: the reader's defaults of the optional keys and
// neutral passenger-car values of the mandatory ones.
std::vector<FitCoefficient> Fit_DefaultCoefficients();

// What the caller sets.
struct FitOptions {
  std::string startName;            // the start file's name for the comment block, empty for the defaults
  std::vector<FitCoefficient> start;  // start values by name over the defaults (a start file's coefficients)
  bool robust = false;              // Cauchy loss instead of squares: outliers count less
  int starred = 1;                  // the equations' slip-angle and camber measures (MF6.StarredSlip)
};

// How well one characteristic fits.
struct FitFigure {
  FitChannel channel;
  int n;              // points measured
  double rms;         // root-mean-square residual, N or N·m
  double peak;        // largest measured magnitude, N or N·m
  double r2;          // coefficient of determination
  double worst;       // largest residual magnitude, N or N·m
  int worstLine;      // its line in the measurement
};

// A fitted coefficient and what the solution says of it.
struct FitFitted {
  std::string name;
  std::string stage;     // "Fx0", "Fy0", "Mz0", "Fx combined", "Fy combined", "Mz combined", "Mx", "My"
  double value;
  double sigma;          // standard deviation from the covariance at the solution, NaN when not available
  bool atBound;          // ended at one of its shape-rule bounds
  bool poor;             // poorly determined: sigma above half the value's magnitude, or not available
};

// The outcome of a fit.
struct FitResult {
  std::vector<FitCoefficient> coefficients;  // every coefficient of the written file, fitted or not
  std::vector<FitFitted> fitted;             // the fitted ones, stage by stage
  std::vector<std::string> notFitted;        // one line for each part the data could not fit, and why
  std::vector<FitFigure> figures;            // one per measured channel
  mf6::MF6Coefficients<double> tire;         // the fitted tire's equation record
  int loads = 0, cambers = 0, pressures = 0, speeds = 0;  // load sweeps (Fit_LoadSweeps) and distinct values in the data
};

// Fits the measurement in stages (inputs frozen, then pure slip Fx0, Fy0,
// Mz0, then the combined-slip weights, then Mx and My where measured).
// Returns 0, or -1 after an EC_General error (no slip channel, a single load
// where load terms are asked for, fewer points than unknowns). Reports the
// figures in the log.
int Fit_Run(const FitMeasurement &m, const FitOptions &options, FitResult *result);

// The property file of the fit (CR LF line ends, 17 significant digits,
// [UNITS] before [INERTIA]), with a comment block on what was fitted from
// which data and when.
std::string Fit_PropertyFile(const FitMeasurement &m, const FitOptions &options, const FitResult &result);

// The report of the fit: an HTML page (self-contained, plots as inline SVG)
// when name ends in ".html" or ".htm", else JSON with the same figures.
std::string Fit_Report(const FitMeasurement &m, const FitResult &result, bool html);

// The lowest load (N) of each load sweep of the points, ascending: a load
// within 50 N or 2 % of the next lower one measured is of the same sweep.
std::vector<double> Fit_LoadSweeps(const std::vector<FitPoint> &points);

// The fitted tire's forces at a point, for the report and the tests.
mf6::Forces<double> Fit_Evaluate(const mf6::MF6Coefficients<double> &c, const FitPoint &pt);

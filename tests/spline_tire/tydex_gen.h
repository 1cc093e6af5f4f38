#pragma once

// Writes TYDEX measurement files from a known analytic tire, so that what the
// reader stores and what the fitting yields can be checked against the truth.
// Loads are written in kN, slip angles and inclination angles in deg,
// longitudinal slip in %, each sweep opened by a comment line.

#include <string>
#include <vector>

namespace tydexgen {

// The analytic tire (SI units: N, rad, -; N m for torques). Every
// characteristic is 0 at zero load and linear in the load at zero slip, like
// the synthetic points the fitting adds.
double Fx(double fz, double kappa);
double Fy(double fz, double alpha, double gamma);
double Mz(double fz, double alpha, double gamma);
double Mx(double fz, double alpha, double gamma);

// The reader's unit factor of deg.
constexpr double kDeg = 0.017453292;

// One measurement block: every combination of load, camber and slip is a row.
struct Block {
  bool lateral = true;              // SLIPANGL/FY/MZ/MX block, else LONGSLIP/FX
  std::vector<double> loadsKN;      // wheel loads, kN
  std::vector<double> slips;        // slip angles (deg) or longitudinal slips (%)
  std::vector<double> cambersDeg;   // inclination angles, deg; empty: no INCLANGL channel
  bool torques = true;              // lateral block with MZ and MX channels
  int valuesPerLine = 0;            // **MEASURDATA n; 0: a row is one line
  std::string axis;                 // suffix of the FZ/FX/FY/MZ/MX names ("", "W", ...)
};

// Number of rows of a block.
int Rows(const Block &b);

// The dimensions the constants give a 205/55 R16 tyre, in SI units.
constexpr double kRimDiameter = 16 * 0.0254;                      // RIMDIAM, m
constexpr double kDiameter = kRimDiameter + 2 * 0.55 * 0.205;     // OVALLDIA and NOMDIAME, m
constexpr double kRollRadius = 0.305;                             // KROLRAD, m

// A **CONSTANTS section in mixed units.
std::string Constants();

// A measurement file: header, comments, optional constants, the blocks, **END.
std::string MeasText(const std::vector<Block> &blocks, bool withConstants);

// A main file whose **DATA row names the files (as written in the cells).
std::string MainText(const std::vector<std::string> &files);

// The bundled example measurement examples/meas.tdx: a longitudinal block of
// slips -30 to 30 % and a lateral block of slip angles -6 to 6 deg at cambers
// -2 to 2 deg, both at 2, 4 and 6 kN, with the constants.
std::string ExampleMeasText();

// Writes text to path; false on failure.
bool WriteFile(const std::string &path, const std::string &text);

}  // namespace tydexgen

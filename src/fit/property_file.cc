// The fitted tire's property file: the field's layout with CR LF line ends
// (a common reader drops the last character of a line that ends in LF only)
// and every number with 17 significant digits, so it reads back exactly.

#include <ctime>
#include <string>

#include "rolbench/fit/fit.h"
#include "rolbench/log/log.h"

namespace {

// The sections in the order the file carries them; [UNITS] comes before
// [INERTIA] because MASS names a unit in one and a value in the other.
constexpr const char *kSectionOrder[] = {
    "MODEL", "DIMENSION", "OPERATING_CONDITIONS", "INERTIA", "VERTICAL", "STRUCTURAL",
    "INFLATION_PRESSURE_RANGE", "VERTICAL_FORCE_RANGE", "LONG_SLIP_RANGE", "SLIP_ANGLE_RANGE",
    "INCLINATION_ANGLE_RANGE", "SCALING_COEFFICIENTS", "LONGITUDINAL_COEFFICIENTS", "OVERTURNING_COEFFICIENTS",
    "LATERAL_COEFFICIENTS", "ROLLING_COEFFICIENTS", "ALIGNING_COEFFICIENTS",
};

void Line(std::string *out, const std::string &text) { *out += text + "\r\n"; }

}  // namespace

std::string Fit_PropertyFile(const FitMeasurement &m, const FitOptions &options, const FitResult &result) {
  std::string out;
  const std::time_t now = std::time(nullptr);
  char when[32] = "";
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
  Line(&out, "[MDI_HEADER]");
  Line(&out, "FILE_TYPE                = 'tir'");
  Line(&out, "FILE_VERSION             = 3");
  Line(&out, "FILE_FORMAT              = 'ASCII'");
  Line(&out, "!");
  Line(&out, Log_Format("! Magic Formula 6.1 tire fitted by rolbench on %s", when));
  Line(&out, Log_Format("! Measurement: '%s', %zu points, %d loads, %d cambers, %d pressures, %d speeds",
                        m.file.c_str(), m.points.size(), result.loads, result.cambers, result.pressures, result.speeds));
  Line(&out, "! Start values: " + (options.startName.empty() ? std::string("the built-in defaults")
                                                             : "'" + options.startName + "'"));
  std::string stage;
  for (const FitFitted &f : result.fitted) {
    if (f.stage != stage) {
      if (!stage.empty()) out += "\r\n";
      stage = f.stage;
      out += "! fitted in " + stage + ":";
    }
    out += " " + f.name;
  }
  if (!stage.empty()) out += "\r\n";
  for (const std::string &n : result.notFitted) Line(&out, "! not fitted: " + n);
  for (const FitFigure &f : result.figures) {
    Line(&out, Log_Format("! %s: RMS %.4g (%.3g %% of peak), R2 %.6f", kFitChannelNames[f.channel], f.rms,
                          f.peak > 0 ? 100 * f.rms / f.peak : 0.0, f.r2));
  }
  Line(&out, "!");
  Line(&out, "[UNITS]");
  Line(&out, "LENGTH                   = 'meter'");
  Line(&out, "FORCE                    = 'newton'");
  Line(&out, "ANGLE                    = 'radians'");
  Line(&out, "MASS                     = 'kg'");
  Line(&out, "TIME                     = 'second'");
  for (const char *section : kSectionOrder) {
    Line(&out, std::string("[") + section + "]");
    if (std::string(section) == "MODEL") {
      Line(&out, "FITTYP                   = 61");
      Line(&out, "PROPERTY_FILE_FORMAT     = 'USER'");
    }
    for (const FitCoefficient &c : result.coefficients) {
      if (c.section != section) continue;
      std::string key = c.name;
      key.resize(std::max<size_t>(key.size(), 24), ' ');
      Line(&out, Log_Format("%s = %.17g", key.c_str(), c.value + 0.0));
    }
  }
  return out;
}

/*
 * Produces TYDEX measurement files from analytic tire formulas, so that tests can call the same
 * formulas for the values they expect back. MeasText walks through the loads, cambers and slips of
 * each block, evaluates the formulas and prints one data point per combination. The formulas work
 * in N, rad and slip ratio, while the files use kN, degrees and percent, so the conversion happens
 * while writing. MainText builds a main file that refers to several measurement files.
 */
#include "tydex_gen.h"

#include <cmath>
#include <cstdio>

#include "support/files.h"

namespace tydexgen {
namespace {

// Cuts as well as fills, so an overlong text cannot push the next column out of place.
std::string Pad(const std::string &s, size_t width) {
  std::string r = s.substr(0, width);
  r.resize(width, ' ');
  return r;
}

// Channel line: name 1-10, description 11-40, unit 41-50, factor 51-60.
std::string Chan(const std::string &name, const std::string &text, const std::string &unit,
                 const std::string &factor) {
  // A blank factor disappears with the trailing spaces trimmed below, so such a line ends after
  // its unit.
  std::string l = Pad(name, 10) + Pad(text, 30) + Pad(unit, 10) + factor;
  while (!l.empty() && l.back() == ' ') l.pop_back();
  return l + "\n";
}

// The leading space keeps neighbouring values apart even when a number fills all 13 places.
std::string Num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, " %13.6f", v);
  return buf;
}

}  // namespace

// The bracket grows less than in proportion to load: at 4000 N it is 4400 - 240 = 4160 N. kappa is
// a ratio; at 0.12 the sine is almost 1, giving about 4158 N.
double Fx(double fz, double kappa) {
  return (1.1 * fz - 1.5e-5 * fz * fz) * std::sin(1.6 * std::atan(12.0 * kappa));
}

// Positive slip angle and positive camber both give a negative force.
double Fy(double fz, double alpha, double gamma) {
  return -(1.0 * fz - 2e-5 * fz * fz) * std::sin(1.4 * std::atan(8.0 * alpha)) -
         0.6 * fz * gamma;
}

double Mz(double fz, double alpha, double gamma) {
  return 0.03 * fz * std::sin(2.0 * std::atan(6.0 * alpha)) * std::cos(alpha) +
         0.2 * fz * gamma;
}

double Mx(double fz, double alpha, double gamma) {
  return 0.01 * fz * std::sin(alpha) + 0.05 * fz * gamma;
}

// Counts data points, not text lines. No cambers counts as one, matching the single sweep at
// camber 0 in MeasText.
int Rows(const Block &b) {
  const size_t nc = b.cambersDeg.empty() ? 1 : b.cambersDeg.size();
  return static_cast<int>(b.loadsKN.size() * nc * b.slips.size());
}

// A 205/55 R16 passenger-car tyre: rim 16 in = 406.4 mm, section height
// 0.55 x 205 mm = 112.75 mm, so a diameter of 406.4 + 2 x 112.75 = 631.9 mm;
// a rolling radius of 0.305 m gives 1000 m / (2 pi x 0.305 m) = 522 turns per km.
std::string Constants() {
  // The units are mixed on purpose for the reader to convert: 250 N/mm, for example, must come
  // back as 250000 N/m.
  return "**CONSTANTS\n"
         "OVALLDIA  Overall diameter              mm        631.9\n"
         "NOMDIAME  Nominal diameter              mm        631.9\n"
         "RIMDIAM   Nominal rim diameter          in        16\n"
         "RIMWIDTH  Rim width                     in        6.5\n"
         "NOMWIDTH  Nominal section width         mm        205\n"
         "ASPRATIO  Nominal aspect ratio          %         55\n"
         "KROLRAD   Rolling radius                m         0.305     1.0\n"
         "ITVS      Vertical tyre stiffness       N/mm      250\n"
         "INFLPRES  Inflation pressure            bar       2.2\n"
         "INTYTEMP  Internal tyre air temperature deg C     20\n"
         "IDENTITY  Tyre identity                           analytic test tyre\n";
}

std::string MeasText(const std::vector<Block> &blocks, bool withConstants) {
  std::string t = "! analytic test tire, written by the test-data generator\n"
                  "**HEADER\n"
                  "RELEASE   Release of TYDEX format                 1.3\n"
                  "**COMMENTS\n"
                  "Analytic characteristics, not measurements.\n";
  if (withConstants) t += Constants();
  for (const Block &b : blocks) {
    // The channel lines written here must keep the order in which the values are pushed below:
    // slip, camber if present, load, then forces and torques.
    const bool incl = !b.cambersDeg.empty();
    t += "**MEASURCHANNELS\n";
    if (b.lateral) t += Chan("SLIPANGL", "Slip angle", "deg", "1.0");
    else t += Chan("LONGSLIP", "Longitudinal slip", "%", "");
    if (incl) t += Chan("INCLANGL", "Inclination angle", "deg", "1.0");
    // The wheel load's factor field is left blank on purpose: it counts as 1.
    t += Chan("FZ" + b.axis, "Wheel load", "kN", "          ");
    if (b.lateral) {
      t += Chan("FY" + b.axis, "Lateral force", "N", "1.0");
      if (b.torques) {
        t += Chan("MZ" + b.axis, "Aligning torque", "Nm", "1.0");
        t += Chan("MX" + b.axis, "Overturning moment", "Nm", "1.0");
      }
    } else {
      t += Chan("FX" + b.axis, "Longitudinal force", "N", "1.0");
    }
    t += "**MEASURDATA";
    if (b.valuesPerLine > 0) t += std::string(" ") + std::to_string(b.valuesPerLine);
    t += "\n";
    // Without a camber list the sweep runs once at 0 degrees, and no camber column is written.
    const std::vector<double> cambers = incl ? b.cambersDeg : std::vector<double>{0.0};
    for (double load : b.loadsKN) {
      for (double camber : cambers) {
        t += std::string("! FZ ") + std::to_string(load) + std::string(" kN, camber ") + std::to_string(camber) + " deg\n";
        for (double slip : b.slips) {
          const double fz = load * 1000.0;
          const double g = camber * kDeg;
          std::vector<double> v;
          v.push_back(slip);
          if (incl) v.push_back(camber);
          v.push_back(load);
          if (b.lateral) {
            const double a = slip * kDeg;
            v.push_back(Fy(fz, a, g));
            if (b.torques) {
              v.push_back(Mz(fz, a, g));
              v.push_back(Mx(fz, a, g));
            }
          } else {
            v.push_back(Fx(fz, slip * 0.01));
          }
          // A point may span several lines, but the next one starts on a new line. With 6 values
          // and 4 per line, the lines hold 4 and 2.
          const size_t perLine = b.valuesPerLine > 0 ? b.valuesPerLine : v.size();
          for (size_t i = 0; i < v.size(); ++i) {
            t += Num(v[i]);
            if ((i + 1) % perLine == 0 || i + 1 == v.size()) t += "\n";
          }
        }
      }
    }
  }
  t += "**END\n";
  return t;
}

std::string MainText(const std::vector<std::string> &files) {
  std::string t = "! main file, written by the test-data generator\n"
                  "**HEADER\n"
                  "MEASID    Measurement identification              GEN-MAIN\n";
  t += Constants();
  t += "**CHANNELS\n";
  for (size_t i = 0; i < files.size(); ++i)
    t += Chan(std::string("FILE") + std::to_string(i + 1), "Measurement file", "-", "");
  t += "**DATA\n";
  // Names follow the order of the FILE channels and are separated by single blanks, so a name must
  // not contain one.
  for (size_t i = 0; i < files.size(); ++i) t += (i ? " " : "") + files[i];
  t += "\n**END\n";
  return t;
}

// Slip angles run from -6 to 6 degrees in steps of 0.25, which gives 3 * 5 * 49 = 735 lateral
// points; the longitudinal block adds 3 * 31 = 93.
std::string ExampleMeasText() {
  Block lat;
  lat.loadsKN = {2, 4, 6};
  for (int i = -24; i <= 24; ++i) lat.slips.push_back(0.25 * i);
  lat.cambersDeg = {-2, -1, 0, 1, 2};
  Block lon;
  lon.lateral = false;
  lon.loadsKN = {2, 4, 6};
  for (int i = -30; i <= 30; i += 2) lon.slips.push_back(i);
  return MeasText({lon, lat}, true);
}

bool WriteFile(const std::string &path, const std::string &text) { return WriteWholeFile(path, text); }

}  // namespace tydexgen

#include "scan_names.h"

#include <set>

#include "rolbench/log/log.h"

namespace {

// Decimals of the load and camber in a scan file name, where the points stay apart with them.
constexpr int kNameDecimals = 2;
// Beyond 17 decimals a double's text changes no more for values the names
// can tell apart; points closer than that are the same point.
constexpr int kMaxDecimals = 17;

// The number with the width of its usual form ("%+09.2f" for loads,
// "%+06.2f" for cambers) grown by the extra decimals.
std::string Fixed(double x, int width, int decimals) {
  return Log_Format("%+0*.*f", width + decimals - kNameDecimals, decimals, x);
}

constexpr int kLoadWidth = 9;
constexpr int kCamberWidth = 6;

// Fewest decimals (at least the usual 2) that give distinct points of
// the axis distinct texts; equal points need no telling apart.
int DecimalsFor(double count, double min, double step, int width) {
  std::set<double> points;
  for (long k = 0; k < count; k++) points.insert(min + k * step);
  int d = kNameDecimals;
  for (; d < kMaxDecimals; d++) {
    std::set<std::string> texts;
    for (double x : points) texts.insert(Fixed(x, width, d));
    if (texts.size() == points.size()) break;
  }
  return d;
}

}  // namespace

ScanNameDecimals ScanNames_Decimals(double loadCount, double loadMin, double loadStep, double camberCount,
                                    double camberMin, double camberStep) {
  const ScanNameDecimals d{DecimalsFor(loadCount, loadMin, loadStep, kLoadWidth),
                           DecimalsFor(camberCount, camberMin, camberStep, kCamberWidth)};
  if (d.load > kNameDecimals || d.camber > kNameDecimals) {
    Log_Message("Scan file names carry %d decimals of the load and %d of the camber (rad) to keep them apart\n",
                d.load, d.camber);
  }
  return d;
}

std::string ScanNames_LoadCamber(double Fz, double camber, const ScanNameDecimals &d) {
  return "Fz" + Fixed(Fz, kLoadWidth, d.load) + "_Camber" + Fixed(camber, kCamberWidth, d.camber);
}

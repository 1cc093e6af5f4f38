/*
 * Turns a unit text into its SI factor by walking a constant table, and reports an unknown text
 * through the library's message call and error flag.
 */
#include "units.h"

#include <string>

#include "rolbench/spline_tire/tevtire.h"
#include "text.h"

namespace {

// One multiplication is the whole conversion: 90 km/h times 1/3.6 gives 25 m/s. There is no place
// for an offset.
struct UnitFactor {
  const char *unit;
  double factor;
};

// Compared in this order; the first match wins.
constexpr UnitFactor kUnits[] = {
    {"", 1.0},         {"m", 1.0},          {"rad", 1.0},      {"m/s", 1.0},
    {"rad/s", 1.0},    {"m/s2", 1.0},       {"rad/s2", 1.0},   {"1/m", 1.0},
    {"N", 1.0},        {"Nm", 1.0},         {"N/m", 1.0},      {"kg", 1.0},
    {"kgm2", 1.0},     {"K", 1.0},          {"Pa", 1.0},       {"-", 1.0},
    {"min", 60.0},     {"kN", 1000.0},      {"kNm", 1000.0},   {"daNm", 10.0},
    {"in*lbf", 0.112985}, {"ft*lbf", 1.355818}, {"N/mm", 1000.0},
    {"lbf/in", 175.12598}, {"lbf/ft", 14.593832}, {"km/h", 1.0 / 3.6},
    {"mph", 0.44704},  {"ft/s", 0.3048},    {"in/s", 0.0254},  {"mm", 0.001},
    {"km", 1000.0},    {"in", 0.0254},      {"inch", 0.0254},  {"yd", 0.9144},
    {"yard", 0.9144},  {"mile", 1609.34},   {"deg", 0.017453292},
    {"deg/s", 0.017453292}, {"deg/s2", 0.017453292}, {"deg C", 1.0},
    {"lb", 0.4535924}, {"bar", 100000.0},   {"hPa", 100.0},    {"kPa", 1000.0},
    {"MPa", 1000000.0}, {"lbf/in2", 6894.76}, {"psi", 6894.76}, {"%", 0.01},
    {"1/s", 6.28318530718}, {"1/min", 0.10471975511966666}, {"Hz", 6.28318530718},
};

}  // namespace

double unit2si(std::string_view unit) {
  for (const UnitFactor &u : kUnits)
    if (tevtext::EqualNoCase(unit, u.unit)) return u.factor;
  // The view need not end in a zero byte, which %s relies on, so the message prints from a copy.
  const std::string text(unit);
  TevTire_Msg(TM_Fatal, "unknown unit:  %s (function unit2si)\n", text.c_str());
  TevTire_SetErrFlag(101);
  // Factor 1 is also the answer for known SI units, so it does not tell a failure apart; the error
  // flag does.
  return 1.0;
}

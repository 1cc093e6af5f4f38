#pragma once

// Unit conversion of TYDEX unit texts into SI factors.

#include <string_view>

// Returns the factor that brings a value given in `unit` (the trimmed unit
// field, compared without regard to ASCII case) into SI units (m, s, rad, N,
// kg, K, Pa). "deg C" gives 1: the parameter reader adds 273.15 itself.
// An unknown text gives the fatal message "unknown unit:  ..." and sets the
// library's error flag to 101, and the factor 1.
double unit2si(std::string_view unit);

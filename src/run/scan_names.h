#pragma once

// Load and camber parts of the scan file names of one run.

#include <string>

// Decimals the load and the camber get in one run's file names: 2 each, as
// the names usually carry, or more where two points of the run's axis would
// otherwise give the same text.
struct ScanNameDecimals {
  int load;    // decimals of the wheel load, N
  int camber;  // decimals of the camber, rad
};

// Chooses the decimals for the load points min + k * step (k < count, count
// compared as a double) and likewise the camber points; writes one log line
// when either needs more than 2.
ScanNameDecimals ScanNames_Decimals(double loadCount, double loadMin, double loadStep, double camberCount,
                                    double camberMin, double camberStep);

// The load and camber part "Fz+00000.00_Camber+00.00" of a file name: the
// load with 5 places before the point, the camber in radians with 2, each
// with its chosen decimals after it.
std::string ScanNames_LoadCamber(double Fz, double camber, const ScanNameDecimals &d);

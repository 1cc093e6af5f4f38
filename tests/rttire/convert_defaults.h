#pragma once

// Conversion settings as a plain utility run starts them: the command line's
// defaults for the tire properties and the grid of the conversion preset,
// offset corrections on, alpha correction off. Tests and benchmarks change
// what they need from here.

#include <string>

#include "rolbench/log/log.h"
#include "rolbench/rttire/convert.h"

inline ConvertSettings ConvertDefaults(const std::string &outFName) {
  constexpr double kDeg = 0.017453292;
  ConvertSettings cs{};
  cs.FLoad = {32, 0, 9000};
  cs.Slip = {128, -0.31, 0.31};
  cs.Alpha = {128, -31 * kDeg, 31 * kDeg};
  cs.Camber = {1, 0, 0};
  cs.vScan = 50 / 3.6;
  cs.AlphaCorr = 0;
  cs.OffCorrFx = cs.OffCorrFy = cs.OffCorrTz = 1;
  cs.muRoad = 1;
  cs.RadialStiffness = 2000000;
  cs.RadialDamping = 40000;
  cs.KinRollRadius = 0.295;
  cs.NomRadius = 0.31;
  cs.NomWidth = 0.2;
  cs.AspectRatio = 0.55;
  cs.FLoadMax = 9000;
  cs.LongFrcLength = 0.05;
  cs.SideFrcLength = 0.1;
  cs.AlignTrqLength = 0.1;
  cs.StandStillCLong = 0.01;
  cs.StandStillCSide = 0.2;
  cs.StandStillCAlign = 0.01;
  cs.RollResistKind = 1;
  cs.RollResistFactor = 0.01;
  cs.verbose = 0;
  cs.OutFName = outFName;
  cs.InInf = nullptr;
  cs.OutInf = nullptr;
  cs.SimTime = nullptr;
  cs.nErrorStart = Log_ErrorCount();
  return cs;
}

// TYDEX measurements as fit input: what the spline tire's reader makes of a
// block (units, axes, combined slip), the faults of a block, and a fit of a
// pure-lateral file.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "rolbench/fit/fit.h"
#include "support/log_capture.h"

namespace {

constexpr double kDeg = 0.017453292;  // the reader's factor of "deg"

std::string WriteTemp(const std::string &name, const std::string &text) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// A channel line: name in columns 1-10, unit in 41-50.
std::string Chan(std::string name, const std::string &unit) {
  name.resize(40, ' ');
  return name + unit + "\n";
}

std::string Tydex(const std::string &channels, const std::string &rows) {
  return "**HEADER\nRELEASE   Release of TYDEX format                 1.3\n**MEASURCHANNELS\n" + channels +
         "**MEASURDATA\n" + rows + "**END\n";
}

// A block with both slips is combined slip; units as the reader converts
// them, plain axes (force channels without a system letter) kept as measured.
TEST(FitTydex, CombinedBlockInSiUnits) {
  const std::string channels = Chan("LONGSLIP", "%") + Chan("SLIPANGL", "deg") + Chan("INCLANGL", "deg") +
                               Chan("FZ", "kN") + Chan("FX", "N") + Chan("FY", "kN") + Chan("MZ", "Nm");
  // Lines: 1 **HEADER, 2 RELEASE, 3 **MEASURCHANNELS, 4-10 channels, 11 **MEASURDATA, 12 the row.
  const std::string path = WriteTemp("fit_combined.tdx", Tydex(channels, "10 2 1 4 1500 -0.8 20\n"));
  LogCapture log;
  FitMeasurement m;
  ASSERT_EQ(Fit_ReadMeasurement(path, &m), 0) << log.text;
  ASSERT_EQ(m.points.size(), 1u);
  const FitPoint &p = m.points[0];
  EXPECT_DOUBLE_EQ(p.kappa, 0.1);
  EXPECT_DOUBLE_EQ(p.alpha, 2 * kDeg);
  EXPECT_DOUBLE_EQ(p.gamma, kDeg);
  EXPECT_DOUBLE_EQ(p.Fz, 4000);
  EXPECT_DOUBLE_EQ(p.F[FC_Fx], 1500);
  EXPECT_DOUBLE_EQ(p.F[FC_Fy], -800);
  EXPECT_DOUBLE_EQ(p.F[FC_Mz], 20);
  EXPECT_EQ(p.line, 12);
  EXPECT_TRUE(m.has[FC_Fx] && m.has[FC_Fy] && m.has[FC_Mz]);
  EXPECT_FALSE(m.has[FC_Mx] || m.has[FC_My]);
}

// Axis system W: load and lateral force are turned by the camber into the
// plain system and the camber torque moves to the contact point, as the
// lateral store has them; a longitudinal block in the same file keeps its
// lateral channels unmeasured.
TEST(FitTydex, AxisSystemWAsTheReaderConverts) {
  const std::string lat = Chan("SLIPANGL", "deg") + Chan("INCLANGL", "deg") + Chan("FZW", "N") + Chan("FYW", "N") +
                          Chan("MZW", "Nm") + Chan("MXW", "Nm");
  const std::string lon = Chan("LONGSLIP", "%") + Chan("FZW", "N") + Chan("FXW", "N");
  const std::string text = "**HEADER\n**CONSTANTS\n"
                           "KROLRAD   Rolling radius                m         0.3\n"
                           "**MEASURCHANNELS\n" + lat + "**MEASURDATA\n4 3 5000 -2000 30 100\n"
                           "**MEASURCHANNELS\n" + lon + "**MEASURDATA\n5 5000 1200\n**END\n";
  LogCapture log;
  FitMeasurement m;
  ASSERT_EQ(Fit_ReadMeasurement(WriteTemp("fit_axes.tdx", text), &m), 0) << log.text;
  ASSERT_EQ(m.points.size(), 2u);
  // Constants without diameter or pressure: the fit keeps its own.
  EXPECT_EQ(m.unloadedRadius, 0);
  EXPECT_EQ(m.points[0].p, 0);
  const double g = 3 * kDeg, c = std::cos(g), s = std::sin(g);
  const FitPoint &a = m.points[0];
  EXPECT_DOUBLE_EQ(a.Fz, c * 5000 - s * -2000);
  EXPECT_DOUBLE_EQ(a.F[FC_Fy], s * 5000 + c * -2000);
  EXPECT_DOUBLE_EQ(a.F[FC_Mz], 30 / c);
  EXPECT_DOUBLE_EQ(a.F[FC_Mx], (-2000 * c + 5000 * s) * 0.3 + 100);
  EXPECT_FALSE(a.has[FC_Fx]);
  const FitPoint &b = m.points[1];
  EXPECT_DOUBLE_EQ(b.kappa, 0.05);
  EXPECT_DOUBLE_EQ(b.alpha, 0);
  EXPECT_DOUBLE_EQ(b.F[FC_Fx], 1200);
  EXPECT_FALSE(b.has[FC_Fy] || b.has[FC_Mz]);
}

TEST(FitTydex, FaultsGetOneClearMessage) {
  struct Case {
    const char *name;
    std::string channels, rows, message;
  } cases[] = {
      {"noslip", Chan("FZ", "N") + Chan("FY", "N"), "4000 -500\n", "block 1: no slip channel (LONGSLIP or SLIPANGL)"},
      {"noload", Chan("SLIPANGL", "deg") + Chan("FY", "N"), "2 -500\n", "block 1: no load channel (FZ)"},
      {"nan", Chan("SLIPANGL", "deg") + Chan("FZ", "N") + Chan("FY", "N"), "2 4000 -500\n4 nan -900\n",
       "line 9: a value is not a finite number (channel 'FZ')"},
  };
  for (const Case &c : cases) {
    LogCapture log;
    FitMeasurement m;
    const std::string path = WriteTemp(std::string("fit_fault_") + c.name + ".tdx", Tydex(c.channels, c.rows));
    EXPECT_EQ(Fit_ReadMeasurement(path, &m), -1) << c.name;
    EXPECT_NE(log.text.find(path), std::string::npos) << log.text;
    EXPECT_NE(log.text.find(c.message), std::string::npos) << log.text;
  }
}

// A pure side-slip file fits Fy, Mz and Mx and says that it has no Fx, no My
// and no combined slip.
TEST(FitTydex, PureLateralFileFitsFyMzMxOnly) {
  const char *file = ROLBENCH_SHARED_DATA "/synthetic/lateral.tdx";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "synthetic measurements not found: " << file;
  LogCapture log;
  FitMeasurement m;
  ASSERT_EQ(Fit_ReadMeasurement(file, &m), 0) << log.text;
  FitResult r;
  ASSERT_EQ(Fit_Run(m, FitOptions{}, &r), 0) << log.text;
  // Four load sweeps, though the reader turns each cambered row's load by its camber.
  EXPECT_EQ(r.loads, 4);
  // The constants' overall diameter 0.8 m, width 235 mm, rim 16 inch and pressure 4.5 bar are the tire's.
  std::map<std::string, double> c;
  for (const FitCoefficient &k : r.coefficients) c[k.name] = k.value;
  EXPECT_DOUBLE_EQ(c.at("UNLOADED_RADIUS"), 0.4);
  EXPECT_DOUBLE_EQ(c.at("WIDTH"), 0.235);
  EXPECT_DOUBLE_EQ(c.at("RIM_RADIUS"), 8 * 0.0254);
  EXPECT_DOUBLE_EQ(c.at("NOMPRES"), 450000);
  std::map<FitChannel, FitFigure> fig;
  for (const FitFigure &f : r.figures) fig[f.channel] = f;
  ASSERT_EQ(fig.size(), 3u);
  for (FitChannel ch : {FC_Fy, FC_Mz, FC_Mx}) EXPECT_EQ(fig.count(ch), 1u) << kFitChannelNames[ch];
  for (const FitFitted &f : r.fitted) {
    EXPECT_TRUE(f.stage == "Fy0" || f.stage == "Mz0" || f.stage == "Mx") << f.name << " " << f.stage;
  }
  for (const char *said : {"not fitted, Fx0: Fx is not measured", "not fitted, My: My is not measured",
                           "not fitted, Fy combined: the measurement has no combined-slip points of Fy"}) {
    EXPECT_NE(log.text.find(said), std::string::npos) << said << "\n" << log.text;
  }
}

}  // namespace

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "rolbench/fit/fit.h"
#include "rolbench/infofile/infofile.h"
#include "rolbench/magic_formula/magic_formula.h"
#include "support/log_capture.h"

namespace {

const std::string kMeasurement = std::string(ROLBENCH_SOURCE_DIR) + "/examples/mf61_measurement.csv";

std::string WriteTemp(const std::string &name, const std::string &text) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

double Percent(const FitFigure &f) { return 100 * f.rms / f.peak; }

// Each fault of a measurement gets its one message.
TEST(FitMeasurement, FaultsGetOneClearMessage) {
  struct Case {
    const char *text;
    const char *message;
  } cases[] = {
      {"Fz,kappa,alpha,gamma,Fy\n4000,0,0.01,0,-500\n4000,0,nan,0,-600\n", "line 3: 'nan' is not a finite number"},
      {"Fz,kappa,alpha,Fy\n4000,0,0.01,-500\n", "no column 'gamma'"},
      {"Fz,kappa,alpha,gamma\n4000,0,0.01,0\n", "no measured channel"},
  };
  for (const Case &c : cases) {
    LogCapture log;
    FitMeasurement m;
    EXPECT_EQ(Fit_ReadMeasurement(WriteTemp("fit_fault.csv", c.text), &m), -1) << c.text;
    EXPECT_NE(log.text.find(c.message), std::string::npos) << log.text;
  }
}

TEST(FitRun, RefusesDataWithoutSlipOrWithTooFewPoints) {
  struct Case {
    const char *text;
    const char *message;
  } cases[] = {
      {"Fz,kappa,alpha,gamma,Fy\n4000,0,0,0,1\n5000,0,0,0,2\n", "has no slip"},
      {"Fz,kappa,alpha,gamma,Fy\n4000,0,0.01,0,-500\n4000,0,0.02,0,-900\n", "fewer than its 7 unknowns"},
  };
  for (const Case &c : cases) {
    LogCapture log;
    FitMeasurement m;
    ASSERT_EQ(Fit_ReadMeasurement(WriteTemp("fit_refuse.csv", c.text), &m), 0);
    FitResult r;
    EXPECT_EQ(Fit_Run(m, FitOptions{}, &r), -1);
    EXPECT_NE(log.text.find(c.message), std::string::npos) << log.text;
  }
}

// Loads within 50 N or 2 % of the next lower one are one sweep.
TEST(FitLoadSweeps, GapsSplitSweeps) {
  struct Case {
    std::vector<double> loads, starts;
  } cases[] = {
      {{}, {}},
      {{2045, 2000, 2030}, {2000}},              // gaps 30 and 15 N
      {{2000, 2100}, {2000, 2100}},              // 100 N, above 50 N and 2 % (42 N)
      {{10000, 10150}, {10000}},                 // 150 N, below 2 % (203 N)
      {{4000, 1990, 2010, 3950}, {1990, 3950}},  // two sweeps, out of order
  };
  for (const Case &c : cases) {
    std::vector<FitPoint> pts;
    for (double l : c.loads) {
      FitPoint p{};
      p.Fz = l;
      pts.push_back(p);
    }
    EXPECT_EQ(Fit_LoadSweeps(pts), c.starts);
  }
}

// The bundled measurement carries normal noise of 0.5 % of Fz on the forces:
// the fit stays within 1.5 % of the peak for Fx and Fy and 3 % for Mz.
TEST(FitRun, NoisyMeasurementFitsWithinTheNoise) {
  LogCapture log;
  FitMeasurement m;
  ASSERT_EQ(Fit_ReadMeasurement(kMeasurement, &m), 0);
  FitResult r;
  ASSERT_EQ(Fit_Run(m, FitOptions{}, &r), 0) << log.text;
  std::map<FitChannel, FitFigure> fig;
  for (const FitFigure &f : r.figures) fig[f.channel] = f;
  EXPECT_LT(Percent(fig.at(FC_Fx)), 1.5);
  EXPECT_LT(Percent(fig.at(FC_Fy)), 1.5);
  EXPECT_LT(Percent(fig.at(FC_Mz)), 3.0);
  // One pressure and one speed: their terms are kept and said so.
  EXPECT_NE(log.text.find("kept PPY1 PPY2 PPY3 PPY4 PPY5 (one pressure only)"), std::string::npos);
  EXPECT_NE(log.text.find("QSY3 QSY4 (one speed only)"), std::string::npos);
}

// The written file, read by the program's own reader, holds every
// coefficient to the last digit; it has the field's header and CR LF lines.
TEST(FitPropertyFile, ReadsBackExactly) {
  LogCapture log;
  FitMeasurement m;
  ASSERT_EQ(Fit_ReadMeasurement(kMeasurement, &m), 0);
  FitResult r;
  ASSERT_EQ(Fit_Run(m, FitOptions{}, &r), 0);
  const std::string text = Fit_PropertyFile(m, FitOptions{}, r);
  EXPECT_EQ(text.rfind("[MDI_HEADER]\r\nFILE_TYPE                = 'tir'\r\nFILE_VERSION             = 3\r\n", 0), 0u);
  EXPECT_LT(text.find("[UNITS]"), text.find("[INERTIA]"));
  EXPECT_NE(text.find("FITTYP                   = 61\r\n"), std::string::npos);
  const std::string path = WriteTemp("fit_readback.tir", text);
  std::unique_ptr<tInfo, void (*)(tInfo *)> params(Info_Create(), Info_Destroy);
  ASSERT_EQ(TIR_Read(params.get(), path.c_str()), 0) << log.text;
  const std::map<std::string, std::string> prefix = {
      {"LONGITUDINAL_COEFFICIENTS", "Long"}, {"LATERAL_COEFFICIENTS", "Lat"}, {"ALIGNING_COEFFICIENTS", "Align"},
      {"OVERTURNING_COEFFICIENTS", "OverTurn"}, {"ROLLING_COEFFICIENTS", "Roll"}, {"VERTICAL", "Vertical"},
      {"DIMENSION", "Dim"}, {"SCALING_COEFFICIENTS", "Scale"}};
  int compared = 0;
  for (const FitCoefficient &c : r.coefficients) {
    const auto p = prefix.find(c.section);
    if (p == prefix.end()) continue;
    const std::string key = p->second + "." + c.name;
    EXPECT_EQ(InfoKey_Dbl(params.get(), key.c_str()), c.value) << key;
    compared++;
  }
  EXPECT_GT(compared, 100);
}

}  // namespace

// Noise-free round trips: points of the program's own evaluation of a known
// 6.1 tire, over four loads, three cambers, pure and combined slip, fitted
// from the built-in start values, give back the forces and torques and the
// coefficients the points determine.

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <filesystem>

#include "rolbench/api/tire.h"
#include "rolbench/fit/fit.h"
#include "rolbench/infofile/infofile.h"
#include "rolbench/magic_formula/magic_formula.h"
#include "support/log_capture.h"

namespace {

struct Source {
  const char *file;
  double speed, pressure;  // the rig's, m/s and Pa
};

// The bundled example at its own pressure and speed; the public set at
// another pressure and speed, which the fit takes as its nominal ones.
const Source kSources[] = {
    {ROLBENCH_SOURCE_DIR "/examples/mf61_255_55R20.tir", 16.6, 260000},
    {ROLBENCH_SHARED_DATA "/public/tir/MagicFormula61_Parameters.tir", 20, 300000},
};

std::vector<rolbench::SteadyInput> Grid(const Source &s) {
  std::vector<rolbench::SteadyInput> in;
  auto add = [&](double Fz, double kappa, double alpha, double gamma) {
    in.push_back({Fz, kappa, alpha, gamma, s.speed, 1.0, s.pressure});
  };
  for (double Fz : {3000.0, 5000.0, 7000.0, 9000.0}) {
    for (double gamma : {-0.05, 0.0, 0.05}) {
      for (int i = 0; i < 25; i++) add(Fz, -0.3 + 0.025 * i, 0, gamma);
      for (int i = 0; i < 25; i++) add(Fz, 0, -0.26 + 0.26 / 12 * i, gamma);
      for (int i = 0; i < 7; i++) {
        for (int j = 0; j < 7; j++) {
          if (i != 3 && j != 3) add(Fz, -0.2 + 0.2 / 3 * i, -0.2 + 0.2 / 3 * j, gamma);
        }
      }
    }
  }
  return in;
}

FitMeasurement Measure(const Source &s) {
  rolbench::Tire tire;
  EXPECT_TRUE(tire.Load(s.file).ok());
  const std::vector<rolbench::SteadyInput> in = Grid(s);
  std::vector<rolbench::SteadyOutput> out(in.size());
  EXPECT_TRUE(tire.SteadyStates(in, out).ok());
  FitMeasurement m;
  m.file = s.file;
  for (size_t i = 0; i < in.size(); i++) {
    FitPoint p{};
    p.Fz = in[i].Fz;
    p.kappa = in[i].slip;
    p.alpha = in[i].alpha;
    p.gamma = in[i].camber;
    p.Vx = in[i].speed;
    p.p = in[i].pressure;
    const double F[FC_Count] = {out[i].Fx, out[i].Fy, out[i].Mz, out[i].Mx, out[i].My};
    for (int ch = 0; ch < FC_Count; ch++) {
      p.F[ch] = F[ch];
      p.has[ch] = true;
    }
    p.line = static_cast<int>(i) + 2;
    m.points.push_back(p);
  }
  for (bool &h : m.has) h = true;
  return m;
}

TEST(FitRoundTrip, NoiseFreePointsGiveBackTheForcesWithinATenthOfAPercent) {
  for (const Source &s : kSources) {
    // The public data lies beside the checkout; without it only the bundled example is fitted.
    if (!std::filesystem::exists(s.file)) continue;
    LogCapture log;
    const FitMeasurement m = Measure(s);
    FitResult r;
    ASSERT_EQ(Fit_Run(m, FitOptions{}, &r), 0) << log.text;
    ASSERT_EQ(r.figures.size(), 5u);
    for (const FitFigure &f : r.figures) {
      EXPECT_LT(f.rms, 1e-3 * f.peak) << s.file << " " << kFitChannelNames[f.channel];
    }
  }
}

// With the file's nominal load and unloaded radius (pressure and speed are
// the file's nominal ones) the coefficients of the pure-slip curves are the file's, up to the signs the equations cannot see
// (B and the cosine arguments' factors enter squared or in even functions).
TEST(FitRoundTrip, NoiseFreePointsGiveBackTheDeterminedCoefficients) {
  const Source &s = kSources[0];
  LogCapture log;
  const FitMeasurement m = Measure(s);
  std::unique_ptr<tInfo, void (*)(tInfo *)> file(Info_Create(), Info_Destroy);
  ASSERT_EQ(TIR_Read(file.get(), s.file), 0) << log.text;
  FitOptions options;
  options.start = {{"", "FNOMIN", InfoKey_Dbl(file.get(), "Vertical.FNOMIN")},
                   {"", "UNLOADED_RADIUS", InfoKey_Dbl(file.get(), "Dim.UNLOADED_RADIUS")}};
  FitResult r;
  ASSERT_EQ(Fit_Run(m, options, &r), 0) << log.text;
  for (const FitFigure &f : r.figures) EXPECT_LT(f.rms, 1e-3 * f.peak) << kFitChannelNames[f.channel];
  std::map<std::string, double> fitted;
  for (const FitFitted &f : r.fitted) fitted[f.name] = f.value;
  const std::map<std::string, std::string> coefficients = {
      {"PCX1", "Long"}, {"PDX1", "Long"}, {"PDX2", "Long"}, {"PDX3", "Long"}, {"PEX1", "Long"}, {"PKX1", "Long"},
      {"PKX2", "Long"}, {"PKX3", "Long"}, {"PCY1", "Lat"},  {"PDY1", "Lat"},  {"PDY2", "Lat"},  {"PDY3", "Lat"},
      {"PKY1", "Lat"},  {"PKY2", "Lat"},  {"PKY4", "Lat"},  {"PEY1", "Lat"},  {"RBX1", "Long"}, {"RBY1", "Lat"},
      {"QCZ1", "Align"}, {"QDZ1", "Align"}, {"QDZ2", "Align"}};
  for (const auto &[name, prefix] : coefficients) {
    const double truth = InfoKey_Dbl(file.get(), (prefix + "." + name).c_str());
    ASSERT_EQ(fitted.count(name), 1u) << name;
    EXPECT_NEAR(fitted[name], truth, 1e-6 * std::max(1.0, std::fabs(truth))) << name;
  }
}

}  // namespace

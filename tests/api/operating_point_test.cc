// Operating points where users go: low speeds, standing still and rolling
// backwards, through the library and through -eval, for the Magic Formula
// 5.2 and 6.1 tires.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "magic_formula/mf61_reference.h"
#include "rolbench/api/tire.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/program.h"
#include "support/temp_folder.h"

namespace {

const std::string kExamples = std::string(ROLBENCH_SOURCE_DIR) + "/examples/";
const std::string kMF61 = kExamples + "mf61_255_55R20.tir";
const std::string kMF52 = kExamples + "mf52_205_60R15.tir";

struct Result {
  double Fx, Fy, Mz;
};

// The points of an -eval run (columns Fz, kappa, alpha, gamma, Vx), or an
// empty list when the run failed; message gets the run's output.
std::vector<Result> Eval(const std::string &tire, const std::vector<mf61ref::Point> &points, std::string *message) {
  const TempFolder dir;
  std::string text = "Fz,kappa,alpha,gamma,Vx\n";
  for (const mf61ref::Point &q : points) {
    std::ostringstream row;
    row.precision(17);
    row << q.Fz << "," << q.kappa << "," << q.alpha << "," << q.gamma << "," << q.Vx << "\n";
    text += row.str();
  }
  const std::string in = dir.Write("points.csv", text), out = (dir.path() / "res.csv").string();
  const ProgramRun run = RunProgram({"-eval", in, "-of", out, tire});
  *message = run.out + run.err;
  if (run.status != 0) return {};
  std::istringstream lines(ReadWholeFile(out));
  std::string line;
  std::getline(lines, line);
  // The result columns by name, the last of a repeated name (the input's columns come first).
  std::vector<std::string> names;
  for (std::istringstream h(line); std::getline(h, line, ',');) names.push_back(line);
  auto column = [&](const std::string &name) {
    for (size_t i = names.size(); i-- > 0;)
      if (names[i] == name) return i;
    return names.size();
  };
  const size_t ix = column("Fx"), iy = column("Fy"), iz = column("Mz");
  std::vector<Result> results;
  while (std::getline(lines, line)) {
    std::vector<double> cells;
    for (std::istringstream l(line); std::getline(l, line, ',');) cells.push_back(std::stod(line));
    results.push_back({cells.at(ix), cells.at(iy), cells.at(iz)});
  }
  return results;
}

std::vector<Result> Library(const std::string &tire, const std::vector<mf61ref::Point> &points, std::string *message) {
  LogCapture capture;
  rolbench::Tire t;
  const rolbench::Status loaded = t.Load(tire);
  if (!loaded.ok()) {
    *message = loaded.message;
    return {};
  }
  std::vector<rolbench::SteadyInput> in;
  for (const mf61ref::Point &q : points) in.push_back({q.Fz, q.kappa, q.alpha, q.gamma, q.Vx, 1});
  std::vector<rolbench::SteadyOutput> out(in.size());
  const rolbench::Status st = t.SteadyStates(in, out);
  *message = st.message;
  if (!st.ok()) return {};
  std::vector<Result> results;
  for (const rolbench::SteadyOutput &o : out) results.push_back({o.Fx, o.Fy, o.Mz});
  return results;
}

using Path = std::vector<Result> (*)(const std::string &, const std::vector<mf61ref::Point> &, std::string *);

struct Way {
  const char *name;
  Path run;
};
const Way kWays[] = {{"library", Library}, {"-eval", Eval}};

void ExpectClose(double got, double want, double rel, const std::string &what) {
  EXPECT_NEAR(got, want, rel * std::fabs(want) + 1e-9) << what;
}

}  // namespace

// Neither equation set has the speed in Fx and Fy, and the 6.1 aligning
// torque has it only through cos α' = Vx / (Vc + 1e-6): at 0.2 and 0.05 m/s
// a steady state gives what it gives at 16.6 m/s (the published 6.1 rows),
// not the stand-still model's creep.
TEST(OperatingPoint, LowSpeedsGiveTheEquationsThere) {
  const std::vector<mf61ref::Point> shapes = {
      {6752, 0, 0, 0, 1, 0}, {6752, -0.1, 0, 0, 1, 0}, {6752, 0.1, 0, 0, 1, 0}, {6752, 0, 0.06, 0, 1, 0},
      {4000, -0.05, 0.05, 0.02, 1, 0}};
  for (const Way &way : kWays) {
    for (const std::string &tire : {kMF61, kMF52}) {
      std::vector<mf61ref::Point> points;
      for (const double V : {16.6, 0.2, 0.05}) {
        for (mf61ref::Point q : shapes) {
          q.Vx = V;
          points.push_back(q);
        }
      }
      std::string message;
      const std::vector<Result> r = way.run(tire, points, &message);
      ASSERT_EQ(r.size(), points.size()) << way.name << " " << tire << "\n" << message;
      for (size_t i = shapes.size(); i < points.size(); i++) {
        const Result &fast = r[i % shapes.size()];
        const std::string what = std::string(way.name) + " " + tire + " point " + std::to_string(i);
        ExpectClose(r[i].Fx, fast.Fx, 1e-9, what + " Fx");
        ExpectClose(r[i].Fy, fast.Fy, 1e-9, what + " Fy");
        // ε / Vc is 2e-5 at 0.05 m/s.
        ExpectClose(r[i].Mz, fast.Mz, tire == kMF61 ? 1e-4 : 1e-9, what + " Mz");
      }
      if (tire != kMF61) continue;
      // The published pure-slip rows, at 0.2 m/s.
      for (size_t k = 0; k < 4; k++) {
        const mf61ref::Out &want = mf61ref::kRows[k].want;
        ExpectClose(r[shapes.size() + k].Fx, want.Fx, 1e-9, std::string(way.name) + " published Fx");
        ExpectClose(r[shapes.size() + k].Fy, want.Fy, 1e-9, std::string(way.name) + " published Fy");
      }
    }
  }
}

// At forward speed 0 the slip (vRot − vx) / |vx| has no value: the point is
// refused, for every kind, with a message that says so.
TEST(OperatingPoint, StandingStillIsRefused) {
  for (const Way &way : kWays) {
    for (const std::string &tire : {kMF61, kMF52, kExamples + "linear_205_55R16.tire"}) {
      std::string message;
      EXPECT_TRUE(way.run(tire, {{4000, 0, 0, 0, 16.6, 0}, {4000, 0, 0.05, 0, 0, 0}}, &message).empty())
          << way.name << " " << tire;
      EXPECT_NE(message.find("Steady state at Fz 4000 N, slip 0, slip angle 0 deg, camber 0 deg, speed 0 m/s: the "
                             "slip is undefined at forward speed 0"),
                std::string::npos)
          << way.name << " " << tire << "\n" << message;
    }
  }
}

// Braking backwards (slip −0.05 at −16.6 m/s: the tread slower than the
// road) pushes the wheel forwards. The 6.1 tire gives the forward point
// mirrored: Fx and the pure side force turn round with the speed. The 5.2
// tire evaluates its equations at the rig's slip (vRot − vx) / |vx| = +0.05
// and slip angle atan(vy / |vx|) = −α: the forward point at −κ and −α.
TEST(OperatingPoint, BackwardsIsForwardsMirrored) {
  struct Case {
    double kappa, alpha;
  };
  const Case cases[] = {{-0.05, 0}, {0.05, 0}, {-0.3, 0}, {0, 0.05}, {0, -0.1}, {-0.05, 0.03}};
  for (const Way &way : kWays) {
    for (const std::string &tire : {kMF61, kMF52}) {
      std::vector<mf61ref::Point> points;
      for (const Case &c : cases) {
        points.push_back({5000, c.kappa, c.alpha, 0, -16.6, 0});
        if (tire == kMF61) {
          points.push_back({5000, c.kappa, c.alpha, 0, 16.6, 0});
        } else {
          points.push_back({5000, -c.kappa, -c.alpha, 0, 16.6, 0});
        }
      }
      std::string message;
      const std::vector<Result> r = way.run(tire, points, &message);
      ASSERT_EQ(r.size(), points.size()) << way.name << " " << tire << "\n" << message;
      for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        const Result &rev = r[2 * i], &fwd = r[2 * i + 1];
        const std::string what = std::string(way.name) + " " + tire + " kappa " + std::to_string(c.kappa) +
                                 " alpha " + std::to_string(c.alpha);
        if (c.kappa != 0) {
          EXPECT_EQ(rev.Fx > 0, c.kappa < 0) << what << ": Fx opposes the sliding";
        }
        const double sign = tire == kMF61 ? -1 : 1;
        ExpectClose(rev.Fx, sign * fwd.Fx, 1e-9, what + " Fx");
        if (c.kappa == 0) {
          ExpectClose(rev.Fy, sign * fwd.Fy, 1e-9, what + " Fy");
        }
      }
    }
  }
}

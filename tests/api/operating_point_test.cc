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

// The points of an -eval run (columns Fz, kappa, alpha, gamma, Vx) with
// -muRoad mu unless mu is 0, or an empty list when the run failed; message
// gets the run's output.
std::vector<Result> Eval(const std::string &tire, const std::vector<mf61ref::Point> &points, std::string *message,
                         double mu = 0) {
  const TempFolder dir;
  std::string text = "Fz,kappa,alpha,gamma,Vx\n";
  for (const mf61ref::Point &q : points) {
    std::ostringstream row;
    row.precision(17);
    row << q.Fz << "," << q.kappa << "," << q.alpha << "," << q.gamma << "," << q.Vx << "\n";
    text += row.str();
  }
  const std::string in = dir.Write("points.csv", text), out = (dir.path() / "res.csv").string();
  std::vector<std::string> words = {"-eval", in, "-of", out, tire};
  if (mu != 0) words.insert(words.begin(), {"-muRoad", std::to_string(mu)});
  const ProgramRun run = RunProgram(words);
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

// The library's steady states at road friction mu (1 when 0, the library's default).
std::vector<Result> Library(const std::string &tire, const std::vector<mf61ref::Point> &points, std::string *message,
                            double mu = 0) {
  LogCapture capture;
  rolbench::Tire t;
  const rolbench::Status loaded = t.Load(tire);
  if (!loaded.ok()) {
    *message = loaded.message;
    return {};
  }
  std::vector<rolbench::SteadyInput> in;
  for (const mf61ref::Point &q : points) in.push_back({q.Fz, q.kappa, q.alpha, q.gamma, q.Vx, mu != 0 ? mu : 1});
  std::vector<rolbench::SteadyOutput> out(in.size());
  const rolbench::Status st = t.SteadyStates(in, out);
  *message = st.message;
  if (!st.ok()) return {};
  std::vector<Result> results;
  for (const rolbench::SteadyOutput &o : out) results.push_back({o.Fx, o.Fy, o.Mz});
  return results;
}

using Path = std::vector<Result> (*)(const std::string &, const std::vector<mf61ref::Point> &, std::string *, double);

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
      const std::vector<Result> r = way.run(tire, points, &message, 0);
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
      EXPECT_TRUE(way.run(tire, {{4000, 0, 0, 0, 16.6, 0}, {4000, 0, 0.05, 0, 0, 0}}, &message, 0).empty())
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
      const std::vector<Result> r = way.run(tire, points, &message, 0);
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

namespace {

// The example property file with LMUX and LMUY replaced, in the folder.
std::string Scaled(const TempFolder &dir, const std::string &tire, const std::string &lmux, const std::string &lmuy) {
  std::string text = ReadWholeFile(tire);
  for (const auto &[key, value] : {std::pair{"LMUX", lmux}, std::pair{"LMUY", lmuy}}) {
    const size_t at = text.find(std::string("\n") + key + " ");
    const size_t eq = text.find('=', at), end = text.find('\n', eq);
    text.replace(eq + 1, end - eq - 1, " " + value);
  }
  return dir.Write("scaled_" + std::string(tire == kMF61 ? "61" : "52") + ".tir", text);
}

}  // namespace

// The road friction scales LMUX and LMUY once: at its default a Magic Formula
// tire gives its file's equations, the same through the library (road
// friction 1) and -eval, and -muRoad x acts as x · LMUX and x · LMUY. A 6.1
// file with LMUX and LMUY 0.8 at -muRoad 1.25 gives the published values
// (0.8 · 1.25 = 1); at its default it gives what -muRoad 1 gives.
TEST(OperatingPoint, RoadFrictionScalesTheFrictionOnce) {
  const TempFolder dir;
  const std::vector<mf61ref::Point> rows = {mf61ref::kRows[1].in, mf61ref::kRows[2].in, mf61ref::kRows[3].in};
  for (const std::string &tire : {kMF61, kMF52}) {
    const std::string scaled = Scaled(dir, tire, "0.8", "0.8");
    std::string message;
    const std::vector<Result> atDefault = Eval(scaled, rows, &message);
    ASSERT_EQ(atDefault.size(), rows.size()) << message;
    const std::vector<Result> atOne = Eval(scaled, rows, &message, 1);
    const std::vector<Result> library = Library(scaled, rows, &message);
    const std::vector<Result> restored = Eval(scaled, rows, &message, 1.25);
    const std::vector<Result> plain = Library(tire, rows, &message);
    ASSERT_EQ(atOne.size() + library.size() + restored.size() + plain.size(), 4 * rows.size()) << message;
    for (size_t i = 0; i < rows.size(); i++) {
      const std::string what = tire + " row " + std::to_string(i + 2);
      EXPECT_EQ(atDefault[i].Fx, atOne[i].Fx) << what;
      EXPECT_EQ(atDefault[i].Fy, atOne[i].Fy) << what;
      ExpectClose(library[i].Fx, atDefault[i].Fx, 1e-12, what + " library Fx");
      ExpectClose(library[i].Fy, atDefault[i].Fy, 1e-12, what + " library Fy");
      ExpectClose(restored[i].Fx, plain[i].Fx, 1e-9, what + " Fx at 0.8 · 1.25");
      ExpectClose(restored[i].Fy, plain[i].Fy, 1e-9, what + " Fy at 0.8 · 1.25");
      if (tire == kMF61) {
        ExpectClose(restored[i].Fx, mf61ref::kRows[i + 1].want.Fx, 1e-9, what + " published Fx");
        ExpectClose(restored[i].Fy, mf61ref::kRows[i + 1].want.Fy, 1e-9, what + " published Fy");
      }
    }
    // The pure-slip peak scales with the friction, so 0.8 moves the driving force at slip 0.1.
    EXPECT_LT(std::fabs(atDefault[1].Fx), 0.95 * std::fabs(plain[1].Fx)) << tire;
  }
}

// The listing names the road friction and where it came from.
TEST(OperatingPoint, ListingShowsTheRoadFriction) {
  struct Case {
    std::vector<std::string> words;
    const char *line;
  };
  const Case cases[] = {
      {{kMF61}, "\t\tmuRoad =               1 (the utility's default)\n"},
      {{"-muRoad", "0.7", kMF52}, "\t\tmuRoad =               0.7 (given)\n"},
  };
  const TempFolder dir;
  for (const Case &c : cases) {
    std::vector<std::string> words = {"-c", "-scan", "-nFLoad", "1", "-nSlip", "2", "-nAlpha", "2", "-of",
                                      (dir.path() / "s").string()};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const ProgramRun run = RunProgram(words);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
  }
}

// An axis of one point: the listing shows the node the scan runs at, the given
// first point, else 0; the scan file names carry the same camber (in rad).
TEST(OperatingPoint, OnePointAxesListWhatRuns) {
  struct Case {
    std::vector<std::string> words;
    const char *line;
    const char *file;  // one of the scan files
  };
  const Case cases[] = {
      {{"-nCamber", "1", "-CamberMin", "2", "-CamberMax", "3"}, "\t\tCamber =         1  [ 2 to 2 deg ]\n",
       "s_FLat_Fz+06752.00_Camber+00.03.dat"},  // the names carry the camber in rad
      {{"-nCamber", "1", "-CamberMax", "3"}, "\t\tCamber =         1  [ 0 to 0 deg ]\n",
       "s_FLat_Fz+06752.00_Camber+00.00.dat"},
  };
  for (const Case &c : cases) {
    const TempFolder dir;
    std::vector<std::string> words = {"-c", "-scan", "-FLoad", "6752", "-nSlip", "2", "-nAlpha", "2"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    words.insert(words.end(), {"-of", (dir.path() / "s").string(), kMF61});
    const ProgramRun run = RunProgram(words);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / c.file)) << run.out;
  }
}

// A pressure is finite and above 0, else refused naming the option, line or
// call that gave it; outside the file's PRESMIN to PRESMAX (200 to 400 kPa)
// one warning names the range.
TEST(OperatingPoint, PressuresOutsideWhatTheTireTakes) {
  struct Case {
    std::vector<std::string> words;
    const char *p;  // the points file's p column
    int status;
    std::string line;
  };
  const Case cases[] = {
      {{"-InflPres", "1"}, "0", 0,
       "WARNING\t\tInflation pressure 1 Pa is outside the tire's range PRESMIN 200000 Pa to PRESMAX 400000 Pa\n"},
      {{"-InflPres", "1e300"}, "0", 2, "ERROR\t\t-InflPres 1e+300: the tire's pressure terms are not finite there\n"},
      {{}, "-5", 2, "ERROR\t\tPoints file '@', line 2: pressure -5 Pa refused: it must be above 0 (0: the tire's own)\n"},
      {{}, "500000", 0,
       "WARNING\t\tPoints file '@', line 2: pressure 500000 Pa is outside the tire's range PRESMIN 200000 Pa to "
       "PRESMAX 400000 Pa (said once)\n"},
  };
  for (const Case &c : cases) {
    const TempFolder dir;
    const std::string in = dir.Write("p.csv", std::string("Fz,kappa,alpha,gamma,p\n6000,0.1,0,0,") + c.p + "\n" +
                                                  "6000,0.1,0,0," + c.p + "\n");
    std::vector<std::string> words = c.words;
    words.insert(words.end(), {"-eval", in, "-of", (dir.path() / "r.csv").string(), kMF61});
    const ProgramRun run = RunProgram(words);
    std::string want = c.line;
    if (const size_t at = want.find('@'); at != std::string::npos) want.replace(at, 1, in);
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_NE(run.out.find(want), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("WARNING", run.out.find("WARNING") + 1), std::string::npos) << "one warning\n" << run.out;
  }
  LogCapture capture;
  rolbench::Tire tire;
  ASSERT_TRUE(tire.Load(kMF61).ok());
  rolbench::SteadyOutput out{};
  const rolbench::Status st = tire.SteadyState({6000, 0.1, 0, 0, 16.6, 1, 1e300}, &out);
  EXPECT_EQ(st.code, rolbench::kTireBadInput);
  EXPECT_NE(st.message.find("pressure 1e+300 Pa refused"), std::string::npos) << st.message;
}

// The point evaluation mode and the Magic Formula 6.x tires in the utility:
// published values through -eval, -eval against -scan, refusals of the points
// file, -InflPres, and the verdicts on the public property files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/program.h"

namespace {

namespace fs = std::filesystem;

const std::string kPublic = std::string(ROLBENCH_SHARED_DATA) + "/public/tir";
const std::string kExamples = std::string(ROLBENCH_SOURCE_DIR) + "/examples";

std::vector<std::vector<std::string>> Csv(const std::string &text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::istringstream l(line);
    std::string cell;
    while (std::getline(l, cell, ',')) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

size_t Lines(const std::string &text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

class PublicFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(kPublic)) GTEST_SKIP() << "public tire property files not found in " << kPublic;
  }
  // A copy of the public file in the test's folder: the input probe writes its wrapper beside the input.
  std::string Copy(const std::string &name) {
    fs::copy_file(kPublic + "/" + name, dir / name);
    return dir / name;
  }
  TempFolder dir;
};

// Published combined-slip points of MagicFormula61_Parameters.tir (MFeval,
// starred slip, curvature factors at most 1): the columns in another order,
// one row without p (the file's 260 kPa) and Vx given for every row.
TEST_F(PublicFiles, EvalReproducesPublishedValues) {
  const std::string tir = Copy("MagicFormula61_Parameters.tir");
  dir.Write("points.csv",
            "p,Vx,gamma,alpha,kappa,Fz\n"
            "244866.79844084816,29.89397019201968,0,-0.1308848743268327,-0.003474120845512968,11467.336565736936\n"
            "231912.70408183994,5.993254891803781,0.09163058720140974,-0.12949876726104184,-0.12920491108431875,"
            "6618.9109566382795\n"
            "251924.83961255327,12.788835606661006,-0.051512135042984845,0.2612852215047355,0.2938382295024104,"
            "5712.722774154574\n"
            ",18.310233815734072,0.8781742213512916,-0.03232488819142619,0,9766.80591107132\n");
  // The empty p of the last row is not a number: the file must say so.
  ProgramRun run = RunProgram({"-eval", dir / "points.csv", "-of", dir / "res.csv", tir});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("ERROR\t\tPoints file '" + (dir / "points.csv") + "', line 5: '' is not a number (column 'p')\n"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(fs::exists(dir / "res.csv"));

  dir.Write("points.csv", ReadWholeFile(dir / "points.csv").replace(ReadWholeFile(dir / "points.csv").rfind("\n,"), 2,
                                                                     "\n0,"));
  run = RunProgram({"-eval", dir / "points.csv", "-of", dir / "res.csv", tir});
  ASSERT_EQ(run.status, 0) << run.out;
  // One line says what was written where.
  EXPECT_NE(run.out.find("\t\teval results written: 4 rows, '" + (dir / "res.csv") + "'\n"), std::string::npos)
      << run.out;
  const auto rows = Csv(ReadWholeFile(dir / "res.csv"));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"p", "Vx", "gamma", "alpha", "kappa", "Fz", "Fx", "Fy", "Mx", "My", "Mz"}));
  const double want[4][5] = {
      {-406.9555777074839, 10719.221444551993, 59.735494343745685, -47.6570769898809, -69.87503621206254},
      {-4076.1005414641195, 3277.792427495051, -248.70034559111576, -27.798787863748984, 20.942677931909632},
      {3991.1721848677344, -3090.2281681567824, 161.6402871277343, -24.144259429036804, -21.176366093393185},
      {33.309476122376836, -6800.66803393851, -1035.1389064793761, -38.25939084454014, -898.8606984543546}};
  for (int r = 0; r < 4; r++) {
    ASSERT_EQ(rows[r + 1].size(), 11u);
    const int cols[5] = {6, 7, 8, 9, 10};
    for (int k = 0; k < 5; k++) {
      EXPECT_NEAR(std::strtod(rows[r + 1][cols[k]].c_str(), nullptr), want[r][k], 1e-9 * std::fabs(want[r][k]))
          << "row " << r + 1 << " column " << rows[0][cols[k]];
    }
  }
}

// What each public property file gives: loaded with its equations, or one
// line saying why not, and never more than ten lines.
TEST_F(PublicFiles, Verdicts) {
  struct Case {
    const char *name;
    const char *line;  // a line of the output
  };
  const Case cases[] = {
      {"MagicFormula52_Parameters.tir", "\t\tMagic Formula 5.2 equations\n"},
      {"MagicFormula61_Parameters.tir", "\t\tMagic Formula 6.1 equations, inflation pressure 260000 Pa\n"},
      {"mf_185_80R14.tir", "\t\tMagic Formula 5.2 equations\n"},
      {"335_65R22_5_G275MSA_60psi.tir", "QBZ10 in [ALIGNING_COEFFICIENTS] of '"},
      {"335_65R22_5_G275MSA_95psi.tir",
       "looks like a tire property file (it has a [UNITS] section) but has no [MDI_HEADER] section"},
      {"pacejka_tir52.tir", "\t\tTire MagicFormula: accepted FILE_VERSION: 2.x or 3.x (for example 3.0)\n"},
      {"obfuscated_v52.tir", "\t\tTire MagicFormula: accepted PROPERTY_FILE_FORMAT in [MODEL]: 'MF_05', 'MF-TYRE', "
                             "'USER', 'SWIFT-TYRE', 'PAC2002'\n"},
      {"obfuscated.tir", "\t\tTire MagicFormula: accepted PROPERTY_FILE_FORMAT in [MODEL]: 'MF_05', 'MF-TYRE', "
                         "'USER', 'SWIFT-TYRE', 'PAC2002'\n"},
  };
  for (const Case &c : cases) {
    const std::string tir = Copy(c.name);
    const ProgramRun run =
        RunProgram({"-v", "-scan", "-FLoad", "3000", "-nSlip", "3", "-nAlpha", "3", "-of", dir / "s", tir});
    EXPECT_NE(run.out.find(c.line), std::string::npos) << c.name << ":\n" << run.out;
    EXPECT_LE(Lines(run.out), 10u) << c.name << ":\n" << run.out;
  }
}

// A bare 6.1 property file converts into a table tire that loads.
TEST_F(PublicFiles, BareMagicFormula61FileConverts) {
  const std::string tir = Copy("MagicFormula61_Parameters.tir");
  ProgramRun run = RunProgram({"-convert", "-nFLoad", "4", "-nSlip", "16", "-nAlpha", "16", "-of", dir / "X.rt", tir});
  ASSERT_EQ(run.status, 0) << run.out;
  run = RunProgram({"-scan", "-FLoad", "6000", "-nSlip", "3", "-nAlpha", "3", "-of", dir / "s", dir / "X.rt"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(fs::exists(dir / "s_FLat_Fz+06000.00_Camber+00.00.dat")) << run.out;
}

// -InflPres sets the pressure of a 6.x tire for the whole run: rows without p
// then equal rows with that p. A 5.2 tire has none and says so.
TEST_F(PublicFiles, InflationPressureOption) {
  const std::string tir = Copy("MagicFormula61_Parameters.tir");
  dir.Write("a.csv", "Fz,kappa,alpha,gamma\n5000,0.05,0.04,0.02\n");
  dir.Write("b.csv", "Fz,kappa,alpha,gamma,p\n5000,0.05,0.04,0.02,230000\n");
  ProgramRun run = RunProgram({"-c", "-InflPres", "230000", "-eval", dir / "a.csv", "-of", dir / "a.out", tir});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("\t\tInflPres =             230000\n"), std::string::npos) << run.out;
  run = RunProgram({"-eval", dir / "b.csv", "-of", dir / "b.out", tir});
  ASSERT_EQ(run.status, 0) << run.out;
  const auto a = Csv(ReadWholeFile(dir / "a.out")), b = Csv(ReadWholeFile(dir / "b.out"));
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(a[1].begin() + 4, a[1].end()), std::vector<std::string>(b[1].begin() + 5, b[1].end()));

  run = RunProgram({"-InflPres", "230000", "-eval", dir / "a.csv", "-of", dir / "c.out",
                    kExamples + "/mf52_205_60R15.tire"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("\t\tA Magic Formula 5.2 tire has no inflation pressure; -InflPres is ignored\n"),
            std::string::npos)
      << run.out;
}

// A run succeeds exactly when it writes its results: unsettled points are
// warnings, but the fourth warning of a class within its window is an error
// (too many warnings), and then nothing is written.
TEST(Eval, TooManyUnsettledPointsFailTheRunAndWriteNothing) {
  TempFolder dir;
  const std::string tire = kExamples + "/linear_205_55R16.tire";
  // At a speed of 2.4e13 m/s and a camber of 29 rad the example tire does not settle within the cap.
  const std::string unsettled = "11467.33,-0.13088,0,29.089,24486970192018\n";
  for (int n : {3, 4}) {
    std::string points = "Fz,kappa,alpha,gamma,Vx\n";
    for (int k = 0; k < n; k++) points += unsettled;
    dir.Write("points.csv", points);
    fs::remove(dir / "res.csv");
    const ProgramRun run = RunProgram({"-eval", dir / "points.csv", "-of", dir / "res.csv", tire});
    EXPECT_EQ(run.status, n == 3 ? 0 : 2) << run.out;
    EXPECT_EQ(fs::exists(dir / "res.csv"), n == 3) << run.out;
    EXPECT_NE(run.out.find("not settled after 10000 evaluations"), std::string::npos) << run.out;
  }
}

// -eval drives the same test rig as -scan: at the scan's points the bundled
// 5.2 tire gives the scan's forces and torque (printed there with 3 and 4 decimals).
TEST(Eval, AgreesWithTheScan) {
  TempFolder dir;
  const std::string tire = kExamples + "/mf52_205_60R15.tire";
  ProgramRun run = RunProgram({"-scan", "-FLoad", "4000", "-nSlip", "5", "-SlipMin", "-0.2", "-SlipMax", "0.2",
                               "-nAlpha", "5", "-AlphaMin", "-8", "-AlphaMax", "8", "-of", dir / "s", tire});
  ASSERT_EQ(run.status, 0) << run.out;
  // The driving sweep runs from 0 to SlipMax, the lateral one over the slip angles (degrees times 0.017453292).
  std::string points = "Fz,kappa,alpha,gamma\n";
  for (int j = 0; j < 5; j++) points += "4000," + std::to_string(j * 0.05) + ",0,0\n";
  char buf[64];
  for (int j = 0; j < 5; j++) {
    std::snprintf(buf, sizeof buf, "4000,0,%.17g,0\n", (-8 + 4 * j) * 0.017453292);
    points += buf;
  }
  dir.Write("points.csv", points);
  run = RunProgram({"-eval", dir / "points.csv", "-of", dir / "res.csv", tire});
  ASSERT_EQ(run.status, 0) << run.out;
  const auto res = Csv(ReadWholeFile(dir / "res.csv"));
  ASSERT_EQ(res.size(), 11u);
  int row = 1;
  for (const char *sweep : {"FLongAcc", "FLat"}) {
    std::istringstream in(ReadWholeFile(dir / (std::string("s_") + sweep + "_Fz+04000.00_Camber+00.00.dat")));
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream l(line);
      std::vector<double> v;
      double x;
      while (l >> x) v.push_back(x);
      ASSERT_EQ(v.size(), 16u) << line;
      ASSERT_LT(row, 11);
      const std::vector<std::string> &e = res[row++];
      EXPECT_NEAR(std::strtod(e[4].c_str(), nullptr), v[10], 6e-4) << sweep << ": " << line;   // Fx
      EXPECT_NEAR(std::strtod(e[5].c_str(), nullptr), v[11], 6e-4) << sweep << ": " << line;   // Fy
      EXPECT_NEAR(std::strtod(e[8].c_str(), nullptr), v[12], 6e-5) << sweep << ": " << line;   // Tz as Mz
    }
  }
  EXPECT_EQ(row, 11);
}

// A points file that cannot be used is refused with its line, and no result file appears.
TEST(Eval, RefusedPointsFiles) {
  TempFolder dir;
  const std::string tire = kExamples + "/mf52_205_60R15.tire";
  struct Case {
    const char *text;
    const char *message;  // after "Points file '<name>'"
  };
  const Case cases[] = {
      {"Fz,kappa,alpha\n4000,0,0\n", ": no column 'gamma' (Fz [N], kappa [-], alpha [rad], gamma [rad] are needed)"},
      {"Fz,kappa,alpha,gamma,Fz\n4000,0,0,0,1\n", ", line 1: column 'Fz' named twice"},
      {"Fz,kappa,alpha,gamma\n4000,0,0,0\n4000,0,0\n", ", line 3: 3 values for 4 columns"},
      {"Fz,kappa,alpha,gamma\n4000,0x10,0,0\n", ", line 2: '0x10' is not a number (column 'kappa')"},
      {"Fz,kappa,alpha,gamma\n\n4000,0,inf,0\n", ", line 3: 'inf' is not a number (column 'alpha')"},
      {"Fz,kappa,alpha,gamma,note,note\n4000,0,0,0,a,b\n", ", line 1: column 'note' named twice"},
      {"Fz,kappa,alpha,gamma\n4000,0,0,0,1,2\n", ", line 2: more than 4 values for 4 columns"},
      {"Fz,kappa,alpha,gamma\n4000,+-1,0,0\n", ", line 2: '+-1' is not a number (column 'kappa')"},
      {"Fz,kappa,alpha,gamma\n4000,1e999,0,0\n", ", line 2: '1e999' is not a number (column 'kappa')"},
  };
  for (const Case &c : cases) {
    const std::string points = dir.Write("points.csv", c.text);
    const ProgramRun run = RunProgram({"-eval", points, "-of", dir / "res.csv", tire});
    EXPECT_EQ(run.status, 2) << c.text;
    EXPECT_NE(run.out.find("ERROR\t\tPoints file '" + points + "'" + c.message + "\n"), std::string::npos)
        << c.text << run.out;
    EXPECT_FALSE(fs::exists(dir / "res.csv")) << c.text;
  }
  const ProgramRun run = RunProgram({"-eval", dir / "points.csv", tire});
  EXPECT_NE(run.out.find("ERROR\t\tOutput file name missed"), std::string::npos) << run.out;
  // The results never replace the points they came from.
  const std::string points = dir.Write("points.csv", "Fz,kappa,alpha,gamma\n4000,0,0,0\n");
  const ProgramRun self = RunProgram({"-eval", points, "-of", points, tire});
  EXPECT_EQ(self.status, 2);
  EXPECT_NE(self.out.find("; nothing is written\n"), std::string::npos) << self.out;
  EXPECT_EQ(ReadWholeFile(points), "Fz,kappa,alpha,gamma\n4000,0,0,0\n");
}

// A results file is a points file again: a byte-order mark and quoted names
// are read, every result column gets a name of its own, and the second
// evaluation of the same points gives the same numbers.
TEST(Eval, ResultsAreAPointsFileAgain) {
  TempFolder dir;
  const std::string tire = kExamples + "/mf52_205_60R15.tire";
  dir.Write("points.csv",
            "\xEF\xBB\xBF\"Fz\",\"kappa\", alpha ,\"gamma\",note\n"
            "4000,0.05,0.02,0,\"wet, \"\"slow\"\"\"\n"
            "6000,-0.1,-0.05,0.02,dry\n");
  ProgramRun run = RunProgram({"-eval", dir / "points.csv", "-of", dir / "a.csv", tire});
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string a = ReadWholeFile(dir / "a.csv");
  EXPECT_EQ(a.substr(0, a.find('\n')), "\"Fz\",\"kappa\", alpha ,\"gamma\",note,Fx,Fy,Mx,My,Mz");
  EXPECT_NE(a.find("\n4000,0.05,0.02,0,\"wet, \"\"slow\"\"\","), std::string::npos) << a;
  run = RunProgram({"-eval", dir / "a.csv", "-of", dir / "b.csv", tire});
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string b = ReadWholeFile(dir / "b.csv");
  EXPECT_EQ(b.substr(0, b.find('\n')),
            "\"Fz\",\"kappa\", alpha ,\"gamma\",note,Fx,Fy,Mx,My,Mz,Fx_eval,Fy_eval,Mx_eval,My_eval,Mz_eval");
  // Each row of b is its row of a followed by the same five results again.
  std::istringstream ia(a), ib(b);
  std::string la, lb;
  std::getline(ia, la);
  std::getline(ib, lb);
  int rows = 0;
  while (std::getline(ia, la) && std::getline(ib, lb)) {
    rows++;
    ASSERT_EQ(lb.substr(0, la.size()), la);
    const std::string rest = lb.substr(la.size());
    EXPECT_EQ(rest, la.substr(la.size() - rest.size())) << lb;
  }
  EXPECT_EQ(rows, 2);
}

// The results are numbers that read back to the doubles they were: 17 significant digits.
TEST(Eval, NumbersReadBackExactly) {
  TempFolder dir;
  const std::string tire = kExamples + "/mf52_205_60R15.tire";
  std::string points = "Fz,kappa,alpha,gamma\n";
  for (int i = 0; i < 50; i++) points += std::to_string(1000 + 137 * i) + "," + std::to_string(-0.2 + 0.008 * i) + ",0.01,0\n";
  dir.Write("points.csv", points);
  ASSERT_EQ(RunProgram({"-eval", dir / "points.csv", "-of", dir / "r.csv", tire}).status, 0);
  const auto rows = Csv(ReadWholeFile(dir / "r.csv"));
  ASSERT_EQ(rows.size(), 51u);
  for (size_t r = 1; r < rows.size(); r++) {
    for (size_t c = 4; c < rows[r].size(); c++) {
      const double x = std::strtod(rows[r][c].c_str(), nullptr);
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17g", x + 0.0);
      EXPECT_EQ(rows[r][c], buf) << "row " << r << " column " << c;
    }
  }
}

}  // namespace

namespace {

// A points file of n rows over loads, slips, slip angles, cambers and
// speeds (some slow), with the pressure p(i) of row i (0: the tire's own) and
// row `bad` (when below n) not a number.
std::string ManyPoints(int n, double (*p)(int), int bad) {
  std::string text = "Fz,kappa,alpha,gamma,Vx,p,note\n";
  char line[200];
  for (int i = 0; i < n; i++) {
    std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g,%.17g,%g,%g,row %d\n", 2000 + 37.0 * (i % 170),
                  -0.3 + 0.6 * ((i * 7) % 101) / 100.0, -0.2 + 0.4 * ((i * 13) % 89) / 88.0, 0.01 * (i % 5),
                  i % 97 == 0 ? 0.3 : 20.0, p(i), i);
    text += i == bad ? std::string("4000,x,0,0,20,0,bad\n") : std::string(line);
  }
  return text;
}

// The same file on 1, 4 and 7 threads: the same log and the same result
// file byte for byte, also when a pressure outside the tire's range comes in
// two places (said once, at the first) and when a late row fails the run.
TEST(Eval, ResultsAndLogAlikeOnAnyNumberOfThreads) {
  TempFolder dir;
  struct Case {
    const char *tire;
    int rows;
    int bad;  // the row that is not a number, rows for none
  };
  const Case cases[] = {
      {"/mf61_255_55R20.tire", 30000, 30000},
      {"/mf61_255_55R20.tire", 30000, 28000},
      {"/mf52_205_60R15.tire", 20000, 20000},
      {"/linear_205_55R16.tire", 3000, 3000},
  };
  // Row 12000 (line 12002) and row 25000 lie above PRESMAX 400 kPa, a few others at 250 kPa.
  const auto pressure = [](int i) { return i == 12000 || i == 25000 ? 450000.0 : i % 50 == 3 ? 250000.0 : 0.0; };
  for (const Case &c : cases) {
    const std::string points = dir.Write("points.csv", ManyPoints(c.rows, pressure, c.bad));
    std::string firstLog, firstResults;
    for (const char *threads : {"1", "4", "7"}) {
      fs::remove(dir / "res.csv");
      const ProgramRun run = RunProgram({"-j", threads, "-eval", points, "-of", dir / "res.csv", kExamples + c.tire});
      const bool fails = c.bad < c.rows;
      EXPECT_EQ(run.status, fails ? 2 : 0) << c.tire << " -j " << threads << "\n" << run.out;
      EXPECT_EQ(fs::exists(dir / "res.csv"), !fails) << c.tire << " -j " << threads;
      const std::string results = fails ? "" : ReadWholeFile(dir / "res.csv");
      if (std::string(threads) == "1") {
        firstLog = run.out;
        firstResults = results;
        if (fails) {
          EXPECT_NE(run.out.find("line 28002: 'x' is not a number (column 'kappa')\n"), std::string::npos) << run.out;
        } else {
          EXPECT_EQ(Lines(results), static_cast<size_t>(c.rows) + 1);
          EXPECT_NE(run.out.find("eval results written: " + std::to_string(c.rows) + " rows"), std::string::npos)
              << run.out;
        }
        if (std::string(c.tire).starts_with("/mf61")) {
          EXPECT_NE(run.out.find("line 12002: pressure 450000 Pa is outside the tire's range"), std::string::npos)
              << run.out;
          EXPECT_EQ(run.out.find("(said once)"), run.out.rfind("(said once)")) << run.out;
        }
        continue;
      }
      EXPECT_EQ(run.out, firstLog) << c.tire << " -j " << threads;
      EXPECT_TRUE(results == firstResults) << c.tire << " -j " << threads;
    }
  }
}

}  // namespace

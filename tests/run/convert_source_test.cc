#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "rolbench/api/convert.h"
#include "rolbench/framework/tire.h"
#include "rolbench/infofile/infofile.h"
#include "support/files.h"
#include "support/program.h"
#include "support/temp_folder.h"

// What a conversion keeps of its Magic Formula source: the rolling
// resistance of the source's equations, and a slip grid the table tire reads.

namespace {

namespace fs = std::filesystem;

const std::string kExamples = std::string(ROLBENCH_SOURCE_DIR) + "/examples/";
const std::string kWideSlips = "/work/shared/data/public/tir/mf_185_80R14.tir";  // KPUMIN -1.5, KPUMAX 1.5

// The conversion's forward speed, m/s.
constexpr double kSpeed = 50 / 3.6;

using Keys = std::vector<std::pair<std::string, std::string>>;

// The property file with the keys' values replaced.
std::string TirWith(const TempFolder &dir, const std::string &name, const std::string &from, const Keys &keys) {
  std::string tir = ReadWholeFile(kExamples + from);
  for (const auto &[key, value] : keys) {
    const std::regex line("\n" + key + " *= *[^\r\n $]*");
    EXPECT_TRUE(std::regex_search(tir, line)) << key;
    tir = std::regex_replace(tir, line, "\n" + key + " = " + value);
  }
  const std::string path = (dir.path() / name).string();
  EXPECT_TRUE(WriteWholeFile(path, tir));
  return path;
}

// The free-rolling rolling-resistance torque at FNOMIN of the 5.2
// equations (the example's shifts are 0, so Fx is 0 there):
// R0 · Fz0 · (QSY1 + QSY3 · |v| + QSY4 · v⁴) · LMY with v = Vx / LONGVL; with
// QSY1 = QSY2 = 0 the shift form R0 · (SVx + Kx · SHx), 0 without shifts.
// The 5.2 kind's LONGVL is the one of the rolling coefficients, 10 m/s where
// they have none (the example's 16.7 m/s stands in [MODEL], read by 6.x only).
double My52(double qsy1, double qsy3, double qsy4, double lmy) {
  const double R0 = 0.3135, Fz0 = 4000, v = kSpeed / 10;
  if (qsy1 == 0) return 0;
  return R0 * Fz0 * (qsy1 + qsy3 * v + qsy4 * std::pow(v, 4)) * lmy;
}

// The same of the 6.1 equations at FNOMIN and camber 0 (the example's QSY2
// is 0): R0 · Fz0 · LMY · (QSY1 + QSY3 · |v| + QSY4 · v⁴) · (p / NOMPRES)^QSY8.
double My61(double qsy1, double lmy, double p) {
  const double R0 = 0.3943, Fz0 = 6752, v = kSpeed / 16.6;
  return R0 * Fz0 * lmy * (qsy1 + 0.0004 * v + 4e-5 * std::pow(v, 4)) * std::pow(p / 260000, -0.4);
}

struct RollCase {
  const char *what;
  const char *from;     // example property file
  Keys keys;            // its keys replaced
  double pressure;      // -InflPres, Pa; 0: none
  double My;            // the source's free-rolling |My| at FNOMIN, N·m
  double Fz0;           // FNOMIN, N
};

std::vector<RollCase> RollCases() {
  return {
      {"5.2, QSY1 0.02", "mf52_205_60R15.tir", {{"QSY1", "0.02"}}, 0, My52(0.02, 0, 0, 1), 4000},
      {"5.2, speed terms and LMY",
       "mf52_205_60R15.tir",
       {{"QSY1", "0.012"}, {"QSY3", "0.002"}, {"QSY4", "0.0005"}, {"LMY", "1.3"}},
       0,
       My52(0.012, 0.002, 0.0005, 1.3),
       4000},
      {"5.2, QSY1 = QSY2 = 0: the shift form", "mf52_205_60R15.tir", {{"QSY1", "0"}, {"QSY3", "0.002"}}, 0, 0,
       4000},
      {"6.1 as published", "mf61_255_55R20.tir", {}, 0, My61(0.01, 1, 260000), 6752},
      {"6.1, QSY1 0.02, LMY 0.8, at 1.2 times NOMPRES",
       "mf61_255_55R20.tir",
       {{"QSY1", "0.02"}, {"LMY", "0.8"}},
       312000,
       My61(0.02, 0.8, 312000),
       6752},
  };
}

std::string G(double x) {
  char buf[64];
  snprintf(buf, sizeof buf, "%g", x);
  return buf;
}

// The written parameter set's rolling resistance: kind, factor and the
// KinRollRadius it is the lever of.
struct Written {
  std::string kind;
  double factor = -1;
  double radius = -1;
};

Written ReadWritten(const std::string &path) {
  tInfo *inf = Info_Create();
  Written w;
  EXPECT_EQ(Info_ReadFile(inf, path.c_str(), nullptr), 0) << path;
  w.kind = InfoKey_StrDef(inf, "RollResist.Kind", "");
  w.factor = InfoKey_DblDef(inf, "RollResist.Factor", -1);
  w.radius = InfoKey_DblDef(inf, "KinRollRadius", -1);
  Info_Destroy(inf);
  return w;
}

// A small grid: the rolling resistance does not depend on it.
const std::vector<std::string> kSmallGrid = {"-nFLoad", "3", "-nSlip", "5", "-nAlpha", "5"};

rolbench::ConvertRequest SmallConversion(const std::string &source, const std::string &out) {
  rolbench::ConvertRequest r;
  r.source = source;
  r.out = out;
  r.fidelity = false;
  for (const char *n : {"nFLoad", "nSlip", "nAlpha"}) EXPECT_TRUE(r.Set(n, n[1] == 'F' ? 3 : 5));
  return r;
}

// f · FNOMIN · KinRollRadius reproduces the source's |My|; the factor and
// the radius are written with six digits.
void ExpectKeeps(const Written &w, const RollCase &c) {
  EXPECT_EQ(w.kind, "TrqLoad");
  EXPECT_NEAR(w.factor * c.Fz0 * w.radius, c.My, 2e-5 * c.My + 1e-9);
}

TEST(ConvertRollResistance, TheSourcesFreeRollingTorqueThroughTheCommandLineAndTheLibrary) {
  TempFolder dir;
  int k = 0;
  for (const RollCase &c : RollCases()) {
    SCOPED_TRACE(c.what);
    const std::string tir = TirWith(dir, "t" + std::to_string(k++) + ".tir", c.from, c.keys);
    std::vector<std::string> words = kSmallGrid;
    if (c.pressure != 0) words.insert(words.end(), {"-InflPres", G(c.pressure)});
    const std::string cliOut = tir + ".cli.rt";
    words.insert(words.end(), {"-nofidelity", "-c", "-of", cliOut, tir});
    const ProgramRun run = RunProgram(words);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const Written cli = ReadWritten(cliOut);
    ExpectKeeps(cli, c);
    // The listing shows the factor written and that it is the tire's.
    EXPECT_NE(run.out.find("\t\tRollResist.Factor =    " + G(cli.factor) + " (the tire's)\n"), std::string::npos)
        << run.out;

    rolbench::ConvertRequest r = SmallConversion(tir, tir + ".lib.rt");
    if (c.pressure != 0) {
      ASSERT_TRUE(r.Set("InflPres", c.pressure));
    }
    const rolbench::Status st = rolbench::Convert(r);
    ASSERT_TRUE(st.ok()) << st.message;
    ExpectKeeps(ReadWritten(r.out), c);
  }
}

TEST(ConvertRollResistance, AGivenRollingResistanceWins) {
  TempFolder dir;
  const std::string tir = TirWith(dir, "t.tir", "mf52_205_60R15.tir", {{"QSY1", "0.02"}});
  std::vector<std::string> words = kSmallGrid;
  const std::string out = (dir.path() / "cli.rt").string();
  words.insert(words.end(), {"-nofidelity", "-c", "-RollResist", "FLoad", "0.03", "-of", out, tir});
  const ProgramRun run = RunProgram(words);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("\t\tRollResist.Kind =      FLoad\n\t\tRollResist.Factor =    0.03 (given)\n"),
            std::string::npos)
      << run.out;
  Written w = ReadWritten(out);
  EXPECT_EQ(w.kind, "FLoad");
  EXPECT_EQ(w.factor, 0.03);

  rolbench::ConvertRequest r = SmallConversion(tir, (dir.path() / "lib.rt").string());
  r.values.RollResist.origin = SO_Given;
  r.values.RollResist.kind = RR_FLoad;
  r.values.RollResist.factor = 0.03;
  ASSERT_TRUE(rolbench::Convert(r).ok());
  w = ReadWritten(r.out);
  EXPECT_EQ(w.kind, "FLoad");
  EXPECT_EQ(w.factor, 0.03);
}

// The slip line of the written Description: its first and last slip.
std::pair<double, double> WrittenSlips(const std::string &path) {
  const std::string rt = ReadWholeFile(path);
  std::smatch m;
  if (!std::regex_search(rt, m, std::regex("#   Slip: +[0-9]+ points \\[ (\\S+) +to +(\\S+) \\]"))) return {99, 99};
  return {std::stod(m[1]), std::stod(m[2])};
}

size_t Count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

const char kWiderLine[] = "is wider than the table tire reads: the conversion's slips lie within -1 to 1\n";

struct SlipCase {
  const char *what;
  std::string source;
  std::vector<std::string> options;  // command-line words; the library gets the same as Set
  double min, max;                   // the slips the table's grid must span
  bool wider;                        // the source's or the given range is wider than -1 to 1
};

TEST(ConvertSlipRange, TheGridLiesWithinTheSlipsTheTableTireReads) {
  TempFolder dir;
  const std::vector<SlipCase> cases = {
      {"property file KPU -1.5 to 1.5", kWideSlips, {}, -1, 1, true},
      {"property file KPU -1 to 1", kExamples + "mf52_205_60R15.tir", {}, -1, 1, false},
      {"given -2 to 0.5", kExamples + "mf52_205_60R15.tir", {"-SlipMin", "-2", "-SlipMax", "0.5"}, -1, 0.5, true},
      {"given -0.3 to 0.4", kWideSlips, {"-SlipMin", "-0.3", "-SlipMax", "0.4"}, -0.3, 0.4, false},
  };
  int k = 0;
  for (const SlipCase &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string base = (dir.path() / ("s" + std::to_string(k++))).string();
    std::vector<std::string> words = kSmallGrid;
    words.insert(words.end(), c.options.begin(), c.options.end());
    words.insert(words.end(), {"-nofidelity", "-of", base + ".cli.rt", c.source});
    const ProgramRun run = RunProgram(words);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(WrittenSlips(base + ".cli.rt"), std::make_pair(c.min, c.max));
    EXPECT_EQ(Count(run.out, kWiderLine), c.wider ? 1u : 0u) << run.out;

    rolbench::ConvertRequest r = SmallConversion(c.source, base + ".lib.rt");
    for (size_t i = 0; i + 1 < c.options.size(); i += 2) {
      ASSERT_TRUE(r.Set(c.options[i].substr(1), std::stod(c.options[i + 1])));
    }
    const rolbench::Status st = rolbench::Convert(r);
    ASSERT_TRUE(st.ok()) << st.message;
    EXPECT_EQ(WrittenSlips(r.out), std::make_pair(c.min, c.max));
    EXPECT_EQ(Count(st.log, kWiderLine), c.wider ? 1u : 0u) << st.log;
  }
}

// Compared beyond slip 1, the table tire of a conversion holds its value at 1
// while the source goes on: the warning blames the slip range, not the offsets.
TEST(ConvertSlipRange, AComparisonBeyondTheTablesSlipsNamesTheSlipRange) {
  TempFolder dir;
  const std::string table = (dir.path() / "t.rt").string();
  ASSERT_EQ(RunProgram({"-nofidelity", "-of", table, kWideSlips}).status, 0);
  const ProgramRun run = RunProgram({"-compare", kWideSlips, table, "-SlipMin", "-1.5", "-SlipMax", "1.5"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("likely cause: the slip range: a table tire reads its tables at slips within -1 to 1 only, "
                         "the largest difference lies at slip +1.5000"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("the offsets"), std::string::npos) << run.out;
}

}  // namespace

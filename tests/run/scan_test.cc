#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rolbench/framework/rig.h"
#include "support/app_fixture.h"
#include "support/program.h"

namespace {

namespace fs = std::filesystem;

constexpr double kDeg = 0.017453292;
constexpr double kToDeg = 57.29577951;
constexpr double kSpeed = 50 / 3.6;

const std::string kExample = std::string(ROLBENCH_SOURCE_DIR) + "/examples/linear_205_55R16.tire";

// The example tire's force laws (its parameter file), evaluated the way a test
// rig step does: Fy0 = cS Fz alpha and Fx0 = cL Fz s, limited by the friction
// rates, then each relaxed state moves by length / vx of the difference.
struct LinearReference {
  double cS = 14, muS = 1.0, ampS = 1.0, cL = 18, muL = 1.1, lenL = 0.1, lenS = 0.4, lenA = 0.4;
  double X = 0, Y = 0, Z = 0;  // relaxed Fx, Fy, Tz
  // Rig state
  double Frc[3] = {0, 0, 0}, Trq[3] = {0, 0, 0};
  double vRot = 0, vx = 0, vy = 0, slipOut = 0, alphaOut = 0;

  void Evaluate() {
    double a = 0, s = 0;
    if (std::fabs(vx) > 0.01) {
      a = std::atan2(vy, vx);
      s = (vRot - vx) / vx;
    }
    slipOut = s;
    alphaOut = a;
    const double Fz = Frc[2];
    Trq[0] = Trq[1] = 0;
    if (Fz <= 0) {
      slipOut = alphaOut = 0;
      Frc[0] = Frc[1] = Trq[2] = 0;
      X = Y = Z = 0;
      return;
    }
    const double Fy0 = std::fmax(-muS * Fz, std::fmin(muS * Fz, cS * Fz * a));
    const double Fx0 = std::fmax(-muL * Fz, std::fmin(muL * Fz, cL * Fz * s));
    const double k = vx >= 10 ? 1 / vx : 0.1;
    X += lenL * k * (Fx0 - X);
    Y += lenS * k * (-ampS * Fy0 - Y);
    Z += lenA * k * (0 - Z);
    Frc[0] = X;
    Frc[1] = Y;
    Trq[2] = Z;
  }

  // Repeats until each of Fx, Fy (0.5 N) and Tz (0.02 N·m) has changed by less
  // than its tolerance and the rest of its geometric approach, d·r/(1 − r)
  // with r the ratio of the last two changes, is below a tenth of it.
  void Settle() {
    double prev[3] = {1e38, 1e38, 1e38}, dPrev[3] = {-1, -1, -1};
    const double tol[3] = {0.5, 0.5, 0.02};
    for (int n = 0; n < 10000; n++) {
      Evaluate();
      const double now[3] = {Frc[0], Frc[1], Trq[2]};
      bool all = true;
      for (int c = 0; c < 3; c++) {
        const double d = std::fabs(now[c] - prev[c]);
        bool done = d == 0;
        if (!done && d < tol[c] && dPrev[c] > 0) {
          const double r = d / dPrev[c];
          done = r < 1 && d * r / (1 - r) < 0.1 * tol[c];
        }
        dPrev[c] = prev[c] == 1e38 ? -1 : d;
        prev[c] = now[c];
        all = all && done;
      }
      if (all) return;
    }
  }
};

// One row of a scan file.
struct Row {
  int ix[4];
  double v[12];  // camber deg, Fz, slip, alpha deg, SlipOut, AlphaOut deg, Fx, Fy, Tz, vRot, vx, vy
};

// Half a unit of the last printed digit of each column.
const double kPrinted[12] = {0.005, 0.0005, 0.00005, 0.005, 0.0005, 0.00005, 0.0005, 0.0005, 0.00005, 0.00005, 0.00005, 0.00005};

Row ExpectedRow(const LinearReference &r, int ic, int il, int is, int ia, double camber, double slip, double alpha) {
  return Row{{ic, il, is, ia},
             {camber * kToDeg, r.Frc[2], slip, alpha * kToDeg, r.slipOut, r.alphaOut * kToDeg, r.Frc[0], r.Frc[1],
              r.Trq[2], r.vRot, r.vx, r.vy}};
}

struct ScanFileText {
  std::vector<std::string> header;  // the five header lines
  std::vector<std::vector<Row>> blocks;  // rows, split at empty lines
};

ScanFileText ParseScanFile(const std::string &text) {
  ScanFileText f;
  std::istringstream in(text);
  std::string line;
  f.blocks.emplace_back();
  while (std::getline(in, line)) {
    if (f.header.size() < 5) {
      f.header.push_back(line);
      continue;
    }
    if (line.empty()) {
      f.blocks.emplace_back();
      continue;
    }
    Row r{};
    const int n = sscanf(line.c_str(), "%d %d %d %d %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &r.ix[0],
                         &r.ix[1], &r.ix[2], &r.ix[3], &r.v[0], &r.v[1], &r.v[2], &r.v[3], &r.v[4], &r.v[5], &r.v[6],
                         &r.v[7], &r.v[8], &r.v[9], &r.v[10], &r.v[11]);
    EXPECT_EQ(n, 16) << line;
    f.blocks.back().push_back(r);
  }
  if (f.blocks.back().empty()) f.blocks.pop_back();
  return f;
}

void ExpectRows(const std::vector<Row> &got, const std::vector<Row> &want, const std::string &what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); i++) {
    for (int k = 0; k < 4; k++) EXPECT_EQ(got[i].ix[k], want[i].ix[k]) << what << " row " << i;
    for (int k = 0; k < 12; k++) {
      EXPECT_NEAR(got[i].v[k], want[i].v[k], kPrinted[k] + 1e-9) << what << " row " << i << " column " << k;
    }
  }
}

std::string HeaderText(const std::vector<std::string> &h) {
  std::string s;
  for (const std::string &l : h) s += l + "\n";
  return s;
}

const char *const kNameLines =
    "#Name    ixCamber ixFLoad ixSlip ixAlpha  Camber FLoad Slip Alpha   SlipOut AlphaOut Fx Fy Tz  vRot  vx   vy\n"
    "#Unit    -        -       -      -        deg    N     -    deg     -       deg      N  N  Nm  m/s   m/s  m/s\n";

TEST(Scan, WritesFourSweepsPerLoadWithSettledLinearForces) {
  TempFolder dir;
  const std::string tire = dir.Write("lin.tire", ReadWholeFile(kExample));
  const std::string base = dir / "lin";
  const ProgramRun run = RunProgram({"-scan", "-FLoadMin", "3000", "-nFLoad", "2", "-nSlip", "3", "-SlipMin", "-0.1",
                                     "-nAlpha", "5", "-AlphaMin", "-8", "-AlphaMax", "4", "-of", base, tire});
  EXPECT_EQ(run.status, 0);
  // Four sweeps of two loads; without -v one line tells how many files and where.
  EXPECT_EQ(run.out, "\t\tInitialize tire '" + tire + "'\n\t\tscan files written: 8, '" + base + "_*_Fz*_Camber*.dat'\n");
  EXPECT_EQ(run.err, "");

  // The run reproduced point by point: the tire's relaxed states and the rig
  // state carry over from each evaluation to the next.
  LinearReference r;
  const double loads[] = {3000, 7500};
  const char *const sweeps[] = {"FLat", "FLongAcc", "FLongBrake", "Trq"};
  for (int sweep = 0; sweep < 4; sweep++) {
    for (int il = 0; il < 2; il++) {
      r.Frc[2] = loads[il];
      r.vx = kSpeed;
      r.vy = 0;
      r.Settle();
      const std::string name = base + "_" + sweeps[sweep] + (il == 0 ? "_Fz+03000.00" : "_Fz+07500.00") +
                               "_Camber+00.00.dat";
      ASSERT_TRUE(fs::exists(name)) << name;
      const ScanFileText f = ParseScanFile(ReadWholeFile(name));
      const bool slipSweep = sweep == 1 || sweep == 2;
      EXPECT_EQ(HeaderText(f.header),
                std::string(kNameLines) + "# TireFName = '" + tire +
                    "'\n"
                    "# x1Quant =  'FLoad'\t2\t3000.000000\t7500.000000\n" +
                    (slipSweep ? "# x2Quant =  'Slip'\t3\t-0.100000\t0.310000\n"
                               : "# x2Quant =  'Alpha'\t5\t-0.139626\t0.069813\n"));
      std::vector<Row> want;
      if (slipSweep) {
        const double start = sweep == 1 ? 0 : -0.1, end = sweep == 1 ? 0.31 : 0;
        r.vRot = r.vx = kSpeed;
        r.vy = 0;
        for (int j = 0; j < 3; j++) {
          const double s = start + j * (end - start) / 2;
          r.vRot = (1 + s) * kSpeed;
          r.Settle();
          want.push_back(ExpectedRow(r, 0, il, j, 0, 0, s, 0));
        }
      } else {
        r.vRot = kSpeed;
        r.vy = 0;
        for (int j = 0; j < 5; j++) {
          const double a = -8 * kDeg + j * (12 * kDeg) / 4;
          r.vx = kSpeed;
          r.vy = std::tan(a) * kSpeed;
          r.Settle();
          want.push_back(ExpectedRow(r, 0, il, 0, j, 0, 0, a));
        }
      }
      ASSERT_EQ(f.blocks.size(), 1u);
      ExpectRows(f.blocks[0], want, name);
    }
  }
  size_t files = 0;
  for (const auto &e : fs::directory_iterator(dir.path())) files += e.path().extension() == ".dat";
  EXPECT_EQ(files, 8u);
}

TEST(Scan, SettledPointsReachTheSteadyStateWithinTheTolerance) {
  // At 13.9 m/s a 0.4 m relaxation length moves 2.88 % of the remaining
  // difference per call: a loop that stopped once a step was below 0.5 N would
  // settle about 0.5 / 0.0288 = 17 N short of the target. The settled side
  // force lies within a tenth of the 0.5 N tolerance of its exact steady state.
  TempFolder dir;
  const std::string tire = dir.Write("lin.tire", ReadWholeFile(kExample));
  const ProgramRun run = RunProgram({"-scan", "-FLoad", "4000", "-nSlip", "1", "-nAlpha", "2", "-AlphaMin", "0",
                                     "-AlphaMax", "2", "-of", dir / "s", tire});
  ASSERT_EQ(run.status, 0);
  const ScanFileText f = ParseScanFile(ReadWholeFile(dir / "s_FLat_Fz+04000.00_Camber+00.00.dat"));
  ASSERT_EQ(f.blocks.size(), 1u);
  ASSERT_EQ(f.blocks[0].size(), 2u);
  const Row &r = f.blocks[0][1];
  const double target = -14 * 4000 * std::atan2(std::tan(2 * kDeg) * kSpeed, kSpeed);
  EXPECT_NEAR(r.v[7], target, 0.05 + kPrinted[7]);
  // A slip count of 1 gives one row at slip 0 in each slip sweep.
  const ScanFileText acc = ParseScanFile(ReadWholeFile(dir / "s_FLongAcc_Fz+04000.00_Camber+00.00.dat"));
  ASSERT_EQ(acc.blocks.size(), 1u);
  ASSERT_EQ(acc.blocks[0].size(), 1u);
  EXPECT_EQ(acc.blocks[0][0].v[2], 0);
  EXPECT_NE(acc.header[4].find("'Slip'\t1\t0.000000\t0.000000"), std::string::npos);
}

TEST(Scan, SingleLoadIsTheGridMaximum) {
  TempFolder dir;
  const std::string tire = dir.Write("lin.tire", ReadWholeFile(kExample));
  const ProgramRun run =
      RunProgram({"-scan", "-v", "-nFLoad", "1", "-nSlip", "2", "-nAlpha", "2", "-of", dir / "one", tire});
  ASSERT_EQ(run.status, 0);
  const std::string sweepNames[] = {"FLat", "FLongAcc", "FLongBrake", "Trq"};
  std::string expected = "\t\tInitialize tire '" + tire + "'\n";
  for (const std::string &s : sweepNames) {
    expected += "\t\tscan output file: '" + (dir / ("one_" + s + "_Fz+07500.00_Camber+00.00.dat")) + "'\n";
  }
  EXPECT_EQ(run.out, expected);
  const ScanFileText f = ParseScanFile(ReadWholeFile(dir / "one_FLat_Fz+07500.00_Camber+00.00.dat"));
  EXPECT_EQ(f.header[3], "# x1Quant =  'FLoad'\t1\t7500.000000\t7500.000000");
}

TEST(Scan, AFolderThatCannotTakeTheFilesEndsTheRunBeforeTheScan) {
  TempFolder dir;
  const std::string tire = dir.Write("lin.tire", ReadWholeFile(kExample));
  const std::string base = dir / "missing/folder/x";
  const ProgramRun run = RunProgram({"-scan", "-nFLoad", "1", "-nSlip", "2", "-nAlpha", "3", "-of", base, tire});
  EXPECT_EQ(run.status, 2);
  // Refused before the tire is even read; no rows go to standard output instead.
  EXPECT_EQ(run.out, "ERROR\t\tCan't create scan files '" + base +
                         "...' (No such file or directory); nothing is written\n");
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(Scan, NamesOfAnyLength) {
  TempFolder dir;
  const std::string tire = dir.Write("lin.tire", ReadWholeFile(kExample));
  // A path of over 1300 characters in folders of 200 characters each opens fine ...
  fs::path deep = dir.path();
  for (int i = 0; i < 7; i++) deep /= std::string(200, static_cast<char>('a' + i));
  fs::create_directories(deep);
  const std::string longBase = (deep / "lin").string();
  ASSERT_GT(longBase.size(), 1300u);
  ProgramRun run = RunProgram({"-scan", "-nFLoad", "1", "-nSlip", "2", "-nAlpha", "2", "-of", longBase, tire});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "\t\tInitialize tire '" + tire + "'\n\t\tscan files written: 4, '" + longBase +
                         "_*_Fz*_Camber*.dat'\n");
  EXPECT_TRUE(fs::exists(longBase + "_Trq_Fz+07500.00_Camber+00.00.dat"));

  // ... while a single name of 1500 characters is refused by the system.
  const std::string refused = dir / std::string(1500, 'n');
  run = RunProgram({"-scan", "-nFLoad", "1", "-nSlip", "2", "-nAlpha", "2", "-of", refused, tire});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "ERROR\t\tCan't create scan files '" + refused + "...' (File name too long); nothing is written\n");
  EXPECT_EQ(run.out.find(kNameLines), std::string::npos);
}

TEST(Scan, PercentSignsInNamesAreTakenLiterally) {
  TempFolder dir;
  const std::string tire = dir.Write("lin%s%n.tire", ReadWholeFile(kExample));
  ProgramRun run = RunProgram({"-scan", "-nFLoad", "1", "-nSlip", "2", "-nAlpha", "2", "-of", dir / "p%d%s", tire});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(fs::exists(dir / "p%d%s_FLat_Fz+07500.00_Camber+00.00.dat"));
  run = RunProgram({"-scangrid", "-nFLoad", "1", "-nSlip", "2", "-nAlpha", "2", "lin%s%n.tire"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(fs::exists(dir / "lin%s%n.tire.dat"));
}

// The files of a folder whose names start with the prefix, sorted.
std::vector<std::string> FilesStartingWith(const fs::path &folder, const std::string &prefix) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(folder)) {
    const std::string n = e.path().filename().string();
    if (n.rfind(prefix, 0) == 0) names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

size_t Count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// Five cambers over +-0.5 deg are -0.0087, -0.0044, 0, 0.0044 and 0.0087 rad:
// with two decimals 0 and 0.25 deg would both be named +00.00 and one file
// would overwrite the other, so this run's names carry three.
TEST(ScanNames, CambersThatWouldShareANameGetMoreDecimals) {
  TempFolder dir;
  dir.Write("lin.tire", ReadWholeFile(kExample));
  const ProgramRun run = RunProgram({"-scan", "-nCamber", "5", "-CamberMin", "-0.5", "-CamberMax", "0.5", "-nFLoad",
                                     "1", "-nAlpha", "2", "-nSlip", "2", "-of", "s", "lin.tire"},
                                    dir.path());
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "\t\tInitialize tire 'lin.tire'\n"
            "\t\tScan file names carry 2 decimals of the load and 3 of the camber (rad) to keep them apart\n"
            "\t\tscan files written: 20, 's_*_Fz*_Camber*.dat'\n");
  const std::vector<std::string> lateral = FilesStartingWith(dir.path(), "s_FLat_");
  const std::vector<std::string> expected = {
      "s_FLat_Fz+07500.00_Camber+00.000.dat", "s_FLat_Fz+07500.00_Camber+00.004.dat",
      "s_FLat_Fz+07500.00_Camber+00.009.dat", "s_FLat_Fz+07500.00_Camber-00.004.dat",
      "s_FLat_Fz+07500.00_Camber-00.009.dat"};
  EXPECT_EQ(lateral, expected);
  const std::map<std::string, double> camberOf = {{"-00.009", -0.5}, {"-00.004", -0.25}, {"+00.000", 0},
                                                  {"+00.004", 0.25}, {"+00.009", 0.5}};
  for (const std::string &name : lateral) {
    const ScanFileText f = ParseScanFile(ReadWholeFile(dir / name));
    ASSERT_EQ(f.blocks.size(), 1u) << name;
    const double camber = camberOf.at(name.substr(name.size() - 11, 7));
    for (const Row &r : f.blocks[0]) EXPECT_NEAR(r.v[0], camber, 0.005) << name;
  }
  for (const char *sweep : {"s_FLongAcc_", "s_FLongBrake_", "s_Trq_"}) {
    EXPECT_EQ(FilesStartingWith(dir.path(), sweep).size(), 5u) << sweep;
  }
}

// Loads 1000, 1000.005 and 1000.01 N print alike with two decimals; with
// three each keeps five places before the point. The cambers keep two.
TEST(ScanNames, LoadsThatWouldShareANameGetMoreDecimals) {
  TempFolder dir;
  dir.Write("lin.tire", ReadWholeFile(kExample));
  const ProgramRun run = RunProgram({"-scangrid", "-FLoadMin", "1000", "-FLoadMax", "1000.01", "-nFLoad", "3",
                                     "-nCamber", "2", "-CamberMax", "2", "-nAlpha", "1", "-nSlip", "1", "-of", "g",
                                     "lin.tire"},
                                    dir.path());
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(Count(run.out, "Scan file names carry 3 decimals of the load and 2 of the camber (rad)"), 1u) << run.out;
  const std::vector<std::string> expected = {
      "_g_Grid_Fz+01000.000_Camber+00.00", "_g_Grid_Fz+01000.000_Camber+00.03",
      "_g_Grid_Fz+01000.005_Camber+00.00", "_g_Grid_Fz+01000.005_Camber+00.03",
      "_g_Grid_Fz+01000.010_Camber+00.00", "_g_Grid_Fz+01000.010_Camber+00.03"};
  EXPECT_EQ(FilesStartingWith(dir.path(), "_g_"), expected);
}

// Points that are equal need no telling apart: a camber range of zero width
// keeps the usual names and writes no note.
TEST(ScanNames, EqualPointsKeepTheUsualNames) {
  TempFolder dir;
  dir.Write("lin.tire", ReadWholeFile(kExample));
  const ProgramRun run = RunProgram({"-scan", "-nCamber", "3", "-CamberMin", "1", "-CamberMax", "1", "-nFLoad", "1",
                                     "-nAlpha", "2", "-nSlip", "2", "-of", "e", "lin.tire"},
                                    dir.path());
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "\t\tInitialize tire 'lin.tire'\n\t\tscan files written: 12, 'e_*_Fz*_Camber*.dat'\n");
  EXPECT_EQ(FilesStartingWith(dir.path(), "e_FLat_"),
            std::vector<std::string>{"e_FLat_Fz+07500.00_Camber+00.02.dat"});
}

TEST(ScanGrid, SingleFileWithOutputNameHasNoExtension) {
  TempFolder dir;
  const std::string tire = dir.Write("lin.tire", ReadWholeFile(kExample));
  const ProgramRun run = RunProgram({"-scangrid", "-nFLoad", "1", "-nCamber", "1", "-nAlpha", "3", "-AlphaMin", "-4",
                                     "-AlphaMax", "4", "-nSlip", "2", "-SlipMin", "-0.1", "-SlipMax", "0.1", "-of",
                                     "out", "lin.tire"},
                                    dir.path());
  ASSERT_EQ(run.status, 0);
  ASSERT_TRUE(fs::exists(dir / "out"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2);
  const ScanFileText f = ParseScanFile(ReadWholeFile(dir / "out"));
  EXPECT_EQ(HeaderText(f.header), std::string(kNameLines) +
                                      "# TireFName = 'lin.tire'\n"
                                      "# x1Quant =  'Alpha'\t3\t-0.069813\t0.069813\n"
                                      "# x2Quant =  'Slip'\t2\t-0.100000\t0.100000\n");

  LinearReference r;
  r.Frc[2] = 7500;
  r.vx = kSpeed;
  r.vy = 0;
  r.vRot = kSpeed;
  r.Settle();
  ASSERT_EQ(f.blocks.size(), 3u);
  for (int ia = 0; ia < 3; ia++) {
    const double a = -4 * kDeg + ia * 4 * kDeg;
    r.vx = kSpeed;
    r.vy = a == 0 ? 0 : std::tan(a) * kSpeed;
    std::vector<Row> want;
    for (int is = 0; is < 2; is++) {
      const double s = -0.1 + is * 0.2;
      r.vRot = (1 + s) * kSpeed;
      r.Settle();
      want.push_back(ExpectedRow(r, 0, 0, is, ia, 0, s, a));
    }
    ExpectRows(f.blocks[ia], want, "block " + std::to_string(ia));
  }
  // One empty line after each slip-angle block.
  const std::string text = ReadWholeFile(dir / "out");
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

TEST(ScanGrid, EmptyOutputNameWritesToStandardOutput) {
  TempFolder dir;
  dir.Write("lin.tire", ReadWholeFile(kExample));
  const ProgramRun run =
      RunProgram({"-scangrid", "-v", "-nFLoad", "1", "-nAlpha", "1", "-nSlip", "1", "-of", "", "lin.tire"}, dir.path());
  ASSERT_EQ(run.status, 0);
  const std::string head = "\t\tInitialize tire 'lin.tire'\n\t\tscan output file: 'stdout'\n" + std::string(kNameLines) +
                           "# TireFName = 'lin.tire'\n"
                           "# x1Quant =  'Alpha'\t1\t0.000000\t0.000000\n"
                           "# x2Quant =  'Slip'\t1\t0.000000\t0.000000\n";
  ASSERT_EQ(run.out.compare(0, head.size(), head), 0) << run.out;
  // One row and the empty line that ends the block.
  const std::string rest = run.out.substr(head.size());
  EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 2) << rest;
  EXPECT_EQ(rest.compare(0, 20, "   0    0    0    0 "), 0) << rest;
  EXPECT_EQ(rest.substr(rest.size() - 2), "\n\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

TEST(ScanGrid, SeveralLoadsWithoutOutputNameGetALeadingUnderscore) {
  TempFolder dir;
  dir.Write("lin.tire", ReadWholeFile(kExample));
  const ProgramRun run = RunProgram(
      {"-scangrid", "-v", "-FLoadMin", "3000", "-nFLoad", "2", "-nAlpha", "2", "-nSlip", "2", "lin.tire"}, dir.path());
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "\t\tInitialize tire 'lin.tire'\n"
            "\t\tscan output file: '_lin.tire_Grid_Fz+03000.00_Camber+00.00.dat'\n"
            "\t\tscan output file: '_lin.tire_Grid_Fz+07500.00_Camber+00.00.dat'\n");
  EXPECT_TRUE(fs::exists(dir / "_lin.tire_Grid_Fz+03000.00_Camber+00.00.dat"));
  EXPECT_TRUE(fs::exists(dir / "_lin.tire_Grid_Fz+07500.00_Camber+00.00.dat"));
}

TEST(ScanGrid, TheLeadingUnderscoreGoesBeforeTheFileNamePartOfAFolderName) {
  TempFolder dir;
  dir.Write("lin.tire", ReadWholeFile(kExample));
  fs::create_directory(dir / "out");
  const ProgramRun run = RunProgram({"-scangrid", "-FLoadMin", "3000", "-nFLoad", "2", "-nAlpha", "1", "-nSlip", "1",
                                     "-of", "out/g", "lin.tire"},
                                    dir.path());
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "\t\tInitialize tire 'lin.tire'\n\t\tscan files written: 2, 'out/_g_Grid_Fz*_Camber*'\n");
  EXPECT_TRUE(fs::exists(dir / "out/_g_Grid_Fz+03000.00_Camber+00.00"));
  EXPECT_TRUE(fs::exists(dir / "out/_g_Grid_Fz+07500.00_Camber+00.00"));
}

TEST(ScanGrid, SeveralCambersWithOutputNameKeepTheNameAsGiven) {
  TempFolder dir;
  dir.Write("lin.tire", ReadWholeFile(kExample));
  const ProgramRun run = RunProgram({"-scangrid", "-nFLoad", "1", "-nCamber", "2", "-CamberMin", "0", "-CamberMax", "2",
                                     "-nAlpha", "1", "-nSlip", "1", "-of", "g", "lin.tire"},
                                    dir.path());
  ASSERT_EQ(run.status, 0);
  // A camber of 2 degrees is named in radians and listed in degrees.
  const std::string first = dir / "_g_Grid_Fz+07500.00_Camber+00.00";
  const std::string second = dir / "_g_Grid_Fz+07500.00_Camber+00.03";
  ASSERT_TRUE(fs::exists(first));
  ASSERT_TRUE(fs::exists(second));
  const ScanFileText f = ParseScanFile(ReadWholeFile(second));
  ASSERT_EQ(f.blocks.size(), 1u);
  ASSERT_EQ(f.blocks[0].size(), 1u);
  EXPECT_EQ(f.blocks[0][0].ix[0], 1);
  EXPECT_NEAR(f.blocks[0][0].v[0], 2.00, 1e-9);
}

// The zero point of each later load rolls at the last slip of the grid
// before it; the tire's relaxed states carry over into the next file.
TEST(ScanGrid, ZeroPointOfTheNextLoadKeepsTheLastSlip) {
  TempFolder dir;
  dir.Write("lin.tire", ReadWholeFile(kExample));
  const ProgramRun run = RunProgram({"-scangrid", "-FLoadMin", "3000", "-nFLoad", "2", "-nAlpha", "2", "-AlphaMin", "0",
                                     "-AlphaMax", "4", "-nSlip", "2", "-SlipMin", "-0.1", "-SlipMax", "0.1", "-of", "g",
                                     "lin.tire"},
                                    dir.path());
  ASSERT_EQ(run.status, 0);
  LinearReference r;
  double slip = 0;
  const double loads[] = {3000, 7500};
  const char *const names[] = {"_g_Grid_Fz+03000.00_Camber+00.00", "_g_Grid_Fz+07500.00_Camber+00.00"};
  for (int il = 0; il < 2; il++) {
    r.vy = 0;
    r.Frc[2] = loads[il];
    r.vx = kSpeed;
    r.vRot = (1 + slip) * kSpeed;
    r.Settle();
    const ScanFileText f = ParseScanFile(ReadWholeFile(dir / names[il]));
    EXPECT_EQ(f.header[3], "# x1Quant =  'Alpha'\t2\t0.000000\t0.069813");
    ASSERT_EQ(f.blocks.size(), 2u) << names[il];
    for (int ia = 0; ia < 2; ia++) {
      const double a = ia * 4 * kDeg;
      r.vx = kSpeed;
      r.vy = a == 0 ? 0 : std::tan(a) * kSpeed;
      std::vector<Row> want;
      for (int is = 0; is < 2; is++) {
        slip = -0.1 + is * 0.2;
        r.vRot = (1 + slip) * kSpeed;
        r.Settle();
        want.push_back(ExpectedRow(r, 0, il, is, ia, 0, slip, a));
      }
      ExpectRows(f.blocks[ia], want, std::string(names[il]) + " block " + std::to_string(ia));
    }
  }
}

TEST(ScanGrid, SingleFileWithoutOutputNameGetsDatOnce) {
  TempFolder dir;
  dir.Write("lin.tire", ReadWholeFile(kExample));
  dir.Write("lin.dat", ReadWholeFile(kExample));
  ProgramRun run = RunProgram({"-scangrid", "-nFLoad", "1", "-nAlpha", "1", "-nSlip", "1", "lin.tire"}, dir.path());
  ASSERT_EQ(run.status, 0);
  EXPECT_TRUE(fs::exists(dir / "lin.tire.dat"));
  // A name that already ends in .dat would be the input itself; it is not overwritten.
  run = RunProgram({"-scangrid", "-nFLoad", "1", "-nAlpha", "1", "-nSlip", "1", "lin.dat"}, dir.path());
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(ReadWholeFile(dir / "lin.dat"), ReadWholeFile(kExample));
  EXPECT_TRUE(fs::exists(dir / "lin.dat.dat"));
}

// A tire kind that reports an error at a chosen call.
int gCalls = 0;
int gFailAt = 0;
std::string gFolder;  // removed by the vanishing-folder tire

int FailingCalc(void *, TireIF *IF, double) {
  if (++gCalls == gFailAt) {
    Log_Error(EC_Sim, "Failing: call %d", gCalls);
    return -1;
  }
  IF->Frc[0] = 10;
  IF->Frc[1] = 20;
  return 0;
}

// A scan of the input "t.tire" into the folder's "f" files, with the scan
// preset and a stand-in tire, its settings as a completion leaves them.
class ScanStop : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    request.mode = RM_Scan;
    request.input = "t.tire";
    request.out = dir / "f";
    Run_Preset(&request.values, RP_Scan);
    settings.values = request.values;
    settings.values.FLoad.n.value = 1;
    settings.values.FLoad.max.value = 4000;
    settings.values.Slip.n.value = 2;
    settings.values.Alpha.n.value = 2;
    tire.model.Calc = FailingCalc;
    tire.instance = &gCalls;
    gCalls = 0;
  }

  TempFolder dir;
};

TEST_F(ScanStop, ErrorAtTheFirstZeroPointOpensNoFile) {
  ExpectErrors();
  gFailAt = 1;
  EXPECT_EQ(Run_Scan(Parts()), -1);
  EXPECT_EQ(gCalls, 1);
  EXPECT_EQ(log.text, "ERROR\t\tFailing: call 1\n\t\tscan files written: 0, '" + dir / "f" + "_*_Fz*_Camber*.dat'\n");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(ScanStop, ErrorAtTheFirstRowLeavesTheHeaderOnly) {
  ExpectErrors();
  // The zero point settles on its second call; the first row fails.
  gFailAt = 3;
  EXPECT_EQ(Run_Scan(Parts()), -1);
  EXPECT_EQ(gCalls, 3);
  const std::string name = dir / "f_FLat_Fz+04000.00_Camber+00.00.dat";
  ASSERT_TRUE(fs::exists(name));
  EXPECT_EQ(ReadWholeFile(name), std::string(kNameLines) +
                                     "# TireFName = 't.tire'\n"
                                     "# x1Quant =  'FLoad'\t1\t4000.000000\t4000.000000\n"
                                     "# x2Quant =  'Alpha'\t2\t-0.541052\t0.541052\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

TEST_F(ScanStop, ErrorInALaterSweepEndsTheScan) {
  ExpectErrors();
  // Sweep 0: zero point 2 calls, two rows of 2 calls; sweep 1 zero point fails.
  gFailAt = 7;
  EXPECT_EQ(Run_Scan(Parts()), -1);
  EXPECT_EQ(gCalls, 7);
  EXPECT_TRUE(fs::exists(dir / "f_FLat_Fz+04000.00_Camber+00.00.dat"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

// A folder removed while its file is written: the file cannot be put in
// place, and the error names it.
TEST_F(ScanStop, AFolderThatVanishesIsAnErrorNamingTheFile) {
  ExpectErrors();
  const std::string folder = dir / "gone";
  fs::create_directory(folder);
  request.out = folder + "/f";
  gFailAt = 0;
  tire.model.Calc = [](void *, TireIF *IF, double) {
    // The first row of the first sweep (the zero point settles on its second call).
    if (++gCalls == 3) fs::remove_all(gFolder);
    IF->Frc[0] = 10;
    IF->Frc[1] = 20;
    return 0;
  };
  gFolder = folder;
  EXPECT_EQ(Run_Scan(Parts()), -1);
  const std::string name = folder + "/f_FLat_Fz+04000.00_Camber+00.00.dat";
  EXPECT_NE(log.text.find("ERROR\t\tCan't replace '" + name + "': No such file or directory\n"), std::string::npos)
      << log.text;
  EXPECT_NE(log.text.find("scan files written: 0, "), std::string::npos) << log.text;
  EXPECT_FALSE(fs::exists(folder));
}

// The scan reduces its own copy of the settings; the files show the reduced axes.
TEST_F(ScanStop, AxesWithFewerThanTwoPointsBecomeOnePoint) {
  gFailAt = 0;
  RunValues &s = settings.values;
  s.Slip.n.value = 1.9;
  s.Alpha.n.value = 0;
  s.Camber.n.value = -3;
  s.Camber.min.value = 0.1;
  EXPECT_EQ(Run_Scan(Parts()), 0);
  // Four sweeps: a zero point and one row each, every point settling on its second call.
  EXPECT_EQ(gCalls, 4 * (2 + 2));
  // The single load is the grid's largest, the single camber 0.
  const std::string lateral = ReadWholeFile(dir / "f_FLat_Fz+04000.00_Camber+00.00.dat");
  const std::string driving = ReadWholeFile(dir / "f_FLongAcc_Fz+04000.00_Camber+00.00.dat");
  EXPECT_NE(lateral.find("# x1Quant =  'FLoad'\t1\t4000.000000\t4000.000000\n"
                         "# x2Quant =  'Alpha'\t1\t0.000000\t0.000000\n"),
            std::string::npos)
      << lateral;
  EXPECT_NE(driving.find("# x2Quant =  'Slip'\t1\t0.000000\t0.000000\n"), std::string::npos) << driving;
  const ScanFileText f = ParseScanFile(lateral);
  ASSERT_EQ(f.blocks.size(), 1u);
  ASSERT_EQ(f.blocks[0].size(), 1u);
  EXPECT_EQ(f.blocks[0][0].v[0], 0);
  EXPECT_EQ(f.blocks[0][0].v[3], 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 4);
}

using RigStep = AppTest;

TEST_F(RigStep, HandsTheRigStateToTheTireAndBack) {
  static TireIF seen;
  tire.model.Calc = [](void *, TireIF *IF, double dt) {
    seen = *IF;
    EXPECT_EQ(dt, 1e8);
    IF->Frc[0] = 1;
    IF->Frc[1] = 2;
    IF->Frc[2] = 3;
    IF->Trq[2] = 4;
    IF->slip = 0.5;
    IF->alpha = 0.25;
    return 0;
  };
  tire.instance = &seen;
  tire.IF.omega = 99;
  RigState st{};
  st.Frc[2] = 4000;
  st.Trq[1] = 5;
  double simTime = 0;
  EXPECT_EQ(Rig_Step(&tire, RigInput{10, 1, 11, 0.02, 0.7}, &st, &simTime), 0);
  EXPECT_EQ(simTime, 1e8);
  EXPECT_EQ(seen.vx, 10);
  EXPECT_EQ(seen.vy, 1);
  EXPECT_EQ(seen.vz, 0);
  EXPECT_EQ(seen.vRot, 11);
  EXPECT_EQ(seen.camber, 0.02);
  EXPECT_EQ(seen.muRoad, 0.7);
  EXPECT_EQ(seen.omega, 0);
  EXPECT_EQ(seen.Frc[2], 4000);
  EXPECT_EQ(seen.Trq[1], 5);
  EXPECT_EQ(seen.phase, TP_TestRig);
  EXPECT_EQ(st.Frc[0], 1);
  EXPECT_EQ(st.Frc[2], 3);
  EXPECT_EQ(st.Trq[2], 4);
  EXPECT_EQ(st.slip, 0.5);
  EXPECT_EQ(st.alpha, 0.25);
}

TEST_F(RigStep, EveryStepOfASteadyStateSeesTheRecordOfAFreshStep) {
  // A kind that halves its distance to 100 N each step and overwrites every
  // field a kind may write besides its outputs; each step checks that the rig
  // handed it the imposed values and its own last forces.
  static int calls;
  static double lastFx;
  calls = 0;
  lastFx = 0;
  tire.model.Calc = [](void *, TireIF *IF, double) {
    calls++;
    EXPECT_EQ(IF->vx, 10);
    EXPECT_EQ(IF->vy, 1);
    EXPECT_EQ(IF->vz, 0);
    EXPECT_EQ(IF->vRot, 11);
    EXPECT_EQ(IF->camber, 0.02);
    EXPECT_EQ(IF->muRoad, 0.7);
    EXPECT_EQ(IF->omega, 0);
    EXPECT_EQ(IF->trqArm, 0);
    EXPECT_EQ(IF->phase, TP_TestRig);
    EXPECT_EQ(IF->Frc[0], lastFx);
    EXPECT_EQ(IF->Frc[2], 4000);
    IF->Frc[0] = lastFx = (IF->Frc[0] + 100) / 2;
    IF->vRot = IF->camber = IF->muRoad = IF->trqArm = -1;
    return 0;
  };
  tire.instance = &calls;
  RigState st{};
  st.Frc[2] = 4000;
  RigSettled settled{};
  ASSERT_EQ(Rig_SteadyState(&tire, RigInput{10, 1, 11, 0.02, 0.7}, &st, kScanTolerance, Log_ErrorCount(), nullptr,
                            &settled),
            0);
  EXPECT_GT(calls, 3);
  EXPECT_EQ(settled.evaluations, calls);
  EXPECT_NEAR(st.Frc[0], 100, 0.05);
}

TEST_F(RigStep, AKindWithASteadyEntryIsEvaluatedOnceUnlessItDeclines) {
  static int steadyCalls, calcCalls;
  static int answer;
  steadyCalls = calcCalls = 0;
  tire.model.Calc = [](void *, TireIF *IF, double) {
    calcCalls++;
    IF->Frc[0] = 7;
    return 0;
  };
  tire.model.Steady = [](void *, TireIF *IF) {
    steadyCalls++;
    EXPECT_EQ(IF->vRot, 11);
    EXPECT_EQ(IF->Frc[2], 4000);
    EXPECT_EQ(IF->phase, TP_TestRig);
    if (answer == 0) IF->Frc[0] = 5;
    return answer;
  };
  tire.instance = &steadyCalls;
  for (answer = 0; answer < 2; answer++) {
    SCOPED_TRACE(answer == 0 ? "evaluated" : "declined");
    steadyCalls = calcCalls = 0;
    RigState st{};
    st.Frc[2] = 4000;
    RigSettled settled{};
    double simTime = 0;
    ASSERT_EQ(Rig_SteadyState(&tire, RigInput{10, 1, 11, 0.02, 0.7}, &st, kScanTolerance, Log_ErrorCount(), &simTime,
                              &settled),
              0);
    EXPECT_EQ(steadyCalls, 1);
    EXPECT_EQ(calcCalls, answer == 0 ? 0 : 2);
    EXPECT_EQ(st.Frc[0], answer == 0 ? 5 : 7);
    EXPECT_EQ(settled.evaluations, answer == 0 ? 1 : 2);
    EXPECT_EQ(simTime, settled.evaluations * kRigStep);
  }
}

}  // namespace

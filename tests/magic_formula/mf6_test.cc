// The Magic Formula 6.1 and 6.2 evaluation against the published reference
// values for MagicFormula61_Parameters.tir (MFeval, starred slip, curvature
// factors at most 1, no range limits), and against the equations by hand
// where the published set does not reach.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>

#include "rolbench/framework/tire.h"
#include "rolbench/magic_formula/magic_formula.h"
#include "magic_formula/mf61_reference.h"
#include "magic_formula/mf_test_util.h"
#include "support/log_capture.h"

namespace {


const std::string kPublic = std::string(ROLBENCH_SHARED_DATA) + "/public/tir";
// The bundled 6.1 example: the public file's coefficients, always at hand.
const std::string kExamples = std::string(ROLBENCH_SOURCE_DIR) + "/examples";
const char *const kExample = "mf61_255_55R20.tir";

// A tire made from a property file, deleted with the test.
struct Tire {
  InfoHandle p;
  void *ptr = nullptr;
  // keys: more keys of the parameter set, such as Side or the MF6 switches.
  Tire(const std::string &dir, const std::string &tir,
       std::initializer_list<std::pair<const char *, const char *>> keys = {}) {
    Info_SetString(p, "FileIdent", "Veltrane-Tire-MF52 3");
    Info_SetString(p, "AdamsPropertyFile", tir.c_str());
    for (const auto &[key, value] : keys) Info_SetString(p, key, value);
    ptr = MF_New(p, dir.c_str(), 0, TS_Left);
  }
  Tire(const Tire &) = delete;
  Tire &operator=(const Tire &) = delete;
  ~Tire() { MF_Delete(ptr); }
  MFTireData Data() const {
    MFTireData d;
    MF_GetTireData(ptr, &d);
    return d;
  }
};

using mf61ref::kRows;
using mf61ref::Out;
using mf61ref::Point;
using mf61ref::Row;

// Drives the tire on the test rig at the point: vRot = Vx + κ · |Vx|, vy =
// tan α · |Vx| (forward: vRot = (1 + κ) · Vx, vy = tan α · Vx), muRoad 1
// unless given. Three steps settle the relaxation lags beyond the tolerance.
Out Evaluate(void *tire, const Point &q, double muRoad = 1) {
  MF_SetPressure(tire, q.p);
  TireIF IF{};
  for (int i = 0; i < 3; i++) {
    IF = TireIF{};
    IF.vx = q.Vx;
    IF.vy = std::tan(q.alpha) * std::fabs(q.Vx);
    IF.vRot = q.Vx + q.kappa * std::fabs(q.Vx);
    IF.camber = q.gamma;
    IF.muRoad = muRoad;
    IF.Frc[2] = q.Fz;
    IF.phase = TP_TestRig;
    MF_Calc(tire, &IF, 1e8);
  }
  return {IF.Frc[0], IF.Frc[1], IF.Trq[2], IF.Trq[0], IF.Trq[1], IF.rRoll};
}

void ExpectRel(double got, double want, const char *what, int row) {
  EXPECT_NEAR(got, want, 1e-9 * std::fabs(want)) << what << " of row " << row + 1;
}

class PublishedFile : public ::testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    if (!std::filesystem::is_directory(kPublic)) GTEST_SKIP() << "public tire property files not found in " << kPublic;
  }
};

// The 6.2 sample is the 6.1 one with FITTYP 62 and vertical-model keys; with
// the load as an input its forces are those of 6.1.
TEST_P(PublishedFile, ReproducesThePublishedValues) {
  TempFolder dir;
  std::string text = ReadWholeFile(kPublic + "/MagicFormula61_Parameters.tir");
  if (std::string(GetParam()) == "62") {
    const size_t at = text.find("FITTYP                   =    61");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 32, "FITTYP                   =    62");
  }
  dir.Write("tire.tir", text);
  LogCapture log;
  Tire tire(dir.path().string(), "tire.tir");
  ASSERT_NE(tire.ptr, nullptr) << log.text;
  EXPECT_EQ(tire.Data().Version, std::stoi(GetParam()));
  for (int i = 0; i < static_cast<int>(std::size(kRows)); i++) {
    const Row &r = kRows[i];
    const Out got = Evaluate(tire.ptr, r.in);
    ExpectRel(got.Fx, r.want.Fx, "Fx", i);
    ExpectRel(got.Fy, r.want.Fy, "Fy", i);
    ExpectRel(got.Mz, r.want.Mz, "Mz", i);
    ExpectRel(got.Mx, r.want.Mx, "Mx", i);
    ExpectRel(got.My, r.want.My, "My", i);
    if (r.want.Re != 0) ExpectRel(got.Re, r.want.Re, "Re", i);
  }
  EXPECT_EQ(Log_ErrorCount(), 0) << log.text;
}

INSTANTIATE_TEST_SUITE_P(Fittyp, PublishedFile, ::testing::Values("61", "62"));

// The bundled example carries the published 6.1 coefficients, so the
// published values hold for it too (and need no shared data).
TEST(MF6Example, ReproducesThePublishedValues) {
  LogCapture log;
  Tire tire(kExamples, kExample);
  ASSERT_NE(tire.ptr, nullptr) << log.text;
  for (int i = 0; i < static_cast<int>(std::size(kRows)); i++) {
    const Out got = Evaluate(tire.ptr, kRows[i].in);
    ExpectRel(got.Fx, kRows[i].want.Fx, "Fx", i);
    ExpectRel(got.Fy, kRows[i].want.Fy, "Fy", i);
    ExpectRel(got.Mz, kRows[i].want.Mz, "Mz", i);
    ExpectRel(got.Mx, kRows[i].want.Mx, "Mx", i);
    ExpectRel(got.My, kRows[i].want.My, "My", i);
  }
}

TEST_F(PublishedFile, RelaxationLengthsAtNominalLoadAndPressure) {
  LogCapture log;
  Tire tire(kPublic, "MagicFormula61_Parameters.tir");
  ASSERT_NE(tire.ptr, nullptr) << log.text;
  const MFTireData d = tire.Data();
  EXPECT_NEAR(d.LongRelaxLength, 0.5679918649600414, 1e-9 * 0.568);
  EXPECT_NEAR(d.LatRelaxLength, 0.7238376106607057, 1e-9 * 0.724);
  EXPECT_EQ(d.InflPres, 260000);
}

}  // namespace

namespace {

// The sample file with some lines replaced: each pair is a key and its new line.
std::string Edited(std::initializer_list<std::pair<const char *, const char *>> lines) {
  std::string text = ReadWholeFile(kExamples + "/" + kExample);
  for (const auto &[key, line] : lines) {
    const size_t at = text.find(std::string("\n") + key + " ");
    if (at == std::string::npos) {
      ADD_FAILURE() << "no line " << key;
      continue;
    }
    const size_t end = text.find('\n', at + 1);
    text.replace(at + 1, end - at - 1, line);
  }
  return text;
}

const Point kOffNominal[] = {
    {4800, -0.06, 0.08, 0.03, 21.0, 235000},
    {8300, 0.12, -0.15, -0.05, 12.5, 285000},
    {6100, 0.02, 0.3, 0.6, 27.0, 250000},
};

// FNOMIN enters through Fz0' = LFZO · FNOMIN everywhere except the trail's
// own LFZO factor, the overturning couple, the rolling resistance and the
// self-aligning lever s, which use the plain FNOMIN. Halving FNOMIN and
// doubling LFZO keeps Fz0': Fx and Fy stay, the trail doubles, and Mx, My
// follow their equations with the new FNOMIN.
TEST(MF6Tire, NominalLoadScalingAtOffNominalPressure) {
  TempFolder dir;
  const char *ssz = "SSZ2                     =    0.02";
  dir.Write("a.tir", Edited({{"SSZ2", ssz}}));
  dir.Write("b.tir", Edited({{"SSZ2", ssz}, {"FNOMIN", "FNOMIN = 3376"}, {"LFZO", "LFZO = 2"}}));
  // Without trail (QDZ1 = QDZ2 = 0) Mz is the residual torque and the lever term alone.
  dir.Write("d.tir", Edited({{"SSZ2", ssz}, {"QDZ1", "QDZ1 = 0"}, {"QDZ2", "QDZ2 = 0"}}));
  dir.Write("e.tir", Edited({{"SSZ2", ssz}, {"FNOMIN", "FNOMIN = 3376"}, {"LFZO", "LFZO = 2"}, {"QDZ1", "QDZ1 = 0"},
                             {"QDZ2", "QDZ2 = 0"}}));
  LogCapture log;
  Tire a(dir.path().string(), "a.tir"), b(dir.path().string(), "b.tir"), d(dir.path().string(), "d.tir"),
      e(dir.path().string(), "e.tir");
  ASSERT_TRUE(a.ptr && b.ptr && d.ptr && e.ptr) << log.text;
  const double R0 = 0.3943, FNOMIN = 3376, V0 = 16.6, NOMPRES = 260000;
  for (const Point &q : kOffNominal) {
    const Out A = Evaluate(a.ptr, q), B = Evaluate(b.ptr, q), D = Evaluate(d.ptr, q), E = Evaluate(e.ptr, q);
    EXPECT_NEAR(B.Fx, A.Fx, 1e-9 * std::fabs(A.Fx));
    EXPECT_NEAR(B.Fy, A.Fy, 1e-9 * std::fabs(A.Fy));
    // Mz = −t · Fy' + Mzr + s · Fx, with s = R0 · SSZ2 · Fy / FNOMIN here (SSZ1, SSZ3, SSZ4 are 0).
    const double sA = R0 * 0.02 * A.Fy / 6752, sB = R0 * 0.02 * B.Fy / FNOMIN;
    const double trailA = A.Mz - D.Mz;  // −t · Fy' of tire a
    EXPECT_NEAR(D.Mz - sA * D.Fx, E.Mz - sB * E.Fx, 1e-9 * std::fabs(A.Mz)) << "residual torque";
    EXPECT_NEAR(B.Mz, 2 * trailA + E.Mz, 1e-9 * std::fabs(A.Mz)) << "trail times LFZO";
    // The overturning couple with this file's QSX coefficients and FZMIN 0.
    const double g = q.gamma, dp = (q.p - NOMPRES) / NOMPRES, fy = B.Fy / FNOMIN, fz = q.Fz / FNOMIN;
    const double Mx = R0 * q.Fz *
                      (0.00062469 + 9.9089 * g * (1 - 0.032723 * dp) + 1.621 * fy +
                       11.4346 * std::cos(-0.22968 * std::atan(std::pow(1.3749 * fz, 2))) *
                           std::sin(-0.90713 * g + 4.5166 * std::atan(-0.033238 * fy)) +
                       0.73734 * std::atan(-1.7614 * fz) * g);
    EXPECT_NEAR(B.Mx, Mx, 1e-9 * std::fabs(Mx));
    // The rolling resistance: −R0 · FNOMIN · (QSY1 + QSY3 |v| + QSY4 v⁴) · (Fz/FNOMIN)^QSY7 · (p/NOMPRES)^QSY8.
    const double v = q.Vx / V0;
    const double My = -R0 * FNOMIN * (0.01 + 0.0004 * v + 4e-5 * std::pow(v, 4)) * std::pow(fz, 0.85) *
                      std::pow(q.p / NOMPRES, -0.4);
    EXPECT_NEAR(B.My, My, 1e-9 * std::fabs(My));
  }
}

// A tire whose data describe the other side: side force, overturning couple
// and aligning torque change sign with slip angle and camber.
TEST(MF6Tire, MirroredTire) {
  LogCapture log;
  Tire plain(kExamples, kExample);
  Tire mirrored(kExamples, kExample, {{"Side", "right"}});
  ASSERT_NE(plain.ptr, nullptr) << log.text;
  ASSERT_NE(mirrored.ptr, nullptr) << log.text;
  for (const Point &q : kOffNominal) {
    const Out m = Evaluate(mirrored.ptr, q);
    const Out p = Evaluate(plain.ptr, {q.Fz, q.kappa, -q.alpha, -q.gamma, q.Vx, q.p});
    EXPECT_NEAR(m.Fx, p.Fx, 1e-9 * std::fabs(p.Fx));
    EXPECT_NEAR(m.Fy, -p.Fy, 1e-9 * std::fabs(p.Fy));
    EXPECT_NEAR(m.Mx, -p.Mx, 1e-9 * std::fabs(p.Mx));
    EXPECT_NEAR(m.My, p.My, 1e-9 * std::fabs(p.My));
    EXPECT_NEAR(m.Mz, -p.Mz, 1e-9 * std::fabs(p.Mz));
  }
}

// Property files write every number in decimal: a leading zero is no octal mark.
TEST(MF6Tire, WholeNumbersWithLeadingZerosAreDecimal) {
  TempFolder dir;
  dir.Write("zero.tir", Edited({{"FITTYP", "FITTYP = 061"}}));
  LogCapture log;
  Tire plain(kExamples, kExample);
  Tire zero(dir.path().string(), "zero.tir");
  ASSERT_NE(zero.ptr, nullptr) << log.text;
  for (const Point &q : kOffNominal) EXPECT_EQ(Evaluate(zero.ptr, q).Fy, Evaluate(plain.ptr, q).Fy);
}

// Keys written without a value take the defaults, and the file's pressure
// defaults to its nominal pressure; a 6.x file without a required key, or
// with a nominal pressure of 0, is refused.
TEST(MF6Tire, EmptyValuesDefaultsAndRefusals) {
  TempFolder dir;
  dir.Write("empty.tir", Edited({{"INFLPRES", "INFLPRES ="}, {"NOMPRES", "NOMPRES = 240000"}, {"PKY4", "PKY4 ="}}));
  dir.Write("nokey.tir", Edited({{"PCX1", "$ PCX1 removed"}}));
  dir.Write("zero.tir", Edited({{"NOMPRES", "NOMPRES = 0"}}));
  {
    LogCapture log;
    Tire t(dir.path().string(), "empty.tir");
    ASSERT_NE(t.ptr, nullptr) << log.text;
    EXPECT_EQ(t.Data().InflPres, 240000);
    EXPECT_EQ(Log_ErrorCount(), 0) << log.text;
    // PKY4 takes its default 2, not 0.
    dir.Write("two.tir", Edited({{"INFLPRES", "INFLPRES ="}, {"NOMPRES", "NOMPRES = 240000"}, {"PKY4", "PKY4 = 2"}}));
    Tire two(dir.path().string(), "two.tir");
    ASSERT_NE(two.ptr, nullptr) << log.text;
    for (const Point &q : kOffNominal) EXPECT_EQ(Evaluate(t.ptr, q).Fy, Evaluate(two.ptr, q).Fy);
  }
  {
    LogCapture log;
    Tire t(dir.path().string(), "nokey.tir");
    EXPECT_EQ(t.ptr, nullptr);
    EXPECT_NE(log.text.find("ERROR\t\tTire MagicFormula: PCX1 in "
                            "[LONGITUDINAL_COEFFICIENTS] of '" + (dir.path() / "nokey.tir").string() + "' is missing\n"),
              std::string::npos)
        << log.text;
  }
  {
    LogCapture log;
    Tire t(dir.path().string(), "zero.tir");
    EXPECT_EQ(t.ptr, nullptr);
    EXPECT_NE(log.text.find("ERROR\t\tTire 0 MF52: OPERATING_CONDITIONS.NOMPRES isn't allowed to be zero\n"),
              std::string::npos)
        << log.text;
  }
}

// The curvature limits are a switch of the parameter set (MF6.LimitCurvature,
// on by default). At a fifth of the nominal load and 0.45 rad of camber the
// lateral curvature Ey of this file is above 1, so the limit changes Fy; at
// the published pure-slip point no curvature factor reaches 1.
TEST(MF6Tire, CurvatureLimitSwitch) {
  LogCapture log;
  Tire limited(kExamples, kExample);
  Tire free(kExamples, kExample, {{"MF6.LimitCurvature", "0"}});
  ASSERT_TRUE(limited.ptr && free.ptr) << log.text;
  const Point small{1350.4, 0, 0.05, 0.45, 16.6, 260000};
  EXPECT_GT(std::fabs(Evaluate(free.ptr, small).Fy - Evaluate(limited.ptr, small).Fy), 1.0);
  EXPECT_EQ(Evaluate(free.ptr, kRows[3].in).Fy, Evaluate(limited.ptr, kRows[3].in).Fy);
}

// Branches the published set does not reach, from the equations: rolling
// backwards is rolling forwards mirrored, a lifted tire gives nothing,
// standing still has no rolling resistance, and the road friction acts as
// LMUX and LMUY do.
TEST(MF6Tire, ReverseLiftedStandingAndRoadFriction) {
  LogCapture log;
  Tire tire(kExamples, kExample);
  ASSERT_NE(tire.ptr, nullptr) << log.text;
  // Evaluate's slip κ is the rig's (vRot − vx) / |vx|: braking is κ < 0
  // forwards and κ > 0 backwards. Braking backwards by 0.05 must push the
  // wheel forwards as hard as braking forwards by 0.05 pushes it backwards,
  // also with a slip angle (the combined weight Gxα sees α* = tan α · sgn Vx).
  struct Case {
    double kappa;  // forwards; backwards −kappa
    double alpha;  // forwards; backwards −alpha
  };
  for (const double V : {16.6, 4.0, 0.5}) {
    for (const Case &c : {Case{-0.05, 0}, Case{0.05, 0}, Case{-0.3, 0}, Case{-0.05, -0.07}, Case{0.1, 0.05}}) {
      const Out fwd = Evaluate(tire.ptr, {5000, c.kappa, c.alpha, 0, V, 240000});
      const Out rev = Evaluate(tire.ptr, {5000, -c.kappa, -c.alpha, 0, -V, 240000});
      EXPECT_NEAR(rev.Fx, -fwd.Fx, 1e-9 * std::fabs(fwd.Fx)) << V << " " << c.kappa << " " << c.alpha;
      EXPECT_EQ(rev.Fx > 0, c.kappa < 0) << "Fx opposes the sliding, " << V << " " << c.kappa;
      // QSY2 is 0 in this file: My turns with Vx only.
      EXPECT_NEAR(rev.My, -fwd.My, 1e-9 * std::fabs(fwd.My)) << V << " " << c.kappa;
    }
    // α* = tan α · sgn Vx and Fy0 → −Fy0: backwards at α is forwards at −α, turned round.
    const Out fwdY = Evaluate(tire.ptr, {5000, 0, -0.07, 0, V, 240000});
    const Out revY = Evaluate(tire.ptr, {5000, 0, 0.07, 0, -V, 240000});
    EXPECT_NEAR(revY.Fy, -fwdY.Fy, 1e-9 * std::fabs(fwdY.Fy));
  }
  // The locked wheel (vRot 0) is κ = +1 backwards: the rolling resistance
  // vanishes there as it does at κ = −1 forwards (sin 0 in its low-speed shaping).
  EXPECT_NEAR(Evaluate(tire.ptr, {5000, 1, 0, 0, -16.6, 240000}).My, 0, 1e-9);
  EXPECT_NEAR(Evaluate(tire.ptr, {5000, -1, 0, 0, 16.6, 240000}).My, 0, 1e-9);
  const Out lifted = Evaluate(tire.ptr, {0, 0.1, 0.1, 0.05, 16.6, 260000});
  for (double x : {lifted.Fx, lifted.Fy, lifted.Mx, lifted.My, lifted.Mz}) EXPECT_EQ(x, 0);
  EXPECT_EQ(Evaluate(tire.ptr, {5000, 0, 0.05, 0, 0, 260000}).My, 0);

  TempFolder dir;
  dir.Write("mu.tir", Edited({{"LMUX", "LMUX = 0.8"}, {"LMUY", "LMUY = 0.8"}}));
  Tire mu(dir.path().string(), "mu.tir");
  ASSERT_NE(mu.ptr, nullptr) << log.text;
  for (const Point &q : kOffNominal) {
    const Out road = Evaluate(tire.ptr, q, 0.8), scaled = Evaluate(mu.ptr, q);
    EXPECT_NEAR(road.Fx, scaled.Fx, 1e-12 * std::fabs(scaled.Fx));
    EXPECT_NEAR(road.Fy, scaled.Fy, 1e-12 * std::fabs(scaled.Fy));
    EXPECT_NEAR(road.Mz, scaled.Mz, 1e-12 * std::fabs(scaled.Mz));
  }
}

// Below FZMIN the overturning couple fades with (Fz / FZMIN)² and the rolling
// resistance with Fz / FZMIN: with FZMIN 1000 N at 500 N they see 125 N and 250 N.
TEST(MF6Tire, SmallLoadFades) {
  TempFolder dir;
  dir.Write("fzmin.tir", Edited({{"FZMIN", "FZMIN = 1000"}}));
  LogCapture log;
  Tire tire(dir.path().string(), "fzmin.tir");
  ASSERT_NE(tire.ptr, nullptr) << log.text;
  const double R0 = 0.3943, FNOMIN = 6752, NOMPRES = 260000;
  const Point q{500, 0, 0.03, 0.02, 16.6, 240000};
  const Out o = Evaluate(tire.ptr, q);
  const double g = q.gamma, dp = (q.p - NOMPRES) / NOMPRES, fy = o.Fy / FNOMIN, Fzx = 125, fz = Fzx / FNOMIN;
  const double Mx = R0 * Fzx *
                    (0.00062469 + 9.9089 * g * (1 - 0.032723 * dp) + 1.621 * fy +
                     11.4346 * std::cos(-0.22968 * std::atan(std::pow(1.3749 * fz, 2))) *
                         std::sin(-0.90713 * g + 4.5166 * std::atan(-0.033238 * fy)) +
                     0.73734 * std::atan(-1.7614 * fz) * g);
  EXPECT_NEAR(o.Mx, Mx, 1e-9 * std::fabs(Mx));
  const double My = -R0 * FNOMIN * (0.01 + 0.0004 + 4e-5) * std::pow(250 / FNOMIN, 0.85) * std::pow(q.p / NOMPRES, -0.4);
  EXPECT_NEAR(o.My, My, 1e-9 * std::fabs(My));
}

// The limit mode (MF6.LimitMode 1) leaves a point inside the file's ranges
// above the low-speed limit alone, and takes camber and pressure beyond their
// ranges at the range ends (CAMMAX 0.105 rad, PRESMAX 400 kPa).
TEST(MF6Tire, LimitMode) {
  LogCapture log;
  Tire plain(kExamples, kExample);
  Tire limits(kExamples, kExample, {{"MF6.LimitMode", "1"}});
  ASSERT_TRUE(plain.ptr && limits.ptr) << log.text;
  const Point inside{5000, 0.04, 0.05, 0.02, 16.6, 250000};
  const Out a = Evaluate(plain.ptr, inside), b = Evaluate(limits.ptr, inside);
  for (auto [x, y] : {std::pair{a.Fx, b.Fx}, {a.Fy, b.Fy}, {a.Mz, b.Mz}, {a.Mx, b.Mx}, {a.My, b.My}})
    EXPECT_EQ(x, y);
  const Out beyond = Evaluate(limits.ptr, {5000, 0.04, 0.05, 0.5, 16.6, 500000});
  const Out atEnds = Evaluate(limits.ptr, {5000, 0.04, 0.05, 0.105, 16.6, 400000});
  for (auto [x, y] : {std::pair{beyond.Fx, atEnds.Fx}, {beyond.Fy, atEnds.Fy}, {beyond.Mz, atEnds.Mz},
                      {beyond.Mx, atEnds.Mx}, {beyond.My, atEnds.My}})
    EXPECT_EQ(x, y);
}

// Near the locked wheel the rolling resistance follows the tread speed: with
// h = VXLOW / |Vx| − 1 and l = −1 − VXLOW − h, My is scaled by
// sin(π/2 · (κ + 1) / (h + 1)) for l <= κ <= h and turned round below l.
TEST(MF6Tire, RollingResistanceNearTheLockedWheel) {
  LogCapture log;
  Tire tire(kExamples, kExample);
  ASSERT_NE(tire.ptr, nullptr) << log.text;
  const double R0 = 0.3943, FNOMIN = 6752, Fz = 5000, p = 240000, V = 16.6;
  // QSY2 is 0 in this file, so the moment does not depend on Fx; Vx = LONGVL.
  const double My0 = -R0 * FNOMIN * (0.01 + 0.0004 + 4e-5) * std::pow(Fz / FNOMIN, 0.85) * std::pow(p / 260000, -0.4);
  const double h = 1 / V - 1;
  for (const double kappa : {-0.95, -0.99}) {
    const double want = My0 * std::sin(std::numbers::pi / 2 * (kappa + 1) / (h + 1));
    EXPECT_NEAR(Evaluate(tire.ptr, {Fz, kappa, 0, 0, V, p}).My, want, 1e-9 * std::fabs(My0)) << kappa;
  }
  EXPECT_NEAR(Evaluate(tire.ptr, {Fz, -1.2, 0, 0, V, p}).My, -My0, 1e-9 * std::fabs(My0));
  EXPECT_NEAR(Evaluate(tire.ptr, {Fz, -0.5, 0, 0, V, p}).My, My0, 1e-9 * std::fabs(My0));
}

}  // namespace

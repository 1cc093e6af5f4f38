// The evaluation is checked against a second, independent evaluation of the
// Magic Formula 5.2 equations written here from the coefficient names, with
// cos(atan x) taken as 1 / sqrt(1 + x²) and sin(2 atan x) as 2x / (1 + x²).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "rolbench/framework/tire.h"
#include "rolbench/magic_formula/magic_formula.h"
#include "magic_formula/mf_test_util.h"
#include "support/log_capture.h"
#include "support/steady_compare.h"

namespace {


// Coefficients by their names without prefix, as merged into the parameter set.
class Coeffs {
 public:
  // Builds the lookup in two passes: defaults first, then the entries of the parameter set written
  // over them. A name that has no default here and no entry in the set stays absent, and asking
  // for it fails the test.
  explicit Coeffs(tInfo *inf) {
    // These terms drop out of the equations at 0, so a file may leave them out. The scaling
    // factors further down default to 1 instead, which leaves their terms unscaled.
    for (const char *k : {"PDX3", "QBZ6", "QSY3", "QSY4", "REX1", "REX2", "REY1", "REY2", "RHY2"}) v_[k] = 0;
    v_["LONGVL"] = 10;
    for (const char *k : {"LFZO", "LCX", "LMUX", "LEX", "LKX", "LHX", "LVX", "LGAX", "LCY", "LMUY", "LEY", "LKY",
                          "LHY", "LVY", "LGAY", "LRES", "LTR", "LGAZ", "LMX", "LVMX", "LMY", "LXAL", "LYKA",
                          "LVYKA", "LS", "LSGKP", "LSGAL", "LGYR"})
      v_[k] = 1;
    v_["USE_MODE"] = 14;
    bool hasLfz0 = false;
    for (const std::string &key : Info_ListKeys(inf)) {
      const size_t dot = key.find('.');
      if (dot == std::string::npos) continue;
      const std::string prefix = key.substr(0, dot);
      const std::string name = key.substr(dot + 1);
      if (prefix == "Model" && name != "USE_MODE") continue;
      // The map is keyed without the prefix, so two groups that used the same name would overwrite
      // each other. Keys outside these groups never enter the map.
      if (prefix != "Dim" && prefix != "Vertical" && prefix != "Long" && prefix != "Lat" && prefix != "Align" &&
          prefix != "OverTurn" && prefix != "Roll" && prefix != "Scale" && prefix != "Range" && prefix != "Model")
        continue;
      const char *text = InfoKey_StrDef(inf, key.c_str(), "");
      // strtod gives 0 for a text that doesn't start with a number, so such a key replaces its
      // default with 0 instead of keeping it.
      v_[name] = std::strtod(text, nullptr);
      hasLfz0 = hasLfz0 || key == "Scale.LFZ0";
    }
    // The two names differ in their last character, digit 0 against letter O. Scale.LFZ0 wins
    // where it is given; otherwise the value under LFZO, or its default 1, is used. The equations
    // below read LFZ0 alone.
    if (!hasLfz0) v_["LFZ0"] = v_["LFZO"];
    // With PTX1, PTX2 and PTY1 at 0 both relaxation lengths come out as 0, and Reference then
    // passes the slips through without a lag. PTY2 becomes 1 because it is a divisor there and
    // must not be 0.
    if (std::fabs(v_["USE_MODE"]) <= 10) {
      v_["PTX1"] = v_["PTX2"] = v_["PTX3"] = v_["PTY1"] = 0;
      v_["PTY2"] = 1;
    }
  }
  // A missing name is reported as a test failure and read as 0, so a misspelt coefficient shows up
  // by name and not just as a wrong force.
  double operator()(const char *name) const {
    auto it = v_.find(name);
    if (it == v_.end()) {
      ADD_FAILURE() << "no coefficient " << name;
      return 0;
    }
    return it->second;
  }

 private:
  std::map<std::string, double> v_;
};

// What Reference expects a step to leave in the TireIF. slip and alpha are the values after the
// lag but before the range limits, with alpha in the caller's sign also for a mirrored tire.
struct Result {
  double Fx, Fy, Mx, My, Mz, slip, alpha, Re, vRot;
};

// The lagged slips carried from one Reference call to the next, in the sign convention of the tire
// data. Starts at 0 like a new tire, so a test needs a fresh one per instance and must feed both
// the same points in the same order.
struct Lags {
  double kappa = 0, alpha = 0;
};

// Zero counts as positive, also −0.0, because neither is less than 0. The asymmetry terms of the
// curvature factors and the equivalent slips depend on this choice.
double Sign(double x) { return x < 0 ? -1.0 : 1.0; }

// cos(atan(x))
double CosAtan(double x) { return 1 / std::sqrt(1 + x * x); }

// The Magic Formula shape C·atan(B·x − E·(B·x − atan(B·x))).
double Shape(double B, double C, double E, double x) {
  // With E = 0 this is C·atan(B·x), and with E = 1 it is C·atan(atan(B·x)). The callers take the
  // sine for the forces and the cosine for the weights and the trail.
  return C * std::atan(B * x - E * (B * x - std::atan(B * x)));
}

Result Reference(const Coeffs &P, Lags &lags, const TireIF &in, double dt, bool mirrored) {
  Result r{};
  const double R0 = P("UNLOADED_RADIUS");
  // A negative load becomes a tiny positive one, so forces and torques shrink to practically
  // nothing while the divisions stay finite. A load of exactly 0 is kept as it is.
  const double Fz = in.Frc[2] < 0 ? 1e-8 : in.Frc[2];
  const double rho = Fz / P("FNOMIN");
  r.Re = R0 - P("FNOMIN") / P("VERTICAL_STIFFNESS") * (P("DREFF") * std::atan(P("BREFF") * rho) + P("FREFF") * rho);
  // On the test rig the tread speed is an input; in other phases it is the effective radius times
  // the spin rate, and in.vRot is not read.
  r.vRot = in.phase == TP_TestRig ? in.vRot : r.Re * in.omega;

  // Slip above the stand-still speed.
  const double vx = std::fabs(in.vx);
  // At vx = 20 a tread speed of 21 gives (21 − 20) / 20 = 0.05, driving; a locked wheel gives −1.
  double kappa = (r.vRot - in.vx) / vx;
  const double m = mirrored ? -1 : 1;
  double alpha = m * std::atan(in.vy / vx);
  double gamma = m * in.camber;

  const double Fz0 = P("FNOMIN") * P("LFZ0");
  // Relative distance from the scaled nominal load, 0 when Fz equals Fz0. The second and higher
  // coefficients of the load polynomials vanish there, which the hand calculations below make use
  // of.
  const double dfz = Fz / Fz0 - 1;
  const double muX = P("LMUX") * in.muRoad, muY = P("LMUY") * in.muRoad;

  const double q = Fz / (P("PTY2") * Fz0);
  const double sigK = Fz * (P("PTX1") + P("PTX2") * dfz) * std::exp(-P("PTX3") * dfz) * R0 / Fz0 * P("LSGKP");
  // 2q / (1 + q²) is sin(2 atan q): it rises to 1 at q = 1, that is at a load of PTY2 · Fz0, and
  // falls again beyond.
  const double sigA = P("PTY1") * (2 * q / (1 + q * q)) * (1 - P("PKY3") * std::fabs(gamma)) * R0 * P("LFZ0") * P("LSGAL");
  // Seconds per metre travelled, held at 0.1 below 10 m/s so that the time constant doesn't grow
  // without bound as the wheel slows down.
  const double tau = vx < 10 ? 0.1 : 1 / vx;
  // An implicit first-order step, stable for every positive dt. With sigK 0.5 m at 5 m/s and dt
  // 0.01 s the lag covers 0.01 / (0.05 + 0.01) = 1/6 of the gap; with dt 1e8 it covers practically
  // the whole gap. A length of 0 leaves the slip and the stored lag alone.
  if (sigK > 0) kappa = lags.kappa = lags.kappa + dt / (sigK * tau + dt) * (kappa - lags.kappa);
  if (sigA > 0) alpha = lags.alpha = lags.alpha + dt / (sigA * tau + dt) * (alpha - lags.alpha);
  r.slip = kappa;
  r.alpha = m * alpha;

  auto limit = [](double x, double lo, double hi) { return x > hi ? hi : (x < lo ? lo : x); };
  // The limits come after the lag and after r.slip and r.alpha are taken: the equations see
  // clamped values, while the stored lag and the reported slips keep the full ones.
  kappa = limit(kappa, P("KPUMIN"), P("KPUMAX"));
  alpha = limit(alpha, P("ALPMIN"), P("ALPMAX"));
  gamma = limit(gamma, P("CAMMIN"), P("CAMMAX"));

  // Longitudinal.
  const double gx = gamma * P("LGAX");
  const double SHx = P("LHX") * (P("PHX1") + P("PHX2") * dfz);
  const double Cx = P("LCX") * P("PCX1");
  const double Dx = Fz * muX * (P("PDX1") + P("PDX2") * dfz) * (1 - P("PDX3") * gx * gx);
  // Curvature above 1 would bend the curve back, hence the cap at 1. Ex, Ey, Et and Eyk are capped
  // like this; Exa further down is used as computed.
  const double Ex = std::min(1.0, P("LEX") * (P("PEX1") + P("PEX2") * dfz + P("PEX3") * dfz * dfz) *
                                      (1 - P("PEX4") * Sign(kappa + SHx)));
  const double Kx = P("LKX") * Fz * (P("PKX1") + P("PKX2") * dfz) * std::exp(P("PKX3") * dfz);
  // The 1e-6 keeps the stiffness factor finite when load or friction is 0 and Dx vanishes with it.
  const double Bx = Kx / (Cx * Dx + 1e-6);
  const double SVx = muX * P("LVX") * Fz * (P("PVX1") + P("PVX2") * dfz);
  const double Fx0 = Dx * std::sin(Shape(Bx, Cx, Ex, kappa + SHx)) + SVx;
  const double Bxa = std::max(1e-10, P("LXAL") * P("RBX1") * CosAtan(P("RBX2") * kappa));
  const double Exa = P("REX1") + P("REX2") * dfz;
  // Numerator and denominator are the same expression at alpha = 0, so the weight is 1 there and
  // pure longitudinal slip keeps Fx0. The floor keeps it positive at large slip angles.
  const double Gxa = std::max(1e-10, std::cos(Shape(Bxa, P("RCX1"), Exa, alpha + P("RHX1"))) /
                                         std::cos(Shape(Bxa, P("RCX1"), Exa, P("RHX1"))));
  r.Fx = Gxa * Fx0;

  // Lateral.
  const double gy = gamma * P("LGAY");
  const double SHy = P("LHY") * (P("PHY1") + P("PHY2") * dfz) + P("PHY3") * gy;
  const double Cy = P("LCY") * P("PCY1");
  const double mu_y = muY * (P("PDY1") + P("PDY2") * dfz) * (1 - P("PDY3") * gy * gy);
  const double Dy = mu_y * Fz;
  const double Ey = std::min(1.0, P("LEY") * (P("PEY1") + P("PEY2") * dfz) *
                                      (1 - (P("PEY3") + P("PEY4") * gy) * Sign(alpha + SHy)));
  const double p = Fz / (P("PKY2") * Fz0);
  const double Ky = P("LKY") * P("PKY1") * Fz0 * (2 * p / (1 + p * p)) * (1 - P("PKY3") * std::fabs(gy));
  const double By = Ky / (Cy * Dy + 1e-6);
  const double SVy = muY * Fz * (P("LVY") * (P("PVY1") + P("PVY2") * dfz) + gy * (P("PVY3") + P("PVY4") * dfz));
  const double Fy0 = Dy * std::sin(Shape(By, Cy, Ey, alpha + SHy)) + SVy;
  const double Byk = std::max(1e-10, P("LYKA") * P("RBY1") * CosAtan(P("RBY2") * (alpha - P("RBY3"))));
  const double Eyk = std::min(1.0, P("REY1") + P("REY2") * dfz);
  const double SHyk = P("RHY1") + P("RHY2") * dfz;
  const double Gyk = std::max(1e-10, std::cos(Shape(Byk, P("RCY1"), Eyk, kappa + SHyk)) /
                                         std::cos(Shape(Byk, P("RCY1"), Eyk, SHyk)));
  // Side force induced by longitudinal slip. It is added to Fy after the weighting and taken out
  // again for the trail term of Mz, so it must stay a value of its own. It reuses mu_y, which
  // already holds the camber effect.
  const double SVyk = P("LVYKA") * mu_y * Fz * (P("RVY1") + P("RVY2") * dfz + P("RVY3") * gamma) *
                      CosAtan(P("RVY4") * alpha) * std::sin(P("RVY5") * std::atan(P("RVY6") * kappa));
  r.Fy = Gyk * Fy0 + SVyk;

  // Aligning.
  const double gz = gamma * P("LGAZ");
  const double at = alpha + P("QHZ1") + P("QHZ2") * dfz + gz * (P("QHZ3") + P("QHZ4") * dfz);
  const double Bt = P("LKY") / muY * (P("QBZ1") + P("QBZ2") * dfz + P("QBZ3") * dfz * dfz) *
                    (1 + P("QBZ4") * gz + P("QBZ5") * std::fabs(gz));
  const double Ct = P("QCZ1");
  const double Dt = P("LTR") * Fz * R0 / Fz0 * (P("QDZ1") + P("QDZ2") * dfz) * (1 + P("QDZ3") * gz + P("QDZ4") * gz * gz);
  const double Et = std::min(1.0, (P("QEZ1") + P("QEZ2") * dfz + P("QEZ3") * dfz * dfz) *
                                      (1 + (P("QEZ4") + P("QEZ5") * gz) * 2 / std::numbers::pi * std::atan(Bt * Ct * at)));
  // Shifts the slip angle by SHy + SVy / Ky, roughly to where the pure side force crosses zero, so
  // the residual torque peaks near that point.
  const double ar = alpha + SHy + SVy / (Ky + 1e-6);
  const double Br = P("QBZ9") * P("LKY") / muY + P("QBZ10") * By * Cy;
  const double Dr = muY * Fz * R0 * (P("LRES") * (P("QDZ6") + P("QDZ7") * dfz) + gz * (P("QDZ8") + P("QDZ9") * dfz));
  // Longitudinal slip enters the aligning torque as an equivalent slip angle, weighted by the
  // stiffness ratio. With Kx = 2 Ky, kappa 0.03 and at 0.08, kk is 0.0036 and ateq is √(0.0064 +
  // 0.0036) = 0.1. The sign stays that of the slip angle.
  const double kk = Kx * Kx / (Ky * Ky + 1e-6) * kappa * kappa;
  const double ateq = Sign(at) * std::sqrt(at * at + kk);
  const double areq = Sign(ar) * std::sqrt(ar * ar + kk);
  const double trail = Dt * std::cos(Shape(Bt, Ct, Et, ateq)) * std::cos(alpha);
  const double Mzr = Dr * CosAtan(Br * areq) * std::cos(alpha);
  const double s = R0 * P("LS") * (P("SSZ1") + P("SSZ2") * r.Fy / Fz0 + gamma * (P("SSZ3") + P("SSZ4") * dfz));
  // Three parts: the residual torque, Fx acting on the lever s, and the side force without its
  // slip-induced part acting on the trail.
  r.Mz = Mzr + s * r.Fx - trail * (r.Fy - SVyk);

  r.Mx = R0 * Fz * (P("LMX") * (P("QSX3") * r.Fy / Fz0 - P("QSX2") * gamma) + P("LVMX") * P("QSX1"));

  double My;
  // Without these two coefficients the torque is taken from the longitudinal shifts, as R0 times
  // the force the linear slope Kx gives at SHx plus SVx. LMY and the speed terms don't enter in
  // this branch.
  if (P("QSY1") == 0 && P("QSY2") == 0) {
    My = R0 * (SVx + Kx * SHx);
  } else {
    const double v = in.vx / P("LONGVL");
    My = P("LMY") * R0 * Fz * (P("QSY1") + P("QSY2") * r.Fx / Fz0 + P("QSY3") * std::fabs(v) + P("QSY4") * std::pow(v, 4));
  }
  // The torque opposes the rolling, so its sign follows the tread speed and not the travel speed:
  // at vx 20 and kappa −1.5 the tread runs at −10 and the torque turns round.
  r.My = r.vRot < 0 ? My : -My;
  // A half cosine takes the torque smoothly to 0 at standstill: the factor is 1 at 0.01 m/s, 0.5
  // at 0.005 and 0 at 0.
  if (std::fabs(r.vRot) < 0.01) r.My *= 0.5 * (1 - std::cos(std::numbers::pi * std::fabs(r.vRot) / 0.01));

  // The mirroring comes last because Mx, Mz and possibly My above are built from Fy and Fx in the
  // frame of the tire data.
  r.Fy *= m;
  r.Mx *= m;
  r.Mz *= m;
  return r;
}

struct Point {
  double Fz, kappa, alpha, gamma, mu;
};

// Inverts the slip definitions so that the tire recovers the point's slips: kappa 0.05 at vx 20
// gives vRot 21. A negative vx runs the same construction backwards. The phase makes vRot count,
// and omega stays 0.
TireIF RigIF(const Point &pt, double vx = 20) {
  TireIF IF{};
  IF.vx = vx;
  IF.vy = vx * std::tan(pt.alpha);
  IF.vRot = vx * (1 + pt.kappa);
  IF.camber = pt.gamma;
  IF.muRoad = pt.mu;
  IF.Frc[2] = pt.Fz;
  IF.phase = TP_TestRig;
  return IF;
}

// The tolerance is absolute up to a magnitude of 1 and relative above: 1e-10 for a slip, 4e-7 for
// a force of 4000 N. Results near 0 therefore don't need to agree to their last digits.
void ExpectClose(double actual, double expected, const char *what) {
  EXPECT_NEAR(actual, expected, 1e-10 * std::max(1.0, std::fabs(expected))) << what;
}

void ExpectMatches(const TireIF &IF, const Result &r, double FzIn) {
  ExpectClose(IF.Frc[0], r.Fx, "Fx");
  ExpectClose(IF.Frc[1], r.Fy, "Fy");
  EXPECT_EQ(IF.Frc[2], FzIn) << "Fz is not changed";
  ExpectClose(IF.Trq[0], r.Mx, "Mx");
  ExpectClose(IF.Trq[1], r.My, "My");
  ExpectClose(IF.Trq[2], r.Mz, "Mz");
  ExpectClose(IF.slip, r.slip, "slip");
  ExpectClose(IF.alpha, r.alpha, "alpha");
  ExpectClose(IF.rRoll, r.Re, "rRoll");
  ExpectClose(IF.vRot, r.vRot, "vRot");
}

// A tire created from a parameter set, with the reference coefficients read
// from the same set after the merge.
struct Tire {
  InfoHandle p;
  void *inst = nullptr;
  Tire(const std::string &dir, const std::string &tireFile, std::initializer_list<std::pair<const char *, const char *>> keys,
       int side = TS_Left) {
    LogCapture log;
    if (!tireFile.empty()) {
      EXPECT_EQ(InfoFile_Read(p, (dir + "/" + tireFile).c_str(), "Tire"), 0);
    }
    // Set after the file is read, so a test's keys override those of the file. With an empty
    // tireFile they are the whole parameter set until MF_New merges the property file.
    for (const auto &[k, v] : keys) Info_SetString(p, k, v);
    inst = MF_New(p, dir.c_str(), 0, side);
    EXPECT_NE(inst, nullptr) << log.text;
    EXPECT_EQ(Log_ErrorCount(), 0) << log.text;
  }
  Tire(const Tire &) = delete;
  Tire &operator=(const Tire &) = delete;
  ~Tire() { MF_Delete(inst); }
  // Valid once the constructor has run, since MF_New completes p. The result is a copy, so a test
  // can read it once and use it for many steps.
  Coeffs coeffs() const { return Coeffs(p); }
};

std::string TestData() { return std::string(ROLBENCH_TEST_DATA) + "/magic_formula"; }
std::string Examples() { return std::string(ROLBENCH_SOURCE_DIR) + "/examples"; }

// Operating points: pure and combined slip, camber, beyond the valid ranges,
// braking with the tread running backwards, a lifted tire, a slippery road.
const Point kPoints[] = {
    {4500, 0.05, 0, 0, 1},          {3000, 0, 0.06, 0, 1},        {6000, -0.08, 0.1, 0.03, 1},
    {5000, 0.02, -0.04, -0.08, 1},  {4000, 1.2, 0.5, 0.2, 1},     {4000, -1.5, -0.2, -0.05, 1},
    {-100, 0.1, 0.1, 0.05, 1},      {2500, 0.15, 0.12, 0.06, 0.6}, {8000, -0.02, 0.02, 0, 1},
    {4500, 0, 0, 0, 1},
};

class MFCalc : public ::testing::TestWithParam<const char *> {};

TEST_P(MFCalc, MatchesTheEquationsOnTheTestRig) {
  const bool example = std::string(GetParam()) == "example";
  Tire t(example ? Examples() : TestData(), example ? "mf52_205_60R15.tire" : "rich.tire", {});
  const Coeffs P = t.coeffs();
  // One lag state for the whole loop, because the tire instance carries its own from point to
  // point as well.
  Lags lags;
  for (const Point &pt : kPoints) {
    SCOPED_TRACE(::testing::Message() << "Fz " << pt.Fz << " kappa " << pt.kappa << " alpha " << pt.alpha
                                      << " gamma " << pt.gamma << " mu " << pt.mu);
    TireIF IF = RigIF(pt);
    const Result r = Reference(P, lags, IF, 1e8, false);
    EXPECT_EQ(MF_Calc(t.inst, &IF, 1e8), 0);
    ExpectMatches(IF, r, pt.Fz);
    // The test-rig tread speed is the caller's.
    EXPECT_EQ(IF.vRot, 20 * (1 + pt.kappa));
  }
}

INSTANTIATE_TEST_SUITE_P(Tires, MFCalc, ::testing::Values("rich", "example"));

TEST(MFCalcPublic, MatchesTheEquationsForThePublicMF52File) {
  const std::string dir = std::string(ROLBENCH_SHARED_DATA) + "/public/tir";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "public tire property files not found in " << dir;
  Tire t(dir, "", {{"FileIdent", "Veltrane-Tire-MF52 3"}, {"AdamsPropertyFile", "MagicFormula52_Parameters.tir"}});
  const Coeffs P = t.coeffs();
  Lags lags;
  for (const Point &pt : kPoints) {
    const Point scaled{pt.Fz * 2, pt.kappa, pt.alpha, pt.gamma, pt.mu};
    SCOPED_TRACE(::testing::Message() << "Fz " << scaled.Fz << " kappa " << pt.kappa << " alpha " << pt.alpha);
    TireIF IF = RigIF(scaled);
    const Result r = Reference(P, lags, IF, 1e8, false);
    MF_Calc(t.inst, &IF, 1e8);
    ExpectMatches(IF, r, scaled.Fz);
  }
}

TEST(MFCalcMirror, MirroredTireIsTheOtherSideOfTheUnmirroredOne) {
  Tire plain(TestData(), "rich.tire", {});
  Tire mirrored(TestData(), "rich.tire", {{"Side", "right"}});
  const Coeffs P = mirrored.coeffs();
  Lags lags;
  for (const Point &pt : kPoints) {
    SCOPED_TRACE(::testing::Message() << "alpha " << pt.alpha << " gamma " << pt.gamma);
    TireIF m = RigIF(pt);
    const Result r = Reference(P, lags, m, 1e8, true);
    MF_Calc(mirrored.inst, &m, 1e8);
    ExpectMatches(m, r, pt.Fz);

    // The same points in the same order go through the unmirrored tire with slip angle and camber
    // negated, so its lags follow those of the mirrored one with opposite sign. This check needs
    // no reference equations.
    TireIF u = RigIF({pt.Fz, pt.kappa, -pt.alpha, -pt.gamma, pt.mu});
    MF_Calc(plain.inst, &u, 1e8);
    ExpectClose(m.Frc[0], u.Frc[0], "Fx");
    ExpectClose(m.Frc[1], -u.Frc[1], "Fy");
    ExpectClose(m.Trq[0], -u.Trq[0], "Mx");
    ExpectClose(m.Trq[1], u.Trq[1], "My");
    ExpectClose(m.Trq[2], -u.Trq[2], "Mz");
    ExpectClose(m.alpha, -u.alpha, "alpha seen by the caller");
  }
}

// Data of one side are mirrored exactly when the tire is mounted on the other side.
TEST(MFCalcMirror, SideSelectsMirroring) {
  struct Case {
    const char *dataSide;
    int side;
    bool mirrored;
  };
  const Point pt{4000, 0.03, 0.07, 0.04, 1};
  // A side of 0 acts as the right one: left data are mirrored there and right data are not. The
  // match is case-sensitive, as "Left" at side 0 would otherwise be mirrored like "left".
  for (const Case &c : {Case{"left", TS_Left, false}, Case{"left", 0, true}, Case{"right", TS_Left, true},
                        Case{"right", 0, false}, Case{"Left", 0, false}, Case{"", 0, false}}) {
    Tire t(TestData(), "rich.tire", {{"Side", c.dataSide}}, c.side);
    Lags lags;
    TireIF IF = RigIF(pt);
    const Result r = Reference(t.coeffs(), lags, IF, 1e8, c.mirrored);
    MF_Calc(t.inst, &IF, 1e8);
    ExpectClose(IF.Frc[1], r.Fy, (std::string("Fy, Side ") + c.dataSide + " side " + std::to_string(c.side)).c_str());
    ExpectClose(IF.Trq[2], r.Mz, "Mz");
  }
}

TEST(MFCalcLags, RelaxationFollowsTheTimeStep) {
  // Small steps at 5 m/s (time factor 0.1 s/m, the same as at 10 m/s): the lags
  // move part of the way each step.
  for (double vx : {5.0, 10.0, 30.0}) {
    // A new tire per speed, so that its lags start from 0 together with the new Lags.
    Tire t(TestData(), "rich.tire", {});
    const Coeffs P = t.coeffs();
    Lags lags;
    for (int step = 0; step < 4; step++) {
      TireIF IF = RigIF({5000, 0.1, 0.08, 0.02, 1}, vx);
      const Result r = Reference(P, lags, IF, 0.01, false);
      MF_Calc(t.inst, &IF, 0.01);
      ExpectMatches(IF, r, 5000);
      // Shows that the lag is really at work: after four steps the slip is still short of the 0.1
      // fed in. Agreement with the reference alone would not tell.
      EXPECT_LT(std::fabs(IF.slip), 0.1);
    }
  }
}

TEST(MFCalcLags, UseModeUpToTenSwitchesRelaxationOff) {
  // The magnitude of the mode counts, and 10 itself still belongs to the modes without relaxation.
  for (const char *mode : {"4", "-4", "10"}) {
    Tire t(TestData(), "rich.tire", {{"Model.USE_MODE", mode}});
    TireIF IF = RigIF({5000, 0.1, 0.08, 0.02, 1}, 5);
    MF_Calc(t.inst, &IF, 0.01);
    EXPECT_DOUBLE_EQ(IF.slip, 0.1) << mode;
    // The slip angle is formed again from the two speeds, because the round trip through tan need
    // not return exactly 0.08.
    EXPECT_DOUBLE_EQ(IF.alpha, std::atan2(5 * std::tan(0.08), 5)) << mode;
  }
  Tire t(TestData(), "rich.tire", {{"Model.USE_MODE", "14"}});
  TireIF IF = RigIF({5000, 0.1, 0.08, 0.02, 1}, 5);
  MF_Calc(t.inst, &IF, 0.01);
  EXPECT_LT(IF.slip, 0.09);
}

TEST(MFCalcSpeed, OutsideTheTestRigTheTreadSpeedFollowsTheSpinRate) {
  Tire t(TestData(), "rich.tire", {});
  const Coeffs P = t.coeffs();
  Lags lags;
  TireIF IF = RigIF({4000, 0, 0.05, 0, 1});
  IF.phase = TP_Sim;
  IF.vRot = 123;  // ignored
  IF.omega = 66;
  const Result r = Reference(P, lags, IF, 1e8, false);
  MF_Calc(t.inst, &IF, 1e8);
  ExpectMatches(IF, r, 4000);
  // The step must have replaced the 123 by its own radius times the spin rate.
  EXPECT_DOUBLE_EQ(IF.vRot, IF.rRoll * 66);
}

TEST(MFCalcRolling, WithoutQSY1AndQSY2TheTorqueComesFromTheShifts) {
  Tire t(TestData(), "rich.tire", {{"Roll.QSY1", "0"}, {"Roll.QSY2", "0"}});
  const Coeffs P = t.coeffs();
  Lags lags;
  for (const Point &pt : kPoints) {
    TireIF IF = RigIF(pt);
    const Result r = Reference(P, lags, IF, 1e8, false);
    MF_Calc(t.inst, &IF, 1e8);
    ExpectMatches(IF, r, pt.Fz);
  }
  // By hand at Fz = FNOMIN * LFZ0 (dfz = 0): My = R0 (SVx + Kx SHx), driven wheel.
  TireIF IF = RigIF({4500 * 1.05, 0.01, 0, 0, 1});
  MF_Calc(t.inst, &IF, 1e8);
  const double Fz = 4500 * 1.05;
  // At dfz = 0 the first coefficient of each polynomial is left, times its scaling factors. SVx is
  // 41.25 N and Kx · SHx is 89775 · 0.0011 = 98.75 N, so with R0 0.32 the torque is about −44.8
  // Nm, negative because the wheel rolls forwards. The slip of 0.01 has no part in it.
  const double SVx = Fz * 0.01 * 0.9 * 0.97, Kx = Fz * 20 * 0.95, SHx = 0.001 * 1.1;
  EXPECT_NEAR(IF.Trq[1], -0.32 * (SVx + Kx * SHx), 1e-9);
}

TEST(MFCalcRolling, FadesOutAtLowTreadSpeed) {
  // 0.005 m/s halves the torque (part of the reference), 0 removes it.
  Tire t(TestData(), "rich.tire", {});
  const Coeffs P = t.coeffs();
  Lags lags;
  TireIF slow = RigIF({4000, 0, 0, 0, 1});
  // Set after RigIF, so the point is no longer free of slip: (0.005 − 20) / 20 makes it a nearly
  // locked wheel.
  slow.vRot = 0.005;
  const Result r = Reference(P, lags, slow, 1e8, false);
  MF_Calc(t.inst, &slow, 1e8);
  ExpectMatches(slow, r, 4000);
  EXPECT_NE(slow.Trq[1], 0);
  TireIF stopped = RigIF({4000, 0, 0, 0, 1});
  stopped.vRot = 0;
  MF_Calc(t.inst, &stopped, 1e8);
  EXPECT_EQ(stopped.Trq[1], 0);
}

TEST(MFCalc, ZeroSlipAtNominalLoadByHand) {
  // All scaling factors 1, muRoad 1, kappa = alpha = gamma = 0 and Fz = FNOMIN:
  // SHx = PHX1, SVx = FNOMIN * PVX1, Dx = PDX1 * FNOMIN.
  Tire t(TestData(), "rich.tire",
         {{"Scale.LFZO", "1"}, {"Scale.LCX", "1"}, {"Scale.LMUX", "1"}, {"Scale.LEX", "1"}, {"Scale.LKX", "1"},
          {"Scale.LHX", "1"}, {"Scale.LVX", "1"}, {"Scale.LXAL", "1"}});
  TireIF IF = RigIF({4500, 0, 0, 0, 1});
  MF_Calc(t.inst, &IF, 1e8);
  const double SHx = 0.001, SVx = 4500 * 0.01, Dx = 1.1 * 4500, Cx = 1.6;
  // SHx is positive, so the sign term of the curvature is +1 and leaves the factor 1 − 0.2. Bx ·
  // SHx is about 0.0114, still on the linear part of the curve: roughly 90 N from the shift and 45
  // N from SVx.
  const double Kx = 4500 * 20, Bx = Kx / (Cx * Dx + 1e-6), Ex = 0.3 * (1 - 0.2);
  const double Fx = Dx * std::sin(Cx * std::atan(Bx * SHx - Ex * (Bx * SHx - std::atan(Bx * SHx)))) + SVx;
  EXPECT_NEAR(IF.Frc[0], Fx, 1e-9 * std::fabs(Fx));
}

// Checked for finite values and vanishing forces without Reference, whose trail and residual terms
// divide by the friction factor.
TEST(MFCalc, RoadWithoutFrictionGivesFiniteResults) {
  Tire t(TestData(), "rich.tire", {});
  TireIF IF = RigIF({4000, 0.1, 0.1, 0.02, 0});
  MF_Calc(t.inst, &IF, 1e8);
  for (double v : {IF.Frc[0], IF.Frc[1], IF.Trq[0], IF.Trq[1], IF.Trq[2]}) EXPECT_TRUE(std::isfinite(v)) << v;
  EXPECT_NEAR(IF.Frc[0], 0, 1e-9);
  EXPECT_NEAR(IF.Frc[1], 0, 1e-9);
}

}  // namespace

TEST(MFSteady, DirectSteadyStateEqualsTheSettledRig) {
  struct Case {
    std::string dir, file;
    const char *side;
  };
  const Case cases[] = {{Examples(), "mf52_205_60R15.tire", "left"},
                        {TestData(), "rich.tire", "left"},
                        {TestData(), "rich.tire", "right"},
                        {Examples(), "mf61_255_55R20.tire", "left"}};
  // Driving, backwards, and below StandStill.vMax = 0.25 m/s, where a step off the test rig would blend.
  std::vector<SteadyPoint> points = SteadyPoints({20, -15}, {0, 800, 4500, 9000}, {-0.3, -0.02, 0, 0.05, 1.2},
                                                 {-0.3, 0, 0.04, 0.5}, {0, 0.05});
  for (const SteadyPoint &p : SteadyPoints({0.1}, {4500}, {0, 0.05}, {0, 0.04}, {0})) points.push_back(p);
  for (const SteadyPoint &p : SteadyPoints({20}, {3000}, {0.1}, {0.1}, {0}, 0.4)) points.push_back(p);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file + " " + c.side);
    // Two instances of the same tire, so that the direct evaluation can't profit from lags the
    // stepped one has settled.
    Tire one(c.dir, c.file, {{"Side", c.side}}), other(c.dir, c.file, {{"Side", c.side}});
    TireSlot direct{}, steps{};
    direct.model.Calc = steps.model.Calc = MF_Calc;
    // steps gets no Steady function, which leaves it Calc alone.
    direct.model.Steady = MF_Steady;
    direct.instance = one.inst;
    steps.instance = other.inst;
    ExpectDirectEqualsSteps(&direct, &steps, points);
  }
}

// Many points at once against MF_Steady one by one, for every lane width
// the processor has: random points and the branches of the equations (zero
// and negative load, zero and opposite slips, curvature factors at their
// limit at large slips, a frictionless road, backwards, the tread speed where
// the rolling resistance fades, mirroring, rolling resistance from the shifts;
// for 6.1 also curvature factors unlimited and plain slip measures).
TEST(MFSteadyMany, EqualsSteadyPointByPoint) {
  // A fixed seed, so a failing point comes back with the same index in the next run.
  std::mt19937 random(25);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Point> points;
  std::vector<double> speeds;
  for (int i = 0; i < 300; i++) {
    points.push_back({-500 + 12500 * u(random), -1.5 + 3 * u(random), -0.6 + 1.2 * u(random),
                      -0.2 + 0.4 * u(random), 1.2 * u(random)});
    // About three in ten points run backwards. The speed is at least 0.05 in magnitude, because
    // MF_SteadyMany declines a batch with a point at speed 0.
    speeds.push_back((u(random) < 0.3 ? -1 : 1) * (0.05 + 30 * u(random)));
  }
  for (double Fz : {0.0, -100.0, 4500.0}) {
    for (double kappa : {0.0, -0.0, 0.08, -0.08, 1.4, -0.999, -1.0005}) {
      for (double alpha : {0.0, 0.05, -0.05, 0.55}) {
        for (double mu : {1.0, 0.0}) {
          points.push_back({Fz, kappa, alpha, 0.03, mu});
          // At 8 m/s the slips −0.999 and −1.0005 give tread speeds of 0.008 and −0.004 m/s,
          // inside the 0.01 band where the rolling resistance fades, on both sides of standstill.
          // The other slips run backwards.
          speeds.push_back(kappa < -0.99 ? 8 : -12);
        }
      }
    }
  }
  // A count that leaves a partial lane group at the end.
  points.resize(points.size() - points.size() % 8 - 3);
  // 300 random and 168 chosen points make 468, cut to 461: that leaves five over after groups of
  // eight and one after groups of four. speeds must keep the length of points, as the two are read
  // by the same index.
  speeds.resize(points.size());

  struct Case {
    std::string dir, file;
    std::initializer_list<std::pair<const char *, const char *>> keys;
  };
  const Case cases[] = {{Examples(), "mf52_205_60R15.tire", {}},
                        {TestData(), "rich.tire", {}},
                        {TestData(), "rich.tire", {{"Side", "right"}}},
                        {TestData(), "rich.tire", {{"Roll.QSY1", "0"}, {"Roll.QSY2", "0"}}},
                        {Examples(), "mf61_255_55R20.tire", {}},
                        {Examples(), "mf61_255_55R20.tire", {{"Side", "right"}, {"MF6.LimitCurvature", "0"}}},
                        {Examples(), "mf61_255_55R20.tire", {{"MF6.StarredSlip", "0"}}}};
  const int before = MF_Lanes();
  for (const Case &c : cases) {
    for (int lanes : {MFL_Scalar, MFL_Avx2, MFL_Avx512}) {
      // A lane width this processor lacks is refused and skipped, so how many widths are compared
      // depends on the machine.
      if (!MF_UseLanes(lanes)) continue;
      SCOPED_TRACE(::testing::Message() << c.file << " keys " << c.keys.size() << " lanes " << lanes);
      Tire one(c.dir, c.file, c.keys), many(c.dir, c.file, c.keys);
      const size_t n = points.size();
      // Columns 0 to 5 are the inputs and 6 to 12 the outputs, in the order of want below: Fx, Fy,
      // Mx, My, Mz, slip, alpha. TirePoints is filled by position, so the two orders must stay in
      // step.
      std::vector<double> col[13];
      for (std::vector<double> &v : col) v.resize(n);
      for (size_t i = 0; i < n; i++) {
        const TireIF IF = RigIF(points[i], speeds[i]);
        col[0][i] = IF.vx, col[1][i] = IF.vy, col[2][i] = IF.vRot, col[3][i] = IF.camber;
        col[4][i] = IF.muRoad, col[5][i] = IF.Frc[2];
      }
      const TirePoints p{n,          col[0].data(), col[1].data(),  col[2].data(),  col[3].data(),
                         col[4].data(), col[5].data(), col[6].data(), col[7].data(), col[8].data(),
                         col[9].data(), col[10].data(), col[11].data(), col[12].data()};
      ASSERT_EQ(MF_SteadyMany(many.inst, &p), 0);
      const auto close = [](double a, double b) {
        return std::fabs(a - b) <= 1e-12 * std::max({std::fabs(a), std::fabs(b), 1.0});
      };
      for (size_t i = 0; i < n; i++) {
        TireIF IF = RigIF(points[i], speeds[i]);
        ASSERT_EQ(MF_Steady(one.inst, &IF), 0);
        const double want[] = {IF.Frc[0], IF.Frc[1], IF.Trq[0], IF.Trq[1], IF.Trq[2], IF.slip, IF.alpha};
        for (int k = 0; k < 7; k++) {
          EXPECT_PRED2(close, col[6 + k][i], want[k])
              << "output " << k << " of point " << i << ": Fz " << points[i].Fz << " kappa " << points[i].kappa
              << " alpha " << points[i].alpha << " gamma " << points[i].gamma << " mu " << points[i].mu << " vx "
              << speeds[i];
        }
      }
      // Both instances go on alike: the many points leave the state of the last one.
      TireIF a = RigIF({3000, 0.02, 0.03, 0, 1}), b = a;
      // A step of 0.01 s moves the lags just part of the way, so its forces still depend on the
      // state left behind. They must agree exactly, although the outputs above may differ by
      // 1e-12.
      MF_Calc(one.inst, &a, 0.01);
      MF_Calc(many.inst, &b, 0.01);
      EXPECT_EQ(a.Frc[1], b.Frc[1]);
      EXPECT_EQ(a.Trq[2], b.Trq[2]);
    }
  }
  MF_UseLanes(before);
}

TEST(MFSteadyMany, DeclinesWhatItDoesNotEvaluate) {
  Tire mf61(Examples(), "mf61_255_55R20.tire", {{"MF6.LimitMode", "1"}}), mf52(Examples(), "mf52_205_60R15.tire", {});
  // Two points by columns: the first is an ordinary one at 20 m/s, the second stands still with
  // its tread turning at 21 m/s.
  double in[6][2] = {{20, 0}, {0, 0}, {21, 21}, {0, 0}, {1, 1}, {4000, 4000}};
  double out[7][2] = {};
  const TirePoints p{2, in[0], in[1], in[2], in[3], in[4], in[5], out[0], out[1], out[2], out[3], out[4], out[5], out[6]};
  EXPECT_EQ(MF_SteadyMany(mf61.inst, &p), 1) << "the 6.x limit mode";
  // One point at speed 0 is enough to have the whole batch declined with 1, the ordinary first
  // point included; 0 is the answer for a batch that was evaluated.
  EXPECT_EQ(MF_SteadyMany(mf52.inst, &p), 1) << "a point at speed 0";
  EXPECT_EQ(out[1][0], 0) << "nothing written";
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <numbers>
#include <string>

#include "rolbench/framework/path.h"
#include "rolbench/framework/rig.h"
#include "rolbench/log/log.h"
#include "rolbench/magic_formula/magic_formula.h"

#include "mf52_equations.h"
#include "mf_internal.h"

using namespace mf;

// With lo = 1 and hi = −1 an x of 0.5 first becomes −1 and then 1. Limits that are both 0 pin the
// result to 0.
double mf::Clamp(double x, double lo, double hi) {
  x = x > hi ? hi : x;
  return x < lo ? lo : x;
}

void mf::Relax(MFTire &t, TireIF *IF, double dt, double sigmaKappa, double sigmaAlpha, CalcInput &in) {
  const double absVx = std::fabs(IF->vx);
  const double f = absVx < 10 ? 0.1 : 1 / absVx;
  // The relaxed step puts each lag at its target, the limit of the weight dt / (σ·f + dt).
  const bool relaxed = dt == kRelaxedStep;
  if (sigmaKappa > 0) {
    t.lagKappa = relaxed ? in.kappa : t.lagKappa + dt / (sigmaKappa * f + dt) * (in.kappa - t.lagKappa);
    in.kappa = t.lagKappa;
  }
  if (sigmaAlpha > 0) {
    t.lagAlpha = relaxed ? in.alpha : t.lagAlpha + dt / (sigmaAlpha * f + dt) * (in.alpha - t.lagAlpha);
    in.alpha = t.lagAlpha;
  }
  IF->slip = in.kappa;
  IF->alpha = t.mirror ? -in.alpha : in.alpha;
}

namespace {

// Goes into the log prefix and is the kind FileIdent must name. Files with 6.x coefficients need
// it too, because FITTYP, not this word, selects the equations.
constexpr const char *kKindWord = "MF52";

using Field = double MFTire::*;


// Where the mandatory keys come from. With probe set, nothing is read or
// reported: missing only counts the mandatory keys that are absent or empty.
struct KeySource {
  tInfo *params;
  std::string tirName;  // the property file the keys came from, empty when none
  bool probe;
  int missing;
};

void ReadMandatory(KeySource &src, MFTire &t, std::span<const KeyField> keys) {
  for (const KeyField &k : keys) {
    if (!src.probe) {
      t.*k.field = ReadMandatoryKey(src.params, k.key, src.tirName);
      t.read.push_back(k);
      continue;
    }
    const char *v = nullptr;
    if (Info_GetString(src.params, k.key, &v) != 0 || v == nullptr || v[0] == '\0') src.missing++;
  }
}

// The span points into the list's own array, which lives until the end of the calling statement,
// so it must not be stored.
void ReadMandatory(KeySource &src, MFTire &t, std::initializer_list<KeyField> keys) {
  ReadMandatory(src, t, std::span<const KeyField>(keys.begin(), keys.size()));
}

// A whole number of the property file, which writes every number in decimal
// ("061" is 61, not the octal 49); def when the key is absent or empty.
long DecimalKey(tInfo *params, const char *key, long def) {
  const char *v = nullptr;
  if (Info_GetString(params, key, &v) != 0 || v == nullptr) return def;
  while (*v == ' ' || *v == '\t') ++v;
  if (*v == '\0') return def;
  return std::strtol(v, nullptr, 10);
}

// The model switches every version reads. FITTYP is the property file's
// key; FITTYPE, its old misspelling, is still read when FITTYP is absent.
void ReadModel(tInfo *params, MFTire &t) {
  t.FITTYPE = DecimalKey(params, "Model.FITTYP", DecimalKey(params, "Model.FITTYPE", 5));
  t.version = t.FITTYPE == 61 ? MFV_61 : (t.FITTYPE == 62 ? MFV_62 : MFV_52);
  t.USE_MODE = DecimalKey(params, "Model.USE_MODE", 14);
  ReadOptional(params, t,
               {{"Model.MFSAFE1", &MFTire::MFSAFE1, 0},
                {"Model.MFSAFE2", &MFTire::MFSAFE2, 0},
                {"Model.MFSAFE3", &MFTire::MFSAFE3, 0},
                {"Model.VXLOW", &MFTire::VXLOW, 1.0}});
}

// The 5.2 coefficients; ReadModel comes first.
void ReadCoefficients(KeySource &src, MFTire &t) {
  tInfo *params = src.params;

  ReadMandatory(src, t, kDimensionKeys);
  // Without a width the default falls back to a nominal 0.2 m.
  const double width = t.WIDTH != 0 ? t.WIDTH : 0.2;
  ReadOptional(params, t, {{"Dim.ASPECT_RATIO", &MFTire::ASPECT_RATIO, (t.UNLOADED_RADIUS - t.RIM_RADIUS) / width}});

  ReadMandatory(src, t,
                {{"Vertical.VERTICAL_STIFFNESS", &MFTire::VERTICAL_STIFFNESS},
                 {"Vertical.VERTICAL_DAMPING", &MFTire::VERTICAL_DAMPING},
                 {"Vertical.BREFF", &MFTire::BREFF},
                 {"Vertical.DREFF", &MFTire::DREFF},
                 {"Vertical.FREFF", &MFTire::FREFF},
                 {"Vertical.FNOMIN", &MFTire::FNOMIN}});

  ReadMandatory(src, t, kLongPureKeys);
  ReadOptional(params, t, {{"Long.PDX3", &MFTire::PDX3, 0}});

  ReadMandatory(src, t, kLatPureKeys);
  ReadMandatory(src, t, {{"Lat.PHY3", &MFTire::PHY3}});
  ReadMandatory(src, t, kLatPureShiftKeys);

  ReadMandatory(src, t, kAlignPureKeys);
  ReadOptional(params, t, {{"Align.QBZ6", &MFTire::QBZ6, 0}});

  ReadMandatory(src, t,
                {{"OverTurn.QSX1", &MFTire::QSX1}, {"OverTurn.QSX2", &MFTire::QSX2}, {"OverTurn.QSX3", &MFTire::QSX3}});

  ReadMandatory(src, t, {{"Roll.QSY1", &MFTire::QSY1}, {"Roll.QSY2", &MFTire::QSY2}});
  ReadOptional(params, t,
               {{"Roll.QSY3", &MFTire::QSY3, 0}, {"Roll.QSY4", &MFTire::QSY4, 0}, {"Roll.LONGVL", &MFTire::LONGVL, 10.0}});
  t.rollMode = t.QSY1 == 0 && t.QSY2 == 0 ? 1 : 0;

  ReadMandatory(src, t, kLongCombinedKeys);
  ReadOptional(params, t, {{"Long.REX1", &MFTire::REX1, 0}, {"Long.REX2", &MFTire::REX2, 0}});

  ReadMandatory(src, t, kLatCombinedKeys);
  ReadOptional(params, t,
               {{"Lat.REY1", &MFTire::REY1, 0}, {"Lat.REY2", &MFTire::REY2, 0}, {"Lat.RHY2", &MFTire::RHY2, 0}});

  ReadMandatory(src, t, kAlignCombinedKeys);

  ReadMandatory(src, t,
                {{"Long.PTX1", &MFTire::PTX1}, {"Long.PTX2", &MFTire::PTX2}, {"Long.PTX3", &MFTire::PTX3},
                 {"Lat.PTY1", &MFTire::PTY1}, {"Lat.PTY2", &MFTire::PTY2}, {"Align.QTZ1", &MFTire::QTZ1},
                 {"Align.MBELT", &MFTire::MBELT}});

  ReadOptional(params, t, {{"Scale.LFZO", &MFTire::LFZO, 1.0}});
  ReadOptional(params, t, {{"Scale.LFZ0", &MFTire::LFZ0, t.LFZO}});
  ReadOptional(params, t,
               {{"Scale.LCX", &MFTire::LCX, 1.0},     {"Scale.LMUX", &MFTire::LMUX, 1.0},
                {"Scale.LEX", &MFTire::LEX, 1.0},     {"Scale.LKX", &MFTire::LKX, 1.0},
                {"Scale.LHX", &MFTire::LHX, 1.0},     {"Scale.LVX", &MFTire::LVX, 1.0},
                {"Scale.LGAX", &MFTire::LGAX, 1.0},   {"Scale.LCY", &MFTire::LCY, 1.0},
                {"Scale.LMUY", &MFTire::LMUY, 1.0},   {"Scale.LEY", &MFTire::LEY, 1.0},
                {"Scale.LKY", &MFTire::LKY, 1.0},     {"Scale.LHY", &MFTire::LHY, 1.0},
                {"Scale.LVY", &MFTire::LVY, 1.0},     {"Scale.LGAY", &MFTire::LGAY, 1.0},
                {"Scale.LRES", &MFTire::LRES, 1.0},   {"Scale.LTR", &MFTire::LTR, 1.0},
                {"Scale.LGAZ", &MFTire::LGAZ, 1.0},   {"Scale.LMX", &MFTire::LMX, 1.0},
                {"Scale.LVMX", &MFTire::LVMX, 1.0},   {"Scale.LMY", &MFTire::LMY, 1.0},
                {"Scale.LXAL", &MFTire::LXAL, 1.0},   {"Scale.LYKA", &MFTire::LYKA, 1.0},
                {"Scale.LVYKA", &MFTire::LVYKA, 1.0}, {"Scale.LS", &MFTire::LS, 1.0},
                {"Scale.LSGKP", &MFTire::LSGKP, 1.0}, {"Scale.LSGAL", &MFTire::LSGAL, 1.0},
                {"Scale.LGYR", &MFTire::LGYR, 1.0}});

  ReadMandatory(src, t,
                {{"Range.ALPMIN", &MFTire::ALPMIN}, {"Range.ALPMAX", &MFTire::ALPMAX},
                 {"Range.CAMMIN", &MFTire::CAMMIN}, {"Range.CAMMAX", &MFTire::CAMMAX},
                 {"Range.KPUMIN", &MFTire::KPUMIN}, {"Range.KPUMAX", &MFTire::KPUMAX},
                 {"Range.FZMIN", &MFTire::FZMIN},   {"Range.FZMAX", &MFTire::FZMAX}});
}

// Positive: not below 0; NonZero: a normal number (a subnormal one
// overflows as a divisor); AtLeast: not below the check's bound.
enum class Rule { Positive, NonZero, AtLeast };

struct Check {
  const char *key;
  Field field;
  Rule rule;
  double bound = 0;  // of Rule::AtLeast
};

// A coefficient the file writes as something other than a finite decimal
// number (nan, inf, -inf, 1e400) is an error, never taken as 0 or replaced
// by its default; the field becomes 1 so that the remaining checks still see
// a usable number.
void CheckNumbers(tInfo *params, MFTire &t, const std::string &prefix, const std::string &tirName) {
  for (const KeyField &k : t.read) {
    const char *v = nullptr;
    if (Info_GetString(params, k.key, &v) != 0 || v == nullptr) continue;
    std::string text = v;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos || text[first] == '#') continue;
    double x = 0;
    if (Info_ParseDouble(text.c_str() + first, &x) == 0 && std::isfinite(x)) continue;
    const std::string own = PropertyFileKey(k.key);
    Log_Error(EC_Init, "%s: %s%s%s is '%s', not a finite number", prefix.c_str(), own.empty() ? k.key : own.c_str(),
              tirName.empty() ? "" : " of ", tirName.empty() ? "" : ("'" + tirName + "'").c_str(),
              text.c_str() + first);
    t.*k.field = 1.0;
  }
}

// Each failing check is reported and its value replaced, so that the
// remaining checks still see usable numbers; any failure fails New.
void CheckValues(MFTire &t, const std::string &prefix) {
  static constexpr Check kChecks[] = {
      {"Dim.UNLOADED_RADIUS", &MFTire::UNLOADED_RADIUS, Rule::Positive},
      {"Dim.WIDTH", &MFTire::WIDTH, Rule::Positive},
      {"Dim.RIM_RADIUS", &MFTire::RIM_RADIUS, Rule::Positive},
      {"Dim.RIM_WIDTH", &MFTire::RIM_WIDTH, Rule::Positive},
      {"Vertical.VERTICAL_STIFFNESS", &MFTire::VERTICAL_STIFFNESS, Rule::Positive},
      {"Vertical.FNOMIN", &MFTire::FNOMIN, Rule::Positive},
      // Below 1 N, 1 mm or 1 mm/s no tire is meant; such values only make the divisions overflow.
      {"Vertical.FNOMIN", &MFTire::FNOMIN, Rule::AtLeast, 1.0},
      {"Dim.UNLOADED_RADIUS", &MFTire::UNLOADED_RADIUS, Rule::AtLeast, 1e-3},
      {"Dim.RIM_RADIUS", &MFTire::RIM_RADIUS, Rule::AtLeast, 1e-3},
      {"Scale.LFZ0", &MFTire::LFZ0, Rule::Positive},
      {"Vertical.FNOMIN", &MFTire::FNOMIN, Rule::NonZero},
      {"Scale.LFZ0", &MFTire::LFZ0, Rule::NonZero},
      // The rolling radius divides by the stiffness.
      {"Vertical.VERTICAL_STIFFNESS", &MFTire::VERTICAL_STIFFNESS, Rule::NonZero},
      {"Lat.PKY2", &MFTire::PKY2, Rule::Positive},
      {"Long.PCX1", &MFTire::PCX1, Rule::Positive},
      {"Scale.LCX", &MFTire::LCX, Rule::Positive},
      {"Lat.PCY1", &MFTire::PCY1, Rule::Positive},
      {"Scale.LCY", &MFTire::LCY, Rule::Positive},
      {"Scale.LMUX", &MFTire::LMUX, Rule::NonZero},
      {"Scale.LMUY", &MFTire::LMUY, Rule::NonZero},
      {"Lat.PTY2", &MFTire::PTY2, Rule::NonZero},
      {"Lat.PTY2", &MFTire::PTY2, Rule::Positive},
      {"Roll.QSY1", &MFTire::QSY1, Rule::Positive},
  };
  for (const Check &c : kChecks) {
    double &v = t.*c.field;
    if (c.rule == Rule::Positive && v < 0) {
      Log_Error(EC_Init, "%s: %s must be positive", prefix.c_str(), c.key);
    } else if (c.rule == Rule::NonZero && v == 0) {
      Log_Error(EC_Init, "%s: %s isn't allowed to be zero", prefix.c_str(), c.key);
    } else if (c.rule == Rule::NonZero && !std::isnormal(v)) {
      Log_Error(EC_Init, "%s: %s = %g is too small to divide by", prefix.c_str(), c.key, v);
    } else if (c.rule == Rule::AtLeast && v > 0 && v < c.bound) {
      Log_Error(EC_Init, "%s: %s = %g must be at least %g", prefix.c_str(), c.key, v, c.bound);
    } else {
      continue;
    }
    v = 1.0;
  }
  // The rolling resistance divides by the reference speed; 5.2 reads it from [ROLLING_COEFFICIENTS].
  if (!(t.LONGVL >= 1e-3)) {
    Log_Error(EC_Init, "%s: %s = %g must be at least 0.001", prefix.c_str(),
              t.version == MFV_52 ? "Roll.LONGVL" : "Model.LONGVL", t.LONGVL);
    t.LONGVL = 1.0;
  }
  if (t.version == MFV_52) return;
  // The 6.x equations divide by the nominal pressure and run at the inflation pressure.
  for (auto [key, v] : {std::pair<const char *, double *>{"OPERATING_CONDITIONS.NOMPRES", &t.NOMPRES},
                        std::pair<const char *, double *>{"OPERATING_CONDITIONS.INFLPRES", &t.INFLPRES}}) {
    if (std::isnormal(*v) && *v > 0) continue;
    Log_Error(EC_Init, "%s: %s %s", prefix.c_str(), key,
              *v == 0 ? "isn't allowed to be zero" : (*v < 0 ? "must be positive" : "is too small to divide by"));
    *v = 1.0;
  }
}

// Converts or checks the angle limits of one range.
void AngleRange(double &lo, double &hi, bool degrees, int tireNo, const char *what) {
  // Limits of ±90 degrees become ±1.571 rad. Limits stated in radians are left as they are even
  // when they look like degrees: an upper limit of 15 draws the warning and stays 15.
  if (degrees) {
    lo *= kDegToRad;
    hi *= kDegToRad;
  } else if (hi > std::numbers::pi / 2 || lo < -std::numbers::pi / 2) {
    Log_Warning(EC_Init, "MF-Tire No%d: Specified %s range does not correspond to specified angle unit", tireNo, what);
  }
}

void SetDerived(MFTire &t) {
  mf6::MF6_Derive(t);
  t.compliance = t.FNOMIN / t.VERTICAL_STIFFNESS;
  t.invPKY2Fz0 = 1 / (t.PKY2 * t.Fz0);
  t.invPTY2Fz0 = 1 / (t.PTY2 * t.Fz0);
}


// Effective rolling radius at the relative wheel load rho = Fz / FNOMIN.
double RollingRadius(const MFTire &t, double rho) {
  // At zero load the result is the unloaded radius. With R0 = 0.316 m, compliance 0.02 m, BREFF =
  // 8, DREFF = 0.25, FREFF = 0.1 and rho = 1, the bracket is 0.362 + 0.1 and the radius about
  // 0.307 m.
  return t.UNLOADED_RADIUS - t.compliance * (t.DREFF * std::atan(t.BREFF * rho) + t.FREFF * rho);
}

// Whether data of the named side must be mirrored for a tire mounted on the
// given side: only when the two sides differ.
bool MustMirror(const char *dataSide, int side) {
  // A side other than TS_Left counts as right. The data side is compared exactly, in lower case; a
  // word other than these two means no mirroring.
  const bool mountedLeft = side == TS_Left;
  if (strcmp(dataSide, "left") == 0) return !mountedLeft;
  if (strcmp(dataSide, "right") == 0) return mountedLeft;
  return false;
}

long ErrorSum() { return InfoKey_ErrorCount() + Log_ErrorCount(); }


// FITTYP values of the 5.2 family (5.0/5.1 fits, 5.2, PAC2002-style 5.2),
// and a file that does not say.
bool IsFiftyTwoFit(long fittyp, tInfo *params) {
  // A FITTYP that is present but empty counts as not stated, so such a file is taken as a 5.2 fit
  // without a probe.
  const char *v = nullptr;
  const bool stated = (Info_GetString(params, "Model.FITTYP", &v) == 0 && v != nullptr && v[0] != '\0') ||
                      (Info_GetString(params, "Model.FITTYPE", &v) == 0 && v != nullptr && v[0] != '\0');
  return !stated || fittyp == 5 || fittyp == 6 || fittyp == 21;
}

}  // namespace

void mf::ReadOptional(tInfo *params, MFTire &t, std::initializer_list<KeyDefault> keys) {
  for (const KeyDefault &k : keys) {
    t.*k.field = InfoKey_DblDef(params, k.key, k.def);
    t.read.push_back({k.key, k.field});
  }
}

const std::vector<MFOrdinaryPoint> &MF_OrdinaryPoints() {
  static const std::vector<MFOrdinaryPoint> points = [] {
    std::vector<MFOrdinaryPoint> v;
    for (double load : {0.5, 1.0, 1.5}) {
      for (double kappa : {0.0, -0.1, 0.1}) {
        for (double alpha : {0.0, -0.1, 0.1}) {
          for (double gamma : {0.0, 0.05}) v.push_back(MFOrdinaryPoint{load, kappa, alpha, gamma});
        }
      }
    }
    return v;
  }();
  return points;
}

TireIF MF_OrdinaryInput(const MFOrdinaryPoint &p, double FNOMIN) {
  TireIF IF{};
  IF.vx = kMFOrdinarySpeed;
  IF.vy = std::tan(p.alpha) * kMFOrdinarySpeed;
  IF.vRot = (1 + p.kappa) * kMFOrdinarySpeed;
  IF.camber = p.gamma;
  IF.muRoad = 1;
  IF.Frc[2] = p.load * FNOMIN;
  IF.phase = TP_TestRig;
  return IF;
}

namespace {

// The first ordinary point at which a copy of the tire gives a force or
// torque that is not finite, or null. The copy keeps the tire's own state.
const MFOrdinaryPoint *NotFiniteAt(const MFTire &t) {
  for (const MFOrdinaryPoint &p : MF_OrdinaryPoints()) {
    MFTire probe = t;
    TireIF IF = MF_OrdinaryInput(p, t.FNOMIN);
    MF_Calc(&probe, &IF, kRigStep);
    for (double x : {IF.Frc[0], IF.Frc[1], IF.Trq[0], IF.Trq[1], IF.Trq[2]}) {
      if (!std::isfinite(x)) return &p;
    }
  }
  return nullptr;
}

}  // namespace

void *MF_New(tInfo *params, const char *dirName, int tireNo, int side) {
  char prefixBuf[64];
  snprintf(prefixBuf, sizeof prefixBuf, "Tire %d %s", tireNo, kKindWord);
  const std::string prefix = prefixBuf;

  const long errors0 = ErrorSum();

  const std::string ident = InfoKey_StrDef(params, "FileIdent", "");
  const TireFileIdent f = Tire_ParseFileIdent(ident.c_str());
  const int version = f.version;
  const std::string expected = std::string(kKindWord) + " 3";
  if (f.converted == 0) {
    Log_Error(EC_Init, "%s: Wrong syntax in tire kind information (FileIdent=%s)", prefix.c_str(), ident.c_str());
    return nullptr;
  }
  if (f.kind != kKindWord) {
    Log_Error(EC_Init, "%s: Wrong Kind (got '%s', expected 'Veltrane-Tire-%s')", prefix.c_str(), ident.c_str(),
              expected.c_str());
    return nullptr;
  }
  if (version != 0 && version != 2 && version != 3) {
    Log_Error(EC_Init, "%s: Wrong version (got '%s', expected 'Veltrane-Tire-%s')", prefix.c_str(), ident.c_str(),
              expected.c_str());
    return nullptr;
  }

  const std::string tirName = InfoKey_StrDef(params, "AdamsPropertyFile", "");
  std::string tirPath;
  if (!tirName.empty()) {
    tirPath = Path_Join({dirName != nullptr ? dirName : "", tirName});
    if (TIR_Read(params, tirPath.c_str()) != 0) return nullptr;
  }

  auto owner = std::make_unique<MFTire>();
  MFTire &t = *owner;
  TireCommon_Init(&t.tc);

  const std::string unit = InfoKey_StrDef(params, "Units.ANGLE", "rad");
  bool degrees = false;
  if (unit.compare(0, 3, "deg") == 0 || unit.compare(0, 3, "DEG") == 0) {
    degrees = true;
  } else if (unit.compare(0, 3, "rad") != 0 && unit.compare(0, 3, "RAD") != 0) {
    Log_Warning(EC_Init, "MF-Tire No%d: Unknown angle unit '%s', assuming radians", tireNo, unit.c_str());
  }

  ReadModel(params, t);
  KeySource src{params, tirPath, false, 0};
  if (t.version == MFV_52 && !IsFiftyTwoFit(t.FITTYPE, params)) {
    // A version this build does not know: evaluated as 5.2 only when the file
    // has every 5.2 key, else one line instead of a list of missing keys.
    MFTire scratch{};
    KeySource probe{params, tirPath, true, 0};
    ReadCoefficients(probe, scratch);
    if (probe.missing > 0) {
      Log_Error(EC_Init,
                "%s: FITTYP %ld in [MODEL] of '%s' names a Magic Formula version this build cannot evaluate "
                "(FITTYP 61 and 62 have the 6.1 and 6.2 equations; 5, 6, 21 or none the 5.2 ones)",
                prefix.c_str(), t.FITTYPE, tirPath.c_str());
      return nullptr;
    }
  }
  if (t.version == MFV_52) {
    ReadCoefficients(src, t);
  } else {
    MF6_ReadCoefficients(params, t, tirPath);
  }
  t.Fz = t.FNOMIN;

  AngleRange(t.ALPMIN, t.ALPMAX, degrees, tireNo, "sideslip");
  AngleRange(t.CAMMIN, t.CAMMAX, degrees, tireNo, "inclination angle");

  if (t.USE_MODE >= -10 && t.USE_MODE <= 10) {
    t.PTX1 = t.PTX2 = t.PTX3 = t.PTY1 = 0;
    t.PTY2 = 1;
  }

  CheckNumbers(params, t, prefix, tirPath);
  CheckValues(t, prefix);

  if (ErrorSum() != errors0) {
    // The property file, not the parameter set that may only wrap it for this run.
    const char *fname = tirPath.empty() ? Info_FileName(params) : tirPath.c_str();
    Log_Error(EC_Init, "%s: Initialization failed, file '%s'", prefix.c_str(), fname != nullptr ? fname : "");
    return nullptr;
  }

  SetDerived(t);
  if (t.version == MFV_52) {
    // At nominal load rho is exactly 1 (FNOMIN · (1 / FNOMIN) need not be).
    t.Re = RollingRadius(t, 1.0);
  } else {
    if (!MF6_SetPressure(t, 0)) {
      Log_Error(EC_Init, "%s: OPERATING_CONDITIONS.INFLPRES = %g gives pressure terms that are not finite",
                prefix.c_str(), t.INFLPRES);
      return nullptr;
    }
  }
  Info_SetDouble(params, "KinRollRadius", t.Re);
  Info_SetDouble(params, "Radial.UnloadedRadius", t.UNLOADED_RADIUS);
  Info_SetDouble(params, "Radial.Stiffness", t.VERTICAL_STIFFNESS);
  Info_SetDouble(params, "Radial.Damping", t.VERTICAL_DAMPING);
  Info_SetDouble(params, "FLoadMax", t.FNOMIN);
  Info_SetDouble(params, "NomWidth", t.WIDTH);
  Info_SetDouble(params, "NomRadius", t.UNLOADED_RADIUS);
  Info_SetDouble(params, "AspectRatio", t.ASPECT_RATIO);
  Info_SetDouble(params, "RimRadius", t.RIM_RADIUS);
  if (TireCommon_Read(&t.tc, params, tireNo, side) != 0) return nullptr;

  t.mirror = MustMirror(InfoKey_StrDef(params, "Side", ""), side) ? 1 : 0;

  if (ErrorSum() != errors0) {
    Log_Error(EC_Init, "%s: Initialization failed", prefix.c_str());
    return nullptr;
  }

  t.ss = StandStill_New(params, tireNo, side);
  if (const MFOrdinaryPoint *p = NotFiniteAt(t)) {
    Log_Error(EC_Init,
              "%s: the coefficients give a force or torque that is not finite at Fz %g N, slip %g, slip angle %g "
              "rad, camber %g rad; Initialization failed",
              prefix.c_str(), p->load * t.FNOMIN, p->kappa, p->alpha, p->gamma);
    StandStill_Delete(&t.ss);
    return nullptr;
  }
  return owner.release();
}

void *MF_Copy(const void *instance) {
  // Every member is a value (coefficients, pressure terms, states) or a
  // pointer to a member of the record type, so the copy stands on its own.
  return std::make_unique<MFTire>(*static_cast<const MFTire *>(instance)).release();
}

// A null instance does nothing. Otherwise the stand-still record is released first, while the tire
// that holds it still exists, and the unique_ptr then frees the tire.
void MF_Delete(void *instance) {
  std::unique_ptr<MFTire> t(static_cast<MFTire *>(instance));
  if (t != nullptr) StandStill_Delete(&t->ss);
}

namespace {

// Relaxation lengths of the 5.2 fit, with the camber before its limits.
void Relax52(MFTire &t, TireIF *IF, double dt, const Stiffness52<double> &k, CalcInput &in) {
  const double Fz = in.Fz, dfz = in.dfz;
  const double sigmaKappa = Fz * (t.PTX1 + t.PTX2 * dfz) * Exp(-t.PTX3 * dfz) * t.R0perFz0 * t.LSGKP;
  // Property files often give PTY2 the value of PKY2; the load curve of the
  // lateral relaxation length is then the one of the cornering stiffness.
  const double loadCurveSigma =
      t.invPTY2Fz0 == t.invPKY2Fz0 ? k.loadCurveKy : std::sin(2 * std::atan(Fz * t.invPTY2Fz0));
  const double sigmaAlpha =
      t.PTY1 * loadCurveSigma * (1 - t.PKY3 * std::fabs(in.gamma)) * t.UNLOADED_RADIUS * t.LFZ0 * t.LSGAL;
  Relax(t, IF, dt, sigmaKappa, sigmaAlpha, in);
}

// The 5.2 equations with the relaxation and the range limits; in holds the
// relaxed, limited point after.
CalcOutput Evaluate52(MFTire &t, TireIF *IF, double dt, CalcInput &in) {
  const Stiffness52<double> k = Stiffnesses52(t, in);
  Relax52(t, IF, dt, k, in);
  return Equations52(t, k, IF->vx, in);
}

// Wheel load, rolling radius and tread speed, and the slip computation of the
// stand-still record; the slip angle and camber come in the data's side.
CalcInput ReadInput(MFTire &t, TireIF *IF, double dt) {
  CalcInput in;
  // Road friction scales both friction factors.
  in.lmux = t.LMUX * IF->muRoad;
  in.lmuy = t.LMUY * IF->muRoad;
  // A road friction of 0 must not divide by zero: lmuy is kept at least ε from 0 as a divisor.
  in.invLmuy = 1 / (std::fabs(in.lmuy) < kEps ? (in.lmuy < 0 ? -kEps : kEps) : in.lmuy);

  // A negative load becomes a tiny positive one; a load of exactly 0 stays 0 and relies on kEps in
  // the stiffness factors.
  in.Fz = IF->Frc[2] < 0 ? kLiftedFz : IF->Frc[2];

  // On the test rig the caller imposes the tread speed; elsewhere it follows the spin rate.
  if (t.version == MFV_52) {
    t.Re = RollingRadius(t, in.Fz * t.invFNOMIN);
    if (IF->phase != TP_TestRig) IF->vRot = t.Re * IF->omega;
  } else {
    // The 6.x radius takes the raw load cut at 0 rather than the lifted-tire value in in.Fz.
    const double Fz = std::max(IF->Frc[2], 0.0);
    if (IF->phase == TP_TestRig) {
      t.Re = MF6_TreadRadius(t, Fz, IF->vRot);
    } else {
      t.Re = MF6_RollingRadius(t, Fz, IF->omega);
      IF->vRot = t.Re * IF->omega;
    }
  }

  // Called once radius and tread speed are set, and before slip, slip angle and camber are copied
  // below.
  StandStill_Slip(&t.ss, IF, dt);

  in.kappa = IF->slip;
  in.alpha = IF->alpha;
  in.gamma = IF->camber;
  // Lateral quantities change sign on the other side; longitudinal slip does not.
  if (t.mirror) {
    in.alpha = -in.alpha;
    in.gamma = -in.gamma;
  }
  // A load of 5000 N at Fz0 = 4000 N gives 0.25; a lifted tire gives nearly −1.
  in.dfz = (in.Fz - t.Fz0) * t.invFz0;
  return in;
}

// Hands the results to the caller (rolling resistance against the tread
// speed, stand-still fade, mirroring) and keeps them as the instance's state.
void WriteOutput(MFTire &t, TireIF *IF, double dt, const CalcInput &in, const CalcOutput &out) {
  IF->Frc[0] = out.Fx;
  IF->Frc[1] = out.Fy;
  IF->Trq[0] = out.Mx;
  // The 5.2 magnitude is turned against the rolling direction. A tread speed of exactly 0 counts
  // as forward and gives −My.
  IF->Trq[1] = out.signedMy ? out.My : (IF->vRot >= 0 ? -out.My : out.My);
  IF->Trq[2] = out.Mz;
  IF->rRoll = t.Re;
  StandStill_Fade(&t.ss, IF, dt);
  // Mirroring left to right reverses Fy, Mx and Mz and keeps Fx and My. It follows the fade, which
  // therefore works in the data's frame.
  if (t.mirror) {
    IF->Frc[1] = -IF->Frc[1];
    IF->Trq[0] = -IF->Trq[0];
    IF->Trq[2] = -IF->Trq[2];
  }

  // The stored results are those of the equations: unmirrored, before the stand-still fade, and
  // with My still lacking its sign for a 5.2 tire.
  t.Fz = in.Fz;
  t.kappa = in.kappa;
  t.alpha = in.alpha;
  t.gamma = in.gamma;
  t.LMUXr = in.lmux;
  t.LMUYr = in.lmuy;
  t.Fx = out.Fx;
  t.Fy = out.Fy;
  t.Mx = out.Mx;
  t.My = out.My;
  t.Mz = out.Mz;
}

}  // namespace

int MF_Calc(void *instance, TireIF *IF, double dt) {
  MFTire &t = *static_cast<MFTire *>(instance);
  // Not const: the evaluation replaces the slips in it with the relaxed ones, and WriteOutput
  // stores those as the state.
  CalcInput in = ReadInput(t, IF, dt);
  const CalcOutput out = t.version == MFV_52 ? Evaluate52(t, IF, dt, in) : MF6_Evaluate(t, IF, dt, in);
  WriteOutput(t, IF, dt, in, out);
  return 0;
}

int MF_Steady(void *instance, TireIF *IF) {
  const MFTire &t = *static_cast<const MFTire *>(instance);
  // Where the stand-still states integrate the speeds over the step, only repeated steps settle them.
  if (!StandStill_Textbook(&t.ss, IF)) return 1;
  return MF_Calc(instance, IF, kRelaxedStep);
}

int MF_SetPressure(void *instance, double p) {
  MFTire &t = *static_cast<MFTire *>(instance);
  if (t.version == MFV_52) return 1;
  return MF6_SetPressure(t, p) ? 0 : -1;
}

void MF_GetTireData(const void *instance, MFTireData *d) {
  *d = MFTireData{};
  const MFTire &t = *static_cast<const MFTire *>(instance);
  d->NomDiameter = 2 * t.UNLOADED_RADIUS;
  d->RimDiameter = 2 * t.RIM_RADIUS;
  d->RimWidth = t.RIM_WIDTH;
  d->UnloadedDiameter = 2 * t.UNLOADED_RADIUS;
  d->AspectRatio = (t.UNLOADED_RADIUS - t.RIM_RADIUS) / (t.WIDTH != 0 ? t.WIDTH : 1000.0);
  d->NomWidth = t.WIDTH;
  d->KinRollRadius = t.Re;
  d->Friction = (t.LMUX + t.LMUY) / 2;
  d->VertStiffness = t.VERTICAL_STIFFNESS;
  d->VertDamping = t.VERTICAL_DAMPING;
  d->SlipMin = t.KPUMIN;
  d->SlipMax = t.KPUMAX;
  d->AlphaMin = t.ALPMIN;
  d->AlphaMax = t.ALPMAX;
  d->CamberMin = t.CAMMIN;
  d->CamberMax = t.CAMMAX;
  d->FzMin = t.FZMIN;
  d->FzMax = t.FZMAX;
  // The relaxation equations of Calc at nominal load (Fz = Fz0, dfz = 0) and zero camber.
  d->LongRelaxLength = t.PTX1 * t.UNLOADED_RADIUS * t.LSGKP;
  d->LatRelaxLength = t.PTY1 * std::sin(2 * std::atan(1 / t.PTY2)) * t.UNLOADED_RADIUS * t.LFZ0 * t.LSGAL;
  d->Version = t.version;
  if (t.version != MFV_52) {
    MF6_RelaxationLengths(t, t.FNOMIN, 0, &d->LongRelaxLength, &d->LatRelaxLength);
    MF6_SlipStiffnesses(t, t.FNOMIN, 0, &d->SlipStiffness, &d->CorneringStiffness);
    d->InflPres = t.p;
    d->PresMin = t.PRESMIN;
    d->PresMax = t.PRESMAX;
  } else {
    CalcInput nominal{};
    nominal.Fz = t.FNOMIN;
    nominal.dfz = (t.FNOMIN - t.Fz0) * t.invFz0;
    const Stiffness52<double> k = Stiffnesses52(t, nominal);
    d->SlipStiffness = k.Kx;
    d->CorneringStiffness = k.Ky;
  }
}

std::vector<MFCoefficient> MF_GetCoefficients(const void *instance) {
  const MFTire &t = *static_cast<const MFTire *>(instance);
  std::vector<MFCoefficient> out;
  out.reserve(t.read.size());
  for (const KeyField &k : t.read) {
    // The internal key is the section's prefix, a dot and the property file's key.
    const char *dot = std::strchr(k.key, '.');
    out.push_back({dot != nullptr ? dot + 1 : k.key, t.*k.field});
  }
  return out;
}

TIRE_COMMON_FIRST(MFTire, tc);

int MF_Register() {
  const TireModel model{.VersionId = 3,
                        .CompatVersionId = 2,
                        .New = MF_New,
                        .Calc = MF_Calc,
                        .Delete = MF_Delete,
                        .OnNew = nullptr,
                        .Steady = MF_Steady,
                        .SteadyMany = MF_SteadyMany,
                        .Copy = MF_Copy,
                        .OwnContact = 0};
  const int rc6 = Model_Register(MC_Tire, "MF6", &model);
  const int rc52 = Model_Register(MC_Tire, "MF52", &model);
  return rc6 != 0 ? rc6 : rc52;
}

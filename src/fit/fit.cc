// The staged fit: each stage is one bounded trust-region least-squares
// problem over the points and the channel it fits, its residuals the
// program's own equations (on Ceres' automatic-derivative numbers) minus the
// measurement, divided by the channel's measured peak.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <ceres/ceres.h>

#include "rolbench/fit/fit.h"
#include "rolbench/log/log.h"
#include "rolbench/log/progress.h"

namespace {

// Slips below these count as zero: a pure-slip point of a rig holds the other slip at 0.
constexpr double kPureKappa = 1e-4;
constexpr double kPureAlpha = 1e-4;  // rad
// Rounding of the values counted as distinct cambers (rad), pressures (Pa) and speeds (m/s).
constexpr double kCamberStep = 1e-4, kPressureStep = 1000, kSpeedStep = 0.05;
// A load closer than this to the next lower one measured (N, or this share
// of the load) is of the same sweep: a TYDEX reader turns the loads of a
// cambered lateral sweep by the camber, so they scatter around the rig's.
constexpr double kSweepGap = 50, kSweepShare = 0.02;
// Derivatives in passes of this many coefficients.
constexpr int kStride = 8;
// A coefficient within this fraction of its bound's magnitude (at least of 1) ended at the bound.
constexpr double kAtBound = 1e-6;

template <class T>
using Record = mf6::MF6Coefficients<T>;

// The member of the equation record of a coefficient name, null for a name the equations do not read.
template <class T>
T Record<T>::*Field(const std::string &name) {
#define MF6_NAME(n) \
  if (name == #n) return &Record<T>::n;
  MF6_EQUATION_COEFFICIENTS(MF6_NAME)
#undef MF6_NAME
  return nullptr;
}

// What a stage may free: the data decides which groups.
struct Group {
  bool load, camber, pressure, speed;
  std::vector<const char *> names;
};

struct Stage {
  const char *name;
  FitChannel channel;
  bool combined;  // points with both slips, else the pure-slip points of the channel (all points for Mx, My)
  std::vector<Group> groups;
  std::vector<const char *> joint = {};  // a last pass over all points of the channel frees these stages' coefficients together
  std::vector<std::pair<std::string, double>> restarts = {};  // further starts: this coefficient at this value
};

const std::vector<Stage> &Stages() {
  static const std::vector<Stage> kStages = {
      {"Fx0", FC_Fx, false,
       {{false, false, false, false, {"PCX1", "PDX1", "PEX1", "PEX4", "PKX1", "PHX1", "PVX1"}},
        {true, false, false, false, {"PDX2", "PEX2", "PEX3", "PKX2", "PKX3", "PHX2", "PVX2"}},
        {false, true, false, false, {"PDX3"}},
        {false, false, true, false, {"PPX1", "PPX2", "PPX3", "PPX4"}}}},
      {"Fy0", FC_Fy, false,
       {{false, false, false, false, {"PCY1", "PDY1", "PEY1", "PEY3", "PKY1", "PHY1", "PVY1"}},
        {true, false, false, false, {"PDY2", "PEY2", "PKY2", "PKY4", "PHY2", "PVY2"}},
        {false, true, false, false, {"PDY3", "PEY4", "PEY5", "PKY3", "PKY5", "PKY6", "PVY3"}},
        {true, true, false, false, {"PKY7", "PVY4"}},
        {false, false, true, false, {"PPY1", "PPY2", "PPY3", "PPY4", "PPY5"}}}},
      {"Mz0", FC_Mz, false,
       {{false, false, false, false, {"QBZ1", "QBZ9", "QBZ10", "QCZ1", "QDZ1", "QDZ6", "QEZ1", "QEZ4", "QHZ1"}},
        {true, false, false, false, {"QBZ2", "QBZ3", "QDZ2", "QDZ7", "QEZ2", "QEZ3", "QHZ2"}},
        {false, true, false, false, {"QBZ4", "QBZ5", "QDZ3", "QDZ4", "QDZ8", "QDZ10", "QEZ5", "QHZ3"}},
        {true, true, false, false, {"QDZ9", "QDZ11", "QHZ4"}},
        {false, false, true, false, {"PPZ1", "PPZ2"}}},
       {},
       {{"QBZ9", 100}, {"QBZ9", 1000}, {"QEZ1", -2}}},
      {"Fx combined", FC_Fx, true,
       {{false, false, false, false, {"RBX1", "RBX2", "RCX1", "REX1", "RHX1"}},
        {true, false, false, false, {"REX2"}},
        {false, true, false, false, {"RBX3"}}}},
      {"Fy combined", FC_Fy, true,
       {{false, false, false, false, {"RBY1", "RBY2", "RBY3", "RCY1", "REY1", "RHY1", "RVY1", "RVY4", "RVY5", "RVY6"}},
        {true, false, false, false, {"REY2", "RHY2", "RVY2"}},
        {false, true, false, false, {"RBY4", "RVY3"}}},
       {},
       {{"RVY6", 30}, {"RVY6", 3}}},
      {"Mz combined", FC_Mz, true,
       {{false, false, false, false, {"SSZ1", "SSZ2"}},
        {false, true, false, false, {"SSZ3"}},
        {true, true, false, false, {"SSZ4"}}}},
      {"Mx", FC_Mx, false,
       {{false, false, false, false, {"QSX1", "QSX3", "QSX13", "QSX4", "QSX8", "QSX9"}},
        {true, false, false, false, {"QSX5", "QSX6"}},
        {false, true, false, false, {"QSX2", "QSX12", "QSX14", "QSX7", "QSX10"}},
        {true, true, false, false, {"QSX11"}},
        {false, false, true, false, {"PPMX1"}}}},
      {"My", FC_My, false,
       {{false, false, false, false, {"QSY1", "QSY2"}},
        {false, false, false, true, {"QSY3", "QSY4"}},
        {false, true, false, false, {"QSY5", "QSY6"}},
        {true, false, false, false, {"QSY7"}},
        {false, false, true, false, {"QSY8"}}}},
  };
  return kStages;
}

// The last passes: pure and combined slip of each force together over all its
// points, since the combined weights and the pure curves share the points near the peaks.
const std::vector<Stage> &JointStages() {
  static const std::vector<Stage> kJoint = [] {
    std::vector<Stage> j;
    const char *const names[][3] = {{"Fx", "Fx0", "Fx combined"}, {"Fy", "Fy0", "Fy combined"},
                                    {"Mz", "Mz0", "Mz combined"}};
    for (const auto &n : names) {
      Stage s{n[0], FC_Count, true, {}, {n[1], n[2]}};
      for (const Stage &st : Stages()) {
        if (st.name != std::string(n[1]) && st.name != std::string(n[2])) continue;
        s.channel = st.channel;
        s.groups.insert(s.groups.end(), st.groups.begin(), st.groups.end());
      }
      j.push_back(s);
    }
    return j;
  }();
  return kJoint;
}

// The shape rules as bounds: C > 0 and D > 0 (a small positive floor keeps
// the curve's stiffness factor B finite), E ≤ 1, combined-slip stiffnesses > 0.
void Bounds(const std::string &n, double *lo, double *hi) {
  *lo = -std::numeric_limits<double>::infinity();
  *hi = std::numeric_limits<double>::infinity();
  if (n == "PCX1" || n == "PCY1" || n == "QCZ1" || n == "RCX1" || n == "RCY1") *lo = 0.01;
  if (n == "PDX1" || n == "PDY1" || n == "RBX1" || n == "RBY1") *lo = 1e-3;
  if (n == "PEX1" || n == "PEY1" || n == "QEZ1" || n == "REX1" || n == "REY1") *hi = 1;
}

// A point on the solver's numbers, the data as constants.
template <class T>
mf6::Forces<T> Evaluate(const Record<T> &c, const FitPoint &pt, double Vx, double p) {
  const mf6::Pressure<T> pr = mf6::PressureTerms(c, T(p));
  return mf6::MF6_Steady(c, pr, T(pt.Fz), T(pt.kappa), T(pt.alpha), T(pt.gamma), T(Vx), T(1.0), T(1.0));
}

template <class T>
T Channel(const mf6::Forces<T> &f, FitChannel ch) {
  switch (ch) {
    case FC_Fx: return f.Fx;
    case FC_Fy: return f.Fy;
    case FC_Mz: return f.Mz;
    case FC_Mx: return f.Mx;
    case FC_My: return f.My;
    case FC_Count: break;
  }
  return f.Fx;
}

// The stage's residuals: one per point, (model − measured) / scale.
struct StageCost {
  const Record<double> *base;
  std::vector<std::string> names;
  std::vector<const FitPoint *> points;
  std::vector<double> Vx, p;
  FitChannel channel;
  double scale;

  template <class T>
  bool operator()(T const *const *params, T *residuals) const {
    Record<T> c = mf6::MF6_Cast<T>(*base);
    for (size_t i = 0; i < names.size(); i++) c.*Field<T>(names[i]) = params[0][i];
    for (size_t i = 0; i < points.size(); i++) {
      const mf6::Forces<T> f = Evaluate(c, *points[i], Vx[i], p[i]);
      residuals[i] = (Channel(f, channel) - points[i]->F[channel]) / scale;
    }
    return true;
  }
};

int Distinct(const std::vector<FitPoint> &pts, double FitPoint::*v, double step) {
  std::set<long long> s;
  for (const FitPoint &p : pts) s.insert(std::llround(p.*v / step));
  return static_cast<int>(s.size());
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Progress of the stages, for the reporter: stages done plus the iterations of the current one.
class StageProgress : public ceres::IterationCallback {
 public:
  StageProgress(Progress *pr, double done, double share, int maxIter)
      : pr_(pr), done_(done), share_(share), maxIter_(maxIter) {}
  ceres::CallbackReturnType operator()(const ceres::IterationSummary &s) override {
    pr_->Update(done_ + share_ * std::min(1.0, static_cast<double>(s.iteration) / maxIter_));
    return ceres::SOLVER_CONTINUE;
  }

 private:
  Progress *pr_;
  double done_, share_;
  int maxIter_;
};

constexpr int kMaxIterations = 200;

// Poses the least-squares problem of the cost's coefficients, their values in
// x (start, then solution), within the shape rules' bounds.
void Pose(ceres::Problem *problem, StageCost cost, std::vector<double> *x, bool robust) {
  const std::vector<std::string> names = cost.names;
  const int nPts = static_cast<int>(cost.points.size());
  auto *fn = new ceres::DynamicAutoDiffCostFunction<StageCost, kStride>(new StageCost(std::move(cost)));
  fn->AddParameterBlock(static_cast<int>(names.size()));
  fn->SetNumResiduals(nPts);
  problem->AddResidualBlock(fn, robust ? new ceres::CauchyLoss(0.05) : nullptr, x->data());
  for (size_t i = 0; i < names.size(); i++) {
    double lo = 0, hi = 0;
    Bounds(names[i], &lo, &hi);
    if (std::isfinite(lo)) problem->SetParameterLowerBound(x->data(), static_cast<int>(i), lo);
    if (std::isfinite(hi)) problem->SetParameterUpperBound(x->data(), static_cast<int>(i), hi);
    (*x)[i] = std::clamp((*x)[i], lo, hi);
  }
}

// Solves the posed problem from x and from each further start; x ends at the best solution, whose summary is returned.
ceres::Solver::Summary Solve(const ceres::Solver::Options &so, ceres::Problem *problem,
                             const std::vector<std::string> &names,
                             const std::vector<std::pair<std::string, double>> &restarts, std::vector<double> *x) {
  ceres::Solver::Summary summary;
  const std::vector<double> x0 = *x;
  ceres::Solve(so, problem, &summary);
  // Curves with basins far apart (the residual torque broad or narrow near
  // zero slip, the trail's curvature above or below 0, the combined
  // side-force shift's slope): the stage starts again from each and keeps the best.
  for (const auto &[name, value] : restarts) {
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) continue;
    const std::vector<double> best = *x;
    *x = x0;
    (*x)[it - names.begin()] = value;
    ceres::Solver::Summary again;
    ceres::Solve(so, problem, &again);
    if (again.final_cost < summary.final_cost) summary = again;
    else *x = best;
  }
  return summary;
}

}  // namespace

std::vector<double> Fit_LoadSweeps(const std::vector<FitPoint> &points) {
  std::vector<double> loads;
  for (const FitPoint &p : points) loads.push_back(p.Fz);
  std::sort(loads.begin(), loads.end());
  std::vector<double> starts;
  for (size_t i = 0; i < loads.size(); i++) {
    if (i == 0 || loads[i] - loads[i - 1] > std::max(kSweepGap, kSweepShare * loads[i])) starts.push_back(loads[i]);
  }
  return starts;
}

mf6::Forces<double> Fit_Evaluate(const mf6::MF6Coefficients<double> &c, const FitPoint &pt) {
  return Evaluate(c, pt, pt.Vx != 0 ? pt.Vx : c.LONGVL, pt.p > 0 ? pt.p : c.NOMPRES);
}

int Fit_Run(const FitMeasurement &m, const FitOptions &options, FitResult *result) {
  *result = FitResult{};
  const std::vector<FitPoint> &pts = m.points;
  bool anySlip = false;
  for (const FitPoint &p : pts) anySlip = anySlip || std::fabs(p.kappa) > kPureKappa || std::fabs(p.alpha) > kPureAlpha;
  if (!anySlip) {
    Log_Error(EC_General, "Measurement '%s' has no slip: kappa and alpha are 0 at every point", m.file.c_str());
    return -1;
  }
  result->loads = static_cast<int>(Fit_LoadSweeps(pts).size());
  result->cambers = Distinct(pts, &FitPoint::gamma, kCamberStep);
  result->pressures = Distinct(pts, &FitPoint::p, kPressureStep);
  result->speeds = Distinct(pts, &FitPoint::Vx, kSpeedStep);

  // The start set: defaults, overridden by name by the start file's values.
  std::vector<FitCoefficient> coef = Fit_DefaultCoefficients();
  bool startHasFnomin = false, startHasRadius = false;
  for (const FitCoefficient &s : options.start) {
    for (FitCoefficient &c : coef) {
      if (c.name != s.name) continue;
      c.value = s.value;
      startHasFnomin = startHasFnomin || s.name == "FNOMIN";
      startHasRadius = startHasRadius || s.name == "UNLOADED_RADIUS";
    }
  }
  auto set = [&coef](const char *name, double v) {
    for (FitCoefficient &c : coef)
      if (c.name == name) c.value = v;
  };
  // The inputs frozen first: the nominal load, pressure and speed from the data where the start file has none.
  std::vector<double> loads, speeds, pressures;
  for (const FitPoint &p : pts) {
    loads.push_back(p.Fz);
    if (p.Vx != 0) speeds.push_back(std::fabs(p.Vx));
    if (p.p > 0) pressures.push_back(p.p);
  }
  if (!startHasFnomin) set("FNOMIN", Median(loads));
  // The tire's dimensions from the measurement's constants where the start file has none.
  if (!startHasRadius && m.unloadedRadius > 0) set("UNLOADED_RADIUS", m.unloadedRadius);
  if (options.start.empty() && m.width > 0) set("WIDTH", m.width);
  if (options.start.empty() && m.rimRadius > 0) set("RIM_RADIUS", m.rimRadius);
  if (!speeds.empty()) set("LONGVL", Median(speeds));
  if (!pressures.empty() && options.start.empty()) {
    set("NOMPRES", Median(pressures));
    set("INFLPRES", Median(pressures));
  }

  Record<double> rec;
  rec.starred = options.starred;
  for (const FitCoefficient &c : coef) {
    if (double Record<double>::*f = Field<double>(c.name)) rec.*f = c.value;
    if (c.name == "LFZO") rec.LFZ0 = c.value;
  }
  mf6::MF6_Derive(rec);

  Progress progress("Magic Formula fit");
  // The joint passes before the torques Mx and My, which take the fitted side force as their input.
  std::vector<Stage> stages = Stages();
  const auto torques = std::find_if(stages.begin(), stages.end(), [](const Stage &st) { return st.channel == FC_Mx; });
  stages.insert(torques, JointStages().begin(), JointStages().end());
  std::set<std::string> ran;  // the stages that had points to fit
  for (size_t si = 0; si < stages.size(); si++) {
    const Stage &st = stages[si];
    // The joint pass only where both its stages ran: without combined points the pure stage has fitted it all.
    if (!st.joint.empty() && !(ran.count(st.joint[0]) && ran.count(st.joint[1]))) continue;
    if (!m.has[st.channel]) {
      if (!st.joint.empty()) continue;
      result->notFitted.push_back(std::string(st.name) + ": " + kFitChannelNames[st.channel] + " is not measured");
      continue;
    }
    StageCost cost;
    cost.base = &rec;
    cost.channel = st.channel;
    double peak = 0;
    for (const FitPoint &p : pts) {
      const bool pureLong = std::fabs(p.alpha) <= kPureAlpha, pureLat = std::fabs(p.kappa) <= kPureKappa;
      bool use = false;
      if (st.channel == FC_Mx || st.channel == FC_My || !st.joint.empty()) use = true;
      // The combined weights act wherever the other slip is not 0: a side force
      // measured on a braking sweep at camber is theirs as much as a combined point.
      else if (st.combined) use = st.channel == FC_Fx ? !pureLong : !pureLat;
      else if (st.channel == FC_Fx) use = pureLong && !pureLat;
      else use = pureLat && !pureLong;
      if (!use || !p.has[st.channel]) continue;
      cost.points.push_back(&p);
      cost.Vx.push_back(p.Vx != 0 ? p.Vx : rec.LONGVL);
      cost.p.push_back(p.p > 0 ? p.p : rec.NOMPRES);
      peak = std::max(peak, std::fabs(p.F[st.channel]));
    }
    if (cost.points.empty()) {
      result->notFitted.push_back(std::string(st.name) + ": the measurement has no " +
                                  (st.combined ? "combined-slip" : "pure-slip") + " points of " +
                                  kFitChannelNames[st.channel]);
      continue;
    }
    std::string skipped;
    std::vector<std::string> flatNames;  // the stage's coefficients without its camber terms
    for (const Group &g : st.groups) {
      const char *why = g.load && result->loads < 2       ? "one load only"
                        : g.camber && result->cambers < 2 ? "one camber only"
                        : g.pressure && result->pressures < 2 ? "one pressure only"
                        : g.speed && result->speeds < 2   ? "one speed only"
                                                          : nullptr;
      if (why != nullptr) {
        for (const char *n : g.names) skipped += std::string(skipped.empty() ? "" : " ") + n;
        if (!skipped.empty() && skipped.back() != ')') skipped += std::string(" (") + why + ")";
        continue;
      }
      for (const char *n : g.names) cost.names.push_back(n);
      if (!g.camber) flatNames.insert(flatNames.end(), g.names.begin(), g.names.end());
    }
    if (!skipped.empty() && st.joint.empty()) result->notFitted.push_back(std::string(st.name) + ": kept " + skipped);
    const int nUnknown = static_cast<int>(cost.names.size());
    if (static_cast<int>(cost.points.size()) < nUnknown) {
      Log_Error(EC_General, "Measurement '%s': %zu points for %s, fewer than its %d unknowns", m.file.c_str(),
                cost.points.size(), st.name, nUnknown);
      return -1;
    }
    cost.scale = peak > 0 ? peak : 1;

    ceres::Solver::Options so;
    so.linear_solver_type = ceres::DENSE_QR;
    so.max_num_iterations = kMaxIterations;
    so.function_tolerance = 1e-7;
    so.gradient_tolerance = 1e-14;
    so.parameter_tolerance = 1e-10;
    so.logging_type = ceres::SILENT;
    StageProgress cb(&progress, static_cast<double>(si) / stages.size(), 1.0 / stages.size(), kMaxIterations);
    so.callbacks.push_back(&cb);

    // A pure-slip curve at camber 0 first, as the field fits: the camber
    // terms then start from a curve of the right shape. The stage also
    // starts without it and keeps the better end.
    std::vector<double> xStart;
    for (const std::string &n : cost.names) xStart.push_back(rec.*Field<double>(n));
    bool flatDone = false;
    if (!st.combined && st.joint.empty() && st.channel <= FC_Mz && result->cambers >= 2) {
      StageCost flat = cost;
      flat.names = flatNames;
      flat.points.clear();
      flat.Vx.clear();
      flat.p.clear();
      for (size_t i = 0; i < cost.points.size(); i++) {
        if (std::fabs(cost.points[i]->gamma) > kCamberStep) continue;
        flat.points.push_back(cost.points[i]);
        flat.Vx.push_back(cost.Vx[i]);
        flat.p.push_back(cost.p[i]);
      }
      if (!flat.names.empty() && flat.points.size() > flat.names.size()) {
        std::vector<double> xf;
        for (const std::string &n : flat.names) xf.push_back(rec.*Field<double>(n));
        const std::vector<std::string> flatList = flat.names;
        ceres::Problem flatProblem;
        Pose(&flatProblem, std::move(flat), &xf, options.robust);
        Solve(so, &flatProblem, flatList, st.restarts, &xf);
        for (size_t i = 0; i < flatList.size(); i++) rec.*Field<double>(flatList[i]) = xf[i];
        flatDone = true;
      }
    }

    std::vector<double> x;
    for (const std::string &n : cost.names) x.push_back(rec.*Field<double>(n));
    const std::vector<std::string> names = cost.names;
    const size_t nPts = cost.points.size();
    ceres::Problem problem;
    Pose(&problem, std::move(cost), &x, options.robust);
    ceres::Solver::Summary summary = Solve(so, &problem, names, st.restarts, &x);
    if (flatDone) {
      const std::vector<double> best = x;
      x = xStart;
      const ceres::Solver::Summary other = Solve(so, &problem, names, st.restarts, &x);
      if (other.final_cost < summary.final_cost) summary = other;
      else x = best;
    }
    ran.insert(st.name);

    // Standard deviations from the covariance, scaled by the residuals' variance.
    std::vector<double> sigma(nUnknown, std::numeric_limits<double>::quiet_NaN());
    ceres::Covariance::Options co;
    co.algorithm_type = ceres::DENSE_SVD;
    co.null_space_rank = -1;
    ceres::Covariance cov(co);
    const std::vector<std::pair<const double *, const double *>> blocks = {{x.data(), x.data()}};
    const int dof = static_cast<int>(nPts) - nUnknown;
    if (dof > 0 && cov.Compute(blocks, &problem)) {
      std::vector<double> C(static_cast<size_t>(nUnknown) * nUnknown);
      cov.GetCovarianceBlock(x.data(), x.data(), C.data());
      const double s2 = 2 * summary.final_cost / dof;
      for (int i = 0; i < nUnknown; i++) sigma[i] = std::sqrt(std::max(0.0, C[i * nUnknown + i] * s2));
    }
    for (int i = 0; i < nUnknown; i++) {
      rec.*Field<double>(names[i]) = x[i];
      double lo = 0, hi = 0;
      Bounds(names[i], &lo, &hi);
      const bool atLo = std::isfinite(lo) && x[i] - lo <= kAtBound * std::max(1.0, std::fabs(lo));
      const bool atHi = std::isfinite(hi) && hi - x[i] <= kAtBound * std::max(1.0, std::fabs(hi));
      const bool poor = !(sigma[i] <= 0.5 * std::fabs(x[i]));
      const FitFitted f{names[i], st.name, x[i], sigma[i], atLo || atHi, poor};
      // The joint pass has the last word on a coefficient; it keeps the stage that first fitted it.
      bool again = false;
      for (FitFitted &e : result->fitted) {
        if (e.name != f.name) continue;
        e = FitFitted{f.name, e.stage, f.value, f.sigma, f.atBound, f.poor};
        again = true;
      }
      if (!again) result->fitted.push_back(f);
    }
  }
  progress.Update(1);

  // The figures of every measured channel over all points.
  result->tire = rec;
  for (int ch = 0; ch < FC_Count; ch++) {
    if (!m.has[ch]) continue;
    FitFigure f{static_cast<FitChannel>(ch), 0, 0, 0, 0, 0, 0};
    double sum = 0, sum2 = 0, ss = 0;
    for (const FitPoint &p : pts) {
      if (!p.has[ch]) continue;
      const double r = Channel(Fit_Evaluate(rec, p), static_cast<FitChannel>(ch)) - p.F[ch];
      f.n++;
      ss += r * r;
      sum += p.F[ch];
      sum2 += p.F[ch] * p.F[ch];
      f.peak = std::max(f.peak, std::fabs(p.F[ch]));
      if (std::fabs(r) > f.worst) {
        f.worst = std::fabs(r);
        f.worstLine = p.line;
      }
    }
    const double mean = sum / f.n, tot = sum2 - f.n * mean * mean;
    f.rms = std::sqrt(ss / f.n);
    f.r2 = tot > 0 ? 1 - ss / tot : 1;
    result->figures.push_back(f);
  }

  for (FitCoefficient &c : coef) {
    if (double Record<double>::*f = Field<double>(c.name)) c.value = rec.*f;
  }
  result->coefficients = coef;

  const char *units[FC_Count] = {"N", "N", "N*m", "N*m", "N*m"};
  for (const FitFigure &f : result->figures) {
    Log_Message("fit %s: RMS %.4g %s (%.3g %% of the measured peak %.4g %s), R2 %.6f, worst %.4g %s at line %d\n",
                kFitChannelNames[f.channel], f.rms, units[f.channel], f.peak > 0 ? 100 * f.rms / f.peak : 0.0, f.peak,
                units[f.channel], f.r2, f.worst, units[f.channel], f.worstLine);
  }
  for (const FitFitted &f : result->fitted) {
    if (f.atBound) Log_Message("fit: %s (%s) ended at its bound, %.17g\n", f.name.c_str(), f.stage.c_str(), f.value);
  }
  std::string poor;
  for (const FitFitted &f : result->fitted)
    if (f.poor) poor += " " + f.name;
  if (!poor.empty()) Log_Message("fit: poorly determined by the data:%s\n", poor.c_str());
  for (const std::string &n : result->notFitted) Log_Message("fit: not fitted, %s\n", n.c_str());
  return 0;
}

#include <algorithm>
#include <cmath>

#include "rolbench/fidelity/fidelity.h"
#include "rolbench/framework/parallel.h"
#include "rolbench/framework/rig.h"
#include "rolbench/log/log.h"
#include "rolbench/magic_formula/magic_formula.h"
#include "rolbench/rttire/linear.h"
#include "rolbench/rttire/rttire.h"
#include "rolbench/spline_tire/adapter.h"

namespace {

// A largest difference above this share of the characteristic's peak is warned about.
constexpr double kWarnShare = 0.01;

const char *const kNames[FID_Figures] = {"side force", "driving force", "braking force", "aligning torque",
                                         "combined slip"};
const char *const kKeys[FID_Figures] = {"side_force", "driving_force", "braking_force", "aligning_torque",
                                        "combined"};


// The offset removed at a load between two nodes: the table interpolates
// linearly in load between the offset-free rows, so the offset it took off
// varies linearly as well; beyond the ends it stays at the end value.
double OffsetAt(const FidelityReference &ref, int ch, double load) {
  const std::vector<double> &off = ref.offset[ch];
  if (off.empty()) return 0;
  const std::vector<double> loads = Fidelity_Nodes(ref.load);
  const size_t n = std::min(off.size(), loads.size());
  if (n == 1 || load <= loads[0]) return off[0];
  for (size_t k = 1; k < n; ++k) {
    if (load <= loads[k]) {
      const double t = (load - loads[k - 1]) / (loads[k] - loads[k - 1]);
      return off[k - 1] + t * (off[k] - off[k - 1]);
    }
  }
  return off[n - 1];
}

// One tire on the rig during a sweep: its state carries from point to point.
struct Driven {
  TireSlot *slot;
  RigState st;
};

// One tire at one check point, settled as the conversion settles its table
// points; false when the tire reported an error.
bool Settle(Driven &d, const RigInput &in, double load) {
  d.st.Frc[2] = load;
  return Rig_SteadyState(d.slot, in, &d.st, kConvertTolerance, Log_ErrorCount(), nullptr, nullptr) >= 0;
}

// The tire's states at every input of a sweep at the load, when its kind
// evaluates many points at once: one call, before the sweep, which logs
// nothing; empty when the kind does not (or declines), so the sweep settles
// it point by point.
std::vector<RigState> Ahead(Driven &d, const std::vector<RigInput> &ins, double load) {
  RigPoints many;
  many.Resize(ins.size());
  for (size_t k = 0; k < ins.size(); k++) many.Set(k, ins[k], load);
  std::vector<RigState> out;
  if (Rig_SteadyMany(d.slot, &many, Log_ErrorCount()) != 0) return out;
  for (size_t k = 0; k < ins.size(); k++) {
    out.push_back(RigState{{many.Fx[k], many.Fy[k], load}, {many.Mx[k], many.My[k], many.Mz[k]}, many.slip[k],
                           many.alpha[k]});
  }
  return out;
}

// The value of a characteristic in a settled state: Fy, Fx or Tz.
double ValueOf(int ch, const RigState &st) {
  return ch == FID_Side ? st.Frc[1] : ch == FID_Align ? st.Trq[2] : st.Frc[0];
}

// Both tires through the sweeps of one load and camber, and the peaks of the
// first tire's raw values seen so far.
struct Sweeper {
  const FidelityReference &ref;
  Driven first, second;
  double rawPeak[FID_Figures] = {0, 0, 0, 0, 0};

  void Start(double load) {
    first.st = RigState{{0, 0, load}, {0, 0, 0}, 0, 0};
    second.st = first.st;
  }

  bool Both(const RigInput &in, double load) { return Settle(first, in, load) && Settle(second, in, load); }

  std::vector<RigState> aheadFirst = {}, aheadSecond = {};  // Ahead of each tire for the current sweep

  // Both tires at point k of the sweep's inputs ins.
  bool Both(const std::vector<RigInput> &ins, size_t k, double load) {
    if (k == 0) {
      aheadFirst = Ahead(first, ins, load);
      aheadSecond = Ahead(second, ins, load);
    }
    for (auto [d, ahead] : {std::pair{&first, &aheadFirst}, std::pair{&second, &aheadSecond}}) {
      if (!ahead->empty()) {
        d->st = (*ahead)[k];
      } else if (!Settle(*d, ins[k], load)) {
        return false;
      }
    }
    return true;
  }

  // The angle sweep over xs (ascending) fills the side force and the aligning torque together.
  bool Angles(double load, double camber, const std::vector<double> &xs, FidelityCurve *side, FidelityCurve *align) {
    Start(load);
    const double offFy = OffsetAt(ref, FID_Side, load), offTz = OffsetAt(ref, FID_Align, load);
    std::vector<RigInput> ins;
    for (double a : xs) ins.push_back(Rig_Input(ref.vScan, 0, a, camber, ref.muRoad));
    for (size_t k = 0; k < xs.size(); k++) {
      const double a = xs[k];
      if (!Both(ins, k, load)) return false;
      rawPeak[FID_Side] = std::max(rawPeak[FID_Side], std::fabs(first.st.Frc[1]));
      rawPeak[FID_Align] = std::max(rawPeak[FID_Align], std::fabs(first.st.Trq[2]));
      side->x.push_back(a);
      side->first.push_back(first.st.Frc[1] - offFy);
      side->second.push_back(second.st.Frc[1]);
      align->x.push_back(a);
      align->first.push_back(first.st.Trq[2] - offTz);
      align->second.push_back(second.st.Trq[2]);
    }
    return true;
  }

  // A slip sweep over xs (ascending) runs outward from zero slip, as a tire is
  // driven or braked from free rolling; the curve keeps ascending slip.
  bool Slips(int ch, double load, double camber, std::vector<double> xs, FidelityCurve *c) {
    Start(load);
    const double off = OffsetAt(ref, ch, load);
    if (ch == FID_Brake) std::reverse(xs.begin(), xs.end());
    std::vector<RigInput> ins;
    for (double s : xs) ins.push_back(Rig_Input(ref.vScan, s, 0, camber, ref.muRoad));
    for (size_t k = 0; k < xs.size(); k++) {
      const double s = xs[k];
      if (!Both(ins, k, load)) return false;
      rawPeak[ch] = std::max(rawPeak[ch], std::fabs(first.st.Frc[0]));
      c->x.push_back(s);
      c->first.push_back(first.st.Frc[0] - off);
      c->second.push_back(second.st.Frc[0]);
    }
    if (ch == FID_Brake) {
      std::reverse(c->x.begin(), c->x.end());
      std::reverse(c->first.begin(), c->first.end());
      std::reverse(c->second.begin(), c->second.end());
    }
    return true;
  }

  // The sweep of one characteristic over xs; an angle sweep drives both of its characteristics.
  bool Sweep(int ch, double load, double camber, const std::vector<double> &xs, FidelityCurve *c) {
    *c = FidelityCurve{load, camber, {}, {}, {}};
    if (!Fidelity_OverAngle(ch)) return Slips(ch, load, camber, xs, c);
    FidelityCurve other{load, camber, {}, {}, {}};
    return ch == FID_Side ? Angles(load, camber, xs, c, &other) : Angles(load, camber, xs, &other, c);
  }

  // Both tires at one point of a characteristic, from the state the previous
  // point left; *d is second − (first − offset).
  bool At(int ch, double load, double x, double camber, double *d) {
    const RigInput in = Fidelity_OverAngle(ch) ? Rig_Input(ref.vScan, 0, x, camber, ref.muRoad)
                                               : Rig_Input(ref.vScan, x, 0, camber, ref.muRoad);
    if (!Both(in, load)) return false;
    *d = ValueOf(ch, second.st) - (ValueOf(ch, first.st) - OffsetAt(ref, ch, load));
    return true;
  }

  // Combined slip at every slip angle: each slip angle's sweep runs outward
  // from zero slip to either side, slips ascending and holding 0.
  bool Combined(double load, double camber, const std::vector<double> &alphas, const std::vector<double> &slips,
                std::vector<FidelityCombinedSweep> *out) {
    const size_t zero = std::find(slips.begin(), slips.end(), 0.0) - slips.begin();
    const double offFy = OffsetAt(ref, FID_Side, load);
    for (double a : alphas) {
      FidelityCombinedSweep c{load, camber, a, slips, {}, {}};
      for (auto *v : {&c.fx[0], &c.fx[1], &c.fy[0], &c.fy[1]}) v->assign(slips.size(), 0.0);
      for (int dir : {1, -1}) {
        Start(load);
        std::vector<long> order;
        std::vector<RigInput> ins;
        for (long i = static_cast<long>(zero); i >= 0 && i < static_cast<long>(slips.size()); i += dir) {
          order.push_back(i);
          ins.push_back(Rig_Input(ref.vScan, slips[i], a, camber, ref.muRoad));
        }
        for (size_t k = 0; k < order.size(); k++) {
          const long i = order[k];
          const double s = slips[i];
          if (!Both(ins, k, load)) return false;
          rawPeak[FID_Combined] = std::max(rawPeak[FID_Combined], std::hypot(first.st.Frc[0], first.st.Frc[1]));
          c.fx[0][i] = first.st.Frc[0] - OffsetAt(ref, s < 0 ? FID_Brake : FID_Drive, load);
          c.fy[0][i] = first.st.Frc[1] - offFy;
          c.fx[1][i] = second.st.Frc[0];
          c.fy[1][i] = second.st.Frc[1];
        }
      }
      out->push_back(std::move(c));
    }
    return true;
  }
};

// A check point lies on a node when it is the node up to the rounding of the
// midpoint arithmetic (relative 1e-9).
bool IsNode(const std::vector<double> &nodes, double v) {
  for (double n : nodes) {
    if (std::fabs(n - v) <= 1e-9 * std::max(1.0, std::fabs(n))) return true;
  }
  return false;
}

// The largest difference of one characteristic found so far and where it is.
struct Found {
  double d = -1;  // below any difference, so the first point taken sets the place
  double diff = 0, load = 0, x = 0, alpha = 0, camber = 0;
  void Take(double signedDiff, double l, double xx, double c, double a = 0) {
    if (std::fabs(signedDiff) > d) *this = Found{std::fabs(signedDiff), signedDiff, l, xx, a, c};
  }
  void Take(const Found &o) {
    if (o.d > d) *this = o;
  }
};

// Intervals of the check's sparse sweeps: the kCandidates intervals where the
// full sweeps found the largest differences (kinks sit at the same slip or
// slip angle over a range of loads), and every node and midpoint at a stride
// that leaves kStrideCount of each across the axis, for differences the full
// sweeps' loads do not show.
constexpr int kCandidates = 4;
constexpr int kStrideCount = 8;

// Jobs of the sparse sweeps per camber (see Fidelity_Check).
constexpr size_t kSparseJobs = 12;

// The x of a sparse sweep of one characteristic at one camber, ascending.
std::vector<double> SparseXs(const GridAxis &axis, const std::vector<const FidelityCurve *> &full) {
  const std::vector<double> xs = Fidelity_NodesAndMidpoints(axis);
  const int intervals = static_cast<int>(xs.size()) / 2;
  std::vector<double> score(intervals, 0.0);
  for (const FidelityCurve *c : full) {
    for (int j = 0; j < intervals && 2 * j + 2 < static_cast<int>(c->x.size()); ++j) {
      for (int i = 2 * j; i <= 2 * j + 2; ++i) score[j] = std::max(score[j], std::fabs(c->second[i] - c->first[i]));
    }
  }
  std::vector<int> order(intervals);
  for (int j = 0; j < intervals; ++j) order[j] = j;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return score[a] > score[b]; });
  std::vector<bool> take(xs.size(), false);
  for (int k = 0; k < std::min(kCandidates, intervals); ++k) {
    for (int i = 2 * order[k]; i <= 2 * order[k] + 2; ++i) take[i] = true;
  }
  const int stride = std::max(1, (intervals + kStrideCount - 1) / kStrideCount);
  for (int j = 0; j <= intervals; j += stride) {
    take[2 * j] = true;
    if (j < intervals) take[2 * j + 1] = true;
  }
  if (intervals == 0) take[0] = true;
  std::vector<double> out;
  for (size_t i = 0; i < xs.size(); ++i) {
    if (take[i]) out.push_back(xs[i]);
  }
  return out;
}

// The refinement stops when the largest |f| found grew by less than
// kSettledShare of itself in each of the last kSettledSteps steps (one step
// without growth is no sign: the new point may just fall on the far side of
// the peak), or when the bracket is kBracketShare of the interval it started from.
constexpr double kSettledShare = 0.01;
constexpr int kSettledSteps = 2;
constexpr double kBracketShare = 1e-3;
constexpr double kGolden = 0.6180339887498949;

// Golden-section search for the largest |f| on [a, b] (one interval of a
// grid, where the difference of an interpolating table is one bump or one
// kink); f takes every point it is called at.
template <typename F>
bool Golden(double a, double b, F f) {
  const double width = b - a;
  double c = b - kGolden * (b - a), e = a + kGolden * (b - a), fc, fe;
  if (!f(c, &fc) || !f(e, &fe)) return false;
  double best = std::max(fc, fe);
  int settled = 0;
  while (b - a > kBracketShare * width && settled < kSettledSteps) {
    if (fc >= fe) {
      b = e;
      e = c;
      fe = fc;
      c = b - kGolden * (b - a);
      if (!f(c, &fc)) return false;
    } else {
      a = c;
      c = e;
      fc = fe;
      e = a + kGolden * (b - a);
      if (!f(e, &fe)) return false;
    }
    const double now = std::max({best, fc, fe});
    settled = now - best < kSettledShare * now ? settled + 1 : 0;
    best = now;
  }
  return true;
}

// The interval of the nodes that holds v: [lo, hi], false when v is a node or outside.
bool Enclosing(const std::vector<double> &nodes, double v, double *lo, double *hi) {
  if (IsNode(nodes, v)) return false;
  for (size_t k = 1; k < nodes.size(); ++k) {
    if (v > nodes[k - 1] && v < nodes[k]) {
      *lo = nodes[k - 1];
      *hi = nodes[k];
      return true;
    }
  }
  return false;
}

// Refines one place of a large difference: in x within its interval, in load
// within its load interval at the x found, and in x once more at that load.
bool Refine(Sweeper &sw, int ch, Found start, Found *best, int *searched) {
  const std::vector<double> xNodes = Fidelity_Nodes(sw.ref.axis[ch]), loadNodes = Fidelity_Nodes(sw.ref.load);
  Found here = start;
  sw.Start(here.load);
  double lo, hi;
  for (int pass = 0; pass < 3; ++pass) {
    const bool inLoad = pass == 1;
    if (!Enclosing(inLoad ? loadNodes : xNodes, inLoad ? here.load : here.x, &lo, &hi)) continue;
    const Found at = here;
    auto f = [&](double v, double *absD) {
      const double l = inLoad ? v : at.load, x = inLoad ? at.x : v;
      double d;
      if (!sw.At(ch, l, x, at.camber, &d)) return false;
      ++*searched;
      here.Take(d, l, x, at.camber);
      *absD = std::fabs(d);
      return true;
    };
    if (!Golden(lo, hi, f)) return false;
  }
  best->Take(here);
  return true;
}

// The places of the largest differences in distinct cells of load and x, largest first.
std::vector<Found> Candidates(const std::vector<Found> &points, const FidelityReference &ref, int ch, size_t count) {
  std::vector<Found> sorted = points;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Found &a, const Found &b) { return a.d > b.d; });
  const GridAxis &xa = ref.axis[ch];
  auto cell = [](const GridAxis &a, double v) {
    const double h = (a.max - a.min) / std::max(1, a.n - 1);
    return h > 0 ? std::floor((v - a.min) / h + 0.25) : 0.0;  // a quarter cell apart: a node and a midpoint differ
  };
  std::vector<Found> out;
  std::vector<std::pair<double, double>> cells;
  for (const Found &p : sorted) {
    const std::pair<double, double> k{cell(ref.load, p.load) * 2 + (p.camber != 0), cell(xa, p.x)};
    if (std::find(cells.begin(), cells.end(), k) != cells.end()) continue;
    cells.push_back(k);
    out.push_back(p);
    if (out.size() == count) break;
  }
  return out;
}

size_t CamberIndex(const FidelityReference &ref, double camber) {
  return std::find(ref.cambers.begin(), ref.cambers.end(), camber) - ref.cambers.begin();
}

void Figures(FidelityResult *r, const double rawPeak[FID_Figures], const Found found[FID_Figures],
             const std::vector<Found> atCamber[FID_Figures], const int searched[FID_Figures]) {
  const std::vector<double> loadNodes = Fidelity_Nodes(r->ref.load);
  for (int ch = 0; ch < FID_Figures; ++ch) {
    FidelityFigure &f = r->figure[ch];
    const Found &w = found[ch];
    f = FidelityFigure{rawPeak[ch], std::max(0.0, w.d), w.diff, w.load, w.x, w.alpha, w.camber, true, true,
                       {}, 0, 0, 0, searched[ch]};
    for (const Found &c : atCamber[ch]) f.maxDiffAt.push_back(std::max(0.0, c.d));
    f.atLoadNode = IsNode(loadNodes, f.atLoad);
    double sum2 = 0;
    if (ch == FID_Combined) {
      for (const FidelityCombinedSweep &c : r->combined) {
        for (size_t i = 0; i < c.slip.size(); ++i) {
          const double d = std::hypot(c.fx[1][i] - c.fx[0][i], c.fy[1][i] - c.fy[0][i]);
          sum2 += d * d;
          ++f.count;
        }
      }
      f.atXNode = false;
    } else {
      const std::vector<double> xNodes = Fidelity_Nodes(r->ref.axis[ch]);
      for (const FidelityCurve &c : r->curves[ch]) {
        const bool loadNode = IsNode(loadNodes, c.load);
        for (size_t i = 0; i < c.x.size(); ++i) {
          const double d = std::fabs(c.second[i] - c.first[i]);
          sum2 += d * d;
          ++f.count;
          // A full sweep runs over nodes and midpoints in turn, nodes at the even places.
          if (loadNode && i % 2 == 0) f.maxDiffAtNodes = std::max(f.maxDiffAtNodes, d);
        }
      }
      f.atXNode = IsNode(xNodes, f.atX);
      r->maxOffset[ch] = r->maxOffsetLoad[ch] = 0;
      for (size_t k = 0; k < r->ref.offset[ch].size() && k < loadNodes.size(); ++k) {
        if (std::fabs(r->ref.offset[ch][k]) > r->maxOffset[ch]) {
          r->maxOffset[ch] = std::fabs(r->ref.offset[ch][k]);
          r->maxOffsetLoad[ch] = loadNodes[k];
        }
      }
    }
    f.rms = f.count > 0 ? std::sqrt(sum2 / f.count) : 0;
  }
}

// The x of a characteristic as printed: slip angle in degrees, slip as it is.
std::string XText(int ch, double x) {
  return Fidelity_OverAngle(ch) ? Log_Format("alpha=%+.3f deg", x * kRadToDeg) : Log_Format("slip=%+.4f", x);
}

// Where a figure is, as printed: slip angle or slip, and for combined slip both.
std::string PlaceText(int ch, const FidelityFigure &f) {
  if (ch != FID_Combined) return XText(ch, f.atX);
  return XText(FID_Drive, f.atX) + ", " + XText(FID_Side, f.atAlpha);
}

std::string CamberCause(const FidelityReference &ref, const FidelityFigure &f) {
  return Log_Format("the camber: the tables hold camber %+.2f deg and the table tire has no camber axis (largest "
                    "difference at camber %+.2f deg)",
                    ref.tableCamber * kRadToDeg, f.atCamber * kRadToDeg);
}

// The likely cause of a large difference, from where it lies.
std::string Cause(const FidelityResult &r, int ch) {
  const FidelityFigure &f = r.figure[ch];
  const FidelityReference &ref = r.ref;
  const bool comparison = ref.offset[ch].empty();
  // Checked at several cambers, a difference mostly at one of them (more than
  // twice the largest at the camber the tables hold) comes from the camber.
  const size_t tableAt = CamberIndex(ref, ref.tableCamber);
  const double other = tableAt < f.maxDiffAt.size() ? f.maxDiffAt[tableAt] : 0.0;
  if (!Fidelity_OverAngle(ch) && std::fabs(f.atX) > 1) {
    return Log_Format("the slip range: a table tire reads its tables at slips within -1 to 1 only, the largest "
                      "difference lies at slip %+.4f",
                      f.atX);
  }
  if (ch == FID_Combined) {
    bool pureFaithful = true;
    for (int pure : {FID_Side, FID_Drive, FID_Brake}) {
      pureFaithful = pureFaithful && r.figure[pure].maxDiff <= kWarnShare * r.figure[pure].peak;
    }
    if (!pureFaithful) return "combined slip and the pure-slip differences above, which it carries";
    return comparison ? "combined slip: the tires agree in pure slip and combine it differently"
                      : "combined slip: the table tire combines its pure-slip tables by its own law, which "
                        "differs from the source's combined-slip forces";
  }
  if (ref.cambers.size() > 1 && f.atCamber != ref.tableCamber && f.maxDiff > 2 * other) {
    if (comparison) {
      return Log_Format("the camber: the tires differ most at camber %+.2f deg, at camber %+.2f deg by %.2f %s",
                        f.atCamber * kRadToDeg, ref.tableCamber * kRadToDeg, other, Fidelity_Unit(ch));
    }
    return CamberCause(ref, f);
  }
  // Interpolation errs between the nodes only: a difference at the nodes as
  // well has another cause.
  if ((f.atXNode && f.atLoadNode) || f.maxDiffAtNodes > kWarnShare * f.peak) {
    if (comparison) return "the tires differ at the nodes of the first tire's grid, not only between them";
    if (ref.tableCamber != 0) return CamberCause(ref, f);
    return Log_Format("the offsets: at a grid node the table should hold the source minus its zero-slip offset "
                      "(largest removed %.2f %s), or the zero side-force correction moved the slip angles",
                      r.maxOffset[ch], Fidelity_Unit(ch));
  }
  const char *xOption = Fidelity_OverAngle(ch) ? "-nAlpha" : "-nSlip";
  if (!f.atXNode && f.atLoadNode) {
    return Log_Format("a grid too coarse in %s, refine it with %s", Fidelity_OverAngle(ch) ? "slip angle" : "slip",
                      xOption);
  }
  if (f.atXNode) return "a grid too coarse in wheel load, refine it with -nFLoad";
  return Log_Format("a grid too coarse, refine it with %s and -nFLoad", xOption);
}

// The step between neighbouring nodes of an axis (0 for one node).
double Step(const GridAxis &a) { return a.n > 1 ? (a.max - a.min) / (a.n - 1) : 0.0; }

// Place of the camber line among the settings lines of GridReference.
constexpr size_t kCamberLine = 5;

// The reference without offsets: the (clamped) grids of the settings, the
// rig's speed and friction, the two tires' names and the settings lines
// every check shows.
FidelityReference GridReference(const FidelityGrid &cs, double tableCamber,
                                const std::pair<std::string, std::string> &first,
                                const std::pair<std::string, std::string> &second) {
  FidelityReference ref;
  const int nLoad = std::max(1, cs.FLoad.n), nSlip = std::max(1, cs.Slip.n), nAlpha = std::max(1, cs.Alpha.n);
  ref.load = GridAxis{nLoad, cs.FLoad.min, cs.FLoad.max};
  ref.axis[FID_Side] = ref.axis[FID_Align] = GridAxis{nAlpha, cs.Alpha.min, cs.Alpha.max};
  ref.axis[FID_Drive] = GridAxis{nSlip, 0, cs.Slip.max};
  ref.axis[FID_Brake] = GridAxis{nSlip, cs.Slip.min, 0};
  ref.tableCamber = tableCamber;
  ref.cambers = {0.0, tableCamber};
  if (cs.Camber.n >= 2) {
    for (double c : Fidelity_Nodes(cs.Camber)) ref.cambers.push_back(c);
  }
  std::sort(ref.cambers.begin(), ref.cambers.end());
  ref.cambers.erase(std::unique(ref.cambers.begin(), ref.cambers.end()), ref.cambers.end());
  ref.vScan = cs.vScan;
  ref.muRoad = cs.muRoad;
  ref.firstName = first.second;
  ref.secondName = second.second;
  ref.settings = {
      first,
      second,
      {"wheel load grid", Log_Format("%d points, %g N to %g N, step %.4g N", nLoad, cs.FLoad.min, cs.FLoad.max,
                                     Step(ref.load))},
      {"slip grid", Log_Format("%d points per side, %g to %g, step %.4g braking and %.4g driving", nSlip,
                               cs.Slip.min, cs.Slip.max, Step(ref.axis[FID_Brake]), Step(ref.axis[FID_Drive]))},
      {"slip angle grid", Log_Format("%d points, %g deg to %g deg, step %.4g deg", nAlpha, cs.Alpha.min * kRadToDeg,
                                     cs.Alpha.max * kRadToDeg, Step(ref.axis[FID_Side]) * kRadToDeg)},
      {"camber passes", Log_Format("%d, from %g deg to %g deg", cs.Camber.n, cs.Camber.min * kRadToDeg,
                                   cs.Camber.max * kRadToDeg)},
      {"forward speed", Log_Format("%g m/s", cs.vScan)},
      {"road friction muRoad", Log_Format("%g", cs.muRoad)},
  };
  return ref;
}

}  // namespace

const char *Fidelity_Name(int ch) { return ch >= 0 && ch < FID_Figures ? kNames[ch] : ""; }
const char *Fidelity_Key(int ch) { return ch >= 0 && ch < FID_Figures ? kKeys[ch] : ""; }
const char *Fidelity_Unit(int ch) { return ch == FID_Align ? "Nm" : "N"; }
bool Fidelity_OverAngle(int ch) { return ch == FID_Side || ch == FID_Align; }

std::vector<double> Fidelity_Nodes(const GridAxis &a) {
  std::vector<double> v;
  for (int k = 0; k < std::max(1, a.n); ++k) v.push_back(GridAxis_Node(a, k));
  return v;
}

double Fidelity_Percent(double value, double peak) { return peak > 0 ? 100 * value / peak : 0; }

std::string Fidelity_OffsetsText(const FidelityResult &r) {
  if (r.ref.offset[FID_Side].empty()) {
    const std::string cambers =
        r.ref.tableCamber != 0 ? Log_Format(" and %+.2f deg", r.ref.tableCamber * kRadToDeg) : std::string();
    return "no zero-slip offsets removed in a comparison; checked at camber 0 deg" + cambers;
  }
  const int fx = r.maxOffset[FID_Brake] > r.maxOffset[FID_Drive] ? FID_Brake : FID_Drive;
  const double fxPeak = std::max(r.figure[FID_Drive].peak, r.figure[FID_Brake].peak);
  return Log_Format(
      "removed zero-slip offsets: |Fx0| %.2f N (%.2f %% of peak) at Fz=%.1f N, |Fy0| %.2f N (%.2f %%) at Fz=%.1f N, "
      "|Tz0| %.2f Nm (%.2f %%) at Fz=%.1f N; the tables hold camber %+.2f deg",
      r.maxOffset[fx], Fidelity_Percent(r.maxOffset[fx], fxPeak), r.maxOffsetLoad[fx], r.maxOffset[FID_Side],
      Fidelity_Percent(r.maxOffset[FID_Side], r.figure[FID_Side].peak), r.maxOffsetLoad[FID_Side],
      r.maxOffset[FID_Align], Fidelity_Percent(r.maxOffset[FID_Align], r.figure[FID_Align].peak),
      r.maxOffsetLoad[FID_Align], r.ref.tableCamber * kRadToDeg);
}

std::vector<double> Fidelity_NodesAndMidpoints(const GridAxis &a) {
  std::vector<double> v;
  const int n = std::max(1, a.n);
  for (int k = 0; k < n; ++k) {
    if (k > 0) v.push_back((GridAxis_Node(a, k - 1) + GridAxis_Node(a, k)) / 2);
    v.push_back(GridAxis_Node(a, k));
  }
  return v;
}

// The check drives every characteristic over its nodes and midpoints, but not
// at every load: the nodes and midpoints of all loads would cost three times
// the conversion itself. It takes the three loads the report plots (the
// smallest non-zero node, the node nearest the middle of the range and the
// largest); the sparse sweeps and the refinement search the other loads, the
// load midpoints among them. A grid of up to five loads is checked at all
// its nodes and midpoints.
std::vector<double> Fidelity_CheckLoads(const FidelityReference &ref, std::vector<double> *plotLoads) {
  const std::vector<double> nodes = Fidelity_Nodes(ref.load);
  const int n = static_cast<int>(nodes.size());
  int low = 0;
  while (low < n - 1 && nodes[low] <= 0) ++low;
  const double middle = (nodes[low] + nodes[n - 1]) / 2;
  int mid = low;
  for (int k = low; k < n; ++k) {
    if (std::fabs(nodes[k] - middle) < std::fabs(nodes[mid] - middle)) mid = k;
  }
  std::vector<int> picked = {low, mid, n - 1};
  picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
  std::vector<double> loads;
  for (int k : picked) loads.push_back(nodes[k]);
  if (plotLoads != nullptr) *plotLoads = loads;
  constexpr int kAllUpTo = 5;
  return n <= kAllUpTo ? Fidelity_NodesAndMidpoints(ref.load) : loads;
}

FidelityGrid Fidelity_GridOf(const ConvertSettings &cs) {
  return FidelityGrid{cs.FLoad, cs.Slip, cs.Alpha, cs.Camber, cs.vScan, cs.muRoad};
}

namespace {

std::string RollResistText(int kind, double factor) {
  const char *word = TireCommon_RollResistWord(kind);
  return word != nullptr ? Log_Format("%s, factor %g", word, factor) : "none";
}

std::string LengthText(double m) { return Log_Format("%g m", m); }

// Fills one column of the properties: the rolling resistance and the lengths of Fx, Fy and Tz.
void SetColumn(FidelityReference *ref, bool second, const std::string &roll, const std::string (&lengths)[3]) {
  static const char *const names[FID_Properties] = {"rolling resistance", "relaxation length of Fx",
                                                    "relaxation length of Fy", "relaxation length of Tz"};
  const std::string values[FID_Properties] = {roll, lengths[0], lengths[1], lengths[2]};
  for (int k = 0; k < FID_Properties; ++k) {
    ref->properties[k].name = names[k];
    (second ? ref->properties[k].second : ref->properties[k].first) = values[k];
  }
}

}  // namespace

void Fidelity_SetProperties(const TireSlot &slot, bool second, FidelityReference *ref) {
  std::string lengths[3] = {"-", "-", "-"};
  if (slot.instance == nullptr) {
    SetColumn(ref, second, "-", lengths);
    return;
  }
  const TireCommon &tc = *static_cast<const TireCommon *>(slot.instance);
  auto set = [&](double lx, double ly, double lz) {
    lengths[0] = LengthText(lx);
    lengths[1] = LengthText(ly);
    lengths[2] = LengthText(lz);
  };
  if (slot.model.Calc == RTTire_Calc) {
    const RTTire &rt = *static_cast<const RTTire *>(slot.instance);
    set(rt.lenLong, rt.lenSide, rt.lenAlign);
  } else if (slot.model.Calc == Linear_Calc) {
    const LinearTire &lt = *static_cast<const LinearTire *>(slot.instance);
    set(lt.lenLong, lt.lenSide, lt.lenAlign);
  } else if (slot.model.Calc == MF_Calc) {
    MFTireData d;
    MF_GetTireData(slot.instance, &d);
    set(d.LongRelaxLength, d.LatRelaxLength, d.LatRelaxLength);
  } else if (slot.model.Calc == TEVTIRE_Calc) {
    st_TireData d;
    if (TireGetData(TEVTIRE_LibTire(slot.instance), &d) == 0) {
      TEVTIRE_CompleteData(&d);
      set(d.ITRLLO, d.ITRLLA, d.ITRLLA);
      SetColumn(ref, second, RollResistText(RR_TrqLoad, d.ITRORETL), lengths);
      return;
    }
  }
  SetColumn(ref, second, RollResistText(tc.RollResistKind, tc.RollResistFactor), lengths);
}

FidelityReference Fidelity_FromConversion(const ConvertSettings &cs, const ConvertResult &res) {
  FidelityReference ref =
      GridReference(Fidelity_GridOf(cs), res.tableCamber, {"source tire", cs.InFName}, {"table tire", cs.OutFName});
  for (int ch = 0; ch < FID_Count; ++ch) {
    ref.offset[ch] = res.offset[ch];
    ref.offset[ch].resize(ref.load.n, 0.0);
  }
  ref.settings[kCamberLine].second += Log_Format("; the tables hold %+.2f deg", res.tableCamber * kRadToDeg);
  ref.settings.push_back({"zero-slip offsets removed", Log_Format("Fx %s, Fy %s, Tz %s", cs.OffCorrFx ? "yes" : "no",
                                                                  cs.OffCorrFy ? "yes" : "no",
                                                                  cs.OffCorrTz ? "yes" : "no")});
  ref.settings.push_back({"zero side-force correction", cs.AlphaCorr != 0 ? "on" : "off"});
  // The source's column as the conversion took it (from the source's own data where it has them).
  const std::string lengths[3] = {LengthText(cs.LongFrcLength), LengthText(cs.SideFrcLength),
                                  LengthText(cs.AlignTrqLength)};
  SetColumn(&ref, false, RollResistText(cs.RollResistKind, cs.RollResistFactor), lengths);
  TireSlot none{};
  Fidelity_SetProperties(none, true, &ref);
  return ref;
}

FidelityReference Fidelity_ForComparison(const FidelityGrid &grid, const std::string &firstName,
                                         const std::string &secondName) {
  FidelityGrid clamped = grid;
  Convert_ClampAxis(&clamped.FLoad, true);
  for (GridAxis *a : {&clamped.Slip, &clamped.Alpha, &clamped.Camber}) Convert_ClampAxis(a, false);
  return GridReference(clamped, clamped.Camber.max, {"first tire", firstName}, {"second tire", secondName});
}

namespace {

// The combined-slip grid: kCombinedSlips slips to either side of zero over
// the slip axes, at slip angles of 1/16 to 1 of the largest, both signs.
constexpr int kCombinedSlips = 8;
constexpr double kCombinedAngles[] = {1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 2, 1.0};

std::vector<double> CombinedSlips(const FidelityReference &ref) {
  std::vector<double> s;
  for (int k = kCombinedSlips; k > 0; --k) s.push_back(ref.axis[FID_Brake].min * k / kCombinedSlips);
  s.push_back(0.0);
  for (int k = 1; k <= kCombinedSlips; ++k) s.push_back(ref.axis[FID_Drive].max * k / kCombinedSlips);
  s.erase(std::unique(s.begin(), s.end()), s.end());
  return s;
}

std::vector<double> CombinedAlphas(const FidelityReference &ref) {
  const double amax = std::max(std::fabs(ref.axis[FID_Side].min), std::fabs(ref.axis[FID_Side].max));
  std::vector<double> a;
  for (double share : kCombinedAngles) {
    a.push_back(-share * amax);
    a.push_back(share * amax);
  }
  std::sort(a.begin(), a.end());
  a.erase(std::unique(a.begin(), a.end()), a.end());
  return a;
}

// Characteristics refined after the sweeps, each at this many places of its largest differences.
constexpr size_t kRefinePlaces = 2;

}  // namespace

bool Fidelity_Check(const FidelityReference &ref, const FidelityTires &tires, FidelityResult *out) {
  FidelityResult r;
  r.ref = ref;
  const std::vector<double> full = Fidelity_CheckLoads(ref, &r.plotLoads);
  const std::vector<double> &cambers = ref.cambers;
  std::vector<double> sparse;
  for (double l : Fidelity_NodesAndMidpoints(ref.load)) {
    if (!IsNode(full, l)) sparse.push_back(l);
  }
  std::string loadText, camberText;
  for (double l : full) loadText += Log_Format("%s%.1f", loadText.empty() ? "" : ", ", l);
  for (double c : cambers) camberText += Log_Format("%s%+.2f", camberText.empty() ? "" : ", ", c * kRadToDeg);
  r.ref.settings.push_back(
      {"check grid",
       Log_Format("each characteristic at its nodes and midpoints at the wheel loads %s N (the RMS points); at the "
                  "other %zu load nodes and midpoints at up to %d intervals of the largest differences and %d "
                  "nodes and midpoints spread over the axis (at a load node its midpoints only); then refined in "
                  "slip or slip angle and in load by golden-section search at the %zu places of the largest "
                  "differences; combined slip at %zu slips and %zu slip angles at the same loads as the RMS "
                  "points; at camber %s deg",
                  loadText.c_str(), sparse.size(), kCandidates, kStrideCount, kRefinePlaces,
                  CombinedSlips(ref).size(), CombinedAlphas(ref).size(), camberText.c_str())});

  // Without a copy of the first tire both tires go one job after the other.
  const int threads = tires.copyFirst ? std::max(1, tires.threads) : 1;
  TireTemplate second([&](TireSlot *copy) { return Tire_Clone(*tires.second, copy); });
  const TireCopyFunc copySecond = second.Copier();
  // A job on fresh copies of both tires (or on the tires themselves without a copy function).
  auto run = [&](size_t nJobs, auto job) {
    return Parallel_Run(threads, nJobs, [&](size_t k, int) {
      FreshTire first(tires.first, tires.copyFirst), second(tires.second, tires.copyFirst ? copySecond : nullptr);
      if (first.get() == nullptr || second.get() == nullptr) return false;
      Sweeper sw{ref, Driven{first.get(), {}}, Driven{second.get(), {}}};
      return job(k, sw);
    });
  };

  // Full sweeps and combined slip at the check loads, one job per camber,
  // load and sweep (the angles, driving, braking, combined slip), so that
  // the few check loads still fill the threads.
  enum { kAngles, kDriving, kBraking, kCombined, kSweeps };
  struct FullJob {
    double camber, load;
    int sweep;
    FidelityCurve curve[FID_Count];
    std::vector<FidelityCombinedSweep> combined;
    double rawPeak[FID_Figures];
  };
  std::vector<FullJob> fullJobs;
  for (double camber : cambers) {
    for (double load : full) {
      for (int sweep = 0; sweep < kSweeps; ++sweep) fullJobs.push_back(FullJob{camber, load, sweep, {}, {}, {}});
    }
  }
  const std::vector<double> slips = CombinedSlips(ref), alphas = CombinedAlphas(ref);
  if (!run(fullJobs.size(), [&](size_t k, Sweeper &sw) {
        FullJob &j = fullJobs[k];
        for (FidelityCurve &c : j.curve) c = FidelityCurve{j.load, j.camber, {}, {}, {}};
        const int slipCh = j.sweep == kDriving ? FID_Drive : FID_Brake;
        const bool ok =
            j.sweep == kAngles     ? sw.Angles(j.load, j.camber, Fidelity_NodesAndMidpoints(ref.axis[FID_Side]),
                                               &j.curve[FID_Side], &j.curve[FID_Align])
            : j.sweep == kCombined ? sw.Combined(j.load, j.camber, alphas, slips, &j.combined)
                                   : sw.Slips(slipCh, j.load, j.camber, Fidelity_NodesAndMidpoints(ref.axis[slipCh]),
                                              &j.curve[slipCh]);
        std::copy(sw.rawPeak, sw.rawPeak + FID_Figures, j.rawPeak);
        return ok;
      })) {
    return false;
  }
  double rawPeak[FID_Figures] = {0, 0, 0, 0, 0};
  Found found[FID_Figures];
  std::vector<Found> atCamber[FID_Figures];
  int searched[FID_Figures] = {0, 0, 0, 0, 0};
  std::vector<Found> points[FID_Count];
  for (int ch = 0; ch < FID_Figures; ++ch) atCamber[ch].assign(cambers.size(), Found{});
  auto take = [&](int ch, const Found &p) {
    found[ch].Take(p);
    atCamber[ch][CamberIndex(ref, p.camber)].Take(p);
    ++searched[ch];
    if (ch < FID_Count) points[ch].push_back(p);
  };
  auto takeCurve = [&](int ch, const FidelityCurve &c) {
    for (size_t i = 0; i < c.x.size(); ++i) {
      Found p;
      p.Take(c.second[i] - c.first[i], c.load, c.x[i], c.camber);
      take(ch, p);
    }
  };
  for (FullJob &j : fullJobs) {
    for (int ch = 0; ch < FID_Figures; ++ch) rawPeak[ch] = std::max(rawPeak[ch], j.rawPeak[ch]);
    for (int ch = 0; ch < FID_Count; ++ch) {
      const int sweep = Fidelity_OverAngle(ch) ? kAngles : ch == FID_Drive ? kDriving : kBraking;
      if (j.sweep != sweep) continue;
      takeCurve(ch, j.curve[ch]);
      r.curves[ch].push_back(std::move(j.curve[ch]));
    }
    for (FidelityCombinedSweep &c : j.combined) {
      for (size_t i = 0; i < c.slip.size(); ++i) {
        Found p;
        p.Take(std::hypot(c.fx[1][i] - c.fx[0][i], c.fy[1][i] - c.fy[0][i]), c.load, c.slip[i], c.camber, c.alpha);
        take(FID_Combined, p);
      }
      r.combined.push_back(std::move(c));
    }
  }

  // Sparse sweeps at every other load node and midpoint, one job per camber
  // and load, over the intervals the full sweeps at that camber point to.
  std::vector<std::vector<double>> xs[FID_Count];
  for (int ch = 0; ch < FID_Count; ++ch) {
    for (double camber : cambers) {
      std::vector<const FidelityCurve *> at;
      for (const FidelityCurve &c : r.curves[ch]) {
        if (c.camber == camber) at.push_back(&c);
      }
      xs[ch].push_back(SparseXs(ref.axis[ch], at));
    }
  }
  // The sparse loads at a camber go in kSparseJobs runs of neighbouring
  // loads, each on fresh copies of the tires: a fixed split, so that the
  // sweeps are the same for any number of threads, and few copies of them.
  struct SparseJob {
    double camber;
    std::vector<double> loads;
    std::vector<FidelityCurve> curves;
  };
  std::vector<SparseJob> sparseJobs;
  for (double camber : cambers) {
    const size_t nJobs = std::min(kSparseJobs, sparse.size());
    for (size_t k = 0; k < nJobs; ++k) {
      sparseJobs.push_back(SparseJob{camber, std::vector<double>(sparse.begin() + k * sparse.size() / nJobs,
                                                                 sparse.begin() + (k + 1) * sparse.size() / nJobs),
                                     {}});
    }
  }
  const std::vector<double> loadNodes = Fidelity_Nodes(ref.load);
  if (!run(sparseJobs.size(), [&](size_t k, Sweeper &sw) {
        SparseJob &j = sparseJobs[k];
        const size_t ic = CamberIndex(ref, j.camber);
        for (double load : j.loads) {
          // At a load node the table holds the source at the nodes in x as
          // well: only its midpoints tell, the full sweeps show the nodes.
          const bool loadNode = IsNode(loadNodes, load);
          auto at = [&](int ch) {
            std::vector<double> v;
            const std::vector<double> nodes = Fidelity_Nodes(ref.axis[ch]);
            for (double x : xs[ch][ic]) {
              if (!loadNode || !IsNode(nodes, x)) v.push_back(x);
            }
            return v;
          };
          // One angle sweep over the slip angles of both angle characteristics.
          std::vector<double> angles = at(FID_Side), align = at(FID_Align);
          angles.insert(angles.end(), align.begin(), align.end());
          std::sort(angles.begin(), angles.end());
          angles.erase(std::unique(angles.begin(), angles.end()), angles.end());
          FidelityCurve c[FID_Count];
          for (FidelityCurve &one : c) one = FidelityCurve{load, j.camber, {}, {}, {}};
          if (!angles.empty() && !sw.Angles(load, j.camber, angles, &c[FID_Side], &c[FID_Align])) return false;
          for (int ch : {FID_Drive, FID_Brake}) {
            const std::vector<double> slips = at(ch);
            if (!slips.empty() && !sw.Slips(ch, load, j.camber, slips, &c[ch])) return false;
          }
          for (int ch = 0; ch < FID_Count; ++ch) j.curves.push_back(std::move(c[ch]));
        }
        return true;
      })) {
    return false;
  }
  for (const SparseJob &j : sparseJobs) {
    for (size_t i = 0; i < j.curves.size(); ++i) takeCurve(static_cast<int>(i % FID_Count), j.curves[i]);
  }

  // Refinement and the sweep at the load of the largest difference, one job per characteristic.
  struct RefineJob {
    Found best;
    int searched;
  };
  std::vector<RefineJob> refineJobs(FID_Count, RefineJob{Found{}, 0});
  if (!run(FID_Count, [&](size_t ch, Sweeper &sw) {
        RefineJob &j = refineJobs[ch];
        j.best = found[ch];
        for (const Found &p : Candidates(points[ch], ref, static_cast<int>(ch), kRefinePlaces)) {
          if (!Refine(sw, static_cast<int>(ch), p, &j.best, &j.searched)) return false;
        }
        const Found &w = j.best;
        // A check load's full sweep is already there.
        for (const FidelityCurve &c : r.curves[ch]) {
          if (c.load == w.load && c.camber == w.camber) r.worst[ch] = c;
        }
        if (!r.worst[ch].x.empty()) return true;
        if (!sw.Sweep(static_cast<int>(ch), w.load, w.camber, Fidelity_NodesAndMidpoints(ref.axis[ch]),
                      &r.worst[ch])) {
          return false;
        }
        for (size_t i = 0; i < r.worst[ch].x.size(); ++i) {
          j.best.Take(r.worst[ch].second[i] - r.worst[ch].first[i], w.load, r.worst[ch].x[i], w.camber);
        }
        j.searched += static_cast<int>(r.worst[ch].x.size());
        return true;
      })) {
    return false;
  }
  for (int ch = 0; ch < FID_Count; ++ch) {
    found[ch].Take(refineJobs[ch].best);
    atCamber[ch][CamberIndex(ref, refineJobs[ch].best.camber)].Take(refineJobs[ch].best);
    searched[ch] += refineJobs[ch].searched;
  }
  Figures(&r, rawPeak, found, atCamber, searched);

  std::string warn;
  for (int ch = 0; ch < FID_Figures; ++ch) {
    const FidelityFigure &f = r.figure[ch];
    if (f.maxDiff <= kWarnShare * f.peak) continue;
    if (!warn.empty()) warn += "; ";
    warn += Log_Format("%s %.2f %s (%.1f %% of its peak) at Fz=%.1f N, %s; likely cause: %s", Fidelity_Name(ch),
                       f.maxDiff, Fidelity_Unit(ch), Fidelity_Percent(f.maxDiff, f.peak), f.atLoad,
                       PlaceText(ch, f).c_str(), Cause(r, ch).c_str());
  }
  if (!warn.empty()) {
    r.warning = Log_Format("%s differs from %s by more than 1 %% of the peak: %s", ref.secondName.c_str(),
                           ref.firstName.c_str(), warn.c_str());
  }
  *out = std::move(r);
  return true;
}

void Fidelity_Log(const FidelityResult &r) {
  for (int ch = 0; ch < FID_Figures; ++ch) {
    const FidelityFigure &f = r.figure[ch];
    Log_Message("Fidelity %-15s largest difference %8.2f %-2s (%6.2f %% of peak %8.1f %s) at Fz=%7.1f N, %s, "
                "camber %+.2f deg; RMS %8.3f %s\n",
                Fidelity_Name(ch), f.maxDiff, Fidelity_Unit(ch), Fidelity_Percent(f.maxDiff, f.peak), f.peak,
                Fidelity_Unit(ch), f.atLoad, PlaceText(ch, f).c_str(), f.atCamber * kRadToDeg, f.rms,
                Fidelity_Unit(ch));
  }
  if (r.ref.cambers.size() > 1) Log_Message("Fidelity %s\n", Fidelity_CamberText(r).c_str());
  Log_Message("Fidelity %s\n", Fidelity_OffsetsText(r).c_str());
  if (!r.warning.empty()) Log_Warning(EC_General, "%s", r.warning.c_str());
}

std::string Fidelity_CamberText(const FidelityResult &r) {
  std::string text = Log_Format("largest differences by camber (the tables hold %+.2f deg):",
                                r.ref.tableCamber * kRadToDeg);
  for (int ch = 0; ch < FID_Figures; ++ch) {
    const FidelityFigure &f = r.figure[ch];
    text += Log_Format("%s %s", ch ? ";" : "", Fidelity_Name(ch));
    for (size_t k = 0; k < r.ref.cambers.size() && k < f.maxDiffAt.size(); ++k) {
      text += Log_Format("%s %.2f %s (%.2f %%) at %+.2f deg", k ? "," : "", f.maxDiffAt[k], Fidelity_Unit(ch),
                         Fidelity_Percent(f.maxDiffAt[k], f.peak), r.ref.cambers[k] * kRadToDeg);
    }
  }
  return text;
}

bool Fidelity_AfterConversion(const ConvertSettings &cs, const ConvertResult &res, TireSlot *slot,
                              const std::string &reportPath) {
  if (!res.written) return false;
  TireSlot table{};
  const bool loaded = Tire_New(&table, cs.OutFName.c_str(), 0, TS_Left) == TN_Ok;
  bool ok = false;
  if (!loaded) {
    Log_Error(EC_General, "Can't check the table tire: '%s' does not load", cs.OutFName.c_str());
  } else {
    FidelityResult r;
    FidelityReference ref = Fidelity_FromConversion(cs, res);
    Fidelity_SetProperties(table, true, &ref);
    ok = Fidelity_Check(ref, FidelityTires{slot, &table, cs.threads, cs.copyTire}, &r);
    if (ok) {
      Fidelity_Log(r);
      if (!reportPath.empty()) ok = Fidelity_WriteReport(r, reportPath);
    }
  }
  Tire_Delete(&table);
  return ok;
}

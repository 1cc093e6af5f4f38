#include <algorithm>
#include <cmath>

#include "rolbench/fidelity/fidelity.h"
#include "rolbench/framework/parallel.h"
#include "rolbench/framework/rig.h"
#include "rolbench/log/log.h"

namespace {

// A largest difference above this share of the characteristic's peak is warned about.
constexpr double kWarnShare = 0.01;

const char *const kNames[FID_Count] = {"side force", "driving force", "braking force", "aligning torque"};
const char *const kKeys[FID_Count] = {"side_force", "driving_force", "braking_force", "aligning_torque"};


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

// Both tires through the sweeps of one load and camber, and the peaks of the
// first tire's raw values seen so far.
struct Sweeper {
  const FidelityReference &ref;
  Driven first, second;
  double rawPeak[FID_Count] = {0, 0, 0, 0};

  void Start(double load) {
    first.st = RigState{{0, 0, load}, {0, 0, 0}, 0, 0};
    second.st = first.st;
  }

  // The angle sweep fills the side force and the aligning torque together.
  bool Angles(double load, double camber, FidelityCurve *side, FidelityCurve *align) {
    Start(load);
    const double offFy = OffsetAt(ref, FID_Side, load), offTz = OffsetAt(ref, FID_Align, load);
    for (double a : Fidelity_NodesAndMidpoints(ref.axis[FID_Side])) {
      const RigInput in = Rig_Input(ref.vScan, 0, a, camber, ref.muRoad);
      if (!Settle(first, in, load) || !Settle(second, in, load)) return false;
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

  // A slip sweep runs outward from zero slip, as a tire is driven or braked
  // from free rolling; the curve keeps ascending slip.
  bool Slips(int ch, double load, double camber, FidelityCurve *c) {
    Start(load);
    const double off = OffsetAt(ref, ch, load);
    std::vector<double> xs = Fidelity_NodesAndMidpoints(ref.axis[ch]);
    if (ch == FID_Brake) std::reverse(xs.begin(), xs.end());
    for (double s : xs) {
      const RigInput in = Rig_Input(ref.vScan, s, 0, camber, ref.muRoad);
      if (!Settle(first, in, load) || !Settle(second, in, load)) return false;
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
};

// A check point lies on a node when it is the node up to the rounding of the
// midpoint arithmetic (relative 1e-9).
bool IsNode(const std::vector<double> &nodes, double v) {
  for (double n : nodes) {
    if (std::fabs(n - v) <= 1e-9 * std::max(1.0, std::fabs(n))) return true;
  }
  return false;
}

void Figures(FidelityResult *r, const double rawPeak[FID_Count]) {
  const std::vector<double> loadNodes = Fidelity_Nodes(r->ref.load);
  for (int ch = 0; ch < FID_Count; ++ch) {
    const std::vector<double> xNodes = Fidelity_Nodes(r->ref.axis[ch]);
    FidelityFigure &f = r->figure[ch];
    // maxDiff starts below any difference, so the first point sets the location.
    f = FidelityFigure{rawPeak[ch], -1, 0, 0, 0, true, true, {0, 0}, 0, 0, 0};
    double sum2 = 0;
    for (const FidelityCurve &c : r->curves[ch]) {
      const bool loadNode = IsNode(loadNodes, c.load);
      for (size_t i = 0; i < c.x.size(); ++i) {
        const double d = std::fabs(c.second[i] - c.first[i]);
        sum2 += d * d;
        ++f.count;
        double &atCamber = f.maxDiffAt[c.camber == 0 ? 0 : 1];
        atCamber = std::max(atCamber, d);
        // A sweep runs over nodes and midpoints in turn, nodes at the even places.
        if (loadNode && i % 2 == 0) f.maxDiffAtNodes = std::max(f.maxDiffAtNodes, d);
        if (d > f.maxDiff) {
          f.maxDiff = d;
          f.atLoad = c.load;
          f.atX = c.x[i];
          f.atCamber = c.camber;
        }
      }
    }
    if (f.count == 0) f.maxDiff = 0;
    f.rms = f.count > 0 ? std::sqrt(sum2 / f.count) : 0;
    f.atXNode = IsNode(xNodes, f.atX);
    f.atLoadNode = IsNode(loadNodes, f.atLoad);
    r->maxOffset[ch] = r->maxOffsetLoad[ch] = 0;
    for (size_t k = 0; k < r->ref.offset[ch].size() && k < loadNodes.size(); ++k) {
      if (std::fabs(r->ref.offset[ch][k]) > r->maxOffset[ch]) {
        r->maxOffset[ch] = std::fabs(r->ref.offset[ch][k]);
        r->maxOffsetLoad[ch] = loadNodes[k];
      }
    }
  }
}

// The x of a characteristic as printed: slip angle in degrees, slip as it is.
std::string XText(int ch, double x) {
  return Fidelity_OverAngle(ch) ? Log_Format("alpha=%+.3f deg", x * kRadToDeg) : Log_Format("slip=%+.4f", x);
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
  // Checked at two cambers, a difference mostly at one of them (more than
  // twice the largest at the other) comes from the camber.
  const double other = f.atCamber == 0 ? f.maxDiffAt[1] : f.maxDiffAt[0];
  if (ref.tableCamber != 0 && f.maxDiff > 2 * other) {
    if (comparison) {
      return Log_Format("the camber: the tires differ most at camber %+.2f deg, at camber %+.2f deg by %.2f %s",
                        f.atCamber * kRadToDeg, (f.atCamber == 0 ? ref.tableCamber : 0.0) * kRadToDeg, other,
                        Fidelity_Unit(ch));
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
  ref.vScan = cs.vScan;
  ref.muRoad = cs.muRoad;
  ref.firstName = first.second;
  ref.secondName = second.second;
  ref.settings = {
      first,
      second,
      {"wheel load grid", Log_Format("%d points, %g N to %g N", nLoad, cs.FLoad.min, cs.FLoad.max)},
      {"slip grid", Log_Format("%d points per side, %g to %g", nSlip, cs.Slip.min, cs.Slip.max)},
      {"slip angle grid", Log_Format("%d points, %g deg to %g deg", nAlpha, cs.Alpha.min * kRadToDeg,
                                     cs.Alpha.max * kRadToDeg)},
      {"camber passes", Log_Format("%d, from %g deg to %g deg", cs.Camber.n, cs.Camber.min * kRadToDeg,
                                   cs.Camber.max * kRadToDeg)},
      {"forward speed", Log_Format("%g m/s", cs.vScan)},
      {"road friction muRoad", Log_Format("%g", cs.muRoad)},
  };
  return ref;
}

}  // namespace

const char *Fidelity_Name(int ch) { return ch >= 0 && ch < FID_Count ? kNames[ch] : ""; }
const char *Fidelity_Key(int ch) { return ch >= 0 && ch < FID_Count ? kKeys[ch] : ""; }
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
// largest) and one load midpoint beside each, where interpolation in load
// errs most (above the first two, below the largest); a grid of up to five
// loads is checked at all its nodes and midpoints.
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
  if (plotLoads != nullptr) {
    plotLoads->clear();
    for (int k : picked) plotLoads->push_back(nodes[k]);
  }

  std::vector<double> loads;
  constexpr int kAllUpTo = 5;
  if (n <= kAllUpTo) return Fidelity_NodesAndMidpoints(ref.load);
  for (int k : picked) {
    loads.push_back(nodes[k]);
    loads.push_back(k < n - 1 ? (nodes[k] + nodes[k + 1]) / 2 : (nodes[k - 1] + nodes[k]) / 2);
  }
  std::sort(loads.begin(), loads.end());
  loads.erase(std::unique(loads.begin(), loads.end()), loads.end());
  return loads;
}

FidelityGrid Fidelity_GridOf(const ConvertSettings &cs) {
  return FidelityGrid{cs.FLoad, cs.Slip, cs.Alpha, cs.Camber, cs.vScan, cs.muRoad};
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
  return ref;
}

FidelityReference Fidelity_ForComparison(const FidelityGrid &grid, const std::string &firstName,
                                         const std::string &secondName) {
  FidelityGrid clamped = grid;
  Convert_ClampAxis(&clamped.FLoad, true);
  for (GridAxis *a : {&clamped.Slip, &clamped.Alpha, &clamped.Camber}) Convert_ClampAxis(a, false);
  return GridReference(clamped, clamped.Camber.max, {"first tire", firstName}, {"second tire", secondName});
}

bool Fidelity_Check(const FidelityReference &ref, const FidelityTires &tires, FidelityResult *out) {
  FidelityResult r;
  r.ref = ref;
  const std::vector<double> loads = Fidelity_CheckLoads(ref, &r.plotLoads);
  std::vector<double> cambers = {0.0};
  if (ref.tableCamber != 0) cambers.push_back(ref.tableCamber);
  std::string loadText;
  for (double l : loads) loadText += Log_Format("%s%.1f", loadText.empty() ? "" : ", ", l);
  r.ref.settings.push_back({"check grid", Log_Format("wheel loads %s N; each characteristic at its nodes and the "
                                                     "midpoints between them; camber 0 deg%s",
                                                     loadText.c_str(),
                                                     cambers.size() > 1
                                                         ? Log_Format(" and %+.2f deg", ref.tableCamber * kRadToDeg)
                                                               .c_str()
                                                         : "")});

  // One job per camber and load: its sweeps start from zero forces.
  struct Job {
    double camber, load;
    FidelityCurve curve[FID_Count];
    double rawPeak[FID_Count];
  };
  std::vector<Job> jobs;
  for (double camber : cambers) {
    for (double load : loads) jobs.push_back(Job{camber, load, {}, {0, 0, 0, 0}});
  }
  // Without a copy of the first tire both tires go one job after the other.
  const int threads = tires.copyFirst ? std::max(1, tires.threads) : 1;
  const TireCopyFunc copySecond = [&](TireSlot *copy) { return Tire_Clone(*tires.second, copy); };
  const bool ok = Parallel_Run(threads, jobs.size(), [&](size_t k, int) {
    Job &j = jobs[k];
    FreshTire first(tires.first, tires.copyFirst), second(tires.second, tires.copyFirst ? copySecond : nullptr);
    if (first.get() == nullptr || second.get() == nullptr) return false;
    Sweeper sw{ref, Driven{first.get(), {}}, Driven{second.get(), {}}};
    for (FidelityCurve &c : j.curve) c = FidelityCurve{j.load, j.camber, {}, {}, {}};
    if (!sw.Angles(j.load, j.camber, &j.curve[FID_Side], &j.curve[FID_Align])) return false;
    for (int ch : {FID_Drive, FID_Brake}) {
      if (!sw.Slips(ch, j.load, j.camber, &j.curve[ch])) return false;
    }
    std::copy(sw.rawPeak, sw.rawPeak + FID_Count, j.rawPeak);
    return true;
  });
  if (!ok) return false;
  double rawPeak[FID_Count] = {0, 0, 0, 0};
  for (Job &j : jobs) {
    for (int ch = 0; ch < FID_Count; ++ch) {
      rawPeak[ch] = std::max(rawPeak[ch], j.rawPeak[ch]);
      r.curves[ch].push_back(std::move(j.curve[ch]));
    }
  }
  Figures(&r, rawPeak);

  std::string warn;
  for (int ch = 0; ch < FID_Count; ++ch) {
    const FidelityFigure &f = r.figure[ch];
    if (f.maxDiff <= kWarnShare * f.peak) continue;
    if (!warn.empty()) warn += "; ";
    warn += Log_Format("%s %.2f %s (%.1f %% of its peak) at Fz=%.1f N, %s; likely cause: %s", Fidelity_Name(ch),
                       f.maxDiff, Fidelity_Unit(ch), Fidelity_Percent(f.maxDiff, f.peak), f.atLoad, XText(ch, f.atX).c_str(),
                       Cause(r, ch).c_str());
  }
  if (!warn.empty()) {
    r.warning = Log_Format("%s differs from %s by more than 1 %% of the peak: %s", ref.secondName.c_str(),
                           ref.firstName.c_str(), warn.c_str());
  }
  *out = std::move(r);
  return true;
}

void Fidelity_Log(const FidelityResult &r) {
  for (int ch = 0; ch < FID_Count; ++ch) {
    const FidelityFigure &f = r.figure[ch];
    Log_Message("Fidelity %-15s largest difference %8.2f %-2s (%6.2f %% of peak %8.1f %s) at Fz=%7.1f N, %s, "
                "camber %+.2f deg; RMS %8.3f %s\n",
                Fidelity_Name(ch), f.maxDiff, Fidelity_Unit(ch), Fidelity_Percent(f.maxDiff, f.peak), f.peak, Fidelity_Unit(ch),
                f.atLoad, XText(ch, f.atX).c_str(), f.atCamber * kRadToDeg, f.rms, Fidelity_Unit(ch));
  }
  Log_Message("Fidelity %s\n", Fidelity_OffsetsText(r).c_str());
  if (!r.warning.empty()) Log_Warning(EC_General, "%s", r.warning.c_str());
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
    ok = Fidelity_Check(Fidelity_FromConversion(cs, res), FidelityTires{slot, &table, cs.threads, cs.copyTire}, &r);
    if (ok) {
      Fidelity_Log(r);
      if (!reportPath.empty()) ok = Fidelity_WriteReport(r, reportPath);
    }
  }
  Tire_Delete(&table);
  return ok;
}

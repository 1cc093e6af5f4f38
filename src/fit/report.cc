// The fit's report: per characteristic the measured points as dots and the
// fitted curves at each load and camber, the residuals over slip, and the
// figures; an HTML page with inline SVG plots or JSON with the same figures.

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "rolbench/fidelity/plot.h"
#include "rolbench/fit/fit.h"
#include "rolbench/log/log.h"

namespace {

// Turns a measurement and its finished fit into one returned string, changing neither. Fit_Report
// branches once: JSON comes from the stored figures, coefficients and notes alone, while HTML also
// calls ChannelPlots for each figure. ChannelPlots takes its pure-slip groups from Groups and gets
// curves and residuals by evaluating the fitted tire again with Fit_Evaluate. OverAngle picks the
// slip axis of a channel, and Pure, X and the curve loop all rely on it, so a changed axis has to
// be changed there. Tables indexed by channel follow the order of FitChannel.
constexpr int kPlotWidth = 860;
constexpr int kPlotHeight = 420;  // without the legend, which adds its rows
// Points of a fitted curve over the measured slip range.
constexpr int kCurvePoints = 121;
constexpr double kRadToDeg = 180 / 3.14159265358979323846;
const char *const kColors[] = {"#1f5fa8", "#c2410c", "#15803d", "#7e22ce", "#a16207", "#0e7490"};
const char *const kUnits[FC_Count] = {"N", "N", "N·m", "N·m", "N·m"};

// JSON has no NaN or infinity, so such a value, for instance a sigma that is not available, is
// written as null.
std::string J(double v) { return std::isfinite(v) ? Log_Format("%.10g", v) : "null"; }

// Pure lateral points (and Mz, Mx over slip angle) or pure longitudinal ones (Fx, My over slip).
bool OverAngle(FitChannel ch) { return ch != FC_Fx && ch != FC_My; }

// The slip that is not on the channel's axis must be within 1e-4 of zero. A free-rolling point
// with both slips at 0 counts as pure for every channel.
bool Pure(const FitPoint &p, FitChannel ch) {
  return OverAngle(ch) ? std::fabs(p.kappa) <= 1e-4 : std::fabs(p.alpha) <= 1e-4;
}

// Plot abscissa: the angle goes from rad to degrees (0.1 rad gives 5.73), the longitudinal slip
// stays a ratio.
double X(const FitPoint &p, FitChannel ch) { return OverAngle(ch) ? p.alpha * kRadToDeg : p.kappa; }

// The pure-slip points of a channel by load sweep and rounded camber, each
// group under the mean load of its points.
std::map<std::pair<long, long>, std::vector<const FitPoint *>> Groups(const FitMeasurement &m, FitChannel ch) {
  // The sweeps come from all points, not just this channel's, so a sweep has the same number in
  // every channel. The returned pointers refer into m.points and hold only while that vector is
  // unchanged.
  const std::vector<double> starts = Fit_LoadSweeps(m.points);
  std::map<std::pair<long, long>, std::vector<const FitPoint *>> g;
  for (const FitPoint &p : m.points) {
    if (!p.has[ch] || !Pure(p, ch)) continue;
    // Counts the sweep starts not above the load: with starts 2000 and 4000, a load of 4030 gives
    // 2 and one of exactly 2000 gives 1.
    const long sweep = std::upper_bound(starts.begin(), starts.end(), p.Fz) - starts.begin();
    // Camber is keyed in steps of 1e-4 rad, so 0.03491 and 0.03493 share key 349 and small scatter
    // does not split a group.
    g[{sweep, std::lround(p.gamma * 1e4)}].push_back(&p);
  }
  return g;
}

// The initializer must keep the FitChannel order, since the channel is the index.
double Component(const mf6::Forces<double> &f, FitChannel ch) {
  const double v[FC_Count] = {f.Fx, f.Fy, f.Mz, f.Mx, f.My};
  return v[ch];
}

std::pair<Plot, Plot> ChannelPlots(const FitMeasurement &m, const FitResult &r, FitChannel ch) {
  const char *name = kFitChannelNames[ch];
  const std::string xt = OverAngle(ch) ? "slip angle [deg]" : "slip [-]";
  Plot fit{Log_Format("fit-%s", name), Log_Format("%s: measured (dots) and fitted, pure slip", name), xt,
           Log_Format("%s [%s]", name, kUnits[ch]), "", {}};
  Plot res{Log_Format("res-%s", name), Log_Format("%s: residual fitted - measured, all points", name), xt,
           Log_Format("residual [%s]", kUnits[ch]), "", {}};
  size_t color = 0;
  for (const auto &[key, pts] : Groups(m, ch)) {
    // Dots and curve of a group share a color; the seventh group starts again at the first one.
    const std::string col = kColors[color++ % std::size(kColors)];
    // One curve stands for the whole group: camber, pressure and speed are those of its first
    // point, the load is the group's mean.
    FitPoint first = *pts.front();
    double load = 0;
    for (const FitPoint *p : pts) load += p->Fz;
    first.Fz = load / static_cast<double>(pts.size());
    const std::string label = Log_Format("Fz %.0f N, camber %.2f deg", first.Fz, first.gamma * kRadToDeg);
    PlotSeries dots{.label = label + " measured", .color = col, .width = 2.2, .dots = true};
    // Groups creates an entry only when it adds a point, so both sentinels are always replaced.
    double lo = 1e300, hi = -1e300;
    for (const FitPoint *p : pts) {
      dots.x.push_back(X(*p, ch));
      dots.y.push_back(p->F[ch]);
      lo = std::min(lo, X(*p, ch));
      hi = std::max(hi, X(*p, ch));
    }
    PlotSeries line{.label = label + " fitted", .color = col, .width = 1.5};
    for (int i = 0; i < kCurvePoints; i++) {
      FitPoint q = first;
      // The first step lands on lo and the last on hi; from -12 to 12 deg the spacing is 0.2 deg.
      // The equations take rad, so an angle is converted back before evaluation.
      const double x = lo + (hi - lo) * i / (kCurvePoints - 1);
      (OverAngle(ch) ? q.alpha : q.kappa) = OverAngle(ch) ? x / kRadToDeg : x;
      line.x.push_back(x);
      line.y.push_back(Component(Fit_Evaluate(r.tire, q), ch));
    }
    fit.series.push_back(std::move(dots));
    fit.series.push_back(std::move(line));
  }
  PlotSeries all{.label = "residual", .color = kColors[0], .width = 1.8, .dots = true};
  for (const FitPoint &p : m.points) {
    // Unlike the curves, the residuals include combined-slip points, each evaluated at its own
    // load, camber, pressure and speed.
    if (!p.has[ch]) continue;
    all.x.push_back(X(p, ch));
    all.y.push_back(Component(Fit_Evaluate(r.tire, p), ch) - p.F[ch]);
  }
  res.series.push_back(std::move(all));
  return {fit, res};
}

}  // namespace

std::string Fit_Report(const FitMeasurement &m, const FitResult &r, bool html) {
  if (!html) {
    std::string j = "{\n  \"measurement\": \"" + m.file + "\",\n  \"points\": " + std::to_string(m.points.size()) +
                    ",\n  \"figures\": [\n";
    for (size_t i = 0; i < r.figures.size(); i++) {
      const FitFigure &f = r.figures[i];
      // A channel whose peak is 0 reports 0 percent instead of dividing by zero; an RMS of 50 on a
      // peak of 4000 gives 1.25. The comma is left off the last entry because JSON allows no
      // trailing one.
      j += Log_Format("    {\"channel\": \"%s\", \"n\": %d, \"rms\": %s, \"peak\": %s, \"rms_percent\": %s, "
                      "\"r2\": %s, \"worst\": %s, \"worst_line\": %d}%s\n",
                      kFitChannelNames[f.channel], f.n, J(f.rms).c_str(), J(f.peak).c_str(),
                      J(f.peak > 0 ? 100 * f.rms / f.peak : 0).c_str(), J(f.r2).c_str(), J(f.worst).c_str(),
                      f.worstLine, i + 1 < r.figures.size() ? "," : "");
    }
    j += "  ],\n  \"fitted\": [\n";
    for (size_t i = 0; i < r.fitted.size(); i++) {
      const FitFitted &f = r.fitted[i];
      // The value is printed with 17 significant digits so it reads back exactly, while sigma goes
      // through J because it may be NaN.
      j += Log_Format("    {\"name\": \"%s\", \"stage\": \"%s\", \"value\": %.17g, \"sigma\": %s, \"at_bound\": %s, "
                      "\"poorly_determined\": %s}%s\n",
                      f.name.c_str(), f.stage.c_str(), f.value, J(f.sigma).c_str(), f.atBound ? "true" : "false",
                      f.poor ? "true" : "false", i + 1 < r.fitted.size() ? "," : "");
    }
    j += "  ],\n  \"not_fitted\": [";
    for (size_t i = 0; i < r.notFitted.size(); i++) j += (i ? ", \"" : "\"") + r.notFitted[i] + "\"";
    return j + "]\n}\n";
  }
  std::string h =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Magic Formula fit of " +
      Xml_Escape(m.file) +
      "</title>\n<style>\nbody{font-family:sans-serif;margin:2em;max-width:900px;color:#222}"
      "table{border-collapse:collapse;margin:1em 0}td,th{border:1px solid #bbb;padding:3px 8px;text-align:right}"
      "th{background:#eee}td.l{text-align:left}figure{margin:1em 0}\n</style>\n</head>\n<body>\n";
  h += "<h1>Magic Formula 6.1 fit</h1>\n<p>Measurement <code>" + Xml_Escape(m.file) + "</code>: " +
       Log_Format("%zu points, %d loads, %d cambers, %d pressures, %d speeds.</p>\n", m.points.size(), r.loads,
                  r.cambers, r.pressures, r.speeds);
  h += "<h2>Figures</h2>\n<table>\n<tr><th>channel</th><th>points</th><th>RMS</th><th>% of peak</th><th>R²</th>"
       "<th>worst</th><th>at line</th></tr>\n";
  for (const FitFigure &f : r.figures) {
    h += Log_Format("<tr><td class=\"l\">%s [%s]</td><td>%d</td><td>%.4g</td><td>%.3g</td><td>%.6f</td><td>%.4g</td>"
                    "<td>%d</td></tr>\n",
                    kFitChannelNames[f.channel], kUnits[f.channel], f.n, f.rms, f.peak > 0 ? 100 * f.rms / f.peak : 0,
                    f.r2, f.worst, f.worstLine);
  }
  h += "</table>\n";
  for (const FitFigure &f : r.figures) {
    const auto [fit, res] = ChannelPlots(m, r, f.channel);
    h += "<h2>" + std::string(kFitChannelNames[f.channel]) + "</h2>\n<figure>\n" +
         Plot_Svg(fit, kPlotWidth, kPlotHeight + Plot_LegendHeight(fit)) + "</figure>\n<figure>\n" +
         Plot_Svg(res, kPlotWidth, kPlotHeight + Plot_LegendHeight(res)) +
         "</figure>\n";
  }
  h += "<h2>Fitted coefficients</h2>\n<table>\n<tr><th>stage</th><th>name</th><th>value</th><th>σ</th>"
       "<th>note</th></tr>\n";
  for (const FitFitted &f : r.fitted) {
    // Both remarks can apply at once, hence the space that ends the first.
    const std::string note = std::string(f.atBound ? "at its bound " : "") + (f.poor ? "poorly determined" : "");
    h += Log_Format("<tr><td class=\"l\">%s</td><td class=\"l\">%s</td><td>%.10g</td><td>%.3g</td>"
                    "<td class=\"l\">%s</td></tr>\n",
                    f.stage.c_str(), f.name.c_str(), f.value, f.sigma, note.c_str());
  }
  h += "</table>\n";
  // The heading is left out when every part could be fitted.
  if (!r.notFitted.empty()) {
    h += "<h2>Not fitted</h2>\n<ul>\n";
    for (const std::string &n : r.notFitted) h += "<li>" + Xml_Escape(n) + "</li>\n";
    h += "</ul>\n";
  }
  return h + "</body>\n</html>\n";
}

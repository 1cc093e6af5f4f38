#include "rolbench/fidelity/plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "rolbench/log/log.h"

namespace {

// Plot-area margins, px: room for tick labels and axis titles on the left and
// right, the title on top, the x ticks, the x title and the legend below.
constexpr int kLeft = 78;
constexpr int kRight = 78;
constexpr int kTop = 34;
constexpr int kBelowArea = 52;   // x tick labels and x title
constexpr int kLegendRow = 18;   // height of one legend row
constexpr int kLegendColumns = 3;
constexpr int kTickCount = 6;    // intervals aimed at on each axis

// Appends x as "%.1f" writes it: std::to_chars with a precision is printf's
// conversion in the "C" locale, without a format to parse for each of the
// thousands of coordinates of a curve. The buffer holds the longest double.
void AppendTenths(std::string *out, double x) {
  char buf[std::numeric_limits<double>::max_exponent10 + 8];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 1);
  out->append(buf, r.ptr);
}

struct Range {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  void Add(double v) {
    if (!std::isfinite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
};

// Maps a value onto a pixel coordinate between p0 (at lo) and p1 (at hi).
double Scale(double v, const PlotTicks &t, double p0, double p1) {
  return p0 + (v - t.lo) / (t.hi - t.lo) * (p1 - p0);
}

std::string Text(double x, double y, const char *anchor, const std::string &text, const char *extra = "") {
  return Log_Format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"%s\"%s>%s</text>\n", x, y, anchor, extra,
                    Xml_Escape(text).c_str());
}

// Ticks of the right axis for data in [a, b] with its zero at the height of
// the left axis' zero, so that a difference of 0 lies on the left zero line;
// plain ticks when the left axis has no zero inside or the data cannot fit.
PlotTicks RightTicks(const PlotTicks &left, double a, double b, int count) {
  const double z = (0 - left.lo) / (left.hi - left.lo);  // height of the left zero, 0 at the bottom
  const PlotTicks plain = Plot_Ticks(a, b, count);
  if (!(z > 0 && z < 1) || !std::isfinite(a) || !std::isfinite(b)) return plain;
  // The smallest span whose share below zero is z and that holds [a, b];
  // data all at zero keeps the plain span.
  double span = std::max(a < 0 ? -a / z : 0.0, b > 0 ? b / (1 - z) : 0.0);
  if (!(span > 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)}))) span = plain.hi - plain.lo;
  span *= 1.05;  // the extreme dots stay whole inside the plot area
  return Plot_Ticks(-z * span, (1 - z) * span, count, true);
}

}  // namespace

PlotTicks Plot_Ticks(double lo, double hi, int count, bool tight) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) lo = hi = 0;
  if (hi < lo) std::swap(lo, hi);
  // Differences below a nano-unit are rounding noise of values near 1: such
  // a flat curve gets an axis of one unit (or a tenth of its value) either side.
  const double size = std::max({1.0, std::fabs(lo), std::fabs(hi)});
  if (hi - lo <= 1e-9 * size) {
    const double mid = std::fabs(lo) <= 1e-9 ? 0.0 : lo;
    const double pad = mid == 0 ? 1 : std::fabs(mid) * 0.1;
    lo = mid - pad;
    hi = mid + pad;
    tight = false;
  }
  const double raw = (hi - lo) / std::max(1, count);
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / mag;
  const double step = (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * mag;
  PlotTicks t;
  t.step = step;
  const double first = std::ceil(lo / step - 1e-9) * step;
  t.lo = tight ? lo : std::floor(lo / step + 1e-9) * step;
  t.hi = tight ? hi : std::ceil(hi / step - 1e-9) * step;
  for (int k = 0;; ++k) {
    const double v = (tight ? first : t.lo) + k * step;
    if (v > t.hi + step * 1e-9) break;
    t.values.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);  // no "-0" tick
  }
  return t;
}

std::string Plot_TickText(double value, double step) {
  const int decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 6);
  return Log_Format("%.*f", decimals, value);
}

std::string Xml_Escape(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

int Plot_LegendHeight(const Plot &plot) {
  return (static_cast<int>(plot.series.size()) + kLegendColumns - 1) / kLegendColumns * kLegendRow;
}

std::string Plot_Svg(const Plot &plot, int width, int height) {
  const bool right = !plot.y2Title.empty();
  const double x0 = kLeft, x1 = width - kRight;
  const double y0 = kTop, y1 = height - kBelowArea - Plot_LegendHeight(plot);

  Range rx, ry, ry2;
  for (const PlotSeries &s : plot.series) {
    for (size_t i = 0; i < s.x.size() && i < s.y.size(); ++i) {
      rx.Add(s.x[i]);
      (s.rightAxis ? ry2 : ry).Add(s.y[i]);
    }
  }
  const PlotTicks tx = Plot_Ticks(rx.lo, rx.hi, kTickCount, true);
  const PlotTicks ty = Plot_Ticks(ry.lo, ry.hi, kTickCount);
  const PlotTicks ty2 = RightTicks(ty, ry2.lo, ry2.hi, kTickCount);

  std::string svg = Log_Format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
      "font-family=\"sans-serif\" font-size=\"12\" role=\"img\">\n",
      width, height, width, height);
  svg += "<title>" + Xml_Escape(plot.title) + "</title>\n";
  svg += "<rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  svg += Text(width / 2.0, 20, "middle", plot.title, " font-size=\"14\" font-weight=\"bold\"");

  // Grid lines and ticks of the left axis and the x axis.
  svg += "<g stroke=\"#d0d0d0\" stroke-width=\"1\">\n";
  for (double v : tx.values) {
    const double px = Scale(v, tx, x0, x1);
    svg += Log_Format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", px, y0, px, y1);
  }
  for (double v : ty.values) {
    const double py = Scale(v, ty, y1, y0);
    svg += Log_Format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", x0, py, x1, py);
  }
  svg += "</g>\n";
  svg += Log_Format("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" stroke=\"#000000\"/>\n",
                    x0, y0, x1 - x0, y1 - y0);
  for (double v : tx.values) {
    const double px = Scale(v, tx, x0, x1);
    svg += Log_Format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#000000\"/>\n", px, y1, px,
                      y1 + 5);
    svg += Text(px, y1 + 18, "middle", Plot_TickText(v, tx.step));
  }
  for (double v : ty.values) {
    const double py = Scale(v, ty, y1, y0);
    svg += Log_Format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#000000\"/>\n", x0 - 5, py, x0,
                      py);
    svg += Text(x0 - 8, py + 4, "end", Plot_TickText(v, ty.step));
  }
  if (right) {
    for (double v : ty2.values) {
      const double py = Scale(v, ty2, y1, y0);
      svg += Log_Format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#000000\"/>\n", x1, py,
                        x1 + 5, py);
      svg += Text(x1 + 8, py + 4, "start", Plot_TickText(v, ty2.step));
    }
  }
  svg += Text((x0 + x1) / 2, y1 + 38, "middle", plot.xTitle);
  const double ym = (y0 + y1) / 2;
  svg += Log_Format("<text x=\"16\" y=\"%.1f\" text-anchor=\"middle\" transform=\"rotate(-90 16 %.1f)\">%s</text>\n",
                    ym, ym, Xml_Escape(plot.yTitle).c_str());
  if (right) {
    const double xr = width - 14.0;
    svg += Log_Format(
        "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" transform=\"rotate(90 %.1f %.1f)\">%s</text>\n", xr, ym,
        xr, ym, Xml_Escape(plot.y2Title).c_str());
  }

  // Curves, clipped to the plot area.
  const std::string clip = "clip-" + plot.id;
  svg += Log_Format("<defs><clipPath id=\"%s\"><rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>"
                    "</clipPath></defs>\n",
                    clip.c_str(), x0, y0, x1 - x0, y1 - y0);
  svg += "<g clip-path=\"url(#" + clip + ")\" fill=\"none\">\n";
  for (const PlotSeries &s : plot.series) {
    const PlotTicks &t = s.rightAxis ? ty2 : ty;
    if (s.dots) {
      svg += "<g fill=\"" + Xml_Escape(s.color) + "\" stroke=\"none\">\n";
      for (size_t i = 0; i < s.x.size() && i < s.y.size(); ++i) {
        if (!std::isfinite(s.x[i]) || !std::isfinite(s.y[i])) continue;
        svg += "<circle cx=\"";
        AppendTenths(&svg, Scale(s.x[i], tx, x0, x1));
        svg += "\" cy=\"";
        AppendTenths(&svg, Scale(s.y[i], t, y1, y0));
        svg += "\" r=\"";
        AppendTenths(&svg, s.width);
        svg += "\"/>\n";
      }
      svg += "</g>\n";
      continue;
    }
    std::string points;
    for (size_t i = 0; i < s.x.size() && i < s.y.size(); ++i) {
      if (!std::isfinite(s.x[i]) || !std::isfinite(s.y[i])) continue;
      AppendTenths(&points, Scale(s.x[i], tx, x0, x1));
      points += ',';
      AppendTenths(&points, Scale(s.y[i], t, y1, y0));
      points += ' ';
    }
    if (!points.empty()) points.pop_back();
    svg += Log_Format("<polyline stroke=\"%s\" stroke-width=\"%.1f\"%s points=\"",
                      Xml_Escape(s.color).c_str(), s.width,
                      s.dash.empty() ? "" : (" stroke-dasharray=\"" + Xml_Escape(s.dash) + "\"").c_str());
    svg += points;
    svg += "\"/>\n";
  }
  svg += "</g>\n";

  // Legend: a short line in each series' style and its label.
  const double colWidth = (width - 2.0 * 20) / kLegendColumns;
  for (size_t i = 0; i < plot.series.size(); ++i) {
    const PlotSeries &s = plot.series[i];
    const double lx = 20 + (i % kLegendColumns) * colWidth;
    const double ly = y1 + kBelowArea + (i / kLegendColumns) * kLegendRow;
    if (s.dots) {
      for (int k = 0; k < 4; ++k) {
        svg += Log_Format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"%s\"/>\n", lx + 2 + 8 * k, ly - 4,
                          s.width, Xml_Escape(s.color).c_str());
      }
      svg += Text(lx + 34, ly, "start", s.label);
      continue;
    }
    svg += Log_Format("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"%.1f\"%s/>\n",
                      lx, ly - 4, lx + 28, ly - 4, Xml_Escape(s.color).c_str(), s.width,
                      s.dash.empty() ? "" : (" stroke-dasharray=\"" + Xml_Escape(s.dash) + "\"").c_str());
    svg += Text(lx + 34, ly, "start", s.label);
  }
  svg += "</svg>\n";
  return svg;
}

#pragma once

// Line plots as inline SVG for the fidelity and fit reports: a left and an optional
// right value axis, ticks at round numbers, a legend under the plot area.
// Everything is drawn with the viewer's own sans-serif font, so the page
// needs nothing from outside.

#include <string>
#include <vector>

// One curve of a plot.
struct PlotSeries {
  std::string label{};    // legend text
  std::string color{};    // SVG colour, e.g. "#1f77b4"
  std::string dash{};     // SVG stroke-dasharray, empty for a solid line
  double width = 1.5;     // stroke width, px
  bool rightAxis = false; // true: drawn against the right value axis
  bool dots = false;      // true: a dot per point instead of a line (width is the dot radius)
  std::vector<double> x{};  // abscissae, in the unit of the x axis
  std::vector<double> y{};  // ordinates, in the unit of its value axis; same length as x
};

// A plot: axis titles carry their units, e.g. "side force Fy [N]".
struct Plot {
  std::string id;  // unique within the page: names the plot's clip path
  std::string title;
  std::string xTitle;
  std::string yTitle;
  std::string y2Title;  // right axis; empty: no right axis
  std::vector<PlotSeries> series;
};

// Ticks of an axis: round values (1, 2 or 5 times a power of ten apart)
// covering [lo, hi], and the widened range they span.
struct PlotTicks {
  double lo;
  double hi;
  double step;
  std::vector<double> values;
};

// Round ticks for data in [lo, hi] aiming at about `count` intervals. The
// range is widened to whole ticks, or with `tight` kept as it is (ticks only
// inside); a range too small to show is widened around its value.
PlotTicks Plot_Ticks(double lo, double hi, int count, bool tight = false);

// Formats a tick value with as many decimals as the step needs.
std::string Plot_TickText(double value, double step);

// Escapes &, <, >, " and ' for XML text and attribute values.
std::string Xml_Escape(const std::string &text);

// The plot as one <svg> element, width x height px; the legend's rows take
// Plot_LegendHeight of the height.
std::string Plot_Svg(const Plot &plot, int width, int height);

// Height of the plot's legend, px: a page with many series adds it to the height it draws at.
int Plot_LegendHeight(const Plot &plot);

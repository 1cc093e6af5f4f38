/*
 * Pins down the plot helpers on plain numbers and strings, with no tire or file involved. Axis
 * ranges go through Plot_Ticks and tick values through Plot_TickText, each compared with results
 * worked out by hand. A small two-series plot is then rendered by Plot_Svg and its text searched
 * for the expected pieces, so a change of markup can break these tests even if the picture looks
 * the same.
 */
#include "rolbench/fidelity/plot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TickCase {
  double lo, hi;
  // Keeps ticks inside the data range: for ±20.05 at step 10 the outermost ticks are ±20 when set,
  // ±30 when not.
  bool tight;
  double step;
  std::vector<double> values;
};

TEST(PlotTicks, RoundStepsCoverTheRange) {
  const TickCase cases[] = {
      {0, 9.3, false, 2, {0, 2, 4, 6, 8, 10}},
      {-20.05, 20.05, false, 10, {-30, -20, -10, 0, 10, 20, 30}},
      {-20.05, 20.05, true, 10, {-20, -10, 0, 10, 20}},
      {0, 0.31, false, 0.1, {0, 0.1, 0.2, 0.3, 0.4}},
      {-0.0042, 0.0117, false, 0.005, {-0.005, 0, 0.005, 0.01, 0.015}},
      // A flat curve at 0, even one of rounding noise, gets one unit either side.
      {0, 0, false, 0.5, {-1, -0.5, 0, 0.5, 1}},
      {-3e-11, 2e-11, true, 0.5, {-1, -0.5, 0, 0.5, 1}},
      // A flat curve elsewhere: a tenth of its value either side, 225 to 275, in steps of 50 / 6 rounded up.
      {250, 250, false, 10, {220, 230, 240, 250, 260, 270, 280}},
  };
  for (const TickCase &c : cases) {
    // With 6 intervals aimed at, 0 to 9.3 gives 9.3 / 6 = 1.55, rounded up to step 2.
    const PlotTicks t = Plot_Ticks(c.lo, c.hi, 6, c.tight);
    EXPECT_DOUBLE_EQ(t.step, c.step) << c.lo << " " << c.hi;
    // Must stop the test on a mismatch, since the loop below indexes both lists by the expected
    // size.
    ASSERT_EQ(t.values.size(), c.values.size()) << c.lo << " " << c.hi;
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_NEAR(t.values[i], c.values[i], 1e-12 * c.step);
    // Holds for tight axes too: their limits still enclose the data although the end ticks lie
    // inside it.
    EXPECT_LE(t.lo, c.lo);
    EXPECT_GE(t.hi, c.hi);
  }
}

TEST(PlotTicks, LabelsCarryTheDecimalsOfTheStep) {
  EXPECT_EQ(Plot_TickText(2000, 1000), "2000");
  EXPECT_EQ(Plot_TickText(0.2, 0.1), "0.2");
  EXPECT_EQ(Plot_TickText(-0.005, 0.005), "-0.005");
  EXPECT_EQ(Plot_TickText(0.25, 0.05), "0.25");
}

TEST(PlotSvg, TextIsEscapedAndEverySeriesHasALegendEntry) {
  EXPECT_EQ(Xml_Escape("a<b & \"c\" > 'd'"), "a&lt;b &amp; &quot;c&quot; &gt; &apos;d&apos;");
  Plot p;
  p.id = "t";
  p.title = "Fy <over> alpha & more";
  p.xTitle = "slip angle [deg]";
  p.yTitle = "side force Fy [N]";
  p.y2Title = "difference [N]";
  p.series.push_back(PlotSeries{.label = "source", .color = "#000000", .x = {0, 1, 2}, .y = {0, 10, 20}});
  p.series.push_back(PlotSeries{.label = "difference", .color = "#ff0000", .rightAxis = true, .dots = true,
                                .x = {0, 1, 2}, .y = {0, 0.5, 0}});
  const std::string svg = Plot_Svg(p, 600, 300);
  EXPECT_EQ(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), 0u);
  EXPECT_NE(svg.find("Fy &lt;over&gt; alpha &amp; more"), std::string::npos);
  EXPECT_EQ(svg.find("<over>"), std::string::npos);
  EXPECT_NE(svg.find(">source</text>"), std::string::npos);
  EXPECT_NE(svg.find(">difference</text>"), std::string::npos);
  EXPECT_NE(svg.find(">difference [N]</text>"), std::string::npos);
  EXPECT_NE(svg.find("<polyline"), std::string::npos);
  // Three dots of the difference and four in its legend entry.
  size_t circles = 0;
  for (size_t at = svg.find("<circle"); at != std::string::npos; at = svg.find("<circle", at + 1)) ++circles;
  EXPECT_EQ(circles, 7u);
  // The closing tag and its newline are 7 characters, so nothing may follow them.
  EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
}

}  // namespace

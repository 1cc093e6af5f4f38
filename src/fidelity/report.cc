/*
 * Renders one finished fidelity result as an HTML page with embedded SVG plots or as a JSON
 * document, and writes it to disk. Fidelity_WriteReport is the entry: the suffix of the path picks
 * Html or Json, each of which builds the whole text in memory before it is written. Html takes its
 * figures from the plot builders, which turn curves into Plot values for Plot_Svg. Both forms
 * serve two kinds of result, told apart by whether the reference holds side-force offsets: a
 * conversion (source against table tire) has them, a comparison of two tires does not. Differences
 * are second tire minus first throughout, and angles held in radians are shown in degrees.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "rolbench/fidelity/plot.h"
#include "rolbench/fidelity/fidelity.h"
#include "rolbench/framework/path.h"
#include "rolbench/framework/rig.h"
#include "rolbench/fileio/fileio.h"
#include "rolbench/log/log.h"

namespace {

constexpr int kPlotWidth = 860;
constexpr int kPlotHeight = 420;

// One colour per plotted load, told apart also in greyscale print by the
// line styles of the legend.
const char *const kLoadColors[] = {"#1f5fa8", "#c2410c", "#15803d"};

// Names, settings, property texts and the warning pass through here before they enter the page, so
// that a "<" or "&" in a file name can't break the markup.
std::string H(const std::string &text) { return Xml_Escape(text); }

// A number for JSON: finite values with enough digits to round-trip the
// printed figures, anything else as null.
std::string J(double v) { return std::isfinite(v) ? Log_Format("%.10g", v) : "null"; }

std::string JString(const std::string &s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += Log_Format("\\u%04x", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The x of a characteristic in the unit the report shows: degrees or slip.
double ShownX(int ch, double x) { return Fidelity_OverAngle(ch) ? x * kRadToDeg : x; }
const char *XName(int ch) { return Fidelity_OverAngle(ch) ? "slip angle" : "slip"; }
const char *XUnit(int ch) { return Fidelity_OverAngle(ch) ? "deg" : "-"; }
// Whatever is neither side force nor aligning torque counts as Fx. CharacteristicPlot is the only
// caller and gets indices below FID_Count, so the combined figure doesn't come here.
const char *Symbol(int ch) { return ch == FID_Side ? "Fy" : ch == FID_Align ? "Tz" : "Fx"; }

// The two tires as the legends name them: a conversion's source and table
// tire, or a comparison's first tire A and second tire B by their files.
struct TireNames {
  std::string first;
  std::string second;
};

// An empty side-force offset list marks a comparison; CharacteristicPlot and Html make the same
// test, and the three must agree or legends and text would describe different kinds of report. The
// "A " and "B " prefixes keep the legends apart even when both files have the same base name in
// different folders.
TireNames NamesOf(const FidelityReference &ref) {
  if (!ref.offset[FID_Side].empty()) return {"source", "table tire"};
  return {"A " + Path_BaseName(ref.firstName), "B " + Path_BaseName(ref.secondName)};
}

// The curves of one load in a characteristic's plot: the first tire, the
// second and their difference on the right axis.
void AddLoad(Plot *p, const TireNames &n, int ch, const FidelityCurve &c, const std::string &col,
             const std::string &what) {
  // The first tire's line is wider and solid, the second's thinner and dashed, so both stay
  // visible where they coincide. The extra text in "what" goes into this label alone.
  PlotSeries src{.label = Log_Format("%s, Fz = %.0f N%s", n.first.c_str(), c.load, what.c_str()), .color = col,
                 .width = 2.5, .y = c.first};
  PlotSeries tab{.label = Log_Format("%s, Fz = %.0f N", n.second.c_str(), c.load), .color = col, .dash = "7 4",
                 .width = 1.5, .y = c.second};
  PlotSeries dif{.label = Log_Format("difference, Fz = %.0f N (right axis)", c.load), .color = col, .width = 1.3,
                 .rightAxis = true, .dots = true};
  // Both force lists are read at each index of x, so they must be at least as long as x. The lists
  // of the first two series were copied whole above; just their x values are converted here.
  for (size_t i = 0; i < c.x.size(); ++i) {
    const double x = ShownX(ch, c.x[i]);
    src.x.push_back(x);
    tab.x.push_back(x);
    dif.x.push_back(x);
    dif.y.push_back(c.second[i] - c.first[i]);
  }
  p->series.push_back(std::move(src));
  p->series.push_back(std::move(tab));
  p->series.push_back(std::move(dif));
}

// The colour of the load of the largest difference when it is none of the plot loads.
constexpr const char *kWorstColor = "#7c3aed";

Plot CharacteristicPlot(const FidelityResult &r, int ch) {
  Plot p;
  p.id = Fidelity_Key(ch);
  const FidelityFigure &f = r.figure[ch];
  // The inner Log_Format result is a temporary whose c_str() stays valid until the end of this
  // full statement. Moving that pointer into a variable of its own would leave it dangling.
  p.title = Log_Format("%s %s over %s, camber 0 deg%s", Fidelity_Name(ch), Symbol(ch), XName(ch),
                       f.atCamber != 0 ? Log_Format(" and the largest difference at %+.2f deg",
                                                    f.atCamber * kRadToDeg).c_str()
                                       : "");
  p.xTitle = Log_Format("%s [%s]", XName(ch), XUnit(ch));
  p.yTitle = Log_Format("%s %s [%s]", Fidelity_Name(ch), Symbol(ch), Fidelity_Unit(ch));
  const TireNames n = NamesOf(r.ref);
  const bool comparison = r.ref.offset[FID_Side].empty();
  p.y2Title = Log_Format("difference %s [%s]", comparison ? "B - A" : "table - source", Fidelity_Unit(ch));
  size_t color = 0;
  for (double load : r.plotLoads) {
    for (const FidelityCurve &c : r.curves[ch]) {
      // Loads are compared exactly, so a plot load must be the very value stored in the curve; one
      // that differs by rounding would drop its lines from the plot without a message.
      if (c.load != load || c.camber != 0) continue;
      AddLoad(&p, n, ch, c, kLoadColors[color % 3], "");
      // The colour advances per curve drawn, not per load, so a load without a curve at camber 0
      // uses up no colour.
      ++color;
    }
  }
  const FidelityCurve &w = r.worst[ch];
  // The worst curve is added only if the loop above did not cover it. At camber 0 and a plotted
  // load it is already there; at another camber or another load it gets its own colour, and an
  // empty curve is left out.
  const bool shown = w.camber == 0 && std::find(r.plotLoads.begin(), r.plotLoads.end(), w.load) != r.plotLoads.end();
  if (!shown && !w.x.empty()) AddLoad(&p, n, ch, w, kWorstColor, ", of the largest difference");
  // A series of a single point on the right axis, where the difference dots are read. Its x goes
  // through ShownX like theirs, otherwise the mark would sit at the radian value on a degree axis.
  PlotSeries mark{.label = Log_Format("largest difference %.2f %s at Fz = %.0f N", f.maxDiff, Fidelity_Unit(ch),
                                      f.atLoad),
                  .color = "#dc2626", .width = 5, .rightAxis = true, .dots = true, .x = {ShownX(ch, f.atX)},
                  .y = {f.diff}};
  p.series.push_back(std::move(mark));
  return p;
}

// Colours of the slip angles of the friction-circle plot.
const char *const kAngleColors[] = {"#1f5fa8", "#c2410c", "#15803d", "#7c3aed", "#b45309"};

// Fy over Fx of the combined-slip sweeps at the positive slip angles, at the
// largest check load at camber 0: each sweep runs from full braking to full driving.
Plot FrictionCirclePlot(const FidelityResult &r) {
  Plot p;
  p.id = "combined";
  const TireNames n = NamesOf(r.ref);
  // The first pass finds the largest load among the sweeps at camber 0, the second draws the
  // sweeps at it. The exact comparison there works because the load was copied from one of these
  // same sweeps.
  double load = 0;
  for (const FidelityCombinedSweep &c : r.combined) {
    if (c.camber == 0) load = std::max(load, c.load);
  }
  p.title = Log_Format("combined slip: side force Fy over longitudinal force Fx, Fz = %.0f N, camber 0 deg", load);
  p.xTitle = "longitudinal force Fx [N]";
  p.yTitle = "side force Fy [N]";
  size_t color = 0;
  for (const FidelityCombinedSweep &c : r.combined) {
    if (c.camber != 0 || c.load != load || c.alpha <= 0) continue;
    // Taken once per slip angle, so the lines of both tires share the colour; a sixth angle starts
    // again with the first one. Index 0 of the force arrays below is the first tire, index 1 the
    // second.
    const std::string col = kAngleColors[color++ % 5];
    const double deg = c.alpha * kRadToDeg;
    p.series.push_back(PlotSeries{.label = Log_Format("%s, alpha = %.2f deg", n.first.c_str(), deg), .color = col,
                                  .width = 2.5, .x = c.fx[0], .y = c.fy[0]});
    p.series.push_back(PlotSeries{.label = Log_Format("%s, alpha = %.2f deg", n.second.c_str(), deg), .color = col,
                                  .dash = "7 4", .width = 1.5, .x = c.fx[1], .y = c.fy[1]});
  }
  return p;
}

Plot OffsetPlot(const FidelityResult &r) {
  Plot p;
  p.id = "offsets";
  p.title = "zero-slip offsets removed by the conversion, over wheel load";
  p.xTitle = "wheel load Fz [N]";
  p.yTitle = "force offset [N]";
  p.y2Title = "torque offset Tz0 [Nm]";
  const std::vector<double> loads = Fidelity_Nodes(r.ref.load);
  // The offset of FID_Drive stands for both longitudinal tables, as its label says. The torque
  // goes on the right axis because its unit is Nm, not N.
  const struct {
    int ch;
    const char *label;
    const char *color;
    const char *dash;
    bool right;
  } lines[] = {{FID_Drive, "Fx0 (driving and braking tables)", kLoadColors[0], "", false},
               {FID_Side, "Fy0 (side-force table)", kLoadColors[1], "7 4", false},
               {FID_Align, "Tz0 (aligning-torque table, right axis)", kLoadColors[2], "1.5 2.5", true}};
  for (const auto &l : lines) {
    PlotSeries s{.label = l.label, .color = l.color, .dash = l.dash, .width = 2, .rightAxis = l.right, .x = loads,
                 .y = r.ref.offset[l.ch]};
    // Gives y exactly one value per load node: missing offsets are drawn as zero and surplus ones
    // dropped, so x and y can't differ in length.
    s.y.resize(loads.size(), 0.0);
    p.series.push_back(std::move(s));
  }
  return p;
}

std::string Html(const FidelityResult &r) {
  const FidelityReference &ref = r.ref;
  const bool comparison = ref.offset[FID_Side].empty();
  std::string h =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Fidelity of " +
      H(Path_BaseName(ref.secondName)) +
      "</title>\n<style>\n"
      "body { font-family: sans-serif; margin: 2em; max-width: 72em; color: #111; }\n"
      "table { border-collapse: collapse; margin: 0.5em 0 1.5em 0; }\n"
      "th, td { border: 1px solid #999; padding: 0.25em 0.6em; text-align: left; }\n"
      "td.n { text-align: right; font-variant-numeric: tabular-nums; }\n"
      ".warn { border: 2px solid #c2410c; background: #fff4ec; padding: 0.6em; }\n"
      ".ok { border: 2px solid #15803d; background: #f0fdf4; padding: 0.6em; }\n"
      "figure { margin: 1em 0 2em 0; page-break-inside: avoid; break-inside: avoid; }\n"
      "svg { max-width: 100%; height: auto; }\n"
      "@media print { body { margin: 0; max-width: none; } .warn, .ok { border-width: 1px; } }\n"
      "</style>\n</head>\n<body>\n";
  h += "<h1>Fidelity of " + H(ref.secondName) + "</h1>\n";
  h += "<p>The " + std::string(comparison ? "second tire" : "table tire") + " <b>" + H(ref.secondName) +
       "</b> and " + std::string(comparison ? "the first tire" : "its source") + " <b>" + H(ref.firstName) +
       "</b> were driven through the same steady-state test rig. Each difference is " +
       std::string(comparison ? "second tire minus first tire"
                              : "table tire minus (source minus the zero-slip offset the conversion removed)") +
       ", at every load node and load midpoint, at the grid nodes, the midpoints between them and, refined, where the difference between them is largest.</p>\n";

  h += "<h2>Settings</h2>\n<table>\n";
  for (const auto &s : ref.settings) h += "<tr><th>" + H(s.first) + "</th><td>" + H(s.second) + "</td></tr>\n";
  h += "</table>\n<table>\n<tr><th>property</th><th>" + std::string(comparison ? "first tire" : "source") +
       "</th><th>" + std::string(comparison ? "second tire" : "table tire") + "</th></tr>\n";
  for (const FidelityProperty &p : ref.properties) {
    h += "<tr><th>" + H(p.name) + "</th><td>" + H(p.first) + "</td><td>" + H(p.second) + "</td></tr>\n";
  }
  h += "</table>\n";

  h += "<h2>Figures</h2>\n<table>\n<tr><th>characteristic</th><th>peak of " +
       std::string(comparison ? "A" : "the source") + "</th><th>largest difference</th>"
       "<th>% of peak</th><th>at wheel load</th><th>at slip or slip angle</th><th>at camber</th><th>RMS difference</th>"
       "<th>check points</th></tr>\n";
  // Runs to FID_Figures, which takes in the combined-slip row; the plots further down stop at
  // FID_Count. The combined row needs two coordinates for its place, slip and slip angle, while
  // the others show one in their own unit.
  for (int ch = 0; ch < FID_Figures; ++ch) {
    const FidelityFigure &f = r.figure[ch];
    const char *u = Fidelity_Unit(ch);
    h += Log_Format("<tr><th>%s</th><td class=\"n\">%.1f %s</td><td class=\"n\">%.2f %s</td><td class=\"n\">%.2f %%</td>"
                    "<td class=\"n\">%.1f N</td><td class=\"n\">%s</td><td class=\"n\">%+.2f deg</td>"
                    "<td class=\"n\">%.3f %s</td><td class=\"n\">%d</td></tr>\n",
                    Fidelity_Name(ch), f.peak, u, f.maxDiff, u, Fidelity_Percent(f.maxDiff, f.peak), f.atLoad,
                    ch == FID_Combined
                        ? Log_Format("slip %+.4f, %+.3f deg", f.atX, f.atAlpha * kRadToDeg).c_str()
                    : Fidelity_OverAngle(ch) ? Log_Format("%+.3f deg", f.atX * kRadToDeg).c_str()
                                             : Log_Format("%+.4f", f.atX).c_str(),
                    f.atCamber * kRadToDeg, f.rms, u, f.count);
  }
  h += "</table>\n<p>The largest difference is searched at every load node and load midpoint and refined between "
       "the nodes; the RMS is taken over the check points of the settings' check grid. Combined slip compares the "
       "vector (Fx, Fy) on the combined-slip grid.</p>\n";
  // With a single camber there is nothing to compare across cambers, so the paragraph is left out.
  if (ref.cambers.size() > 1) h += "<p>" + H(Fidelity_CamberText(r)) + "</p>\n";
  std::string offsets = Fidelity_OffsetsText(r);
  // Makes the text start a sentence. The cast is needed because toupper is defined only for
  // unsigned char values and EOF. On an empty text this writes the terminating null over itself.
  offsets[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(offsets[0])));
  h += "<p>" + H(offsets) + " (largest over the load nodes).</p>\n";
  // The 1 % limit is not tested here: the sentence relies on the warning being empty exactly when
  // the limit holds. If the limit changes where the warning is made, this wording must change too.
  if (r.warning.empty()) {
    h += "<p class=\"ok\">Every largest difference is within 1 % of its characteristic's peak.</p>\n";
  } else {
    h += "<p class=\"warn\"><b>Warning:</b> " + H(r.warning) + "</p>\n";
  }

  h += "<h2>Characteristics</h2>\n<p>Each plot shows " +
       std::string(comparison ? "the first tire A" : "the source") + " as a thick solid line and " +
       std::string(comparison ? "the second tire B" : "the table tire") + " as a thin "
       "dashed line of the same colour, at three wheel loads. Where the two lie on each other " +
       std::string(comparison ? "the tires agree" : "the table is faithful") + ". The dots of each colour are their difference at every check point, read on the right axis: the dots on "
       "the zero line are the grid nodes, the others the midpoints between them.</p>\n";
  for (int ch = 0; ch < FID_Count; ++ch) {
    h += "<figure>\n" + Plot_Svg(CharacteristicPlot(r, ch), kPlotWidth, kPlotHeight) + "</figure>\n";
  }
  if (!r.combined.empty()) {
    h += "<h2>Combined slip</h2>\n<p>" +
         std::string(comparison ? "" : "The table tire combines its pure-slip tables by its own law. ") +
         "Each pair of lines is one slip angle, " +
         std::string(comparison ? "A solid and B dashed" : "the source solid and the table tire dashed") +
         ", from full braking (left) to full driving (right).</p>\n<figure>\n" +
         Plot_Svg(FrictionCirclePlot(r), kPlotWidth, kPlotHeight + 60) + "</figure>\n";
  }
  // A comparison has removed no offsets, so OffsetPlot is called only for a conversion.
  if (!comparison) {
    h += "<h2>Removed offsets</h2>\n<p>What the conversion subtracted at zero slip and zero slip angle at each load "
         "node before it filled the tables; the table tire does not produce these forces.</p>\n";
    h += "<figure>\n" + Plot_Svg(OffsetPlot(r), kPlotWidth, kPlotHeight) + "</figure>\n";
  }
  h += "</body>\n</html>\n";
  return h;
}

// The text is put together by hand: each list puts its comma before every element but the first,
// so no trailing comma can arise. Strings go through JString and floating-point values through J,
// which keeps NaN and infinity, not allowed in JSON, out of the document.
std::string Json(const FidelityResult &r) {
  const FidelityReference &ref = r.ref;
  std::string j = "{\n  \"first\": " + JString(ref.firstName) + ",\n  \"second\": " + JString(ref.secondName) +
                  ",\n  \"settings\": {";
  // Setting names become object keys, so two settings of the same name would give a duplicate key.
  for (size_t i = 0; i < ref.settings.size(); ++i) {
    j += (i ? ",\n    " : "\n    ") + JString(ref.settings[i].first) + ": " + JString(ref.settings[i].second);
  }
  j += "\n  },\n  \"properties\": [";
  // Counts to FID_Properties, not to the size of the list as Html does, so the list must hold at
  // least that many entries.
  for (int k = 0; k < FID_Properties; ++k) {
    const FidelityProperty &p = ref.properties[k];
    j += std::string(k ? "," : "") + "\n    {\"name\": " + JString(p.name) + ", \"first\": " + JString(p.first) +
         ", \"second\": " + JString(p.second) + "}";
  }
  j += "\n  ],\n  \"characteristics\": [";
  for (int ch = 0; ch < FID_Figures; ++ch) {
    const FidelityFigure &f = r.figure[ch];
    // Only the pure characteristics have zero-slip offsets. For the combined figure the maxOffset
    // arrays are not read; its object ends early with the slip angle instead.
    const bool pure = ch < FID_Count;
    j += std::string(ch ? "," : "") + "\n    {\"name\": " + JString(Fidelity_Key(ch)) +
         ", \"unit\": " + JString(Fidelity_Unit(ch)) + ", \"x\": " + JString(XName(ch)) +
         ", \"x_unit\": " + JString(XUnit(ch)) + ", \"peak\": " + J(f.peak) + ", \"max_diff\": " + J(f.maxDiff) +
         ", \"max_diff_percent\": " + J(Fidelity_Percent(f.maxDiff, f.peak)) + ", \"at_load\": " + J(f.atLoad) +
         ", \"at_x\": " + J(ShownX(ch, f.atX)) + ", \"at_camber_deg\": " + J(f.atCamber * kRadToDeg) +
         ", \"at_x_node\": " + (f.atXNode ? "true" : "false") + ", \"at_load_node\": " +
         (f.atLoadNode ? "true" : "false") + ", \"rms\": " + J(f.rms) + ", \"points\": " + std::to_string(f.count) +
         ", \"searched\": " + std::to_string(f.searched) + ", \"at_cambers\": [";
    for (size_t k = 0; k < f.maxDiffAt.size(); ++k) j += std::string(k ? ", " : "") + J(f.maxDiffAt[k]);
    j += "]";
    if (!pure) {
      j += ", \"at_slip_angle\": " + J(f.atAlpha * kRadToDeg) + "}";
      continue;
    }
    j += ", \"max_offset\": " + J(r.maxOffset[ch]) + ", \"max_offset_load\": " + J(r.maxOffsetLoad[ch]) +
         ", \"max_offset_percent\": " + J(Fidelity_Percent(r.maxOffset[ch], f.peak)) + "}";
  }
  j += "\n  ],\n  \"cambers_deg\": [";
  for (size_t k = 0; k < ref.cambers.size(); ++k) j += std::string(k ? ", " : "") + J(ref.cambers[k] * kRadToDeg);
  j += "],\n  \"table_camber_deg\": " + J(ref.tableCamber * kRadToDeg) + ",\n  \"offsets\": {\"loads\": [";
  // The offset lists that follow pair with these loads by index. They are written at their own
  // length, not padded as in OffsetPlot, so the empty side-force list of a comparison comes out as
  // [].
  const std::vector<double> loads = Fidelity_Nodes(ref.load);
  for (size_t k = 0; k < loads.size(); ++k) j += std::string(k ? ", " : "") + J(loads[k]);
  j += "]";
  for (int ch = 0; ch < FID_Count; ++ch) {
    j += ", " + JString(Fidelity_Key(ch)) + ": [";
    for (size_t k = 0; k < ref.offset[ch].size(); ++k) j += std::string(k ? ", " : "") + J(ref.offset[ch][k]);
    j += "]";
  }
  // No warning is written as null rather than as an empty string, so a reader of the file can test
  // for it directly.
  j += "},\n  \"warning\": " + (r.warning.empty() ? std::string("null") : JString(r.warning)) + "\n}\n";
  return j;
}

// Ignores case. The length test comes first because the pointer would otherwise start before the
// name. For "a.HTML" and ".html" the sizes are 6 and 5, so the comparison starts at index 1, at
// ".HTML".
bool EndsWith(const std::string &name, const char *suffix) {
  const size_t n = std::strlen(suffix);
  return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, suffix) == 0;
}

}  // namespace

// Returns false after logging the reason, whichever step fails. The clash test compares file
// identity, not spelling, so a link to an input is refused as well. It knows only the reads noted
// with File_NoteRead on the calling thread, in the innermost FileReadsScope if one is open, so the
// report must be written from there.
bool Fidelity_WriteReport(const FidelityResult &r, const std::string &path) {
  // A report may replace no file the run read; it is written whole or not at all.
  if (const std::string clash = File_CheckOutputs({path}); !clash.empty()) {
    Log_Error(EC_General, "%s; nothing is written", clash.c_str());
    return false;
  }
  std::string text;
  // The suffix is settled before the target is touched, so an unsupported name leaves an existing
  // file as it was.
  if (EndsWith(path, ".html") || EndsWith(path, ".htm")) {
    text = Html(r);
  } else if (EndsWith(path, ".json")) {
    text = Json(r);
  } else {
    Log_Error(EC_General, "Can't write report '%s': the name must end in .html or .json", path.c_str());
    return false;
  }
  std::string error;
  // The text goes to a temporary file in the target's folder and is renamed over the target only
  // after it has been flushed to disk. A full disk while writing therefore leaves the earlier
  // report in place, and error holds the reason.
  if (!File_WriteWhole(path, text, &error)) {
    Log_Error(EC_General, "Can't write report '%s': %s", path.c_str(), error.c_str());
    return false;
  }
  // Logged only once the new file is in place, despite its wording.
  Log_Message("Writing fidelity report '%s'\n", path.c_str());
  return true;
}

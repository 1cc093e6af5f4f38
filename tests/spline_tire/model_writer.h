#pragma once

// Writes spline-tire model files with grid blocks for the tests.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace modelgen {

// One **MODELCOEFFICIENTS block: a channel and its grid.
struct GridBlock {
  std::string channel;            // "FXC", "FYC", "MXC" ...
  int thirdKind = 0;              // 0 inclination angle, 1 additional parameter
  std::vector<int> counts;        // nodes per dimension
  std::vector<double> first, last;
  // One function per table (f(x) with x the node coordinates).
  std::vector<std::function<double(const std::vector<double> &)>> tables;
};

inline std::string Pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

inline std::string Block(const GridBlock &b) {
  std::string t = "**MODELDEFINITION\n" + Pad(b.channel, 10) + Pad("characteristic", 30) + "N\n";
  t += "**MODELCOEFFICIENTS\n";
  t += Pad("THIRD INPUT", 12) + std::to_string(b.thirdKind) + "\n";
  t += Pad("VERSION", 8) + "1\n";
  t += Pad("NDIM", 8) + std::to_string(b.counts.size()) + "\n";
  std::string l = Pad("NODES", 8);
  for (int c : b.counts) l += std::to_string(c) + " ";
  t += l + "\n";
  char buf[64];
  l = Pad("FIRST NODE", 28);
  for (double v : b.first) {
    std::snprintf(buf, sizeof buf, "%.10g ", v);
    l += buf;
  }
  t += l + "\n";
  l = Pad("LAST NODE", 28);
  for (double v : b.last) {
    std::snprintf(buf, sizeof buf, "%.10g ", v);
    l += buf;
  }
  t += l + "\n";
  size_t n = 1;
  for (int c : b.counts) n *= c;
  for (size_t tab = 0; tab < b.tables.size(); ++tab) {
    t += std::string("TABLE ") + std::to_string(tab + 1) + "\n";
    std::string line;
    int onLine = 0, lineNo = 0;
    for (size_t i = 0; i < n; ++i) {
      // Node coordinates of value i; the last dimension varies fastest.
      std::vector<double> x(b.counts.size());
      size_t rest = i;
      for (int k = static_cast<int>(b.counts.size()) - 1; k >= 0; --k) {
        const int c = b.counts[k];
        const size_t j = rest % c;
        rest /= c;
        x[k] = c > 1 ? b.first[k] + j * (b.last[k] - b.first[k]) / (c - 1) : b.first[k];
      }
      std::snprintf(buf, sizeof buf, " %16.9e", b.tables[tab](x));
      line += buf;
      if (++onLine == 4 || i + 1 == n) {
        // The last five characters of a value line never start a value.
        std::snprintf(buf, sizeof buf, "%5d", ++lineNo);
        t += line + buf + "\n";
        line.clear();
        onLine = 0;
      }
    }
  }
  return t;
}

inline std::string ModelText(const std::vector<GridBlock> &blocks, const std::string &params = "") {
  std::string t = "! spline-tire model file written by the tests\n**MODELDEFINITION\n" +
                  Pad("MODELREF", 10) + Pad("TEV-TIRE", 40) + "4.3\n";
  if (!params.empty()) t += "**MODELPARAMETERS\n" + params;
  for (const GridBlock &b : blocks) t += Block(b);
  t += "**END\n";
  return t;
}

}  // namespace modelgen

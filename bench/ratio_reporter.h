#pragma once
// A console reporter that keeps each benchmark's time per item (from its
// items_per_second counter) and its maxrss_MB counter, so that a benchmark
// program can print its goals after the table as RATIO lines of two figures
// measured in the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      const auto items = r.counters.find("items_per_second");
      if (items != r.counters.end() && items->second.value > 0) perItem_[r.benchmark_name()] = 1 / items->second.value;
      const auto rss = r.counters.find("maxrss_MB");
      if (rss != r.counters.end()) rss_[r.benchmark_name()] = rss->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // "RATIO what: a / b" per item, with the goal (none where goal is 0, a
  // figure for comparison only); nothing when either did not run.
  void Ratio(const char *what, const std::string &a, const std::string &b, double goal) const {
    const double ta = Find(a), tb = Find(b);
    if (ta <= 0 || tb <= 0) return;
    if (goal > 0) {
      std::printf("RATIO %s: %.3f (goal at most %.3f; %.1f ns / %.1f ns)\n", what, ta / tb, goal, ta * 1e9, tb * 1e9);
    } else {
      std::printf("RATIO %s: %.3f (for comparison; %.1f ns / %.1f ns)\n", what, ta / tb, ta * 1e9, tb * 1e9);
    }
  }

  // "RATIO what: 1 - part / whole" per item: the share of whole's time that part does not take.
  void ShareOutside(const char *what, const std::string &whole, const std::string &part, double goal) const {
    const double tw = Find(whole), tp = Find(part);
    if (tw <= 0 || tp <= 0) return;
    std::printf("RATIO %s: %.3f (goal at most %.3f; %.2f ns of %.2f ns)\n", what, 1 - tp / tw, goal, (tw - tp) * 1e9,
                tw * 1e9);
  }

  // One "MEMORY" line per benchmark with a maxrss_MB counter.
  void Memory() const {
    for (const auto &[name, mb] : rss_) std::printf("MEMORY %s: %.1f MB peak\n", name.c_str(), mb);
  }

 private:
  // Names are matched by their start, so that the suffixes Google Benchmark adds do not matter.
  double Find(const std::string &start) const {
    for (const auto &[name, t] : perItem_) {
      if (name.rfind(start, 0) == 0 && (name.size() == start.size() || name[start.size()] == '/')) return t;
    }
    return 0;
  }

  std::map<std::string, double> perItem_, rss_;
};

#pragma once

// Progress of long work: on a terminal a bar on standard error, otherwise a
// log line "<what>: <n> % done" at most every kProgressInterval seconds. Work
// that ends within kProgressQuiet seconds shows nothing, so the logs of short
// runs stay as they are.

#include <chrono>
#include <string>

// Seconds before the first sign of progress.
inline constexpr double kProgressQuiet = 2.0;
// Seconds between two progress lines of the log.
inline constexpr double kProgressInterval = 5.0;

class Progress {
 public:
  // Starts the clock of the work named what (e.g. "Magic Formula fit").
  explicit Progress(std::string what);
  // Clears the bar when one was drawn.
  ~Progress();
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;

  // Notes that the fraction done (0 to 1) of the work is finished; cheap
  // enough to call for every step.
  void Update(double done);

 private:
  std::string what_;
  std::chrono::steady_clock::time_point start_;
  double lastShown_ = -1;  // seconds since the start of the last bar or line shown, -1 before the first
  int lastPercent_ = -1;
  bool terminal_;
  bool barShown_ = false;
};

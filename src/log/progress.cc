// The progress reporter: a bar redrawn in place on a terminal's standard
// error, or sparse log lines when standard error is a file or a pipe.

#include "rolbench/log/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "rolbench/log/log.h"

namespace {

// Width of the bar, characters.
constexpr int kBarWidth = 40;
// Seconds between two redraws of the bar: faster only flickers.
constexpr double kBarInterval = 0.2;

}  // namespace

Progress::Progress(std::string what)
    : what_(std::move(what)), start_(std::chrono::steady_clock::now()), terminal_(isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
  if (barShown_) std::fprintf(stderr, "\r%*s\r", kBarWidth + static_cast<int>(what_.size()) + 12, "");
}

void Progress::Update(double done) {
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (t < kProgressQuiet) return;
  const int percent = static_cast<int>(std::clamp(done, 0.0, 1.0) * 100);
  if (terminal_) {
    if (lastShown_ >= 0 && t - lastShown_ < kBarInterval) return;
    const int filled = percent * kBarWidth / 100;
    std::fprintf(stderr, "\r%s [%s%s] %3d %%", what_.c_str(), std::string(filled, '#').c_str(),
                 std::string(kBarWidth - filled, '.').c_str(), percent);
    std::fflush(stderr);
    barShown_ = true;
  } else {
    if ((lastShown_ >= 0 && t - lastShown_ < kProgressInterval) || percent == lastPercent_) return;
    Log_Message("%s: %d %% done\n", what_.c_str(), percent);
    lastPercent_ = percent;
  }
  lastShown_ = t;
}

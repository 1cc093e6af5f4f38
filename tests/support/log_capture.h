#pragma once

#include <string>

#include "rolbench/log/log.h"

// Captures the log output of one test: installs a fresh log (counters and
// warning limits) as the thread's log, collects every line in `text` and
// puts the previous log back when it goes out of scope.
struct LogCapture {
  std::string text;

  LogCapture() : context_(&LogCapture::Append, this), scope_(context_) { Log_Init(); }
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;

  // Returns what was captured so far and starts afresh.
  std::string Take() {
    std::string t;
    t.swap(text);
    return t;
  }

 private:
  static void Append(void *ctx, const char *s, size_t n) {
    static_cast<LogCapture *>(ctx)->text.append(s, n);
  }

  LogContext context_;
  LogScope scope_;
};

#pragma once

#include <string>

#include "rolbench/log/log.h"

// Captures the log output of one test: starts the log afresh (counters and
// warning limits), collects every line in `text` and restores standard
// output when it goes out of scope.
struct LogCapture {
  std::string text;

  LogCapture() {
    Log_Reset();
    Log_Init();
    Log_SetSink(&LogCapture::Append, this);
  }
  ~LogCapture() { Log_SetSink(nullptr, nullptr); }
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
};

#pragma once

// Outcome of a caller API call, and the log of the call that fills it: the
// system reports failures as log lines, which a call returns to its caller
// instead of printing them.

#include <string>

#include "rolbench/log/log.h"

namespace rolbench {

// What a call returns.
struct Status {
  int code = 0;         // 0 success; negative failure (each entry point names its codes)
  std::string message;  // the error lines the log reported during the call, without "ERROR", one per line
  std::string log;      // everything the log wrote during the call, as it would have printed it

  bool ok() const { return code == 0; }
};

// The log of one call: while it lives it is the calling thread's log, with
// counters and warning limits of its own, and collects every line instead of
// printing it. At its end the previous log is put back; when that one writes
// to someone's own sink (an outer capture, a test), the collected text is
// handed on to that sink.
class CallLog {
 public:
  CallLog();
  ~CallLog();
  CallLog(const CallLog &) = delete;
  CallLog &operator=(const CallLog &) = delete;

  // True when the call's log has reported an error.
  bool Failed() const;

  // The status of the call: code as given, except that a code of 0 becomes
  // -1 when an error was reported; message and log from the collected text.
  Status Finish(int code) const;

 private:
  static void Append(void *ctx, const char *text, size_t len);

  std::string text_;
  LogSink prevSink_;
  void *prevCtx_;
  LogContext context_;
  LogScope scope_;
};

}  // namespace rolbench

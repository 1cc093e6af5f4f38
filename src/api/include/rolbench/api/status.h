#pragma once

// Outcome of a caller API call, and the capture of the log that fills it: the
// system reports failures as log lines, which a call returns to its caller
// instead of printing them.

#include <string>

namespace rolbench {

// What a call returns.
struct Status {
  int code = 0;         // 0 success; negative failure (each entry point names its codes)
  std::string message;  // the error lines the log reported during the call, without "ERROR", one per line
  std::string log;      // everything the log wrote during the call, as it would have printed it

  bool ok() const { return code == 0; }
};

// Takes over the log's output while it lives: collects every line instead of
// printing it and notes the error count, so that a call can tell whether
// anything failed. At its end the previous sink is put back; when that was
// someone's own sink (an outer capture, a test), the collected text is handed
// on to it.
class CallLog {
 public:
  CallLog();
  ~CallLog();
  CallLog(const CallLog &) = delete;
  CallLog &operator=(const CallLog &) = delete;

  // True when the log has reported an error since the capture began.
  bool Failed() const;

  // The status of the call: code as given, except that a code of 0 becomes
  // -1 when an error was reported; message and log from the captured text.
  Status Finish(int code) const;

 private:
  static void Append(void *ctx, const char *text, size_t len);

  std::string text_;
  long nErrorStart_;
  void (*prevSink_)(void *, const char *, size_t);
  void *prevCtx_;
};

}  // namespace rolbench

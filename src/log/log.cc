/*
 * Errors and warnings pass through Report, which looks up the class, applies its action and
 * warning limit, raises a counter and emits the finished text at once. Plain messages instead
 * gather in a shared line buffer until one ends in a newline. Both paths end in Emit, which hands
 * the text to the installed sink or to stdout. The class table is built on the first report if
 * Log_Init has not run.
 */
#include "rolbench/log/log.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

long nError = 0;
long nWarn = 0;
long nLog = 0;

namespace {

constexpr int kClassCount = 36;
constexpr size_t kTextMax = 2047;    // longest formatted text
constexpr size_t kClassTextMax = 79;  // longest class text kept

struct ErrorClass {
  int action = EA_None;
  double interval = 5.0;  // warning-limit window, s
  int count = 3;          // warnings allowed per window
  int n = 0;              // warnings in the current window
  double tLast = 0.0;     // start of the current window, s
  std::string text;
};

struct LogState {
  std::vector<ErrorClass> classes;
  std::string line;        // plain text not yet completed by a newline
  double logTime = 0.0;    // never advanced in this system
  LogSink sink = nullptr;
  void *sinkCtx = nullptr;
};

LogState &State() {
  static LogState state;
  return state;
}

void Emit(const std::string &text) {
  // The sink gets a pointer and a length that hold only during the call, so it must copy what it
  // keeps.
  LogState &s = State();
  if (s.sink != nullptr) {
    s.sink(s.sinkCtx, text.data(), text.size());
  } else {
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
  }
}

std::string Format(const char *fmt, va_list ap) __attribute__((format(printf, 1, 0)));

// Cuts the result at kTextMax characters and uses up ap.
std::string Format(const char *fmt, va_list ap) {
  char buf[kTextMax + 1];
  vsnprintf(buf, sizeof buf, fmt, ap);
  return buf;
}

void DefineClass(int number, int action, const char *text) {
  ErrorClass &c = State().classes[number];
  c.action = action;
  c.text = std::string(text).substr(0, kClassTextMax);
}

void Report(int errClass, bool isError, const char *fmt, va_list ap) __attribute__((format(printf, 3, 0)));

void Report(int errClass, bool isError, const char *fmt, va_list ap) {
  LogState &s = State();
  if (s.classes.empty()) Log_Init();
  std::string out;
  // Classes 8 to 35 exist but keep EA_None, so they are remapped just like numbers out of range.
  // The notice goes out with the report and is not counted in nWarn.
  if (errClass < 0 || errClass >= kClassCount || s.classes[errClass].action == EA_None) {
    char head[96];
    snprintf(head, sizeof head, "WARNING\tUndefined error class %d mapped to EC_General\n", errClass);
    out = head;
    errClass = EC_General;
  }
  ErrorClass &c = s.classes[errClass];
  if (c.action == EA_Ignore) return;
  if (isError && c.action == EA_Warn) isError = false;

  bool tooMany = false;
  if (!isError) {
    if (s.logTime - c.tLast > c.interval) {
      c.n = 0;
      c.tLast = s.logTime;
    }
    // With the default count of 3, the fourth warning of a class becomes an error and adds the
    // "Too many warnings" line; the fifth is an error without that line.
    c.n++;
    if (c.n > c.count) {
      isError = true;
      tooMany = c.n == c.count + 1;
    }
  }

  std::string text = fmt != nullptr ? Format(fmt, ap) : std::to_string(errClass);
  if (isError) {
    nError++;
    out += "ERROR\t\t" + text + "\n";
  } else {
    nWarn++;
    out += "WARNING\t\t" + text + "\n";
  }
  if (tooMany) out += "ERROR\t\tToo many warnings\n";
  Emit(out);
}

}  // namespace

void Log_Init() {
  // The counters restart on every call, even when the class table is kept.
  nError = nWarn = nLog = 0;
  LogState &s = State();
  if (!s.classes.empty()) return;
  s.classes.assign(kClassCount, ErrorClass{});
  DefineClass(0, EA_Abort, "General");
  DefineClass(1, EA_Abort, "Initialization");
  DefineClass(2, EA_Abort, "Simulation");
  DefineClass(3, EA_Abort, "CycleTime");
  DefineClass(4, EA_Abort, "Engine stalled");
  DefineClass(5, EA_Abort, "Trailer Articulation Angle");
  DefineClass(6, EA_Warn, "Data Storage");
  DefineClass(7, EA_Ignore, "Run over pylon");
}

void Log_Error(int errClass, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Report(errClass, true, fmt, ap);
  va_end(ap);
}

void Log_Warning(int errClass, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Report(errClass, false, fmt, ap);
  va_end(ap);
}

void Log_Message(const char *fmt, ...) {
  LogState &s = State();
  nLog++;
  va_list ap;
  va_start(ap, fmt);
  std::string text = Format(fmt, ap);
  va_end(ap);
  // With 2000 characters pending, a text of 100 would pass 2047, so the pending part goes out
  // first, without a newline.
  if (s.line.size() + text.size() > kTextMax) {
    Emit(s.line);
    s.line.clear();
  }
  if (s.line.empty() && (text.empty() || text[0] != '\t')) s.line = "\t\t";
  s.line += text;
  // Only a newline at the very end completes the line; one inside the text does not.
  if (!s.line.empty() && s.line.back() == '\n') {
    Emit(s.line);
    s.line.clear();
  }
}

// Drops pending text unwritten but keeps the sink.
void Log_Reset() {
  State().classes.clear();
  State().line.clear();
}

void Log_Flush() { fflush(stdout); }

void Log_SetSink(LogSink sink, void *ctx) {
  State().sink = sink;
  State().sinkCtx = ctx;
}

void Log_GetSink(LogSink *sink, void **ctx) {
  *sink = State().sink;
  *ctx = State().sinkCtx;
}

std::string Log_VFormat(const char *fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  // Measuring consumes an argument list, so it runs on a copy and leaves ap for the real write.
  const int n = vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) vsnprintf(text.data(), text.size() + 1, fmt, ap);
  return text;
}

std::string Log_Format(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = Log_VFormat(fmt, ap);
  va_end(ap);
  return text;
}

/*
 * Turns errors, warnings and plain messages into text and counts them in the calling thread's
 * LogContext. Log_Error and Log_Warning format their arguments and pass through Report to
 * ReportText, where the error class decides severity; Log_Message goes to MessageText, which
 * buffers until a newline. Both paths end either in Emit or, for a recording context, in its entry
 * list, which Log_Replay later feeds through the same two functions. State is reached through
 * Log_Current, so threads with separate contexts share only standard output.
 */
#include "rolbench/log/log.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kClassCount = 36;
constexpr size_t kTextMax = 2047;    // longest formatted text
constexpr size_t kClassTextMax = 79;  // longest class text kept

// Null means no LogScope is active on this thread, and Log_Current then falls back to ThreadOwn.
thread_local LogContext *t_current = nullptr;

LogContext &ThreadOwn() {
  thread_local LogContext own;
  return own;
}

void Emit(LogContext &s, const std::string &text) {
  if (s.sink != nullptr) {
    s.sink(s.sinkCtx, text.data(), text.size());
  } else {
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
  }
}

std::string Format(const char *fmt, va_list ap) __attribute__((format(printf, 1, 0)));

std::string Format(const char *fmt, va_list ap) {
  // One byte more than kTextMax leaves room for the terminator, so vsnprintf cuts longer text at
  // 2047 characters.
  char buf[kTextMax + 1];
  vsnprintf(buf, sizeof buf, fmt, ap);
  return buf;
}

void DefineClass(LogContext &s, int number, int action, const char *text) {
  LogContext::ErrorClass &c = s.classes[number];
  c.action = action;
  c.text = std::string(text).substr(0, kClassTextMax);
}

void MakeClasses(LogContext &s) {
  // Entries 8 to 35 keep EA_None, so ReportText treats them as undefined and maps them to
  // EC_General.
  s.classes.assign(kClassCount, LogContext::ErrorClass{});
  DefineClass(s, 0, EA_Abort, "General");
  DefineClass(s, 1, EA_Abort, "Initialization");
  DefineClass(s, 2, EA_Abort, "Simulation");
  DefineClass(s, 3, EA_Abort, "CycleTime");
  DefineClass(s, 4, EA_Abort, "Engine stalled");
  DefineClass(s, 5, EA_Abort, "Trailer Articulation Angle");
  DefineClass(s, 6, EA_Warn, "Data Storage");
  DefineClass(s, 7, EA_Ignore, "Run over pylon");
}

// Reports the formatted text; a null text reports the class number.
void ReportText(int errClass, bool isError, const std::string *given) {
  LogContext &s = Log_Current();
  if (s.classes.empty()) MakeClasses(s);
  const int asGiven = errClass;
  std::string out;
  if (errClass < 0 || errClass >= kClassCount || s.classes[errClass].action == EA_None) {
    char head[96];
    snprintf(head, sizeof head, "WARNING\tUndefined error class %d mapped to EC_General\n", errClass);
    out = head;
    errClass = EC_General;
  }
  LogContext::ErrorClass &c = s.classes[errClass];
  // Returns before any counting or recording, so an ignored error does not move Log_ErrorCount
  // either.
  if (c.action == EA_Ignore) return;
  // Kept before demotion and the warning limit change isError: a recording stores the severity the
  // caller gave, and replay applies both rules again in the target context.
  const bool asError = isError;
  if (isError && c.action == EA_Warn) isError = false;

  bool tooMany = false;
  if (!isError) {
    if (s.logTime - c.tLast > c.interval) {
      c.n = 0;
      c.tLast = s.logTime;
    }
    c.n++;
    // With the default count of 3, warnings one to three stay warnings, the fourth becomes an
    // error and adds the "Too many warnings" line, and the fifth and later are errors without it.
    if (c.n > c.count) {
      isError = true;
      tooMany = c.n == c.count + 1;
    }
  }

  const std::string text = given != nullptr ? *given : std::to_string(errClass);
  if (isError) {
    s.nError++;
  } else {
    s.nWarn++;
  }
  if (s.recording != nullptr) {
    s.recording->push_back(LogEntry{asError ? LogEntry::Error : LogEntry::Warning, asGiven, text});
    return;
  }
  out += (isError ? "ERROR\t\t" : "WARNING\t\t") + text + "\n";
  if (tooMany) out += "ERROR\t\tToo many warnings\n";
  Emit(s, out);
}

void Report(int errClass, bool isError, const char *fmt, va_list ap) __attribute__((format(printf, 3, 0)));

void Report(int errClass, bool isError, const char *fmt, va_list ap) {
  if (fmt == nullptr) {
    ReportText(errClass, isError, nullptr);
    return;
  }
  const std::string text = Format(fmt, ap);
  ReportText(errClass, isError, &text);
}

void MessageText(const std::string &text) {
  LogContext &s = Log_Current();
  s.nLog++;
  if (s.recording != nullptr) {
    s.recording->push_back(LogEntry{LogEntry::Message, 0, text});
    return;
  }
  // Pending text that would outgrow the limit is written without a newline; what follows then
  // starts as a new piece with its own indent.
  if (s.line.size() + text.size() > kTextMax) {
    Emit(s, s.line);
    s.line.clear();
  }
  if (s.line.empty() && (text.empty() || text[0] != '\t')) s.line = "\t\t";
  s.line += text;
  // Only a newline at the very end completes the line; one in the middle stays buffered with the
  // rest.
  if (!s.line.empty() && s.line.back() == '\n') {
    Emit(s, s.line);
    s.line.clear();
  }
}

}  // namespace

LogContext::LogContext(LogSink sinkFunc, void *ctx) : sink(sinkFunc), sinkCtx(ctx) {}

LogContext LogContext::Recording(std::vector<LogEntry> *entries) {
  LogContext c;
  c.recording = entries;
  return c;
}

// Stores only the address, so the context must outlive the scope.
LogScope::LogScope(LogContext &context) : previous_(t_current) { t_current = &context; }

LogScope::~LogScope() { t_current = previous_; }

LogContext &Log_Current() { return t_current != nullptr ? *t_current : ThreadOwn(); }

long Log_ErrorCount() { return Log_Current().nError; }
long Log_WarningCount() { return Log_Current().nWarn; }
long Log_MessageCount() { return Log_Current().nLog; }

void Log_Init() {
  LogContext &s = Log_Current();
  s.nError = s.nWarn = s.nLog = 0;
  // An existing table keeps its warning counts, so the limit carries on across Log_Init unless
  // Log_Reset came first.
  if (s.classes.empty()) MakeClasses(s);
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
  va_list ap;
  va_start(ap, fmt);
  const std::string text = Format(fmt, ap);
  va_end(ap);
  MessageText(text);
}

size_t Log_Replay(const std::vector<LogEntry> &entries, bool stopAtError) {
  size_t n = 0;
  for (const LogEntry &e : entries) {
    const long before = Log_ErrorCount();
    if (e.kind == LogEntry::Message) {
      MessageText(e.text);
    } else {
      ReportText(e.errClass, e.kind == LogEntry::Error, &e.text);
    }
    n++;
    // Comparing counts also catches a recorded warning that the limit here turns into an error;
    // that entry is included in n.
    if (stopAtError && Log_ErrorCount() != before) break;
  }
  return n;
}

void Log_Reset() {
  Log_Current().classes.clear();
  Log_Current().line.clear();
}

void Log_Flush() { fflush(stdout); }

void Log_SetSink(LogSink sink, void *ctx) {
  Log_Current().sink = sink;
  Log_Current().sinkCtx = ctx;
}

void Log_GetSink(LogSink *sink, void **ctx) {
  *sink = Log_Current().sink;
  *ctx = Log_Current().sinkCtx;
}

std::string Log_VFormat(const char *fmt, va_list ap) {
  va_list copy;
  // The measuring pass uses up its argument list, so it runs on a copy and leaves ap for the
  // second pass.
  va_copy(copy, ap);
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

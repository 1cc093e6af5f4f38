#pragma once

// Log: every message of the system goes through here. Plain lines, warnings
// and errors are written to standard output (or to a sink a caller installs).
// Warnings and errors are raised in an error class whose action decides what
// they do, and whose warning limit turns repeated warnings into errors.
//
// The log belongs to the call that writes it: a LogContext holds the
// counters, the class table with its warning counts, the pending plain text
// and the sink, and a LogScope installs one as the log of the calling thread
// for the scope's lifetime. A thread without an installed context writes to
// a context of its own on standard output. Callers detect failures by
// comparing Log_ErrorCount() before and after an operation.

#include <cstdarg>
#include <cstddef>
#include <string>
#include <vector>

// Built-in error classes.
enum {
  EC_General = 0,
  EC_Init = 1,
  EC_Sim = 2,
  EC_CycleTime = 3,
};

// Actions of an error class.
enum {
  EA_None = 0,    // class not defined
  EA_Abort = 2,   // counts as an error; nothing else in this system
  EA_Warn = 6,    // errors of the class are demoted to warnings
  EA_Ignore = 7,  // messages of the class are dropped
};

// Receives every finished piece of output (len bytes, not null-terminated).
using LogSink = void (*)(void *ctx, const char *text, size_t len);

// What a recording context keeps of one call, to hand it on later.
struct LogEntry {
  enum Kind { Error, Warning, Message } kind;
  int errClass;      // as the caller gave it (Error and Warning)
  std::string text;  // the formatted text
};

// The log of one call. Not copyable; used by one thread at a time.
class LogContext {
 public:
  // Writes to standard output, or to the sink when one is given.
  explicit LogContext(LogSink sink = nullptr, void *sinkCtx = nullptr);

  // A context that writes nothing but keeps every error, warning and message
  // in *entries (in order) for Log_Replay, counting them as it goes (with the
  // warning limit), so that work on another thread can tell its own failures.
  static LogContext Recording(std::vector<LogEntry> *entries);

  LogContext(LogContext &&) = default;
  LogContext &operator=(LogContext &&) = default;

  struct ErrorClass {
    int action = EA_None;
    double interval = 5.0;  // warning-limit window, s
    int count = 3;          // warnings allowed per window
    int n = 0;              // warnings in the current window
    double tLast = 0.0;     // start of the current window, s
    std::string text;
  };

  long nError = 0;  // errors reported
  long nWarn = 0;   // warnings reported
  long nLog = 0;    // Log_Message calls
  std::vector<ErrorClass> classes;  // empty until first used
  std::string line;                 // plain text not yet completed by a newline
  double logTime = 0.0;             // never advanced in this system
  LogSink sink = nullptr;
  void *sinkCtx = nullptr;
  std::vector<LogEntry> *recording = nullptr;  // set: keep instead of writing
};

// Installs a context as the calling thread's log until the scope ends, then
// puts the previous one back. Scopes nest.
class LogScope {
 public:
  explicit LogScope(LogContext &context);
  ~LogScope();
  LogScope(const LogScope &) = delete;
  LogScope &operator=(const LogScope &) = delete;

 private:
  LogContext *previous_;
};

// The calling thread's log: the innermost installed context, else the
// thread's own one on standard output.
LogContext &Log_Current();

// Counters of the calling thread's log since its Log_Init.
long Log_ErrorCount();    // errors reported
long Log_WarningCount();  // warnings reported
long Log_MessageCount();  // Log_Message calls

// Remembers the error count when it is made; Moved() tells whether an error
// has been reported since, the way operations detect their own failures.
struct LogErrorMark {
  long start = Log_ErrorCount();
  bool Moved() const { return Log_ErrorCount() != start; }
};

// Zeroes the counters and creates the class table with its built-in classes
// when it does not exist yet.
void Log_Init();

// Formats the text (cut to 2047 characters) and reports it as an error of
// the class; a null format reports the class number.
void Log_Error(int errClass, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Formats the text and reports it as a warning of the class.
void Log_Warning(int errClass, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Formats the text and appends it to the plain log; a line is written when it
// is completed by a newline.
void Log_Message(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Reports the kept entries of a recording context in the calling thread's
// log, in order, as if they were reported here now (so the warning limit
// counts them here). With stopAtError, stops after the first entry that
// becomes an error here; returns the number of entries reported.
size_t Log_Replay(const std::vector<LogEntry> &entries, bool stopAtError);

// Formats the text like printf and returns it whole, without a length limit.
std::string Log_Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Log_Format over an argument list the caller has started (and ends).
std::string Log_VFormat(const char *fmt, va_list ap) __attribute__((format(printf, 1, 0)));

// Flushes standard output.
void Log_Flush();

// Forgets the class table with its warning counts and the pending text of
// the calling thread's log, so that the next Log_Init starts afresh.
void Log_Reset();

// Sends all later output of the calling thread's log to the sink instead of
// standard output; a null sink restores standard output. Pending plain text
// stays buffered.
void Log_SetSink(LogSink sink, void *ctx);

// Hands out the sink and context of the calling thread's log (null, null for
// standard output), so that a caller that installs its own can put them back.
void Log_GetSink(LogSink *sink, void **ctx);

#pragma once

// Log: every message of the system goes through here. Plain lines, warnings
// and errors are written to standard output (or to a sink a test installs).
// Warnings and errors are raised in an error class whose action decides what
// they do, and whose warning limit turns repeated warnings into errors.
// Callers detect failures by comparing nError before and after an operation.

#include <cstdarg>
#include <cstddef>
#include <string>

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

// Counters since Log_Init.
extern long nError;  // errors reported
extern long nWarn;   // warnings reported
extern long nLog;    // Log_Message calls

// Remembers the error count when it is made; Moved() tells whether an error
// has been reported since, the way operations detect their own failures.
struct LogErrorMark {
  long start = nError;
  bool Moved() const { return nError != start; }
};

// Receives every finished piece of output (len bytes, not null-terminated).
using LogSink = void (*)(void *ctx, const char *text, size_t len);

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

// Formats the text like printf and returns it whole, without a length limit.
std::string Log_Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Log_Format over an argument list the caller has started (and ends).
std::string Log_VFormat(const char *fmt, va_list ap) __attribute__((format(printf, 1, 0)));

// Flushes standard output.
void Log_Flush();

// Forgets the class table with its warning counts, so that the next Log_Init
// starts as in a fresh process. Used by tests that run in one process.
void Log_Reset();

// Sends all later output to the sink instead of standard output; a null sink
// restores standard output. Pending plain text stays buffered.
void Log_SetSink(LogSink sink, void *ctx);

// Hands out the sink and context in use (null, null for standard output), so
// that a caller that installs its own can put them back.
void Log_GetSink(LogSink *sink, void **ctx);

#pragma once

// TevTire, the spline-tire library: library-wide message output, error flag
// and the exception that stands for ending the process. The library never
// writes to the log; it reports through a message function the caller
// supplies, with the numeric levels below.

#include <cstdarg>

// Message levels of the library.
enum {
  TM_Info = 0,       // information line
  TM_Fragment = 1,   // text fragment without line end
  TM_Message = 2,    // message
  TM_Warning = 100,  // warning
  TM_Fatal = 101,    // fatal error
  TM_Error = 200,    // error
};

// Receives every message of the library: level, printf format and arguments.
using TireMsgFunc = void (*)(int level, const char *fmt, va_list ap);

// Thrown where the library ends the process (unreadable measurement files, a
// block without force channel, a failed fitting ladder), after its fatal
// message. The program's main catches it and finishes its end of run (removes
// its temporary files, flushes the log) before it exits with `status` (1).
struct st_Exit {
  int status;  // exit status of the process
};

// Sets the message function for the whole library; null drops all messages.
void TevTire_SetMsgFunc(TireMsgFunc func);

// The message function set last, or null.
TireMsgFunc TevTire_GetMsgFunc();

// Hands a message to the message function, when one is set.
void TevTire_Msg(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// The library's own printer on standard output: levels above 1 get an empty
// line and a title line ("WARNING of TevTire:" ...) before the text, levels
// of 2 and above an empty line after it; level 1 text is written unchanged.
void TevTire_Print(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// The library's error flag: 0, or 101 after a reading step found a fault
// (tabs, blanks in channel names, unknown units) that refuses the tire.
int TevTire_ErrFlag();
void TevTire_SetErrFlag(int value);
void TevTire_ClearErrFlag();

// Throws st_Exit with the status; the fatal message has been given before.
[[noreturn]] void TevTire_Exit(int status);

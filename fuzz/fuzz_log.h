#pragma once

#include "fuzz_support.h"
#include "rolbench/log/log.h"

// Starts the log afresh with its output dropped, so fuzzing runs are not
// slowed by it: counters zeroed and the class table made anew, so that the
// warning counts of earlier inputs turn no warning of this one into an error.
inline void FuzzSilentLog() {
  Log_Reset();
  Log_Init();
  Log_SetSink(FuzzDiscardLog, nullptr);
}

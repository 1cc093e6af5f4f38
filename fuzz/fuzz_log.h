#pragma once

#include "fuzz_support.h"
#include "rolbench/log/log.h"

// Starts the log afresh (counters zeroed) with its output dropped, so fuzzing
// runs are not slowed by it.
inline void FuzzSilentLog() {
  Log_Init();
  Log_SetSink(FuzzDiscardLog, nullptr);
}

#pragma once

// Helpers shared by the fuzz targets: a silent log and a scratch file per
// process for the parsers that read from a path.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "rolbench/log/log.h"

// Log sink that discards the output, so fuzzing runs are not slowed by it.
inline void FuzzDiscardLog(void *, const char *, size_t) {}

// Starts the log afresh (counters zeroed) with its output dropped.
inline void FuzzSilentLog() {
  Log_Init();
  Log_SetSink(FuzzDiscardLog, nullptr);
}

// Returns a scratch path for this process, in memory (/dev/shm) where possible.
inline std::string FuzzScratchPath(const std::string &tag) {
  const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/" + tag + "_" + std::to_string(getpid());
}

// Writes the input bytes to the path; false when the file cannot be written.
inline bool FuzzWriteFile(const std::string &path, const uint8_t *data, size_t size) {
  FILE *fp = fopen(path.c_str(), "wb");
  if (fp == nullptr) return false;
  const bool ok = fwrite(data, 1, size, fp) == size;
  return fclose(fp) == 0 && ok;
}

#pragma once

// Helpers shared by the fuzz targets: a log sink that drops everything, a
// silent message function for the spline-tire library (which has no log of
// its own) and a scratch file per process for the parsers that read from a
// path. The log's own start-up is in fuzz_log.h.

#include <unistd.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Log sink that discards the output, so fuzzing runs are not slowed by it.
inline void FuzzDiscardLog(void *, const char *, size_t) {}

// Message function of the spline-tire library: formats every message, so that
// formats and arguments are exercised, and drops it.
__attribute__((format(printf, 2, 0))) inline void FuzzDropMessage(int, const char *fmt, va_list ap) {
  char buf[4096];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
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

// The price of an output that is never half-written: a staged write (a new
// file beside the target, flushed to the disk, renamed over the target with
// its folder locked) against the floor, the same bytes written over the
// target in place, and against the same plain write followed by fsync, which
// is what durability alone costs. Both sizes of the conversion's outputs:
// the default table file (65972 bytes) and a parameter set (about 1 KB).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "rolbench/fileio/fileio.h"

namespace {

namespace fs = std::filesystem;

const std::string &Target() {
  static const std::string path = [] {
    const fs::path dir = fs::temp_directory_path() / ("rolbench_fileio_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    return (dir / "T.rt.bin").string();
  }();
  return path;
}

void PlainWrite(benchmark::State &state, bool sync) {
  const std::string data(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    const int fd = open(Target().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || !File_WriteAll(fd, data.data(), data.size()) || (sync && fsync(fd) != 0)) {
      state.SkipWithError("plain write failed");
    }
    if (fd >= 0) close(fd);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_PlainWrite(benchmark::State &state) { PlainWrite(state, false); }
void BM_PlainWriteSynced(benchmark::State &state) { PlainWrite(state, true); }

void BM_StagedWrite(benchmark::State &state) {
  const std::string data(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    std::string error;
    StagedFile f;
    if (!f.Open(Target(), &error) || !f.Write(data, &error) || !f.Finish(&error) ||
        !StagedFile_Commit({&f}, &error)) {
      state.SkipWithError(error.c_str());
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_PlainWrite)->Arg(1024)->Arg(65972);
BENCHMARK(BM_PlainWriteSynced)->Arg(1024)->Arg(65972);
BENCHMARK(BM_StagedWrite)->Arg(1024)->Arg(65972);

// The folder goes with the program.
struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    fs::remove_all(fs::path(Target()).parent_path(), ec);
  }
} cleanup;

}  // namespace

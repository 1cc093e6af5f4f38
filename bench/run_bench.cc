// The main job, the default conversion of the bundled Linear tire with its
// fidelity check, on one thread and on the cores the process may use: the
// ratio of the two is what the thread pool gains.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "rolbench/framework/parallel.h"
#include "rolbench/log/log.h"
#include "rolbench/run/run.h"

namespace {

void DiscardLog(void *, const char *, size_t) {}

void MainJob(benchmark::State &state) {
  const int threads = static_cast<int>(state.range(0));
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "rolbench_run_bench";
  std::filesystem::create_directories(dir);
  RunRequest r = Run_DefaultRequest();
  r.input = std::string(ROLBENCH_SOURCE_DIR) + "/examples/linear_205_55R16.tire";
  r.out = (dir / "linear.rt").string();
  r.threads = threads > 0 ? threads : Parallel_Cores();
  r.args = {"rolbench", "-convert", "-of", *r.out, r.input};
  for (auto _ : state) {
    LogContext log(DiscardLog, nullptr);
    const LogScope scope(log);
    if (Run_Execute(r) != 0) state.SkipWithError("the conversion failed");
  }
  state.counters["threads"] = r.threads;
  std::filesystem::remove_all(dir);
}

}  // namespace

// 1: one thread; 0: the cores the process may use.
BENCHMARK(MainJob)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

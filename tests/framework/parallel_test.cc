// Jobs on a pool of threads: the results and the log are those of the jobs
// run one after another, whatever the number of threads.

#include "rolbench/framework/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.h"

namespace {

// Job j logs a line, a warning every third job, and fails where asked.
bool Job(size_t j, size_t failAt, std::vector<int> *done) {
  Log_Message("job %zu\n", j);
  if (j % 3 == 2) Log_Warning(EC_Sim, "warning of job %zu", j);
  if (j == failAt) {
    Log_Error(EC_General, "job %zu failed", j);
    return false;
  }
  (*done)[j] = 1;
  return true;
}

// The log and outcome of running n jobs on the threads.
struct Outcome {
  bool ok;
  std::string log;
  long errors;
};

Outcome RunJobs(int threads, size_t n, size_t failAt) {
  LogCapture capture;
  std::vector<int> done(n, 0);
  const bool ok = Parallel_Run(threads, n, [&](size_t j, int) { return Job(j, failAt, &done); });
  return Outcome{ok, capture.text, Log_ErrorCount()};
}

}  // namespace

TEST(ParallelThreads, TheLogIsThatOfOneThreadForAnyNumberOfThreads) {
  // Job 20 of 40 fails; the warning limit (3 per class) turns the 4th warning into an error first.
  for (size_t failAt : {size_t{100}, size_t{20}, size_t{0}}) {
    const Outcome one = RunJobs(1, 40, failAt);
    for (int threads : {2, 3, 8}) {
      const Outcome many = RunJobs(threads, 40, failAt);
      EXPECT_EQ(many.ok, one.ok) << threads << " threads, failure at " << failAt;
      EXPECT_EQ(many.log, one.log) << threads << " threads, failure at " << failAt;
      EXPECT_EQ(many.errors, one.errors) << threads << " threads, failure at " << failAt;
    }
  }
  // By hand: jobs 2, 5 and 8 warn, job 11's warning is the 4th and fails the run there.
  const Outcome one = RunJobs(1, 40, 100);
  EXPECT_FALSE(one.ok);
  EXPECT_NE(one.log.find("WARNING\t\twarning of job 8\n\t\tjob 9\n"), std::string::npos) << one.log;
  EXPECT_NE(one.log.find("ERROR\t\twarning of job 11\nERROR\t\tToo many warnings\n"), std::string::npos) << one.log;
  EXPECT_EQ(one.log.find("job 12"), std::string::npos) << one.log;
}

TEST(ParallelThreads, EveryJobRunsOnceAndWorkersAreDistinct) {
  LogCapture capture;
  constexpr size_t n = 200;
  std::vector<std::atomic<int>> runs(n);
  std::vector<std::thread::id> byWorker(4);
  std::atomic<bool> clash{false};
  std::vector<std::atomic<int>> busy(4);
  ASSERT_TRUE(Parallel_Run(4, n, [&](size_t j, int worker) {
    // One job at a time per worker: its resources are its own.
    if (busy[worker].fetch_add(1) != 0) clash = true;
    runs[j]++;
    busy[worker]--;
    return true;
  }));
  for (size_t j = 0; j < n; ++j) EXPECT_EQ(runs[j].load(), 1) << j;
  EXPECT_FALSE(clash);
}

TEST(ParallelThreads, AnExceptionComesBackAfterTheMessagesBeforeIt) {
  for (int threads : {1, 4}) {
    LogCapture capture;
    EXPECT_THROW(Parallel_Run(threads, 10,
                              [](size_t j, int) {
                                Log_Message("job %zu\n", j);
                                if (j == 5) throw std::runtime_error("stop");
                                return true;
                              }),
                 std::runtime_error);
    EXPECT_NE(capture.text.find("\t\tjob 5\n"), std::string::npos) << capture.text;
    EXPECT_EQ(capture.text.find("job 6"), std::string::npos) << capture.text;
  }
}

TEST(ParallelThreads, CountsOfTheRequest) {
  EXPECT_GE(Parallel_Cores(), 1);
  EXPECT_EQ(Parallel_Threads(3), 3);
  EXPECT_EQ(Parallel_Threads(0), Parallel_Cores());
}

/*
 * Worker threads take job numbers from one shared counter, and each job records its log and
 * outcome in its own record. After the join, the calling thread walks the records in job order and
 * replays their messages up to the first failure. The tire holders supply the jobs: a template
 * makes one tire and hands out copies, and a fresh tire owns its copy until it is destroyed.
 */
#include "rolbench/framework/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "rolbench/log/log.h"

int Parallel_Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  // hardware_concurrency may return 0 when the count is unknown.
  return std::max(1u, std::thread::hardware_concurrency());
}

int Parallel_Threads(int n) { return n >= 1 ? n : Parallel_Cores(); }

namespace {

// What one job left for the caller.
struct JobRecord {
  std::vector<LogEntry> log;
  std::exception_ptr thrown;
  bool ok = false;
  bool ran = false;
};

}  // namespace

bool Parallel_Run(int threads, size_t nJobs, const std::function<bool(size_t job, int worker)> &job) {
  // 8 threads for 3 jobs give 3; no jobs give 0, which takes the serial path and returns true.
  const size_t nThreads = std::min(static_cast<size_t>(std::max(threads, 1)), nJobs);
  if (nThreads <= 1) {
    const LogErrorMark mark;
    for (size_t j = 0; j < nJobs; ++j) {
      if (!job(j, 0) || mark.Moved()) return false;
    }
    return true;
  }

  std::vector<JobRecord> records(nJobs);
  std::atomic<size_t> next{0};
  // The first failed job: later ones need not run, as a run one after another would not reach them.
  std::atomic<size_t> firstFailed{nJobs};
  auto work = [&](int worker) {
    for (;;) {
      const size_t j = next.fetch_add(1);
      // Numbers are handed out in rising order and firstFailed only falls, so every job before the
      // first failure does run.
      if (j >= nJobs || j > firstFailed.load()) return;
      JobRecord &r = records[j];
      LogContext context = LogContext::Recording(&r.log);
      const LogScope scope(context);
      Log_Init();
      try {
        r.ok = job(j, worker) && context.nError == 0;
      } catch (...) {
        r.thrown = std::current_exception();
      }
      r.ran = true;
      if (!r.ok) {
        size_t seen = firstFailed.load();
        // Keeps the minimum: if jobs 7 and 4 fail in either order, 4 remains. A failed exchange
        // reloads seen.
        while (j < seen && !firstFailed.compare_exchange_weak(seen, j)) {
        }
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(nThreads - 1);
  for (size_t w = 1; w < nThreads; ++w) pool.emplace_back(work, static_cast<int>(w));
  work(0);
  for (std::thread &t : pool) t.join();

  const LogErrorMark mark;
  for (const JobRecord &r : records) {
    if (!r.ran) return false;
    Log_Replay(r.log, true);
    if (r.thrown) std::rethrow_exception(r.thrown);
    if (!r.ok || mark.Moved()) return false;
  }
  return true;
}

FreshTire::FreshTire(TireSlot *shared, const TireCopyFunc &copy) {
  if (!copy) {
    tire_ = shared;
    return;
  }
  int rc = 0;
  {
    std::vector<LogEntry> dropped;
    LogContext quiet = LogContext::Recording(&dropped);
    const LogScope scope(quiet);
    // The recording scope ends with this block, so the error below reaches the caller's log.
    rc = copy(&copy_);
  }
  if (rc == 0) {
    tire_ = &copy_;
  } else {
    Log_Error(EC_General, "Can't make a copy of tire '%s' for a thread (code %d)", shared->fileName.c_str(), rc);
  }
}

FreshTire::~FreshTire() { Tire_Delete(&copy_); }

TireTemplate::TireTemplate(TireCopyFunc make) : make_(std::move(make)) {}

TireTemplate::~TireTemplate() { Tire_Delete(&slot_); }

int TireTemplate::Copy(TireSlot *copy) {
  // Concurrent callers wait here until the first making is done, so rc_ and slot_ are only read
  // afterwards.
  std::call_once(once_, [this] { rc_ = make_(&slot_); });
  return rc_ != 0 ? rc_ : Tire_Copy(slot_, copy);
}

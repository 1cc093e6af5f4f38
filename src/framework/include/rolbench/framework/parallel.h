#pragma once

// Independent jobs on a pool of threads, with the log kept as if they had run
// one after another: each job writes to a log of its own, and when all are
// done their messages are reported in the caller's log in job order, up to
// the first error, where a run one after another would have stopped. So the
// log, and every result a caller takes from the jobs up to that point, are
// the same for any number of threads.

#include <cstddef>
#include <functional>
#include <mutex>

#include "rolbench/framework/tire.h"

// The cores the process may run on (its CPU affinity), at least 1.
int Parallel_Cores();

// The number of threads a request for n gives: n itself when at least 1,
// else Parallel_Cores().
int Parallel_Threads(int n);

// Runs job(j, worker) for j = 0 .. nJobs − 1 on up to `threads` threads, the
// calling thread among them; worker (0 .. threads − 1) tells which thread
// runs it, so that a job may use resources of its worker (worker 0 is the
// calling thread). A job returns false when it failed (after reporting why).
// Returns true when every job succeeded and their messages left the caller's
// log without a new error. Jobs after a failed one may be skipped, and what
// they did counts for nothing. With one thread, or one job, the jobs run in
// order on the calling thread straight into its log, stopping at the first
// failure. An exception of a job is thrown again here once the messages
// before it are reported.
bool Parallel_Run(int threads, size_t nJobs, const std::function<bool(size_t job, int worker)> &job);

// Makes, in an empty slot, another tire like a run's tire as it was loaded
// (its file, and what the run set on it since, such as a pressure); returns
// 0, else the copy is not used.
using TireCopyFunc = std::function<int(TireSlot *copy)>;

// The tire one job drives: a fresh copy made by `copy` (silently: the tire's
// load reported whatever its kind has to say), so that no job's results
// depend on what another job did with a tire whose state carries over from
// point to point; without `copy`, the shared tire itself (jobs one after
// another). A copy that cannot be made is an EC_General error and get()
// gives null.
class FreshTire {
 public:
  FreshTire(TireSlot *shared, const TireCopyFunc &copy);
  ~FreshTire();
  FreshTire(const FreshTire &) = delete;
  FreshTire &operator=(const FreshTire &) = delete;

  TireSlot *get() { return tire_; }

 private:
  TireSlot copy_{};
  TireSlot *tire_ = nullptr;
};

// A tire made once, by `make` (a fresh tire from its parameter set, as a
// TireCopyFunc makes one), on the first copy asked of it, and never driven
// itself: the copies are made from it by Tire_Copy, so that every copy is as
// fresh as one made by `make`, at a fraction of its cost where the kind
// reads files or checks its coefficients to create an instance. Copies may
// be asked for from several threads at once.
class TireTemplate {
 public:
  explicit TireTemplate(TireCopyFunc make);
  ~TireTemplate();
  TireTemplate(const TireTemplate &) = delete;
  TireTemplate &operator=(const TireTemplate &) = delete;

  // A copy in the empty slot: 0, or the code of the first making (then on every call).
  int Copy(TireSlot *copy);
  // Copy as a TireCopyFunc, for FreshTire; valid while the template lives.
  TireCopyFunc Copier() {
    return [this](TireSlot *copy) { return Copy(copy); };
  }

 private:
  TireCopyFunc make_;
  std::once_flag once_;
  int rc_ = -1;
  TireSlot slot_{};
};

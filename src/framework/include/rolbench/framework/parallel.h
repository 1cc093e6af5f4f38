#pragma once

// Independent jobs on a pool of threads, with the log kept as if they had run
// one after another: each job writes to a log of its own, and when all are
// done their messages are reported in the caller's log in job order, up to
// the first error, where a run one after another would have stopped. So the
// log, and every result a caller takes from the jobs up to that point, are
// the same for any number of threads.

#include <cstddef>
#include <functional>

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

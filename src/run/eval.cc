// Point evaluation: each row of a CSV file of operating points is one steady
// state of the utility's tire on the test rig, the same as a scan point; the
// results go to a CSV file that appears whole or not at all.

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "rolbench/fileio/fileio.h"
#include "rolbench/framework/parallel.h"
#include "rolbench/framework/rig.h"
#include "rolbench/log/log.h"
#include "rolbench/log/number.h"
#include "rolbench/log/progress.h"
#include "rolbench/magic_formula/magic_formula.h"
#include "rolbench/run/points.h"
#include "rolbench/run/run.h"

namespace {

// Rows evaluated together: the batch of the steady states.
constexpr size_t kBatchRows = 512;
// Bytes of the points file in one block of rows, which one thread parses,
// evaluates and formats: the block boundaries depend on the file alone, so
// that the results and the log do not depend on the number of threads.
constexpr size_t kBlockBytes = 1 << 16;
// Blocks in flight per thread: enough to keep every thread busy while the
// finished ones are written in order, few enough to keep memory flat.
constexpr int kBlocksPerThread = 4;

// The names of the result columns, each followed by "_eval" as often as
// needed to differ from every column of the points file.
std::vector<std::string> ResultNames(const std::vector<std::string> &names) {
  std::vector<std::string> out;
  for (std::string r : {"Fx", "Fy", "Mx", "My", "Mz"}) {
    while (std::find(names.begin(), names.end(), r) != names.end()) r += "_eval";
    out.push_back(r);
  }
  return out;
}

// One block of the points file on its way: its lines, then its result text
// and what its evaluation logged.
struct Block {
  PointsChunk chunk;
  std::string out;              // the result lines
  std::vector<LogEntry> log;    // in order, for the run's log
  long outsideEntry = -1;       // the entry saying a pressure is outside the tire's range, -1 when none
  size_t rows = 0;
  bool ok = false;
  std::exception_ptr thrown;
};

// What every block's evaluation shares: read only while blocks are evaluated.
struct EvalShared {
  const RunParts &run;
  const PointsReader &points;
  const std::string &inName;
  bool hasPressure;
  MFTireData data;
};

// Appends row's text and its results, each with 17 significant digits
// (which read back to the same double), as one line.
void AppendRow(std::string *out, std::string_view text, std::initializer_list<double> results) {
  const size_t at = out->size();
  out->resize(at + text.size() + results.size() * (kNumber17Chars + 1) + 1);
  char *p = out->data() + at;
  std::memcpy(p, text.data(), text.size());
  p += text.size();
  for (double x : results) {
    *p++ = ',';
    // Adding 0 turns a negative zero into 0, which would print as "-0".
    p = Number_Write17(p, x + 0.0);
  }
  *p++ = '\n';
  out->resize(static_cast<size_t>(p - out->data()));
}

// Parses, evaluates and formats one block on the tire, logging into b->log:
// false after an error. *stepped tells whether a point was settled by
// repeated steps (or failed), whose values may depend on what the tire
// evaluated before.
bool EvaluateBlock(const EvalShared &e, Block *b, TireSlot *tire, bool *stepped) {
  const RunValues &s = e.run.settings.values;
  void *instance = tire->instance;
  const long nErrorRef = Log_ErrorCount();
  RigState st{};
  RigPoints many;
  std::vector<PointsRow> rows(kBatchRows);
  size_t n = 0;

  // Sets the pressure of a row: p 0 (or no column) is the tire's own, the
  // file's or -InflPres. False after an error naming the line.
  const auto setPressure = [&](const PointsRow &row) {
    if (!e.hasPressure) return true;
    const double p = row.v[PC_p];
    if (p < 0 || MF_SetPressure(instance, p != 0 ? p : s.InflPres.value) != 0) {
      Log_Error(EC_General, "Points file '%s', line %d: pressure %g Pa refused: it must be above 0 (0: the tire's own)%s",
                e.inName.c_str(), row.line, p, p < 0 ? "" : ", and the tire's pressure terms are not finite there");
      return false;
    }
    if (p != 0 && b->outsideEntry < 0 && (p < e.data.PresMin || p > e.data.PresMax)) {
      // Said once for the whole file: the run keeps the first block's entry
      // and drops the others; recorded as it is, so that only a kept one counts.
      b->outsideEntry = static_cast<long>(b->log.size());
      b->log.push_back({LogEntry::Warning, EC_General,
                        Log_Format("Points file '%s', line %d: pressure %g Pa is outside the tire's range PRESMIN %g "
                                   "Pa to PRESMAX %g Pa (said once)",
                                   e.inName.c_str(), row.line, p, e.data.PresMin, e.data.PresMax)});
    }
    return true;
  };
  const auto input = [&](const PointsRow &row) {
    const double *v = row.v;
    return Rig_Input(v[PC_Vx], v[PC_kappa], v[PC_alpha], v[PC_gamma], s.muRoad.value);
  };
  // A batch at the tire's own pressure goes to the kind's many-point
  // evaluation where it has one; rows it declines, and the others, one by one.
  const auto evaluateMany = [&]() {
    if (tire->model.SteadyMany == nullptr || n < 2) return false;
    for (size_t r = 0; r < n; r++) {
      if (e.hasPressure && rows[r].v[PC_p] != 0) return false;
    }
    // The own pressure; where it is refused, the rows one by one report it.
    if (e.hasPressure && MF_SetPressure(instance, s.InflPres.value) != 0) return false;
    many.Resize(n);
    for (size_t r = 0; r < n; r++) many.Set(r, input(rows[r]), rows[r].v[PC_Fz]);
    return Rig_SteadyMany(tire, &many, nErrorRef) == 0;
  };
  const auto evaluate = [&]() {
    if (evaluateMany()) {
      for (size_t r = 0; r < n; r++) {
        AppendRow(&b->out, rows[r].text, {many.Fx[r], many.Fy[r], many.Mx[r], many.My[r], many.Mz[r]});
      }
      const size_t last = n - 1;
      st = RigState{{many.Fx[last], many.Fy[last], many.Fz[last]},
                    {many.Mx[last], many.My[last], many.Mz[last]}, many.slip[last], many.alpha[last]};
      n = 0;
      return true;
    }
    for (size_t r = 0; r < n; r++) {
      const PointsRow &row = rows[r];
      if (!setPressure(row)) return false;
      // Each point starts from the forces the one before left, as a scan's points do.
      st.Frc[2] = row.v[PC_Fz];
      RigSettled settled{};
      const int rc = Rig_SteadyState(tire, input(row), &st, kScanTolerance, nErrorRef, nullptr, &settled);
      *stepped = *stepped || rc < 0 || settled.evaluations > 1;
      if (rc < 0) {
        Log_Error(EC_General, "Points file '%s', line %d: no steady state at this point", e.inName.c_str(), row.line);
        return false;
      }
      AppendRow(&b->out, row.text, {st.Frc[0], st.Frc[1], st.Trq[0], st.Trq[1], st.Trq[2]});
    }
    n = 0;
    return true;
  };

  b->out.reserve(b->chunk.text.size() * 5 / 2);
  std::string_view rest = b->chunk.text;
  int line = b->chunk.firstLine - 1;
  for (;;) {
    PointsRow &row = rows[n];
    row.v[PC_Vx] = s.ScanSpeed;
    row.v[PC_p] = 0;
    const int rc = e.points.Row(&rest, &line, &row);
    if (rc < 0) return false;
    if (rc > 0) {
      n++;
      b->rows++;
    }
    if ((rc == 0 || n == kBatchRows) && !evaluate()) return false;
    if (rc == 0) break;
  }
  return Log_ErrorCount() == nErrorRef;
}

// The tire a thread evaluates its blocks on: a copy of the run's tire, made
// again after a block that stepped it.
struct ThreadTire {
  std::unique_ptr<FreshTire> tire;
  bool used = false;  // a point was settled on it by repeated steps
};

// Runs one block, recording its log and any exception. A block whose values
// all come from direct evaluations (which depend on the point alone) may run
// on the thread's tire; one with a point settled by steps runs again, on a
// fresh copy of the tire, so that its values depend on the block alone, not
// on the blocks the thread had before: then no figure depends on the number
// of threads. Kinds without a direct evaluation run every block on a fresh copy.
void RunBlock(const EvalShared &e, Block *b, ThreadTire *own) {
  const TireCopyFunc copy = [&](TireSlot *c) { return Run_CopyTire(e.run, c); };
  // One evaluation of the block in a log of its own, on the tire `tire` gives.
  const auto attempt = [&](const auto &tire, bool *stepped) {
    b->out.clear();
    b->log.clear();
    b->outsideEntry = -1;
    b->rows = 0;
    LogContext context = LogContext::Recording(&b->log);
    const LogScope scope(context);
    Log_Init();
    TireSlot *slot = tire();
    return slot != nullptr && EvaluateBlock(e, b, slot, stepped) && context.nError == 0;
  };
  b->thrown = nullptr;
  try {
    bool stepped = e.run.tire.model.Steady == nullptr;
    if (!stepped) {
      b->ok = attempt(
          [&] {
            if (own->tire == nullptr || own->used) {
              own->tire.reset();
              own->tire = std::make_unique<FreshTire>(&e.run.tire, copy);
            }
            return own->tire->get();
          },
          &stepped);
      own->used = stepped;
    }
    if (stepped) {
      std::unique_ptr<FreshTire> fresh;
      b->ok = attempt(
          [&] {
            fresh = std::make_unique<FreshTire>(&e.run.tire, copy);
            return fresh->get();
          },
          &stepped);
    }
  } catch (...) {
    b->ok = false;
    b->thrown = std::current_exception();
  }
}

// The blocks of a points file, read on a thread of their own, evaluated on
// `threads` threads and handed to the calling thread in file order; with one
// thread, each read, evaluated and handed over in turn on the calling thread.
class BlockPipeline {
 public:
  BlockPipeline(const EvalShared &e, PointsReader *points, int threads)
      : e_(e), points_(*points), threads_(threads), blocks_(static_cast<size_t>(threads) * kBlocksPerThread),
        done_(blocks_.size()) {}
  ~BlockPipeline() { Stop(); }
  BlockPipeline(const BlockPipeline &) = delete;
  BlockPipeline &operator=(const BlockPipeline &) = delete;

  // Hands every block in order to take, which returns false to stop; false
  // when it did. An exception of the reading or of a block's evaluation is
  // thrown again here when its block is due.
  bool Run(const std::function<bool(Block &)> &take) {
    if (threads_ <= 1) {
      ThreadTire own;
      Block &b = blocks_[0];
      while (points_.ReadChunk(kBlockBytes, &b.chunk)) {
        RunBlock(e_, &b, &own);
        if (!take(b)) return false;
      }
      return true;
    }
    reader_ = std::thread([this] { Read(); });
    for (size_t w = 0;; w++) {
      const size_t slot = w % blocks_.size();
      {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return done_[slot] || (end_ && w == read_); });
        if (!done_[slot]) break;
      }
      if (!take(blocks_[slot])) return false;
      {
        const std::lock_guard lock(mutex_);
        done_[slot] = 0;
        written_ = w + 1;
      }
      room_.notify_one();
    }
    if (readError_) std::rethrow_exception(readError_);
    return true;
  }

 private:
  // The reading thread: fills the free slots in order and starts the
  // evaluating threads (it alone adds to workers_ until it is joined).
  void Read() {
    try {
      for (size_t r = 0;; r++) {
        {
          std::unique_lock lock(mutex_);
          room_.wait(lock, [&] { return stop_ || r - written_ < blocks_.size(); });
          if (stop_) return;
        }
        const bool more = points_.ReadChunk(kBlockBytes, &blocks_[r % blocks_.size()].chunk);
        {
          const std::lock_guard lock(mutex_);
          if (more) {
            read_ = r + 1;
          } else {
            end_ = true;
          }
        }
        if (!more) break;
        // A thread more for each block read while there are fewer than asked for, so that a short file starts few.
        if (workers_.size() < static_cast<size_t>(threads_)) workers_.emplace_back([this] { Work(); });
        work_.notify_one();
      }
    } catch (...) {
      const std::lock_guard lock(mutex_);
      readError_ = std::current_exception();
      end_ = true;
    }
    finished_.notify_one();
  }

  // An evaluating thread: takes the blocks read in turn.
  void Work() {
    ThreadTire own;
    for (;;) {
      size_t j = 0;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return stop_ || taken_ < read_; });
        if (stop_) return;
        j = taken_++;
      }
      RunBlock(e_, &blocks_[j % blocks_.size()], &own);
      {
        const std::lock_guard lock(mutex_);
        done_[j % blocks_.size()] = 1;
      }
      finished_.notify_one();
    }
  }

  void Stop() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
    work_.notify_all();
    if (reader_.joinable()) reader_.join();
    for (std::thread &t : workers_) t.join();
    workers_.clear();
  }

  const EvalShared &e_;
  PointsReader &points_;
  const int threads_;
  std::vector<Block> blocks_;  // slot r % size holds block r while it is in flight
  std::thread reader_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable room_;      // for the reading thread: a slot is free, or stop_
  std::condition_variable work_;      // for the evaluating threads: a block is read, or stop_
  std::condition_variable finished_;  // for the caller: a block is evaluated, or the file is read
  std::vector<char> done_;           // per slot: its block is evaluated
  size_t read_ = 0;                  // blocks read
  size_t taken_ = 0;                 // blocks an evaluating thread has started
  size_t written_ = 0;               // blocks handed to the caller
  bool end_ = false;                 // the file is read to its end
  bool stop_ = false;
  std::exception_ptr readError_;
};

}  // namespace

int Run_Eval(const RunParts &run) {
  const std::string &inName = run.request.evalPoints;
  const std::string outName = run.request.out.value_or("");

  std::ifstream file(inName, std::ios::binary);
  File_NoteRead(inName);
  if (!file) {
    Log_Error(EC_General, "Can't read points file '%s' (%s)", inName.c_str(), strerror(errno));
    return -1;
  }
  PointsReader points(file, inName);
  if (!points.ReadHeader()) return -1;
  // The results may replace no file the run read (the points, the tire).
  if (const std::string clash = File_CheckOutputs({outName}); !clash.empty()) {
    Log_Error(EC_General, "%s; nothing is written", clash.c_str());
    return -1;
  }

  EvalShared shared{run, points, inName, run.settings.TireEquations == 61 || run.settings.TireEquations == 62, {}};
  if (points.index(PC_p) >= 0 && !shared.hasPressure) {
    Log_Message("The tire has no inflation pressure; column 'p' is ignored\n");
  }
  if (shared.hasPressure) MF_GetTireData(run.tire.instance, &shared.data);

  std::string error;
  StagedFile staged;
  if (!staged.Open(outName, &error)) {
    Log_Error(EC_General, "Can't write file '%s': %s", outName.c_str(), error.c_str());
    return -1;
  }
  const auto write = [&](const std::string &text) {
    if (staged.Write(text, &error)) return true;
    Log_Error(EC_General, "Can't write file '%s': %s", outName.c_str(), error.c_str());
    return false;
  };
  std::string header = points.headerText();
  for (const std::string &r : ResultNames(points.names())) header += "," + r;
  header += "\n";
  if (!write(header)) return -1;

  // The share of the points file evaluated tells how far a long evaluation is.
  std::error_code sizeError;
  const double bytes = static_cast<double>(std::filesystem::file_size(inName, sizeError));
  double done = static_cast<double>(points.headerText().size());
  Progress progress("Point evaluation");
  const long nErrorRef = Log_ErrorCount();
  bool outsideNoted = false;
  size_t rows = 0;
  BlockPipeline pipeline(shared, &points, Parallel_Threads(run.request.threads));
  const bool ok = pipeline.Run([&](Block &b) {
    // The pressure outside the range is said for the first block that has one only.
    if (b.outsideEntry >= 0 && outsideNoted) b.log.erase(b.log.begin() + b.outsideEntry);
    outsideNoted = outsideNoted || b.outsideEntry >= 0;
    const LogErrorMark mark;
    Log_Replay(b.log, true);
    if (b.thrown) std::rethrow_exception(b.thrown);
    if (!b.ok || mark.Moved() || !write(b.out)) return false;
    rows += b.rows;
    done += static_cast<double>(b.chunk.text.size());
    if (!sizeError && bytes > 0) progress.Update(done / bytes);
    return true;
  });
  if (!ok) return -1;
  // A warning turned error (too many of its class) fails the run: then nothing is written.
  if (Log_ErrorCount() != nErrorRef) return -1;

  if (!staged.Finish(&error) || !StagedFile_Commit({&staged}, &error)) {
    if (!error.empty()) Log_Error(EC_General, "Can't write file '%s': %s", outName.c_str(), error.c_str());
    return -1;
  }
  if (run.request.verbose) Log_Message("eval output file: '%s'\n", outName.c_str());
  Log_Message("eval results written: %zu rows, '%s'\n", rows, outName.c_str());
  return 0;
}

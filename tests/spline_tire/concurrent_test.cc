// Several runs of the library in threads of one process at once: each must
// give exactly what it gives alone, its messages on its own thread, while
// tires of one file share one fitted model.

#include <algorithm>
#include <cstdarg>
#include <latch>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "rolbench/log/log.h"
#include "rolbench/spline_tire/tevtire.h"
#include "spline_support.h"
#include "tydex_gen.h"

namespace {

constexpr int kThreads = 4;

struct Msg {
  int level;
  std::string text;
  bool operator==(const Msg &) const = default;
};

void PrintTo(const Msg &m, std::ostream *os) { *os << m.level << " \"" << m.text << "\""; }

// The messages of the calling thread's tires; each thread points it at its own list.
thread_local std::vector<Msg> *tMsgs = nullptr;

__attribute__((format(printf, 2, 0))) void Record(int level, const char *fmt, va_list ap) {
  if (tMsgs != nullptr) tMsgs->push_back({level, Log_VFormat(fmt, ap)});
}

// What one run gives: whether the tire came, its messages from creation to
// the last step, and every output of its steps.
struct Outcome {
  bool created = false;
  std::vector<Msg> msgs;
  size_t creationMsgs = 0;  // the first messages, up to the end of the creation
  std::vector<double> out;
};

// Test-rig points: pure side slip, pure longitudinal slip, both with camber,
// and a load beyond the measured 6 kN, whose out-of-range report is a
// message of the step.
struct Point {
  double fz, alphaDeg, kappa, camberDeg;
};
const Point kPoints[] = {{2000, -4, 0, 0}, {4000, 3, 0, 1.5}, {6000, 0, 0.12, 0},
                         {3000, 2, -0.05, -1}, {9000, 1, 0, 0}};

void Steps(st_Tire &t, Outcome &run) {
  for (const Point &p : kPoints) {
    const double a = p.alphaDeg * tydexgen::kDeg;
    Rig(t, p.fz, p.camberDeg * tydexgen::kDeg, 20, 20 * std::tan(a), p.kappa);
    run.out.push_back(TireCalc(&t));
    for (const double *v : {t.Frc, t.Trq, t.FrcWhl, t.TrqWhl, t.CPoint}) run.out.insert(run.out.end(), v, v + 3);
    run.out.insert(run.out.end(), {t.slip, t.alpha, t.incl, t.rLoaded});
  }
}

// Creates the tire of the file on the calling thread, with its messages
// recorded in the run; the caller owns the tire.
TirePtr Create(const std::string &file, Outcome &run) {
  tMsgs = &run.msgs;
  TirePtr t(TireCreateMeas(file.c_str(), nullptr, nullptr, nullptr, nullptr, &Record, nullptr));
  run.created = t != nullptr;
  run.creationMsgs = run.msgs.size();
  return t;
}

// A run alone: create, step, delete, with no other tire alive.
Outcome Alone(const std::string &file) {
  Outcome run;
  {
    TirePtr t = Create(file, run);
    if (t) Steps(*t, run);
  }
  tMsgs = nullptr;
  return run;
}

// Runs `files[i]` on thread i, all threads starting together; every tire is
// kept until all have stepped, so that tires of one file are alive at once,
// then each thread deletes its own. `poolWhileAlive` gets the pool's count
// at that moment.
std::vector<Outcome> Together(const std::vector<std::string> &files, int *poolWhileAlive) {
  const int n = static_cast<int>(files.size());
  std::vector<Outcome> runs(n);
  std::latch start(n), stepped(n + 1), release(1);
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      TirePtr t = Create(files[i], runs[i]);
      if (t) Steps(*t, runs[i]);
      stepped.count_down();
      release.wait();
      t.reset();
      tMsgs = nullptr;
    });
  }
  stepped.arrive_and_wait();
  *poolWhileAlive = TirePoolCount();
  release.count_down();
  for (std::thread &th : threads) th.join();
  return runs;
}

class ConcurrentTires : public ::testing::Test {
 protected:
  // The example measurement, and a second one of other sweeps, under the names given.
  std::string Example(const std::string &name) { return dir_.Write(name, tydexgen::ExampleMeasText()); }
  std::string Other(const std::string &name) {
    tydexgen::Block lat;
    lat.loadsKN = {3, 5};
    for (int i = -6; i <= 6; i += 2) lat.slips.push_back(i);
    lat.cambersDeg = {-1, 0, 1};
    tydexgen::Block lon;
    lon.lateral = false;
    lon.loadsKN = {3, 5};
    for (int i = -15; i <= 15; i += 5) lon.slips.push_back(i);
    return dir_.Write(name, tydexgen::MeasText({lon, lat}, true));
  }

  TempFolder dir_;
};

TEST_F(ConcurrentTires, OneFileIsFittedOnceAndEveryTireStepsAsAlone) {
  const std::string file = Example("meas.tdx");
  const Outcome alone = Alone(file);
  ASSERT_TRUE(alone.created);
  ASSERT_EQ(TirePoolCount(), 0);
  const std::string stored = "File \"" + file + "\" stored in tyre pool";
  int pool = -1;
  const std::vector<Outcome> runs = Together(std::vector<std::string>(kThreads, file), &pool);
  EXPECT_EQ(pool, 1);
  EXPECT_EQ(TirePoolCount(), 0);
  // One creator read and fitted the file, with the messages of the lone run
  // (those of the fit's own threads among them, in order); the others waited
  // for its model and had nothing to report until their steps.
  const std::vector<Msg> stepMsgs(alone.msgs.begin() + static_cast<long>(alone.creationMsgs), alone.msgs.end());
  ASSERT_FALSE(stepMsgs.empty());
  ASSERT_NE(std::find(alone.msgs.begin(), alone.msgs.end(), Msg{TM_Info, stored}), alone.msgs.end());
  int readers = 0;
  for (const Outcome &r : runs) {
    ASSERT_TRUE(r.created);
    EXPECT_EQ(r.out, alone.out);
    const bool reader = r.creationMsgs > 0;
    readers += reader;
    EXPECT_EQ(r.msgs, reader ? alone.msgs : stepMsgs);
  }
  EXPECT_EQ(readers, 1);
}

TEST_F(ConcurrentTires, FitsOfSeveralFilesRunAtOnceAsAlone) {
  const std::vector<std::string> files = {Example("a.tdx"), Other("b.tdx"), Example("c.tdx"), Other("d.tdx")};
  std::vector<Outcome> alone;
  for (const std::string &f : files) {
    alone.push_back(Alone(f));
    ASSERT_TRUE(alone.back().created) << f;
  }
  EXPECT_NE(alone[0].out, alone[1].out);
  int pool = -1;
  const std::vector<Outcome> runs = Together(files, &pool);
  EXPECT_EQ(pool, static_cast<int>(files.size()));
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(runs[i].msgs, alone[i].msgs) << files[i];
    EXPECT_EQ(runs[i].out, alone[i].out) << files[i];
  }
}

// A reading fault raises the error flag of its own creation only: tires
// created beside it come as alone, and every creator of the faulty file,
// waiting or not, gets the refusal with the messages of a lone run.
TEST_F(ConcurrentTires, ErrorFlagOfAFaultyFileStaysWithItsCreators) {
  std::string text = tydexgen::ExampleMeasText();
  const size_t unit = text.find("N/mm");
  ASSERT_NE(unit, std::string::npos);
  text.replace(unit, 4, "N/qq");
  const std::string bad = dir_.Write("bad.tdx", text);
  const std::string good = Example("good.tdx");
  const Outcome badAlone = Alone(bad);
  EXPECT_FALSE(badAlone.created);
  const Msg fault{TM_Fatal, "unknown unit:  N/qq (function unit2si)\n"};
  EXPECT_NE(std::find(badAlone.msgs.begin(), badAlone.msgs.end(), fault), badAlone.msgs.end());
  const Outcome goodAlone = Alone(good);
  ASSERT_TRUE(goodAlone.created);

  int pool = -1;
  const std::vector<Outcome> runs = Together({bad, good, bad, good}, &pool);
  EXPECT_EQ(pool, 1);
  for (int i = 0; i < kThreads; ++i) {
    const Outcome &expected = i % 2 == 0 ? badAlone : goodAlone;
    EXPECT_EQ(runs[i].created, expected.created) << i;
    if (i % 2 == 0) {
      EXPECT_EQ(runs[i].msgs, expected.msgs) << i;
    }
    EXPECT_EQ(runs[i].out, expected.out) << i;
  }
}

}  // namespace

// The library used from several threads at once: handles come and go on any
// thread, and the last error and the count of failed mandatory reads are
// each thread's own.

#include <barrier>
#include <cstring>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "rolbench/infofile/infofile.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 200;

// Counts the occurrences of the word in the text.
int Count(const std::string &text, const std::string &word) {
  int n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
  return n;
}

// A failing call of the library layer and the last error it leaves.
struct Failure {
  std::function<void(tInfo *)> call;
  int code;
  std::string text;  // Info_ErrorText afterwards
};

// Every thread fails its own way, and as many mandatory reads as its number
// plus one per round, at the same time as the others; after each round its
// last error and its count must be what its own calls left.
TEST(InfofileThreads, LastErrorAndFailedReadCountAreTheThreadsOwn) {
  TempFolder dir;
  const std::string file = dir.Write("keys.info", "#INFOFILE1.1\nName = wheel\nTable = 1 2 3 4\n");
  const std::string missing = dir / "none.info";
  const std::vector<Failure> failures = {
      {[](tInfo *inf) {
         const char *v = nullptr;
         Info_GetString(inf, "Absent", &v);
       },
       InfoErr_NoSuchKey, "No such key"},
      {[&](tInfo *inf) { Info_ReadFile(inf, missing.c_str(), nullptr); }, InfoErr_Read,
       std::string("File read error (") + std::strerror(ENOENT) + ")"},
      {[](tInfo *inf) {
         int rows = 0;
         Info_GetTable(inf, "Table", 3, &rows);
       },
       InfoErr_TableCount, "Illegal number of table elements"},
      {[](tInfo *inf) { Info_SetString(inf, "", "x"); }, InfoErr_BadKey, "Bad key"},
  };
  ASSERT_EQ(static_cast<int>(failures.size()), kThreads);

  struct Result {
    int wrongCodes = 0;  // rounds whose last error was not the thread's own
    std::string lastText;
    long failedReads = 0;
    std::string log;
  };
  std::vector<Result> results(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      LogCapture log;
      InfoHandle inf;
      Info_ReadFile(inf, file.c_str(), nullptr);
      const long before = InfoKey_ErrorCount();
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        for (int k = 0; k <= t; ++k) InfoKey_Dbl(inf, "Missing");
        InfoKey_Str(inf, "Name");
        failures[t].call(inf);
        if (Info_ErrorCode() != failures[t].code) ++results[t].wrongCodes;
      }
      results[t].lastText = Info_ErrorText();
      results[t].failedReads = InfoKey_ErrorCount() - before;
      results[t].log = log.Take();
    });
  }
  for (std::thread &th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    const Result &r = results[t];
    EXPECT_EQ(r.wrongCodes, 0) << t;
    EXPECT_EQ(r.lastText, failures[t].text) << t;
    EXPECT_EQ(r.failedReads, (t + 1) * kRounds) << t;
    EXPECT_EQ(Count(r.log, "No entry 'Missing'"), (t + 1) * kRounds) << t;
  }
}

// Each thread makes handles, then destroys those of its neighbour while
// making and destroying others of its own; every handle keeps its file and
// values throughout.
TEST(InfofileThreads, HandlesComeAndGoOnAnyThread) {
  constexpr int kHandles = 100;
  TempFolder dir;
  std::vector<std::string> files;
  for (int t = 0; t < kThreads; ++t)
    files.push_back(dir.Write("f" + std::to_string(t) + ".info", "Owner = " + std::to_string(t) + "\n"));

  // Whether the handle holds thread t's file.
  auto holds = [&](tInfo *inf, int t) {
    const char *name = Info_FileName(inf);
    const char *owner = nullptr;
    return name != nullptr && files[t] == name && Info_GetString(inf, "Owner", &owner) == 0 &&
           std::to_string(t) == owner;
  };
  std::vector<std::vector<tInfo *>> made(kThreads);
  std::vector<int> wrong(kThreads, 0);
  std::latch start(kThreads);
  std::barrier allMade(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kHandles; ++i) {
        tInfo *inf = Info_Create();
        Info_ReadFile(inf, files[t].c_str(), nullptr);
        made[t].push_back(inf);
      }
      allMade.arrive_and_wait();
      const int next = (t + 1) % kThreads;
      for (tInfo *inf : made[next]) {
        if (!holds(inf, next)) ++wrong[t];
        Info_Destroy(inf);
        InfoHandle own;
        Info_ReadFile(own, files[t].c_str(), nullptr);
        if (!holds(own, t)) ++wrong[t];
      }
    });
  }
  for (std::thread &th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << t;
}

}  // namespace

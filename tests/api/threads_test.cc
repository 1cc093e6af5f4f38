// Runs of the library in several threads at once: each gives exactly what it
// gives alone. These tests also run under ThreadSanitizer (tools/run_tests.sh).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "rolbench/api/convert.h"
#include "rolbench/api/tire.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

const std::string kExamples = std::string(ROLBENCH_SOURCE_DIR) + "/examples/";

// A small sweep over load, slip, slip angle and camber.
std::vector<rolbench::SteadyInput> Points() {
  std::vector<rolbench::SteadyInput> in;
  for (double Fz : {2000.0, 4500.0}) {
    for (double slip : {-0.1, 0.0, 0.05}) {
      for (double alpha : {-0.1, 0.0, 0.03}) in.push_back({Fz, slip, alpha, 0.02, rolbench::kDefaultSpeed, 1.0});
    }
  }
  return in;
}

// The steady states of the points on a tire of its own, with the call's status.
struct Evaluation {
  std::vector<rolbench::SteadyOutput> out;
  bool ok = false;
};

Evaluation Evaluate(const std::string &file) {
  Evaluation e;
  rolbench::Tire tire;
  if (!tire.Load(file).ok()) return e;
  const std::vector<rolbench::SteadyInput> in = Points();
  e.out.resize(in.size());
  e.ok = tire.SteadyStates(in, e.out).ok();
  return e;
}

void ExpectSame(const Evaluation &a, const Evaluation &b, const std::string &what) {
  ASSERT_TRUE(a.ok && b.ok) << what;
  ASSERT_EQ(a.out.size(), b.out.size()) << what;
  for (size_t i = 0; i < a.out.size(); ++i) {
    // Bit for bit: the threads share nothing that could change a result.
    EXPECT_EQ(a.out[i].Fx, b.out[i].Fx) << what << " point " << i;
    EXPECT_EQ(a.out[i].Fy, b.out[i].Fy) << what << " point " << i;
    EXPECT_EQ(a.out[i].Mz, b.out[i].Mz) << what << " point " << i;
    EXPECT_EQ(a.out[i].My, b.out[i].My) << what << " point " << i;
    EXPECT_EQ(a.out[i].evaluations, b.out[i].evaluations) << what << " point " << i;
  }
}

// Runs the work items at once, each on its own thread, all starting together.
template <typename Work>
void AtOnce(size_t n, const Work &work) {
  std::latch start(static_cast<std::ptrdiff_t>(n));
  std::vector<std::thread> threads;
  for (size_t k = 0; k < n; ++k) {
    threads.emplace_back([&, k] {
      start.arrive_and_wait();
      work(k);
    });
  }
  for (std::thread &t : threads) t.join();
}

// The parameter set without its FileCreator line, the one line that tells the runs apart.
std::string WithoutCreator(const fs::path &file) {
  std::string text = ReadWholeFile(file.string()), out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = std::min(text.find('\n', pos), text.size());
    const std::string line = text.substr(pos, end - pos + 1);
    if (line.rfind("FileCreator", 0) != 0) out += line;
    pos = end + 1;
  }
  return out;
}

rolbench::ConvertRequest SmallConversion(const std::string &source, const fs::path &out, int threads) {
  rolbench::ConvertRequest r;
  r.source = source;
  r.out = out.string();
  r.threads = threads;
  r.Set("nFLoad", 4);
  r.Set("nSlip", 9);
  r.Set("nAlpha", 9);
  return r;
}

}  // namespace

TEST(Threads, TiresInThreadsAtOnceGiveTheirResultsAlone) {
  LogCapture capture;
  const std::vector<std::string> files = {kExamples + "linear_205_55R16.tire", kExamples + "mf52_205_60R15.tire",
                                          kExamples + "mf61_255_55R20.tire", kExamples + "meas.tdx"};
  std::vector<Evaluation> alone;
  for (const std::string &f : files) alone.push_back(Evaluate(f));
  // Two threads per file, so that tires of one kind and one file meet as well.
  std::vector<Evaluation> together(2 * files.size());
  AtOnce(together.size(), [&](size_t k) { together[k] = Evaluate(files[k % files.size()]); });
  for (size_t k = 0; k < together.size(); ++k) ExpectSame(alone[k % files.size()], together[k], files[k % files.size()]);
}

TEST(Threads, ConversionsInThreadsAtOnceWriteTheFilesOfSeparateRuns) {
  LogCapture capture;
  const TempFolder folder;
  const fs::path &dir = folder.path();
  const std::vector<std::string> sources = {kExamples + "linear_205_55R16.tire", kExamples + "mf61_255_55R20.tire"};
  for (size_t k = 0; k < sources.size(); ++k) {
    const rolbench::Status st = rolbench::Convert(SmallConversion(sources[k], dir / ("alone" + std::to_string(k) + ".rt"), 1));
    ASSERT_TRUE(st.ok()) << st.message;
  }
  // Each conversion uses threads of its own too; the evaluations run beside them.
  std::vector<rolbench::Status> status(sources.size());
  std::vector<Evaluation> evaluations(2);
  AtOnce(sources.size() + evaluations.size(), [&](size_t k) {
    if (k < sources.size()) {
      status[k] = rolbench::Convert(SmallConversion(sources[k], dir / ("both" + std::to_string(k) + ".rt"), 3));
    } else {
      evaluations[k - sources.size()] = Evaluate(kExamples + "mf52_205_60R15.tire");
    }
  });
  const Evaluation reference = Evaluate(kExamples + "mf52_205_60R15.tire");
  for (const Evaluation &e : evaluations) ExpectSame(reference, e, "evaluation beside the conversions");
  for (size_t k = 0; k < sources.size(); ++k) {
    ASSERT_TRUE(status[k].ok()) << status[k].message;
    const std::string a = "alone" + std::to_string(k) + ".rt", b = "both" + std::to_string(k) + ".rt";
    EXPECT_EQ(ReadWholeFile((dir / (a + ".bin")).string()), ReadWholeFile((dir / (b + ".bin")).string())) << sources[k];
    std::string expected = WithoutCreator(dir / a);
    // The parameter set names its own file in CreateArgs and its own table file.
    for (size_t p = expected.find(a); p != std::string::npos; p = expected.find(a, p + 1)) expected.replace(p, a.size(), b);
    EXPECT_EQ(WithoutCreator(dir / b), expected) << sources[k];
    // Each call's log holds its own run only.
    EXPECT_NE(status[k].log.find("Initialize tire '" + sources[k] + "'"), std::string::npos) << status[k].log;
    EXPECT_EQ(status[k].log.find(sources[1 - k]), std::string::npos) << status[k].log;
  }
}

TEST(Threads, ErrorsOfOneCallStayInItsStatus) {
  LogCapture capture;
  const TempFolder folder;
  std::vector<rolbench::Status> status(4);
  AtOnce(status.size(), [&](size_t k) {
    rolbench::Tire tire;
    // Every other call fails; the others see nothing of it.
    status[k] = tire.Load(k % 2 == 0 ? kExamples + "linear_205_55R16.tire" : (folder.path() / "none.tire").string());
  });
  for (size_t k = 0; k < status.size(); ++k) {
    EXPECT_EQ(status[k].ok(), k % 2 == 0) << status[k].message;
    if (k % 2 == 1) {
      EXPECT_NE(status[k].message.find("Can't access input file"), std::string::npos);
    }
  }
  EXPECT_EQ(capture.text.find("ERROR"), std::string::npos) << "no call's error reaches the caller's log";
  EXPECT_EQ(Log_ErrorCount(), 0);
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/program.h"
#include "rolbench/run/probe.h"
#include "rolbench/api/tire.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

const std::string kExamples = std::string(ROLBENCH_SOURCE_DIR) + "/examples/";

rolbench::SteadyInput Point(double Fz, double slip, double alpha, double mu = 1.0) {
  return rolbench::SteadyInput{Fz, slip, alpha, 0.0, rolbench::kDefaultSpeed, mu};
}

}  // namespace

TEST(ApiLoad, EveryKindAsTheUtilityProbesIt) {
  struct Case {
    const char *file;
    const char *kind;
  };
  const Case cases[] = {
      {"linear_205_55R16.tire", "Linear"},
      {"mf52_205_60R15.tire", "MF52"},
      {"mf52_205_60R15.tir", "MF52"},  // bare property file, wrapped
      {"meas.tdx", "TEVTIRE"},         // raw measurement, wrapped
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    LogCapture capture;
    rolbench::Tire tire;
    const rolbench::Status st = tire.Load(kExamples + c.file);
    EXPECT_TRUE(st.ok()) << st.message;
    EXPECT_EQ(st.code, 0);
    EXPECT_EQ(tire.kind(), c.kind);
    EXPECT_TRUE(tire.loaded());
    ASSERT_NE(tire.common(), nullptr);
    // Wrapping happens in memory: no temporary file beside the input.
    EXPECT_FALSE(fs::exists(kExamples + c.file + ".tmp"));
  }
}

TEST(ApiLoad, FailuresReturnTheLogMessageAndPrintNothing) {
  const TempFolder dir;
  const std::string unknownKind =
      dir.Write("unknown.tire", "#INFOFILE1 - Do not remove this line!\nFileIdent = Veltrane-Tire-Nope 1\n");
  const std::string empty = dir.Write("empty.tire", "");
  const std::string unmarked = dir.Write("unmarked.tir", "[UNITS]\nLENGTH = 'meter'\n[MODEL]\n");
  struct Case {
    std::string path;
    int code;
    std::string message;  // part of the message
  };
  const Case cases[] = {
      {"/nonexistent/tire.tire", -1, "Can't access input file '/nonexistent/tire.tire'"},
      {empty, -1, "Can't read input file '" + empty + "'"},
      {dir.path().string(), -1, "Can't read input file"},
      {unknownKind, -2, "Unknown tire kind, file '" + unknownKind + "'"},
      {unmarked, -1, "Input file '" + unmarked + "' looks like a tire property file (it has a [UNITS] section)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    LogCapture capture;
    rolbench::Tire tire;
    const rolbench::Status st = tire.Load(c.path);
    EXPECT_EQ(st.code, c.code);
    EXPECT_NE(st.message.find(c.message), std::string::npos) << st.message;
    EXPECT_EQ(st.message.find("ERROR"), std::string::npos) << "the message holds the texts only";
    EXPECT_NE(st.log.find("ERROR\t\t" + c.message), std::string::npos) << st.log;
    EXPECT_FALSE(tire.loaded());
    EXPECT_TRUE(tire.kind().empty());
  }
}

TEST(ApiLoad, ANestedCaptureHandsItsTextOnAndStandardOutputStaysQuiet) {
  LogCapture outer;
  {
    rolbench::CallLog call;
    Log_Error(EC_General, "inner %d", 1);
    EXPECT_TRUE(call.Failed());
    const rolbench::Status st = call.Finish(0);
    EXPECT_EQ(st.code, -1);
    EXPECT_EQ(st.message, "inner 1");
    EXPECT_TRUE(outer.text.empty()) << "nothing reaches the outer sink while the call runs";
  }
  EXPECT_EQ(outer.Take(), "ERROR\t\tinner 1\n");

  rolbench::CallLog quiet;
  const rolbench::Status st = quiet.Finish(-7);
  EXPECT_EQ(st.code, -7);
  EXPECT_EQ(st.message, "failed without an error message");
}

TEST(ApiLoad, ThousandsOfLoadsReleaseTheirModels) {
  // Run under the leak checker of the sanitizer build, a model left behind fails the test there.
  LogCapture capture;
  for (const char *file : {"linear_205_55R16.tire", "mf52_205_60R15.tir"}) {
    rolbench::Tire tire;
    for (int i = 0; i < 1000; i++) ASSERT_TRUE(tire.Load(kExamples + file).ok());
    rolbench::Tire moved(std::move(tire));
    EXPECT_TRUE(moved.loaded());
    EXPECT_FALSE(tire.loaded());  // NOLINT(bugprone-use-after-move): the moved-from tire is empty
  }
}

TEST(ApiProbe, ClassifiesAsTheUtilityDoes) {
  struct Case {
    std::string text;
    ProbeKind kind;
  };
  const Case cases[] = {
      {"#INFOFILE1\nFileIdent = Veltrane-Tire-Linear 2\n", PK_TireParams},
      {"x\n**MEASURCHANNELS\n", PK_Measurement},
      {std::string("x\0**MEASURCHANNELS\n", 19), PK_TireParams},  // only text before a zero byte counts
      {"[MDI_HEADER]\nFILE_TYPE = 'tir'\n", PK_PropertyFile},
      {"[MDI_HEADER]\n FILE_TYPE  =  \"tir\" $ comment\n", PK_PropertyFile},
      {"[OTHER]\nFILE_TYPE = 'tir'\n", PK_TireParams},
      {"[MDI_HEADER]\nFILE_TYPE = 'tire'\n", PK_TireParams},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Probe_Classify(c.text), c.kind);
  }
  // The keys are compared as texts, not as pointers.
  using Texts = std::vector<std::pair<std::string, std::string>>;
  const auto texts = [](const ProbeKeys &keys) { return Texts(keys.begin(), keys.end()); };
  EXPECT_EQ(texts(Probe_WrapperKeys(PK_Measurement, "m.tdx")),
            (Texts{{"FileIdent", "Veltrane-Tire-TEVTIRE 2"}, {"ITFName", "m.tdx"}}));
  EXPECT_EQ(texts(Probe_WrapperKeys(PK_PropertyFile, "t.tir")),
            (Texts{{"FileIdent", "Veltrane-Tire-MF52 3"}, {"AdamsPropertyFile", "t.tir"}}));
  EXPECT_TRUE(Probe_WrapperKeys(PK_TireParams, "x").empty());
}

// The Linear example tire: Fy = -14 · Fz · alpha and Fx = 18 · Fz · slip, each
// limited to 1.0 · Fz and 1.1 · Fz, times the road friction (its friction
// coefficient is 1); it has no torques.
TEST(ApiSteadyState, LinearTireFollowsItsRates) {
  LogCapture capture;
  rolbench::Tire tire;
  ASSERT_TRUE(tire.Load(kExamples + "linear_205_55R16.tire").ok());
  struct Case {
    rolbench::SteadyInput in;
    double Fx, Fy;
  };
  const Case cases[] = {
      {Point(3000, 0, 0), 0, 0},
      {Point(3000, 0.05, 0), 18 * 3000 * 0.05, 0},
      {Point(3000, -0.05, 0), -18 * 3000 * 0.05, 0},
      {Point(3000, 0.2, 0), 1.1 * 3000, 0},  // beyond the friction limit
      {Point(3000, 0, 0.02), 0, -14 * 3000 * std::atan(std::tan(0.02))},
      {Point(3000, 0, -0.02), 0, 14 * 3000 * 0.02},
      {Point(3000, 0, 0.3), 0, -1.0 * 3000},
      {Point(3000, 0.05, 0, 0.5), 0.5 * 18 * 3000 * 0.05, 0},
      {Point(0, 0.05, 0.02), 0, 0},  // no load, no force
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "Fz " << c.in.Fz << " slip " << c.in.slip << " alpha " << c.in.alpha);
    rolbench::SteadyOutput out{};
    const rolbench::Status st = tire.SteadyState(c.in, &out);
    ASSERT_TRUE(st.ok()) << st.message;
    EXPECT_NEAR(out.Fx, c.Fx, 0.5);  // the settle rule stops within 0.5 N
    EXPECT_NEAR(out.Fy, c.Fy, 0.5);
    EXPECT_EQ(out.Fz, c.in.Fz);
    EXPECT_EQ(out.Mz, 0);
    if (c.in.Fz > 0) {
      EXPECT_NEAR(out.slip, c.in.slip, 1e-12);
      EXPECT_NEAR(out.alpha, c.in.alpha, 1e-12);
    }
    EXPECT_GE(out.evaluations, 2) << "the first evaluation never settles";
  }
}

TEST(ApiSteadyState, ManyPointsEqualSingleOnesAndStopAtTheFirstFailure) {
  LogCapture capture;
  rolbench::Tire tire;
  ASSERT_TRUE(tire.Load(kExamples + "mf52_205_60R15.tire").ok());
  std::vector<rolbench::SteadyInput> in;
  for (int i = -5; i <= 5; i++) in.push_back(Point(2000 + 300 * (i + 5), 0.01 * i, 0.02 * i));
  std::vector<rolbench::SteadyOutput> many(in.size());
  ASSERT_TRUE(tire.SteadyStates(in, many).ok());
  for (size_t i = 0; i < in.size(); i++) {
    rolbench::SteadyOutput one{};
    ASSERT_TRUE(tire.SteadyState(in[i], &one).ok());
    EXPECT_EQ(one.Fx, many[i].Fx) << i;
    EXPECT_EQ(one.Fy, many[i].Fy) << i;
    EXPECT_EQ(one.Mz, many[i].Mz) << i;
  }

  std::vector<rolbench::SteadyOutput> tooFew(in.size() - 1);
  const rolbench::Status sizes = tire.SteadyStates(in, tooFew);
  EXPECT_EQ(sizes.code, -5);
  EXPECT_NE(sizes.message.find("11 inputs but room for 10 results"), std::string::npos) << sizes.message;

  rolbench::Tire none;
  rolbench::SteadyOutput out{};
  const rolbench::Status empty = none.SteadyState(in[0], &out);
  EXPECT_EQ(empty.code, -4);
  EXPECT_TRUE(std::isnan(out.Fy));
}

namespace {

// A tire kind of the test that reports an error above 5000 N and else gives Fy = -Fz.
struct FailingTire {
  TireCommon common;
};

void *FailingNew(tInfo *, const char *, int, int) {
  auto t = std::make_unique<FailingTire>();
  TireCommon_Init(&t->common);
  return t.release();
}

int FailingCalc(void *, TireIF *IF, double) {
  if (IF->Frc[2] > 5000) {
    Log_Error(EC_Sim, "load %g too high", IF->Frc[2]);
    return -1;
  }
  IF->Frc[0] = 0;
  IF->Frc[1] = -IF->Frc[2];
  return 0;
}

void FailingDelete(void *instance) { std::unique_ptr<FailingTire>(static_cast<FailingTire *>(instance)); }

}  // namespace

TEST(ApiSteadyState, ATireErrorStopsAtItsPoint) {
  LogCapture capture;
  rolbench::RegisterKinds();
  static const bool registered = [] {
    TireModel m{};
    m.New = FailingNew;
    m.Calc = FailingCalc;
    m.Delete = FailingDelete;
    return Model_Register(MC_Tire, "ApiFailing", &m) == 0;
  }();
  ASSERT_TRUE(registered);
  const TempFolder dir;
  const std::string file =
      dir.Write("failing.tire", "#INFOFILE1 - Do not remove this line!\nFileIdent = Veltrane-Tire-ApiFailing 1\n");
  rolbench::Tire tire;
  ASSERT_TRUE(tire.Load(file).ok());

  const std::vector<rolbench::SteadyInput> in{Point(3000, 0, 0), Point(4000, 0, 0), Point(6000, 0, 0),
                                              Point(2000, 0, 0)};
  std::vector<rolbench::SteadyOutput> out(in.size());
  const rolbench::Status st = tire.SteadyStates(in, out);
  EXPECT_EQ(st.code, -1);
  EXPECT_EQ(st.message, "load 6000 too high\nSteady states: point 2 of 4 failed");
  EXPECT_EQ(out[0].Fy, -3000);
  EXPECT_EQ(out[1].Fy, -4000);
  EXPECT_TRUE(std::isnan(out[3].Fy)) << "no point after the failing one is evaluated";

  // A later call starts clean.
  rolbench::SteadyOutput one{};
  EXPECT_TRUE(tire.SteadyState(in[3], &one).ok());
  EXPECT_EQ(one.Fy, -2000);
}

// The steady states of the bundled Magic Formula tire equal the rows the
// utility's scan writes at the same points.
TEST(ApiSteadyState, MagicFormulaEqualsTheScan) {
  const TempFolder dir;
  const ProgramRun run = RunProgram({"-scan", "-FLoad", "4000", "-nAlpha", "3", "-AlphaMin", "-5", "-AlphaMax", "5",
                                     "-nSlip", "3", "-SlipMin", "-0.1", "-SlipMax", "0.1", "-of",
                                     dir / "s", kExamples + "mf52_205_60R15.tire"});
  ASSERT_EQ(run.status, 0) << run.out;

  LogCapture capture;
  rolbench::Tire tire;
  ASSERT_TRUE(tire.Load(kExamples + "mf52_205_60R15.tire").ok());
  for (const char *sweep : {"FLat", "FLongAcc", "FLongBrake"}) {
    SCOPED_TRACE(sweep);
    std::FILE *fp = std::fopen((dir / (std::string("s_") + sweep + "_Fz+04000.00_Camber+00.00.dat")).c_str(), "r");
    ASSERT_NE(fp, nullptr);
    char line[512];
    int rows = 0;
    while (std::fgets(line, sizeof line, fp) != nullptr) {
      if (line[0] == '#') continue;
      int ix[4];
      double camber, Fz, slip, alphaDeg, slipOut, alphaOut, Fx, Fy, Tz;
      ASSERT_EQ(std::sscanf(line, "%d %d %d %d %lf %lf %lf %lf %lf %lf %lf %lf %lf", &ix[0], &ix[1], &ix[2], &ix[3],
                            &camber, &Fz, &slip, &alphaDeg, &slipOut, &alphaOut, &Fx, &Fy, &Tz),
                13);
      // The row's alpha is printed in degrees; the point is the grid value in radians.
      const double alpha = ix[3] == 0 && std::string(sweep) == "FLat" ? -5 * 0.017453292
                           : std::string(sweep) == "FLat"             ? (ix[3] - 1) * 5 * 0.017453292
                                                                      : 0.0;
      rolbench::SteadyOutput out{};
      ASSERT_TRUE(tire.SteadyState(Point(Fz, slip, alpha), &out).ok());
      EXPECT_NEAR(out.Fx, Fx, 0.0005 + 1e-9) << line;
      EXPECT_NEAR(out.Fy, Fy, 0.0005 + 1e-9) << line;
      EXPECT_NEAR(out.Mz, Tz, 0.00005 + 1e-9) << line;
      rows++;
    }
    std::fclose(fp);
    EXPECT_EQ(rows, 3);
  }
}

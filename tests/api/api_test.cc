#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/program.h"
#include "magic_formula/mf61_reference.h"
#include "rolbench/run/probe.h"
#include "rolbench/api/tire.h"
#include "rolbench/api/convert.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

const std::string kExamples = std::string(ROLBENCH_SOURCE_DIR) + "/examples/";

// Slip is a ratio and alpha an angle in radians. The fourth field stays 0 and the speed is the
// library's default, so cases differ only in load, slip, angle and road friction.
rolbench::SteadyInput Point(double Fz, double slip, double alpha, double mu = 1.0) {
  return rolbench::SteadyInput{Fz, slip, alpha, 0.0, rolbench::kDefaultSpeed, mu};
}

}  // namespace

TEST(ApiLoad, EveryKindAsTheUtilityProbesIt) {
  struct Case {
    const char *file;
    const char *kind;
  };
  // The last two files name no kind themselves. Theirs comes from the keys of Probe_WrapperKeys:
  // MF52 for a property file, TEVTIRE for a measurement.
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
      {"/nonexistent/tire.tire", rolbench::kTireUnreadable, "Can't access input file '/nonexistent/tire.tire'"},
      {empty, rolbench::kTireUnreadable, "Can't read input file '" + empty + "'"},
      {dir.path().string(), rolbench::kTireUnreadable, "Can't read input file"},
      {unknownKind, rolbench::kTireUnknownKind, "Unknown tire kind, file '" + unknownKind + "'"},
      {unmarked, rolbench::kTireUnreadable,
       "Input file '" + unmarked + "' looks like a tire property file (it has a [UNITS] section)"},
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
    EXPECT_EQ(st.code, rolbench::kTireFailed);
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
    // Loading into the same object again has to release the model of the load before, 999 times
    // per file here.
    for (int i = 0; i < 1000; i++) ASSERT_TRUE(tire.Load(kExamples + file).ok());
    // After the move just one object may own the model; if both did, it would be deleted twice at
    // the end of the loop body.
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
  // Text without a known mark falls back to PK_TireParams. The mark for a property file needs the
  // right section and the exact value: 'tire' does not pass for 'tir'. The explicit length 19 (1 +
  // 1 + 2 + 14 + 1 characters) keeps what follows the zero byte, where a plain C string would end
  // after the x.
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
  // The first key selects the tire kind and the second hands it the data file, under a name that
  // differs by kind.
  EXPECT_EQ(texts(Probe_WrapperKeys(PK_Measurement, "m.tdx")),
            (Texts{{"FileIdent", "Veltrane-Tire-TEVTIRE 2"}, {"ITFName", "m.tdx"}}));
  EXPECT_EQ(texts(Probe_WrapperKeys(PK_PropertyFile, "t.tir")),
            (Texts{{"FileIdent", "Veltrane-Tire-MF52 3"}, {"AdamsPropertyFile", "t.tir"}}));
  // A tire parameter file is read as it stands, so there is nothing to wrap.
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
  // Slip 0.05 gives 18 · 3000 · 0.05 = 2700 N, below the limit of 3300 N; slip 0.2 would give
  // 10800 N and is cut to 3300 N. Angle 0.3 would give 12600 N and is cut to 3000 N. Friction 0.5
  // halves the force even below the limit, 2700 N to 1350 N, so it scales the whole curve and not
  // just its top.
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
    // Without load only the forces, the load and the torque are checked, not the slip and angle
    // reached.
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
    // The many points run on vector lanes with their own elementary functions.
    for (auto [a, b] : {std::pair{one.Fx, many[i].Fx}, {one.Fy, many[i].Fy}, {one.Mz, many[i].Mz}}) {
      EXPECT_NEAR(a, b, 1e-12 * std::max(std::fabs(a), 1.0)) << i;
    }
  }

  std::vector<rolbench::SteadyOutput> tooFew(in.size() - 1);
  const rolbench::Status sizes = tire.SteadyStates(in, tooFew);
  EXPECT_EQ(sizes.code, rolbench::kTireSizeMismatch);
  EXPECT_NE(sizes.message.find("11 inputs but room for 10 results"), std::string::npos) << sizes.message;

  rolbench::Tire none;
  rolbench::SteadyOutput out{};
  const rolbench::Status empty = none.SteadyState(in[0], &out);
  EXPECT_EQ(empty.code, rolbench::kTireNotLoaded);
  EXPECT_TRUE(std::isnan(out.Fy));
}

namespace {

// A tire kind of the test that reports an error above 5000 N and else gives Fy = -Fz.
struct FailingTire {
  TireCommon common;
};

// The unique_ptr holds the object until its common part is set up; release() then gives it to the
// caller, and FailingDelete takes it back.
void *FailingNew(tInfo *, const char *, int, int) {
  auto t = std::make_unique<FailingTire>();
  TireCommon_Init(&t->common);
  return t.release();
}

// Frc[2] is the load coming in, while Frc[0] and Frc[1] are results. On an error they are left as
// they were.
int FailingCalc(void *, TireIF *IF, double) {
  if (IF->Frc[2] > 5000) {
    Log_Error(EC_Sim, "load %g too high", IF->Frc[2]);
    return -1;
  }
  IF->Frc[0] = 0;
  IF->Frc[1] = -IF->Frc[2];
  return 0;
}

// A void pointer cannot be deleted as such, so it is cast back to its real type, and the temporary
// unique_ptr destroys it at the end of the statement.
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
  size_t failed = 0;
  const rolbench::Status st = tire.SteadyStates(in, out, &failed);
  EXPECT_EQ(st.code, rolbench::kTireFailed);
  EXPECT_EQ(st.message, "load 6000 too high\nSteady states: point 2 of 4 failed");
  EXPECT_EQ(failed, 2u);
  EXPECT_EQ(out[0].Fy, -3000);
  EXPECT_EQ(out[1].Fy, -4000);
  EXPECT_TRUE(std::isnan(out[3].Fy)) << "no point after the failing one is evaluated";

  // A later call starts clean.
  rolbench::SteadyOutput one{};
  EXPECT_TRUE(tire.SteadyStates(std::span(&in[3], 1), std::span(&one, 1), &failed).ok());
  EXPECT_EQ(one.Fy, -2000);
  EXPECT_EQ(failed, 1u) << "no point failed";
}

// The steady states of the bundled Magic Formula tire equal the rows the
// utility's scan writes at the same points.
TEST(ApiSteadyState, MagicFormulaEqualsTheScan) {
  const TempFolder dir;
  // The grid has three angles (-5, 0 and 5 degrees) and three slips (-0.1, 0 and 0.1) at one load,
  // so each sweep file has three rows.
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
      // Four indexes and nine values make 13 fields. A changed column layout stops the test here
      // instead of comparing the wrong columns.
      ASSERT_EQ(std::sscanf(line, "%d %d %d %d %lf %lf %lf %lf %lf %lf %lf %lf %lf", &ix[0], &ix[1], &ix[2], &ix[3],
                            &camber, &Fz, &slip, &alphaDeg, &slipOut, &alphaOut, &Fx, &Fy, &Tz),
                13);
      // The row's alpha is printed in degrees; the point is the grid value in radians.
      const double alpha = ix[3] == 0 && std::string(sweep) == "FLat" ? -5 * 0.017453292
                           : std::string(sweep) == "FLat"             ? (ix[3] - 1) * 5 * 0.017453292
                                                                      : 0.0;
      rolbench::SteadyOutput out{};
      ASSERT_TRUE(tire.SteadyState(Point(Fz, slip, alpha), &out).ok());
      // The tolerance is half a unit of the third decimal, and of the fourth for the torque below,
      // plus a little for floating-point error.
      EXPECT_NEAR(out.Fx, Fx, 0.0005 + 1e-9) << line;
      EXPECT_NEAR(out.Fy, Fy, 0.0005 + 1e-9) << line;
      EXPECT_NEAR(out.Mz, Tz, 0.00005 + 1e-9) << line;
      rows++;
    }
    std::fclose(fp);
    // Without this count an empty file would pass, since the loop would compare nothing.
    EXPECT_EQ(rows, 3);
  }
}

namespace {

const std::string kMF61 = kExamples + "mf61_255_55R20.tir";

rolbench::SteadyInput AtPressure(const mf61ref::Point &q, double pressure) {
  return rolbench::SteadyInput{q.Fz, q.kappa, q.alpha, q.gamma, q.Vx, 1, pressure};
}

// The example 6.1 property file with another INFLPRES, in the folder.
std::string MF61AtPressure(const TempFolder &dir, const std::string &pressure) {
  std::string text = ReadWholeFile(kMF61);
  const std::string key = "INFLPRES                 = 260000";
  const size_t at = text.find(key);
  if (at == std::string::npos) return {};
  text.replace(at, key.size(), "INFLPRES                 = " + pressure);
  return dir.Write("mf61_" + pressure + ".tir", text);
}

}  // namespace

// The published evaluations at pressures other than the file's 260 kPa, each
// row at its own pressure in one call (the rows also differ in speed, camber
// and combined slip).
TEST(ApiPressure, PublishedValuesAtThePointsPressures) {
  LogCapture capture;
  rolbench::Tire tire;
  ASSERT_TRUE(tire.Load(kMF61).ok());
  std::vector<rolbench::SteadyInput> in;
  for (const mf61ref::Row &r : mf61ref::kRows) in.push_back(AtPressure(r.in, r.in.p));
  std::vector<rolbench::SteadyOutput> out(in.size());
  const rolbench::Status st = tire.SteadyStates(in, out);
  ASSERT_TRUE(st.ok()) << st.message;
  for (size_t i = 0; i < in.size(); i++) {
    SCOPED_TRACE(testing::Message() << "row " << i + 1 << " at " << in[i].pressure << " Pa");
    const mf61ref::Out &want = mf61ref::kRows[i].want;
    // Every test-rig step returns the steady state: the lags settle within one step.
    EXPECT_NEAR(out[i].Fx, want.Fx, 1e-9 * std::fabs(want.Fx));
    EXPECT_NEAR(out[i].Fy, want.Fy, 1e-9 * std::fabs(want.Fy));
    EXPECT_NEAR(out[i].Mz, want.Mz, 1e-9 * std::fabs(want.Mz));
    EXPECT_NEAR(out[i].Mx, want.Mx, 1e-9 * std::fabs(want.Mx));
    EXPECT_NEAR(out[i].My, want.My, 1e-9 * std::fabs(want.My));
  }
}

// A point's pressure holds for that point: the points around it, and later
// calls, run at the tire's own pressure; the file's pressure given explicitly
// is the default, and another pressure is what a file with that INFLPRES gives.
TEST(ApiPressure, HoldsForItsPointOnly) {
  LogCapture capture;
  const TempFolder dir;
  rolbench::Tire tire, lower;
  ASSERT_TRUE(tire.Load(kMF61).ok());
  const std::string lowerFile = MF61AtPressure(dir, "220000");
  ASSERT_FALSE(lowerFile.empty());
  ASSERT_TRUE(lower.Load(lowerFile).ok());
  const double stiffnessBefore = std::get<double>(tire.Parameters().at("SlipStiffness"));

  const mf61ref::Point a{5000, 0.03, 0.05, 0.02, 16.6, 0}, b{6000, -0.02, -0.04, 0, 20, 0};
  // The call ends at another pressure, which the tire does not keep.
  const std::vector<rolbench::SteadyInput> in{AtPressure(a, 0),      AtPressure(b, 220000), AtPressure(a, 0),
                                              AtPressure(b, 260000), AtPressure(b, 0),      AtPressure(a, 230000)};
  std::vector<rolbench::SteadyOutput> out(in.size());
  ASSERT_TRUE(tire.SteadyStates(in, out).ok());
  rolbench::SteadyOutput ownB{}, lowerB{};
  ASSERT_TRUE(tire.SteadyState(AtPressure(b, 0), &ownB).ok());
  ASSERT_TRUE(lower.SteadyState(AtPressure(b, 0), &lowerB).ok());

  EXPECT_DOUBLE_EQ(out[2].Fx, out[0].Fx);
  EXPECT_DOUBLE_EQ(out[2].Fy, out[0].Fy);
  EXPECT_DOUBLE_EQ(out[3].Fy, out[4].Fy) << "260 kPa is the file's INFLPRES";
  EXPECT_DOUBLE_EQ(ownB.Fy, out[4].Fy);
  EXPECT_DOUBLE_EQ(out[1].Fx, lowerB.Fx);
  EXPECT_DOUBLE_EQ(out[1].Fy, lowerB.Fy);
  EXPECT_DOUBLE_EQ(out[1].Mz, lowerB.Mz);
  EXPECT_GT(std::fabs(out[1].Fy - out[4].Fy), 10) << "the pressure changes the side force";
  EXPECT_EQ(std::get<double>(tire.Parameters().at("SlipStiffness")), stiffnessBefore);
}

TEST(ApiPressure, RefusedWhereTheTireHasNoneAndOutsideItsRange) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *file;
    double pressure;
    const char *message;
  };
  const Case cases[] = {
      {"linear_205_55R16.tire", 200000,
       "Steady state: pressure 200000 Pa given, but the tire (Linear) has no inflation pressure; only Magic Formula "
       "6.1 and 6.2 tires have one"},
      {"mf52_205_60R15.tire", 200000,
       "Steady state: pressure 200000 Pa given, but the tire (Magic Formula 5.2) has no inflation pressure; only "
       "Magic Formula 6.1 and 6.2 tires have one"},
      {"mf61_255_55R20.tire", -1, "Steady state: invalid pressure -1 Pa: it must be a finite number above 0"},
      {"mf61_255_55R20.tire", nan, "Steady state: invalid pressure nan Pa: it must be a finite number above 0"},
      {"mf61_255_55R20.tire", inf, "Steady state: invalid pressure inf Pa: it must be a finite number above 0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " at " << c.pressure);
    LogCapture capture;
    rolbench::Tire tire;
    ASSERT_TRUE(tire.Load(kExamples + c.file).ok());
    // Only the third point has a pressure: nothing is evaluated.
    const std::vector<rolbench::SteadyInput> in{Point(4000, 0, 0.05), Point(4000, 0, 0), Point(4000, 0, 0.1)};
    std::vector<rolbench::SteadyInput> bad = in;
    bad[2].pressure = c.pressure;
    std::vector<rolbench::SteadyOutput> out(in.size());
    size_t failed = 0;
    const rolbench::Status st = tire.SteadyStates(bad, out, &failed);
    EXPECT_EQ(st.code, rolbench::kTireBadInput);
    EXPECT_EQ(st.message, std::string(c.message) + "\nSteady states: point 2 of 3 failed");
    EXPECT_EQ(failed, 2u);
    for (const rolbench::SteadyOutput &o : out) EXPECT_TRUE(std::isnan(o.Fy));

    rolbench::SteadyOutput one{};
    const rolbench::Status single = tire.SteadyState(bad[2], &one);
    EXPECT_EQ(single.code, rolbench::kTireBadInput);
    EXPECT_EQ(single.message, c.message);
    // A pressure of 0 is the tire's own, for every kind.
    EXPECT_TRUE(tire.SteadyStates(in, out).ok());
  }
}

namespace {

double Number(const rolbench::ParamMap &p, const std::string &name) {
  const auto it = p.find(name);
  if (it == p.end() || !std::holds_alternative<double>(it->second)) {
    ADD_FAILURE() << name << " is not a number of the parameters";
    return std::numeric_limits<double>::quiet_NaN();
  }
  return std::get<double>(it->second);
}

std::string Text(const rolbench::ParamMap &p, const std::string &name) {
  const auto it = p.find(name);
  if (it == p.end() || !std::holds_alternative<std::string>(it->second)) {
    ADD_FAILURE() << name << " is not a text of the parameters";
    return {};
  }
  return std::get<std::string>(it->second);
}

}  // namespace

// The example 5.2 tire: the property file's values, the defaults of the keys
// it lacks, and the figures by hand from its coefficients (LFZ0 = 1, so at
// FNOMIN dfz = 0).
TEST(ApiParameters, MagicFormula52) {
  LogCapture capture;
  rolbench::Tire tire;
  ASSERT_TRUE(tire.Load(kExamples + "mf52_205_60R15.tire").ok());
  const rolbench::ParamMap p = tire.Parameters();

  const std::pair<const char *, double> coefficients[] = {
      {"FNOMIN", 4000}, {"UNLOADED_RADIUS", 0.3135}, {"PCX1", 1.65}, {"PKX1", 12}, {"PKX3", -0.6},
      {"PKY1", -10},    {"PKY2", 1.5},               {"PTX1", 1.2},  {"PTY1", 1.8}, {"ALPMIN", -0.35},
      {"QSY1", 0.01},   {"LMUX", 1},                 {"MBELT", 5.4}, {"VXLOW", 1},
      // Absent: LFZ0 takes the value of LFZO, LONGVL (in [MODEL], not [ROLLING_COEFFICIENTS]) its default.
      {"LFZ0", 1},      {"LONGVL", 10},
  };
  for (const auto &[name, value] : coefficients) EXPECT_EQ(Number(p, name), value) << name;
  EXPECT_EQ(p.count("PPX1"), 0u) << "a 6.x key is no 5.2 coefficient";

  // Keys of the parameter set, with the property file's merged in under their prefixes.
  EXPECT_EQ(Text(p, "AdamsPropertyFile"), "mf52_205_60R15.tir");
  EXPECT_EQ(Text(p, "Side"), "left");
  EXPECT_EQ(Number(p, "Long.PKX1"), 12);
  EXPECT_EQ(Number(p, "Model.LONGVL"), 16.7);
  EXPECT_EQ(Text(p, "MDI_Header.FILE_TYPE"), "tir");
  EXPECT_EQ(Text(p, "Description"),
            "Passenger-car tire 205/60 R15 as a Magic Formula 5.2 tire\n"
            "Coefficients in the tire property file mf52_205_60R15.tir");

  const double Fz0 = 4000, R0 = 0.3135;
  const double loadCurve = std::sin(2 * std::atan(1 / 1.5));  // sin(2 · atan(Fz / (PKY2 · Fz0))) at Fz = Fz0
  EXPECT_DOUBLE_EQ(Number(p, "SlipStiffness"), Fz0 * 12);
  EXPECT_DOUBLE_EQ(Number(p, "CorneringStiffness"), -10 * Fz0 * loadCurve);
  EXPECT_DOUBLE_EQ(Number(p, "LongFrc.Length"), 1.2 * R0);
  EXPECT_DOUBLE_EQ(Number(p, "SideFrc.Length"), 1.8 * loadCurve * R0);
  // Re = R0 − (FNOMIN / VERTICAL_STIFFNESS) · (DREFF · atan(BREFF) + FREFF), kept with six digits.
  EXPECT_NEAR(Number(p, "KinRollRadius"), R0 - Fz0 / 210000 * (0.27 * std::atan(8.4) + 0.07), 5e-7);

  // USE_MODE 4 switches the relaxation off: the coefficients and lengths the tire uses are 0.
  const TempFolder dir;
  std::string text = ReadWholeFile(kExamples + "mf52_205_60R15.tir");
  const size_t at = text.find("USE_MODE              = 14");
  ASSERT_NE(at, std::string::npos);
  text.replace(at + 24, 2, " 4");
  rolbench::Tire still;
  ASSERT_TRUE(still.Load(dir.Write("still.tir", text)).ok());
  const rolbench::ParamMap q = still.Parameters();
  EXPECT_EQ(Number(q, "PTX1"), 0);
  EXPECT_EQ(Number(q, "Long.PTX1"), 1.2) << "the file's text";
  EXPECT_EQ(Number(q, "LongFrc.Length"), 0);
  EXPECT_EQ(Number(q, "SideFrc.Length"), 0);
}

TEST(ApiParameters, KeysOfTheParameterSetAsNumbersOrTexts) {
  LogCapture capture;
  rolbench::Tire tire;
  EXPECT_TRUE(tire.Parameters().empty()) << "no tire loaded";
  ASSERT_TRUE(tire.Load(kExamples + "linear_205_55R16.tire").ok());
  const rolbench::ParamMap p = tire.Parameters();
  EXPECT_EQ(Text(p, "FileIdent"), "Veltrane-Tire-Linear 2");
  EXPECT_EQ(Text(p, "RollResist.Kind"), "TrqLoad");
  EXPECT_EQ(Number(p, "Side.ForceRate"), 14);
  EXPECT_EQ(Number(p, "FrictionCoefficient"), 1);
  EXPECT_EQ(Number(p, "LongFrc.Length"), 0.1);
  EXPECT_EQ(Number(p, "KinRollRadius"), 0.305);
  EXPECT_EQ(Text(p, "Description"),
            "Linear tire for a 205/55 R16 passenger car tire\n"
            "cornering stiffness 14 per radian and longitudinal stiffness 18 per unit slip,\n"
            "both per unit wheel load");
  EXPECT_EQ(p.count("SlipStiffness"), 0u) << "figures of Magic Formula tires only";
}

// The example 6.1 file with INFLPRES 220 kPa against its NOMPRES of 260 kPa:
// the figures follow the pressure terms of the 6.1 equations.
TEST(ApiParameters, MagicFormula61AtItsPressure) {
  LogCapture capture;
  const TempFolder dir;
  rolbench::Tire tire;
  const std::string file = MF61AtPressure(dir, "220000");
  ASSERT_FALSE(file.empty());
  ASSERT_TRUE(tire.Load(file).ok());
  const rolbench::ParamMap p = tire.Parameters();
  EXPECT_EQ(Number(p, "INFLPRES"), 220000);
  EXPECT_EQ(Number(p, "NOMPRES"), 260000);
  EXPECT_EQ(Number(p, "PPX1"), -0.8733);
  EXPECT_EQ(Number(p, "PCFY3"), 0.69715);
  EXPECT_EQ(p.count("PTY2"), 0u) << "a 5.2 key is no 6.x coefficient";

  const double Fz0 = 6752, dp = (220000.0 - 260000) / 260000;
  const double Kx = Fz0 * 32.9102 * (1 - 0.8733 * dp + 0.7035 * dp * dp);
  const double Ky = -28.3155 * Fz0 * (1 + 0.34039 * dp) * std::sin(2.7364 * std::atan(1 / (3.313 * (1 + 1.1056 * dp))));
  EXPECT_NEAR(Number(p, "SlipStiffness"), Kx, 1e-9 * Kx);
  EXPECT_NEAR(Number(p, "CorneringStiffness"), Ky, 1e-9 * std::fabs(Ky));
  // The carcass stiffnesses at FNOMIN and the pressure give the relaxation lengths.
  EXPECT_NEAR(Number(p, "LongFrc.Length"), Kx / (391219.8116 * (1 + 0.21776 * dp)), 1e-12);
  EXPECT_NEAR(Number(p, "SideFrc.Length"), -Ky / (189871.776 * (1 + 0.69715 * dp)), 1e-12);
}

namespace {

// The steady states of a tire loaded afresh from the file, at the points.
struct TireRun {
  rolbench::Status load, eval;
  std::vector<rolbench::SteadyOutput> out;
};

TireRun LoadAndEvaluate(const std::string &file, const std::vector<rolbench::SteadyInput> &in) {
  TireRun r;
  rolbench::Tire tire;
  r.load = tire.Load(file);
  r.out.resize(in.size());
  if (r.load.ok()) r.eval = tire.SteadyStates(in, r.out);
  return r;
}

// The bundled Magic Formula 5.2 tire converted into a table tire in dir: the
// table tire's parameter set, or "" when the conversion failed.
std::string TableTireOf52(const TempFolder &dir) {
  rolbench::ConvertRequest convert;
  convert.source = kExamples + "mf52_205_60R15.tire";
  convert.out = dir / "mf52.rt";
  return rolbench::Convert(convert).ok() ? convert.out : "";
}

}  // namespace

// Four tires of four kinds loaded and evaluated in four threads at once give
// exactly what the same calls give one after another.
TEST(ApiThreads, FourTiresInFourThreadsEqualOneAfterAnother) {
  LogCapture capture;
  const TempFolder dir;
  const std::string table = TableTireOf52(dir);
  ASSERT_FALSE(table.empty());
  const std::string files[] = {kExamples + "linear_205_55R16.tire", kExamples + "mf52_205_60R15.tire", kMF61, table};
  std::vector<std::vector<rolbench::SteadyInput>> in(std::size(files));
  for (size_t k = 0; k < std::size(files); k++) {
    for (int i = 0; i < 2000; i++) {
      rolbench::SteadyInput p = Point(1000 + 3 * i, 0.3 * std::sin(i * 0.37), 0.25 * std::cos(i * 0.61));
      p.camber = 0.04 * std::sin(i * 0.11);
      p.speed = 5 + i % 30;
      // The 6.1 tire also at pressures between its PRESMIN and PRESMAX.
      if (files[k] == kMF61) p.pressure = 200000 + 100 * (i % 2001);
      in[k].push_back(p);
    }
  }

  std::vector<TireRun> threaded(std::size(files));
  std::vector<std::thread> threads;
  for (size_t k = 0; k < std::size(files); k++) {
    threads.emplace_back([&, k] { threaded[k] = LoadAndEvaluate(files[k], in[k]); });
  }
  for (std::thread &t : threads) t.join();

  for (size_t k = 0; k < std::size(files); k++) {
    SCOPED_TRACE(files[k]);
    const TireRun alone = LoadAndEvaluate(files[k], in[k]);
    ASSERT_TRUE(threaded[k].load.ok() && threaded[k].eval.ok()) << threaded[k].load.message << threaded[k].eval.message;
    ASSERT_TRUE(alone.eval.ok()) << alone.eval.message;
    int differ = 0;
    for (size_t i = 0; i < in[k].size(); i++) {
      const rolbench::SteadyOutput &a = threaded[k].out[i], &b = alone.out[i];
      const bool same = a.Fx == b.Fx && a.Fy == b.Fy && a.Fz == b.Fz && a.Mx == b.Mx && a.My == b.My &&
                        a.Mz == b.Mz && a.slip == b.slip && a.alpha == b.alpha && a.evaluations == b.evaluations;
      differ += same ? 0 : 1;
    }
    EXPECT_EQ(differ, 0) << "points evaluated differently in a thread";
  }
}

// A point no tire can take is refused, naming the field, before any tire
// sees it: afterwards each kind gives exactly what it gave before.
TEST(ApiInputs, ImpossibleInputsAreRefusedAndLeaveTheTireAsItWas) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double rolbench::SteadyInput::*field;
    double value;
    const char *message;
  };
  const char *const angle = "a finite number below pi/2 in magnitude";
  const Case cases[] = {
      {&rolbench::SteadyInput::Fz, nan, "invalid Fz nan N: it must be a finite number not below 0"},
      {&rolbench::SteadyInput::Fz, -1, "invalid Fz -1 N: it must be a finite number not below 0"},
      {&rolbench::SteadyInput::Fz, inf, "invalid Fz inf N: it must be a finite number not below 0"},
      {&rolbench::SteadyInput::slip, nan, "invalid slip nan"},
      {&rolbench::SteadyInput::slip, -inf, "invalid slip -inf: it must be a finite number of at most 100 in magnitude"},
      {&rolbench::SteadyInput::slip, 101, "invalid slip 101"},
      {&rolbench::SteadyInput::alpha, nan, angle},
      {&rolbench::SteadyInput::alpha, 1.5707963267948966, angle},
      {&rolbench::SteadyInput::alpha, -2, "invalid alpha -2 rad"},
      {&rolbench::SteadyInput::camber, inf, "invalid camber inf rad"},
      {&rolbench::SteadyInput::camber, 1.6, angle},
      {&rolbench::SteadyInput::speed, nan, "invalid speed nan m/s: it must be a finite number"},
      {&rolbench::SteadyInput::mu, nan, "invalid mu nan: it must be a finite number above 0"},
      {&rolbench::SteadyInput::mu, 0, "invalid mu 0"},
      {&rolbench::SteadyInput::pressure, nan, "pressure nan Pa"},
  };
  for (const char *file : {"linear_205_55R16.tire", "mf52_205_60R15.tire", "mf61_255_55R20.tire", "meas.tdx"}) {
    SCOPED_TRACE(file);
    LogCapture capture;
    rolbench::Tire tire;
    ASSERT_TRUE(tire.Load(kExamples + file).ok());
    const std::vector<rolbench::SteadyInput> in{Point(4000, 0.05, 0.03), Point(3000, -0.02, -0.05)};
    std::vector<rolbench::SteadyOutput> before(in.size());
    ASSERT_TRUE(tire.SteadyStates(in, before).ok());
    for (const Case &c : cases) {
      SCOPED_TRACE(c.message);
      std::vector<rolbench::SteadyInput> bad = in;
      bad.push_back(Point(4000, 0, 0));
      bad[2].*c.field = c.value;
      std::vector<rolbench::SteadyOutput> out(bad.size());
      size_t failed = 0;
      const rolbench::Status st = tire.SteadyStates(bad, out, &failed);
      EXPECT_EQ(st.code, rolbench::kTireBadInput);
      EXPECT_EQ(failed, 2u);
      EXPECT_NE(st.message.find(c.message), std::string::npos) << st.message;
      EXPECT_NE(st.message.find("Steady states: point 2 of 3 failed"), std::string::npos) << st.message;
      for (const rolbench::SteadyOutput &o : out) EXPECT_TRUE(std::isnan(o.Fy)) << "no point is evaluated";

      std::vector<rolbench::SteadyOutput> after(in.size());
      ASSERT_TRUE(tire.SteadyStates(in, after).ok());
      for (size_t i = 0; i < in.size(); i++) {
        EXPECT_EQ(after[i].Fx, before[i].Fx);
        EXPECT_EQ(after[i].Fy, before[i].Fy);
        EXPECT_EQ(after[i].Mz, before[i].Mz);
      }
    }
  }
}

// A point at the edge of the doubles either settles on finite forces or
// fails; either way later calls give what they gave before it.
TEST(ApiInputs, AnExtremePointLeavesLaterResultsAlone) {
  LogCapture capture;
  rolbench::Tire tire;
  ASSERT_TRUE(tire.Load(kExamples + std::string("linear_205_55R16.tire")).ok());
  const std::vector<rolbench::SteadyInput> in{Point(4000, 0.05, 0.03)};
  std::vector<rolbench::SteadyOutput> before(1), after(1);
  ASSERT_TRUE(tire.SteadyStates(in, before).ok());
  // The blend states of the Linear tire would keep forces of the order of 1e308 N.
  rolbench::SteadyOutput huge{};
  const rolbench::Status st = tire.SteadyState(Point(1e308, 0.05, 0.03), &huge);
  if (st.ok()) {
    EXPECT_TRUE(std::isfinite(huge.Fx) && std::isfinite(huge.Fy)) << "a settled point has finite forces";
  } else {
    EXPECT_NE(st.code, rolbench::kTireBadInput);
  }
  ASSERT_TRUE(tire.SteadyStates(in, after).ok());
  EXPECT_EQ(after[0].Fx, before[0].Fx);
  EXPECT_EQ(after[0].Fy, before[0].Fy);
}

// A kind that evaluates its steady state directly is not lifted off the road
// before each point: its point must still not depend on the calls before it,
// not even on one at the far edge of the inputs (slip 100, slip angle and
// camber near 90 degrees, a wheel load of 1e6 N, backwards).
TEST(ApiInputs, DirectSteadyStatesDependOnNoEarlierCall) {
  LogCapture capture;
  const TempFolder dir;
  const std::string table = TableTireOf52(dir);
  ASSERT_FALSE(table.empty());
  for (const std::string &file : {kExamples + std::string("mf52_205_60R15.tire"), kMF61, table}) {
    SCOPED_TRACE(file);
    rolbench::Tire tire;
    ASSERT_TRUE(tire.Load(file).ok());
    const rolbench::SteadyInput p = Point(4000, 0.05, 0.03);
    rolbench::SteadyOutput before{}, after{}, edge{};
    ASSERT_TRUE(tire.SteadyState(p, &before).ok());
    const rolbench::SteadyInput edges[] = {
        {1e6, 100, 1.57, 1.57, rolbench::kDefaultSpeed, 1},
        {4000, -100, -1.57, -1.57, -rolbench::kDefaultSpeed, 1},
        {0, 0.5, 0.5, 0, 0.01, 1},
    };
    for (const rolbench::SteadyInput &e : edges) tire.SteadyState(e, &edge);
    ASSERT_TRUE(tire.SteadyState(p, &after).ok());
    EXPECT_EQ(after.Fx, before.Fx);
    EXPECT_EQ(after.Fy, before.Fy);
    EXPECT_EQ(after.Mx, before.Mx);
    EXPECT_EQ(after.My, before.My);
    EXPECT_EQ(after.Mz, before.Mz);
  }
}


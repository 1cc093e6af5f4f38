#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "support/app_fixture.h"

namespace {

constexpr double kDeg = 0.017453292;

TireIF gLast;
int gCalls = 0;
int gFailAt = 0;

int RecordingCalc(void *, TireIF *IF, double dt) {
  gLast = *IF;
  EXPECT_EQ(dt, 1e8);
  if (++gCalls == gFailAt) {
    Log_Error(EC_Sim, "Recording: call %d", gCalls);
    return -1;
  }
  IF->Frc[0] += 1;
  return 0;
}

// The timing run's settings as a completion leaves them after -perf, with a
// stand-in tire that records its calls.
class PerfRun : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    request.mode = RM_Perf;
    Run_Preset(&request.values, RP_Perf);
    settings.values = request.values;
    settings.values.PerfCount = 0.05;
    tire.model.Calc = RecordingCalc;
    tire.instance = &gCalls;
    gCalls = 0;
    gFailAt = 0;
  }
};

TEST_F(PerfRun, WritesFourStatLinesWithSubSecondTimingAndTheRigsOwnCost) {
  // 200000 cycles: well under a second, but long enough for the four
  // decimals of the seconds figure.
  settings.values.PerfCount = 200;
  const long before = static_cast<long>(time(nullptr));
  EXPECT_EQ(Run_Perf(Parts()), 0);
  const long after = static_cast<long>(time(nullptr));

  // The cycle count follows from summing 1 ms steps in double precision.
  long cycles = 0;
  for (double t = 0; t < 200; t += 0.001) cycles++;
  double simTime = 0;
  for (long i = 0; i < cycles; i++) simTime += 0.001;
  EXPECT_EQ(gCalls, cycles);

  char simLine[128];
  snprintf(simLine, sizeof simLine, "STAT\tSimTime:   %8.4fs, %ld Cycles, 0 RoadCalls\n", simTime, cycles);
  const std::string text = log.text;
  ASSERT_EQ(text.compare(0, std::string("\t\t").size() + strlen(simLine), std::string("\t\t") + simLine), 0) << text;

  // As many STAT lines as the help says: SimTime, SysTime, Seconds, RigTime.
  size_t stats = 0;
  for (size_t at = text.find("STAT\t"); at != std::string::npos; at = text.find("STAT\t", at + 1)) ++stats;
  EXPECT_EQ(stats, 4u) << text;
  const size_t sys = text.find("\t\tSTAT\tSysTime:   ");
  ASSERT_NE(sys, std::string::npos) << text;
  double usPerCycle = -1, roadPerCycle = -1, seconds = -1;
  ASSERT_EQ(sscanf(text.c_str() + sys, "\t\tSTAT\tSysTime:   %lf us/Cycle, %lf RoadCalls/cycle,  %lfs\n", &usPerCycle,
                   &roadPerCycle, &seconds),
            3);
  EXPECT_GT(usPerCycle, 0);
  EXPECT_GT(seconds, 0);
  EXPECT_EQ(roadPerCycle, 0);
  // Both figures come from the same measurement (printed with four decimals).
  EXPECT_NEAR(usPerCycle * cycles / 1e6, seconds, 0.0001 + usPerCycle * cycles * 1e-10);

  const size_t sec = text.find("\t\tSTAT\tSeconds:   ");
  ASSERT_NE(sec, std::string::npos);
  int wall = -1;
  long unused = -1, start = -1, end = -1;
  ASSERT_EQ(sscanf(text.c_str() + sec, "\t\tSTAT\tSeconds:   %d, (%ld, %ld, %ld)\n", &wall, &unused, &start, &end), 4);
  EXPECT_EQ(unused, 0);
  EXPECT_GE(start, before);
  EXPECT_LE(end, after);
  EXPECT_EQ(wall, end - start);

  // The rig's own cycle, timed over the same cycles without calling the tire
  // (its call count above stays that of the timed cycles).
  const size_t rig = text.find("\t\tSTAT\tRigTime:   ");
  ASSERT_NE(rig, std::string::npos) << text;
  double rigUs = -1;
  long rigCycles = -1;
  ASSERT_EQ(sscanf(text.c_str() + rig, "\t\tSTAT\tRigTime:   %lf us/Cycle without the tire, %ld Cycles\n", &rigUs,
                   &rigCycles),
            2);
  EXPECT_GT(rigUs, 0);
  EXPECT_EQ(rigCycles, cycles);
  EXPECT_GT(rig, sec);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
}

TEST_F(PerfRun, EvaluatesTheTimingPointOncePerCycle) {
  settings.values.FLoad.min.value = 3000;
  settings.values.muRoad.value = 0.5;  // the timing run always uses friction 1
  EXPECT_EQ(Run_Perf(Parts()), 0);
  const double v = 100 / 3.6;
  EXPECT_EQ(gLast.Frc[2], 3000);
  EXPECT_DOUBLE_EQ(gLast.vx, v);
  EXPECT_DOUBLE_EQ(gLast.vRot, 1.05 * v);
  EXPECT_DOUBLE_EQ(gLast.vy, std::tan(5 * kDeg) * v);
  EXPECT_DOUBLE_EQ(gLast.camber, 2 * kDeg);
  EXPECT_EQ(gLast.muRoad, 1.0);
  EXPECT_EQ(gLast.phase, TP_TestRig);
  // Fx carries over from cycle to cycle: each call added 1 to what it got.
  EXPECT_EQ(gLast.Frc[0], gCalls - 1);
}

// At slip angle 0 the lateral speed is +0, not tan(-0) · v = -0, so that no
// tire sees the sign of a zero.
TEST_F(PerfRun, ZeroSlipAngleGivesAPositiveZeroLateralSpeed) {
  settings.values.Alpha.min.value = -0.0;
  EXPECT_EQ(Run_Perf(Parts()), 0);
  EXPECT_EQ(gLast.vy, 0);
  EXPECT_FALSE(std::signbit(gLast.vy));
}

TEST_F(PerfRun, ErrorOnTheFirstEvaluationWritesNoStatLines) {
  ExpectErrors();
  gFailAt = 1;
  EXPECT_EQ(Run_Perf(Parts()), -1);
  EXPECT_EQ(gCalls, 1);
  EXPECT_EQ(log.text, "ERROR\t\tRecording: call 1\n");
}

TEST_F(PerfRun, ZeroDurationCountsOneCycle) {
  settings.values.PerfCount = 0;
  EXPECT_EQ(Run_Perf(Parts()), 0);
  EXPECT_EQ(gCalls, 0);
  EXPECT_NE(log.text.find("\t\tSTAT\tSimTime:     0.0000s, 1 Cycles, 0 RoadCalls\n"), std::string::npos) << log.text;
  EXPECT_NE(log.text.find(" us/Cycle,   0.0000 RoadCalls/cycle,  "), std::string::npos) << log.text;
}

}  // namespace

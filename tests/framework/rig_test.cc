// The test rig's steady state with kinds of its own: one whose force
// alternates and never settles, one that gives NaN or an infinity, and one
// that settles; and the refusal of a point at forward speed 0.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "rolbench/framework/rig.h"
#include "rolbench/log/log.h"
#include "support/log_capture.h"

namespace {

// Fy of the kind's next step, from the number of steps taken so far.
double (*g_fy)(int step) = nullptr;

struct Counter {
  int steps = 0;
};

int CountingCalc(void *instance, TireIF *IF, double /*dt*/) {
  Counter &c = *static_cast<Counter *>(instance);
  IF->Frc[0] = 0;
  IF->Frc[1] = g_fy(c.steps++);
  IF->Trq[0] = IF->Trq[1] = IF->Trq[2] = 0;
  return 0;
}

struct Rig {
  Counter counter;
  TireSlot slot{};
  RigState st{{0, 0, 4000}, {0, 0, 0}, 0, 0};
  explicit Rig(double (*fy)(int)) {
    g_fy = fy;
    slot.model.Calc = CountingCalc;
    slot.instance = &counter;
  }
  int Settle(const RigInput &in) {
    return Rig_SteadyState(&slot, in, &st, kScanTolerance, Log_ErrorCount(), nullptr, nullptr);
  }
};

// 20 km/h, slip 0.1, 2 deg of slip angle, 1 deg of camber.
const RigInput kPoint = Rig_Input(20 / 3.6, 0.1, 2 * kDegToRad, 1 * kDegToRad, 1);
const char *const kPointText = "Fz 4000 N, slip 0.1, slip angle 2 deg, camber 1 deg, speed 5.55556 m/s";

TEST(RigSteadyState, SettledUnsettledAndNotFinite) {
  struct Case {
    const char *what;
    double (*fy)(int);
    int rc;
    int steps;             // Calc calls the rig makes
    std::string message;   // the log's whole text
  };
  const std::string at = std::string("Steady state at ") + kPointText;
  const Case cases[] = {
      // Step n gives 1000 · (1 − 0.5^n): the change of step n is 1000 · 0.5^n with r = 1/2, so the
      // distance still to go equals the change; below 0.05 N first at n = 15, the 16th step.
      {"settles", [](int n) { return 1000 * (1 - std::pow(0.5, n)); }, 0, 16, ""},
      {"alternates", [](int n) { return n % 2 == 0 ? 100.0 : 101.0; }, 1, kRigMaxEvaluations,
       "WARNING\t\t" + at + ": not settled after 10000 evaluations; the last values are kept\n"},
      {"NaN at the third step", [](int n) { return n == 2 ? std::numeric_limits<double>::quiet_NaN() : 10.0 * n; }, -1, 3,
       "ERROR\t\t" + at + ": the tire gives a force or torque that is not finite (Fx 0 N, Fy nan N, Fz 4000 N, "
       "Mx 0 N·m, My 0 N·m, Mz 0 N·m)\n"},
      {"infinity at once", [](int) { return -std::numeric_limits<double>::infinity(); }, -1, 1,
       "ERROR\t\t" + at + ": the tire gives a force or torque that is not finite (Fx 0 N, Fy -inf N, Fz 4000 N, "
       "Mx 0 N·m, My 0 N·m, Mz 0 N·m)\n"},
  };
  for (const Case &c : cases) {
    LogCapture log;
    Rig rig(c.fy);
    EXPECT_EQ(rig.Settle(kPoint), c.rc) << c.what;
    EXPECT_EQ(rig.counter.steps, c.steps) << c.what;
    EXPECT_EQ(log.text, c.message) << c.what;
  }
}

// The slip (vRot − vx) / |vx| has no value at vx 0: no step is taken.
TEST(RigSteadyState, ZeroSpeedIsRefused) {
  LogCapture log;
  Rig rig([](int) { return 1.0; });
  EXPECT_EQ(rig.Settle(Rig_Input(0, 0.1, 0.05, 0, 1)), -1);
  EXPECT_EQ(rig.counter.steps, 0);
  EXPECT_EQ(log.text,
            "ERROR\t\tSteady state at Fz 4000 N, slip 0, slip angle 0 deg, camber 0 deg, speed 0 m/s: the slip is "
            "undefined at forward speed 0\n");
}

// The point reads as it was asked for, forwards and backwards.
TEST(RigSteadyState, PointTextInvertsTheRigInput) {
  EXPECT_EQ(Rig_PointText(kPoint, 4000), kPointText);
  EXPECT_EQ(Rig_PointText(Rig_Input(-10, -0.05, -3 * kDegToRad, 0, 1), 500),
            "Fz 500 N, slip -0.05, slip angle -3 deg, camber 0 deg, speed -10 m/s");
}

}  // namespace

// The test rig's steady state with kinds of its own: one whose force
// alternates and never settles, one that gives NaN or an infinity, one that
// settles, and one whose outputs settle one after another while it checks
// the record each step hands it; an empty slot; and the refusal of a point
// at forward speed 0.

#include <gtest/gtest.h>

#include <algorithm>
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

// A kind whose Fx, Fy and Tz follow sequences of their own, that checks the
// record it is handed at every step (its own outputs of the step before, the
// rig's speeds, camber and friction, even though it overwrites them) and
// reports an error at a chosen step.
struct Sequences {
  double (*fx)(int), (*fy)(int), (*tz)(int);
  int errorAt = -1;
  int steps = 0;
  int badRecords = 0;
  double out[6] = {0, 0, 4000, 0, 0, 0};  // what the step before handed back
};

int SequenceCalc(void *instance, TireIF *IF, double /*dt*/) {
  Sequences &q = *static_cast<Sequences *>(instance);
  const RigInput &in = kPoint;
  const double seen[6] = {IF->Frc[0], IF->Frc[1], IF->Frc[2], IF->Trq[0], IF->Trq[1], IF->Trq[2]};
  if (!std::equal(seen, seen + 6, q.out) || IF->vx != in.vx || IF->vy != in.vy || IF->vRot != in.vRot ||
      IF->camber != in.camber || IF->muRoad != in.muRoad || IF->trqArm != 0 || IF->phase != TP_TestRig) {
    q.badRecords++;
  }
  IF->vRot *= 2;
  IF->camber = 3;
  IF->muRoad = 7;
  IF->trqArm = 5;
  const int n = q.steps++;
  if (n == q.errorAt) Log_Error(EC_General, "kind failed");
  const double next[6] = {q.fx(n), q.fy(n), 4000, 1.5, -2.5, q.tz(n)};
  std::copy(next, next + 6, q.out);
  IF->Frc[0] = next[0];
  IF->Frc[1] = next[1];
  IF->Trq[0] = next[3];
  IF->Trq[1] = next[4];
  IF->Trq[2] = next[5];
  return 0;
}

double Zero(int) { return 0; }
// Step n of 1000 · (1 − 0.5^n) changes by 1000 · 0.5^n, and the distance still
// to go equals the change (r = 1/2).
double Halving(int n) { return 1000 * (1 - std::pow(0.5, n)); }
double HalvingTenth(int n) { return 0.1 * Halving(n); }
double HalvingHundredth(int n) { return 0.01 * Halving(n); }

TEST(RigSteadyState, EveryOutputSettlesAndEveryStepSeesTheRigsRecord) {
  struct Case {
    const char *what;
    double (*fx)(int), (*fy)(int), (*tz)(int);
    int errorAt;
    int rc;
    int steps;
  };
  // Fx and Fy (tolerance 0.5 N): a change below 0.05 N, 1000 · 0.5^n < 0.05,
  // first at n = 15 (n = 11 for a tenth of it); Tz (0.02 N·m): below
  // 0.002 N·m, at n = 19 for 1000 · (1 − 0.5^n), n = 16 for a tenth and n = 13
  // for a hundredth of it. The point takes the step n + 1 of its slowest output.
  const Case cases[] = {
      {"Fx alone moves", Halving, Zero, Zero, -1, 0, 16},
      {"Fy alone moves", Zero, Halving, Zero, -1, 0, 16},
      {"Tz alone moves", Zero, Zero, Halving, -1, 0, 20},
      {"Tz is the slowest of three", Halving, Halving, Halving, -1, 0, 20},
      {"Tz a tenth is still the slowest", Halving, HalvingTenth, HalvingTenth, -1, 0, 17},
      {"Fx is the slowest of three", Halving, HalvingTenth, HalvingHundredth, -1, 0, 16},
      {"Fy is the slowest of three", HalvingTenth, Halving, HalvingHundredth, -1, 0, 16},
      {"nothing moves", Zero, Zero, Zero, -1, 0, 2},
      {"the kind fails at the fifth step", Halving, Halving, Halving, 4, -1, 5},
  };
  for (const Case &c : cases) {
    LogCapture log;
    Sequences q{c.fx, c.fy, c.tz, c.errorAt};
    TireSlot slot{};
    slot.model.Calc = SequenceCalc;
    slot.instance = &q;
    RigState st{{0, 0, 4000}, {0, 0, 0}, 0, 0};
    RigSettled settled{};
    EXPECT_EQ(Rig_SteadyState(&slot, kPoint, &st, kScanTolerance, Log_ErrorCount(), nullptr, &settled), c.rc)
        << c.what;
    EXPECT_EQ(q.steps, c.steps) << c.what;
    EXPECT_EQ(settled.evaluations, c.steps) << c.what;
    EXPECT_EQ(q.badRecords, 0) << c.what;
    // The state holds the last step's values, the settled record those of the step before.
    const int last = c.steps - 1;
    EXPECT_EQ(st.Frc[0], c.fx(last)) << c.what;
    EXPECT_EQ(st.Frc[1], c.fy(last)) << c.what;
    EXPECT_EQ(st.Trq[2], c.tz(last)) << c.what;
    EXPECT_EQ(st.Trq[0], 1.5) << c.what;
    EXPECT_EQ(settled.Frc[0], c.fx(last - 1)) << c.what;
    EXPECT_EQ(settled.Frc[1], c.fy(last - 1)) << c.what;
    EXPECT_EQ(settled.Trq[2], c.tz(last - 1)) << c.what;
    EXPECT_EQ(settled.Trq[1], -2.5) << c.what;
  }
}

// Without a tire the state stays as it was and the second step finds no change.
TEST(RigSteadyState, AnEmptySlotSettlesOnItsState) {
  LogCapture log;
  TireSlot slot{};
  RigState st{{1, 2, 4000}, {3, 4, 5}, 0, 0};
  RigSettled settled{};
  EXPECT_EQ(Rig_SteadyState(&slot, kPoint, &st, kScanTolerance, Log_ErrorCount(), nullptr, &settled), 0);
  EXPECT_EQ(settled.evaluations, 2);
  EXPECT_EQ(st.Frc[0], 1);
  EXPECT_EQ(st.Trq[2], 5);
  EXPECT_EQ(settled.Frc[1], 2);
  EXPECT_EQ(log.text, "");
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

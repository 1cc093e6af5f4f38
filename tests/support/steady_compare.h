#pragma once

// A kind's direct steady state against the rig's repeated steps: two slots
// with a tire each from the same parameters, one evaluated through the kind's
// Steady entry, one with the entry removed, so that the rig steps it until
// the forces settle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "rolbench/framework/rig.h"
#include "rolbench/log/log.h"

// An operating point: the rig input and the wheel load, N.
struct SteadyPoint {
  RigInput in;
  double Fz;
};

// The rig inputs of the slips, slip angles (rad) and cambers (rad) at each of the speeds (m/s).
inline std::vector<SteadyPoint> SteadyPoints(std::initializer_list<double> speeds,
                                             std::initializer_list<double> loads,
                                             std::initializer_list<double> slips,
                                             std::initializer_list<double> alphas,
                                             std::initializer_list<double> cambers, double mu = 1) {
  std::vector<SteadyPoint> pts;
  for (double v : speeds)
    for (double Fz : loads)
      for (double s : slips)
        for (double a : alphas)
          for (double g : cambers) pts.push_back({Rig_Input(v, s, a, g, mu), Fz});
  return pts;
}

// Expects every output of the direct steady state within 1e-12 of the
// settled steps' (relative to the larger value, and to 1 N or N·m where both
// are smaller); the direct one takes one evaluation, the steps more.
inline void ExpectDirectEqualsSteps(TireSlot *direct, TireSlot *steps, const std::vector<SteadyPoint> &points) {
  ASSERT_NE(direct->model.Steady, nullptr);
  steps->model.Steady = nullptr;
  const auto close = [](double a, double b) {
    return std::fabs(a - b) <= 1e-12 * std::max({std::fabs(a), std::fabs(b), 1.0});
  };
  for (const SteadyPoint &p : points) {
    SCOPED_TRACE(::testing::Message() << "vx " << p.in.vx << " vy " << p.in.vy << " vRot " << p.in.vRot
                                      << " camber " << p.in.camber << " Fz " << p.Fz);
    RigState a{{0, 0, p.Fz}, {0, 0, 0}, 0, 0}, b = a;
    RigSettled sa{}, sb{};
    ASSERT_EQ(Rig_SteadyState(direct, p.in, &a, kScanTolerance, Log_ErrorCount(), nullptr, &sa), 0);
    ASSERT_EQ(Rig_SteadyState(steps, p.in, &b, kScanTolerance, Log_ErrorCount(), nullptr, &sb), 0);
    for (int i = 0; i < 3; i++) {
      EXPECT_PRED2(close, a.Frc[i], b.Frc[i]) << "force " << i;
      EXPECT_PRED2(close, a.Trq[i], b.Trq[i]) << "torque " << i;
    }
    EXPECT_PRED2(close, a.slip, b.slip);
    EXPECT_PRED2(close, a.alpha, b.alpha);
    EXPECT_EQ(sa.evaluations, 1);
    EXPECT_EQ(sa.Frc[1], a.Frc[1]) << "a direct result is its own evaluation before";
    EXPECT_GT(sb.evaluations, 1);
  }
}

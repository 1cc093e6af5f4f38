/*
 * Checks the handling of a tire near stand-still against numbers worked out by hand: its
 * parameters, the slip values and the fading of a torque. A StandStill object carries xLong and
 * xSide from one slip call to the next, so the order of the calls matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "rolbench/framework/tire.h"

namespace {

StandStill Fresh(double vMax = 0.25) {
  InfoHandle inf;
  Info_SetDouble(inf, "StandStill.vMax", vMax);
  StandStill ss = StandStill_New(inf, 0, 1);
  return ss;
}

TEST(StandStill, ReadsKeysAndRaisesSmallValues) {
  InfoHandle inf;
  StandStill ss = StandStill_New(inf, 0, 1);
  EXPECT_DOUBLE_EQ(ss.vMax, 0.25);
  EXPECT_DOUBLE_EQ(ss.invVMax, 4.0);
  EXPECT_DOUBLE_EQ(ss.cLong, 0.01);
  EXPECT_DOUBLE_EQ(ss.cSide, 0.2);
  // Values that are too small, zero or negative are raised to 0.001, which also keeps 1/vMax
  // finite.
  Info_SetString(inf, "StandStill.vMax", "0");
  Info_SetString(inf, "StandStill.cSide", "-3");
  ss = StandStill_New(inf, 0, 1);
  EXPECT_DOUBLE_EQ(ss.vMax, 0.001);
  EXPECT_DOUBLE_EQ(ss.cSide, 0.001);
}

TEST(StandStill, SlipAboveAndBelowTheStandStillSpeed) {
  StandStill ss = Fresh();
  TireIF IF{};
  StandStill_Slip(&ss, &IF, 0.01);
  EXPECT_EQ(IF.slip, 0.0);
  EXPECT_EQ(IF.alpha, 0.0);

  IF = TireIF{};
  IF.vx = 0.1;
  IF.vRot = 0.1;
  StandStill_Slip(&ss, &IF, 0.01);
  // 0.1 * 0.01 * 0.01 (speed, time step, cLong) gives 0.00001. The weight at this speed is 1 - 0.1
  // * 4 = 0.6, hence the slip of -0.000006.
  EXPECT_NEAR(ss.xLong, -0.00001, 1e-18);
  EXPECT_NEAR(IF.slip, -0.000006, 1e-18);

  IF = TireIF{};
  IF.vx = -5;
  IF.vRot = -5;
  IF.vy = 1;
  StandStill_Slip(&ss, &IF, 0.01);
  EXPECT_EQ(IF.slip, 0.0);
  // The angle uses the size of vx, so rolling backwards doesn't turn it round.
  EXPECT_DOUBLE_EQ(IF.alpha, std::atan2(1.0, 5.0));
  // Above vMax the state left by the previous call is cleared.
  EXPECT_EQ(ss.xLong, 0.0);

  IF = TireIF{};
  IF.vx = 10;
  IF.vRot = 11;
  StandStill_Slip(&ss, &IF, 0.01);
  EXPECT_DOUBLE_EQ(IF.slip, 0.1);
}

TEST(StandStill, LateralStateIntegratesBelowVMax) {
  StandStill ss = Fresh();
  TireIF IF{};
  IF.vx = 0.05;  // w = 0.8
  IF.vy = 0.02;
  StandStill_Slip(&ss, &IF, 0.5);
  const double xSide = 0.02 * 0.5 * 0.2;
  EXPECT_DOUBLE_EQ(ss.xSide, xSide);
  // vx is raised to vMax = 0.25 in the angle, which counts with 1 - 0.8 = 0.2; the state counts
  // with 0.8.
  EXPECT_NEAR(IF.alpha, std::atan2(0.02, 0.25) * 0.2 + xSide * 0.8, 1e-15);
}

TEST(StandStill, FadeOfTheRollingResistanceTorque) {
  TireIF IF{};
  IF.Trq[1] = 10;
  // Half the torque is left at 0.005, none at 0 and all of it at -0.02, so the size of the speed
  // counts, not its sign.
  IF.vRot = 0.005;
  StandStill_Fade(nullptr, &IF, 0);
  EXPECT_NEAR(IF.Trq[1], 5, 1e-12);
  IF.Trq[1] = 10;
  IF.vRot = 0;
  StandStill_Fade(nullptr, &IF, 0);
  EXPECT_EQ(IF.Trq[1], 0.0);
  IF.Trq[1] = 10;
  IF.vRot = -0.02;
  StandStill_Fade(nullptr, &IF, 0);
  EXPECT_EQ(IF.Trq[1], 10.0);
}

}  // namespace

/*
 * Checks unit2si against a table of units and their SI factors, then its precision for angles and
 * its answer to unknown units. Known units must give the factor without any message; unknown ones
 * give 1 together with a fatal message and the error flag.
 */
#include "units.h"

#include <cmath>

#include <gtest/gtest.h>

#include "spline_support.h"

namespace {

struct UnitCase {
  const char *unit;
  double factor;
};

class UnitTable : public ::testing::TestWithParam<UnitCase> {};

// The comparison is exact, so the table must hold the very constants of unit2si, not better
// rounded ones. The unit is added to the failure text because the generated test names only carry
// an index.
TEST_P(UnitTable, GivesFactorWithoutMessage) {
  MsgCapture msgs;
  EXPECT_EQ(unit2si(GetParam().unit), GetParam().factor) << GetParam().unit;
  EXPECT_TRUE(msgs.entries().empty());
  EXPECT_EQ(TevTire_ErrFlag(), 0);
}

// Case is ignored, so "mPa" gives the same 1e6 as "MPa". "deg C" has factor 1, since a factor
// cannot express the shift to kelvin.
INSTANTIATE_TEST_SUITE_P(
    Units, UnitTable,
    ::testing::Values(UnitCase{"", 1.0}, UnitCase{"m", 1.0}, UnitCase{"rad/s2", 1.0},
                      UnitCase{"Nm", 1.0}, UnitCase{"-", 1.0}, UnitCase{"min", 60.0},
                      UnitCase{"kN", 1000.0}, UnitCase{"kNm", 1000.0}, UnitCase{"daNm", 10.0},
                      UnitCase{"in*lbf", 0.112985}, UnitCase{"ft*lbf", 1.355818},
                      UnitCase{"N/mm", 1000.0}, UnitCase{"lbf/in", 175.12598},
                      UnitCase{"lbf/ft", 14.593832}, UnitCase{"km/h", 1.0 / 3.6},
                      UnitCase{"KM/H", 1.0 / 3.6}, UnitCase{"mph", 0.44704},
                      UnitCase{"ft/s", 0.3048}, UnitCase{"in/s", 0.0254}, UnitCase{"mm", 0.001},
                      UnitCase{"km", 1000.0}, UnitCase{"in", 0.0254}, UnitCase{"INCH", 0.0254},
                      UnitCase{"yard", 0.9144}, UnitCase{"mile", 1609.34},
                      UnitCase{"deg", 0.017453292}, UnitCase{"Deg/S", 0.017453292},
                      UnitCase{"deg C", 1.0}, UnitCase{"lb", 0.4535924},
                      UnitCase{"bar", 100000.0}, UnitCase{"hPa", 100.0}, UnitCase{"kPa", 1000.0},
                      UnitCase{"MPa", 1000000.0}, UnitCase{"mPa", 1000000.0},
                      UnitCase{"psi", 6894.76}, UnitCase{"lbf/in2", 6894.76},
                      UnitCase{"%", 0.01}, UnitCase{"1/s", 6.28318530718},
                      UnitCase{"1/min", 0.10471975511966666}, UnitCase{"Hz", 6.28318530718}));

// Over 180 deg the short factor gives 3.14159256 instead of 3.14159265. Stored angles and the
// expected values of other tests rest on it, so a switch to M_PI would break them.
TEST(UnitConversion, DegIsTheShortFactorNotFullPi) {
  EXPECT_NE(unit2si("deg"), M_PI / 180.0);
  // 2 pi / 60 with the short 2 pi of "1/s".
  EXPECT_EQ(unit2si("1/min"), 6.28318530718 / 60);
}

// Blanks count: "N " with a trailing blank and "k N" are unknown although "N" and "kN" are not, so
// callers must trim the field first. The factor 1 lets reading go on, and the flag is 101 in each
// round rather than growing.
TEST(UnitConversion, UnknownUnitIsFatalAndCountsOne) {
  for (const char *unit : {"s", "degC", "k N", "N "}) {
    MsgCapture msgs;
    EXPECT_EQ(unit2si(unit), 1.0);
    ASSERT_EQ(msgs.entries().size(), 1u);
    EXPECT_EQ(msgs.entries()[0].level, TM_Fatal);
    EXPECT_EQ(msgs.entries()[0].text, std::string("unknown unit:  ") + unit +
                                          " (function unit2si)\n");
    EXPECT_EQ(TevTire_ErrFlag(), 101);
  }
}

}  // namespace

/*
 * Checks how TireCommon_Read fills a TireCommon from a parameter set, field by field, together
 * with its return value and log text. Params builds the set in memory, so no file is involved.
 * TireCommon_Init runs on the struct before its first read, and a LogCapture is alive around the
 * reads so that messages can be compared as text.
 */
#include <gtest/gtest.h>

#include <string>

#include "rolbench/framework/tire.h"
#include "support/log_capture.h"

namespace {

// Builds a parameter set from key/value pairs.
InfoHandle Params(std::initializer_list<std::pair<const char *, const char *>> keys) {
  InfoHandle inf;
  for (const auto &[k, v] : keys) Info_SetString(inf, k, v);
  return inf;
}

TEST(TireCommon, DefaultsWhenNoKeyIsPresent) {
  LogCapture log;
  InfoHandle inf = Params({});
  TireCommon tc;
  TireCommon_Init(&tc);
  EXPECT_EQ(TireCommon_Read(&tc, inf, 3, 1), 0);
  EXPECT_EQ(tc.tireNo, 3);
  EXPECT_EQ(tc.side, 1);
  EXPECT_EQ(tc.initialised, 0);
  EXPECT_DOUBLE_EQ(tc.KinRollRadius, 0.3);
  EXPECT_DOUBLE_EQ(tc.RadialStiffness, 550000);
  EXPECT_DOUBLE_EQ(tc.RadialDamping, 8750);
  EXPECT_EQ(tc.RollResistKind, RR_None);
  EXPECT_DOUBLE_EQ(tc.RollResistFactor, 0);
  EXPECT_DOUBLE_EQ(tc.FLoadMax, 6000);
  EXPECT_DOUBLE_EQ(tc.NomWidth, 0.2);
  EXPECT_DOUBLE_EQ(tc.NomRadius, 0.3);
  EXPECT_DOUBLE_EQ(tc.RimRadius, 0.19);
  EXPECT_EQ(log.text, "");
  // A null struct or a null handle is refused with -1.
  EXPECT_EQ(TireCommon_Read(nullptr, inf, 0, 0), -1);
  EXPECT_EQ(TireCommon_Read(&tc, nullptr, 0, 0), -1);
}

TEST(TireCommon, OldKeysAreRenamedInTheParameterSet) {
  LogCapture log;
  InfoHandle inf = Params({{"Radial.c", "200000"}, {"Radial.k", "5000"}, {"WheelCarrier.mass", "1"}});
  TireCommon tc;
  TireCommon_Init(&tc);
  EXPECT_EQ(TireCommon_Read(&tc, inf, 0, 0), 0);
  EXPECT_DOUBLE_EQ(tc.RadialStiffness, 200000);
  EXPECT_DOUBLE_EQ(tc.RadialDamping, 5000);
  EXPECT_EQ(Info_KeyKind(inf, "Radial.c"), No_Key);
  EXPECT_STREQ(InfoKey_StrDef(inf, "Radial.Stiffness", ""), "200000");

  // With both names present the new one wins: 300000 is used, and the old key is still removed
  // from the set.
  inf = Params({{"Radial.c", "200000"}, {"Radial.Stiffness", "300000"}});
  EXPECT_EQ(TireCommon_Read(&tc, inf, 0, 0), 0);
  EXPECT_DOUBLE_EQ(tc.RadialStiffness, 300000);
  EXPECT_EQ(Info_KeyKind(inf, "Radial.c"), No_Key);
}

TEST(TireCommon, AspectRatioGivesTheRimRadius) {
  LogCapture log;
  TireCommon tc;
  TireCommon_Init(&tc);
  InfoHandle inf = Params({{"AspectRatio", "0.5"}, {"NomWidth", "0.2"}, {"NomRadius", "0.3"}});
  EXPECT_EQ(TireCommon_Read(&tc, inf, 0, 0), 0);
  // The radius is derived as NomRadius - AspectRatio * NomWidth = 0.3 - 0.5 * 0.2 = 0.2.
  EXPECT_NEAR(tc.RimRadius, 0.2, 1e-15);
  // An explicit RimRadius takes precedence over the derived one, though AspectRatio is still in
  // the set.
  Info_SetString(inf, "RimRadius", "0.18");
  EXPECT_EQ(TireCommon_Read(&tc, inf, 0, 0), 0);
  EXPECT_DOUBLE_EQ(tc.RimRadius, 0.18);
}

// A kind without its factor fails with -1 but leaves the kind set. An unknown kind is logged,
// falls back to RR_None and still returns 0; the names are case sensitive, so 'fload' is unknown.
TEST(TireCommon, RollResistKinds) {
  struct Case {
    std::initializer_list<std::pair<const char *, const char *>> keys;
    int result, kind;
    double factor;
    std::string log;
  } cases[] = {
      {{{"RollResist.Kind", "FLoad"}, {"RollResist.FLoad", "0.012"}}, 0, RR_FLoad, 0.012, ""},
      {{{"RollResist.Kind", "TrqLoad"}, {"RollResist.Factor", "0.02"}}, 0, RR_TrqLoad, 0.02, ""},
      {{{"RollResist.Kind", "none"}, {"RollResist.Factor", "0.02"}}, 0, RR_None, 0, ""},
      {{{"RollResist.Kind", "TrqLoad"}}, -1, RR_TrqLoad, 0, "ERROR\t\tNo entry 'RollResist.Factor', file ''\n"},
      {{{"RollResist.Kind", "fload"}, {"RollResist.Factor", "0.02"}},
       0,
       RR_None,
       0,
       "ERROR\t\tUnknown tire roll resist kind 'fload' for key 'RollResist.Kind'\n"},
  };
  for (const Case &c : cases) {
    LogCapture log;
    InfoHandle inf = Params(c.keys);
    TireCommon tc;
    TireCommon_Init(&tc);
    EXPECT_EQ(TireCommon_Read(&tc, inf, 0, 0), c.result);
    EXPECT_EQ(tc.RollResistKind, c.kind);
    EXPECT_DOUBLE_EQ(tc.RollResistFactor, c.factor);
    EXPECT_EQ(log.text, c.log);
  }
}

}  // namespace

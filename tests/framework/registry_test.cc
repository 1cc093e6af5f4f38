/*
 * Registers tire records under kind names and looks them up again, checking return codes, the
 * versions found and the exact log text. A record covers the versions from its CompatVersionId up
 * to its VersionId, and a lookup string is a kind name with an optional version after it. Each
 * test captures the log first, because a refused registration shows up both as a negative code and
 * as an error line.
 */
#include <gtest/gtest.h>

#include <string>

#include "rolbench/framework/tire.h"
#include "support/log_capture.h"

namespace {

// Registration refuses a record whose New is null, so the records need some function here.
void *NewNothing(tInfo *, const char *, int, int) { return nullptr; }

TireModel Record(long version, long compat) {
  TireModel m{};
  m.VersionId = version;
  m.CompatVersionId = compat;
  m.New = NewNothing;
  return m;
}

// The registry lives for the whole process, so every test uses its own kind names.

TEST(Registry, SecondRegistrationOfTheSameRangeConflicts) {
  LogCapture log;
  const TireModel mf = Record(3, 2);
  EXPECT_EQ(Model_Register(MC_Tire, "RegMF52", &mf), 0);
  EXPECT_EQ(Model_Register(MC_Tire, "RegMF52", &mf), -4);
  // Both ranges in the message are 3/2: the first is the refused record's, the second that of the
  // one already held.
  EXPECT_EQ(log.Take(),
            "ERROR\t\tModel Register Tire: 'RegMF52' is already defined, tried to register version 3/2, found 3/2\n");
  // Take hands over the captured text but leaves the error count as it was.
  EXPECT_EQ(Log_ErrorCount(), 1);
}

TEST(Registry, LookupByVersion) {
  LogCapture log;
  const TireModel old = Record(3, 2), neu = Record(5, 4);
  ASSERT_EQ(Model_Register(MC_Tire, "RegKind", &old), 0);
  ASSERT_EQ(Model_Register(MC_Tire, "RegKind", &neu), 0);
  const TireModel *plain = Model_Lookup(MC_Tire, "RegKind");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->VersionId, 5);
  ASSERT_NE(Model_Lookup(MC_Tire, "RegKind 3"), nullptr);
  EXPECT_EQ(Model_Lookup(MC_Tire, "RegKind 3")->VersionId, 3);
  // Version 4 lies outside 2..3 but inside 4..5, so the newer record answers; 6 is above both
  // ranges and finds nothing.
  EXPECT_EQ(Model_Lookup(MC_Tire, "RegKind 4")->VersionId, 5);
  EXPECT_EQ(Model_Lookup(MC_Tire, "RegKind 6"), nullptr);
  EXPECT_EQ(Model_Lookup(MC_Tire, "RegKind\t2")->VersionId, 3);
  EXPECT_EQ(Model_Lookup(MC_Tire, "Regkind"), nullptr);
  EXPECT_EQ(Model_Lookup(MC_Tire, ""), nullptr);
  EXPECT_EQ(Model_Lookup(MC_Tire, nullptr), nullptr);
  EXPECT_EQ(Model_Lookup(9, "RegKind"), nullptr);
  // A failed lookup is silent, even for an empty or null name.
  EXPECT_EQ(log.text, "");
}

TEST(Registry, EnclosingRangeIsNoConflictButOverlapIs) {
  LogCapture log;
  // The ranges are 3..4, 1..6 and 4..5. The second wholly encloses the first and is accepted; the
  // third shares version 4 with the first and lies inside the second, and is refused.
  const TireModel inner = Record(4, 3), outer = Record(6, 1), overlap = Record(5, 4);
  EXPECT_EQ(Model_Register(MC_Tire, "RegRange", &inner), 0);
  EXPECT_EQ(Model_Register(MC_Tire, "RegRange", &outer), 0);
  EXPECT_EQ(Model_Register(MC_Tire, "RegRange", &overlap), -4);
}

TEST(Registry, VersionNormalisation) {
  LogCapture log;
  // Version 0 becomes 1, and so does its compat version; a compat version of -1 becomes the
  // record's own version, so 7/-1 answers to 7 but not to 6.
  const TireModel zero = Record(0, 0), negCompat = Record(7, -1);
  ASSERT_EQ(Model_Register(MC_Tire, "RegZero", &zero), 0);
  const TireModel *z = Model_Lookup(MC_Tire, "RegZero 1");
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->VersionId, 1);
  EXPECT_EQ(z->CompatVersionId, 1);
  ASSERT_EQ(Model_Register(MC_Tire, "RegNeg", &negCompat), 0);
  EXPECT_EQ(Model_Lookup(MC_Tire, "RegNeg 6"), nullptr);
  EXPECT_EQ(Model_Lookup(MC_Tire, "RegNeg 7")->CompatVersionId, 7);
}

TEST(Registry, RegistrationFailures) {
  LogCapture log;
  const TireModel ok = Record(1, 1);
  TireModel noNew = Record(1, 1);
  noNew.New = nullptr;
  struct Case {
    int modelClass;
    const char *kind;
    const TireModel *model;
    int want;
    std::string message;
  } cases[] = {
      {0, "K", &ok, -2, "Model Register: Unsupported model class ''/0 for model 'K'"},
      {26, "K", &ok, -2, "Model Register: Unsupported model class ''/26 for model 'K'"},
      {0, nullptr, &ok, -2, "Model Register: Unsupported model class ''/0 for model ''"},
      {MC_Tire, "", &ok, -3, "Model Register: Tire model with empty KindStr"},
      {MC_Tire, nullptr, &ok, -3, "Model Register: Tire model with empty KindStr"},
      {8, "K", nullptr, -3, "Model Register: Brake model with empty KindStr"},
      {MC_Tire, "K", &noNew, -4, "Model Register: Tire model 'K' requires a New function"},
  };
  // The class is checked before the name, as class 0 with a null name gives -2. A null record gets
  // the empty-name message even though its name is "K".
  for (const Case &c : cases) {
    EXPECT_EQ(Model_Register(c.modelClass, c.kind, c.model), c.want);
    EXPECT_EQ(log.Take(), "ERROR\t\t" + c.message + "\n");
  }
  // None of the refused calls left an entry behind.
  EXPECT_EQ(Model_Lookup(MC_Tire, "K"), nullptr);
}

TEST(Registry, ClassNames) {
  EXPECT_STREQ(Model_ClassName(10), "Tire");
  EXPECT_STREQ(Model_ClassName(1), "PTEngine");
  EXPECT_STREQ(Model_ClassName(24), "VehicleControl");
  EXPECT_STREQ(Model_ClassName(9), "");
  EXPECT_STREQ(Model_ClassName(17), "");
  EXPECT_STREQ(Model_ClassName(26), "");
  LogCapture log;
  const TireModel ok = Record(1, 1);
  // Class 9 has no name yet accepts a model, unlike 0 and 26.
  EXPECT_EQ(Model_Register(9, "RegNine", &ok), 0);
  EXPECT_NE(Model_Lookup(9, "RegNine"), nullptr);
}

TEST(Registry, LongNamesAreCutAndLongWordsMatchNothing) {
  LogCapture log;
  const TireModel ok = Record(1, 1);
  const std::string name63(63, 'n');
  // The stored name keeps 63 characters, so the 63-character word finds it; a 64-character lookup
  // word is not cut to fit and misses.
  ASSERT_EQ(Model_Register(MC_Tire, (name63 + "xyz").c_str(), &ok), 0);
  EXPECT_NE(Model_Lookup(MC_Tire, name63.c_str()), nullptr);
  EXPECT_EQ(Model_Lookup(MC_Tire, (name63 + "x").c_str()), nullptr);
}

}  // namespace

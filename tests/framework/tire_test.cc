/*
 * Checks how a tire is created from a parameter file or from a parameter set in memory, and how a
 * FileIdent value is split into kind and version. A fake kind is registered once for the suite,
 * and global flags, cleared by SetUp before each test, decide how its create function fails.
 * Creation finds the kind named in FileIdent, hands it the parameters and the file's folder, and
 * stores the result in a slot. The exact log text is compared because each failure must be
 * reported once, by the right party.
 */
#include <gtest/gtest.h>

#include <string>

#include "rolbench/framework/tire.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace {

struct FakeTire {
  TireCommon common;
  std::string dir;
};

std::string gLastDir;
bool gFailNew = false;
bool gFailNewWithMessage = false;

void *FakeNew(tInfo *params, const char *dirName, int tireNo, int side) {
  gLastDir = dirName;
  // Tested before gFailNew, so with both flags set the kind logs its own error and then fails.
  if (gFailNewWithMessage) {
    Log_Error(EC_Init, "Fake: broken");
    return nullptr;
  }
  if (gFailNew) return nullptr;
  auto t = std::make_unique<FakeTire>();
  TireCommon_Init(&t->common);
  TireCommon_Read(&t->common, params, tireNo, side);
  t->dir = dirName;
  // Ownership leaves as a raw pointer and comes back through FakeDelete, which wraps it in a
  // temporary unique_ptr.
  return t.release();
}

void FakeDelete(void *instance) { std::unique_ptr<FakeTire>(static_cast<FakeTire *>(instance)); }

class TireNew : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TireModel m{};
    m.VersionId = 2;
    m.CompatVersionId = 1;
    m.New = FakeNew;
    m.Delete = FakeDelete;
    Model_Register(MC_Tire, "FakeKind", &m);
  }
  void SetUp() override {
    gFailNew = false;
    gFailNewWithMessage = false;
    slot = TireSlot{};
  }
  // Also runs after tests that have already deleted the slot, so Tire_Delete has to accept an
  // emptied one.
  void TearDown() override { Tire_Delete(&slot); }
  TireSlot slot;
  TempFolder dir;
};

TEST_F(TireNew, CreatesTheRegisteredKindAndPassesTheDirectory) {
  // The ident says 7 although the kind is registered with versions 2 and 1; TN_Ok is still
  // expected, so creation does not refuse on that number.
  const std::string path = dir.Write("t.tire", "FileIdent = Veltrane-Tire-FakeKind 7\nNomRadius = 0.33\n");
  LogCapture log;
  EXPECT_EQ(Tire_New(&slot, path.c_str(), 0, 1), TN_Ok);
  ASSERT_NE(slot.instance, nullptr);
  auto *t = static_cast<FakeTire *>(slot.instance);
  EXPECT_EQ(t->common.initialised, 1);
  EXPECT_DOUBLE_EQ(t->common.NomRadius, 0.33);
  EXPECT_EQ(t->dir, path.substr(0, path.rfind('/')));
  EXPECT_EQ(log.text, "");
}

// None of these idents leads to a registered kind, so each case ends in TN_UnknownKind with one
// message and no instance.
TEST_F(TireNew, Failures) {
  struct Case {
    const char *content;
    int want;
    std::string messages;
  } cases[] = {
      {"NomRadius = 1\n", TN_UnknownKind, "ERROR\t\tTire: Missing FileIdent\n"},
      {"FileIdent = Veltrane-Tire-FakeKind\n", TN_UnknownKind,
       "ERROR\t\tTire: Unsupported file format (got 'Veltrane-Tire-FakeKind', expected 'Veltrane-Tire-<Kind> <Id>')\n"},
      {"FileIdent = Veltrane-Car-FakeKind 1\n", TN_UnknownKind,
       "ERROR\t\tTire: Unsupported file format (got 'Veltrane-Car-FakeKind 1', expected 'Veltrane-Tire-<Kind> <Id>')\n"},
      {"FileIdent = Veltrane-Tire-NoSuchKind 1\n", TN_UnknownKind,
       "ERROR\t\tUnknown tire kind, file '%f' (front left)\n"},
  };
  for (const Case &c : cases) {
    const std::string path = dir.Write("t.tire", c.content);
    LogCapture log;
    EXPECT_EQ(Tire_New(&slot, path.c_str(), 0, 1), c.want) << c.content;
    std::string want = c.messages;
    if (size_t at = want.find("%f"); at != std::string::npos) want.replace(at, 2, path);
    EXPECT_EQ(log.text, want);
    EXPECT_EQ(slot.instance, nullptr);
    // The slot can hold the parameter set even after a failure, so it is emptied before the next
    // round.
    Tire_Delete(&slot);
  }
}

TEST_F(TireNew, FailedNewIsReportedOnlyWhenTheKindSaidNothing) {
  const std::string path = dir.Write("t.tire", "FileIdent = Veltrane-Tire-FakeKind 1\n");
  {
    gFailNew = true;
    LogCapture log;
    EXPECT_EQ(Tire_New(&slot, path.c_str(), 2, 0), TN_KindFailed);
    EXPECT_EQ(log.text, "ERROR\t\tTire initialisation failed, file '" + path + "' (rear right)\n");
    Tire_Delete(&slot);
  }
  {
    // gFailNew is still set from the block above; the kind now logs for itself, and Tire_New must
    // add no second message.
    gFailNewWithMessage = true;
    LogCapture log;
    EXPECT_EQ(Tire_New(&slot, path.c_str(), 4, 1), TN_KindFailed);
    EXPECT_EQ(log.text, "ERROR\t\tFake: broken\n");
  }
}

// An unreadable file still ends in TN_UnknownKind, but the Dummy kind named by the substitute set
// must not cause a second message.
TEST_F(TireNew, MissingFileGivesOnlyTheReadMessage) {
  LogCapture log;
  EXPECT_EQ(Tire_New(&slot, "/nonexistent/t.tire", 0, 1), TN_UnknownKind);
  EXPECT_EQ(log.text, "ERROR\t\tTire: Can't read file '/nonexistent/t.tire'\n");
  EXPECT_EQ(Log_ErrorCount(), 1);
  // The substitute parameter set is in the slot.
  EXPECT_STREQ(InfoKey_StrDef(slot.params, "FileIdent", ""), "Veltrane-Tire-Dummy 1");
  EXPECT_STREQ(InfoKey_StrDef(slot.params, "Wheel.I", ""), "0.0\t0.0\t0.0");
}

TEST_F(TireNew, EmptyFileNameGivesNoMessage) {
  LogCapture log;
  EXPECT_EQ(Tire_New(&slot, "", 0, 1), TN_UnknownKind);
  EXPECT_EQ(log.text, "");
}

TEST_F(TireNew, FromParamsInMemoryAsFromTheFile) {
  // The set stands for a file that need not exist; its folder goes to the kind.
  tInfo *params = Info_Create();
  Info_SetString(params, "FileIdent", "Veltrane-Tire-FakeKind 2");
  Info_SetString(params, "NomRadius", "0.29");
  LogCapture log;
  EXPECT_EQ(Tire_NewFromParams(&slot, params, "/some/folder/t.tire", 0, 1), TN_Ok);
  ASSERT_NE(slot.instance, nullptr);
  // The slot takes over the very set it was given, so the test does not destroy params itself.
  EXPECT_EQ(slot.params, params);
  const auto *t = static_cast<FakeTire *>(slot.instance);
  EXPECT_EQ(t->common.initialised, 1);
  EXPECT_DOUBLE_EQ(t->common.NomRadius, 0.29);
  EXPECT_EQ(t->dir, "/some/folder");
  EXPECT_EQ(log.text, "");
  // Releases what the slot owns before the slot is filled again.
  Tire_Delete(&slot);

  // Failures name the file the set stands for; the slot owns the set all the same.
  tInfo *unknown = Info_Create();
  Info_SetString(unknown, "FileIdent", "Veltrane-Tire-NoSuchKind 1");
  EXPECT_EQ(Tire_NewFromParams(&slot, unknown, "/some/folder/u.tire", 0, 1), TN_UnknownKind);
  EXPECT_EQ(slot.params, unknown);
  EXPECT_EQ(log.text, "ERROR\t\tUnknown tire kind, file '/some/folder/u.tire' (front left)\n");
}

TEST(TireWords, PositionsAndSides) {
  const char *want[] = {"front", "front", "rear", "rear", "rear2", "rear2"};
  // Two tires share each position, so the word follows i / 2: 0 and 1 are front, 4 and 5 are
  // rear2.
  for (int i = 0; i < 6; i++) EXPECT_STREQ(Tire_PositionWord(i), want[i]);
  EXPECT_STREQ(Tire_SideWord(1), "left");
  EXPECT_STREQ(Tire_SideWord(0), "right");
  EXPECT_STREQ(Tire_SideWord(2), "right");
}

// The two numbers bound the version, and -1 with -1 sets no bound. For version 3 the range 2 to 3
// passes, while 2 to 2 and 4 to 5 are refused; a range of one value is printed as a single number.
TEST(KindFromFileIdent, VersionChecks) {
  InfoHandle inf;
  Info_SetString(inf, "FileIdent", "Veltrane-Tire-RTTire 3");
  LogCapture log;
  int version = -5;
  EXPECT_EQ(Model_KindFromFileIdent(inf, "Tire", -1, -1, &version), "RTTire");
  EXPECT_EQ(version, 3);
  EXPECT_EQ(Model_KindFromFileIdent(inf, "Tire", 2, 3, nullptr), "RTTire");
  EXPECT_EQ(Model_KindFromFileIdent(inf, "Tire", 2, 2, &version), std::nullopt);
  EXPECT_EQ(version, 0);
  EXPECT_EQ(Model_KindFromFileIdent(inf, "Tire", 4, 5, nullptr), std::nullopt);
  EXPECT_EQ(log.Take(),
            "ERROR\t\tTire: Unsupported version (got 3, expected 2)\n"
            "ERROR\t\tTire: Unsupported version (got 3, expected 4..5)\n");
  // The scan pattern "Veltrane-Tire-%s %d": blanks before the kind word are skipped,
  // blanks before the prefix are not.
  Info_SetString(inf, "FileIdent", "Veltrane-Tire-\tMF52   5 extra");
  EXPECT_EQ(Model_KindFromFileIdent(inf, "Tire", -1, -1, &version), "MF52");
  EXPECT_EQ(version, 5);
  Info_SetString(inf, "FileIdent", " Veltrane-Tire-MF52 5");
  EXPECT_EQ(Model_KindFromFileIdent(inf, "Tire", -1, -1, nullptr), std::nullopt);
  Info_SetString(inf, "FileIdent", "Veltrane-Tire-MF52 x5");
  EXPECT_EQ(Model_KindFromFileIdent(inf, "Tire", -1, -1, nullptr), std::nullopt);
  EXPECT_EQ(log.Take(),
            "ERROR\t\tTire: Unsupported file format (got ' Veltrane-Tire-MF52 5', expected 'Veltrane-Tire-<Kind> <Id>')\n"
            "ERROR\t\tTire: Unsupported file format (got 'Veltrane-Tire-MF52 x5', expected 'Veltrane-Tire-<Kind> <Id>')\n");
}

}  // namespace

// The converted field counts what was found: 2 for kind and number, 1 for a kind without a number,
// 0 when the prefix does not match or no kind follows. Reading the number stops at the first
// character that does not belong to it, so 2x gives 2.
TEST(ParseFileIdent, FieldsOfTheValue) {
  const struct {
    const char *text;
    int converted;
    const char *kind;
    int version;
  } cases[] = {
      {"Veltrane-Tire-Linear 2", 2, "Linear", 2},
      {"Veltrane-Tire-RTTire\t3 trailing words", 2, "RTTire", 3},
      {"Veltrane-Tire- MF52 +3", 2, "MF52", 3},  // the word may stand apart from the hyphen
      {"Veltrane-Tire-MF52", 1, "MF52", 0},
      {"Veltrane-Tire-MF52 three", 1, "MF52", 0},
      {"Veltrane-Tire-Linear 2x", 2, "Linear", 2},
      {"Veltrane-Tire-Linear 99999999999", 2, "Linear", 2147483647},  // kept at the nearest int
      {"Veltrane-Tire-Linear -99999999999", 2, "Linear", -2147483647 - 1},
      {"Veltrane-Tire-", 0, "", 0},
      {"Veltrane-Tire-   ", 0, "", 0},
      {"Veltrane-Car-Linear 2", 0, "", 0},
      {" Veltrane-Tire-Linear 2", 0, "", 0},
      {"", 0, "", 0},
  };
  for (const auto &c : cases) {
    const TireFileIdent f = Tire_ParseFileIdent(c.text);
    EXPECT_EQ(f.converted, c.converted) << c.text;
    EXPECT_EQ(f.kind, c.kind) << c.text;
    EXPECT_EQ(f.version, c.version) << c.text;
  }
  EXPECT_EQ(Tire_ParseFileIdent(nullptr).converted, 0);
  // The second argument replaces Tire as the word expected in the prefix.
  EXPECT_EQ(Tire_ParseFileIdent("Veltrane-Car-Sedan 4", "Car").kind, "Sedan");
}

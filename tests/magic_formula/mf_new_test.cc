/*
 * Checks how a Magic Formula 5.2 tire is created from a parameter set, from the model record that
 * makes it findable by name to the values the finished instance reports. A test typically fills an
 * InfoHandle with FileIdent, the property file name and overriding keys, then calls MF_New and
 * holds the result in an Instance that deletes it. The outcome is read from three places: keys
 * written back to the parameter set, the TireCommon part of the instance, and MF_GetTireData. The
 * log is captured before creation and often compared whole, so an extra or reordered message fails
 * a test as surely as a missing one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "rolbench/framework/tire.h"
#include "rolbench/magic_formula/magic_formula.h"
#include "magic_formula/mf_test_util.h"
#include "support/log_capture.h"

namespace {

using mftest::Data;

// A parameter set naming the rich test tire's property file, before New.
struct RichSet {
  // Stays readable after New, because MF_New writes derived keys such as KinRollRadius and
  // AspectRatio back into it and tests look them up here.
  InfoHandle p;
  explicit RichSet(const char *fileIdent = "Veltrane-Tire-MF52 3") {
    Info_SetString(p, "FileIdent", fileIdent);
    Info_SetString(p, "AdamsPropertyFile", "rich.tir");
  }
  // Must be called before New. A section key set here, such as Vertical.FNOMIN, wins over the
  // value in rich.tir, which lets one property file serve many cases.
  void Set(const char *key, const char *value) { Info_SetString(p, key, value); }
  void *New(int tireNo = 0, int side = TS_Left) {
    // The temporary string lives until the end of the full expression, so the folder pointer is
    // valid for the whole MF_New call but not after it.
    return MF_New(p, (std::string(ROLBENCH_TEST_DATA) + "/magic_formula").c_str(), tireNo, side);
  }
};

// Owns an instance for the test.
struct Instance {
  // Null when MF_New refused the tire. Tests that expect a refusal still run the destructor, so
  // MF_Delete has to accept null.
  void *ptr;
  explicit Instance(void *p) : ptr(p) {}
  // A copy would hold the same pointer and the second destructor would delete the instance again.
  Instance(const Instance &) = delete;
  Instance &operator=(const Instance &) = delete;
  ~Instance() { MF_Delete(ptr); }
  // The cast from void * relies on the instance starting with its TireCommon part. It dereferences
  // ptr, so a test asserts that ptr is not null first.
  const TireCommon &tc() const { return *static_cast<const TireCommon *>(ptr); }
  // Inside Instance this name hides mftest::Data, which the tests call unqualified with a file
  // name to get the path of a test file.
  MFTireData Data() const {
    MFTireData d;
    MF_GetTireData(ptr, &d);
    return d;
  }
};

// An absent key reads as NaN, which compares unequal to everything, so a missing key fails the
// comparison instead of passing as 0.
double Num(tInfo *inf, const char *key) { return std::strtod(InfoKey_StrDef(inf, key, "nan"), nullptr); }

// Registration state belongs to the process: the first call must find no MF52 record, and the
// second must find the one the first call left.
TEST(MFRegister, BothKindsShareOneRecord) {
  LogCapture log;
  ASSERT_EQ(MF_Register(), 0);
  const TireModel *mf52 = Model_Lookup(MC_Tire, "MF52 3");
  const TireModel *mf6 = Model_Lookup(MC_Tire, "MF6 2");
  ASSERT_NE(mf52, nullptr);
  ASSERT_NE(mf6, nullptr);
  EXPECT_EQ(mf52->VersionId, 3);
  EXPECT_EQ(mf52->CompatVersionId, 2);
  EXPECT_EQ(mf52->New, &MF_New);
  EXPECT_EQ(mf52->Calc, &MF_Calc);
  EXPECT_EQ(mf52->Delete, &MF_Delete);
  EXPECT_EQ(mf52->OnNew, nullptr);
  EXPECT_EQ(mf52->OwnContact, 0);
  EXPECT_EQ(mf6->New, mf52->New);
  // Version 4 lies above the record's version 3, so the lookup returns null. The empty log checked
  // next shows that a failed lookup is silent and leaves reporting to the caller.
  EXPECT_EQ(Model_Lookup(MC_Tire, "MF52 4"), nullptr);
  EXPECT_EQ(log.text, "");
  // A second registration conflicts with the first.
  EXPECT_EQ(MF_Register(), -4);
  // The pairs in the message are VersionId/CompatVersionId, hence 3/2 for both the attempted and
  // the existing record.
  EXPECT_NE(log.text.find("ERROR\t\tModel Register Tire: 'MF52' is already defined, tried to register version 3/2, "
                          "found 3/2\n"),
            std::string::npos)
      << log.text;
}

// The message is stored without the leading "ERROR\t\t" and the line end; the test adds both
// before comparing.
struct IdentCase {
  const char *fileIdent;
  const char *message;  // null: accepted
};

class MFNewIdent : public ::testing::TestWithParam<IdentCase> {};

// A refused ident must leave exactly one log line. Unlike a failed coefficient check, it is not
// followed by an "Initialization failed" line. An accepted ident is only held to zero errors, so a
// warning would not fail it.
TEST_P(MFNewIdent, FileIdent) {
  LogCapture log;
  RichSet s(GetParam().fileIdent);
  Instance t(s.New());
  if (GetParam().message == nullptr) {
    EXPECT_NE(t.ptr, nullptr) << log.text;
    EXPECT_EQ(Log_ErrorCount(), 0) << log.text;
  } else {
    EXPECT_EQ(t.ptr, nullptr);
    EXPECT_EQ(log.text, std::string("ERROR\t\t") + GetParam().message + "\n");
  }
}

// Versions 2 and 3 are accepted, matching CompatVersionId 2 and VersionId 3 of the record, while 1
// and 4 just outside are refused. A kind without a number is accepted too. The cases are named by
// index because test names cannot hold the spaces and hyphens of the idents.
INSTANTIATE_TEST_SUITE_P(
    Cases, MFNewIdent,
    ::testing::Values(
        IdentCase{"Veltrane-Tire-MF52 3", nullptr}, IdentCase{"Veltrane-Tire-MF52 2", nullptr},
        IdentCase{"Veltrane-Tire-MF52", nullptr},
        IdentCase{"Veltrane-Tire-MF6 3",
                  "Tire 0 MF52: Wrong Kind (got 'Veltrane-Tire-MF6 3', expected 'Veltrane-Tire-MF52 3')"},
        IdentCase{"Veltrane-Tire-MF52 1",
                  "Tire 0 MF52: Wrong version (got 'Veltrane-Tire-MF52 1', expected 'Veltrane-Tire-MF52 3')"},
        IdentCase{"Veltrane-Tire-MF52 4",
                  "Tire 0 MF52: Wrong version (got 'Veltrane-Tire-MF52 4', expected 'Veltrane-Tire-MF52 3')"},
        IdentCase{"Tire MF52 3", "Tire 0 MF52: Wrong syntax in tire kind information (FileIdent=Tire MF52 3)"},
        IdentCase{"", "Tire 0 MF52: Wrong syntax in tire kind information (FileIdent=)"}),
    [](const auto &info) { return "Case" + std::to_string(info.index); });

TEST(MFNew, PrefixNamesTheTireNumber) {
  LogCapture log;
  RichSet s("Veltrane-Tire-MF6 3");
  Instance t(s.New(3));
  EXPECT_EQ(log.text, "ERROR\t\tTire 3 MF52: Wrong Kind (got 'Veltrane-Tire-MF6 3', expected 'Veltrane-Tire-MF52 3')\n");
}

// The error ends in the system's own wording for a missing file, and the log is compared whole, so
// this test depends on that wording as well as on how folder and file name are joined.
TEST(MFNew, PropertyFileThatCannotBeRead) {
  LogCapture log;
  RichSet s;
  s.Set("AdamsPropertyFile", "absent.tir");
  Instance t(s.New());
  EXPECT_EQ(t.ptr, nullptr);
  EXPECT_EQ(log.text, "ERROR\t\tTire MagicFormula: File " + std::string(ROLBENCH_TEST_DATA) +
                          "/magic_formula/absent.tir: No such file or directory\n");
}

TEST(MFNew, WritesTheCommonKeysAndReadsThemBack) {
  LogCapture log;
  RichSet s;
  // A value already present must not survive: New replaces 0.5 with the radius it computes.
  s.Set("KinRollRadius", "0.5");
  Instance t(s.New(0, TS_Left));
  ASSERT_NE(t.ptr, nullptr) << log.text;
  EXPECT_EQ(log.text, "");
  // Re = R0 - (FNOMIN / VERTICAL_STIFFNESS) * (DREFF * atan(BREFF) + FREFF)
  const double re = 0.32 - (4500.0 / 250000.0) * (0.25 * std::atan(8.0) + 0.05);
  // With these coefficients re is about 0.312591014, and %g keeps six significant digits, so the
  // key becomes "0.312591". The common part is parsed from that text and carries the rounded
  // number, about 1.4e-8 off, while MF_GetTireData returns the unrounded one.
  char text[32];
  snprintf(text, sizeof text, "%g", re);
  EXPECT_STREQ(InfoKey_StrDef(s.p, "KinRollRadius", ""), text);
  EXPECT_EQ(t.tc().KinRollRadius, std::strtod(text, nullptr));
  EXPECT_NE(t.tc().KinRollRadius, re);       // six digits only
  EXPECT_DOUBLE_EQ(t.Data().KinRollRadius, re);  // the instance keeps the full value
  EXPECT_NEAR(t.Data().KinRollRadius, t.tc().KinRollRadius, 1e-6);

  EXPECT_EQ(t.tc().RadialStiffness, 250000);
  EXPECT_EQ(t.tc().RadialDamping, 60);
  // This equals the nominal load. The upper end of the property file's load range is a different
  // number, reported by MF_GetTireData as FzMax 9000.
  EXPECT_EQ(t.tc().FLoadMax, 4500);
  EXPECT_EQ(t.tc().NomWidth, 0.22);
  EXPECT_EQ(t.tc().NomRadius, 0.32);
  EXPECT_EQ(t.tc().RimRadius, 0.2);
  EXPECT_STREQ(InfoKey_StrDef(s.p, "Radial.UnloadedRadius", ""), "0.32");
  // No ASPECT_RATIO in the file: (0.32 - 0.2) / 0.22.
  EXPECT_STREQ(InfoKey_StrDef(s.p, "AspectRatio", ""), "0.545455");
  EXPECT_EQ(t.tc().tireNo, 0);
  EXPECT_EQ(t.tc().side, TS_Left);
}

TEST(MFNew, RollingRadiusAtNominalLoadIsExact) {
  // For 49 N the product FNOMIN * (1 / FNOMIN) is not 1; the nominal radius
  // must still use atan(BREFF) and FREFF themselves. With R0 = 0 nothing
  // hides a difference in the last bit.
  LogCapture log;
  RichSet s;
  s.Set("Vertical.FNOMIN", "49");
  s.Set("Dim.UNLOADED_RADIUS", "0");
  s.Set("Vertical.BREFF", "0.001");
  Instance t(s.New());
  ASSERT_NE(t.ptr, nullptr) << log.text;
  // Volatile makes the compiler fetch the operands at run time, so the expected value goes through
  // run-time arithmetic instead of being folded during compilation.
  volatile double fnomin = 49, breff = 0.001;
  const double re = 0 - (fnomin / 250000.0) * (0.25 * std::atan(breff) + 0.05);
  // The comparison is bit for bit, since EXPECT_DOUBLE_EQ would forgive up to four units in the
  // last place. The value is about -9.85e-6; added to a radius of 0.3 its lowest bits would be
  // rounded away and the difference would not show.
  EXPECT_EQ(t.Data().KinRollRadius, re);
}

TEST(MFNew, TireData) {
  LogCapture log;
  RichSet s;
  // Round dimensions keep the derived values easy to check: diameters of 0.6 and 0.4, and an
  // aspect ratio of (0.3 - 0.2) / 0.2 = 0.5.
  s.Set("Dim.UNLOADED_RADIUS", "0.3");
  s.Set("Dim.RIM_RADIUS", "0.2");
  s.Set("Dim.WIDTH", "0.2");
  s.Set("Range.ALPMIN", "-10");
  s.Set("Range.ALPMAX", "12");
  s.Set("Range.CAMMIN", "-4");
  s.Set("Range.CAMMAX", "5");
  s.Set("Units.ANGLE", "deg");
  Instance t(s.New());
  ASSERT_NE(t.ptr, nullptr) << log.text;
  const MFTireData d = t.Data();
  EXPECT_DOUBLE_EQ(d.NomDiameter, 0.6);
  EXPECT_DOUBLE_EQ(d.UnloadedDiameter, 0.6);
  EXPECT_DOUBLE_EQ(d.RimDiameter, 0.4);
  EXPECT_DOUBLE_EQ(d.RimWidth, 0.17);
  EXPECT_DOUBLE_EQ(d.AspectRatio, 0.5);
  EXPECT_DOUBLE_EQ(d.NomWidth, 0.2);
  EXPECT_STREQ(d.Identity, "");
  EXPECT_STREQ(d.PartNumber, "");
  // The mean of the two factors is 1.0, so returning either one alone would fail.
  EXPECT_DOUBLE_EQ(d.Friction, (0.97 + 1.03) / 2);
  EXPECT_EQ(d.VertStiffness, 250000);
  EXPECT_EQ(d.VertDamping, 60);
  EXPECT_EQ(d.SlipMin, -0.8);
  EXPECT_EQ(d.SlipMax, 0.8);
  // The degree factor is cut off at 0.017453292. A full-precision pi / 180 differs in the tenth
  // decimal place and would fail this comparison.
  EXPECT_DOUBLE_EQ(d.AlphaMin, -10 * 0.017453292);
  EXPECT_DOUBLE_EQ(d.AlphaMax, 12 * 0.017453292);
  EXPECT_DOUBLE_EQ(d.CamberMin, -4 * 0.017453292);
  EXPECT_DOUBLE_EQ(d.CamberMax, 5 * 0.017453292);
  EXPECT_EQ(d.FzMin, 100);
  EXPECT_EQ(d.FzMax, 9000);
  // The relaxation equations at nominal load of rich.tir: PTX1 1.5, PTY1 2.1,
  // PTY2 1.9, LFZO 1.05, LSGKP 1.1, LSGAL 0.9, with R0 0.3.
  EXPECT_DOUBLE_EQ(d.LongRelaxLength, 1.5 * 0.3 * 1.1);
  // The lateral length carries the load scale 1.05 and comes to about 0.4907, whereas the
  // longitudinal one leaves it out and is 0.495. Applying the load scale to both, or to neither,
  // breaks one of the two checks.
  EXPECT_DOUBLE_EQ(d.LatRelaxLength, 2.1 * std::sin(2 * std::atan(1 / 1.9)) * 0.3 * 1.05 * 0.9);
  EXPECT_EQ(log.text, "");
}

TEST(MFNew, TireDataWithoutWidth) {
  LogCapture log;
  RichSet s;
  s.Set("Dim.UNLOADED_RADIUS", "0.3");
  s.Set("Dim.RIM_RADIUS", "0.2");
  s.Set("Dim.WIDTH", "0");
  Instance t(s.New());
  ASSERT_NE(t.ptr, nullptr) << log.text;
  // A width of 0 passes the checks of New but cannot serve as a divisor, so the reported ratio
  // falls back to 0.0001.
  EXPECT_DOUBLE_EQ(t.Data().AspectRatio, 0.0001);
  // The key default divides by 0.2 instead.
  EXPECT_STREQ(InfoKey_StrDef(s.p, "AspectRatio", ""), "0.5");
}

TEST(MFNew, ScalingLFZ0TakesPrecedenceOverLFZO) {
  // Both spellings present: LFZ0 wins; only LFZO: it is used. The effect is
  // seen in the relaxation length, which scales with LFZ0 (PTX to 0 leaves it).
  for (const auto &[lfzo, lfz0, used] : {std::tuple{"0.9", "1.1", 1.1}, std::tuple{"0.9", "", 0.9}}) {
    LogCapture log;
    RichSet s;
    s.Set("Scale.LFZO", lfzo);
    // An empty entry means the key is not set at all, which leaves LFZO as the source of the load
    // scale.
    if (*lfz0 != '\0') s.Set("Scale.LFZ0", lfz0);
    s.Set("Long.PTX1", "0");
    s.Set("Long.PTX2", "0");
    Instance t(s.New());
    ASSERT_NE(t.ptr, nullptr) << log.text;
    // At Fz = FNOMIN * LFZ0, dfz is 0: the longitudinal force at zero slip
    // and camber is Dx * sin(Cx * atan(Bx * SHx - ...)) + SVx with PHX1, PVX1 only.
    TireIF IF{};
    IF.vx = 20;
    IF.vRot = 20;
    IF.muRoad = 1;
    IF.phase = TP_TestRig;
    // The load is placed exactly at the scaled nominal load, 4950 for LFZ0 1.1 and 4050 for LFZO
    // 0.9, so load-dependent terms vanish. If the first case used LFZO by mistake, dfz would be
    // (4950 - 4050) / 4050 = 0.22 and the force would move.
    IF.Frc[2] = 4500 * used;
    MF_Calc(t.ptr, &IF, 1e8);
    const double Fz = 4500 * used;
    // With zero slip the shifted slip kx is just SHx = 0.0011. For a load of 4950 the curve then
    // gives about 103.4 N and the vertical shift SVx adds 43.2 N, so the expected force is about
    // 146.7 N and not zero.
    const double SHx = 0.001 * 1.1, kx = SHx, Cx = 1.6 * 1.02, Dx = 1.1 * 0.97 * Fz;
    const double Ex = 0.3 * (1 - 0.2) * 1.05, Kx = Fz * 20 * 0.95, Bx = Kx / (Cx * Dx + 1e-6);
    const double SVx = Fz * 0.01 * 0.9 * 0.97;
    const double Fx0 = Dx * std::sin(Cx * std::atan(Bx * kx - Ex * (Bx * kx - std::atan(Bx * kx)))) + SVx;
    // Combined weight at zero slip angle: Gxa = cos(C atan(B SHxa ...)) / the same = 1.
    EXPECT_NEAR(IF.Frc[0], Fx0, 1e-9 * std::fabs(Fx0)) << "LFZO " << lfzo << " LFZ0 " << lfz0;
  }
}

// Spellings are matched by exact case: "deg" and "DEGREES" count as degrees but "Deg" does not. An
// unknown unit still yields a tire, with a factor of 1 and a warning.
TEST(MFNew, AngleUnits) {
  struct Case {
    const char *unit;
    bool degrees;
    bool warns;
  };
  for (const Case &c : {Case{"deg", true, false}, Case{"degree", true, false}, Case{"DEGREES", true, false},
                        Case{"rad", false, false}, Case{"radian", false, false}, Case{"RAD", false, false},
                        Case{"Deg", false, true}, Case{"grad", false, true}}) {
    LogCapture log;
    RichSet s;
    s.Set("Units.ANGLE", c.unit);
    // Both limits are below a quarter turn even when read as radians, so the range warning stays
    // out of the log and the whole-log comparison sees the unit warning alone.
    s.Set("Range.ALPMIN", "-0.2");
    s.Set("Range.ALPMAX", "0.25");
    Instance t(s.New(2));
    ASSERT_NE(t.ptr, nullptr) << c.unit << log.text;
    const double f = c.degrees ? 0.017453292 : 1.0;
    EXPECT_DOUBLE_EQ(t.Data().AlphaMin, -0.2 * f) << c.unit;
    EXPECT_DOUBLE_EQ(t.Data().AlphaMax, 0.25 * f) << c.unit;
    EXPECT_EQ(log.text,
              c.warns ? "WARNING\t\tMF-Tire No2: Unknown angle unit '" + std::string(c.unit) + "', assuming radians\n"
                      : "")
        << c.unit;
  }
}

TEST(MFNew, AngleRangesBeyondAQuarterTurnInRadiansWarn) {
  LogCapture log;
  RichSet s;
  // One end of a range is enough to trigger the warning: 15 and -2 both exceed pi / 2, about
  // 1.571, in magnitude.
  s.Set("Range.ALPMAX", "15");
  s.Set("Range.CAMMIN", "-2");
  Instance t(s.New());
  ASSERT_NE(t.ptr, nullptr) << log.text;
  EXPECT_EQ(log.text,
            "WARNING\t\tMF-Tire No0: Specified sideslip range does not correspond to specified angle unit\n"
            "WARNING\t\tMF-Tire No0: Specified inclination angle range does not correspond to specified angle unit\n");
  // The warning changes nothing else; the values are neither clamped nor converted.
  EXPECT_EQ(t.Data().AlphaMax, 15);
  EXPECT_EQ(t.Data().CamberMin, -2);
}

TEST(MFNew, MissingMandatoryKeysAreAllReported) {
  LogCapture log;
  TempFolder dir;
  std::string tir = ReadWholeFile(Data("rich.tir"));
  // Two mandatory keys are dropped from different sections, to show that reading goes on after the
  // first missing key and across sections.
  tir = mftest::DropLine(tir, "PCX1");
  tir = mftest::DropLine(tir, "MBELT");
  tir = mftest::DropLine(tir, "PDX3");  // optional: no message
  dir.Write("dropped.tir", tir);
  // This test goes through a tire file and InfoFile_Read, where most others set the two keys
  // directly. The property file is named without a folder and is found through the folder passed
  // to MF_New.
  const std::string tire = dir.Write("dropped.tire", "FileIdent = Veltrane-Tire-MF52 3\nAdamsPropertyFile = dropped.tir\n");
  InfoHandle p;
  ASSERT_EQ(InfoFile_Read(p, tire.c_str(), "Tire"), 0);
  Instance t(MF_New(p, dir.path().c_str(), 0, TS_Left));
  EXPECT_EQ(t.ptr, nullptr);
  // One line per key in the property file's own words, naming the property file.
  const std::string tirPath = (dir.path() / "dropped.tir").string();
  // The lines about keys come from reading the property file and have the prefix "Tire
  // MagicFormula". The closing line comes once, under the tire's own prefix, however many keys are
  // missing.
  EXPECT_EQ(log.text, "ERROR\t\tTire MagicFormula: PCX1 in [LONGITUDINAL_COEFFICIENTS] of '" + tirPath + "' is missing\n" +
                          "ERROR\t\tTire MagicFormula: MBELT in [ALIGNING_COEFFICIENTS] of '" + tirPath + "' is missing\n" +
                          "ERROR\t\tTire 0 MF52: Initialization failed, file '" + tirPath + "'\n");
}

TEST(MFNew, ValueThatIsNoNumber) {
  LogCapture log;
  TempFolder dir;
  // The original line is removed first, so the word added below is the sole value of PKX1. It sits
  // in a second section of the same name at the end of the file, which the reader accepts as part
  // of that section.
  std::string tir = mftest::DropLine(ReadWholeFile(Data("rich.tir")), "PKX1");
  tir += "[LONGITUDINAL_COEFFICIENTS]\nPKX1 = stiff\n";
  dir.Write("word.tir", tir);
  InfoHandle p;
  Info_SetString(p, "FileIdent", "Veltrane-Tire-MF52 3");
  Info_SetString(p, "AdamsPropertyFile", "word.tir");
  Instance t(MF_New(p, dir.path().c_str(), 0, TS_Left));
  EXPECT_EQ(t.ptr, nullptr);
  const std::string tirPath = (dir.path() / "word.tir").string();
  // A word where a number belongs is reported as having no value, which differs from the "is
  // missing" text for an absent key. Creation fails in both cases.
  EXPECT_EQ(log.text, "ERROR\t\tTire MagicFormula: PKX1 in [LONGITUDINAL_COEFFICIENTS] of '" + tirPath +
                          "' has no value\nERROR\t\tTire 0 MF52: Initialization failed, file '" + tirPath + "'\n");
}

// The stiffness is set last but reported third, so the log order comes from the checks and not
// from the order in which keys were set. Zero and negative values have separate messages, and one
// closing line follows them.
TEST(MFNew, ChecksInOrder) {
  // Every failing check is reported, in the order of the checks.
  LogCapture log;
  RichSet s;
  s.Set("Dim.UNLOADED_RADIUS", "-0.3");
  s.Set("Vertical.FNOMIN", "0");
  s.Set("Scale.LMUY", "0");
  s.Set("Lat.PTY2", "-1");
  s.Set("Roll.QSY1", "-0.01");
  s.Set("Vertical.VERTICAL_STIFFNESS", "0");
  Instance t(s.New());
  EXPECT_EQ(t.ptr, nullptr);
  EXPECT_EQ(log.text,
            "ERROR\t\tTire 0 MF52: Dim.UNLOADED_RADIUS must be positive\n"
            "ERROR\t\tTire 0 MF52: Vertical.FNOMIN isn't allowed to be zero\n"
            "ERROR\t\tTire 0 MF52: Vertical.VERTICAL_STIFFNESS isn't allowed to be zero\n"
            "ERROR\t\tTire 0 MF52: Scale.LMUY isn't allowed to be zero\n"
            "ERROR\t\tTire 0 MF52: Lat.PTY2 must be positive\n"
            "ERROR\t\tTire 0 MF52: Roll.QSY1 must be positive\n"
            "ERROR\t\tTire 0 MF52: Initialization failed, file '" + Data("rich.tir") + "'\n");
}

// The expected log line is the key, a space and the reason, so the key must be written with its
// section just as MF_New prints it.
struct CheckCase {
  const char *key, *value, *reason;
};

class MFNewCheck : public ::testing::TestWithParam<CheckCase> {};

// The whole log must be one reason and the closing line, so a single bad value may not set off a
// second check or a follow-up error.
TEST_P(MFNewCheck, FailsNew) {
  const CheckCase &c = GetParam();
  LogCapture log;
  RichSet s;
  s.Set(c.key, c.value);
  Instance t(s.New());
  EXPECT_EQ(t.ptr, nullptr);
  EXPECT_EQ(log.text, std::string("ERROR\t\tTire 0 MF52: ") + c.key + " " + c.reason +
                          "\nERROR\t\tTire 0 MF52: Initialization failed, file '" + Data("rich.tir") + "'\n");
}

// Scale.LFZ0 appears twice, because -1 and 0 fail with different reasons. Index names are used
// since the keys contain dots, which test names do not allow.
INSTANTIATE_TEST_SUITE_P(
    Cases, MFNewCheck,
    ::testing::Values(CheckCase{"Dim.UNLOADED_RADIUS", "-0.3", "must be positive"},
                      CheckCase{"Dim.WIDTH", "-0.2", "must be positive"},
                      CheckCase{"Dim.RIM_RADIUS", "-1", "must be positive"},
                      CheckCase{"Dim.RIM_WIDTH", "-1", "must be positive"},
                      CheckCase{"Vertical.VERTICAL_STIFFNESS", "-1", "must be positive"},
                      CheckCase{"Vertical.FNOMIN", "-1", "must be positive"},
                      CheckCase{"Scale.LFZ0", "-1", "must be positive"},
                      CheckCase{"Scale.LFZ0", "0", "isn't allowed to be zero"},
                      CheckCase{"Lat.PKY2", "-1", "must be positive"},
                      CheckCase{"Long.PCX1", "-1", "must be positive"},
                      CheckCase{"Scale.LCX", "-1", "must be positive"},
                      CheckCase{"Lat.PCY1", "-1", "must be positive"},
                      CheckCase{"Scale.LCY", "-1", "must be positive"},
                      CheckCase{"Scale.LMUX", "0", "isn't allowed to be zero"},
                      CheckCase{"Scale.LMUY", "0", "isn't allowed to be zero"},
                      CheckCase{"Lat.PTY2", "0", "isn't allowed to be zero"},
                      CheckCase{"Roll.QSY1", "-1", "must be positive"}),
    [](const auto &info) { return "Case" + std::to_string(info.index); });

// The check behind "must be positive" turns away -0.3 but lets 0 through for this key. The exact
// rolling radius test above depends on that.
TEST(MFNew, ZeroRadiusPasses) {
  LogCapture log;
  RichSet s;
  s.Set("Dim.UNLOADED_RADIUS", "0");
  Instance t(s.New());
  EXPECT_NE(t.ptr, nullptr);
  EXPECT_EQ(log.text, "");
}

// Warning counts last for the whole process, as in the utility; ctest runs
// every test in a process of its own.
TEST(MFNew, FourSyntaxErrorsFailTheTire) {
  LogCapture log;
  TempFolder dir;
  // The added lines have no equals sign, so each is a syntax error that by itself gives a warning.
  // The fourth goes over the limit, which turns into an error and makes New fail. The log is
  // searched rather than compared whole because the warnings are in it too.
  dir.Write("syntax.tir", ReadWholeFile(Data("rich.tir")) + "one\ntwo\nthree\nfour\n");
  InfoHandle p;
  Info_SetString(p, "FileIdent", "Veltrane-Tire-MF52 3");
  Info_SetString(p, "AdamsPropertyFile", "syntax.tir");
  Instance t(MF_New(p, dir.path().c_str(), 0, TS_Left));
  EXPECT_EQ(t.ptr, nullptr);
  EXPECT_NE(log.text.find("ERROR\t\tToo many warnings\n"), std::string::npos);
  EXPECT_NE(log.text.find("ERROR\t\tTire 0 MF52: Initialization failed, file '" + (dir.path() / "syntax.tir").string() +
                          "'\n"),
            std::string::npos)
      << log.text;
}

TEST(MFNew, ThreeSyntaxErrorsOnlyWarn) {
  LogCapture log;
  TempFolder dir;
  // This is one line below the limit: three warnings are counted, no error, and the tire is
  // created.
  dir.Write("syntax.tir", ReadWholeFile(Data("rich.tir")) + "one\ntwo\nthree\n");
  InfoHandle p;
  Info_SetString(p, "FileIdent", "Veltrane-Tire-MF52 3");
  Info_SetString(p, "AdamsPropertyFile", "syntax.tir");
  Instance t(MF_New(p, dir.path().c_str(), 0, TS_Left));
  EXPECT_NE(t.ptr, nullptr) << log.text;
  EXPECT_EQ(Log_WarningCount(), 3);
  EXPECT_EQ(Log_ErrorCount(), 0);
}

TEST(MFNew, TheExampleTireLoads) {
  LogCapture log;
  InfoHandle p;
  const std::string file = std::string(ROLBENCH_SOURCE_DIR) + "/examples/mf52_205_60R15.tire";
  ASSERT_EQ(InfoFile_Read(p, file.c_str(), "Tire"), 0) << log.text;
  Instance t(MF_New(p, (std::string(ROLBENCH_SOURCE_DIR) + "/examples").c_str(), 0, TS_Left));
  ASSERT_NE(t.ptr, nullptr) << log.text;
  EXPECT_EQ(log.text, "");
  // The unloaded radius in the example is 0.3135, so the diameter is 0.627.
  EXPECT_DOUBLE_EQ(t.Data().NomDiameter, 2 * 0.3135);
  // The parameter set's own description stays; the property file's comment block is not merged over it.
  std::vector<std::string> lines;
  ASSERT_EQ(Info_GetText(p, "Description", &lines), 0);
  // at() throws if the description came back empty, which fails the test instead of reading past
  // the end of the vector.
  EXPECT_EQ(lines.at(0), "Passenger-car tire 205/60 R15 as a Magic Formula 5.2 tire");
}

TEST(MFNew, PublicMagicFormula52FileLoads) {
  const std::string dir = std::string(ROLBENCH_SHARED_DATA) + "/public/tir";
  // The public files are optional data. Without the folder the test ends here as skipped, not
  // failed.
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "public tire property files not found in " << dir;
  LogCapture log;
  InfoHandle p;
  Info_SetString(p, "FileIdent", "Veltrane-Tire-MF52 3");
  Info_SetString(p, "AdamsPropertyFile", "MagicFormula52_Parameters.tir");
  Instance t(MF_New(p, dir.c_str(), 0, TS_Left));
  ASSERT_NE(t.ptr, nullptr) << log.text;
  EXPECT_EQ(Log_ErrorCount(), 0) << log.text;
  EXPECT_DOUBLE_EQ(t.Data().NomDiameter, 0.8);
  // The parameter set held just the ident and the file name before New, so finding the load here
  // shows that New merges the property file's values into it under section names.
  EXPECT_DOUBLE_EQ(Num(p, "Vertical.FNOMIN"), 9416.6);
}

// A 6.1 file needs none of the 5.2-only keys; the same file labelled with a
// version this build does not know is refused in one line, not one per key.
TEST(MFNew, MagicFormula61FileLoadsAndUnknownVersionIsRefusedInOneLine) {
  const std::string dir = std::string(ROLBENCH_SHARED_DATA) + "/public/tir";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "public tire property files not found in " << dir;
  {
    // The inner block ends this log capture and deletes the 6.1 tire before the second half starts
    // its own capture, so the later whole-log comparison sees the refusal alone.
    LogCapture log;
    InfoHandle p;
    Info_SetString(p, "FileIdent", "Veltrane-Tire-MF52 3");
    Info_SetString(p, "AdamsPropertyFile", "MagicFormula61_Parameters.tir");
    Instance t(MF_New(p, dir.c_str(), 0, TS_Left));
    ASSERT_NE(t.ptr, nullptr) << log.text;
    EXPECT_EQ(Log_ErrorCount(), 0) << log.text;
    EXPECT_EQ(t.Data().Version, 61);
  }
  TempFolder tmp;
  std::string text = ReadWholeFile(dir + "/MagicFormula61_Parameters.tir");
  const size_t at = text.find("FITTYP                   =    61");
  ASSERT_NE(at, std::string::npos);
  // The length 32 is that of the text searched for, so 61 becomes 63 in place and the rest of the
  // file stays as it was.
  text.replace(at, 32, "FITTYP                   =    63");
  const std::string tir = tmp.Write("v63.tir", text);
  LogCapture log;
  InfoHandle p;
  Info_SetString(p, "FileIdent", "Veltrane-Tire-MF52 3");
  Info_SetString(p, "AdamsPropertyFile", "v63.tir");
  Instance t(MF_New(p, tmp.path().c_str(), 0, TS_Left));
  EXPECT_EQ(t.ptr, nullptr);
  // No "Initialization failed" line and no line about keys may follow, so the version has to be
  // judged before mandatory keys are looked for.
  EXPECT_EQ(log.text, "ERROR\t\tTire 0 MF52: FITTYP 63 in [MODEL] of '" + tir +
                          "' names a Magic Formula version this build cannot evaluate (FITTYP 61 and 62 have the 6.1 "
                          "and 6.2 equations; 5, 6, 21 or none the 5.2 ones)\n");
}

}  // namespace

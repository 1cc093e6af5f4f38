#include "rolbench/rttire/convert.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "analytic_tire.h"
#include "convert_defaults.h"
#include "rolbench/framework/parallel.h"
#include "rolbench/magic_formula/magic_formula.h"
#include "rolbench/rttire/linear.h"
#include "rolbench_version.h"
#include "support/log_capture.h"
#include "support/tire_slot.h"
#include "test_util.h"

namespace {

// Compared with the recorded vx by exact equality, so it must be the same expression that goes
// into vScan.
constexpr double kV = 50 / 3.6;  // scan speed, m/s
constexpr double kDeg = 0.017453292;

// A small default conversion: 3 loads, 5 slips, 5 slip angles, one camber.
ConvertSettings SmallSettings(const std::string &dir) {
  ConvertSettings cs = ConvertDefaults(dir + "T.rt");
  cs.FLoad = {3, 1000, 3000};
  cs.Slip = {5, -0.2, 0.2};
  cs.Alpha = {5, -0.2, 0.2};
  cs.vScan = kV;
  cs.InFName = "some/where/in.tire";
  cs.Args = {"rolbench", "-convert", "-of", cs.OutFName, "in.tire"};
  return cs;
}

// One table record as read back from the written file.
struct Record {
  // Raw header words: 1 and 2 hold the load range, 3 and 4 the range of the second axis, 5 and 6
  // the steps per unit on each, 7 to 9 the point counts and 12 the data size in bytes. Words
  // holding floats are read through f().
  uint32_t w[16];
  std::vector<float> data;
  float f(int i) const { return std::bit_cast<float>(w[i]); }
};

// Assembles the word byte by byte, so the result doesn't depend on the host's byte order. The
// caller must make sure that off + 3 lies inside the string.
uint32_t LE32(const std::string &s, size_t off) {
  // Without the unsigned char step, a byte such as 0x88 would be sign-extended where char is
  // signed and would set the upper 24 bits.
  return static_cast<uint32_t>(static_cast<unsigned char>(s[off])) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[off + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[off + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[off + 3])) << 24;
}

// Splits the table file after its header into the four records it must hold.
std::vector<Record> Records(const std::string &file) {
  // On a file that is too short the result has fewer than four records, so callers assert the size
  // before they index it.
  std::vector<Record> out;
  // The file header takes 180 bytes; each record then has 64 bytes of header words followed by its
  // floats.
  size_t off = 180;
  for (int k = 0; k < 4; ++k) {
    Record r{};
    if (off + 64 > file.size()) return out;
    for (int i = 0; i < 16; ++i) r.w[i] = LE32(file, off + 4 * i);
    off += 64;
    // Word 12 counts bytes, so 60 gives 15 floats. The second condition ends the loop at the end
    // of the file if the stored count is too large.
    for (uint32_t i = 0; i < r.w[12] / 4 && off + 4 <= file.size(); ++i, off += 4) {
      r.data.push_back(std::bit_cast<float>(LE32(file, off)));
    }
    out.push_back(r);
  }
  EXPECT_EQ(off, file.size()) << "bytes after the four tables";
  return out;
}

class Convert : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = folder / "";
    cs = SmallSettings(dir);
    slot = AnalyticSlot(&tire);
  }

  // Returns the text logged since the last Take, so a test that logs something itself must take
  // that text first. The conversion may write adjusted axis limits back into cs, and calls keep
  // accumulating in tire over repeated runs.
  std::string Run() {
    ConvertToRTTire(&cs, &slot);
    return log.Take();
  }

  LogCapture log;
  TempFolder folder;
  std::string dir;  // the folder with a trailing slash, for the names appended to it
  AnalyticTire tire;
  TireSlot slot{};
  ConvertSettings cs{};
};

TEST_F(Convert, LogsEachStageAndWritesBothFiles) {
  const std::string text = Run();
  EXPECT_EQ(text, "\t\tScanning tire ...\n\t\tBuild up tire parameters\n\t\tWriting tire mapping '" + dir +
                      "T.rt.bin'\n\t\tWriting tire '" + dir + "T.rt'\n");
  EXPECT_EQ(Log_ErrorCount(), 0);
  EXPECT_TRUE(std::filesystem::exists(dir + "T.rt"));
  EXPECT_TRUE(std::filesystem::exists(dir + "T.rt.bin"));
}

// Compares the whole file, so an added, missing or moved key fails here. The values not set in
// this test come from ConvertDefaults, and a changed default needs a changed expectation.
TEST_F(Convert, ParameterSetHoldsEveryKeyAndLineInOrder) {
  InfoHandle in;
  Info_SetText(in, "Description", {"source line 1", "source line 2"});
  cs.InInf = in;
  cs.DescrLines = {"IDENTITY x"};
  // Angles are set in radians but appear in degrees in the description; the rounding in kDeg
  // disappears in the printed digits.
  cs.Alpha = {5, -10 * kDeg, 10 * kDeg};
  Run();
  std::string text = ReadWholeFile(dir + "T.rt");

  // The creator line carries the date and the user; checked by pattern, then replaced.
  const passwd *pw = getpwuid(geteuid());
  // The effective user is looked up, with "unknown" expected when the system has no entry for it.
  const std::string user = pw != nullptr ? pw->pw_name : "unknown";
  std::smatch m;
  const std::regex creator("FileCreator = rolbench v" + std::string(ROLBENCH_VERSION) +
                           ", [0-9]{4}-[0-9]{2}-[0-9]{2}, [0-9]{2}:[0-9]{2}:[0-9]{2} by " + user + "\r\n");
  // Has to be fatal, because the replacement below uses the position of the match.
  ASSERT_TRUE(std::regex_search(text, m, creator)) << text;
  text.replace(m.position(0), m.length(0), "FileCreator\r\n");

  // The first line ends in a bare line feed, the others in CR LF. CreateArgs keeps a blank after
  // the last argument, and the extra description lines come before those of the source.
  const std::string expected =
      "#INFOFILE1 - Do not remove this line!\n"
      "FileIdent = Veltrane-Tire-RTTire 3\r\n"
      "FileCreator\r\n"
      "CreateArgs = -convert -of " + dir + "T.rt in.tire \r\n"
      "\r\n"
      "Description:\r\n"
      "\tIDENTITY x\r\n"
      "\tsource line 1\r\n"
      "\tsource line 2\r\n"
      "\tBased on 'in.tire'\r\n"
      "\t\"\"\r\n"
      "\t#   Load:       3 points [ 1000 N  to  3000 N ]\r\n"
      "\t#   Slip:       5 points [ -0.2   to  0.2 ]\r\n"
      "\t#   Alpha:      5 points [ -10 deg  to  10 deg ]\r\n"
      "\r\n"
      "Side = left\r\n"
      "muRoad = 1\r\n"
      "\r\n"
      "Radial.Stiffness = 2e+06\r\n"
      "Radial.Damping = 40000\r\n"
      "\r\n"
      "KinRollRadius = 0.295\r\n"
      "NomRadius = 0.31\r\n"
      "NomWidth = 0.2\r\n"
      "AspectRatio = 0.55\r\n"
      "\r\n"
      "FLoadMax = 9000\r\n"
      "\r\n"
      "LongFrc.Length = 0.05\r\n"
      "SideFrc.Length = 0.1\r\n"
      "AlignTrq.Length = 0.1\r\n"
      "\r\n"
      "StandStill.cLong = 0.01\r\n"
      "StandStill.cSide = 0.2\r\n"
      "StandStill.cAlign = 0.01\r\n"
      "\r\n"
      "\r\n"
      "RollResist.Kind = TrqLoad\r\n"
      "RollResist.Factor = 0.01\r\n"
      "\r\n"
      "BinFName = T.rt.bin\r\n"
      "\r\n";
  EXPECT_EQ(text, expected);
}

TEST_F(Convert, RollResistanceKinds) {
  struct Case {
    int kind;
    const char *lines;
  };
  // Kind 1 is covered by the full-file test. Values outside 1 to 4, here 0 and 7, give an empty
  // kind and an empty RollResist.FVelocity in place of the factor.
  const Case cases[] = {
      {2, "RollResist.Kind = TrqVelocity\r\nRollResist.Factor = 0.01\r\n"},
      {3, "RollResist.Kind = FLoad\r\nRollResist.Factor = 0.01\r\n"},
      {4, "RollResist.Kind = FVelocity\r\nRollResist.Factor = 0.01\r\n"},
      {0, "RollResist.Kind = \"\"\r\nRollResist.FVelocity = \"\"\r\n"},
      {7, "RollResist.Kind = \"\"\r\nRollResist.FVelocity = \"\"\r\n"},
  };
  for (const Case &c : cases) {
    cs.RollResistKind = c.kind;
    Run();
    const std::string text = ReadWholeFile(dir + "T.rt");
    // The blank lines before and BinFName after pin both ends of the block, so an additional roll
    // resistance line would be noticed.
    EXPECT_NE(text.find(std::string("\r\n\r\n\r\n") + c.lines + "\r\nBinFName"), std::string::npos)
        << "kind " << c.kind << "\n" << text;
  }
}

// With no Description in the source, no blank or placeholder line may come before the "Based on"
// line. The backslash path shows that Windows separators are stripped too.
TEST_F(Convert, SourceWithoutDescriptionStartsWithBasedOn) {
  InfoHandle in;
  Info_SetString(in, "Other", "1");
  cs.InInf = in;
  cs.InFName = "C:\\tires\\win.tire";
  Run();
  EXPECT_NE(ReadWholeFile(dir + "T.rt").find("Description:\r\n\tBased on 'win.tire'\r\n"), std::string::npos);
}

TEST_F(Convert, CreateArgsLineIsCutAt1023Characters) {
  cs.Args = {"rolbench", std::string(600, 'a'), std::string(600, 'b'), "tail"};
  Run();
  const std::string text = ReadWholeFile(dir + "T.rt");
  // The key and its separator take 13 characters, the first argument and its blank 601, which
  // leaves 409 of the 600 b's. The last argument is lost entirely and no trailing blank remains.
  const std::string line = "CreateArgs = " + std::string(600, 'a') + " " + std::string(1023 - 13 - 601, 'b');
  EXPECT_NE(text.find("\r\n" + line + "\r\n"), std::string::npos);
}

TEST_F(Convert, TableFileHeaderBytes) {
  Run();
  const std::string file = ReadWholeFile(dir + "T.rt.bin");
  ASSERT_GE(file.size(), 180u);
  // Four of the five flags are set, matching the four records that follow the header.
  const uint8_t present[5] = {0, 1, 1, 1, 1};
  EXPECT_EQ(file.substr(0, 180), TableFileHeader(ByteOrder::Little, 2, 1, present));
  // Pins the leading bytes literally, independent of the helper used for the full comparison.
  EXPECT_EQ(file.substr(0, 4), std::string("\x03\x33\x22\x88", 4));
}

// Expected table contents from the tire's formulas at the converter's inputs.
TEST_F(Convert, TablesHoldTheSteadyStateForcesWithoutOffsets) {
  // Nonzero offsets make the correction visible: if one were not removed, the values of its table
  // would be off by 30 N, 50 N or 2 Nm.
  tire.ox = 30;
  tire.oy = 50;
  tire.oz = 2;
  Run();
  const std::vector<Record> r = Records(ReadWholeFile(dir + "T.rt.bin"));
  ASSERT_EQ(r.size(), 4u);
  const double loads[] = {1000, 2000, 3000};
  const double alphas[] = {-0.2, -0.1, 0, 0.1, 0.2};
  // The slip range is split at zero into a driving and a braking table, and each half gets the
  // full five points. The step is therefore 0.05 instead of the 0.1 that five points over the
  // whole range would give.
  const double drive[] = {0, 0.05, 0.1, 0.15, 0.2};
  const double brake[] = {-0.2, -0.15, -0.1, -0.05, 0};
  // Indexed by table: 0 lateral, 1 driving, 2 braking, 3 aligning torque.
  const float x2First[] = {-0.2f, 0, -0.2f, -0.2f};
  const float x2Last[] = {0.2f, 0.2f, 0, 0.2f};
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(r[t].w[0], 1u);
    EXPECT_EQ(r[t].f(1), 1000.0f);
    EXPECT_EQ(r[t].f(2), 3000.0f);
    EXPECT_EQ(r[t].f(3), x2First[t]);
    EXPECT_EQ(r[t].f(4), x2Last[t]);
    // Steps per newton: three loads make two steps over 2000 N, which is 0.001.
    EXPECT_EQ(r[t].f(5), static_cast<float>(2 / 2000.0));
    // Four steps over the half slip range of 0.2 give 20 per unit; over the full angle range of
    // 0.4 they give 10.
    EXPECT_FLOAT_EQ(r[t].f(6), t == 1 || t == 2 ? 4 / 0.2f : 4 / 0.4f);
    EXPECT_EQ(r[t].w[7], 3u);
    EXPECT_EQ(r[t].w[8], 5u);
    EXPECT_EQ(r[t].w[9], 1u);
    // Three loads times five points times four bytes.
    EXPECT_EQ(r[t].w[12], 60u);
    for (int k : {10, 11, 13, 14, 15}) EXPECT_EQ(r[t].w[k], 0u);
    ASSERT_EQ(r[t].data.size(), 15u);
  }
  for (int j = 0; j < 5; ++j) {
    for (int i = 0; i < 3; ++i) {
      const double Fz = loads[i];
      // Follows the path of the angle through the conversion: the rig sets vy from the tangent,
      // and the tire recovers the angle with atan2.
      const double a = std::atan2(std::tan(alphas[j]) * kV, kV);
      // The load index runs fastest. The second load at the fourth angle, for example, is element
      // 1 + 3 * 3 = 10.
      const int k = i + 3 * j;
      // The lateral table holds the negated side force.
      EXPECT_NEAR(r[0].data[k], -(tire.Fy(Fz, a) - tire.oy), 1e-3) << i << "," << j;
      EXPECT_NEAR(r[1].data[k], tire.Fx(Fz, drive[j]) - tire.ox, 1e-3) << i << "," << j;
      EXPECT_NEAR(r[2].data[k], tire.Fx(Fz, brake[j]) - tire.ox, 1e-3) << i << "," << j;
      EXPECT_NEAR(r[3].data[k], tire.Tz(Fz, a) - tire.oz, 1e-4) << i << "," << j;
    }
  }
}

// At zero slip and zero angle the sine terms vanish, so what remains in the table is the offset
// itself. The lateral one shows up as -50 because that table is negated.
TEST_F(Convert, OffsetsStayWhenTheirSwitchesAreOff) {
  tire.ox = 30;
  tire.oy = 50;
  tire.oz = 2;
  cs.OffCorrFx = cs.OffCorrFy = cs.OffCorrTz = 0;
  Run();
  const std::vector<Record> r = Records(ReadWholeFile(dir + "T.rt.bin"));
  ASSERT_EQ(r.size(), 4u);
  // Zero slip angle is point 2, zero driving slip point 0, zero braking slip point 4.
  EXPECT_NEAR(r[0].data[0 + 3 * 2], -50, 1e-4);
  EXPECT_NEAR(r[1].data[0], 30, 1e-4);
  EXPECT_NEAR(r[2].data[0 + 3 * 4], 30, 1e-4);
  EXPECT_NEAR(r[3].data[0 + 3 * 2], 2, 1e-5);
}

TEST_F(Convert, DrivesTheTireLikeATestRig) {
  tire.ox = 30;
  Run();
  // Per pass and load: the zero point and five table points, two evaluations each.
  ASSERT_EQ(tire.calls.size(), 4u * 3 * 6 * 2);
  for (size_t n = 0; n < tire.calls.size(); ++n) {
    const TireIF &IF = tire.calls[n];
    EXPECT_EQ(tire.dts[n], 1e8);
    EXPECT_EQ(IF.phase, TP_TestRig);
    EXPECT_EQ(IF.vx, kV);
    EXPECT_EQ(IF.vz, 0);
    EXPECT_EQ(IF.muRoad, 1);
    EXPECT_EQ(IF.omega, 0);
    EXPECT_EQ(IF.trqArm, 0);
  }
  // Lateral pass, second load: zero point from rest at the load, then seeded by its first result.
  const TireIF &zero = tire.calls[12];
  EXPECT_EQ(zero.Frc[0], 0);
  EXPECT_EQ(zero.Frc[2], 2000);
  EXPECT_EQ(zero.vy, 0);
  EXPECT_EQ(zero.vRot, kV);
  EXPECT_EQ(tire.calls[13].Frc[0], 30);
  // First table point: forces cleared, slip angle -0.2 rad.
  const TireIF &first = tire.calls[14];
  EXPECT_EQ(first.Frc[0], 0);
  EXPECT_EQ(first.Frc[1], 0);
  EXPECT_EQ(first.Trq[2], 0);
  EXPECT_EQ(first.Frc[2], 2000);
  EXPECT_DOUBLE_EQ(first.vy, std::tan(-0.2) * kV);
  // The next point starts from the previous one's results with the offsets removed.
  EXPECT_NEAR(tire.calls[16].Frc[1], tire.Fy(2000, -0.2), 1e-9);
  EXPECT_NEAR(tire.calls[16].Frc[0], 0, 1e-9);
  // Driving pass, first load, slip 0.05: vRot = (1 + s) v.
  const size_t driving = 3 * 12;
  EXPECT_DOUBLE_EQ(tire.calls[driving + 4].vRot, 1.05 * kV);
  EXPECT_EQ(tire.calls[driving + 4].vy, 0);
}

// Each camber pass overwrites the tables of the one before. A camber of +2 degrees adds about 140
// N at 2000 N load and -2 degrees takes the same away, so the stored value tells which pass came
// last.
TEST_F(Convert, LastCamberPassFillsTheTables) {
  tire.Cg = 2.0;
  cs.Camber = {3, -2 * kDeg, 2 * kDeg};
  Run();
  const std::vector<Record> r = Records(ReadWholeFile(dir + "T.rt.bin"));
  ASSERT_EQ(r.size(), 4u);
  const double a = std::atan2(std::tan(0.1) * kV, kV);
  // The offset is measured at camber 0; the table point at +2 degrees.
  EXPECT_NEAR(r[0].data[1 + 3 * 3], -(tire.Fy(2000, a, 2 * kDeg) - tire.Fy(2000, 0)), 1e-3);
  // Lateral pass, last camber, first load: the zero point runs at camber 0, the table points at +2 degrees.
  ASSERT_GT(tire.calls.size(), 75u);
  // One camber step of the lateral pass takes 36 calls, so the third starts at 72. Index 50 is 36
  // + 12 + 2, the first table point of the second load at the middle camber, which is 0.
  EXPECT_EQ(tire.calls[72].camber, 0);
  EXPECT_EQ(tire.calls[73].camber, 0);
  EXPECT_DOUBLE_EQ(tire.calls[74].camber, 2 * kDeg);
  EXPECT_DOUBLE_EQ(tire.calls[50].camber, 0);
}

// A single camber point ignores the given limits and uses zero, and the zero is written back to
// the settings.
TEST_F(Convert, SingleCamberPassRunsAtZeroCamber) {
  tire.Cg = 2.0;
  cs.Camber = {1, 2 * kDeg, 4 * kDeg};
  Run();
  for (const TireIF &IF : tire.calls) EXPECT_EQ(IF.camber, 0);
  EXPECT_EQ(cs.Camber.min, 0);
  EXPECT_EQ(cs.Camber.max, 0);
}

// Unlike camber and slip, a single load doesn't fall back to zero but takes the upper limit, here
// 4000 instead of 500.
TEST_F(Convert, SingleLoadIsTheMaximumLoad) {
  cs.FLoad = {1, 500, 4000};
  Run();
  EXPECT_EQ(cs.FLoad.min, 4000);
  const std::vector<Record> r = Records(ReadWholeFile(dir + "T.rt.bin"));
  ASSERT_EQ(r.size(), 4u);
  // A single load is widened to 4000 .. 4001 N with the same values.
  EXPECT_EQ(r[0].f(1), 4000.0f);
  EXPECT_EQ(r[0].f(2), 4001.0f);
  // The table needs two load points to have a step, so the value is stored twice; the description
  // still reports one point.
  EXPECT_EQ(r[0].w[7], 2u);
  EXPECT_EQ(r[0].data[0], r[0].data[1]);
  EXPECT_NE(ReadWholeFile(dir + "T.rt").find("#   Load:       1 points [ 4000 N  to  4000 N ]"),
            std::string::npos);
}

// Both limits become zero, and each longitudinal table is widened to two points over slip 0 to 1.
// With the 30 N offset removed, the values are zero throughout.
TEST_F(Convert, SingleSlipGivesTablesAtZeroSlip) {
  tire.ox = 30;
  cs.Slip = {1, -0.2, 0.2};
  Run();
  EXPECT_EQ(cs.Slip.min, 0);
  EXPECT_EQ(cs.Slip.max, 0);
  const std::vector<Record> r = Records(ReadWholeFile(dir + "T.rt.bin"));
  ASSERT_EQ(r.size(), 4u);
  for (int t : {1, 2}) {
    EXPECT_EQ(r[t].w[8], 2u);
    EXPECT_EQ(r[t].f(3), 0.0f);
    EXPECT_EQ(r[t].f(4), 1.0f);
    for (float v : r[t].data) EXPECT_NEAR(v, 0, 1e-4);
  }
}

TEST_F(Convert, EmptyAxisRangeCannotBeTabled) {
  const GridAxis slips[] = {{5, -0.2, 0}, {5, 0, 0.2}};
  for (const GridAxis &slip : slips) {
    cs.Slip = slip;
    const std::string text = Run();
    EXPECT_NE(text.find("ERROR\t\tCan't generate linear mapping for RTTire\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Writing"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir + "T.rt"));
    EXPECT_FALSE(std::filesystem::exists(dir + "T.rt.bin"));
  }
  cs.Slip = {5, -0.2, 0.2};
  const std::pair<GridAxis, GridAxis> loadAlpha[] = {
      {{3, 2000, 2000}, {5, -0.2, 0.2}},
      {{3, 1000, 3000}, {5, 0.1, 0.1}},
  };
  for (const auto &[load, alpha] : loadAlpha) {
    cs.FLoad = load;
    cs.Alpha = alpha;
    EXPECT_NE(Run().find("ERROR\t\tCan't generate linear mapping for RTTire\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir + "T.rt"));
    EXPECT_FALSE(std::filesystem::exists(dir + "T.rt.bin"));
  }
}

TEST_F(Convert, ModelErrorStopsSilently) {
  for (int failAt : {0, 40, 143}) {
    tire = AnalyticTire{};
    tire.failAtCall = failAt;
    log.Take();
    Log_Init();
    const std::string text = Run();
    EXPECT_EQ(text, "\t\tScanning tire ...\nERROR\t\tAnalytic tire failed\n") << failAt;
    EXPECT_EQ(tire.calls.size(), static_cast<size_t>(failAt + 1));
    EXPECT_FALSE(std::filesystem::exists(dir + "T.rt.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir + "T.rt"));
  }
}

// The conversion tells its own failures from errors its caller logged before it.
TEST_F(Convert, AnErrorBeforeTheConversionIsNotItsOwn) {
  Log_Error(EC_General, "before");
  log.Take();
  const ConvertResult res = ConvertToRTTire(&cs, &slot);
  EXPECT_TRUE(res.written);
  EXPECT_EQ(log.Take(), "\t\tScanning tire ...\n\t\tBuild up tire parameters\n\t\tWriting tire mapping '" + dir +
                            "T.rt.bin'\n\t\tWriting tire '" + dir + "T.rt'\n");
  EXPECT_EQ(tire.calls.size(), 4u * 3 * 6 * 2);
  EXPECT_TRUE(std::filesystem::exists(dir + "T.rt.bin"));
  EXPECT_TRUE(std::filesystem::exists(dir + "T.rt"));
}

TEST_F(Convert, VerboseZeroForceLines) {
  tire.ox = 30;
  tire.oy = 50;
  tire.oz = 2;
  cs.FLoad = {1, 0, 1000};
  cs.verbose = 1;
  const std::string text = Run();
  // One such line is logged per pass at the single load. Without alpha correction the values on
  // both sides of the arrows are the raw forces, even though the offsets are removed from the
  // tables.
  const std::string line =
      "\t\tZero forces (Fz= 1000.00N, alpha= +0.00deg):   Fx=  +30.00N->  +30.00N  Fy= +50.000N->  +50.00N  "
      "Tz=   +2.00Nm->   +2.00Nm\n";
  EXPECT_EQ(text, "\t\tScanning tire ...\n" + line + line + line + line + "\t\tBuild up tire parameters\n\t\tWriting tire mapping '" +
                      dir + "T.rt.bin'\n\t\tWriting tire '" + dir + "T.rt'\n");
}

TEST_F(Convert, VerboseZeroForceLinesWithAlphaCorrection) {
  // A side force below 1 N needs no correction step; the line shows the raw
  // value before the last evaluation and the value with the offsets removed.
  tire.ox = 30;
  tire.oy = 0.5;
  tire.oz = 2;
  cs.AlphaCorr = 1;
  cs.FLoad = {1, 0, 2000};
  cs.verbose = 1;
  const std::string text = Run();
  // With alpha correction the line has its own format: four decimals for the angle and N as the
  // unit after the torque values.
  const std::string line =
      "\t\tZero forces (Fz= 2000.00N, alpha=+0.0000deg):   Fx=  +30.00N->   +0.00N  Fy=  +0.500N->   +0.00N  "
      "Tz=   +2.00N->   +0.00N\n";
  // Only the lateral and aligning passes look for zero forces.
  EXPECT_EQ(text, "\t\tScanning tire ...\n" + line + line + "\t\tBuild up tire parameters\n\t\tWriting tire mapping '" +
                      dir + "T.rt.bin'\n\t\tWriting tire '" + dir + "T.rt'\n");
}

TEST_F(Convert, AlphaCorrectionFindsTheZeroSideForce) {
  tire.ox = 30;
  tire.oy = 50;
  cs.AlphaCorr = 1;
  cs.FLoad = {1, 0, 2000};
  Run();
  const std::vector<Record> r = Records(ReadWholeFile(dir + "T.rt.bin"));
  ASSERT_EQ(r.size(), 4u);
  // The lateral pass's first table point shows the lateral-velocity offset.
  const TireIF *first = nullptr;
  for (const TireIF &IF : tire.calls) {
    // The positive side force is corrected with a positive vy, so the first call with negative vy
    // is the table point at -0.2 rad. Its cleared side force marks the first of the two
    // evaluations.
    if (IF.Frc[1] == 0 && IF.vy < 0) {
      first = &IF;
      break;
    }
  }
  ASSERT_NE(first, nullptr);
  // The point's vy is the one for -0.2 rad plus the correction. For 50 N at this load the exact
  // zero lies near 0.096 m/s.
  const double vyCorr = first->vy - std::tan(-0.2) * kV;
  EXPECT_GT(vyCorr, 0);
  const double Fy0 = tire.Fy(2000, std::atan2(vyCorr, kV));
  // The search ends once less than 1 N is left; that remainder is then subtracted from the table
  // values as an offset.
  EXPECT_LT(std::fabs(Fy0), 1.0);
  for (int j = 0; j < 5; ++j) {
    const double alpha = -0.2 + 0.1 * j;
    const double a = std::atan2((alpha == 0 ? 0 : std::tan(alpha) * kV) + vyCorr, kV);
    // The single load is stored as two load points, so the first load's values are two elements
    // apart.
    EXPECT_NEAR(r[0].data[2 * j], -(tire.Fy(2000, a) - Fy0), 1e-3) << j;
  }
  // The longitudinal passes do no zero-force step: the Fx offset stays in.
  EXPECT_NEAR(r[1].data[0], 30, 1e-4);
  EXPECT_NEAR(r[2].data[2 * 4], 30, 1e-4);
}

TEST_F(Convert, AlphaCorrectionGivesUpAfter10000Steps) {
  tire.Dy = 0;  // a side force that no slip angle removes
  tire.oy = 50;
  cs.AlphaCorr = 1;
  cs.FLoad = {1, 0, 2000};
  cs.Slip = {2, -0.1, 0.1};
  cs.Alpha = {2, -0.1, 0.1};
  const std::string text = Run();
  // The last evaluation ran at vy = 9999 * 50 * 0.0001 m/s.
  char expected[200];
  // Each step adds the side force times 0.0001 to vy, 0.005 m/s for a constant 50 N, so the last
  // angle is about 74.5 degrees. The doubled percent sign leaves a %d to be filled with the pass
  // number.
  std::snprintf(expected, sizeof expected,
                "WARNING\t\tCan't correct zero side forces. Fy(Fz= 2000.00N, alpha=%8.4fdeg) =    0.000N (%%d/10000/10000)\n",
                std::atan2(9999 * 0.005, kV) * 57.29577951);
  std::string lateral = expected, aligning = expected;
  lateral.replace(lateral.find("%d"), 2, "0");
  aligning.replace(aligning.find("%d"), 2, "3");
  EXPECT_NE(text.find(lateral), std::string::npos) << text;
  EXPECT_NE(text.find(aligning), std::string::npos) << text;
  // Giving up is only a warning, and the files are still written.
  EXPECT_TRUE(std::filesystem::exists(dir + "T.rt.bin"));
}

// Where the table file goes and what BinFName says.
TEST_F(Convert, BinaryNameRules) {
  std::filesystem::create_directories(dir + "data");
  std::filesystem::create_directories(dir + "other");
  std::filesystem::create_directories(dir + "data/sub");
  struct Case {
    std::string out;
    std::optional<std::string> ofbin;
    std::string written;
    std::string binFName;
  };
  // Without an explicit name the table file gets the parameter file's name plus .bin.
  const Case cases[] = {
      {dir + "data/X", std::nullopt, dir + "data/X.bin", "X.bin"},
      {dir + "data/Tire_A.rt", std::nullopt, dir + "data/Tire_A.rt.bin", "Tire_A.rt.bin"},
      // A table file elsewhere is named relative to the parameter file's folder,
      // where the table tire looks for it.
      {dir + "data/X", dir + "other/Y.bin", dir + "other/Y.bin", "../other/Y.bin"},
      {dir + "data/X", dir + "data/Y.bin", dir + "data/Y.bin", "Y.bin"},
      {dir + "data/sub/X", dir + "data/Y.bin", dir + "data/Y.bin", "../Y.bin"},
      {dir + "data/X", dir + "data/sub/Y.bin", dir + "data/sub/Y.bin", "sub/Y.bin"},
  };
  for (const Case &c : cases) {
    cs.OutFName = c.out;
    cs.BinFName = c.ofbin;
    Run();
    EXPECT_TRUE(std::filesystem::exists(c.written)) << c.written;
    EXPECT_NE(ReadWholeFile(c.out).find("\r\nBinFName = " + c.binFName + "\r\n"), std::string::npos) << c.out;
  }
  // Created only now because an existing Mapping folder beside the parameter file attracts the
  // default table file, which would change the first two cases above.
  std::filesystem::create_directories(dir + "data/Mapping");
  cs.OutFName = dir + "data/X";
  cs.BinFName = std::nullopt;
  Run();
  EXPECT_TRUE(std::filesystem::exists(dir + "data/Mapping/X.bin"));
  EXPECT_NE(ReadWholeFile(dir + "data/X").find("\r\nBinFName = Mapping/X.bin\r\n"), std::string::npos);
}

// The table file is written first, so its failure must also keep the parameter file from being
// started.
TEST_F(Convert, TableFileThatCannotBeCreated) {
  cs.BinFName = dir + "missing/Y.bin";
  const std::string text = Run();
  EXPECT_NE(text.find("ERROR\t\tCan't create tire file '" + dir + "missing/Y.bin': No such file or directory\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Writing tire '"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir + "T.rt"));
}

TEST_F(Convert, ParameterFileThatCannotBeWritten) {
  cs.OutFName = dir + "missing/T.rt";
  cs.BinFName = dir + "T.bin";
  const std::string text = Run();
  EXPECT_NE(text.find("ERROR\t\tCan't create tire file '" + dir + "missing/T.rt': No such file or directory"),
            std::string::npos)
      << text;
  // The pair is written whole or not at all: no table file without its parameter set.
  EXPECT_FALSE(std::filesystem::exists(dir + "T.bin"));
}

// Without a way to copy the tire every chain runs on the one tire, so a
// request for threads must not drive it from several at once.
TEST_F(Convert, WithoutACopyEveryChainRunsOnTheTireOneAfterAnother) {
  Run();
  const std::vector<TireIF> alone = tire.calls;
  tire = AnalyticTire{};
  cs = SmallSettings(dir);
  cs.threads = 4;
  Run();
  ASSERT_EQ(tire.calls.size(), alone.size());
  for (size_t n = 0; n < alone.size(); ++n) {
    EXPECT_EQ(tire.calls[n].Frc[2], alone[n].Frc[2]) << n;
    EXPECT_EQ(tire.calls[n].vy, alone[n].vy) << n;
    EXPECT_EQ(tire.calls[n].vRot, alone[n].vRot) << n;
  }
}

// A handle passed in by the caller holds the parameter set after the run, so it can be used
// without reading the file back.
TEST_F(Convert, UsesTheCallersOutputHandle) {
  InfoHandle out;
  cs.OutInf = out;
  Run();
  const char *v = nullptr;
  ASSERT_EQ(Info_GetString(out, "BinFName", &v), 0);
  EXPECT_STREQ(v, "T.rt.bin");
  ASSERT_EQ(Info_GetString(out, "FileIdent", &v), 0);
  EXPECT_STREQ(v, "Veltrane-Tire-RTTire 3");
}

}  // namespace

namespace {

// Formats a number with six significant digits, as the error messages print it.
std::string G(double x) {
  char buf[32];
  snprintf(buf, sizeof buf, "%g", x);
  return buf;
}

// A tire that gives a value the table cannot hold (NaN, an infinity, or a
// double beyond the float range) stops the conversion at that point, names
// the characteristic, load and slip, and nothing is written.
TEST_F(Convert, NonFiniteTableValueStopsTheConversion) {
  const double a = -11.4592;  // the first slip angle, -0.2 rad, as %g prints it in degrees
  struct Case {
    const char *what;
    void (*spoil)(AnalyticTire *t);
    std::string value;  // as printed; empty: NaN, whose sign %g may show
    std::string point;  // empty: the rig stops the point before the table sees it
  };
  const Case cases[] = {
      // Fy = -Fz · Dy · sin(By · α) = 1000 · 1e36 · sin(0.8) at the first point.
      {"side force", [](AnalyticTire *t) { t->Dy = 1e36; }, "lateral force of " + G(1e39 * std::sin(0.8)),
       "FLoad = 1000 N, Alpha = " + G(a) + " deg"},
      {"side force offset", [](AnalyticTire *t) { t->oy = NAN; }, "", ""},
      // Tz = Fz · Dz · sin(Bz · α) = 1000 · 1e36 · sin(-0.6).
      {"aligning torque", [](AnalyticTire *t) { t->Dz = 1e36; }, "aligning torque of " + G(1e39 * std::sin(-0.6)),
       "FLoad = 1000 N, Alpha = " + G(a) + " deg"},
      // Fx = Fz · Dx · sin(Bx · s): 1e39 · sin(0.25) still fits a float, 1e39 · sin(0.5) does not.
      {"driving force", [](AnalyticTire *t) { t->Dx = 1e36; }, "driving force of " + G(1e39 * std::sin(0.5)),
       "FLoad = 1000 N, Slip = 0.1"},
  };
  for (const Case &c : cases) {
    tire = AnalyticTire{};
    c.spoil(&tire);
    cs = SmallSettings(dir);
    const long n0 = Log_ErrorCount();
    const std::string text = Run();
    EXPECT_EQ(Log_ErrorCount(), n0 + 1) << c.what;
    if (c.point.empty()) {
      // NaN at the zero-force point of the first load, which the rig names.
      EXPECT_NE(text.find("ERROR\t\tSteady state at Fz 1000 N, slip 0, slip angle 0 deg, camber 0 deg, speed " +
                          G(cs.vScan) + " m/s: the tire gives a force or torque that is not finite (Fx 0 N, Fy "),
                std::string::npos)
          << c.what << "\n" << text;
    } else {
      EXPECT_NE(text.find("ERROR\t\tTire gives a " + c.value), std::string::npos) << c.what << "\n" << text;
      EXPECT_NE(text.find(" at " + c.point + ", which the table cannot hold; nothing is written\n"), std::string::npos)
          << c.what << "\n" << text;
    }
    EXPECT_EQ(text.find("Writing"), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << c.what;
  }
}

}  // namespace

namespace {

void RegisterKinds() {
  static const bool done = [] {
    Linear_Register();
    MF_Register();
    return true;
  }();
  (void)done;
}

// What one conversion left: its log, both files and its result.
struct Converted {
  std::string log;
  std::string table;
  std::string params;  // without the FileCreator line, which carries the time of writing
  ConvertResult res;
};

// Converts the tire with every chain on a fresh copy, on `threads` threads:
// copies of one Tire_Clone of the tire, as a run makes them.
Converted ConvertOnThreads(TireSlot *src, const std::string &dir, int threads) {
  const double loadMax = static_cast<const TireCommon *>(src->instance)->FLoadMax;
  ConvertSettings cs = ConvertDefaults(dir + "T.rt");
  cs.FLoad = {5, 0, loadMax};
  cs.Slip = {21, -0.3, 0.3};
  cs.Alpha = {21, -12 * kDeg, 12 * kDeg};
  cs.Camber = {2, -2 * kDeg, 2 * kDeg};
  cs.FLoadMax = loadMax;
  cs.verbose = 1;
  cs.InFName = src->fileName;
  cs.Args = {"rolbench", "-convert", "-v", "-of", cs.OutFName, src->fileName};
  cs.threads = threads;
  TireTemplate fresh([src](TireSlot *copy) { return Tire_Clone(*src, copy); });
  cs.copyTire = fresh.Copier();
  Converted c;
  {
    LogCapture log;
    c.res = ConvertToRTTire(&cs, src);
    c.log = log.Take();
  }
  c.table = ReadWholeFile(dir + "T.rt.bin");
  c.params = ReadWholeFile(dir + "T.rt");
  const std::regex creator("FileCreator = [^\r\n]*\r\n");
  EXPECT_TRUE(std::regex_search(c.params, creator)) << c.params;
  c.params = std::regex_replace(c.params, creator, "");
  return c;
}

// The wheel loads of the zero-force lines, in the order of the log.
std::vector<double> ZeroForceLoads(const std::string &log) {
  std::vector<double> loads;
  const std::regex line("Zero forces \\(Fz= *([-+0-9.]+)N");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
    loads.push_back(std::stod((*it)[1]));
  }
  return loads;
}

class ConvertThreads : public ::testing::TestWithParam<const char *> {};

// Each chain starts on a fresh copy of the tire, so tires whose slips and
// forces relax from step to step (the Linear and the Magic Formula tire)
// give the same tables however the chains are spread over threads, and the
// chains' log lines appear in the order one thread writes them.
TEST_P(ConvertThreads, FourThreadsWriteWhatOneThreadWrites) {
  RegisterKinds();
  LogCapture log;
  const std::string example = GetParam();
  OwnedTireSlot src;
  ASSERT_EQ(Tire_New(&src, example.c_str(), 0, TS_Left), TN_Ok) << log.text;
  TempFolder folder;
  const std::string dir = folder / "";

  const Converted one = ConvertOnThreads(&src, dir, 1);
  const Converted four = ConvertOnThreads(&src, dir, 4);
  ASSERT_TRUE(one.res.written) << one.log;
  ASSERT_TRUE(four.res.written) << four.log;
  EXPECT_TRUE(one.table == four.table) << "the table files differ";
  EXPECT_EQ(one.params, four.params);
  EXPECT_EQ(one.log, four.log);
  for (int t = 0; t < 4; ++t) EXPECT_EQ(one.res.offset[t], four.res.offset[t]) << t;
  EXPECT_EQ(one.res.tableCamber, four.res.tableCamber);

  // One zero-force line per chain: four passes, two cambers, five loads, the loads innermost.
  const std::vector<double> loads = ZeroForceLoads(four.log);
  ASSERT_EQ(loads.size(), 4u * 2 * 5) << four.log;
  const double loadMax = static_cast<const TireCommon *>(src.instance)->FLoadMax;
  for (size_t k = 0; k < loads.size(); ++k) EXPECT_NEAR(loads[k], (k % 5) * loadMax / 4, 0.005) << k;
  EXPECT_EQ(Log_ErrorCount(), 0) << log.text;
}

INSTANTIATE_TEST_SUITE_P(Examples, ConvertThreads,
                         // A tire whose keys hold variable references, which its copies read at once.
                         ::testing::Values(ROLBENCH_SOURCE_DIR "/examples/linear_205_55R16.tire",
                                           ROLBENCH_SOURCE_DIR "/examples/mf52_205_60R15.tire",
                                           ROLBENCH_SOURCE_DIR "/examples/mf61_255_55R20.tire",
                                           ROLBENCH_TEST_DATA "/rttire/linear_references.tire"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           std::string name = info.param;
                           name = name.substr(name.rfind('/') + 1);
                           name = name.substr(0, name.find('.'));
                           std::erase_if(name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
                           return name;
                         });

}  // namespace

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "rolbench/api/convert.h"
#include "rolbench/infofile/infofile.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

const std::string kExamples = std::string(ROLBENCH_SOURCE_DIR) + "/examples/";

double Key(tInfo *inf, const char *key) { return InfoKey_DblDef(inf, key, -1); }

}  // namespace

TEST(ApiConvert, WritesTheGivenFilesOnTheGivenGrid) {
  const TempFolder folder;
  const fs::path &dir = folder.path();
  rolbench::ConvertRequest r;
  r.source = kExamples + "linear_205_55R16.tire";
  r.out = (dir / "lin.rt").string();
  r.bin = (dir / "tables.bin").string();
  for (const auto &[name, value] : {std::pair<const char *, double>{"nFLoad", 4}, {"FLoadMin", 1000}, {"FLoadMax", 7000},
                                   {"nSlip", 9}, {"SlipMin", -0.2}, {"SlipMax", 0.2}, {"nAlpha", 11},
                                   {"AlphaMin", -0.2}, {"AlphaMax", 0.2}}) {
    ASSERT_TRUE(r.Set(name, value)) << name;
  }
  EXPECT_FALSE(r.Set("nAlfa", 3));
  LogCapture capture;
  const rolbench::Status st = rolbench::Convert(r);
  ASSERT_TRUE(st.ok()) << st.message << st.log;
  EXPECT_TRUE(capture.text.empty() || capture.text == st.log) << "the run's log is not printed";
  ASSERT_TRUE(fs::exists(dir / "tables.bin"));

  InfoHandle inf;
  ASSERT_EQ(Info_ReadFile(inf, r.out.c_str(), nullptr), 0);
  const char *bin = nullptr;
  ASSERT_EQ(Info_GetString(inf, "BinFName", &bin), 0);
  EXPECT_NE(std::string(bin).find("tables.bin"), std::string::npos) << bin;
  // -FLoadMax also sets the tire property, and the grid's maximum is written with it.
  EXPECT_EQ(Key(inf, "FLoadMax"), 7000);

  // The tire of the conversion loads and converts again: nothing of the first run is left over.
  r.out = (dir / "again.rt").string();
  r.bin.reset();
  EXPECT_TRUE(rolbench::Convert(r).ok());
  EXPECT_TRUE(fs::exists(dir / "again.rt"));
}

TEST(ApiConvert, FailuresComeBackAsStatus) {
  const TempFolder folder;
  const fs::path &dir = folder.path();
  LogCapture capture;
  rolbench::ConvertRequest noOut;
  noOut.source = kExamples + "linear_205_55R16.tire";
  const rolbench::Status a = rolbench::Convert(noOut);
  EXPECT_EQ(a.code, -1);
  EXPECT_EQ(a.message, "Output file name missed");

  rolbench::ConvertRequest missing;
  missing.source = (dir / "none.tire").string();
  missing.out = (dir / "x.rt").string();
  const rolbench::Status b = rolbench::Convert(missing);
  EXPECT_EQ(b.code, -1);
  EXPECT_NE(b.message.find("Can't access input file '" + missing.source + "'"), std::string::npos) << b.message;
  EXPECT_FALSE(fs::exists(dir / "x.rt"));
}

// Each conversion of one process checks its outputs against its own reads
// only: a file an earlier conversion read may be written by a later one, but
// never the file the conversion itself reads.
TEST(ApiConvert, OutputsAreCheckedAgainstTheReadsOfTheirOwnRun) {
  const TempFolder folder;
  const fs::path &dir = folder.path();
  LogCapture capture;
  rolbench::ConvertRequest r;
  for (const auto &[name, value] : {std::pair<const char *, double>{"nFLoad", 3}, {"FLoadMin", 1000}, {"FLoadMax", 5000},
                                   {"nSlip", 5}, {"SlipMin", -0.2}, {"SlipMax", 0.2}, {"nAlpha", 5},
                                   {"AlphaMin", -0.2}, {"AlphaMax", 0.2}}) {
    r.Set(name, value);
  }
  r.source = kExamples + "linear_205_55R16.tire";
  r.out = (dir / "T.rt").string();
  ASSERT_TRUE(rolbench::Convert(r).ok());
  r.source = r.out;  // reads T.rt and T.rt.bin
  r.out = (dir / "U.rt").string();
  ASSERT_TRUE(rolbench::Convert(r).ok());
  r.source = kExamples + "linear_205_55R16.tire";
  r.out = (dir / "T.rt").string();
  const rolbench::Status again = rolbench::Convert(r);
  EXPECT_TRUE(again.ok()) << again.message;

  r.source = r.out;
  r.bin = (dir / "T.rt.bin").string();
  r.out = (dir / "V.rt").string();
  const rolbench::Status clash = rolbench::Convert(r);
  EXPECT_FALSE(clash.ok());
  EXPECT_NE(clash.message.find("Output file '" + *r.bin + "' is the input file '"), std::string::npos) << clash.message;
  EXPECT_FALSE(fs::exists(dir / "V.rt"));

  // A value out of range is refused as on the command line.
  r.bin.reset();
  r.Set("muRoad", 0);
  const rolbench::Status noFriction = rolbench::Convert(r);
  EXPECT_FALSE(noFriction.ok());
  EXPECT_EQ(noFriction.message, "Invalid value 0 of -muRoad: it must be a finite number above 0");
}

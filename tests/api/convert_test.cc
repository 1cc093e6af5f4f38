#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "rolbench/app/convert.h"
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
  r.FLoad = {4, 1000, 7000};
  r.Slip = {9, -0.2, 0.2};
  r.Alpha = {11, -0.2, 0.2};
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

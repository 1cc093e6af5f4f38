#include "rolbench/framework/path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct JoinCase {
  std::string a, b, want;
};

TEST(Path, Join) {
  const JoinCase cases[] = {
      {"data/tires", "MF_205.tir", "data/tires/MF_205.tir"},
      {"data\\tires\\", "sub\\x.tir", "data/tires/sub/x.tir"},
      {"data", "D:\\x.tir", "D:/x.tir"},
      {"a//", "/b", "/b"},
      {"a", "", "a"},
      {"", "b", "b"},
      {".", "t.tir", "./t.tir"},
      {"a//", "b", "a/b"},
      {"a", "\\b", "/b"},
  };
  for (const JoinCase &c : cases) EXPECT_EQ(Path_Join({c.a, c.b}), c.want) << c.a << " + " << c.b;
}

TEST(Path, JoinCutsAt4096Characters) {
  const std::string longDir(5000, 'd');
  const std::string joined = Path_Join({longDir, "x"});
  EXPECT_EQ(joined, std::string(4096, 'd'));
}

TEST(Path, DirName) {
  const std::pair<std::string, std::string> cases[] = {
      {"a/b/c.tir", "a/b"}, {"a/b/", "a"}, {"c.tir", "."}, {"/c.tir", "."},
      {"/", "/"},           {"", "."},     {"a\\b\\c", "a\\b"},
  };
  for (const auto &[in, want] : cases) EXPECT_EQ(Path_DirName(in), want) << in;
}

TEST(Path, ToSlashCopies) {
  const std::string in = "a\\b\\c";
  EXPECT_EQ(Path_ToSlash(in), "a/b/c");
  EXPECT_EQ(in, "a\\b\\c");
}

}  // namespace

TEST(PathParts, BaseNameAndFolderPrefix) {
  const struct {
    const char *name, *folder, *base;
  } cases[] = {
      {"a/b.tire", "a/", "b.tire"}, {"b.tire", "", "b.tire"},   {"/x/y/z", "/x/y/", "z"},
      {"dir/", "dir/", ""},         {"", "", ""},                {"a\\b.tdx", "", "a\\b.tdx"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(Path_FolderPrefix(c.name), c.folder) << c.name;
    EXPECT_EQ(Path_BaseName(c.name), c.base) << c.name;
    EXPECT_EQ(Path_FolderPrefix(c.name) + Path_BaseName(c.name), c.name);
  }
}

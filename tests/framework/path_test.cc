/*
 * Pins down how paths are joined, split and made relative, with forward slashes and backslashes.
 * Joining and splitting are tables of plain strings, while the test for relative paths builds real
 * folders and links, because its results depend on where links lead and on the current folder.
 */
#include "rolbench/framework/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace {

struct JoinCase {
  std::string a, b, want;
};

TEST(Path, Join) {
  // A second part that starts with a slash, a backslash or a drive letter replaces the first:
  // "a//" and "/b" give "/b". Otherwise a single slash separates the two, and an empty part adds
  // none.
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
  // The first part alone is over the limit, so the slash and "x" are lost without any error.
  const std::string longDir(5000, 'd');
  const std::string joined = Path_Join({longDir, "x"});
  EXPECT_EQ(joined, std::string(4096, 'd'));
}

TEST(Path, DirName) {
  // A trailing slash is dropped before the last component is cut, so "a/b/" gives "a". A file
  // directly under the root gives ".", unlike POSIX dirname. Backslashes separate too, but stay as
  // they are in the result.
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

// Changes into a folder for one test and back at its end.
class InFolder {
 public:
  // The initialiser saves the old folder before the body changes it.
  explicit InFolder(const std::filesystem::path &dir) : back_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InFolder() {
    std::error_code ec;
    // The overload with an error code doesn't throw, as a destructor must not.
    std::filesystem::current_path(back_, ec);
  }
  InFolder(const InFolder &) = delete;
  InFolder &operator=(const InFolder &) = delete;

 private:
  std::filesystem::path back_;
};

struct RelativeCase {
  std::string fname, folder, want;
};

// Each result joined to its folder must reach the file again, as the table
// tire reaches BinFName from its parameter file's folder.
TEST(Path, RelativeTo) {
  namespace fs = std::filesystem;
  TempFolder t;
  fs::create_directories(t.path() / "pd/Tire");
  fs::create_directories(t.path() / "real/sub");
  // A relative link target counts from the link's own folder, so this leads to real/sub under t.
  fs::create_directory_symlink("real/sub", t.path() / "link");
  const std::string d = t.path().string() + "/";
  const RelativeCase absolute[] = {
      {d + "pd/Y.bin", d + "pd/Tire/", "../Y.bin"},
      {d + "pd/Tire/Y.bin", d + "pd/Tire/", "Y.bin"},
      {d + "pd/Tire/Y.bin", d + "pd/Tire", "Y.bin"},
      {d + "pd/Tire/Mapping/Y.bin", d + "pd/Tire/", "Mapping/Y.bin"},
      {d + "other/deep/Y.bin", d + "pd/Tire/", "../../other/deep/Y.bin"},
      {d + "pd/./Tire/../Y.bin", d + "pd/Tire/", "../Y.bin"},
      // ".." from a linked folder leaves the link's target, not the link's own folder.
      {d + "real/Y.bin", d + "link/", "../Y.bin"},
      {d + "link/Y.bin", d + "real/sub/", "Y.bin"},
  };
  for (const RelativeCase &c : absolute) EXPECT_EQ(Path_RelativeTo(c.fname, c.folder), c.want) << c.fname;

  // Declared after t and so destroyed first: the process leaves the folder before t goes.
  InFolder in(t.path());
  // An empty folder means the current one. From "pd/Tire/" two levels lead up to it, hence
  // "../../Y.bin". Absolute and relative arguments may be mixed.
  const RelativeCase relative[] = {
      {"pd/Y.bin", "pd/Tire/", "../Y.bin"},
      {"Y.bin", "", "Y.bin"},
      {"pd/Y.bin", "", "pd/Y.bin"},
      {"Y.bin", "pd/Tire/", "../../Y.bin"},
      {d + "pd/Y.bin", "pd/Tire/", "../Y.bin"},
      {"pd/Tire/Y.bin", d + "pd/Tire/", "Y.bin"},
  };
  for (const RelativeCase &c : relative) EXPECT_EQ(Path_RelativeTo(c.fname, c.folder), c.want) << c.fname;

  // A file that is itself a link keeps the name it was given.
  fs::create_symlink("../real/Y.bin", t.path() / "pd/L.bin");
  // Only the folders are resolved. Following L.bin too would give "../../real/Y.bin".
  EXPECT_EQ(Path_RelativeTo("pd/L.bin", "pd/Tire/"), "../L.bin");
}

}  // namespace

// These two split at the last forward slash only, so "a\b.tdx" is all base name. The prefix keeps
// its slash, which makes prefix plus base the original name again.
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

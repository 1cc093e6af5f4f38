#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

// Writes the text to a file named after the running test in the test's
// temporary folder and returns its path.
inline std::string WriteTempFile(const std::string &name, const std::string &text) {
  const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string path = ::testing::TempDir() + info->test_suite_name() + "_" + info->name() + "_" + name;
  for (char &c : path) {
    if (c == '/' && &c < &path[::testing::TempDir().size()]) continue;
    if (c == '/') c = '_';
  }
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

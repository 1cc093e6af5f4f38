#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

// Writes the text to a file named after the running test in the test's
// temporary folder and returns its path.
inline std::string WriteTempFile(const std::string &name, const std::string &text) {
  const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string file = std::string(info->test_suite_name()) + "_" + info->name() + "_" + name;
  for (char &c : file) {
    if (c == '/') c = '_';  // parameterised test names hold slashes
  }
  const std::string path = ::testing::TempDir() + file;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

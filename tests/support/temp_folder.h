#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "support/files.h"

// A fresh, empty folder for one test, removed with everything in it when it
// goes out of scope, also when a failed assertion ends the test early. The
// tests of one program run in parallel processes, hence the process id in the name.
class TempFolder {
 public:
  TempFolder() {
    static int serial = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("rolbench_test_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
    // A folder of that name can only be left over from an ended process whose id came round again.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;

  const std::filesystem::path &path() const { return path_; }

  // The path of a file in the folder.
  std::string operator/(const std::string &name) const { return (path_ / name).string(); }

  // Writes a file in the folder and returns its path.
  std::string Write(const std::string &name, const std::string &bytes) const {
    WriteWholeFile(path_ / name, bytes);
    return (path_ / name).string();
  }

 private:
  std::filesystem::path path_;
};

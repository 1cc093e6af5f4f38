#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rolbench/infofile/infofile.h"

namespace mftest {

inline std::string Data(const std::string &name) { return std::string(ROLBENCH_TEST_DATA) + "/magic_formula/" + name; }

inline std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A parameter set that is destroyed with the test.
struct Params {
  tInfo *inf = Info_Create();
  Params() = default;
  Params(const Params &) = delete;
  Params &operator=(const Params &) = delete;
  ~Params() { Info_Destroy(inf); }
};

// A folder of its own for one test (tests run in parallel), removed afterwards.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    static int counter = 0;
    path = std::filesystem::temp_directory_path() /
           ("rb_mf_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(path);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string Write(const std::string &name, const std::string &content) const {
    const std::string p = (path / name).string();
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
};

// Returns the text without the lines that start with the given word.
inline std::string DropLine(const std::string &text, const std::string &word) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.rfind(word, 0) == 0 && (line.size() == word.size() || line[word.size()] == ' ')) continue;
    out += line + "\n";
  }
  return out;
}

}  // namespace mftest

#pragma once

#include <sstream>
#include <string>

#include "rolbench/infofile/infofile.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace mftest {

inline std::string Data(const std::string &name) { return std::string(ROLBENCH_TEST_DATA) + "/magic_formula/" + name; }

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

#pragma once

// Whole-file reads and writes of the tests; binary, so line ends stay as written.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Returns the bytes of the file, or an empty text when it cannot be opened.
inline std::string ReadWholeFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file's content by the bytes; false when they could not be written.
inline bool WriteWholeFile(const std::filesystem::path &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  out.close();
  return !out.fail();
}

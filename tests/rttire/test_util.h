#pragma once

// Helpers of the table-tire tests: a fresh folder per test, whole-file reads
// and a builder for binary records in either byte order.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "rolbench/maps/maps.h"

// Creates an empty folder named after the running test and returns its path
// with a trailing "/".
inline std::string FreshTestDir() {
  const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("rttire_") + info->test_suite_name() + "_" + info->name();
  for (char &c : name) {
    if (c == '/') c = '_';
  }
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string() + "/";
}

inline std::string ReadWholeFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline bool FileExists(const std::string &path) { return std::filesystem::exists(path); }

// Builds binary data word by word in a chosen byte order.
class Bytes {
 public:
  explicit Bytes(ByteOrder order = ByteOrder::Little) : order_(order) {}
  Bytes &U32(uint32_t v) {
    for (int k = 0; k < 4; ++k) {
      const int shift = order_ == ByteOrder::Little ? 8 * k : 8 * (3 - k);
      s_.push_back(static_cast<char>((v >> shift) & 0xff));
    }
    return *this;
  }
  Bytes &F32(float v) { return U32(std::bit_cast<uint32_t>(v)); }
  Bytes &F64(double v) {
    char b[8];
    std::memcpy(b, &v, 8);
    s_.append(b, 8);
    return *this;
  }
  Bytes &Text(const std::string &t, size_t field) {
    std::string f = t.substr(0, field);
    f.resize(field, '\0');
    s_ += f;
    return *this;
  }
  Bytes &Raw(const std::string &b) {
    s_ += b;
    return *this;
  }
  const std::string &str() const { return s_; }

 private:
  ByteOrder order_;
  std::string s_;
};

// The 180-byte header of a table file, laid out field by field.
inline std::string TableFileHeader(ByteOrder o, uint32_t version, uint32_t kind, const uint8_t present[5]) {
  Bytes b(o);
  b.U32(0x88223303).Text("TEV-TIRE/RT", 40).Text("rolbench $Date: 2009/09/23 12:23:37 $", 40).U32(version);
  b.Text("tire parameterset", 80).U32(kind);
  std::string flags(reinterpret_cast<const char *>(present), 5);
  flags.append(3, '\0');
  b.Raw(flags);
  return b.str();
}

// A linear record with both axes equidistant over [x1a, x1b] x [x2a, x2b]
// and the given data (n1 * n2 values, x1 fastest).
inline std::string EquidistantRecord(ByteOrder o, float x1a, float x1b, int n1, float x2a, float x2b, int n2,
                                     const std::vector<float> &data) {
  Bytes b(o);
  b.U32(1).F32(x1a).F32(x1b).F32(x2a).F32(x2b);
  b.F32(static_cast<float>((n1 - 1) / (static_cast<double>(x1b) - x1a)));
  b.F32(static_cast<float>((n2 - 1) / (static_cast<double>(x2b) - x2a)));
  b.U32(n1).U32(n2).U32(1).U32(0).U32(0).U32(static_cast<uint32_t>(4 * data.size())).U32(0).U32(0).U32(0);
  for (float v : data) b.F32(v);
  return b.str();
}

// A copy of a linear-table file in the other byte order: every header field
// and every record word swapped (the file holds only 32-bit words besides texts and flags).
inline std::string SwapTableFile(const std::string &file) {
  std::string s = file;
  const auto swapAt = [&](size_t off) { std::swap(s[off], s[off + 3]), std::swap(s[off + 1], s[off + 2]); };
  swapAt(0);
  swapAt(84);
  swapAt(168);
  for (size_t off = 180; off + 4 <= s.size(); off += 4) swapAt(off);
  return s;
}

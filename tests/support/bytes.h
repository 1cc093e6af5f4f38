#pragma once

// Builds binary records word by word in a chosen byte order, so that the
// readers are tested against layouts written out by hand.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "rolbench/maps/maps.h"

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
  // Doubles go in native order: the bicubic records that hold them are never swapped.
  Bytes &F64(double v) {
    char b[8];
    std::memcpy(b, &v, 8);
    s_.append(b, 8);
    return *this;
  }
  // A text field of fixed width, cut or padded with NUL bytes.
  Bytes &Text(const std::string &t, size_t field) {
    std::string f = t.substr(0, field);
    f.resize(field, '\0');
    s_ += f;
    return *this;
  }
  Bytes &Zero(size_t n) {
    s_.append(n, '\0');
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

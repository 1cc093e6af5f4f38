#pragma once

// Helpers of the table-tire tests: table-file headers and records laid out by hand.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "rolbench/maps/maps.h"
#include "support/bytes.h"
#include "support/files.h"
#include "support/temp_folder.h"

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

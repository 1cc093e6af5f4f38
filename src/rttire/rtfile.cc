/*
 * Writes and reads the fixed header of the binary table file and, when reading, loads the table
 * records behind it into an instance. The reader settles identification, byte order, version and
 * table kind in turn before it touches a record, because the kind decides how the records are
 * parsed. Records carry no index here, so the presence flags and the stream position alone tell
 * which slot comes next.
 */
#include <algorithm>
#include <cstring>
#include <fstream>
#include <ostream>

#include "rolbench/fileio/fileio.h"
#include "rolbench/log/log.h"
#include "rolbench/rttire/rttire.h"

namespace {

// Byte layout of the 180-byte header.
constexpr size_t kOffIdent = 4;
// Each offset is the previous one plus that field's size: 4 + 40 = 44, 44 + 40 = 84, 84 + 4 = 88,
// 88 + 80 = 168. Resizing a field moves all later ones and breaks existing files.
constexpr size_t kOffCreator = 44;
constexpr size_t kOffVersion = 84;
constexpr size_t kOffDescr = 88;
constexpr size_t kOffKind = 168;
// Five one-byte flags fill bytes 172 to 176; the last three bytes of the header are written as 0.
constexpr size_t kOffPresent = 172;
constexpr size_t kIdentSize = 40;
constexpr size_t kCreatorSize = 40;
constexpr size_t kDescrSize = 80;

constexpr char kIdent[] = "TEV-TIRE/RT";
constexpr char kCreator[] = "rolbench $Date: 2009/09/23 12:23:37 $";
constexpr char kDescription[] = "tire parameterset";


// Copies at most size - 1 characters, so the field stays NUL-terminated.
void StoreText(unsigned char *p, const char *text, size_t size) {
  // The terminating NUL isn't copied; it comes from the zero-filled header buffer.
  std::memcpy(p, text, std::min(std::strlen(text), size - 1));
}

// The characteristic words of "Missing <word> parameters (file '...')".
const char *const kMissing[RTT_nSlots] = {
    nullptr, "lateral", "longitudinal accelerating", "longitudinal braking", "aligning torque",
};

}  // namespace

bool RTTire_WriteBinHeader(std::ostream &out, int tableKind, const uint8_t present[RTT_nSlots], ByteOrder order) {
  unsigned char h[RTTire_HeaderSize] = {};
  ByteOrder_Store32(h, RTTire_Magic, order);
  StoreText(h + kOffIdent, kIdent, kIdentSize);
  StoreText(h + kOffCreator, kCreator, kCreatorSize);
  ByteOrder_Store32(h + kOffVersion, RTTire_BinVersion, order);
  StoreText(h + kOffDescr, kDescription, kDescrSize);
  ByteOrder_Store32(h + kOffKind, static_cast<uint32_t>(tableKind), order);
  // Single bytes have no byte order, so the flags are copied as they are.
  std::memcpy(h + kOffPresent, present, RTT_nSlots);
  out.write(reinterpret_cast<const char *>(h), sizeof h);
  return static_cast<bool>(out);
}

// The slots must be empty on entry, since a table left from before would hide a missing one. After
// a failure the tables already read stay in the instance for its owner to release.
int RTTire_ReadBinFile(RTTire *rt, const char *path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Log_Error(EC_Init, "Can't open RTTire BinFile ('%s')", path);
    return -1;
  }
  File_NoteRead(path);
  unsigned char h[RTTire_HeaderSize];
  in.read(reinterpret_cast<char *>(h), sizeof h);
  // A file shorter than the header sets the fail state and ends here.
  if (!in) {
    Log_Error(EC_Init, "Can't read RTTire bh ('%s')", path);
    return -1;
  }
  // The identification is compared with its terminating NUL.
  if (std::memcmp(h + kOffIdent, kIdent, sizeof kIdent) != 0) {
    Log_Error(EC_Init, "Not a RTTire file ('%s')", path);
    return -1;
  }
  bool swap = false;
  const uint32_t magic = ByteOrder_LoadNative32(h);
  if (magic != RTTire_Magic) {
    // A magic that matches only after swapping marks a file written in the other byte order; the
    // header's other integers then need the same swap.
    if (ByteOrder_Swap32(magic) != RTTire_Magic) {
      Log_Error(EC_Init, "Not a RTTire file ('%s')", path);
      return -1;
    }
    swap = true;
  }
  const auto field = [&](size_t off) { return swap ? ByteOrder_Swap32(ByteOrder_LoadNative32(h + off)) : ByteOrder_LoadNative32(h + off); };
  const int version = static_cast<int>(field(kOffVersion));
  if (version != static_cast<int>(RTTire_BinVersion)) {
    Log_Error(EC_Init, "Wrong RTTire version: %d instead of %d ('%s')", version, static_cast<int>(RTTire_BinVersion), path);
    return -1;
  }
  const uint32_t kind = field(kOffKind);
  if (kind != RTT_KindLinear && kind != RTT_KindCubic) return -1;
  rt->tableKind = static_cast<int>(kind);

  // Records follow one another, so nothing after a record that failed can be
  // trusted: the remaining slots stay empty.
  bool readable = true;
  // Slot 0 is read as well when present, because that moves the stream on to the lateral record.
  for (int s = 0; s < RTT_nSlots && readable; ++s) {
    if (h[kOffPresent + s] != 1) continue;
    if (kind == RTT_KindLinear) {
      rt->tables[s].lin = LinMap2D_ReadRecord(in);
      readable = rt->tables[s].lin != nullptr;
    } else {
      rt->tables[s].cubic = CubicMap2D_ReadRecord(in);
      readable = rt->tables[s].cubic != nullptr;
    }
  }
  in.close();
  // No part of the system evaluates slot 0.
  rt->tables[RTT_Slot0] = RTTireTable{};

  int result = 0;
  // Goes through all four slots so that each gap gets its own message: if the driving record
  // fails, the driving, braking and aligning tables are all reported.
  for (int s = RTT_Lateral; s < RTT_nSlots; ++s) {
    if (rt->tables[s].lin == nullptr && rt->tables[s].cubic == nullptr) {
      Log_Error(EC_Init, "Missing %s parameters (file '%s')", kMissing[s], path);
      result = -1;
    }
  }
  return result;
}

/*
 * Tests the reader and the header writer of the tire table file on byte strings assembled in
 * memory. A test joins a 180-byte header with table records, Read stores the bytes in a temporary
 * folder and loads them into a fresh instance, and the test then checks the return value, the
 * loaded tables and the captured log. Taking the log empties it, so each comparison sees just the
 * messages since the previous one. The replaced global operator new records the largest request,
 * which one test resets before reading and checks afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "rolbench/rttire/rttire.h"
#include "support/log_capture.h"
#include "test_util.h"

// The largest single allocation since the last reset: shows that a lying
// table record makes the reader allocate nothing the file cannot hold.
static size_t gLargestAllocation = 0;

// Replaces the global operator new of the whole test program, so allocations made inside the
// reader are seen too. The size is noted before malloc runs, so a huge request leaves its mark
// even if it fails. A request for 0 bytes asks malloc for 1, because malloc(0) may return null,
// which would be taken for lack of memory.
__attribute__((noinline)) void *operator new(size_t n) {
  if (n > gLargestAllocation) gLargestAllocation = n;
  if (void *p = std::malloc(n != 0 ? n : 1)) return p;
  throw std::bad_alloc();
}
// Kept out of line so the optimiser does not pair an inlined free() with the
// operator new of the test framework and warn about a mismatch.
__attribute__((noinline)) void operator delete(void *p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void *p, size_t) noexcept { std::free(p); }

namespace {

// Presence flags indexed by table slot: slot 0 is absent and the four slots from RTT_Lateral on
// are present.
const uint8_t kFourTables[5] = {0, 1, 1, 1, 1};

// A 3 x 2 table over loads 1000 .. 3000 N and x2 from a to b whose values
// are base + point index, so every table is recognisable.
std::string Table(ByteOrder o, float a, float b, float base) {
  std::vector<float> d;
  for (int k = 0; k < 6; ++k) d.push_back(base + static_cast<float>(k));
  return EquidistantRecord(o, 1000, 3000, 3, a, b, 2, d);
}

std::string FourTables(ByteOrder o) {
  return Table(o, -0.5f, 0.5f, 100) + Table(o, 0, 0.3f, 200) + Table(o, -0.3f, 0, 300) + Table(o, -0.5f, 0.5f, 400);
}

// The complete file is 180 header bytes plus four records of 88 bytes, 532 bytes in all. Tests cut
// or patch it at offsets derived from these sizes.
std::string GoodFile(ByteOrder o) { return TableFileHeader(o, 2, 1, kFourTables) + FourTables(o); }

class BinFile : public ::testing::Test {
 protected:
  void SetUp() override { path = folder / "T.bin"; }

  // Writes the bytes and reads them into a fresh instance; returns the result.
  int Read(const std::string &bytes) {
    WriteWholeFile(path, bytes);
    // A new instance for each read keeps tables of an earlier file from passing as results of this
    // one.
    rt = std::make_unique<RTTire>();
    return RTTire_ReadBinFile(rt.get(), path.c_str());
  }

  std::string Error(const std::string &text) { return "ERROR\t\t" + text + "\n"; }

  LogCapture log;
  TempFolder folder;
  std::string path;
  std::unique_ptr<RTTire> rt;
};

TEST_F(BinFile, HeaderWriterLaysOutEveryField) {
  for (ByteOrder o : {ByteOrder::Little, ByteOrder::Big}) {
    std::ostringstream out;
    // The writer is given no version and has to put in 2 by itself, as the comparison with the
    // expected header shows.
    ASSERT_TRUE(RTTire_WriteBinHeader(out, 1, kFourTables, o));
    EXPECT_EQ(out.str(), TableFileHeader(o, 2, 1, kFourTables));
  }
  std::ostringstream le;
  RTTire_WriteBinHeader(le, 2, kFourTables, ByteOrder::Little);
  const std::string h = le.str();
  ASSERT_EQ(h.size(), 180u);
  // The lengths are passed explicitly because the expected pieces contain NUL bytes, at which a
  // plain C string would end. The 12 bytes of the identification include its terminating NUL.
  EXPECT_EQ(h.substr(0, 4), std::string("\x03\x33\x22\x88", 4));
  EXPECT_EQ(h.substr(4, 12), std::string("TEV-TIRE/RT\0", 12));
  EXPECT_EQ(h.substr(84, 4), std::string("\x02\0\0\0", 4));
  EXPECT_EQ(h.substr(168, 4), std::string("\x02\0\0\0", 4));
  EXPECT_EQ(h.substr(172, 8), std::string("\0\x01\x01\x01\x01\0\0\0", 8));
}

class BinFileOrder : public BinFile, public ::testing::WithParamInterface<ByteOrder> {};

TEST_P(BinFileOrder, LoadsTheFourTables) {
  ASSERT_EQ(Read(GoodFile(GetParam())), 0) << log.text;
  EXPECT_EQ(log.Take(), "");
  EXPECT_EQ(rt->tableKind, RTT_KindLinear);
  // Indexed by slot, so entry 0 is a filler. The last of the six points holds base + 5, for
  // example 105 in the lateral table.
  const float base[] = {0, 100, 200, 300, 400};
  for (int s = RTT_Lateral; s < RTT_nSlots; ++s) {
    ASSERT_NE(rt->tables[s].lin, nullptr) << s;
    EXPECT_EQ(rt->tables[s].lin->data[5], base[s] + 5) << s;
    EXPECT_EQ(rt->tables[s].lin->x1Last, 3000.0f);
  }
  EXPECT_EQ(rt->tables[RTT_Accel].lin->x2Last, 0.3f);
  // Load 2000 N, slip 0.15: halfway in both directions: (201 + 204) / 2.
  EXPECT_NEAR(LinMap2D_Eval(*rt->tables[RTT_Accel].lin, 2000, 0.15f), 202.5, 1e-4);
}

// Slot 0 has no place among the tables in use, but its record stands first and has to be consumed.
// If it were skipped without reading, the lateral slot would start with 900 instead of 100.
TEST_P(BinFileOrder, Slot0IsReadAndReleased) {
  const uint8_t five[5] = {1, 1, 1, 1, 1};
  const std::string bytes =
      TableFileHeader(GetParam(), 2, 1, five) + Table(GetParam(), 0, 1, 900) + FourTables(GetParam());
  ASSERT_EQ(Read(bytes), 0) << log.text;
  EXPECT_EQ(rt->tables[RTT_Slot0].lin, nullptr);
  EXPECT_EQ(rt->tables[RTT_Lateral].lin->data[0], 100.0f);
  EXPECT_EQ(rt->tables[RTT_Align].lin->data[0], 400.0f);
}

TEST_P(BinFileOrder, TableMissingFromTheFile) {
  struct Case {
    int slot;
    uint8_t flag;
    const char *message;
  };
  // The flags 2 and 7 show that a value other than 1 counts as absent, not just 0. The loop below
  // leaves the record out as well, so the remaining records must still land in their own slots.
  const Case cases[] = {
      {RTT_Lateral, 2, "Missing lateral parameters (file '%s')"},
      {RTT_Accel, 0, "Missing longitudinal accelerating parameters (file '%s')"},
      {RTT_Brake, 0, "Missing longitudinal braking parameters (file '%s')"},
      {RTT_Align, 7, "Missing aligning torque parameters (file '%s')"},
  };
  const ByteOrder o = GetParam();
  for (const Case &c : cases) {
    uint8_t flags[5] = {0, 1, 1, 1, 1};
    flags[c.slot] = c.flag;
    std::string bytes = TableFileHeader(o, 2, 1, flags);
    const float base[] = {0, 100, 200, 300, 400};
    for (int s = RTT_Lateral; s < RTT_nSlots; ++s) {
      if (s != c.slot) bytes += Table(o, 0, 1, base[s]);
    }
    EXPECT_EQ(Read(bytes), -1);
    std::string expected = c.message;
    expected.replace(expected.find("%s"), 2, path);
    EXPECT_EQ(log.Take(), Error(expected));
    // The tables that are there are read in slot order.
    for (int s = RTT_Lateral; s < RTT_nSlots; ++s) {
      if (s == c.slot) continue;
      ASSERT_NE(rt->tables[s].lin, nullptr) << s;
      EXPECT_EQ(rt->tables[s].lin->data[0], base[s]) << s;
    }
  }
}

TEST_P(BinFileOrder, BrokenRecordLosesItAndEveryLaterTable) {
  const ByteOrder o = GetParam();
  const std::string good = GoodFile(o);
  const size_t brakeAt = 180 + 2 * 88;  // each 3 x 2 record is 64 + 24 bytes
  const std::string missingBrakeAlign = Error("Missing longitudinal braking parameters (file '" + path + "')") +
                                        Error("Missing aligning torque parameters (file '" + path + "')");
  // The cuts leave no braking record at all, a part of its 64-byte head, the head without data,
  // and data that is one byte short. All four must give the same two messages.
  for (size_t cut : {brakeAt, brakeAt + 10, brakeAt + 64, brakeAt + 87}) {
    EXPECT_EQ(Read(good.substr(0, cut)), -1) << cut;
    EXPECT_EQ(log.Take(), missingBrakeAlign) << cut;
    EXPECT_NE(rt->tables[RTT_Accel].lin, nullptr);
  }
  // Here the aligning record is still whole, but it is lost too: after a record with an unknown
  // format word the reader does not go on to the next one.
  std::string badFormat = good;
  badFormat.replace(brakeAt, 4, Bytes(o).U32(7).str());
  EXPECT_EQ(Read(badFormat), -1);
  EXPECT_EQ(log.Take(), missingBrakeAlign);
}

TEST_P(BinFileOrder, LyingRecordAllocatesNothingLarge) {
  const ByteOrder o = GetParam();
  // The accelerating record claims 30000 x 30000 points (3.6 GB) in a file of a few hundred bytes.
  Bytes lie(o);
  // The head is a full 64 bytes and agrees with itself: 30000 * 30000 * 4 bytes is 3600000000,
  // which still fits 32 bits. Only a comparison with the length of the file can expose it.
  lie.U32(1).F32(0).F32(1).F32(0).F32(1).F32(1).F32(1).U32(30000).U32(30000).U32(1).U32(0).U32(0);
  lie.U32(3600000000u).U32(0).U32(0).U32(0);
  const std::string bytes = TableFileHeader(o, 2, 1, kFourTables) + Table(o, 0, 1, 100) + lie.str() +
                            Table(o, 0, 1, 300) + Table(o, 0, 1, 400);
  // Reset right before the read, so the limit covers what Read allocates itself, such as the
  // instance, as well as the table reader.
  gLargestAllocation = 0;
  EXPECT_EQ(Read(bytes), -1);
  EXPECT_LT(gLargestAllocation, 64u * 1024);
  EXPECT_EQ(log.Take(), Error("Missing longitudinal accelerating parameters (file '" + path + "')") +
                            Error("Missing longitudinal braking parameters (file '" + path + "')") +
                            Error("Missing aligning torque parameters (file '" + path + "')"));
}

INSTANTIATE_TEST_SUITE_P(BothOrders, BinFileOrder, ::testing::Values(ByteOrder::Little, ByteOrder::Big),
                         [](const auto &info) { return info.param == ByteOrder::Little ? "Little" : "Big"; });

TEST_F(BinFile, RefusedFiles) {
  struct Case {
    const char *what;
    std::string bytes;
    std::string message;  // "%s" stands for the path
  };
  // Each case damages one thing in a file that is otherwise good, so the message names the check
  // that refused it. The first case is a single byte short of the 180-byte header.
  const std::string good = GoodFile(ByteOrder::Little);
  std::string identX = good;
  identX[4 + 11] = 'X';  // "TEV-TIRE/RTX": the terminating NUL belongs to the identification
  std::string identOther = good;
  identOther.replace(4, 11, "TEV-TIRE/MF");
  std::string magic = good;
  // Differs from the valid number 0x88223303 in the lowest byte alone.
  magic.replace(0, 4, Bytes().U32(0x88223304).str());
  const Case cases[] = {
      {"short header", good.substr(0, 179), "Can't read RTTire bh ('%s')"},
      {"empty file", "", "Can't read RTTire bh ('%s')"},
      {"identification goes on", identX, "Not a RTTire file ('%s')"},
      {"foreign identification", identOther, "Not a RTTire file ('%s')"},
      {"wrong magic", magic, "Not a RTTire file ('%s')"},
      {"version 3", TableFileHeader(ByteOrder::Little, 3, 1, kFourTables) + FourTables(ByteOrder::Little),
       "Wrong RTTire version: 3 instead of 2 ('%s')"},
      {"big-endian version 1", TableFileHeader(ByteOrder::Big, 1, 1, kFourTables) + FourTables(ByteOrder::Big),
       "Wrong RTTire version: 1 instead of 2 ('%s')"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Read(c.bytes), -1) << c.what;
    std::string expected = c.message;
    expected.replace(expected.find("%s"), 2, path);
    EXPECT_EQ(log.Take(), Error(expected)) << c.what;
  }
}

TEST_F(BinFile, MissingFile) {
  // Read would create the file first, so the instance is made by hand and given a path that was
  // never written.
  rt = std::make_unique<RTTire>();
  EXPECT_EQ(RTTire_ReadBinFile(rt.get(), (path + ".none").c_str()), -1);
  EXPECT_EQ(log.Take(), Error("Can't open RTTire BinFile ('" + path + ".none')"));
}

// The reader reports an unknown kind through its return value alone, which leaves the message to
// the caller.
TEST_F(BinFile, UnknownTableKindFailsWithoutMessage) {
  EXPECT_EQ(Read(TableFileHeader(ByteOrder::Little, 2, 3, kFourTables) + FourTables(ByteOrder::Little)), -1);
  EXPECT_EQ(log.Take(), "");
  EXPECT_EQ(Log_ErrorCount(), 0);
}

// A bicubic record of one cell over [0, 1) x [0, 1) with the constant c.
std::string ConstantCubic(float c) {
  // The head takes 88 bytes and states 64 bytes of data, which are 16 float coefficients. The last
  // one is the constant term, so with the other 15 at zero the cell has the value c everywhere.
  Bytes b(ByteOrder_Native());
  b.U32(0).U32(1).U32(1).U32(0).F64(0).F64(0).F64(0).F64(0).F64(1).F64(1);
  b.Raw(std::string(8, '\0')).U32(64).Raw(std::string(12, '\0'));
  for (int k = 0; k < 15; ++k) b.F32(0);
  b.F32(c);
  return b.str();
}

TEST_F(BinFile, BicubicTables) {
  const std::string bytes = TableFileHeader(ByteOrder_Native(), 2, 2, kFourTables) + ConstantCubic(1) +
                            ConstantCubic(2) + ConstantCubic(3) + ConstantCubic(4);
  ASSERT_EQ(Read(bytes), 0) << log.text;
  EXPECT_EQ(rt->tableKind, RTT_KindCubic);
  for (int s = RTT_Lateral; s < RTT_nSlots; ++s) {
    ASSERT_NE(rt->tables[s].cubic, nullptr);
    // The constants 1 to 4 were written in slot order, so a table in the right place evaluates to
    // its own slot number.
    EXPECT_EQ(CubicMap2D_Eval(*rt->tables[s].cubic, 0.5, 0.5), s);
  }
  // One missing byte spoils the last record only; the three tables before it give no message.
  EXPECT_EQ(Read(bytes.substr(0, bytes.size() - 1)), -1);
  EXPECT_EQ(log.Take(), Error("Missing aligning torque parameters (file '" + path + "')"));
}

}  // namespace

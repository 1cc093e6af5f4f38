/*
 * Checks 2D lookup tables from construction through evaluation to their binary records. Data take
 * two routes into a LinMap2D: axis and value arrays, directly or through a Mapping, and bytes read
 * from a stream; a CubicMap2D is read from bytes here. Helpers build one small valid table or
 * record, and the refusal tests change a piece of it and expect a null pointer. Axes come in two
 * kinds, equidistant with a nonzero rate or given by values with rate 0, and many tests cover
 * both. Record tests depend on fixed byte offsets, so a layout change touches the builders and the
 * patched positions together.
 */
#include "rolbench/maps/maps.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support/bytes.h"

namespace {

ByteOrder Other(ByteOrder o) { return o == ByteOrder::Little ? ByteOrder::Big : ByteOrder::Little; }

// No byte order is passed in: the reader has to find it from the record itself. A refused record
// comes back as null.
std::unique_ptr<LinMap2D> ReadLin(const std::string &bytes) {
  std::istringstream in(bytes);
  return LinMap2D_ReadRecord(in);
}

std::unique_ptr<CubicMap2D> ReadCubic(const std::string &bytes) {
  std::istringstream in(bytes);
  return CubicMap2D_ReadRecord(in);
}


// The flat index is i + n1 * j, so point (2, 1) of the 3 x 2 grid is element 2 + 3 * 1 = 5, the
// last of the six.
TEST(Mapping, CreateZeroedWithX1Fastest) {
  auto m = Mapping_Create(3, 2, 1);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Mapping_N1(m.get()), 3);
  EXPECT_EQ(Mapping_N2(m.get()), 2);
  EXPECT_EQ(Mapping_VectorSize(m.get()), 1);
  EXPECT_EQ(m->data, std::vector<float>(6, 0.0f));
  Mapping_Set(m.get(), 2, 1, 0, 7.5f);
  Mapping_Set(m.get(), 1, 0, 0, 3.0f);
  EXPECT_EQ(m->data[2 + 3 * 1], 7.5f);
  EXPECT_EQ(m->data[1], 3.0f);
  EXPECT_EQ(Mapping_Get(m.get(), 2, 1, 0), 7.5f);
}

// Without the change from 0 to 1 the grid would hold 4 * 0 values instead of 4.
TEST(Mapping, MissingSecondAxisBecomesOnePoint) {
  auto m = Mapping_Create(4, 0, 1);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Mapping_N2(m.get()), 1);
  EXPECT_EQ(m->data.size(), 4u);
}

TEST(Mapping, WritesOutsideTheGridAreIgnored) {
  auto m = Mapping_Create(2, 2, 1);
  Mapping_SetX1(m.get(), 2, 1.0f);
  Mapping_SetX1(m.get(), -1, 1.0f);
  Mapping_SetX2(m.get(), 2, 1.0f);
  // Each index needs its own range check: (2, 0) has flat index 2, which lies inside the four
  // values but belongs to point (0, 1).
  Mapping_Set(m.get(), 2, 0, 0, 1.0f);
  Mapping_Set(m.get(), 0, 2, 0, 1.0f);
  Mapping_Set(m.get(), 0, -1, 0, 1.0f);
  Mapping_Set(m.get(), 0, 0, 1, 1.0f);
  EXPECT_EQ(m->x1, std::vector<float>(2, 0.0f));
  EXPECT_EQ(m->x2, std::vector<float>(2, 0.0f));
  EXPECT_EQ(m->data, std::vector<float>(4, 0.0f));
  // A read outside the grid gives 0 as well; it neither fails nor clamps to the nearest point.
  EXPECT_EQ(Mapping_Get(m.get(), 5, 5, 0), 0.0f);
}

TEST(Mapping, GridBeyondMemoryIsRefused) {
  // The product is 2^90 values, which wraps to 0 in 64-bit arithmetic, so the size has to be
  // checked before it is used.
  EXPECT_EQ(Mapping_Create(1 << 30, 1 << 30, 1 << 30), nullptr);
}


// 3 x 2 grid, x1 = 0, 1, 2 and x2 = 10, 20, value = x1 + 100 * j.
std::unique_ptr<LinMap2D> SmallTable(bool eq1 = true, bool eq2 = true) {
  const float x1[] = {0, 1, 2};
  const float x2[] = {10, 20};
  // x1 varies fastest: the first three values are the row at x2 = 10, the next three the row at x2
  // = 20.
  const float d[] = {0, 1, 2, 100, 101, 102};
  return LinMap2D_Create(x1, 3, x2, 2, d, eq1, eq2);
}

TEST(LinMap2D, CreateEquidistantStoresRangeAndRate) {
  auto t = SmallTable();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->format, 2u);
  EXPECT_EQ(t->x1First, 0.0f);
  EXPECT_EQ(t->x1Last, 2.0f);
  EXPECT_EQ(t->x2First, 10.0f);
  EXPECT_EQ(t->x2Last, 20.0f);
  // A rate is the number of cells per axis unit: (3 - 1) / (2 - 0) = 1 for x1 and (2 - 1) / (20 -
  // 10) = 0.1 for x2.
  EXPECT_FLOAT_EQ(t->x1Rate, 1.0f);
  EXPECT_FLOAT_EQ(t->x2Rate, 0.1f);
  EXPECT_TRUE(t->x1Values.empty());
  EXPECT_TRUE(t->x2Values.empty());
  // The size counts bytes: 3 * 2 floats of 4 bytes.
  EXPECT_EQ(t->dataSize, 24u);
  EXPECT_EQ(t->vectorSize, 1);
}

TEST(LinMap2D, BilinearInsideTheRange) {
  const float x1[] = {0, 1};
  const float x2[] = {0, 1};
  const float d[] = {1, 2, 3, 4};
  auto t = LinMap2D_Create(x1, 2, x2, 2, d, true, true);
  ASSERT_NE(t, nullptr);
  // a = 1 + (2 - 1) * 0.25, b = 3 + (4 - 3) * 0.25, a + (b - a) * 0.5
  EXPECT_DOUBLE_EQ(LinMap2D_Eval(*t, 0.25f, 0.5f), 2.25);
  EXPECT_DOUBLE_EQ(LinMap2D_Eval(*t, 0.0f, 0.0f), 1.0);
  EXPECT_DOUBLE_EQ(LinMap2D_Eval(*t, 1.0f, 1.0f), 4.0);
}

TEST(LinMap2D, ClampsInsteadOfExtrapolating) {
  auto t = SmallTable();
  // Both sides use the same x2, so its rounding cancels and the comparison can be exact. The value
  // at x2 = 15 is halfway between the rows: 0 + 100 * 0.5 = 50.
  EXPECT_EQ(LinMap2D_Eval(*t, -5, 15), LinMap2D_Eval(*t, 0, 15));
  EXPECT_EQ(LinMap2D_Eval(*t, 7, 15), LinMap2D_Eval(*t, 2, 15));
  // The x2 rate 0.1 is not exact in single precision.
  EXPECT_NEAR(LinMap2D_Eval(*t, -5, 15), 50.0, 1e-5);
  EXPECT_NEAR(LinMap2D_Eval(*t, 7, 15), 52.0, 1e-5);
  EXPECT_DOUBLE_EQ(LinMap2D_Eval(*t, 0.5f, -3), 0.5);
  EXPECT_DOUBLE_EQ(LinMap2D_Eval(*t, 0.5f, 99), 100.5);
  // Outside both ranges: the corner values.
  EXPECT_DOUBLE_EQ(LinMap2D_Eval(*t, -1, -1), 0.0);
  EXPECT_DOUBLE_EQ(LinMap2D_Eval(*t, 9, 99), 102.0);
  EXPECT_DOUBLE_EQ(LinMap2D_Eval(*t, 9, -1), 2.0);
}

// No cell starts at the last axis point, so the lookup must stay in the last cell with full weight
// on its end; going one cell further would read past the row. The two axis kinds locate the cell
// from different data, hence both are run.
TEST(LinMap2D, LastAxisValueGivesLastValue) {
  for (bool eq : {true, false}) {
    auto t = SmallTable(eq, eq);
    EXPECT_NEAR(LinMap2D_Eval(*t, 2, 20), 102.0, 1e-4) << "equidistant " << eq;
    EXPECT_NEAR(LinMap2D_Eval(*t, 2, 10), 2.0, 1e-4) << "equidistant " << eq;
  }
}

// The uneven spacing tells the axis kinds apart: x1 = 2 gives 20 here, while an equidistant axis
// from 0 to 4 would have its middle point there and give 10.
TEST(LinMap2D, AxisGivenByValues) {
  const float x1[] = {0, 1, 4};
  const float x2[] = {0, 1};
  const float d[] = {0, 10, 40, 0, 10, 40};
  auto t = LinMap2D_Create(x1, 3, x2, 2, d, false, true);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->x1Rate, 0.0f);
  EXPECT_EQ(t->x1Values, std::vector<float>({0, 1, 4}));
  // x1 = 2 lies in [1, 4] with t = (2 - 1) / (4 - 1).
  EXPECT_DOUBLE_EQ(LinMap2D_Eval(*t, 2, 0.5f), 10 + 30.0 / 3);
  EXPECT_DOUBLE_EQ(LinMap2D_Eval(*t, 1, 0.5f), 10);
  EXPECT_DOUBLE_EQ(LinMap2D_Eval(*t, -1, 0.5f), 0);
  EXPECT_DOUBLE_EQ(LinMap2D_Eval(*t, 6, 0.5f), 40);
}

// Only the first and last value place an equidistant axis. The inner 0.1 is treated as 1, so x1 =
// 1 gives exactly 10; with the stored 0.1 it would give about 14.7.
TEST(LinMap2D, EquidistantAxisIgnoresInnerValues) {
  const float x1[] = {0, 0.1f, 2};
  const float x2[] = {0, 1};
  const float d[] = {0, 10, 20, 0, 10, 20};
  auto t = LinMap2D_Create(x1, 3, x2, 2, d, true, true);
  ASSERT_NE(t, nullptr);
  EXPECT_DOUBLE_EQ(LinMap2D_Eval(*t, 1, 0), 10);
  EXPECT_DOUBLE_EQ(LinMap2D_Eval(*t, 0.5f, 0), 5);
}

TEST(LinMap2D, SingleSecondPointIsConstantAlongIt) {
  auto m = Mapping_Create(3, 1, 1);
  for (int i = 0; i < 3; ++i) {
    Mapping_SetX1(m.get(), i, static_cast<float>(i));
    Mapping_Set(m.get(), i, 0, 0, 5.0f * i);
  }
  Mapping_SetX2(m.get(), 0, 0.0f);
  auto t = LinMap2D_FromMapping(*m, true, false);
  ASSERT_NE(t, nullptr);
  // Interpolation needs two points per axis, so the single row is doubled and the axis runs from
  // x2First to x2First + 1. Equal rows make the result independent of x2: 7.5 is halfway between 5
  // and 10 at any x2.
  EXPECT_EQ(t->n2, 2);
  EXPECT_EQ(t->x2First, 0.0f);
  EXPECT_EQ(t->x2Last, 1.0f);
  EXPECT_EQ(t->x2Rate, 1.0f);  // a widened axis is equidistant
  for (float x2 : {-3.0f, 0.0f, 0.4f, 1.0f, 8.0f}) EXPECT_DOUBLE_EQ(LinMap2D_Eval(*t, 1.5f, x2), 7.5);
}

TEST(LinMap2D, SinglePointGridIsConstant) {
  const float x1[] = {3};
  const float x2[] = {-1};
  const float d[] = {42};
  auto t = LinMap2D_Create(x1, 1, x2, 1, d, false, false);
  ASSERT_NE(t, nullptr);
  // Both axes are widened, so x1 runs from 3 to 4 and the one value fills all 2 x 2 points.
  EXPECT_EQ(t->n1, 2);
  EXPECT_EQ(t->x1Last, 4.0f);
  EXPECT_EQ(t->data, std::vector<float>(4, 42.0f));
  EXPECT_DOUBLE_EQ(LinMap2D_Eval(*t, 100, -100), 42);
}

TEST(LinMap2D, RefusedGrids) {
  const float up[] = {0, 1, 2};
  const float down[] = {0, 2, 1};
  const float flat[] = {1, 1, 1};
  const float d[9] = {};
  EXPECT_EQ(LinMap2D_Create(up, 0, up, 3, d, true, true), nullptr);
  EXPECT_EQ(LinMap2D_Create(up, 3, up, 0, d, true, true), nullptr);
  // The ends 0 and 1 alone would form a valid range; the order of the inner values counts even for
  // an equidistant axis, which does not use them for lookup.
  EXPECT_EQ(LinMap2D_Create(down, 3, up, 3, d, true, true), nullptr);
  EXPECT_EQ(LinMap2D_Create(up, 3, down, 3, d, false, false), nullptr);
  // A range of zero length would put a zero in the divisor of the rate.
  EXPECT_EQ(LinMap2D_Create(flat, 3, up, 3, d, true, true), nullptr);  // empty range
  EXPECT_EQ(LinMap2D_Create(up, 3, flat, 3, d, true, true), nullptr);
  // 65536 x 16384 values are 2^32 bytes, one more than a record's 32-bit data
  // size holds; the data are never read, so none are passed.
  std::vector<float> x1(65536), x2(16384);
  // Both axes increase strictly, and whole numbers of this size are exact in a float, so the axes
  // give no cause for refusal and the size decides.
  for (size_t i = 0; i < x1.size(); ++i) x1[i] = static_cast<float>(i);
  for (size_t j = 0; j < x2.size(); ++j) x2[j] = static_cast<float>(j);
  EXPECT_EQ(LinMap2D_Create(x1.data(), 65536, x2.data(), 16384, nullptr, true, true), nullptr);
}

TEST(LinMap2D, FromMappingNeedsStrictlyIncreasingAxes) {
  auto m = Mapping_Create(3, 2, 1);
  Mapping_SetX1(m.get(), 0, 0);
  Mapping_SetX1(m.get(), 1, 1);
  Mapping_SetX1(m.get(), 2, 2);
  Mapping_SetX2(m.get(), 0, 0);
  Mapping_SetX2(m.get(), 1, 1);
  // The unchanged grid must pass first; otherwise the refusals below would prove nothing.
  EXPECT_NE(LinMap2D_FromMapping(*m, true, true), nullptr);
  Mapping_SetX1(m.get(), 1, 0);  // two equal x1 values
  EXPECT_EQ(LinMap2D_FromMapping(*m, true, true), nullptr);
  // Restores x1 so that the falling x2 axis is the only fault left.
  Mapping_SetX1(m.get(), 1, 1);
  Mapping_SetX2(m.get(), 1, -1);
  EXPECT_EQ(LinMap2D_FromMapping(*m, true, true), nullptr);

  // The axes are valid, 0 and 1 each, which leaves the two values per point as the reason for
  // refusal.
  auto v2 = Mapping_Create(2, 2, 2);
  Mapping_SetX1(v2.get(), 1, 1);
  Mapping_SetX2(v2.get(), 1, 1);
  EXPECT_EQ(LinMap2D_FromMapping(*v2, true, true), nullptr);
}


// The 2 x 3 table: x1 equidistant 0 .. 1, x2 given by values 0, 1, 3.
std::unique_ptr<LinMap2D> RecordTable() {
  const float x1[] = {0, 1};
  const float x2[] = {0, 1, 3};
  const float d[] = {1, 2, 3, 4, 5, 6};
  return LinMap2D_Create(x1, 2, x2, 3, d, true, false);
}

// The header is 16 words, or 64 bytes: format, four range ends, two rates, n1, n2, vector size,
// two zero words, data size and three zero words. The three x2 values follow as words 16 to 18,
// because only that axis is given by values, then the six table values as words 19 to 24. That
// makes 100 bytes in all.
std::string RecordTableBytes(ByteOrder o) {
  Bytes b(o);
  b.U32(1).F32(0).F32(1).F32(0).F32(3).F32(1).F32(0).U32(2).U32(3).U32(1).U32(0).U32(0).U32(24).U32(0).U32(0).U32(
      0);
  b.F32(0).F32(1).F32(3);
  for (int k = 1; k <= 6; ++k) b.F32(static_cast<float>(k));
  return b.str();
}

class LinRecord : public ::testing::TestWithParam<ByteOrder> {};

TEST_P(LinRecord, WrittenByteForByte) {
  auto t = RecordTable();
  ASSERT_NE(t, nullptr);
  std::ostringstream out;
  ASSERT_TRUE(LinMap2D_WriteRecord(out, *t, GetParam()));
  EXPECT_EQ(out.str(), RecordTableBytes(GetParam()));
}

TEST_P(LinRecord, ReadBackEqualsTheTable) {
  auto t = ReadLin(RecordTableBytes(GetParam()));
  ASSERT_NE(t, nullptr);
  // The table in memory has format 2 although the record's first word is 1.
  EXPECT_EQ(t->format, 2u);
  EXPECT_EQ(t->n1, 2);
  EXPECT_EQ(t->n2, 3);
  EXPECT_EQ(t->x1Rate, 1.0f);
  EXPECT_EQ(t->x2Rate, 0.0f);
  EXPECT_TRUE(t->x1Values.empty());
  EXPECT_EQ(t->x2Values, std::vector<float>({0, 1, 3}));
  EXPECT_EQ(t->data, std::vector<float>({1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(t->dataSize, 24u);
  // x2 = 2 lies halfway between 1 and 3; x1 = 0.5 halfway across.
  EXPECT_DOUBLE_EQ(LinMap2D_Eval(*t, 0.5f, 2.0f), (3.5 + 5.5) / 2);
}

TEST_P(LinRecord, Format2HasOneMoreHeaderWord) {
  std::string bytes = RecordTableBytes(GetParam());
  const std::string two = Bytes(GetParam()).U32(2).str();
  bytes.replace(0, 4, two);
  // The extra word goes in at byte 64, right after the 16 header words. A reader that did not skip
  // it would take it for the first x2 value and shift everything behind it by one word.
  bytes.insert(64, Bytes(GetParam()).U32(0xdeadbeef).str());
  auto t = ReadLin(bytes);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->x2Values, std::vector<float>({0, 1, 3}));
  EXPECT_EQ(t->data, std::vector<float>({1, 2, 3, 4, 5, 6}));
}

// The second record has the opposite byte order, so the order must be found anew for each record,
// and the first read must consume exactly its own 100 bytes.
TEST_P(LinRecord, StreamPositionEndsAfterTheRecord) {
  std::istringstream in(RecordTableBytes(GetParam()) + RecordTableBytes(Other(GetParam())));
  auto a = LinMap2D_ReadRecord(in);
  auto b = LinMap2D_ReadRecord(in);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->data, b->data);
}

// Header mutations: each one makes the record not describe a table.
struct Mutation {
  const char *what;
  // Index of a 32-bit word in the record; its byte offset is four times this.
  int word;
  uint32_t value;
};

TEST_P(LinRecord, RefusesRecordsThatDoNotDescribeATable) {
  // The data size must equal n1 * n2 * vector size * 4, here 2 * 3 * 1 * 4 = 24. The large n1
  // makes that product 3 * 2^32, which is 0 in 32 bits, and 0xffffffff is -1 when taken as a
  // signed count.
  const Mutation cases[] = {
      {"unknown format", 0, 3},       {"format 0", 0, 0},           {"n1 zero", 7, 0},
      {"n2 zero", 8, 0},              {"vector size 2", 9, 2},      {"vector size 0", 9, 0},
      {"data size short", 12, 20},    {"data size long", 12, 28},   {"lying n1", 7, 0x40000000},
      {"negative n2", 8, 0xffffffff},
  };
  for (const Mutation &m : cases) {
    std::string bytes = RecordTableBytes(GetParam());
    bytes.replace(4 * m.word, 4, Bytes(GetParam()).U32(m.value).str());
    EXPECT_EQ(ReadLin(bytes), nullptr) << m.what;
  }
}

// A NaN or infinity in a header range or rate, an axis value or a table value:
// the record is refused, whatever word holds it.
TEST_P(LinRecord, RefusesValuesThatAreNotFinite) {
  const struct {
    const char *what;
    int word;  // word of the record: 1-6 header floats, 16-18 x2 values, 19-24 data
  } places[] = {
      {"x1 first", 1}, {"x1 last", 2}, {"x2 first", 3}, {"x2 last", 4}, {"x1 rate", 5}, {"x2 rate", 6},
      {"x2 value", 17}, {"first table value", 19}, {"last table value", 24},
  };
  // NaN compares false with everything under <, > and ==, so a range test such as "last <= first"
  // lets it through; it needs a finiteness test of its own.
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    for (const auto &p : places) {
      std::string bytes = RecordTableBytes(GetParam());
      bytes.replace(4 * p.word, 4, Bytes(GetParam()).F32(bad).str());
      EXPECT_EQ(ReadLin(bytes), nullptr) << p.what << " " << bad;
    }
  }
  // The largest finite float is a value like any other.
  std::string bytes = RecordTableBytes(GetParam());
  bytes.replace(4 * 19, 4, Bytes(GetParam()).F32(std::numeric_limits<float>::max()).str());
  EXPECT_NE(ReadLin(bytes), nullptr);
}

TEST_P(LinRecord, RefusesEveryTruncation) {
  const std::string bytes = RecordTableBytes(GetParam());
  // The cuts fall in the header, the x2 values and the table values in turn, so each stage of
  // reading has to notice the end of the stream.
  for (size_t n = 0; n < bytes.size(); ++n) EXPECT_EQ(ReadLin(bytes.substr(0, n)), nullptr) << n << " bytes";
}

TEST_P(LinRecord, LyingSizesAllocateNothingBeyondTheStream) {
  // 30000 x 30000 points claim 3.6 GB of data in a record of 64 bytes.
  Bytes b(GetParam());
  // The stated size agrees with the counts, 30000 * 30000 * 4 = 3600000000, and still fits 32
  // bits. Comparing the header words with each other therefore does not expose the record; the
  // missing data do.
  b.U32(1).F32(0).F32(1).F32(0).F32(1).F32(1).F32(1).U32(30000).U32(30000).U32(1).U32(0).U32(0).U32(3600000000u);
  b.U32(0).U32(0).U32(0);
  EXPECT_EQ(ReadLin(b.str()), nullptr);
}

// One of the two orders is native to the machine and the other is not, so both the plain and the
// swapping path run on any host.
INSTANTIATE_TEST_SUITE_P(BothOrders, LinRecord, ::testing::Values(ByteOrder::Little, ByteOrder::Big),
                         [](const auto &info) { return info.param == ByteOrder::Little ? "Little" : "Big"; });

TEST(LinRecord, SwappedFormatWordMarksTheOtherOrder) {
  const ByteOrder foreign = Other(ByteOrder_Native());
  const std::string bytes = RecordTableBytes(foreign);
  uint32_t first;
  // Copies the bytes as they lie, so the word is seen in native order: a 1 written in the other
  // order reads as 0x01000000.
  std::memcpy(&first, bytes.data(), 4);
  EXPECT_EQ(first, 0x01000000u);
  auto t = ReadLin(bytes);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->n2, 3);
}


// Two cells along x1 over one cell along x2. Cell 0: f = 2 t1 + 10 t2 + 3;
// cell 1: f = t1.
std::string CubicBytes(bool x1ByValues) {
  // Byte offsets the tests below rely on: cell counts at 4 and 8, origins at 16 and 32, rates at
  // 48 and 56, data size at 72, and from 88 the axis values, if present, followed by the
  // coefficients.
  Bytes b(ByteOrder_Native());
  b.U32(0).U32(2).U32(1).U32(0);
  b.F64(0).F64(0).F64(0).F64(0);
  b.F64(x1ByValues ? 0 : 1).F64(1);
  b.Zero(8).U32(2 * 16 * 4).Zero(12);
  // Two cells have two axis values, the start of each cell; no end is stored for the last one.
  if (x1ByValues) b.F32(0).F32(2);
  // A cell has sixteen coefficients in groups of four. Elements 8 to 11 form P2, which is
  // multiplied by t2, and 12 to 15 form P3, which is added as it is; the last element of a group
  // is its constant, the one before it the factor of t1.
  float c0[16] = {};
  c0[11] = 10;  // P2 = 10
  c0[14] = 2;   // P3 = 2 t1 + 3
  c0[15] = 3;
  float c1[16] = {};
  c1[14] = 1;  // P3 = t1
  for (float v : c0) b.F32(v);
  for (float v : c1) b.F32(v);
  return b.str();
}

TEST(CubicMap2D, EvaluatesTheCellPolynomial) {
  auto t = ReadCubic(CubicBytes(false));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->n1, 2);
  EXPECT_EQ(t->n2, 1);
  EXPECT_DOUBLE_EQ(CubicMap2D_Eval(*t, 0.5, 0.25), 2 * 0.5 + 10 * 0.25 + 3);
  // x1 = 1.5 lies in cell 1 with t1 = 0.5. That cell has no t2 term, so x2 leaves no trace in the
  // result.
  EXPECT_DOUBLE_EQ(CubicMap2D_Eval(*t, 1.5, 0.25), 0.5);
}

// Unlike LinMap2D, nothing is clamped but the cell index: the local coordinate keeps growing, so
// x1 = 5 gives t1 = 5 - 1 = 4 in cell 1.
TEST(CubicMap2D, EndCellsExtendBeyondTheRange) {
  auto t = ReadCubic(CubicBytes(false));
  ASSERT_NE(t, nullptr);
  EXPECT_DOUBLE_EQ(CubicMap2D_Eval(*t, 5.0, 0.0), 4.0);             // cell 1, t1 = 4
  EXPECT_DOUBLE_EQ(CubicMap2D_Eval(*t, -2.0, 0.0), 2 * -2.0 + 3);   // cell 0, t1 = -2
  EXPECT_DOUBLE_EQ(CubicMap2D_Eval(*t, 0.0, 3.0), 10 * 3.0 + 3);    // t2 = 3 in the only x2 cell
}

TEST(CubicMap2D, AxisGivenByValuesUsesAxisUnits) {
  auto t = ReadCubic(CubicBytes(true));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->x1Values, std::vector<float>({0, 2}));
  // The local coordinate is the plain distance from the cell's start, not a fraction of its width:
  // 1.5 in the cell from 0 to 2 gives 6, where a fraction of 0.75 would give 4.5.
  EXPECT_DOUBLE_EQ(CubicMap2D_Eval(*t, 1.5, 0.0), 2 * 1.5 + 3);  // cell 0, t1 = 1.5
  EXPECT_DOUBLE_EQ(CubicMap2D_Eval(*t, 3.0, 0.0), 1.0);          // cell 1, t1 = 3 - 2
}

TEST(CubicMap2D, RefusesBadRecords) {
  for (bool byValues : {false, true}) {
    const std::string bytes = CubicBytes(byValues);
    for (size_t n = 0; n < bytes.size(); ++n) EXPECT_EQ(ReadCubic(bytes.substr(0, n)), nullptr) << n;
    std::string wrongSize = bytes;
    // 64 bytes are the coefficients of one cell, while the counts still state two.
    wrongSize.replace(72, 4, Bytes(ByteOrder_Native()).U32(64).str());
    EXPECT_EQ(ReadCubic(wrongSize), nullptr);
    std::string noCells = bytes;
    noCells.replace(4, 4, Bytes(ByteOrder_Native()).U32(0).str());
    EXPECT_EQ(ReadCubic(noCells), nullptr);
    std::string lying = bytes;
    lying.replace(4, 4, Bytes(ByteOrder_Native()).U32(1000000).str());
    // The size matches the million cells at 64 bytes each, so it is the short stream that gives
    // the record away.
    lying.replace(72, 4, Bytes(ByteOrder_Native()).U32(64000000).str());
    EXPECT_EQ(ReadCubic(lying), nullptr);
    // 2^29 x 2^29 cells of 64 bytes are 2^64 bytes: a size that wraps to the
    // stated 0 must not pass for an empty table.
    std::string wrapped = bytes;
    wrapped.replace(4, 8, Bytes(ByteOrder_Native()).U32(1u << 29).U32(1u << 29).str());
    wrapped.replace(72, 4, Bytes(ByteOrder_Native()).U32(0).str());
    EXPECT_EQ(ReadCubic(wrapped), nullptr);
    // Origins and rates (doubles at 16, 32, 48, 56), axis values and
    // coefficients (floats from 88) that are not finite.
    for (size_t at : {16, 32, 48, 56}) {
      std::string nan = bytes;
      nan.replace(at, 8, Bytes(ByteOrder_Native()).F64(std::numeric_limits<double>::quiet_NaN()).str());
      EXPECT_EQ(ReadCubic(nan), nullptr) << at;
    }
    // Byte 88 holds the first x1 value when the axis is given by values and the first coefficient
    // otherwise; the last four bytes are the last coefficient in both layouts.
    for (size_t at : {size_t{88}, bytes.size() - 4}) {
      std::string inf = bytes;
      inf.replace(at, 4, Bytes(ByteOrder_Native()).F32(std::numeric_limits<float>::infinity()).str());
      EXPECT_EQ(ReadCubic(inf), nullptr) << at;
    }
  }
}

}  // namespace

/*
 * Turns coordinates into table values in two steps that both table types share: a cell finder maps
 * each coordinate to an index and a local position, then the evaluator combines the stored numbers
 * of that cell. Tables come from caller arrays or from a stream. The readers run in a fixed order,
 * header first, then plausibility checks, then axis values, then data, because each step relies on
 * the counts the previous one accepted. A rate of 0 is the switch that decides, in writers,
 * readers and cell finders alike, whether an axis carries its own values.
 */
#include "rolbench/maps/maps.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <istream>
#include <limits>
#include <new>
#include <optional>
#include <ostream>

namespace {

constexpr uint32_t kRecordFormatWritten = 1;  // format of the records this system writes
constexpr uint32_t kRecordFormatMemory = 2;   // format of a table held in memory
constexpr int kLinHeaderWords = 16;           // header of a format-1 linear record
constexpr size_t kCubicHeaderBytes = 88;
constexpr int kCubicCoefficients = 16;        // coefficients of one bicubic cell


// Copies through memcpy because p points into a byte buffer and need not be aligned for a double.
double LoadNative64(const unsigned char *p) {
  double v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Reports no error itself; a failed write stays recorded in the stream, so a caller can write a
// whole record and test the stream once.
void PutWord(std::ostream &out, uint32_t v, ByteOrder order) {
  unsigned char b[4];
  ByteOrder_Store32(b, v, order);
  out.write(reinterpret_cast<const char *>(b), sizeof b);
}

void PutFloat(std::ostream &out, float v, ByteOrder order) { PutWord(out, std::bit_cast<uint32_t>(v), order); }

// Bytes between the read position and the end of the stream; none when the
// stream cannot tell.
std::optional<uint64_t> BytesLeft(std::istream &in) {
  const std::istream::pos_type pos = in.tellg();
  if (pos == std::istream::pos_type(-1)) return std::nullopt;
  // Measures by seeking to the end and back. The position must be restored, since the readers
  // continue with the axis values from here.
  in.seekg(0, std::ios::end);
  const std::istream::pos_type end = in.tellg();
  in.seekg(pos);
  if (end == std::istream::pos_type(-1) || !in || end < pos) return std::nullopt;
  return static_cast<uint64_t>(end - pos);
}

// Reads n 32-bit words, byte-swapping each when asked.
bool ReadWords(std::istream &in, uint32_t *w, size_t n, bool swap) {
  // A short read sets the fail bit, so a truncated record ends in false and the words must then
  // not be used.
  in.read(reinterpret_cast<char *>(w), static_cast<std::streamsize>(n * 4));
  if (!in) return false;
  if (swap) std::transform(w, w + n, w, ByteOrder_Swap32);
  return true;
}

// Reads axis or table values; false also when one is not finite, since a
// single NaN or infinity poisons every interpolation that touches it.
bool ReadFloats(std::istream &in, std::vector<float> *v, size_t n, bool swap) {
  // The words stay integers until they are swapped; only then are their bits taken as floats.
  std::vector<uint32_t> w(n);
  if (n > 0 && !ReadWords(in, w.data(), n, swap)) return false;
  v->resize(n);
  std::transform(w.begin(), w.end(), v->begin(), [](uint32_t x) { return std::bit_cast<float>(x); });
  return std::all_of(v->begin(), v->end(), [](float x) { return std::isfinite(x); });
}

// Number of axis values strictly smaller than x; compared in double so that
// no coordinate has to be narrowed.
int NumberBelow(const std::vector<float> &values, double x) {
  const auto it = std::lower_bound(values.begin(), values.end(), x, [](float v, double y) { return v < y; });
  return static_cast<int>(it - values.begin());
}

// One axis position of a linear table: the two neighbouring indices and the
// local coordinate between them. At a clamped end both indices are the end
// point and t is 0, so the end value is returned exactly.
struct Cell {
  int i0, i1;
  double t;
};

// Expects n >= 1 and, for rate 0, n ascending values. The rate tells which description of the axis
// applies: first and rate, or the list of values.
Cell LinCell(float xIn, float first, float rate, const std::vector<float> &values, int n) {
  const double x = xIn;
  if (rate != 0) {
    const double u = (x - first) * static_cast<double>(rate);
    if (!(u >= 0)) return {0, 0, 0};          // below the range (a NaN counts as below)
    if (u >= n - 1) return {n - 1, n - 1, 0};  // beyond the range
    // The two checks above keep u within 0 and n - 1, so the conversion fits an int and i + 1 is a
    // valid point. With first 0, rate 0.5 and n 5, x = 5 gives u = 2.5, hence points 2 and 3 with
    // t = 0.5.
    const int i = static_cast<int>(u);
    return {i, i + 1, u - i};
  }
  if (x < values[0]) return {0, 0, 0};
  const int nSmaller = NumberBelow(values, x);
  // The cell is the one whose right end is the first value not below x. For values 0, 1, 1, 2, x =
  // 1 uses points 0 and 1 with t = 1, while an x just above 1 uses points 2 and 3, so a repeated
  // inner value acts as a step.
  const int i = std::max(nSmaller - 1, 0);
  if (i >= n - 1) return {n - 1, n - 1, 0};
  return {i, i + 1, (x - values[i]) / (static_cast<double>(values[i + 1]) - values[i])};
}

// Cell index and local coordinate of a bicubic axis; the end cells extend
// beyond the range.
std::pair<int, double> CubicCell(double x, double origin, double rate, const std::vector<float> &values, int n) {
  if (rate != 0) {
    const double u = (x - origin) * rate;
    int i = 0;
    // The index is limited but u is not, which is what extends the end cells. With n = 4, u = 5.5
    // gives cell 3 at 2.5 and u = -0.5 gives cell 0 at -0.5.
    if (u >= n - 1) {
      i = n - 1;
    } else if (u >= 0) {
      i = static_cast<int>(u);
    }
    return {i, u - i};
  }
  const int nSmaller = NumberBelow(values, x);
  // An x exactly on a cell start still belongs to the cell before it, at that cell's far end; only
  // the first start maps to cell 0 at 0.
  const int i = std::clamp(nSmaller - 1, 0, n - 1);
  return {i, x - values[i]};
}

bool StrictlyIncreasing(const std::vector<float> &x) {
  for (size_t i = 1; i < x.size(); ++i) {
    // Written as a negated test so that a NaN on either side also fails. Axes with no or one value
    // pass.
    if (!(x[i] - x[i - 1] > 0)) return false;
  }
  return true;
}

// Widens a single-point axis to x0, x0 + 1; other axes are copied.
std::vector<float> Axis(const float *x, int n) {
  if (n == 1) return {x[0], x[0] + 1.0f};
  return std::vector<float>(x, x + n);
}

}  // namespace

// Swapping twice restores the word: 0x01020304 becomes 0x04030201 and back.
uint32_t ByteOrder_Swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

uint32_t ByteOrder_LoadNative32(const unsigned char *p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Shifts the value instead of copying memory, so the result does not depend on the machine.
// 0x01020304 is stored as 04 03 02 01 for Little and 01 02 03 04 for Big.
void ByteOrder_Store32(unsigned char *p, uint32_t v, ByteOrder order) {
  for (int k = 0; k < 4; ++k) {
    const int shift = order == ByteOrder::Little ? 8 * k : 8 * (3 - k);
    p[k] = static_cast<unsigned char>((v >> shift) & 0xff);
  }
}

ByteOrder ByteOrder_Native() {
  return std::endian::native == std::endian::big ? ByteOrder::Big : ByteOrder::Little;
}

std::unique_ptr<Mapping> Mapping_Create(int n1, int n2, int vectorSize) {
  if (n1 >= 1 && n2 < 1) n2 = 1;
  const size_t s1 = static_cast<size_t>(std::max(n1, 0));
  const size_t s2 = static_cast<size_t>(std::max(n2, 0));
  const size_t sv = static_cast<size_t>(std::max(vectorSize, 0));
  // Divides instead of multiplying, so the check itself cannot overflow. The second check may then
  // form s1 * s2 without wrapping.
  if (s2 != 0 && s1 > std::numeric_limits<size_t>::max() / sizeof(float) / s2) return nullptr;
  if (sv != 0 && s1 * s2 > std::numeric_limits<size_t>::max() / sizeof(float) / sv) return nullptr;
  try {
    auto m = std::make_unique<Mapping>();
    // Negative counts are stored as given while the vectors stay empty; the range checks of the
    // setters and getters then reject every index.
    m->n1 = n1;
    m->n2 = n2;
    m->vectorSize = vectorSize;
    m->x1.assign(s1, 0.0f);
    m->x2.assign(s2, 0.0f);
    m->data.assign(s1 * s2 * sv, 0.0f);
    return m;
  } catch (const std::bad_alloc &) {
    // Both failures of a large allocation count as not fitting: no memory left, or a length beyond
    // what a vector can hold.
    return nullptr;
  } catch (const std::length_error &) {
    return nullptr;
  }
}

void Mapping_SetX1(Mapping *m, int i, float v) {
  if (i >= 0 && i < m->n1) m->x1[i] = v;
}

void Mapping_SetX2(Mapping *m, int j, float v) {
  if (j >= 0 && j < m->n2) m->x2[j] = v;
}

void Mapping_Set(Mapping *m, int i, int j, int k, float v) {
  if (i < 0 || i >= m->n1 || j < 0 || j >= m->n2 || k < 0 || k >= m->vectorSize) return;
  // Widened to size_t before multiplying, since n1 * j can exceed an int. With n1 = 3 and
  // vectorSize = 2, value 1 of point (1, 2) is at (1 + 3 * 2) * 2 + 1 = 15.
  m->data[(static_cast<size_t>(i) + static_cast<size_t>(m->n1) * j) * m->vectorSize + k] = v;
}

float Mapping_Get(const Mapping *m, int i, int j, int k) {
  if (i < 0 || i >= m->n1 || j < 0 || j >= m->n2 || k < 0 || k >= m->vectorSize) return 0.0f;
  return m->data[(static_cast<size_t>(i) + static_cast<size_t>(m->n1) * j) * m->vectorSize + k];
}

int Mapping_N1(const Mapping *m) { return m->n1; }
int Mapping_N2(const Mapping *m) { return m->n2; }
int Mapping_VectorSize(const Mapping *m) { return m->vectorSize; }

void Mapping_Delete(std::unique_ptr<Mapping> m) { m.reset(); }

// Stricter than LinMap2D_Create, which accepts equal neighbours. An empty axis passes the order
// test and is turned down there by its count.
std::unique_ptr<LinMap2D> LinMap2D_FromMapping(const Mapping &m, bool x1Equidistant, bool x2Equidistant) {
  if (!StrictlyIncreasing(m.x1) || !StrictlyIncreasing(m.x2)) return nullptr;
  // Tables of several values per point are not used by this system.
  if (m.vectorSize != 1) return nullptr;
  return LinMap2D_Create(m.x1.data(), m.n1, m.x2.data(), m.n2, m.data.data(), x1Equidistant, x2Equidistant);
}

std::unique_ptr<LinMap2D> LinMap2D_Create(const float *x1, int n1, const float *x2, int n2, const float *data,
                                          bool x1Equidistant, bool x2Equidistant) {
  if (n1 < 1 || n2 < 1) return nullptr;
  for (int i = 1; i < n1; ++i) {
    if (x1[i - 1] > x1[i]) return nullptr;
  }
  for (int j = 1; j < n2; ++j) {
    if (x2[j - 1] > x2[j]) return nullptr;
  }
  const std::vector<float> a1 = Axis(x1, n1);
  const std::vector<float> a2 = Axis(x2, n2);
  // A widened axis has just its two ends, which first, last and rate describe completely, so no
  // values are kept whatever the caller asked for.
  if (n1 == 1) x1Equidistant = true;
  if (n2 == 1) x2Equidistant = true;
  const int m1 = static_cast<int>(a1.size());
  const int m2 = static_cast<int>(a2.size());
  // The record states the data size in a 32-bit word.
  if (static_cast<uint64_t>(m1) * static_cast<uint64_t>(m2) > std::numeric_limits<uint32_t>::max() / sizeof(float)) {
    return nullptr;
  }

  auto map = std::make_unique<LinMap2D>();
  map->format = kRecordFormatMemory;
  map->x1First = a1.front();
  map->x1Last = a1.back();
  map->x2First = a2.front();
  map->x2Last = a2.back();
  // Catches axes whose values are all equal, and a single point so large that adding 1 does not
  // change the float, such as 1e9.
  if (!(map->x1First < map->x1Last) || !(map->x2First < map->x2Last)) return nullptr;
  map->n1 = m1;
  map->n2 = m2;
  map->vectorSize = 1;
  if (x1Equidistant) {
    // Only the end values count for an equidistant axis; inner ones are dropped unchecked. Values
    // 0, 3, 10 are evaluated as 0, 5, 10, with rate 2 / 10. The range is taken in double because
    // the difference of two large floats could overflow.
    map->x1Rate = static_cast<float>((m1 - 1) / (static_cast<double>(map->x1Last) - map->x1First));
  } else {
    map->x1Rate = 0;
    map->x1Values = a1;
  }
  if (x2Equidistant) {
    map->x2Rate = static_cast<float>((m2 - 1) / (static_cast<double>(map->x2Last) - map->x2First));
  } else {
    map->x2Rate = 0;
    map->x2Values = a2;
  }
  // A widened axis repeats the single row (or column) of the grid.
  map->data.resize(static_cast<size_t>(m1) * m2);
  for (int j = 0; j < m2; ++j) {
    for (int i = 0; i < m1; ++i) {
      const int si = n1 == 1 ? 0 : i;
      const int sj = n2 == 1 ? 0 : j;
      // The target uses the widened stride m1, the source the caller's stride n1; they differ when
      // x1 has a single point.
      map->data[static_cast<size_t>(j) * m1 + i] = data[static_cast<size_t>(sj) * n1 + si];
    }
  }
  map->dataSize = static_cast<uint32_t>(map->data.size() * sizeof(float));
  return map;
}

double LinMap2D_Eval(const LinMap2D &map, float x1, float x2) {
  const Cell c1 = LinCell(x1, map.x1First, map.x1Rate, map.x1Values, map.n1);
  const Cell c2 = LinCell(x2, map.x2First, map.x2Rate, map.x2Values, map.n2);
  const auto d = [&](int i, int j) -> double { return map.data[static_cast<size_t>(j) * map.n1 + i]; };
  // Interpolates along x1 on the two neighbouring x2 rows, then between the rows. Corner values 0,
  // 10 and 20, 30 with t 0.5 and 0.25 give a = 5, b = 25 and the result 10.
  const double a = d(c1.i0, c2.i0) + (d(c1.i1, c2.i0) - d(c1.i0, c2.i0)) * c1.t;
  const double b = d(c1.i0, c2.i1) + (d(c1.i1, c2.i1) - d(c1.i0, c2.i1)) * c1.t;
  return a + (b - a) * c2.t;
}

bool LinMap2D_WriteRecord(std::ostream &out, const LinMap2D &map, ByteOrder order) {
  // The sequence of these 16 words is the layout LinMap2D_ReadRecord indexes: counts in words 7 to
  // 9, data size in word 12. The words written as 0 are ignored there.
  PutWord(out, kRecordFormatWritten, order);
  PutFloat(out, map.x1First, order);
  PutFloat(out, map.x1Last, order);
  PutFloat(out, map.x2First, order);
  PutFloat(out, map.x2Last, order);
  PutFloat(out, map.x1Rate, order);
  PutFloat(out, map.x2Rate, order);
  PutWord(out, static_cast<uint32_t>(map.n1), order);
  PutWord(out, static_cast<uint32_t>(map.n2), order);
  PutWord(out, static_cast<uint32_t>(map.vectorSize), order);
  PutWord(out, 0, order);
  PutWord(out, 0, order);
  PutWord(out, map.dataSize, order);
  PutWord(out, 0, order);
  PutWord(out, 0, order);
  PutWord(out, 0, order);
  // The rate just written tells the reader whether axis values follow, so this condition must stay
  // the same on both sides.
  if (map.x1Rate == 0) {
    for (float v : map.x1Values) PutFloat(out, v, order);
  }
  if (map.x2Rate == 0) {
    for (float v : map.x2Values) PutFloat(out, v, order);
  }
  for (float v : map.data) PutFloat(out, v, order);
  return static_cast<bool>(out);
}

std::unique_ptr<LinMap2D> LinMap2D_ReadRecord(std::istream &in) {
  uint32_t w[kLinHeaderWords + 1] = {};
  // The first word is read unswapped because it reveals the byte order: a format of 1 from the
  // other order arrives as 0x01000000 and becomes 1 after swapping. All later reads use the same
  // swap flag.
  if (!ReadWords(in, w, 1, false)) return nullptr;
  bool swap = false;
  if (w[0] != 1 && w[0] != 2) {
    w[0] = ByteOrder_Swap32(w[0]);
    if (w[0] != 1 && w[0] != 2) return nullptr;
    swap = true;
  }
  // Format 2 carries one more header word, which is not used.
  const size_t more = w[0] == 1 ? kLinHeaderWords - 1 : kLinHeaderWords;
  if (!ReadWords(in, w + 1, more, swap)) return nullptr;

  const float x1Rate = std::bit_cast<float>(w[5]);
  const float x2Rate = std::bit_cast<float>(w[6]);
  for (int k = 1; k <= 6; ++k) {
    if (!std::isfinite(std::bit_cast<float>(w[k]))) return nullptr;
  }
  const uint64_t n1 = w[7], n2 = w[8], vectorSize = w[9], dataSize = w[12];
  if (n1 < 1 || n2 < 1 || n1 > std::numeric_limits<int>::max() || n2 > std::numeric_limits<int>::max()) {
    return nullptr;
  }
  // The product cannot wrap: two counts of at most 2^31 - 1 times 4 stay just below 2^64.
  if (vectorSize != 1 || dataSize != n1 * n2 * sizeof(float)) return nullptr;
  const uint64_t axisBytes = (x1Rate == 0 ? n1 : 0) * sizeof(float) + (x2Rate == 0 ? n2 : 0) * sizeof(float);
  const std::optional<uint64_t> left = BytesLeft(in);
  if (!left || axisBytes + dataSize > *left) return nullptr;

  auto map = std::make_unique<LinMap2D>();
  map->format = kRecordFormatMemory;
  map->x1First = std::bit_cast<float>(w[1]);
  map->x1Last = std::bit_cast<float>(w[2]);
  map->x2First = std::bit_cast<float>(w[3]);
  map->x2Last = std::bit_cast<float>(w[4]);
  map->x1Rate = x1Rate;
  map->x2Rate = x2Rate;
  map->n1 = static_cast<int>(n1);
  map->n2 = static_cast<int>(n2);
  map->vectorSize = 1;
  map->dataSize = static_cast<uint32_t>(dataSize);
  if (x1Rate == 0 && !ReadFloats(in, &map->x1Values, n1, swap)) return nullptr;
  if (x2Rate == 0 && !ReadFloats(in, &map->x2Values, n2, swap)) return nullptr;
  if (!ReadFloats(in, &map->data, n1 * n2, swap)) return nullptr;
  return map;
}

void LinMap2D_Delete(std::unique_ptr<LinMap2D> map) { map.reset(); }

std::unique_ptr<CubicMap2D> CubicMap2D_ReadRecord(std::istream &in) {
  unsigned char h[kCubicHeaderBytes];
  in.read(reinterpret_cast<char *>(h), sizeof h);
  if (!in) return nullptr;
  // Fields sit at fixed byte offsets: counts at 4 and 8, origins at 16 and 32, rates at 48 and 56,
  // data size at 72. The remaining header bytes are ignored, and the byte order is not detected.
  const uint64_t n1 = ByteOrder_LoadNative32(h + 4), n2 = ByteOrder_LoadNative32(h + 8), dataSize = ByteOrder_LoadNative32(h + 72);
  const double x1Rate = LoadNative64(h + 48), x2Rate = LoadNative64(h + 56);
  if (!std::isfinite(x1Rate) || !std::isfinite(x2Rate) || !std::isfinite(LoadNative64(h + 16)) ||
      !std::isfinite(LoadNative64(h + 32))) {
    return nullptr;
  }
  if (n1 < 1 || n2 < 1 || n1 > std::numeric_limits<int>::max() || n2 > std::numeric_limits<int>::max()) {
    return nullptr;
  }
  // The cell count is limited first so that the byte count cannot wrap around.
  constexpr uint64_t kCellBytes = kCubicCoefficients * sizeof(float);
  if (n1 * n2 > std::numeric_limits<uint32_t>::max() / kCellBytes || dataSize != n1 * n2 * kCellBytes) {
    return nullptr;
  }
  const uint64_t axisBytes = (x1Rate == 0 ? n1 : 0) * sizeof(float) + (x2Rate == 0 ? n2 : 0) * sizeof(float);
  const std::optional<uint64_t> left = BytesLeft(in);
  if (!left || axisBytes + dataSize > *left) return nullptr;

  auto map = std::make_unique<CubicMap2D>();
  map->n1 = static_cast<int>(n1);
  map->n2 = static_cast<int>(n2);
  map->x1Origin = LoadNative64(h + 16);
  map->x2Origin = LoadNative64(h + 32);
  map->x1Rate = x1Rate;
  map->x2Rate = x2Rate;
  map->dataSize = static_cast<uint32_t>(dataSize);
  if (x1Rate == 0 && !ReadFloats(in, &map->x1Values, n1, false)) return nullptr;
  if (x2Rate == 0 && !ReadFloats(in, &map->x2Values, n2, false)) return nullptr;
  if (!ReadFloats(in, &map->data, n1 * n2 * kCubicCoefficients, false)) return nullptr;
  return map;
}

double CubicMap2D_Eval(const CubicMap2D &map, double x1, double x2) {
  const auto [i1, t1] = CubicCell(x1, map.x1Origin, map.x1Rate, map.x1Values, map.n1);
  const auto [i2, t2] = CubicCell(x2, map.x2Origin, map.x2Rate, map.x2Values, map.n2);
  const float *c = &map.data[(static_cast<size_t>(i2) * map.n1 + i1) * kCubicCoefficients];
  double P[4];
  for (int r = 0; r < 4; ++r) {
    // Coefficient c[4 * r + s] belongs to t1^(3 - s) * t2^(3 - r), so c[0] multiplies both cubes
    // and c[15] is the constant. Each row is first reduced to a number at t1; the four results are
    // then the coefficients of a cubic in t2.
    P[r] = ((c[4 * r] * t1 + c[4 * r + 1]) * t1 + c[4 * r + 2]) * t1 + c[4 * r + 3];
  }
  return ((P[0] * t2 + P[1]) * t2 + P[2]) * t2 + P[3];
}

void CubicMap2D_Delete(std::unique_ptr<CubicMap2D> map) { map.reset(); }

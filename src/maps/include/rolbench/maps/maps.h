#pragma once

// Two-dimensional characteristic maps of single-precision values:
// - Mapping: a plain grid container that a caller fills point by point;
// - LinMap2D: a linear table evaluated by clamped bilinear interpolation,
//   stored in and loaded from a binary record;
// - CubicMap2D: a table of bicubic patches, loaded from a binary record.
// Tables are created by one operation and owned by the caller; creation and
// reading report failure by returning null and log nothing. Tables are
// immutable after creation, so evaluation needs no locking and allocates nothing.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

// Byte order of a binary record.
enum class ByteOrder { Little, Big };

// Byte order of the machine running the program.
ByteOrder ByteOrder_Native();

// Returns the word with its four bytes in reverse order.
uint32_t ByteOrder_Swap32(uint32_t v);

// Returns the word stored at p in the machine's byte order.
uint32_t ByteOrder_LoadNative32(const unsigned char *p);

// Stores the word at p (4 bytes) in the given byte order.
void ByteOrder_Store32(unsigned char *p, uint32_t v, ByteOrder order);

// A grid of n1 x n2 points with vectorSize values each. Value k of point
// (i, j) lives at data[(i + n1 * j) * vectorSize + k]: the x1 index runs fastest.
struct Mapping {
  int n1;                  // number of x1 points
  int n2;                  // number of x2 points
  int vectorSize;          // values per grid point
  std::vector<float> x1;   // x1 axis values (n1), unit of the first axis
  std::vector<float> x2;   // x2 axis values (n2), unit of the second axis
  std::vector<float> data; // n1 * n2 * vectorSize values, all zero at creation
};

// Creates a zeroed grid; n2 < 1 becomes 1 when n1 >= 1, negative counts give
// an empty axis. Null when the grid does not fit in memory.
std::unique_ptr<Mapping> Mapping_Create(int n1, int n2, int vectorSize);

// Sets x1 value i (x2 value j); ignored outside the axis.
void Mapping_SetX1(Mapping *m, int i, float v);
void Mapping_SetX2(Mapping *m, int j, float v);

// Sets value k of point (i, j); ignored outside the grid.
void Mapping_Set(Mapping *m, int i, int j, int k, float v);

// Returns value k of point (i, j); 0 outside the grid.
float Mapping_Get(const Mapping *m, int i, int j, int k);

// Return the number of x1 points, x2 points and values per point.
int Mapping_N1(const Mapping *m);
int Mapping_N2(const Mapping *m);
int Mapping_VectorSize(const Mapping *m);

// Releases the grid.
void Mapping_Delete(std::unique_ptr<Mapping> m);

// A linear table over two axes. An equidistant axis is described by first,
// last and rate alone; an axis given by its values has rate 0 and keeps them.
struct LinMap2D {
  uint32_t format;               // record format, 2 in memory
  float x1First, x1Last;         // x1 range
  float x2First, x2Last;         // x2 range
  float x1Rate, x2Rate;          // (n - 1) / (last - first), or 0 for an axis given by values, 1/unit
  int n1, n2;                    // points per axis (at least 2 for created tables)
  int vectorSize;                // values per point, always 1
  std::vector<float> x1Values;   // x1 values of an axis given by values, else empty
  std::vector<float> x2Values;   // x2 values of an axis given by values, else empty
  uint32_t dataSize;             // size of the data in bytes, n1 * n2 * 4
  std::vector<float> data;       // n1 * n2 values, x1 index fastest
};

// Builds a table from a grid of vector size 1; null when an axis is not
// strictly increasing or the vector size is not 1.
std::unique_ptr<LinMap2D> LinMap2D_FromMapping(const Mapping &m, bool x1Equidistant, bool x2Equidistant);

// Builds a table from axis values and n1 * n2 data values (x1 fastest). A
// single-point axis is widened to x0, x0 + 1 (constant along it). Null when a
// count is below 1, an axis decreases, an axis range is empty, or the data
// exceed the 4 GB a record can state.
std::unique_ptr<LinMap2D> LinMap2D_Create(const float *x1, int n1, const float *x2, int n2, const float *data,
                                          bool x1Equidistant, bool x2Equidistant);

// Bilinear interpolation with both coordinates clamped to their axis ranges.
double LinMap2D_Eval(const LinMap2D &map, float x1, float x2);

// Writes the table as one record (format 1) in the given byte order; false
// when the stream failed.
bool LinMap2D_WriteRecord(std::ostream &out, const LinMap2D &map, ByteOrder order);

// Reads one record in either byte order. Null for an unknown format, counts
// or sizes that do not describe a table, a record longer than the bytes the
// stream still holds (checked before anything is allocated), or an axis or
// table value that is not finite. The stream must be seekable.
std::unique_ptr<LinMap2D> LinMap2D_ReadRecord(std::istream &in);

// Releases the table.
void LinMap2D_Delete(std::unique_ptr<LinMap2D> map);

// A table of n1 x n2 bicubic cells. Cell (i, j) holds 16 coefficients at
// data[(j * n1 + i) * 16]; local coordinates are in axis units.
struct CubicMap2D {
  int n1, n2;                    // cells per axis
  double x1Origin, x2Origin;     // start of the first cell
  double x1Rate, x2Rate;         // cells per axis unit, or 0 for an axis given by values
  std::vector<float> x1Values;   // cell starts of an x1 axis given by values (n1), else empty
  std::vector<float> x2Values;   // cell starts of an x2 axis given by values (n2), else empty
  uint32_t dataSize;             // size of the cells in bytes, n1 * n2 * 64
  std::vector<float> data;       // 16 coefficients per cell
};

// Reads one record in native byte order; null as for LinMap2D_ReadRecord.
std::unique_ptr<CubicMap2D> CubicMap2D_ReadRecord(std::istream &in);

// Evaluates the cell's polynomial; outside the range the end cell is extended.
double CubicMap2D_Eval(const CubicMap2D &map, double x1, double x2);

// Releases the table.
void CubicMap2D_Delete(std::unique_ptr<CubicMap2D> map);

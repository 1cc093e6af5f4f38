#pragma once

// Grid splines of the spline-tire library: tensor-product cubic splines that
// interpolate a table on a rectilinear grid of up to three dimensions
// (wheel load, slip, third input), with one cubic polynomial per cell.

#include <vector>

// Dimensions a grid spline may have.
constexpr int kGridMaxDim = 3;

struct st_GridSpline {
  int d = 0;                       // number of dimensions (1 to kGridMaxDim)
  int nCoef = 0;                   // 4^d coefficients per node
  int N = 0;                       // number of nodes
  int count[kGridMaxDim] = {};     // nodes along each dimension
  int stride[kGridMaxDim] = {};    // node-index step along each dimension (last dimension 1)
  int power[kGridMaxDim] = {};     // 4^(d-1-k): coefficient-index step of exponent k
  std::vector<double> axis[kGridMaxDim];  // node positions, equally spaced first to last
  // nCoef values per node: before generation the first holds the table value;
  // after it the coefficients of the cell polynomial whose lower corner is the
  // node, sum of c[a] t0^a0 ... with index a0 power[0] + ... (exponents 0..3).
  std::vector<float> coef;
};

// Sets up an empty grid of d dimensions with the node counts and the first
// and last node of each axis (table values 0). Returns false (grid left
// empty) for d outside 1..kGridMaxDim, a node count below 1, or more nodes
// than `maxNodes`.
bool GridSplineInit(st_GridSpline &g, int d, const int count[], const double first[],
                    const double last[], long maxNodes);

// Turns the table values into cell polynomials. Along a dimension of fewer
// than four nodes the slopes that the end formulas and the tridiagonal system
// cannot give are those of the straight line through the neighbouring nodes
// (level-100 message). Returns 0, or 1 for a non-positive spacing, 2 when the
// tridiagonal solve fails, 3 when memory cannot be had; these print their
// diagnostic on standard output, and the grid stays usable.
int GridSplineGenerate(st_GridSpline &g);

// Value at x (d values); x should lie within the axes (the caller clamps).
double GridSplineEval(const st_GridSpline &g, const double x[]);

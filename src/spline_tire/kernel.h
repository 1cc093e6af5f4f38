#pragma once

// Kernel sums of the surface splines, internal to the spline-tire library:
// phi(s) = s^(M-1) ln s of the squared distance s between a scaled point and
// the spline's points (0 at s = 0), over structure-of-arrays point data (one
// row of n values per input). On a processor with AVX-512 or AVX2 + FMA the
// sums run over 8 or 4 points at a time with a vector logarithm, chosen when
// first called; elsewhere (any x86-64) they run point by point. The vector
// paths differ from the scalar one at rounding level only.

// Kernel phi(s) for order M (2 to 4), point by point.
double Kernel(int M, double s);

// out[c] = sum over j < n of coef[c][j] * phi(s_j), c < nc (1 to 3), with
// s_j = sum over u < d of (q[u] - x[u][j])^2. Each sum is formed alike
// whatever nc is, so sums that share the points are bit for bit those
// formed one by one.
void KernelSums(int M, int d, int n, const double *const x[], const double *q, int nc,
                const double *const coef[], double *out);

// The same point by point with the C library's logarithm: the path of a
// processor without AVX2, and the reference the vector paths are held to.
void KernelSumsScalar(int M, int d, int n, const double *const x[], const double *q, int nc,
                      const double *const coef[], double *out);

// col[i] = phi(s_ij) for i < j, s_ij the squared distance between points i
// and j: the kernel part of column j of the spline's system.
void KernelColumn(int M, int d, int j, const double *const x[], double *col);

// Name of the path in use: "avx512", "avx2" or "scalar".
const char *KernelPath();

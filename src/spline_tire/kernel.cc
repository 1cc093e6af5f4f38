/*
 * Evaluates s^(M-1) ln s over a set of points, as weighted sums or as one column of values, by
 * passing each call to one of three interchangeable pairs of bodies. Choose asks the processor for
 * its instruction sets, widest first, and Chosen keeps the resulting function pointers in a local
 * static, so the question is asked once per run. KernelSums and KernelColumn then only forward
 * through those pointers, while the scalar bodies call Kernel for each point.
 */
#include "kernel.h"

#include <cmath>

#include "kernel_isa.h"

namespace {

using SumsFn = void (*)(int, int, int, const double *const[], const double *, int,
                        const double *const[], double *);
using ColumnFn = void (*)(int, int, int, const double *const[], double *);

}  // namespace

void KernelSumsScalar(int M, int d, int n, const double *const x[], const double *q, int nc,
                      const double *const coef[], double *out) {
  for (int c = 0; c < nc; ++c) out[c] = 0.0;
  for (int j = 0; j < n; ++j) {
    double s = 0.0;
    for (int u = 0; u < d; ++u) {
      const double dx = q[u] - x[u][j];
      s += dx * dx;
    }
    const double phi = Kernel(M, s);
    for (int c = 0; c < nc; ++c) out[c] += coef[c][j] * phi;
  }
}

namespace {

void ColumnScalar(int M, int d, int j, const double *const x[], double *col) {
  for (int i = 0; i < j; ++i) {
    double s = 0.0;
    for (int u = 0; u < d; ++u) {
      const double dx = x[u][i] - x[u][j];
      s += dx * dx;
    }
    col[i] = Kernel(M, s);
  }
}

struct Path {
  SumsFn sums;
  ColumnFn column;
  const char *name;
};

Path Choose() {
  // Fills the processor data the two tests below read, which matters if the first kernel call
  // comes from a static initializer.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return {KernelSumsAvx512, KernelColumnAvx512, "avx512"};
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
    return {KernelSumsAvx2, KernelColumnAvx2, "avx2"};
  return {KernelSumsScalar, ColumnScalar, "scalar"};
}

const Path &Chosen() {
  static const Path path = Choose();
  return path;
}

}  // namespace

double Kernel(int M, double s) {
  // At s = 0 the logarithm is minus infinity and the product would be NaN, so the limit 0 is
  // returned first.
  if (s == 0) return 0.0;
  const double l = std::log(s);
  switch (M) {
    case 2: return s * l;
    case 3: return s * s * l;
    default: return s * s * s * l;
  }
}

void KernelSums(int M, int d, int n, const double *const x[], const double *q, int nc,
                const double *const coef[], double *out) {
  Chosen().sums(M, d, n, x, q, nc, coef, out);
}

void KernelColumn(int M, int d, int j, const double *const x[], double *col) {
  Chosen().column(M, d, j, x, col);
}

const char *KernelPath() { return Chosen().name; }

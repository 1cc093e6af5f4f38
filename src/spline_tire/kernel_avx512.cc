// AVX-512 bodies of the kernel sums: 8 points at a time, the last ones masked.

#include <immintrin.h>

#include "kernel_isa.h"

// Computes the kernel sums and kernel columns in blocks of eight points, taking the logarithm of a
// whole block from SLEEF. Both entry points build squared distances one input at a time with fused
// multiply-adds and pass them to Phi, which zeroes lanes at distance 0. The sums keep one
// accumulator per coefficient row, so up to three rows share a single evaluation of the kernel.
extern "C" __m512d Sleef_logd8_u10avx512f(__m512d);

namespace {

// phi(s) of 8 squared distances; lanes with s = 0 (where ln s is -inf) give 0.
inline __m512d Phi(int M, __m512d s) {
  const __m512d l = Sleef_logd8_u10avx512f(s);
  __m512d p = s;
  for (int k = 2; k < M; ++k) p = _mm512_mul_pd(p, s);
  const __mmask8 nonzero = _mm512_cmp_pd_mask(s, _mm512_setzero_pd(), _CMP_NEQ_UQ);
  // The zeroing mask replaces the NaN that 0 times minus infinity would give, which would
  // otherwise spoil the whole sum.
  return _mm512_maskz_mul_pd(nonzero, p, l);
}

}  // namespace

void KernelSumsAvx512(int M, int d, int n, const double *const x[], const double *q, int nc,
                      const double *const coef[], double *out) {
  __m512d acc[3] = {_mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd()};
  __m512d qv[3];
  for (int u = 0; u < d; ++u) qv[u] = _mm512_set1_pd(q[u]);
  for (int j = 0; j < n; j += 8) {
    const int left = n - j;
    // With 3 points left the mask is (1 << 3) - 1 = 7, lanes 0 to 2; masked loads then read
    // nothing past the end of a row.
    const __mmask8 m = left >= 8 ? static_cast<__mmask8>(0xff)
                                 : static_cast<__mmask8>((1u << left) - 1u);
    __m512d s = _mm512_setzero_pd();
    for (int u = 0; u < d; ++u) {
      const __m512d dx = _mm512_sub_pd(qv[u], _mm512_maskz_loadu_pd(m, x[u] + j));
      s = _mm512_fmadd_pd(dx, dx, s);
    }
    // Masked-off lanes have s = q^2 from the zero loads; their coefficients load as 0.
    const __m512d phi = Phi(M, s);
    for (int c = 0; c < nc; ++c)
      acc[c] = _mm512_fmadd_pd(_mm512_maskz_loadu_pd(m, coef[c] + j), phi, acc[c]);
  }
  for (int c = 0; c < nc; ++c) {
    double lane[8];
    _mm512_storeu_pd(lane, acc[c]);
    out[c] = ((lane[0] + lane[4]) + (lane[1] + lane[5])) + ((lane[2] + lane[6]) + (lane[3] + lane[7]));
  }
}

void KernelColumnAvx512(int M, int d, int j, const double *const x[], double *col) {
  __m512d qv[3];
  for (int u = 0; u < d; ++u) qv[u] = _mm512_set1_pd(x[u][j]);
  for (int i = 0; i < j; i += 8) {
    const int left = j - i;
    const __mmask8 m = left >= 8 ? static_cast<__mmask8>(0xff)
                                 : static_cast<__mmask8>((1u << left) - 1u);
    __m512d s = _mm512_setzero_pd();
    for (int u = 0; u < d; ++u) {
      const __m512d dx = _mm512_sub_pd(_mm512_maskz_loadu_pd(m, x[u] + i), qv[u]);
      s = _mm512_fmadd_pd(dx, dx, s);
    }
    // The masked store leaves col[j] and everything after it untouched, so col needs room for only
    // j values.
    _mm512_mask_storeu_pd(col + i, m, Phi(M, s));
  }
}

// AVX2 + FMA bodies of the kernel sums: 4 points at a time, the last ones
// through masked loads and stores.

#include <immintrin.h>

#include "kernel_isa.h"

extern "C" __m256d Sleef_logd4_u10avx2(__m256d);

namespace {

// phi(s) of 4 squared distances; lanes with s = 0 (where ln s is -inf) give 0.
inline __m256d Phi(int M, __m256d s) {
  const __m256d l = Sleef_logd4_u10avx2(s);
  __m256d p = s;
  for (int k = 2; k < M; ++k) p = _mm256_mul_pd(p, s);
  const __m256d nonzero = _mm256_cmp_pd(s, _mm256_setzero_pd(), _CMP_NEQ_UQ);
  return _mm256_and_pd(_mm256_mul_pd(p, l), nonzero);
}

// Lane mask of the first `left` lanes (all four from 4 on).
inline __m256i Mask(int left) {
  const __m256i lanes = _mm256_set_epi64x(3, 2, 1, 0);
  return _mm256_cmpgt_epi64(_mm256_set1_epi64x(left < 4 ? left : 4), lanes);
}

}  // namespace

void KernelSumsAvx2(int M, int d, int n, const double *const x[], const double *q, int nc,
                    const double *const coef[], double *out) {
  __m256d acc[3] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
  __m256d qv[3];
  for (int u = 0; u < d; ++u) qv[u] = _mm256_set1_pd(q[u]);
  for (int j = 0; j < n; j += 4) {
    const __m256i m = Mask(n - j);
    __m256d s = _mm256_setzero_pd();
    for (int u = 0; u < d; ++u) {
      const __m256d dx = _mm256_sub_pd(qv[u], _mm256_maskload_pd(x[u] + j, m));
      s = _mm256_fmadd_pd(dx, dx, s);
    }
    // Masked-off lanes have s = q^2 from the zero loads; their coefficients load as 0.
    const __m256d phi = Phi(M, s);
    for (int c = 0; c < nc; ++c)
      acc[c] = _mm256_fmadd_pd(_mm256_maskload_pd(coef[c] + j, m), phi, acc[c]);
  }
  for (int c = 0; c < nc; ++c) {
    const __m128d h = _mm_add_pd(_mm256_castpd256_pd128(acc[c]), _mm256_extractf128_pd(acc[c], 1));
    out[c] = _mm_cvtsd_f64(_mm_add_sd(h, _mm_unpackhi_pd(h, h)));
  }
}

void KernelColumnAvx2(int M, int d, int j, const double *const x[], double *col) {
  __m256d qv[3];
  for (int u = 0; u < d; ++u) qv[u] = _mm256_set1_pd(x[u][j]);
  for (int i = 0; i < j; i += 4) {
    const __m256i m = Mask(j - i);
    __m256d s = _mm256_setzero_pd();
    for (int u = 0; u < d; ++u) {
      const __m256d dx = _mm256_sub_pd(_mm256_maskload_pd(x[u] + i, m), qv[u]);
      s = _mm256_fmadd_pd(dx, dx, s);
    }
    _mm256_maskstore_pd(col + i, m, Phi(M, s));
  }
}

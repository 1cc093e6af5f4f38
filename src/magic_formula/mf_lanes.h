#pragma once

// Lane types for the Magic Formula equations on several points at once: the
// AVX2 type of 4 points where the translation unit is compiled with AVX2 and
// FMA, the AVX-512 type of 8 where with AVX-512F. Their elementary functions
// are SLEEF's: arc tangent, sine, cosine and tangent to 3.5 ulp (the 1.0-ulp
// forms cost three times as much, and a few ulp more still keep the results
// within 1e-12 of the scalar ones), exp and pow to 1.0 ulp (no faster form); their choices (Select, Sgn, Sg0, Min, Max, Clamp,
// AllZero) take lane masks, as the 6.x equations' contract asks (mf6_equations.h). Everything sits in an unnamed namespace, so that no inline
// function compiled for these instruction sets can stand in for another
// translation unit's copy.

#include <immintrin.h>

#include <cstddef>

extern "C" {
#if defined(__AVX512F__)
__m512d Sleef_atand8_u35avx512f(__m512d);
__m512d Sleef_atan2d8_u35avx512f(__m512d, __m512d);
__m512d Sleef_sind8_u35avx512f(__m512d);
__m512d Sleef_cosd8_u35avx512f(__m512d);
__m512d Sleef_expd8_u10avx512f(__m512d);
__m512d Sleef_tand8_u35avx512f(__m512d);
__m512d Sleef_powd8_u10avx512f(__m512d, __m512d);
#elif defined(__AVX2__)
__m256d Sleef_atand4_u35avx2(__m256d);
__m256d Sleef_atan2d4_u35avx2(__m256d, __m256d);
__m256d Sleef_sind4_u35avx2(__m256d);
__m256d Sleef_cosd4_u35avx2(__m256d);
__m256d Sleef_expd4_u10avx2(__m256d);
__m256d Sleef_tand4_u35avx2(__m256d);
__m256d Sleef_powd4_u10avx2(__m256d, __m256d);
#endif
}

namespace mf {
namespace {

#if defined(__AVX512F__)

constexpr size_t kLanes = 8;
using Reg = __m512d;
// A mask of its own type: a bare __mmask8 would pass for a bool, and the
// equations take the scalar branches for types whose comparisons give bools.
struct Mask {
  __mmask8 m;
};
inline Reg Set1(double x) { return _mm512_set1_pd(x); }
inline Reg Load(const double *p) { return _mm512_loadu_pd(p); }
inline void Store(double *p, Reg v) { _mm512_storeu_pd(p, v); }
inline Reg Add(Reg a, Reg b) { return _mm512_add_pd(a, b); }
inline Reg Sub(Reg a, Reg b) { return _mm512_sub_pd(a, b); }
inline Reg Mul(Reg a, Reg b) { return _mm512_mul_pd(a, b); }
inline Reg Div(Reg a, Reg b) { return _mm512_div_pd(a, b); }
// The zero-masked forms over all lanes: the plain ones start from an undefined
// register, which g++ 12 reports as used uninitialized.
inline Reg SqrtR(Reg a) { return _mm512_maskz_sqrt_pd(0xFF, a); }
inline Reg MinR(Reg a, Reg b) { return _mm512_maskz_min_pd(0xFF, a, b); }
inline Reg MaxR(Reg a, Reg b) { return _mm512_maskz_max_pd(0xFF, a, b); }
inline Reg AbsR(Reg a) {
  return _mm512_castsi512_pd(_mm512_and_epi64(_mm512_castpd_si512(a), _mm512_set1_epi64(0x7FFFFFFFFFFFFFFF)));
}
inline Mask Less(Reg a, Reg b) { return {_mm512_cmp_pd_mask(a, b, _CMP_LT_OQ)}; }
inline Mask LessEq(Reg a, Reg b) { return {_mm512_cmp_pd_mask(a, b, _CMP_LE_OQ)}; }
inline Mask Equal(Reg a, Reg b) { return {_mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ)}; }
inline Reg Blend(Mask m, Reg a, Reg b) { return _mm512_mask_blend_pd(m.m, b, a); }  // m ? a : b
inline bool AnyOf(Mask m) { return m.m != 0; }
inline bool AllOf(Mask m) { return m.m == 0xFF; }
inline Reg AtanR(Reg a) { return Sleef_atand8_u35avx512f(a); }
inline Reg Atan2R(Reg y, Reg x) { return Sleef_atan2d8_u35avx512f(y, x); }
inline Reg SinR(Reg a) { return Sleef_sind8_u35avx512f(a); }
inline Reg CosR(Reg a) { return Sleef_cosd8_u35avx512f(a); }
inline Reg ExpR(Reg a) { return Sleef_expd8_u10avx512f(a); }
inline Reg TanR(Reg a) { return Sleef_tand8_u35avx512f(a); }
inline Reg PowR(Reg a, Reg b) { return Sleef_powd8_u10avx512f(a, b); }

#elif defined(__AVX2__)

constexpr size_t kLanes = 4;
using Reg = __m256d;
// A mask of its own type, as on AVX-512.
struct Mask {
  __m256d m;
};
inline Reg Set1(double x) { return _mm256_set1_pd(x); }
inline Reg Load(const double *p) { return _mm256_loadu_pd(p); }
inline void Store(double *p, Reg v) { _mm256_storeu_pd(p, v); }
inline Reg Add(Reg a, Reg b) { return _mm256_add_pd(a, b); }
inline Reg Sub(Reg a, Reg b) { return _mm256_sub_pd(a, b); }
inline Reg Mul(Reg a, Reg b) { return _mm256_mul_pd(a, b); }
inline Reg Div(Reg a, Reg b) { return _mm256_div_pd(a, b); }
inline Reg SqrtR(Reg a) { return _mm256_sqrt_pd(a); }
inline Reg MinR(Reg a, Reg b) { return _mm256_min_pd(a, b); }
inline Reg MaxR(Reg a, Reg b) { return _mm256_max_pd(a, b); }
inline Reg AbsR(Reg a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
inline Mask Less(Reg a, Reg b) { return {_mm256_cmp_pd(a, b, _CMP_LT_OQ)}; }
inline Mask LessEq(Reg a, Reg b) { return {_mm256_cmp_pd(a, b, _CMP_LE_OQ)}; }
inline Mask Equal(Reg a, Reg b) { return {_mm256_cmp_pd(a, b, _CMP_EQ_OQ)}; }
inline Reg Blend(Mask m, Reg a, Reg b) { return _mm256_blendv_pd(b, a, m.m); }  // m ? a : b
inline bool AnyOf(Mask m) { return _mm256_movemask_pd(m.m) != 0; }
inline bool AllOf(Mask m) { return _mm256_movemask_pd(m.m) == 0xF; }
inline Reg AtanR(Reg a) { return Sleef_atand4_u35avx2(a); }
inline Reg Atan2R(Reg y, Reg x) { return Sleef_atan2d4_u35avx2(y, x); }
inline Reg SinR(Reg a) { return Sleef_sind4_u35avx2(a); }
inline Reg CosR(Reg a) { return Sleef_cosd4_u35avx2(a); }
inline Reg ExpR(Reg a) { return Sleef_expd4_u10avx2(a); }
inline Reg TanR(Reg a) { return Sleef_tand4_u35avx2(a); }
inline Reg PowR(Reg a, Reg b) { return Sleef_powd4_u10avx2(a, b); }

#endif

// The points of one lane group.
struct Lanes {
  Reg v;
  Lanes() = default;
  Lanes(Reg r) : v(r) {}
  Lanes(double x) : v(Set1(x)) {}
};

inline Lanes operator+(Lanes a, Lanes b) { return Add(a.v, b.v); }
inline Lanes operator-(Lanes a, Lanes b) { return Sub(a.v, b.v); }
inline Lanes operator*(Lanes a, Lanes b) { return Mul(a.v, b.v); }
inline Lanes operator/(Lanes a, Lanes b) { return Div(a.v, b.v); }
inline Lanes operator+(Lanes a, double b) { return Add(a.v, Set1(b)); }
inline Lanes operator-(Lanes a, double b) { return Sub(a.v, Set1(b)); }
inline Lanes operator*(Lanes a, double b) { return Mul(a.v, Set1(b)); }
inline Lanes operator/(Lanes a, double b) { return Div(a.v, Set1(b)); }
inline Lanes operator+(double a, Lanes b) { return Add(Set1(a), b.v); }
inline Lanes operator-(double a, Lanes b) { return Sub(Set1(a), b.v); }
inline Lanes operator*(double a, Lanes b) { return Mul(Set1(a), b.v); }
inline Lanes operator/(double a, Lanes b) { return Div(Set1(a), b.v); }
// −x flips the sign bit, as the scalar negation does (also of 0).
inline Lanes operator-(Lanes a) { return Sub(Set1(-0.0), a.v); }

inline Mask operator<(Lanes a, Lanes b) { return Less(a.v, b.v); }
inline Mask operator<=(Lanes a, Lanes b) { return LessEq(a.v, b.v); }
inline Mask operator>(Lanes a, Lanes b) { return Less(b.v, a.v); }
inline Mask operator>=(Lanes a, Lanes b) { return LessEq(b.v, a.v); }
inline Mask operator==(Lanes a, Lanes b) { return Equal(a.v, b.v); }

inline Lanes Select(Mask m, Lanes a, Lanes b) { return Blend(m, a.v, b.v); }

inline Lanes abs(Lanes a) { return AbsR(a.v); }
inline Lanes sqrt(Lanes a) { return SqrtR(a.v); }
inline Lanes atan(Lanes a) { return AtanR(a.v); }
inline Lanes atan2(Lanes y, Lanes x) { return Atan2R(y.v, x.v); }
inline Lanes sin(Lanes a) { return SinR(a.v); }
inline Lanes cos(Lanes a) { return CosR(a.v); }
inline Lanes exp(Lanes a) { return ExpR(a.v); }
inline Lanes tan(Lanes a) { return TanR(a.v); }
inline Lanes pow(Lanes a, double b) { return PowR(a.v, Set1(b)); }
// SLEEF's functions give the exact values at 0 the scalar shortcuts return.
inline Lanes Atan(Lanes a) { return atan(a); }
inline Lanes Sin(Lanes a) { return sin(a); }
inline Lanes Cos(Lanes a) { return cos(a); }
inline Lanes Exp(Lanes a) { return exp(a); }

// The choices of the scalar helpers, lane by lane (equal for every number but NaN).
inline Lanes Sgn(Lanes x) { return Select(x >= 0.0, 1.0, -1.0); }
inline Lanes Sg0(Lanes x) { return Select(x > 0.0, 1.0, Select(x < 0.0, -1.0, 0.0)); }
inline bool AllZero(Lanes x) { return AllOf(Equal(x.v, Set1(0.0))); }
inline Lanes Min(Lanes x, double hi) { return MinR(x.v, Set1(hi)); }
inline Lanes Max(Lanes x, double lo) { return MaxR(x.v, Set1(lo)); }
inline Lanes Clamp(Lanes x, double lo, double hi) {
  x = Select(x > hi, hi, x);
  return Select(x < lo, lo, x);
}

}  // namespace
}  // namespace mf

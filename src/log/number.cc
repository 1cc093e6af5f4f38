#include "rolbench/log/number.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace {

using u128 = unsigned __int128;

constexpr uint64_t kPow10_16 = 10000000000000000ull;
constexpr uint64_t kPow10_17 = 100000000000000000ull;

// "00" to "99", two characters each.
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// 5^k for k = 0 .. 27, the largest power of 5 below 2^64.
constexpr uint64_t Pow5(int k) {
  uint64_t p = 1;
  for (int i = 0; i < k; i++) p *= 5;
  return p;
}
constexpr int kMaxPow5 = 27;

// 10^k for k = 0 .. 22 (10^22 < 2^74).
constexpr u128 Pow10(int k) {
  u128 p = 1;
  for (int i = 0; i < k; i++) p *= 10;
  return p;
}
constexpr int kMaxPow10 = 22;

// x = m · 2^e rounded to the nearest integer of x · 10^s, ties to even: the
// exact value, as the products and shifts below lose nothing. floor gets
// the value before rounding. False where the exact value does not fit the
// 128-bit arithmetic.
bool Scaled(uint64_t m, int e, int s, uint64_t *rounded, uint64_t *floor) {
  if (s >= 0) {
    // x · 10^s = m · 5^s · 2^(e + s); m < 2^53 and 5^s < 2^64, so the product fits.
    if (s > kMaxPow5) return false;
    const u128 n = static_cast<u128>(m) * Pow5(s);
    const int shift = e + s;
    if (shift >= 0) {
      // The caller's s keeps the value below 10^18, so nothing is shifted out.
      *rounded = *floor = static_cast<uint64_t>(n << shift);
      return true;
    }
    const int right = -shift;
    if (right >= 128) return false;
    const uint64_t q = static_cast<uint64_t>(n >> right);
    const u128 rem = n - (static_cast<u128>(q) << right);
    const u128 half = static_cast<u128>(1) << (right - 1);
    *floor = q;
    *rounded = q + (rem > half || (rem == half && (q & 1) != 0));
    return true;
  }
  // x / 10^t with x = m · 2^e an integer below 2^128.
  const int t = -s;
  if (t > kMaxPow10 || e < 0 || e > 128 - 53) return false;
  const u128 n = static_cast<u128>(m) << e;
  const u128 p = Pow10(t);
  const uint64_t q = static_cast<uint64_t>(n / p);
  const u128 rem2 = 2 * (n - static_cast<u128>(q) * p);
  *floor = q;
  *rounded = q + (rem2 > p || (rem2 == p && (q & 1) != 0));
  return true;
}

// Writes d (below 10^17) as exactly 17 digits.
void Digits17(uint64_t d, char *out) {
  const uint64_t hi = d / 100000000;  // below 10^9
  auto lo = static_cast<uint32_t>(d - hi * 100000000);
  auto h = static_cast<uint32_t>(hi);
  out[0] = static_cast<char>('0' + h / 100000000);
  h %= 100000000;
  for (int i = 7; i >= 1; i -= 2) {
    std::memcpy(out + i, kPairs + 2 * (h % 100), 2);
    h /= 100;
    std::memcpy(out + 8 + i, kPairs + 2 * (lo % 100), 2);
    lo /= 100;
  }
}

char *Fallback(char *out, double x) {
  return std::to_chars(out, out + kNumber17Chars, x, std::chars_format::general, 17).ptr;
}

}  // namespace

char *Number_Write17(char *out, double x) {
  const auto bits = std::bit_cast<uint64_t>(x);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  // Zero, subnormals, infinities and NaN are rare: the library writes them.
  if (biased == 0 || biased == 0x7ff) return Fallback(out, x);
  const uint64_t m = (bits & ((1ull << 52) - 1)) | (1ull << 52);
  const int e = biased - 1075;  // x = ±m · 2^e with 2^52 <= m < 2^53
  const int e2 = e + 52;        // 2^e2 <= |x| < 2^(e2 + 1)
  // floor(e2 · log10 2) for |e2| < 1650; the decimal exponent is this or one more.
  int X = (e2 * 78913) >> 18;
  uint64_t d = 0, below = 0;
  if (!Scaled(m, e, 16 - X, &d, &below)) return Fallback(out, x);
  if (below >= kPow10_17) {
    X++;
    if (!Scaled(m, e, 16 - X, &d, &below)) return Fallback(out, x);
  }
  // Rounding up may carry into an 18th digit: 9.99...95 becomes 1.0 · 10^(X + 1).
  if (d == kPow10_17) {
    d = kPow10_16;
    X++;
  }

  char digits[17];
  Digits17(d, digits);
  int n = 17;  // significant digits without trailing zeros
  while (n > 1 && digits[n - 1] == '0') n--;

  char *p = out;
  if (bits >> 63) *p++ = '-';
  if (X >= -4 && X < 17) {
    if (X >= 0) {
      std::memcpy(p, digits, X + 1);
      p += X + 1;
      if (n > X + 1) {
        *p++ = '.';
        std::memcpy(p, digits + X + 1, n - X - 1);
        p += n - X - 1;
      }
    } else {
      std::memcpy(p, "0.000", 1 - X);
      p += 1 - X;
      std::memcpy(p, digits, n);
      p += n;
    }
    return p;
  }
  *p++ = digits[0];
  if (n > 1) {
    *p++ = '.';
    std::memcpy(p, digits + 1, n - 1);
    p += n - 1;
  }
  *p++ = 'e';
  *p++ = X < 0 ? '-' : '+';
  const int a = X < 0 ? -X : X;
  if (a >= 100) *p++ = static_cast<char>('0' + a / 100);
  std::memcpy(p, kPairs + 2 * (a % 100), 2);
  return p + 2;
}

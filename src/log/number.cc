#include "rolbench/log/number.h"

#include <array>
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

// base^k for k = 0 .. n.
template <class T, int n>
constexpr std::array<T, n + 1> Powers(T base) {
  std::array<T, n + 1> p{};
  p[0] = 1;
  for (int k = 1; k <= n; k++) p[k] = base * p[k - 1];
  return p;
}

// 5^27 is the largest power of 5 below 2^64; 10^22 takes the largest value
// the 128-bit arithmetic holds (below 2^128, about 3.4 · 10^38) to 17 digits.
constexpr int kMaxPow5 = 27;
constexpr int kMaxPow10 = 22;
constexpr auto kPow5 = Powers<uint64_t, kMaxPow5>(5);
constexpr auto kPow10 = Powers<u128, kMaxPow10>(10);

// What an integer part leaves behind: the rest of the exact value below 1.
enum Rest { kNone, kBelowHalf, kHalf, kAboveHalf };

// The integer part of x · 10^s for x = m · 2^e, and its rest: exact, as the
// products and shifts below lose nothing. False where the exact value does
// not fit the 128-bit arithmetic.
bool Scaled(uint64_t m, int e, int s, uint64_t *q, Rest *rest) {
  if (s >= 0) {
    // x · 10^s = m · 5^s · 2^(e + s); m < 2^53 and 5^s < 2^64, so the product fits.
    if (s > kMaxPow5) return false;
    const u128 n = static_cast<u128>(m) * kPow5[s];
    const int shift = e + s;
    if (shift >= 0) {
      // The caller's s keeps the value below 10^18, so nothing is shifted out.
      *q = static_cast<uint64_t>(n << shift);
      *rest = kNone;
      return true;
    }
    const int right = -shift;
    if (right >= 128) return false;
    *q = static_cast<uint64_t>(n >> right);
    const u128 rem = n - (static_cast<u128>(*q) << right);
    const u128 half = static_cast<u128>(1) << (right - 1);
    *rest = rem == 0 ? kNone : rem < half ? kBelowHalf : rem == half ? kHalf : kAboveHalf;
    return true;
  }
  // x / 10^t with x = m · 2^e an integer below 2^128.
  const int t = -s;
  if (t > kMaxPow10 || e < 0 || e > 128 - 53) return false;
  const u128 n = static_cast<u128>(m) << e;
  const u128 p = kPow10[t];
  *q = static_cast<uint64_t>(n / p);
  const u128 rem2 = 2 * (n - static_cast<u128>(*q) * p);
  *rest = rem2 == 0 ? kNone : rem2 < p ? kBelowHalf : rem2 == p ? kHalf : kAboveHalf;
  return true;
}

// q with its last digit dropped into the rest.
void DropDigit(uint64_t *q, Rest *rest) {
  const auto digit = static_cast<int>(*q % 10);
  *q /= 10;
  if (digit == 0) {
    *rest = *rest == kNone ? kNone : kBelowHalf;
  } else if (digit == 5) {
    *rest = *rest == kNone ? kHalf : kAboveHalf;
  } else {
    *rest = digit < 5 ? kBelowHalf : kAboveHalf;
  }
}

// The 8 digits of v < 10^8, first digit in the lowest byte, as numbers 0 to 9
// (not yet characters): each step splits every lane in two in one multiply,
// the quotient by a power of ten as a product and shift exact in that range.
uint64_t Digits8(uint32_t v) {
  const uint64_t x = (v / 10000) | (static_cast<uint64_t>(v % 10000) << 32);
  // Lanes of 32 bits below 10^4: x · 10486 >> 20 is x / 100 there.
  const uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007f0000007full;
  const uint64_t y = hundreds | ((x - hundreds * 100) << 16);
  // Lanes of 16 bits below 100: y · 103 >> 10 is y / 10 there.
  const uint64_t tens = ((y * 103) >> 10) & 0x000f000f000f000full;
  return tens | ((y - tens * 10) << 8);
}

// Stores the 16 bytes of w at p.
void Store16(char *p, u128 w) { std::memcpy(p, &w, 16); }

char *Fallback(char *out, double x) {
  return std::to_chars(out, out + kNumber17Chars, x, std::chars_format::general, 17).ptr;
}

}  // namespace

char *Number_Write17(char *out, double x) {
  // The digits are composed in the bytes of integers, the first digit in the
  // lowest byte: stored whole, they read in order only where that byte comes first.
  if constexpr (std::endian::native != std::endian::little) return Fallback(out, x);
  const auto bits = std::bit_cast<uint64_t>(x);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  // Zero, subnormals, infinities and NaN are rare: the library writes them.
  if (biased == 0 || biased == 0x7ff) return Fallback(out, x);
  const uint64_t m = (bits & ((1ull << 52) - 1)) | (1ull << 52);
  const int e = biased - 1075;  // x = ±m · 2^e with 2^52 <= m < 2^53
  const int e2 = e + 52;        // 2^e2 <= |x| < 2^(e2 + 1)
  // floor(e2 · log10 2) for |e2| < 1650; the decimal exponent is this or one more.
  int X = (e2 * 78913) >> 18;
  uint64_t d = 0;
  Rest rest = kNone;
  if (!Scaled(m, e, 16 - X, &d, &rest)) return Fallback(out, x);
  if (d >= kPow10_17) {
    X++;
    DropDigit(&d, &rest);
  }
  // To the nearest, ties to the even 17th digit.
  d += rest == kAboveHalf || (rest == kHalf && (d & 1) != 0);
  // Rounding up may carry into an 18th digit: 9.99...95 becomes 1.0 · 10^(X + 1).
  if (d == kPow10_17) {
    d = kPow10_16;
    X++;
  }

  // The 17 digits as characters: the first 16 in w (first digit in the
  // lowest byte), the last in last; every store below has a fixed size.
  const uint64_t after = d % kPow10_16;  // the 16 digits after the first
  const uint64_t high = Digits8(static_cast<uint32_t>(after / 100000000));
  const uint64_t low = Digits8(static_cast<uint32_t>(after % 100000000));
  constexpr uint64_t kZeros = 0x3030303030303030ull;
  const u128 w = (d / kPow10_16 + 0x30) | (static_cast<u128>(high + kZeros) << 8) |
                 (static_cast<u128>(low + kZeros) << 72);
  const char last = static_cast<char>((low >> 56) + '0');
  // Trailing zero digits are bytes of zero at the top of low, then of high.
  const int zeros = low != 0 ? std::countl_zero(low) / 8 : 8 + (high != 0 ? std::countl_zero(high) / 8 : 8);
  const int n = 17 - zeros;  // significant digits without trailing zeros

  out[0] = '-';
  char *p = out + (bits >> 63);
  if (X >= 0 && X < 15) {
    // The point after digit X: the digits above it move up one byte.
    const u128 head = (static_cast<u128>(1) << (8 * (X + 1))) - 1;
    Store16(p, (w & head) | (static_cast<u128>('.') << (8 * (X + 1))) | ((w & ~head) << 8));
    p[16] = static_cast<char>(w >> 120);
    p[17] = last;
    return p + (n > X + 1 ? n + 1 : X + 1);
  }
  if (X == 15 || X == 16) {
    Store16(p, w);
    p[16] = X == 15 ? '.' : last;
    p[17] = last;
    return p + (n > X + 1 ? n + 1 : X + 1);
  }
  if (X >= -4 && X < 0) {
    std::memcpy(p, "0.000000", 8);
    Store16(p + 1 - X, w);
    p[17 - X] = last;
    return p + 1 - X + n;
  }
  p[0] = static_cast<char>(w);
  p[1] = '.';
  Store16(p + 2, (w >> 8) | (static_cast<u128>(static_cast<unsigned char>(last)) << 120));
  char *q = p + (n > 1 ? n + 1 : 1);
  q[0] = 'e';
  q[1] = X < 0 ? '-' : '+';
  const int a = X < 0 ? -X : X;
  q[2] = static_cast<char>('0' + a / 100);
  std::memcpy(q + 2 + (a >= 100), kPairs + 2 * (a % 100), 2);
  return q + 4 + (a >= 100);
}

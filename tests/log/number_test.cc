#include "rolbench/log/number.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace {

std::string Written(double x) {
  char buf[kNumber17Chars + 8];
  return std::string(buf, Number_Write17(buf, x));
}

// The C++ library's text of x with 17 significant digits, which is printf's "%.17g".
std::string Library(double x) {
  char buf[64];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 17).ptr);
}

// Texts worked out from each value's exact binary expansion.
TEST(Number, HandWorkedTexts) {
  struct Case {
    double x;
    const char *text;
  };
  const Case cases[] = {
      {0.1, "0.10000000000000001"},        // 0.1000000000000000055511...
      {0.3, "0.29999999999999999"},        // 0.2999999999999999888977...
      {1.0 / 3, "0.33333333333333331"},    // 0.3333333333333333148296...
      {2.0 / 3, "0.66666666666666663"},    // 0.6666666666666666296592...: rounds up
      {1e-5, "1.0000000000000001e-05"},    // 1.0000000000000000818e-05: below 1e-4, exponent form
      {1e-4, "0.0001"},                    // 1.0000000000000000479e-04: the last fixed-form exponent
      {0.001, "0.001"},                    // 1.0000000000000000208e-03
      {0.5, "0.5"},
      {-2.5, "-2.5"},
      {9.5, "9.5"},
      {100, "100"},
      {123.456, "123.456"},                // 123.45600000000000306954...
      {9007199254740992.0, "9007199254740992"},      // 2^53
      {1e16, "10000000000000000"},                   // 17 digits still fixed
      {1e17, "1e+17"},                               // 18 digits: exponent form
      {123456789012345680.0, "1.2345678901234568e+17"},
      {1e21, "1e+21"},
      {1e23, "9.9999999999999992e+22"},              // 99999999999999991611392 rounds up
      // Ties in the 18th digit go to the even 17th: (2^53 - 1) / 4 and (2^53 - 7) / 4.
      {2251799813685247.75, "2251799813685247.8"},
      {2251799813685246.25, "2251799813685246.2"},
      {-2251799813685246.25, "-2251799813685246.2"},
      {1.4551915228366851806640625e-11, "1.4551915228366852e-11"},  // 2^-36, exact
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},  // 2.22507385850720138e-308
      {std::numeric_limits<double>::denorm_min(), "4.9406564584124654e-324"},
      {0.0, "0"},
      {-0.0, "-0"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const Case &c : cases) EXPECT_EQ(Written(c.x), c.text) << Library(c.x);
}

// Around every power of ten, where the decimal exponent changes and the
// rounding may carry into a new digit: 10^k, 9.9999999999999999 · 10^k (which
// rounds to 10^k at 17 digits or stays below it) and their neighbours; and the
// ends of the normal and subnormal ranges.
TEST(Number, DecimalEdgesAsTheLibrary) {
  const auto around = [](double x) {
    double below = x, above = x;
    for (int i = 0; i < 4; i++) {
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, std::numeric_limits<double>::infinity());
      for (double y : {below, above, -below, -above}) EXPECT_EQ(Written(y), Library(y)) << Library(x);
    }
    EXPECT_EQ(Written(x), Library(x));
    EXPECT_EQ(Written(-x), Library(-x));
  };
  for (int k = -325; k <= 308; k++) {
    for (const char *mantissa : {"1", "9.9999999999999999", "9.99999999999999999", "5", "2.5"}) {
      around(std::strtod((std::string(mantissa) + "e" + std::to_string(k)).c_str(), nullptr));
    }
  }
  for (int k = -1074; k <= 1023; k++) around(std::ldexp(1.0, k));
  around(std::numeric_limits<double>::max());
  around(std::numeric_limits<double>::min());
  around(std::numeric_limits<double>::denorm_min());
  around(std::nextafter(std::numeric_limits<double>::min(), 0.0));  // the largest subnormal
}

// Numbers whose exact value ends one digit after the 17th in a 5: x = m / 4
// with m odd and 2^52 <= m < 2^53 has 16 digits before the point and .25 or
// .75 after it, so the 17th digit is rounded to even.
TEST(Number, TiesAsTheLibrary) {
  std::mt19937_64 random(25);
  for (int i = 0; i < 100000; i++) {
    const uint64_t m = (1ull << 52) | (random() & ((1ull << 52) - 1)) | 1;
    const double x = std::ldexp(static_cast<double>(m), -2);
    ASSERT_EQ(Written(x), Library(x));
    // The same digits at other scales: m · 2^k is a tie only for these, but every scale rounds.
    const double y = std::ldexp(static_cast<double>(m), static_cast<int>(random() % 200) - 100);
    ASSERT_EQ(Written(y), Library(y));
  }
}

// Random bit patterns: all exponents alike, and as many again from the
// exponents of everyday numbers (1e-12 to 1e40).
TEST(Number, RandomBitsAsTheLibrary) {
  std::mt19937_64 random(17);
  for (int i = 0; i < 1000000; i++) {
    const double x = std::bit_cast<double>(random());
    ASSERT_EQ(Written(x), Library(x)) << std::bit_cast<uint64_t>(x);
    const uint64_t exponent = 1023 - 40 + random() % 175;
    const double y = std::bit_cast<double>((random() & 0x800fffffffffffffull) | (exponent << 52));
    ASSERT_EQ(Written(y), Library(y)) << std::bit_cast<uint64_t>(y);
  }
}

}  // namespace

#pragma once

// Numbers as text that reads back to the same double: 17 significant
// digits, written the way printf's "%.17g" writes them, only faster.

// Room Number_Write17 needs at out: the longest text ("-1.2345678901234567e-308").
constexpr int kNumber17Chars = 24;

// Writes x at out exactly as std::to_chars(out, out + kNumber17Chars, x,
// std::chars_format::general, 17) does (printf's "%.17g": "0.10000000000000001",
// "100", "1e+17", "-0", "inf"), without a terminating zero, and returns the
// end of the text. out must have room for kNumber17Chars characters; those
// after the text may be overwritten.
char *Number_Write17(char *out, double x);

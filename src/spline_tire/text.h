#pragma once

// Text helpers of the spline-tire library, internal to it: ASCII case
// conversion, comparisons without regard to ASCII case (channel names, unit
// texts, parameter keys and section keywords are all compared so), the
// blank-delimited word splitter of the data lines, and the reading-file
// opener that refuses folders and devices.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tevtext {

inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// True when a and b have the same length and agree without regard to ASCII case.
bool EqualNoCase(std::string_view a, std::string_view b);

// True when a starts with prefix, compared without regard to ASCII case.
bool StartsNoCase(std::string_view a, std::string_view prefix);

// The blank-delimited words of a text (blanks only: tabs never reach here).
std::vector<std::string> Words(std::string_view text);

struct FileCloser {
  void operator()(std::FILE *fp) const { std::fclose(fp); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens a regular file for reading. A folder or a device (which would never
// end or never start delivering lines) is refused like a missing file: null,
// with `reason` set to the text the caller's message names.
FilePtr OpenRegular(const std::string &fileName, const char *&reason);

}  // namespace tevtext

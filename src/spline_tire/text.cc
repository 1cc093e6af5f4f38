/*
 * ASCII-only text comparison and splitting, independent of the locale, and a file opener that
 * checks the file type before it opens.
 */
#include "text.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace tevtext {

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsNoCase(a, b);
}

bool StartsNoCase(std::string_view a, std::string_view prefix) {
  if (a.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(a[i]) != Lower(prefix[i])) return false;
  return true;
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    // Trailing blanks end here; without this test they would add an empty last word.
    if (i >= text.size()) break;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

FilePtr OpenRegular(const std::string &fileName, const char *&reason) {
  struct stat st;
  reason = nullptr;
  // Checked before fopen, which may succeed on a folder or block on a pipe; stat follows links, so
  // a link to a regular file passes.
  if (::stat(fileName.c_str(), &st) != 0) reason = std::strerror(errno);
  else if (S_ISDIR(st.st_mode)) reason = std::strerror(EISDIR);
  else if (!S_ISREG(st.st_mode)) reason = "Not a regular file";
  if (reason) return nullptr;
  FilePtr fp(std::fopen(fileName.c_str(), "r"));
  if (!fp) reason = std::strerror(errno);
  return fp;
}

}  // namespace tevtext

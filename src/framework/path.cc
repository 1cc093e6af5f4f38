/*
 * Builds and splits file paths as plain text, and expresses one path relative to another through
 * std::filesystem. Path_BaseName and Path_FolderPrefix cut a name at the same slash, and
 * Path_RelativeTo uses both to resolve the folder while leaving the file name alone. Only
 * Path_RelativeTo consults the file system.
 */
#include "rolbench/framework/path.h"

#include <filesystem>

namespace {

// Joined paths keep the length of the fixed buffer they were once built in.
constexpr size_t kJoinMax = 4096;

bool IsSep(char c) { return c == '/' || c == '\\'; }

bool IsRooted(const std::string &part) {
  return IsSep(part[0]) || (part.size() > 1 && part[1] == ':');
}

}  // namespace

std::string Path_Join(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string &part : parts) {
    if (part.empty()) continue;
    // A rooted part discards all before it: "a", "/b", "c" gives "/b/c".
    if (IsRooted(part)) {
      out.clear();
    } else if (!out.empty() && out.back() != '/') {
      out += '/';
    }
    for (char c : part) {
      if (IsSep(c)) {
        if (!out.empty() && out.back() == '/') continue;
        c = '/';
      }
      out += c;
    }
  }
  if (out.size() > kJoinMax) out.resize(kJoinMax);
  return out;
}

std::string Path_DirName(const std::string &fname) {
  if (fname == "/") return "/";
  size_t end = fname.size();
  // One trailing separator is dropped first, so "a/b/" gives "a", just as "a/b" does.
  if (end > 0 && IsSep(fname[end - 1])) end--;
  size_t pos = fname.find_last_of("/\\", end == 0 ? 0 : end - 1);
  if (end == 0 || pos == std::string::npos || pos == 0) return ".";
  return fname.substr(0, pos);
}

std::string Path_ToSlash(const std::string &text) {
  std::string out = text;
  for (char &c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string Path_BaseName(const std::string &fname) { return fname.substr(Path_FolderPrefix(fname).size()); }

std::string Path_FolderPrefix(const std::string &fname) {
  // Only '/' counts here, so a path with backslashes needs Path_ToSlash first.
  const size_t pos = fname.rfind('/');
  return pos == std::string::npos ? "" : fname.substr(0, pos + 1);
}

std::string Path_RelativeTo(const std::string &fname, const std::string &folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Folders are resolved (a ".." after a link leaves the link's target); a
  // link that is the file itself stays the name the caller gave.
  auto resolved = [&ec](const std::string &dir) {
    const fs::path p = fs::absolute(dir.empty() ? "." : dir, ec);
    const fs::path r = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : r;
  };
  const fs::path file = resolved(Path_FolderPrefix(fname)) / Path_BaseName(fname);
  // The relative path is empty when the two share no root, such as different drives; the file's
  // absolute path is returned then.
  const fs::path rel = file.lexically_relative(resolved(folder));
  return (rel.empty() ? file : rel).generic_string();
}

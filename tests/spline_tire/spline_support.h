#pragma once

// Test helpers: a capture of the library's messages and a scratch folder.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rolbench/spline_tire/tevtire.h"

// Installs a message function that records every message with its level,
// and clears the error flag; restores "no message function" at the end.
class MsgCapture {
 public:
  struct Entry {
    int level;
    std::string text;
  };

  MsgCapture() {
    current_ = this;
    TevTire_SetMsgFunc(&Record);
    TevTire_ClearErrFlag();
  }
  ~MsgCapture() {
    TevTire_SetMsgFunc(nullptr);
    current_ = nullptr;
  }
  MsgCapture(const MsgCapture &) = delete;
  MsgCapture &operator=(const MsgCapture &) = delete;

  const std::vector<Entry> &entries() const { return entries_; }

  // Number of messages of the level with exactly this text.
  int Count(int level, const std::string &text) const {
    int n = 0;
    for (const Entry &e : entries_)
      if (e.level == level && e.text == text) ++n;
    return n;
  }

  // All texts of one level joined.
  std::string Joined(int level) const {
    std::string s;
    for (const Entry &e : entries_)
      if (e.level == level) s += e.text;
    return s;
  }

  // Texts of the given levels, one per element, in order.
  std::vector<std::string> Texts(int level) const {
    std::vector<std::string> v;
    for (const Entry &e : entries_)
      if (e.level == level) v.push_back(e.text);
    return v;
  }

  void Clear() { entries_.clear(); }

 private:
  static void Record(int level, const char *fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(n > 0 ? n : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, ap);
    current_->entries_.push_back({level, text});
  }

  static inline MsgCapture *current_ = nullptr;
  std::vector<Entry> entries_;
};

// A fresh folder that is removed with its content at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "spline_tire_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  const std::string &path() const { return path_; }
  std::string File(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

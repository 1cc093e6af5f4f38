#pragma once

#include "rolbench/log/log.h"

// Test helper: a capture of the library's messages.

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rolbench/log/log.h"
#include "rolbench/spline_tire/tevtire.h"
#include "support/temp_folder.h"

// A library context on the test's thread whose message function records
// every message with its level; its error flag starts cleared.
class MsgCapture {
 public:
  struct Entry {
    int level;
    std::string text;
  };

  MsgCapture() : context_(&Record) { current_ = this; }
  ~MsgCapture() { current_ = nullptr; }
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

  // The recording message function, for tires that report to this capture.
  static TireMsgFunc Func() { return &Record; }

 private:
  __attribute__((format(printf, 2, 0))) static void Record(int level, const char *fmt, va_list ap) {
    current_->entries_.push_back({level, Log_VFormat(fmt, ap)});
  }

  static inline MsgCapture *current_ = nullptr;
  std::vector<Entry> entries_;
  TevTire_Context context_;
};

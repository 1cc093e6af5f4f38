#pragma once

// Test helpers: a capture of the library's messages, an owner of a library
// tire and the test rig's pose of a tire.

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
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

// Owns a library tire.
struct TireDeleter {
  void operator()(st_Tire *t) const { TireDelete(t); }
};
using TirePtr = std::unique_ptr<st_Tire, TireDeleter>;

// The test rig: camber phi, wheel centre (0, 0, z) with z from the wanted
// load on a straight vertical spring, speed vx, lateral speed vy, wheel
// speed from the rolling radius and the wanted slip.
inline void Rig(st_Tire &t, double fz, double phi, double vx, double vy, double kappa,
         double dt = 1e8) {
  t.R[0] = 1;
  t.R[1] = t.R[2] = t.R[3] = t.R[6] = 0;
  t.R[4] = std::cos(phi);
  t.R[5] = std::sin(phi);
  t.R[7] = -std::sin(phi);
  t.R[8] = std::cos(phi);
  t.whlPos[0] = t.whlPos[1] = 0;
  t.whlPos[2] = (t.rUnloaded - fz / t.cz) * std::cos(phi);
  t.vel[0] = vx;
  t.vel[1] = vy;
  t.vel[2] = 0;
  t.omega[0] = t.omega[1] = t.omega[2] = 0;
  t.rotSpeed = vx * (1 + kappa) / t.rRoll;
  t.dt = dt;
  t.dynamic = 1;
  t.mode = 0;
}

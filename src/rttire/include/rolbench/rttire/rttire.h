#pragma once

// The real-time table tire RTTire: its binary table file and the model that
// interpolates the tables over wheel load and slip in every step.
//
// The binary table file starts with a 180-byte header (magic, identification
// "TEV-TIRE/RT", creator, version 2, description, table kind, five presence
// flags) followed by one table record per present slot, in slot order.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>

#include "rolbench/framework/tire.h"
#include "rolbench/maps/maps.h"

// Table slots of the binary table file. All tables have the wheel load (N) as x1.
enum {
  RTT_Slot0 = 0,    // not evaluated by any part of the system
  RTT_Lateral = 1,  // x2 slip angle (rad), side force with reversed sign (N)
  RTT_Accel = 2,    // x2 longitudinal slip >= 0, longitudinal force (N)
  RTT_Brake = 3,    // x2 longitudinal slip <= 0, longitudinal force (N, negative)
  RTT_Align = 4,    // x2 slip angle (rad), aligning torque (N·m)
  RTT_nSlots = 5,
};

// Table kinds of the binary file header.
enum {
  RTT_KindLinear = 1,  // LinMap2D records
  RTT_KindCubic = 2,   // CubicMap2D records
};

inline constexpr uint32_t RTTire_Magic = 0x88223303;
inline constexpr size_t RTTire_HeaderSize = 180;
inline constexpr uint32_t RTTire_BinVersion = 2;  // version of the binary table file
inline constexpr int RTTire_VersionId = 3;        // newest parameter-set version
inline constexpr int RTTire_CompatVersionId = 2;  // oldest parameter-set version

// One table slot; at most the member of the instance's table kind is set.
struct RTTireTable {
  std::unique_ptr<LinMap2D> lin;
  std::unique_ptr<CubicMap2D> cubic;

  RTTireTable() = default;
  // A copy holds tables of its own, so that two instances share nothing.
  RTTireTable(const RTTireTable &o)
      : lin(o.lin != nullptr ? std::make_unique<LinMap2D>(*o.lin) : nullptr),
        cubic(o.cubic != nullptr ? std::make_unique<CubicMap2D>(*o.cubic) : nullptr) {}
  RTTireTable &operator=(const RTTireTable &o) {
    if (this != &o) *this = RTTireTable(o);
    return *this;
  }
  RTTireTable(RTTireTable &&) = default;
  RTTireTable &operator=(RTTireTable &&) = default;
};

// An RTTire instance; it begins with the common tire parameters.
struct RTTire {
  TireCommon common;           // tire number, side, radii, stiffness, rolling resistance, ...
  int version;                 // parameter-set version, 2 or 3
  int mirrored;                // 1: forces and torques are mirrored for this tire's side
  int tableKind;               // RTT_KindLinear or RTT_KindCubic
  RTTireTable tables[RTT_nSlots];  // slot 0 is released after loading
  double muTable;              // friction coefficient the tables hold for, -
  double inclin2Alpha;         // camber to additional slip angle factor, -
  double inclin2TrqX;          // camber to overturning torque factor, m
  double kLong, kSide, kAlign; // scale factors on Fx, Fy, Tz, -
  double slipState;            // version 2: longitudinal stand-still integrator, -
  double alphaState;           // version 2: lateral stand-still integrator, rad
  double vMinSlip;             // version 2: slip blend speed; version 3: StandStill.vMax, m/s
  double vMinSlipInv;          // 1 / vMinSlip (version 2), s/m
  double vMinAlpha;            // version 2: slip-angle blend speed, m/s
  double vMinAlphaInv;         // 1 / vMinAlpha (version 2), s/m
  double cStandStillLong;      // version 2: longitudinal stand-still gain, 1/m
  double cStandStillSide;      // version 2: lateral stand-still gain, 1/m
  StandStill standStill;       // version 3: stand-still slip record
  double lenLong, lenSide, lenAlign;        // relaxation lengths, m (at least 0.008)
  double frcXState, frcYState, trqZState;   // relaxed Fx, Fy (N) and Tz (N·m) of the previous step
  int standStillMode;          // 2 while the wheel is in the stand-still range, else 0
};

// Reads the binary table file into the instance's slots and sets its table
// kind: 0, or -1 after an EC_Init message (none for an unknown table kind).
// A file without one of the four used tables, or whose record for one does
// not fit in the file, fails with the matching "Missing ..." message.
int RTTire_ReadBinFile(RTTire *rt, const char *path);

// Writes the 180-byte header with the given table kind and presence flags
// (slots in order) in the given byte order; false when the stream failed.
bool RTTire_WriteBinHeader(std::ostream &out, int tableKind, const uint8_t present[RTT_nSlots], ByteOrder order);

// Creates an instance from a version 2 or 3 parameter set; null after EC_Init
// messages. The instance is owned by the kind and released by RTTire_Delete.
void *RTTire_New(tInfo *params, const char *dirName, int tireNo, int side);

// One evaluation step: 0, or -1 (TireIF untouched) for a version other than 2 or 3.
int RTTire_Calc(void *instance, TireIF *tireIF, double dt);

// The kind's Steady: one evaluation with the loads at their relaxed values;
// 1 (nothing changed) where the stand-still slip states apply (on the test
// rig at speed 0), else as RTTire_Calc.
int RTTire_Steady(void *instance, TireIF *tireIF);

// Releases the instance with its stand-still record and tables; null is ignored.
void RTTire_Delete(void *instance);

// A new instance with tables, settings and states of its own equal to the
// given one's, released by RTTire_Delete.
void *RTTire_Copy(const void *instance);

// Registers the kind in class Tire as "RTTireLin" and then as "RTTire"
// (versions 3, compatible 2).
void RTTire_Register();

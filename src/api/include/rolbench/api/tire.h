#pragma once

// Tires for programs that call the system: load any tire kind from a file the
// way the utility probes its input, and evaluate steady states on the test
// rig, one point or many at once. Failures come back as a Status with the
// log's messages, which are not printed.
//
// Axis system and signs (those of the tire interface TireIF): x points
// forward along the wheel heading, y to the left, z up; the wheel load Fz is
// positive when the tire is compressed. Slip is (vRot - vx) / |vx|, positive
// when driving; the slip angle is atan(vy / |vx|), positive for a positive
// lateral speed vy, so that a tire gives a negative side force and a positive
// aligning torque there. Forces act on the wheel at the contact point (N);
// torques are Mx overturning, My rolling resistance, Mz aligning (N·m).
// Angles are in radians.
//
// Calls may run in several threads at once, each with tires of its own: a
// call's messages and error counts are its own (Status), and nothing of a
// call is kept outside the objects it is given. One Tire is used by one
// thread at a time.

#include <memory>
#include <span>
#include <string>

#include "rolbench/api/status.h"
#include "rolbench/framework/tire.h"

namespace rolbench {

// Forward speed of every point unless given, m/s (50 km/h, the scan speed).
constexpr double kDefaultSpeed = 50 / 3.6;

// Registers the system's tire kinds (Linear, RTTireLin, RTTire, TEVTIRE, MF6,
// MF52) once per process; later calls do nothing. Safe from any thread.
void RegisterKinds();

// One operating point of the test rig.
struct SteadyInput {
  double Fz;      // wheel load, N, positive compressed
  double slip;    // longitudinal slip, -: sets the tread speed vRot = (1 + slip) · speed
  double alpha;   // slip angle, rad: sets the lateral speed vy = tan(alpha) · speed
  double camber;  // inclination angle, rad
  double speed;   // forward speed vx, m/s
  double mu;      // road friction factor, -, 1 nominal
};

// The settled result of one point.
struct SteadyOutput {
  double Fx, Fy, Fz;  // forces at the contact point, N (Fz the load as the tire kept it)
  double Mx, My, Mz;  // overturning, rolling-resistance and aligning torque, N·m
  double slip;        // longitudinal slip the tire reports, -
  double alpha;       // slip angle the tire reports, rad
  int evaluations;    // test-rig steps the point took
};

// One loaded tire. The object owns the tire's model and parameter set and
// releases them through the kind when it is destroyed or loads another.
class Tire {
 public:
  Tire();
  ~Tire();
  Tire(Tire &&other) noexcept;
  Tire &operator=(Tire &&other) noexcept;
  Tire(const Tire &) = delete;
  Tire &operator=(const Tire &) = delete;

  // Loads the tire of a file as the utility probes its input: a tire
  // parameter set as it is, a raw TYDEX measurement as a spline tire
  // (TEVTIRE) and a bare tire property file as a Magic Formula 5.2 tire
  // (MF52), both wrapped in memory without writing any file. A tire held
  // before is released first. Codes: -1 the file cannot be read, -2 no
  // registered kind, -3 the kind refused its data.
  Status Load(const std::string &path);

  // True while a tire is loaded.
  bool loaded() const;

  // The registered kind of the loaded tire ("Linear", "RTTire", "TEVTIRE",
  // "MF52", ...), empty when none.
  const std::string &kind() const { return kind_; }

  // The common parameters of the loaded tire, or null.
  const TireCommon *common() const;

  // The steady state at one point with the settle rule of the utility's
  // scans (Fx, Fy within 0.5 N, Mz within 0.02 N·m). Every point starts
  // afresh from zero forces and torques. Codes: -1 the tire reported an
  // error (out then holds the failing step), -4 no tire loaded.
  Status SteadyState(const SteadyInput &in, SteadyOutput *out);

  // The steady states of many points, in order; in and out have the same
  // size. Stops at the first failing point (the message names its index)
  // and leaves the outputs from there on NaN. Codes as SteadyState, -5 when
  // the sizes differ.
  Status SteadyStates(std::span<const SteadyInput> in, std::span<SteadyOutput> out);

  // The slot of the loaded tire, for callers that drive it themselves.
  TireSlot *slot() { return slot_.get(); }

 private:
  void Release();
  int Settle(const SteadyInput &in, SteadyOutput *out, long nErrorRef);

  std::unique_ptr<TireSlot> slot_;
  std::string kind_;
};

}  // namespace rolbench

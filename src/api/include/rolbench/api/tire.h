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

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include "rolbench/api/status.h"
#include "rolbench/framework/tire.h"

namespace rolbench {

// Forward speed of every point unless given, m/s (50 km/h, the scan speed).
constexpr double kDefaultSpeed = 50 / 3.6;

// Codes of the Status a Tire call returns. The values are fixed: callers and
// scripts compare them. Load's are those of Tire_New, which it passes on.
enum TireCode : int {
  kTireOk = TN_Ok,
  kTireUnreadable = TN_Unreadable,    // Load: the file cannot be read, or is a tire property file without its mark
  kTireFailed = -1,                   // SteadyState(s): the tire reported an error
  kTireUnknownKind = TN_UnknownKind,  // Load: no registered kind for the file
  kTireRefused = TN_KindFailed,       // Load: the kind refused its data
  kTireNotLoaded = -4,                // SteadyState(s): no tire loaded
  kTireSizeMismatch = -5,             // SteadyStates: inputs and outputs differ in number
  kTireBadInput = -6,                 // SteadyState(s): a point's input no tire can take (see SteadyInput)
  kTireUnsettled = -7,                // SteadyState(s): a point did not settle within the rig's evaluation cap
};

// Registers the system's tire kinds (Linear, RTTireLin, RTTire, TEVTIRE, MF6,
// MF52) once per process, also when threads call it at once; later calls do
// nothing.
void RegisterKinds();

// One operating point of the test rig. Every field must be finite and keep
// its rule, else the point is refused with kTireBadInput before the tire is
// touched.
struct SteadyInput {
  double Fz;      // wheel load, N, positive compressed; not below 0
  double slip;    // longitudinal slip, -, |slip| at most 100: sets the tread speed vRot = (1 + slip) · speed
  double alpha;   // slip angle, rad, |alpha| below pi/2: sets the lateral speed vy = tan(alpha) · speed
  double camber;  // inclination angle, rad, |camber| below pi/2
  double speed;   // forward speed vx, m/s (at 0, where the slip is undefined, the rig refuses the point)
  double mu;      // road friction factor, -, 1 nominal; above 0
  double pressure = 0;  // inflation pressure, Pa: 0 the tire's own; another value only for a Magic Formula 6.1 or
                        // 6.2 tire, and above 0 there. It holds for this point only.
};

// The settled result of one point.
struct SteadyOutput {
  double Fx, Fy, Fz;  // forces at the contact point, N (Fz the load as the tire kept it)
  double Mx, My, Mz;  // overturning, rolling-resistance and aligning torque, N·m
  double slip;        // longitudinal slip the tire reports, -
  double alpha;       // slip angle the tire reports, rad
  int evaluations;    // test-rig steps the point took
};

// A parameter's value: the number where its text is one in the decimal syntax
// of parameter files, else the text (the lines of a text key joined by '\n').
using ParamValue = std::variant<double, std::string>;

// Parameters by name, in byte-wise order of the names.
using ParamMap = std::map<std::string, ParamValue, std::less<>>;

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
  // before is released first. Codes: kTireUnreadable, kTireUnknownKind,
  // kTireRefused.
  Status Load(const std::string &path);

  // True while a tire is loaded.
  bool loaded() const;

  // The registered kind of the loaded tire ("Linear", "RTTire", "TEVTIRE",
  // "MF52", ...), empty when none.
  const std::string &kind() const { return kind_; }

  // The common parameters of the loaded tire, or null.
  const TireCommon *common() const;

  // The loaded tire's parameters, empty when none is loaded:
  // - every key of its parameter set as the kind left it (a Magic Formula
  //   tire's holds the property file's keys under their prefixes, such as
  //   "Long.PCX1" with the text of the file, and the common keys New wrote);
  // - for a Magic Formula tire the coefficients its equations use, by their
  //   property-file names ("FNOMIN", "PCX1", "LMUX", ...; MF_GetCoefficients),
  //   and figures derived from them at FNOMIN, zero camber and (6.x) the
  //   tire's own pressure:
  //     "SlipStiffness"       longitudinal slip stiffness Kxκ, N (per unit slip)
  //     "CorneringStiffness"  cornering stiffness Kyα, N/rad (with the sign of PKY1, usually
  //                           negative: a positive slip angle gives a negative side force)
  //     "LongFrc.Length"      longitudinal relaxation length, m
  //     "SideFrc.Length"      lateral relaxation length, m
  //   (the relaxation lengths a conversion gives the table tire);
  // - "KinRollRadius", for every kind the kinematic rolling radius of the
  //   common parameters, m (a Magic Formula tire's effective rolling radius
  //   at FNOMIN, with the six significant digits New wrote).
  // A coefficient or figure replaces a parameter-set key of the same name.
  ParamMap Parameters() const;

  // The steady state at one point with the settle rule of the utility's
  // scans (Fx, Fy within 0.5 N, Mz within 0.02 N·m). Every point starts
  // afresh from zero forces and torques. Codes: kTireFailed the tire
  // reported an error, gave a force or torque that is not finite, or the
  // speed is 0 where the slip is undefined (out then holds the failing step),
  // kTireUnsettled (out holds the last step), kTireNotLoaded, kTireBadInput
  // (out NaN).
  Status SteadyState(const SteadyInput &in, SteadyOutput *out);

  // The steady states of many points, in order; in and out have the same
  // size. Each equals SteadyState's within 1e-12 relative: a Magic Formula
  // tire evaluates its points at the tire's own pressure several at a time on
  // the processor's vector lanes. Every input is checked first (see SteadyInput): a refused one
  // fails the call before any point is evaluated, all outputs NaN, with a
  // message naming the field and the point's index. Else stops at the first
  // failing point and leaves the outputs after it NaN. With more than one
  // point the message names the failing point's index; failed, when not
  // null, gets that index, or in.size() when no point failed (also for
  // kTireNotLoaded and kTireSizeMismatch). No call changes what later calls
  // give: the tire's own pressure is the same after the call as before, and
  // a tire whose point failed or did not settle is made anew from its
  // parameter set. Codes as SteadyState, kTireSizeMismatch when the sizes
  // differ.
  Status SteadyStates(std::span<const SteadyInput> in, std::span<SteadyOutput> out, size_t *failed = nullptr);

  // The slot of the loaded tire, for callers that drive it themselves.
  TireSlot *slot() { return slot_.get(); }

 private:
  void Release();
  // Replaces the tire by a fresh one made from its parameter set, so that no
  // state a failed point left reaches a later call.
  void Renew();
  int Settle(const SteadyInput &in, SteadyOutput *out, long nErrorRef);
  // True when the loaded tire is a Magic Formula one (its instance is an MF_New one).
  bool magicFormula() const;
  // The inflation pressure the loaded tire runs at, Pa; 0 for a kind without one.
  double ownPressure() const;

  std::unique_ptr<TireSlot> slot_;
  std::string kind_;
};

}  // namespace rolbench

#pragma once

// The test rig every part of the system drives a tire with: one step hands
// imposed speeds, camber and load to the kind's Calc with a time step long
// enough for every lag to settle, and the steady-state loop repeats the step
// until the forces stop moving. Scans, the timing run and the conversion
// share it; each keeps its own tolerances.

#include <string>

#include <cstddef>
#include <vector>

#include "rolbench/framework/tire.h"

// The system's factors between degrees and radians (printed and typed angles).
constexpr double kDegToRad = 0.017453292;
constexpr double kRadToDeg = 57.29577951;

// Time step of a test-rig call, s: every lag of every kind settles in one call.
constexpr double kRigStep = 1e8;

// "Previous" value of a channel before the first evaluation of a point: no
// real force or torque comes near it, so the first evaluation never counts as settled.
constexpr double kRigNotSettled = 1e38;

// Evaluations of one steady state before the last result is taken as it is.
constexpr int kRigMaxEvaluations = 10000;

// A grid count as a whole number: truncated, NaN gives 0, values beyond the
// int range saturate.
int Rig_Count(double n);

// Inputs of a test-rig step, in the frame of TireIF.
struct RigInput {
  double vx;      // longitudinal wheel speed over the road, m/s
  double vy;      // lateral wheel speed over the road, m/s
  double vRot;    // circumferential tread speed, m/s
  double camber;  // inclination angle, rad
  double muRoad;  // road friction factor, –
};

// State carried from one step to the next: the load goes in as Frc[2], the
// forces and torques come back and seed the following step.
struct RigState {
  double Frc[3];  // Fx, Fy, Fz at the contact point, N; Fz is the imposed wheel load
  double Trq[3];  // Tx, Ty, Tz, N·m
  double slip;    // longitudinal slip the tire reported, –
  double alpha;   // slip angle the tire reported, rad
};

// Settling tolerances of a steady state.
struct RigTolerance {
  double frc;  // of Fx and Fy, N
  double trq;  // of Tz, N·m
};

// Settling tolerances of the scans, the point evaluations and the library's
// steady states.
inline constexpr RigTolerance kScanTolerance{0.5, 0.02};

// Settling tolerances of a table point of the conversion and of its check.
inline constexpr RigTolerance kConvertTolerance{1.0, 0.05};

// The rig input of an operating point: forward speed vx, the lateral speed
// tan(alpha) · vx (exactly 0 at alpha 0, where tan(-0) would give -0) and
// the tread speed (1 + slip) · vx.
RigInput Rig_Input(double speed, double slip, double alpha, double camber, double muRoad);

// One grid axis: node k of n is min + k · (max − min) / max(1, n − 1).
struct GridAxis {
  int n;       // number of nodes
  double min;  // first node (unit of the axis)
  double max;  // last node
};

// Node k of the axis.
double GridAxis_Node(const GridAxis &a, int k);

// What a steady state leaves besides the state itself.
struct RigSettled {
  int evaluations;  // steps taken
  double Frc[3];    // forces of the evaluation before the last, N (kRigNotSettled after one step)
  double Trq[3];    // torques of the evaluation before the last, N·m
};

// One step: advances *simTime (may be null) by kRigStep, clears the slot's
// TireIF, fills it from the input and the state, calls the kind's Calc with
// phase TP_TestRig and copies forces, torques, slip and slip angle back.
// Returns Calc's result, or -1 (state untouched) when the slot holds no tire.
int Rig_Step(TireSlot *slot, const RigInput &in, RigState *st, double *simTime);

// The operating point of a rig input at the load Fz as a user reads it
// ("Fz 6000 N, slip 0.1, slip angle 2 deg, camber 0 deg, speed 16.6 m/s").
std::string Rig_PointText(const RigInput &in, double Fz);

// A kind with a Steady entry is evaluated once, through it, at its relaxed
// state (one evaluation; its values stand as their own evaluation before).
// Where Steady declines, and for every other kind, the rig steps until each
// of Fx, Fy (tolerance tol.frc) and Tz (tol.trq) is settled:
// its change is below the tolerance and the distance still to go, estimated
// from the ratio r of successive changes as |change| · r / (1 − r), is below a
// tenth of it (unbounded when r >= 1, or before two changes are known, unless
// the change is exactly 0); the steps after the first hand the kind the
// record the step before left, with the in/out fields back at the rig's
// values, as Rig_Step would fill it. Returns 0 when settled (or evaluated
// directly); 1 after kRigMaxEvaluations
// steps without settling (a warning names the point; the state holds the last
// values); -1 at once, with an error naming the point, when vx is 0 (the slip
// is undefined there) or a step gives a force or torque that is not finite,
// and as soon as the log's error count differs from nErrorRef (the state then
// holds the failing step's values). settled may be null.
int Rig_SteadyState(TireSlot *slot, const RigInput &in, RigState *st, const RigTolerance &tol, long nErrorRef,
                    double *simTime, RigSettled *settled);

// Columns of many independent test-rig points for Rig_SteadyMany: set the
// inputs of points 0 to n − 1, read their results after.
struct RigPoints {
  std::vector<double> vx, vy, vRot, camber, muRoad, Fz;  // inputs, as RigInput (m/s, rad, –) and the load, N
  std::vector<double> Fx, Fy, Mx, My, Mz, slip, alpha;  // results, N, N·m, –, rad

  // Room for n points (the inputs as they were up to the old size).
  void Resize(size_t n);
  // Point i of the rig input and the wheel load, N.
  void Set(size_t i, const RigInput &in, double load);
  size_t size() const { return vx.size(); }
};

// The steady states of all points of p at once through the kind's
// SteadyMany, each as Rig_SteadyState would give it from its direct
// evaluation. Returns 0 with every result finite and the log's error count
// still nErrorRef; 1 when the kind has no SteadyMany, declines, or a result
// is not finite or an error was logged: then nothing is reported and the
// caller takes the points one by one through Rig_SteadyState, which does.
int Rig_SteadyMany(TireSlot *slot, RigPoints *p, long nErrorRef);

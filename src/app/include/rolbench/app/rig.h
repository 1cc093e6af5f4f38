#pragma once

// The utility's test rig: single evaluations of the loaded tire at imposed
// load, speeds and camber, the steady-state loop over them, the scans that
// write column files, and the timing run.

// Test-rig state, process-wide and zeroed at start; what a step does not set
// keeps the value the previous step left.
struct RigPoint {
  double muRoad;      // road friction handed to the tire, –
  double camber;      // camber input, rad
  double slip;        // wanted longitudinal slip (sets vRot), –
  double alpha;       // wanted slip angle (sets vy), rad
  double SlipOut;     // longitudinal slip reported by the tire, –
  double AlphaOut;    // slip angle reported by the tire, rad
  double Frc[3];      // Fx, Fy, Fz at the contact point, N; Fz is the wheel load handed in
  double FrcPrev[3];  // Frc of the previous evaluation, N
  double Trq[3];      // Tx, Ty, Tz, N·m
  double TrqPrev[3];  // Trq of the previous evaluation, N·m
  double vRot;        // circumferential tread speed, m/s
  double vx;          // longitudinal wheel speed over ground, m/s
  double vy;          // lateral wheel speed over ground, m/s
  int ixCamber;       // index of the current camber
  int ixFLoad;        // index of the current wheel load
  int ixSlip;         // index of the current slip
  int ixAlpha;        // index of the current slip angle
};

extern RigPoint Rig;

// One test-rig step of the utility's tire: advances the simulation time by
// 1e8 s, hands the rig state to the kind's Calc with that time step and
// copies forces, torques, slip and slip angle back. Returns Calc's result, or
// -1 when no tire is loaded.
int Rig_Evaluate();

// Evaluates at the current inputs until Fx, Fy change by less than 0.5 N and
// Tz by less than 0.02 N·m, at most 10000 times. Returns 0, or -1 as soon as
// the log's error count differs from nErrorRef.
int Rig_SteadyState(long nErrorRef);

// The scan of the current mode (two-dimensional for UM_Scan, the grid for
// UM_ScanGrid); writes the scan files, or standard output for a file that
// cannot be opened, and stops at the first error the tire reports.
void Scan_Run();

// The timing run: evaluates the tire once per 1 ms of the simulated time
// Settings.PerfCount and writes the three STAT lines, or none when the tire
// reports an error.
void Perf_Run();

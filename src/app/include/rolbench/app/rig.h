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
  double Trq[3];      // Tx, Ty, Tz, N·m
  double vRot;        // circumferential tread speed, m/s
  double vx;          // longitudinal wheel speed over ground, m/s
  double vy;          // lateral wheel speed over ground, m/s
  int ixCamber;       // index of the current camber
  int ixFLoad;        // index of the current wheel load
  int ixSlip;         // index of the current slip
  int ixAlpha;        // index of the current slip angle
};

extern RigPoint Rig;

// One test-rig step (Rig_Step) of the utility's tire at the rig state,
// advancing the program's simulation time; forces, torques, slip and slip
// angle come back into the rig state. Returns Calc's result, or -1 when no
// tire is loaded.
int Rig_Evaluate();

// The test rig's steady state (Rig_SteadyState of the framework) of the
// utility's tire at the rig state, with the scans' tolerances 0.5 N for Fx,
// Fy and 0.02 N·m for Tz. Returns 0, or -1 as soon as the log's error count
// differs from nErrorRef.
int Rig_SteadyState(long nErrorRef);

// The scan of the current mode (two-dimensional for UM_Scan, the grid for
// UM_ScanGrid); writes the scan files and stops at the first error the tire
// reports or at the first file that cannot be created.
void Scan_Run();

// The point evaluation: one steady state per row of the points file
// Util.EvalInFName (CSV with the columns Fz [N], kappa, alpha [rad], gamma
// [rad] in any order, optional Vx [m/s], default the scan speed, and p [Pa],
// default the tire's pressure); writes the input columns and Fx, Fy, Fz, Mx,
// My, Mz with 17 significant digits to the -of file through a temporary file,
// so the file appears whole or not at all. A malformed row, an output that is
// a file the run read, or one that cannot be a regular file is an EC_General
// error, and nothing is written.
void Eval_Run();

// The timing run: evaluates the tire once per 1 ms of the simulated time
// Settings.PerfCount and writes the three STAT lines, or none when the tire
// reports an error.
void Perf_Run();

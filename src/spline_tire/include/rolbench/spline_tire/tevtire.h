#pragma once

// TevTire, the spline-tire library: library-wide message output, error flag
// and the exception that stands for ending the process. The library never
// writes to the log; it reports through a message function the caller
// supplies, with the numeric levels below.

#include <cstdarg>

// Message levels of the library.
enum {
  TM_Info = 0,       // information line
  TM_Fragment = 1,   // text fragment without line end
  TM_Message = 2,    // message
  TM_Warning = 100,  // warning
  TM_Fatal = 101,    // fatal error
  TM_Error = 200,    // error
};

// Receives every message of the library: level, printf format and arguments.
using TireMsgFunc = void (*)(int level, const char *fmt, va_list ap);

// Thrown where the library ends the process (unreadable measurement files, a
// block without force channel, a failed fitting ladder), after its fatal
// message. The program's main catches it and finishes its end of run (removes
// its temporary files, flushes the log) before it exits with `status` (1).
struct st_Exit {
  int status;  // exit status of the process
};

// Sets the message function for the whole library; null drops all messages.
void TevTire_SetMsgFunc(TireMsgFunc func);

// The message function set last, or null.
TireMsgFunc TevTire_GetMsgFunc();

// Hands a message to the message function, when one is set.
void TevTire_Msg(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// The library's own printer on standard output: levels above 1 get an empty
// line and a title line ("WARNING of TevTire:" ...) before the text, levels
// of 2 and above an empty line after it; level 1 text is written unchanged.
void TevTire_Print(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// The library's error flag: 0, or 101 after a reading step found a fault
// (tabs, blanks in channel names, unknown units) that refuses the tire.
int TevTire_ErrFlag();
void TevTire_SetErrFlag(int value);
void TevTire_ClearErrFlag();

// Throws st_Exit with the status; the fatal message has been given before.
[[noreturn]] void TevTire_Exit(int status);

// Private state of a tire (road, shared model, relaxation, out-of-range report).
struct st_TireState;

// A road point found for a query point: road point and normal (environment
// frame), friction, road coordinate, road slopes sx and sy, on-road flag.
struct st_RoadPoint {
  double point[3];
  double normal[3];
  double mu;
  double sRoad;
  double sx, sy;
  int onRoad;
};

// A caller's road: fills `out` for the query point; returns 0 on success.
using TireRoadFunc = int (*)(void *handle, const double query[3], st_RoadPoint *out);

// Contact hook, called after the vertical force: time (s), vx (m/s),
// deflection (m), compression speed (m/s), the side-slip angle, longitudinal
// slip and vertical force to adjust, and the tire's private state.
using TireContactHook = void (*)(double time, double vx, double deflection, double vzNeg,
                                 double *alpha, double *kappa, double *fz, st_TireState *state);

// Step modes of TireCalc (st_Tire::mode); any other value is a normal step.
enum {
  TCM_Normal = 0,    // a normal step (4 is one, too)
  TCM_Reset = 3,     // clears forces, torques, time and slip states, then a normal step
  TCM_Prepare = 12,  // clears as TCM_Reset; computes the vertical force only
};

// One tire: inputs set by the caller, results of the last TireCalc. Vectors
// are (x, y, z), matrices 3 x 3 row by row.
struct st_Tire {
  st_TireState *state;       // private state (owned)
  void *roadHandle;          // handle passed to the road function (road mode 2)
  void *roadHandle2;         // handle of the TYDEX road (road mode 1)
  const double *thirdInput;  // &incl, or &addParam when the model's third input is that
  int dynamic;               // 1: slip and relaxation states advance; 0: only read
  double dt;                 // time step, s
  double time;               // time, s (contact hook only)
  int mode;                  // TCM_*: TCM_Normal (or 4), TCM_Reset, TCM_Prepare
  int tireNo;                // number in the out-of-range report
  double whlPos[3];          // wheel centre, environment frame, m
  double R[9];               // wheel rotation matrix: column 1 spin axis, column 2 vertical
  double vel[3];             // wheel-centre velocity in the coordinates of R, m/s
  double omega[3];           // carrier angular velocity in the coordinates of R, rad/s
  double rotSpeed;           // wheel rotation speed, rad/s
  double addParam;           // additional parameter (third input of such models)
  double KF[3], PtF[3];      // intermediate vectors K F and P^T F, N
  double FrcWhl[3];          // forces in the wheel frame E^T K F: Fx, Fy, Fz, N
  double Frc[3];             // contact forces F in the contact frame, N
  double FrcGlob[3];         // force vector R^T K F, N
  double KM[3], PtM[3];      // intermediate vectors K M and P^T M, N m
  double TrqWhl[3];          // torques about the wheel centre, wheel frame, P^T (M - r x F), N m
  double Trq[3];             // contact torques M in the contact frame, N m
  double TrqGlob[3];         // torque vector R^T K M, N m
  double slip, slipState;    // longitudinal slip and its stand-still state, -
  double alpha, alphaState;  // side-slip angle and its stand-still state, rad
  double incl;               // inclination angle of the wheel plane to the road normal, rad
  int onRoad;                // 1 on the road, 0 off it
  double mu;                 // road friction at the contact point (caller's value on the flat road)
  double sRoad;              // road coordinate, m
  double CPoint[3];          // contact point, environment frame, m
  double RoadNormal[3];      // road normal, environment frame
  double rUnloaded;          // OVALLDIA / 2, m
  double rRoll;              // KROLRAD, m
  double rLoaded;            // loaded radius -r_z, m
  double rContact[3];        // contact vector r = K^T (contact point - wheel centre), m
  double nomWidth;           // NOMWIDTH, m
  double aspRatio;           // ASPRATIO, -
  double deflOffset;         // added to the deflection, m (0)
  double cz, dz;             // vertical stiffness ITVS (N/m) and damping ITVD (N s/m)
};

// Tire data for a caller; SI units. Ranges are (minimum, maximum) of the four
// characteristics (longitudinal force, lateral force, aligning torque, camber
// torque); minimum above maximum for an absent characteristic or input.
struct st_TireData {
  double NOMDIAME, RIMDIAM, RIMWIDTH;  // m
  char IDENTITY[128];                  // tyre identity
  char PARTNUM[128];                   // tyre part number
  double OVALLDIA, ASPRATIO, NOMWIDTH;  // m, -, m
  double INFLPRES;                     // Pa
  double INTYTEMP, AMBITEMP;           // K
  double KROLRAD;                      // m
  double ITRLLO, ITRLLA;               // relaxation lengths, m
  double ITSSCLO, ITSSCLA;             // stand-still slip coefficients
  double ITRORETL;                     // rolling resistance torque/load, m
  double ITTIROMY;                     // friction coefficient of the measurement
  double ITRFZTX, ITLFYTZ;             // lateral radius for Mx, length for Mz, m
  double ITVS, ITVD;                   // N/m, N s/m
  double loadRange[4][2];              // wheel load, N
  double slipRange[4][2];              // longitudinal slip (-) or side-slip angle (rad)
  double thirdRange[4][2];             // inclination angle (rad) or additional parameter
};

// The most files the tyre pool holds.
constexpr int kTyrePoolSize = 255;

// Creates a tire from a measurement or model file. The model of a file is
// read once and shared by all tires of that file name. Sets the library's
// message function and contact hook and clears the error flag. Without a
// road handle the tire uses the flat road. Returns null (after a fatal
// message) when the file yields no model or a reading step set the error
// flag; the measurement reader and the fitting ladder may end the process
// (st_Exit). The caller owns the tire until TireDelete.
st_Tire *TireCreateMeas(const char *fileName, void *roadHandle, TireRoadFunc roadFunc,
                        void *roadHandle2, TireRoadFunc tydexRoad, TireMsgFunc msgFunc,
                        TireContactHook contactHook);

// One step of the tire: road contact, slips, forces and torques into the
// record. Returns 0, the library's error flag when it is set, or -1 without
// tire.
int TireCalc(st_Tire *tire);

// Fills `data` (zeroed first) from the tire's model: 0, 1 without tire, 2
// without record.
int TireGetData(const st_Tire *tire, st_TireData *data);

// Releases the tire and its private state; the model goes when its last
// tire goes. Null is ignored.
void TireDelete(st_Tire *tire);

// Number of files in the tyre pool.
int TirePoolCount();

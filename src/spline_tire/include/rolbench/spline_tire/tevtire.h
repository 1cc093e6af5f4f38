#pragma once

// TevTire, the spline-tire library: message output, error flag and the
// exception that stands for ending the process. The library never writes to
// the log; it reports through a message function the caller supplies, with
// the numeric levels below. It holds no run state of the process: messages
// and the error flag belong to the call that gives and raises them (its
// context on the calling thread), a tire keeps its own message function and
// contact hook, and the tyre pool may be used from several threads at once.

#include <cstdarg>
#include <vector>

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
// It is called on the thread of the call that gives the message.
using TireMsgFunc = void (*)(int level, const char *fmt, va_list ap);

// Thrown where the library ends the process (unreadable measurement files, a
// block without force channel, a failed fitting ladder), after its fatal
// message. The program's main catches it and finishes its end of run (removes
// its temporary files, flushes the log) before it exits with `status` (1).
struct st_Exit {
  int status;  // exit status of the process
};

struct st_Msg;

// The context of one call of the library on the calling thread: while it
// lives, the library's messages on this thread go to its message function
// (null drops them) and the error flag the library raises and reads there is
// its own, 0 at the start. Contexts nest: the one made last on a thread is in
// force until it ends, then the one before it again. A context stays on the
// thread that made it and ends there, the last made first. TireCreateMeas and
// TireCalc make their own; a caller of the library's readers makes one.
class TevTire_Context {
 public:
  explicit TevTire_Context(TireMsgFunc func);
  ~TevTire_Context();
  TevTire_Context(const TevTire_Context &) = delete;
  TevTire_Context &operator=(const TevTire_Context &) = delete;

  // The error flag raised in this context: 0, or 101 (see TevTire_ErrFlag).
  int ErrFlag() const { return errFlag_; }

 private:
  friend class TevTire_MsgBuffer;
  friend struct TevTire_ContextAccess;
  // A context that keeps its messages in `kept` instead of handing them on.
  TevTire_Context(TireMsgFunc func, std::vector<st_Msg> *kept);

  TireMsgFunc func_;
  std::vector<st_Msg> *kept_;  // null: messages go to func_
  int errFlag_ = 0;
  TevTire_Context *outer_;     // the context in force before this one on the thread
};

// Hands a message to the context in force on this thread; without one it is dropped.
void TevTire_Msg(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// The library's own printer on standard output: levels above 1 get an empty
// line and a title line ("WARNING of TevTire:" ...) before the text, levels
// of 2 and above an empty line after it; level 1 text is written unchanged.
// Each message is written with one call, so messages of several threads do
// not mix within a message.
void TevTire_Print(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// The error flag of the context in force on this thread: 0, or 101 after a
// reading step found a fault (tabs, blanks in channel names, unknown units)
// that refuses the tire; 0 without context.
int TevTire_ErrFlag();

// Raises the error flag of the context in force on this thread; without one
// it is dropped.
void TevTire_SetErrFlag(int value);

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
  double time;               // time, s, set by the caller (contact hook only)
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

// The most files the tyre pool holds, reads under way included.
constexpr int kTyrePoolSize = 255;

// Creates a tire from a measurement or model file. The model of a file is
// read once and shared by all tires of that file name alive at the time,
// also when they are created on several threads at once (a creator that asks
// for a file being read waits for that read). The messages of the creation
// and of the tire's steps go to `msgFunc` (null drops them); the contact hook
// (null: none) is the tire's. Without a road handle the tire uses the flat
// road. Returns null (after a fatal message) when the file yields no model,
// or when a reading step raised the error flag (the model is then not
// shared); the measurement reader and the fitting ladder may end the process
// (st_Exit). The caller owns the tire until TireDelete.
st_Tire *TireCreateMeas(const char *fileName, void *roadHandle, TireRoadFunc roadFunc,
                        void *roadHandle2, TireRoadFunc tydexRoad, TireMsgFunc msgFunc,
                        TireContactHook contactHook);

// One step of the tire: road contact, slips, forces and torques into the
// record. Returns 0, the error flag raised in the step, or -1 without tire.
// Tires may step on several threads at once, each tire on one at a time.
int TireCalc(st_Tire *tire);

// Fills `data` (zeroed first) from the tire's model: 0, 1 without tire, 2
// without record.
int TireGetData(const st_Tire *tire, st_TireData *data);

// Releases the tire and its private state; the model goes when its last
// tire goes. Null is ignored. Any thread may release any tire.
void TireDelete(st_Tire *tire);

// Number of files whose models the tyre pool holds (reads under way not counted).
int TirePoolCount();

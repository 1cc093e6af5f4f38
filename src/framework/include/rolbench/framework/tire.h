#pragma once

// Tire model framework: the registry of model kinds, the per-step interface
// record TireIF, the slot that holds one tire, tire creation from a parameter
// file, the common tire parameters and the stand-still slip computation.

#include <cstddef>
#include <optional>
#include <string>

#include "rolbench/infofile/infofile.h"

// Model classes of the registry; this system registers only tires.
enum {
  MC_Tire = 10,
};

// Values of TireIF::phase.
enum TirePhase {
  TP_Idle = 0,             // idle, or no defined simulation phase
  TP_Init = 1,             // initialisation
  TP_PrepModel = 2,        // model preparation
  TP_PrepOrientation = 3,  // orientation preparation
  TP_PrepWhlPlane = 4,     // wheel-plane preparation
  TP_PrepWhlRoad = 5,      // wheel-on-road preparation
  TP_Sim = 6,              // running simulation
  TP_End = 7,              // end of simulation
  TP_TestRig = 8,          // stand-alone test-rig evaluation; the only phase this system uses
};

// Side value of a left tire; every other value is a right tire.
enum { TS_Left = 1 };

// Per-step record between a caller and a tire kind. SI units throughout
// (m, m/s, rad, rad/s, N, N·m); "in" fields are set by the caller before
// Calc, "out" fields by Calc.
struct TireIF {
  double vx;        // in: longitudinal wheel speed over the road, m/s, positive forward
  double vy;        // in: lateral wheel speed over the road, m/s; positive gives positive alpha
  double vz;        // in: third speed component, m/s; always 0, read by no kind
  double vRot;      // in/out: circumferential tread speed, m/s (spin rate times rolling radius)
  double camber;    // in/out: inclination angle, rad
  double muRoad;    // in: road friction factor, 1 = nominal
  double omega;     // in: wheel spin rate, rad/s
  double Frc[3];    // in/out: force at the contact point, N: Fx (out), Fy (out), Fz wheel load (in, positive compressed)
  double Trq[3];    // out: torques, N·m: Tx overturning, Ty rolling resistance, Tz aligning
  double slip;      // out: longitudinal slip of this step, dimensionless
  double alpha;     // out: side-slip angle of this step, rad
  double rRoll;     // out: effective rolling radius, m
  double WhlPos[3];      // in: wheel position in the environment frame, m
  double WhlVel[3];      // in: wheel velocity in the WhlRot frame, m/s
  double WhlOmega[3];    // in: wheel angular velocity in the WhlRot frame, rad/s
  double WhlRot[3][3];   // in: wheel orientation matrix (environment from wheel frame)
  double FrcGlob[3];     // out: force in the environment frame, N (spline tire only)
  double TrqGlob[3];     // out: torque in the environment frame, N·m (spline tire only)
  double trqArm;         // in/out: lever of the load- and speed-proportional rolling-resistance torque, m
  double sRoad;          // out: road path coordinate of the contact point, m (spline tire only)
  int onRoad;            // out: 1 while the contact point lies on the road (spline tire only)
  double CPoint[3];      // out: contact point in the environment frame, m (spline tire only)
  double CPointRel[3];   // out: contact point relative to WhlPos, m (spline tire only)
  double RoadNormal[3];  // out: road normal, environment frame (spline tire only)
  int phase;             // in: TirePhase of the step
  double TrqRef[3];      // in: reference point for carrying TrqGlob over, m (spline tire only)
};

// Entry points of a tire kind. The instance a kind's New returns is owned by
// the kind and released only by its Delete; its first member is a TireCommon.
using TireNewFunc = void *(*)(tInfo *params, const char *dirName, int tireNo, int side);
using TireCalcFunc = int (*)(void *instance, TireIF *tireIF, double dt);
using TireDeleteFunc = void (*)(void *instance);
using TireOnNewFunc = void (*)(void *instance);
using TireSteadyFunc = int (*)(void *instance, TireIF *tireIF);
using TireCopyInstanceFunc = void *(*)(const void *instance);

// Columns of many test-rig points for a kind's SteadyMany, n each: the
// inputs as the rig fills TireIF (vx, vy, vRot, camber, muRoad, the wheel
// load Frc[2]), the outputs as it reads it back (Frc[0], Frc[1], Trq, slip, alpha).
struct TirePoints {
  size_t n;
  const double *vx, *vy, *vRot, *camber, *muRoad, *Fz;  // m/s, m/s, m/s, rad, –, N
  double *Fx, *Fy, *Mx, *My, *Mz, *slip, *alpha;       // N, N, N·m, N·m, N·m, –, rad
};
using TireSteadyManyFunc = int (*)(void *instance, const TirePoints *points);

// The record a tire kind registers.
struct TireModel {
  long VersionId;            // highest version of the kind (<= 0 is taken as 1)
  long CompatVersionId;      // lowest compatible version (<= 0 is taken as VersionId)
  TireNewFunc New;           // creates an instance; null on failure (the kind reports); mandatory
  TireCalcFunc Calc;         // one evaluation step; 0 success, negative failure
  TireDeleteFunc Delete;     // releases an instance
  TireOnNewFunc OnNew;       // optional: called with null at registration and with each new instance
  // Optional, for a kind whose test-rig steady state needs no repeated steps:
  // one evaluation of the filled TireIF with every lag at its target, as Calc
  // would settle to. 0 success, 1 when this point needs the repeated steps
  // (stand-still; nothing was changed), negative failure.
  TireSteadyFunc Steady;
  // Optional, for a kind with Steady: the steady states of many independent
  // points at once, each as Steady would give it (within 1e-12 relative), the
  // instance left as after Steady on the last point. 0 success, 1 when a
  // point needs Steady or the repeated steps (nothing was changed), negative failure.
  TireSteadyManyFunc SteadyMany;
  // Optional: a new instance equal to the given one in every coefficient and
  // state (released by Delete), or null when it cannot be made; it only reads
  // the given instance, which other threads may be reading too.
  TireCopyInstanceFunc Copy;
  long OwnContact;           // 1 when the kind computes wheel load and road contact itself
};

// The check each kind puts beside its instance record: the record begins with
// its TireCommon, so that the framework and the utility may read the common
// parameters through the instance pointer.
#define TIRE_COMMON_FIRST(Record, member) \
  static_assert(offsetof(Record, member) == 0, #Record " must begin with its TireCommon")

// Common parameters at the head of every tire instance.
struct TireCommon {
  int tireNo;               // tire number
  int side;                 // side, 1 = left
  int initialised;          // 1 once Tire_New has accepted the instance
  double KinRollRadius;     // kinematic rolling radius, m
  double RadialStiffness;   // radial (vertical) stiffness, N/m
  double RadialDamping;     // radial damping, N·s/m
  int RollResistKind;       // 0 none, 1 TrqLoad, 2 TrqVelocity, 3 FLoad, 4 FVelocity
  double RollResistFactor;  // factor of the rolling-resistance law
  double FLoadMax;          // largest wheel load the tire data covers, N
  double NomWidth;          // nominal width, m
  double NomRadius;         // nominal (unloaded) radius, m
  double RimRadius;         // rim radius, m
};

// Rolling-resistance kinds of TireCommon::RollResistKind.
enum {
  RR_None = 0,
  RR_TrqLoad = 1,
  RR_TrqVelocity = 2,
  RR_FLoad = 3,
  RR_FVelocity = 4,
};

// Holder of one tire.
struct TireSlot {
  TireModel model;       // copy of the registered record of the tire's kind
  void *instance;        // what the kind's New returned; null while no tire is loaded
  tInfo *params;         // the tire's parameter set, owned by the slot
  TireIF IF;             // the interface record of this tire
  std::string fileName;  // the file the parameter set stands for (its folder is the kind's), empty when none
  tInfo *original;       // the parameter set's keys as read, before the kind saw them (for Tire_Clone), owned
};

// Returns the word of a rolling-resistance kind 1 to 4 ("TrqLoad",
// "TrqVelocity", "FLoad", "FVelocity"), or null for any other kind.
const char *TireCommon_RollResistWord(int kind);

// Returns the kind of a rolling-resistance word (exact comparison), or RR_None.
int TireCommon_RollResistKind(const char *word);

// Reads RollResist.Kind: missing, empty or "none" give RR_None; an unknown
// word gives RR_None with an EC_Init error.
int TireCommon_ReadRollResistKind(tInfo *params);

// What a physical value must be: every one is finite, many more than that.
enum TireParamRange {
  TPR_Finite = 0,       // any finite number
  TPR_NotNegative = 1,  // finite and not below 0
  TPR_Positive = 2,     // finite and above 0
};

// True when the value lies in the range (NaN and infinities never do).
bool TireParam_InRange(double value, int range);

// The range in words, for messages: "a finite number", "a finite number not
// below 0", "a finite number above 0".
const char *TireParam_RangeText(int range);

// Checks a value read from a parameter set: outside the range, an EC_Init
// error "<prefix>: <key> = <value> is not <range text>" and -1, else 0.
int TireParam_Check(const char *prefix, const char *key, double value, int range);

// Stand-still slip state of one tire instance.
struct StandStill {
  double vMax;     // speed below which the stand-still blend applies, m/s
  double invVMax;  // 1 / vMax, s/m
  double xLong;    // longitudinal deformation state, dimensionless slip
  double cLong;    // gain of the longitudinal state, 1/m
  double xSide;    // lateral deformation state, rad
  double cSide;    // gain of the lateral state, 1/m
};

// Registers a kind in the class (1 to 25): 0, -2 unsupported class, -3 empty
// kind name or no record, -4 no New or a version conflict (reported in EC_General).
int Model_Register(int modelClass, const char *kindName, const TireModel *model);

// Returns the newest entry matching "Kind [version]", or null; the record
// lives as long as the process.
const TireModel *Model_Lookup(int modelClass, const char *text);

// Returns the name of the model class, or an empty text.
const char *Model_ClassName(int modelClass);

// What a FileIdent value "Veltrane-<Class>-<Kind> <version>" holds. The kind
// word may stand apart from the hyphen; the version is a decimal integer
// after it (optional sign, leading white space), kept at the nearest int when
// beyond the int range.
struct TireFileIdent {
  int converted;     // fields read: 0 (no prefix or no kind word), 1 (kind word only), 2 (kind and version)
  std::string kind;  // the kind word, whole
  int version;       // the version, 0 unless converted is 2
};

// Parses a FileIdent value of the class ("Tire" for tires); a null text reads as empty.
TireFileIdent Tire_ParseFileIdent(const char *text, const char *className = "Tire");

// The FileIdent value of a kind of the class: "Veltrane-<Class>-<Kind> <version>"
// (the separator between kind and version as given).
std::string Tire_FileIdent(const char *kind, int version, const char *className = "Tire", char separator = ' ');

// Reads FileIdent ("Veltrane-<Class>-<Kind> <version>") and returns the kind
// word, or none after an EC_Init error; negative bounds accept any version.
std::optional<std::string> Model_KindFromFileIdent(tInfo *params, const char *className, int minVersion,
                                                   int maxVersion, int *outVersion);

// Results of Tire_New and Tire_NewFromParams; the values are fixed, callers
// compare them and pass them on.
enum TireNewResult {
  TN_Ok = 0,
  TN_Unreadable = -1,   // the file could not be read and the substitute parameter set made a tire
  TN_UnknownKind = -2,  // no registered kind (also for an unreadable file: the substitute set names none)
  TN_KindFailed = -3,   // the kind's New refused the parameter set
};

// Creates the tire of the file in the slot and returns a TireNewResult. The
// slot owns the parameter set from the start, also on failure.
int Tire_New(TireSlot *slot, const char *fileName, int tireNo, int side);

// Creates the tire of a parameter set already in memory, as Tire_New does
// after reading the file: fileName is the file the set stands for (the kind
// finds the files the set names in its folder; messages name it). Returns
// TN_Ok, TN_UnknownKind or TN_KindFailed. The slot owns params from the
// start, also on failure.
int Tire_NewFromParams(TireSlot *slot, tInfo *params, const char *fileName, int tireNo, int side);

// Creates in `copy` (an empty slot) a second tire like the one in `source`,
// from a copy of its parameter set's keys as they were read and the same
// file name, so that two threads can drive one tire each. Returns TN_Ok or a code of Tire_NewFromParams;
// what the kind reports while it creates the copy goes to the log as usual.
// Settings applied to the source's instance after its creation (a pressure)
// are not copied.
int Tire_Clone(const TireSlot &source, TireSlot *copy);

// Creates in `copy` (an empty slot) a second tire equal to the one in
// `source`, states and settings such as a pressure included, through the
// kind's Copy entry, with the source's file name and its parameter set's
// keys as they were read (params too holds them so, without what the kind
// added when it saw them); where the kind has no Copy entry, as Tire_Clone.
// Far cheaper than Tire_Clone where the kind reads files or checks its
// coefficients when it creates an instance. Returns TN_Ok, TN_KindFailed
// when the kind's Copy failed, or a code of Tire_Clone; reads the source only.
int Tire_Copy(const TireSlot &source, TireSlot *copy);

// Releases the slot's instance through the kind's Delete and its parameter set.
void Tire_Delete(TireSlot *slot);

// Returns the position word of a tire number: "front", "rear" or "rear2".
const char *Tire_PositionWord(int tireNo);

// Returns the side word: "left" for side 1, "right" otherwise.
const char *Tire_SideWord(int side);

// Sets every common parameter to its default.
void TireCommon_Init(TireCommon *tc);

// Renames old keys in the parameter set, then reads the common keys over the
// current values: 0, or -1 when a key could not be read or an argument is missing.
int TireCommon_Read(TireCommon *tc, tInfo *params, int tireNo, int side);

// Reads StandStill.vMax, .cLong and .cSide (each at least 0.001); states 0.
StandStill StandStill_New(tInfo *params, int tireNo, int side);

// Writes slip and alpha of the interface record, blending below vMax towards the
// deformation states (in phase TP_TestRig only at vx 0: a steady state at any
// other speed takes the textbook slip); returns 1 where it took the textbook
// slip, 0 where it blended.
int StandStill_Slip(StandStill *ss, TireIF *tireIF, double dt);

// True where StandStill_Slip takes the textbook slip (and its states have no say).
bool StandStill_Textbook(const StandStill *ss, const TireIF *tireIF);

// Tread speed below which StandStill_Fade fades the rolling-resistance torque out, m/s.
constexpr double kStandStillFadeSpeed = 0.01;

// Fades the rolling-resistance torque out at low tread speed: below
// kStandStillFadeSpeed it is multiplied by 0.5 · (1 − cos(π · |vRot| / kStandStillFadeSpeed)); ss may be null. Returns 0.
int StandStill_Fade(const StandStill *ss, TireIF *tireIF, double dt);

// Releases the record (clears its states).
void StandStill_Delete(StandStill *ss);

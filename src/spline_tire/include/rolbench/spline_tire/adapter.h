#pragma once

// The spline tire as the tire kind TEVTIRE of the framework: a parameter set
// with FileIdent "Veltrane-Tire-TEVTIRE 2" names a measurement or model file
// in ITFName (relative to the parameter file's folder), which the TevTire
// library turns into a tire through its tyre pool.

#include "rolbench/framework/tire.h"
#include "rolbench/spline_tire/tevtire.h"

// Registers the kind TEVTIRE (version 1, own road contact) in class Tire;
// returns 0, or the negative code of Model_Register.
int TEVTIRE_Register();

// The kind's New: builds the library tire of the file ITFName and the common
// parameters from its data, the keys of the parameter set overriding them.
// Returns null after an EC_Init error (wrong FileIdent, failing common keys),
// after the library's fatal message, or silently when ITFName is missing or
// empty. The instance belongs to the kind; release it with TEVTIRE_Delete.
// The library may end the process instead (st_Exit).
void *TEVTIRE_New(tInfo *params, const char *dirName, int tireNo, int side);

// The kind's Calc: in the phase TestRig the static equilibrium at the wheel
// load in Frc[2] (the load stays as set, a negative one becomes 0.001 N);
// in every other phase one library step at the wheel pose and speeds of the
// record. The instance keeps its own simulation time for the library's
// steps: 0 at New, advanced by dt at every Calc before the step. Returns 0.
int TEVTIRE_Calc(void *instance, TireIF *tireIF, double dt);

// The kind's Delete: releases the library tire and the instance; null is ignored.
void TEVTIRE_Delete(void *instance);

// Completes tire data as New does: default dimensions and temperatures,
// dimensions in inches, percent or millimetres turned into SI, empty ranges
// made [0, 0], and a slip range whose maximum stays below 0.15 becomes
// [-0.15, 0.15].
void TEVTIRE_CompleteData(st_TireData *data);

// The library tire of an instance made by TEVTIRE_New (owned by the
// instance), or null for a null instance.
const st_Tire *TEVTIRE_LibTire(const void *instance);

// True when the measurement of an instance made by TEVTIRE_New has points of
// the longitudinal force; without them the library derives the longitudinal
// characteristics. False for a null instance.
bool TEVTIRE_MeasuredLongitudinal(const void *instance);

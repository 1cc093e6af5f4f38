#pragma once

// The Linear tire: side force proportional to the slip angle and longitudinal
// force proportional to the slip, each limited by a friction rate per unit
// load, followed by a relaxation blend towards those targets.

#include "rolbench/framework/tire.h"

// One Linear tire; the instance handed to the framework.
struct LinearTire {
  TireCommon common;        // common tire parameters; must stay first
  double frictionCoef;      // FrictionCoefficient: friction coefficient the rates refer to, –
  double sideFrictionRate;  // Side.FrictionRate: side-force limit per unit load, –
  double sideForceRate;     // Side.ForceRate: side force per unit load and radian of slip angle, 1/rad
  double sideForceAmplify;  // Side.ForceAmplify: factor on the side force, –
  double longForceRate;     // Longitudinal.ForceRate: longitudinal force per unit load and unit slip, –
  double longFrictionRate;  // Longitudinal.FrictionRate: longitudinal-force limit per unit load, –
  double lenLong;           // LongFrc.Length: longitudinal relaxation length, m
  double lenSide;           // SideFrc.Length: lateral relaxation length, m
  double lenAlign;          // AlignTrq.Length: aligning-torque relaxation length, m
  double frcXState;         // relaxed Fx of the previous step, N
  double frcYState;         // relaxed Fy of the previous step, N
  double trqZState;         // relaxed Tz of the previous step, N·m
};

// Registers the kind "Linear" (versions 2/2, no OnNew, OwnContact 0) in class
// Tire; returns the result of Model_Register.
int Linear_Register();

// Creates a Linear tire from its parameter set (FileIdent "Veltrane-Tire-Linear 2",
// the version may be left out); null after EC_Init errors. The instance is
// released only by Linear_Delete.
void *Linear_New(tInfo *params, const char *dirName, int tireNo, int side);

// One evaluation step; writes slip, alpha, Fx, Fy, Tx = Ty = 0, Tz and rRoll,
// and replaces muRoad by muRoad / FrictionCoefficient. dt is not used. Returns 0.
int Linear_Calc(void *instance, TireIF *tireIF, double dt);

// Frees an instance made by Linear_New; null is ignored.
void Linear_Delete(void *instance);

// A new instance with the parameters and blend states of the given one, freed by Linear_Delete.
void *Linear_Copy(const void *instance);

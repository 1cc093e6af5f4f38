#pragma once

// Tire models of the spline-tire library: the model record shared through the
// tyre pool, the model coefficient file with its grid blocks, and the reading
// of any file named to the library into a model (model file, or measurement
// file with fitting).

#include <memory>
#include <string>

#include "fit.h"
#include "grid.h"
#include "tydex.h"

// Model types.
enum {
  MT_Fitted = 1,  // fitted from measurements (surface splines)
  MT_Grid = 2,    // read from a model file (grid splines)
};

// What one characteristic offers to the evaluation.
struct st_CharInfo {
  int n = 0;        // number of points (fitted) or table values (grid); 0 absent
  int nInputs = 0;  // inputs taking part: 2 (load, slip) or 3 (and third input)
  // By raw input (SI_*): range of the input, minimum above maximum when the
  // input does not take part.
  double minimum[3] = {1e10, 1e10, 1e10};
  double maximum[3] = {-1e10, -1e10, -1e10};
};

struct st_TireModel {
  st_TireParam param;             // parameter record
  ThirdKind thirdKind = TK_None;
  st_CharInfo ch[CH_Count];       // longitudinal force, lateral force, aligning, camber torque
  int type = MT_Grid;             // MT_Fitted or MT_Grid
  std::unique_ptr<st_Spline> spline[CH_Count];      // type MT_Fitted; null when absent
  std::unique_ptr<st_GridSpline> grid[CH_Count];    // type MT_Grid; null when absent
  // Type MT_Fitted: the lateral force and the aligning and camber torques
  // present share points and scaling with it (SplineSameKernel), so their
  // kernel values at a point are formed once (SplineEvalGroup).
  bool lateralShared = false;
};

// Results of ReadModelFile.
enum {
  MR_Nothing = 0,      // unreadable or inconsistent; the message has been given
  MR_Model = 1,        // a model file: `model` holds its grids (not yet generated)
  MR_Measurement = 2,  // a measurement file: to be read by the measurement reader
};

// Reads a file as a model file (**MODELDEFINITION, **MODELPARAMETERS,
// **MODELCOEFFICIENTS grid blocks). Stops with MR_Measurement at the first
// content line of **CHANNELS, **MEASURDATA or **DATA.
int ReadModelFile(const std::string &fileName, st_TireModel &model);

// Reads a file into a model: a model file with its grid splines generated, or
// a measurement file read, prepared and fitted. Returns null after a level-101
// message; the measurement reader and the fitting ladder may end the process
// (st_Exit).
std::unique_ptr<st_TireModel> ReadTireModel(const std::string &fileName);

// Value of a characteristic at inputs already clamped to its ranges.
double ModelEval(const st_TireModel &model, int ch, double load, double slip, double third);

// Characteristics of the lateral group of a fitted model with lateralShared,
// in the order lateral force, aligning torque, camber torque, those present.
int LateralGroup(const st_TireModel &model, const st_Spline *sp[3], int ch[3]);

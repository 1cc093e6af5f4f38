#pragma once

// Characteristic fitting of the spline-tire library: the data preparation of
// the measurement stores, surface splines (radial kernel plus polynomial part
// over scaled inputs), their fit by interpolation or smoothing approximation
// with the fitting ladder, the check of a fit and the evaluation.

#include <cstddef>
#include <memory>
#include <vector>

#include "tydex.h"

// The four characteristics.
enum {
  CH_LongForce = 0,    // Fx from st_XForce
  CH_LatForce = 1,     // Fy from st_YForce
  CH_AlignTorque = 2,  // Mz from st_YForce
  CH_CamberTorque = 3, // Mx from st_YForce
  CH_Count = 4,
};

// Raw inputs of a characteristic, in this order.
enum {
  SI_Load = 0,   // wheel load, N
  SI_Slip = 1,   // longitudinal slip (-) or side-slip angle (rad)
  SI_Third = 2,  // inclination angle (rad) or additional parameter
};

// Memory budget of one measurement's fits, bytes: the environment variable
// ROLBENCH_FIT_MEMORY_MB (a whole number of MiB) or 8192 MiB. A system whose
// full N x N matrix fits it is factored blocked in full storage (dsytrf,
// dsycon, dsytrs); a larger one in packed storage (dsptrf, dspcon, dsptrs);
// one whose packed matrix does not fit it is not fitted at all.
size_t FitMemoryBudget();

// False when ROLBENCH_FIT_MEMORY_MB is set to anything but a whole number of
// MiB from 1 to 2^30 ("0", "-1", "abc", "1e3"): the fitting then refuses to run.
bool FitMemoryBudgetValid();

// Bytes a fit of a system of order N takes, on the route it takes.
double FitMemory(int N);

// OpenBLAS threads a fit of order N is given when `concurrent` such fits run
// at once: 1 below 2000 unknowns, one per 1000 from there, within OpenBLAS's
// own limit (OPENBLAS_NUM_THREADS or the cores) shared among them.
int FitBlasThreads(int N, int concurrent);

// Asks for n OpenBLAS threads (within OpenBLAS's own limit) while it lives,
// when OpenBLAS serves LAPACK; nothing otherwise. The count is the process's,
// and the fits of several measurements may run at once: the largest count
// that the requests alive ask for is in force, one thread while there are none.
class BlasThreadsRequest {
 public:
  explicit BlasThreadsRequest(int n);
  ~BlasThreadsRequest();
  BlasThreadsRequest(const BlasThreadsRequest &) = delete;
  BlasThreadsRequest &operator=(const BlasThreadsRequest &) = delete;

 private:
  int n_;  // the count asked for, within OpenBLAS's limit
};

// Largest system order the fit takes: its packed matrix within the budget
// and within LAPACK's 32-bit indices (65535).
int FitMaxOrder();

// One fitted characteristic.
struct st_Spline {
  int d = 0;        // number of inputs used (1 to 3)
  int n = 0;        // number of points
  int M = 2;        // order of the spline (2 to 4 are supported)
  int npoly = 0;    // polynomial terms: all monomials of the d inputs of degree below M
  int nInputs = 0;  // raw inputs that took part, those with one value only included
  bool hasInput[3] = {};       // by raw input (SI_*): took part
  int input[3] = {};           // raw input (SI_*) of each used input
  std::vector<int> rowStart;   // start of used input k's row in x (k * n)
  std::vector<double> x;       // scaled inputs x'[k][j], d rows of n
  std::vector<double> coef;    // n kernel coefficients, then npoly polynomial ones
  // By raw input (SI_*), valid for the inputs that took part:
  double minimum[3] = {};      // of the raw inputs over the points (input ranges)
  double maximum[3] = {};
  double mean[3] = {};         // (minimum + maximum) / 2
  double halfRange[3] = {};    // (maximum - minimum) / 2
  double corrFactor[3] = {};   // SplineCorr.Factor of the input
};

// Completes a store with the synthetic points of the fitting: the zero-load
// sweeps, the midpoints near slip +-1 deg and, when the third input is the
// inclination angle, the points near camber +-1 deg (or the warning that
// there are too few).
void PrepareMeasData(st_MeasStore &store);

// Sets up the characteristic `ch` (CH_*) of its store: inputs, order,
// correction factors from `param`, normalisation. The measured values are
// the store's output column. Returns false when the characteristic has no
// points or no input that varies (the latter with a warning).
bool SplineSetup(st_Spline &sp, int ch, const st_MeasStore &store, const st_TireParam &param);

// Fills the packed upper triangle (by columns, (n + npoly)(n + npoly + 1)/2
// values, owned by the caller) of the spline's system with smoothing
// parameter rho and weights w (n values).
void SplineSystem(const st_Spline &sp, double rho, const double *w, double *ap);

// The same into the upper triangle of a full column-major array a of
// (n + npoly)^2 values (owned by the caller); the lower triangle is not touched.
void SplineSystemFull(const st_Spline &sp, double rho, const double *w, double *a);

// Fits the spline to the n values f with weights w and smoothing parameter
// rho (0 interpolates). Returns 0 with the coefficients set, 1 when the
// system is numerically singular (reciprocal condition r with r + 1 = 1),
// 2 for a weight not above 0 with rho != 0, 3 for a zero pivot, an order M
// outside 2 ... 4, a system beyond FitMaxOrder or work arrays that cannot be
// had. Both routes pivot alike and judge the condition alike.
int SplineFit(st_Spline &sp, const double *f, const double *w, double rho);

// A factored system.
struct st_FitFactor {
  double rho = 0.0;              // its smoothing parameter
  int N = 0;                     // its order
  int result = 0;                // 0, or the SplineFit result of the factorisation (1, 3)
  bool full = false;             // full storage (else packed)
  std::unique_ptr<double[]> a;   // the factored matrix
  std::vector<int> ipiv;         // its pivots
};

// Factored systems kept between fits: splines that share their points and
// scaling (SplineSameKernel) and smoothing parameter have the same system.
struct st_FitCache {
  size_t slots = 1;                                  // factorisations kept at most
  std::vector<std::unique_ptr<st_FitFactor>> kept;  // the oldest first
};

// SplineFit that factors only when `cache` holds no factorisation of this
// order and rho, and keeps its own there (dropping the oldest beyond the
// cache's slots, before the new matrix is taken); the caller guarantees that
// every spline fitted with one cache shares its kernel with the others.
// Null: as SplineFit. The results are those of SplineFit bit for bit.
int SplineFit(st_Spline &sp, const double *f, const double *w, double rho, st_FitCache *cache);

// Value of a fitted spline at raw inputs; inputs the spline does not use
// are ignored. No clamping.
double SplineEval(const st_Spline &sp, double load, double slip, double third);

// True when the splines share points, inputs, order and scaling, so that
// their kernel values at any raw point are the same.
bool SplineSameKernel(const st_Spline &a, const st_Spline &b);

// Values of nc (1 to 3) splines that share their kernel with sp[0]
// (SplineSameKernel) at one raw point: each kernel value is formed once, and
// every value is bit for bit that of SplineEval.
void SplineEvalGroup(const st_Spline *const sp[], int nc, double load, double slip, double third,
                     double out[]);

// Evaluates the spline at its points, lists those more than 1 away from the
// measured value f, and returns the largest difference (-1 without points).
double SplineCheck(const st_Spline &sp, const double *f);

// Fits characteristic `ch` of a prepared store through the fitting ladder
// (interpolation, then approximations with rho 1e-2, 1e-6, 1e-4; or the
// file's own rho). Returns null when the characteristic is absent. When
// every step fails: fatal message, then st_Exit{1} is thrown.
std::unique_ptr<st_Spline> FitCharacteristic(int ch, const st_MeasStore &store,
                                             const st_TireParam &param);

// The same with the factorisations of `cache` (see SplineFit).
std::unique_ptr<st_Spline> FitCharacteristic(int ch, const st_MeasStore &store,
                                             const st_TireParam &param, st_FitCache *cache);

// Fits the four characteristics of a prepared measurement (store[ch] is the
// store of characteristic ch) into out. A system beyond FitMaxOrder is
// refused before any fitting: fatal message with the number of points, the
// memory it would need and the limit, then st_Exit{1}. The fits run at the
// same time as far as their memory fits the budget together; their messages
// reach the context in force on the calling thread in the order and with the
// texts of fits made one after another (fits of 2000 unknowns or more run
// one at a time, with OpenBLAS's threads), and a failing ladder ends the
// process (st_Exit) after the messages of the fits before it. The budget and
// the one-at-a-time rule hold within one call: calls on several threads fit
// side by side.
void FitCharacteristics(const st_MeasStore *const store[CH_Count], const st_TireParam &param,
                        std::unique_ptr<st_Spline> out[CH_Count]);

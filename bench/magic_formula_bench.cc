// One evaluation of the example Magic Formula tire at a combined-slip
// operating point, and beside it its floor: the same sequence of elementary
// functions (atan, atan2, sin, cos, exp, sqrt) that the evaluation calls, on
// the same arguments, with nothing else around them. A second floor runs the
// same calls one after the other, each waiting for the previous result; the
// evaluation, whose nested curves are partly serial, lies between the two.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "rolbench/framework/tire.h"
#include "rolbench/infofile/infofile.h"
#include "rolbench/log/log.h"
#include "rolbench/magic_formula/magic_formula.h"

namespace {

struct ExampleTire {
  tInfo *params = nullptr;
  void *tire = nullptr;
  explicit ExampleTire(const char *name = "mf52_205_60R15.tire") {
    Log_Init();
    params = Info_Create();
    const std::string dir = std::string(ROLBENCH_SOURCE_DIR) + "/examples";
    if (InfoFile_Read(params, (dir + "/" + name).c_str(), "Tire") == 0)
      tire = MF_New(params, dir.c_str(), 0, TS_Left);
    if (tire == nullptr) {
      std::fprintf(stderr, "cannot load the example tire from %s\n", dir.c_str());
      std::exit(1);
    }
  }
  ~ExampleTire() {
    MF_Delete(tire);
    Info_Destroy(params);
  }
};

// Evaluates the tire at a combined-slip point with camber (20 m/s, slip 0.1,
// slip angle 0.08 rad, camber 0.02 rad) and wheel load Fz. On the test rig
// Calc changes none of the fields it reads, so every iteration evaluates the
// same point.
void RunCombinedSlipPoint(benchmark::State &state, void *tire, double Fz) {
  TireIF IF{};
  IF.vx = 20;
  IF.vy = 20 * std::tan(0.08);
  IF.vRot = 20 * (1 + 0.1);
  IF.camber = 0.02;
  IF.muRoad = 1;
  IF.Frc[2] = Fz;
  IF.phase = TP_TestRig;
  for (auto _ : state) {
    MF_Calc(tire, &IF, 1e8);
    benchmark::ClobberMemory();
  }
}

void BM_MagicFormulaCalc(benchmark::State &state) {
  static ExampleTire example;
  RunCombinedSlipPoint(state, example.tire, 4500);
}
BENCHMARK(BM_MagicFormulaCalc);

// The arguments the evaluation above passes, in its order (recorded once at
// this operating point; zeros where the example's coefficients vanish).
struct FloorArgs {
  double a[40] = {
      9.45, -0.075, 0.75, 1.287002, 0.0, 0.75, 1.287002, 0.745006, 0.797361, 1.110664, -0.557949,
      -0.606972, -0.709189, 0.462788, 0.08, 0.907819, 2.614829, 1.2658, -0.998045, -0.78442, 0.8,
      0.674741, 0.312348, 0.0, 0.312348, 0.0, 0.302746, 0.0, 0.2, 0.197396, 0.686406, 0.0, 0.686406,
      0.0, 0.601544, 0.0, 0.0, 0.0, 0.0, 0.0};
  double y = 1.603422, x = 20.0;
  double q[2] = {0.012, 0.009};
};

void BM_MagicFormulaFloor(benchmark::State &state) {
  FloorArgs v;
  for (auto _ : state) {
    benchmark::DoNotOptimize(v);
    benchmark::DoNotOptimize(std::atan(v.a[0]));  // rolling radius
    benchmark::DoNotOptimize(std::atan2(v.y, v.x));  // slip angle
    benchmark::DoNotOptimize(std::exp(v.a[1]));  // slip stiffness
    benchmark::DoNotOptimize(std::atan(v.a[2]));  // cornering stiffness
    benchmark::DoNotOptimize(std::sin(v.a[3]));
    benchmark::DoNotOptimize(std::exp(v.a[4]));  // longitudinal relaxation length
    benchmark::DoNotOptimize(std::atan(v.a[5]));  // lateral relaxation length
    benchmark::DoNotOptimize(std::sin(v.a[6]));
    benchmark::DoNotOptimize(std::atan(v.a[7]));  // pure longitudinal force
    benchmark::DoNotOptimize(std::atan(v.a[8]));
    benchmark::DoNotOptimize(std::sin(v.a[9]));
    benchmark::DoNotOptimize(std::atan(v.a[10]));  // pure lateral force
    benchmark::DoNotOptimize(std::atan(v.a[11]));
    benchmark::DoNotOptimize(std::sin(v.a[12]));
    benchmark::DoNotOptimize(std::atan(v.a[13]));  // trail curvature
    benchmark::DoNotOptimize(std::sqrt(v.q[0]));  // equivalent slip angles
    benchmark::DoNotOptimize(std::sqrt(v.q[1]));
    benchmark::DoNotOptimize(std::cos(v.a[14]));  // cos(alpha)
    benchmark::DoNotOptimize(std::atan(v.a[15]));  // pneumatic trail
    benchmark::DoNotOptimize(std::atan(v.a[16]));
    benchmark::DoNotOptimize(std::cos(v.a[17]));
    benchmark::DoNotOptimize(std::atan(v.a[18]));  // residual torque
    benchmark::DoNotOptimize(std::cos(v.a[19]));
    benchmark::DoNotOptimize(std::atan(v.a[20]));  // combined longitudinal weight
    benchmark::DoNotOptimize(std::cos(v.a[21]));
    benchmark::DoNotOptimize(std::atan(v.a[22]));
    benchmark::DoNotOptimize(std::atan(v.a[23]));
    benchmark::DoNotOptimize(std::atan(v.a[24]));
    benchmark::DoNotOptimize(std::atan(v.a[25]));
    benchmark::DoNotOptimize(std::cos(v.a[26]));
    benchmark::DoNotOptimize(std::cos(v.a[27]));
    benchmark::DoNotOptimize(std::atan(v.a[28]));  // combined lateral weight
    benchmark::DoNotOptimize(std::cos(v.a[29]));
    benchmark::DoNotOptimize(std::atan(v.a[30]));
    benchmark::DoNotOptimize(std::atan(v.a[31]));
    benchmark::DoNotOptimize(std::atan(v.a[32]));
    benchmark::DoNotOptimize(std::atan(v.a[33]));
    benchmark::DoNotOptimize(std::cos(v.a[34]));
    benchmark::DoNotOptimize(std::cos(v.a[35]));
    benchmark::DoNotOptimize(std::atan(v.a[36]));  // slip-induced side force
    benchmark::DoNotOptimize(std::cos(v.a[37]));
    benchmark::DoNotOptimize(std::atan(v.a[38]));
    benchmark::DoNotOptimize(std::sin(v.a[39]));
  }
}
BENCHMARK(BM_MagicFormulaFloor);

// The same calls once more, each waiting for the one before (0 · r is no
// constant to the compiler): the bound for an evaluation whose every
// elementary function depended on the previous one.
void BM_MagicFormulaFloorChained(benchmark::State &state) {
  FloorArgs v;
  for (auto _ : state) {
    benchmark::DoNotOptimize(v);
    double r = 0;
    r = std::atan(v.a[0] + 0 * r);
    r = std::atan2(v.y + 0 * r, v.x);
    r = std::exp(v.a[1] + 0 * r);
    r = std::atan(v.a[2] + 0 * r);
    r = std::sin(v.a[3] + 0 * r);
    r = std::exp(v.a[4] + 0 * r);
    r = std::atan(v.a[5] + 0 * r);
    r = std::sin(v.a[6] + 0 * r);
    r = std::atan(v.a[7] + 0 * r);
    r = std::atan(v.a[8] + 0 * r);
    r = std::sin(v.a[9] + 0 * r);
    r = std::atan(v.a[10] + 0 * r);
    r = std::atan(v.a[11] + 0 * r);
    r = std::sin(v.a[12] + 0 * r);
    r = std::atan(v.a[13] + 0 * r);
    r = std::sqrt(v.q[0] + 0 * r);
    r = std::sqrt(v.q[1] + 0 * r);
    r = std::cos(v.a[14] + 0 * r);
    r = std::atan(v.a[15] + 0 * r);
    r = std::atan(v.a[16] + 0 * r);
    r = std::cos(v.a[17] + 0 * r);
    r = std::atan(v.a[18] + 0 * r);
    r = std::cos(v.a[19] + 0 * r);
    r = std::atan(v.a[20] + 0 * r);
    r = std::cos(v.a[21] + 0 * r);
    r = std::atan(v.a[22] + 0 * r);
    r = std::atan(v.a[23] + 0 * r);
    r = std::atan(v.a[24] + 0 * r);
    r = std::atan(v.a[25] + 0 * r);
    r = std::cos(v.a[26] + 0 * r);
    r = std::cos(v.a[27] + 0 * r);
    r = std::atan(v.a[28] + 0 * r);
    r = std::cos(v.a[29] + 0 * r);
    r = std::atan(v.a[30] + 0 * r);
    r = std::atan(v.a[31] + 0 * r);
    r = std::atan(v.a[32] + 0 * r);
    r = std::atan(v.a[33] + 0 * r);
    r = std::cos(v.a[34] + 0 * r);
    r = std::cos(v.a[35] + 0 * r);
    r = std::atan(v.a[36] + 0 * r);
    r = std::cos(v.a[37] + 0 * r);
    r = std::atan(v.a[38] + 0 * r);
    r = std::sin(v.a[39] + 0 * r);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_MagicFormulaFloorChained);

}  // namespace

namespace {

// The bundled Magic Formula 6.1 tire at the same point, at 6000 N.
void BM_MagicFormula61Calc(benchmark::State &state) {
  static ExampleTire example("mf61_255_55R20.tire");
  RunCombinedSlipPoint(state, example.tire, 6000);
}
BENCHMARK(BM_MagicFormula61Calc);

// The elementary functions the 6.1 evaluation above needs, on the arguments
// it passes them (recorded once at this operating point). The pressure factor
// (p / NOMPRES)^QSY8 of the rolling resistance is not among them: the tire
// sets it with the pressure.
struct Floor61Args {
  double a[53] = {
      5.52459, 0.02, 0.0125341, 0.266619, 0.71299, 0.08, 1.0064, 1.72031,
      1.64605, 1.5867, -1.14176, -1.26523, -1.33119, 0.268224, 0.717089, -1.13353,
      -1.22003, -1.30497, 1.3589, 0.0801711, 1.9, 0.748963, 0.88204, 0.69658,
      0.0333471, 0.0333625, 0.0321402, 60.0, -2.75155, 2.19899, 1.6, 1.38547,
      1.1821, 0.815219, -0.100074, -0.0999203, -0.093463, 0.0884523, 0.081702, 0.031,
      0.03, 0.176252, 0.17293, 2.29552, 6.43803, 1.65414, 1.2, 1.49273,
      -0.225212, 0.0198799, 0.0716353, -1.56523, 0.888626};
  double y = 1.603422, x = 20.0;
  double e = 0.85;  // load exponent QSY7
};

void BM_MagicFormula61Floor(benchmark::State &state) {
  Floor61Args v;
  for (auto _ : state) {
    benchmark::DoNotOptimize(v);
    benchmark::DoNotOptimize(std::atan(v.a[0]));  // rolling radius
    benchmark::DoNotOptimize(std::atan2(v.y, v.x));  // slip angle
    benchmark::DoNotOptimize(std::sin(v.a[1]));  // camber measure
    benchmark::DoNotOptimize(std::exp(v.a[2]));  // slip stiffness
    benchmark::DoNotOptimize(std::atan(v.a[3]));  // cornering stiffness
    benchmark::DoNotOptimize(std::sin(v.a[4]));
    benchmark::DoNotOptimize(std::tan(v.a[5]));  // slip-angle measure
    benchmark::DoNotOptimize(std::sqrt(v.a[6]));  // contact speed
    benchmark::DoNotOptimize(std::atan(v.a[7]));  // pure longitudinal force
    benchmark::DoNotOptimize(std::atan(v.a[8]));
    benchmark::DoNotOptimize(std::sin(v.a[9]));
    benchmark::DoNotOptimize(std::atan(v.a[10]));  // pure lateral force
    benchmark::DoNotOptimize(std::atan(v.a[11]));
    benchmark::DoNotOptimize(std::sin(v.a[12]));
    benchmark::DoNotOptimize(std::atan(v.a[13]));  // camber-free cornering stiffness
    benchmark::DoNotOptimize(std::sin(v.a[14]));
    benchmark::DoNotOptimize(std::atan(v.a[15]));  // camber-free lateral force
    benchmark::DoNotOptimize(std::atan(v.a[16]));
    benchmark::DoNotOptimize(std::sin(v.a[17]));
    benchmark::DoNotOptimize(std::atan(v.a[18]));  // trail curvature
    benchmark::DoNotOptimize(std::cos(v.a[19]));  // residual torque peak
    benchmark::DoNotOptimize(std::sqrt(v.a[20]));  // combined longitudinal weight
    benchmark::DoNotOptimize(std::atan(v.a[21]));
    benchmark::DoNotOptimize(std::atan(v.a[22]));
    benchmark::DoNotOptimize(std::cos(v.a[23]));
    benchmark::DoNotOptimize(std::atan(v.a[24]));
    benchmark::DoNotOptimize(std::atan(v.a[25]));
    benchmark::DoNotOptimize(std::cos(v.a[26]));
    benchmark::DoNotOptimize(std::sqrt(v.a[27]));  // slip-induced side force
    benchmark::DoNotOptimize(std::atan(v.a[28]));
    benchmark::DoNotOptimize(std::sin(v.a[29]));
    benchmark::DoNotOptimize(std::sqrt(v.a[30]));  // combined lateral weight
    benchmark::DoNotOptimize(std::atan(v.a[31]));
    benchmark::DoNotOptimize(std::atan(v.a[32]));
    benchmark::DoNotOptimize(std::cos(v.a[33]));
    benchmark::DoNotOptimize(std::atan(v.a[34]));
    benchmark::DoNotOptimize(std::atan(v.a[35]));
    benchmark::DoNotOptimize(std::cos(v.a[36]));
    benchmark::DoNotOptimize(std::tan(v.a[37]));  // equivalent slip angles
    benchmark::DoNotOptimize(std::tan(v.a[38]));
    benchmark::DoNotOptimize(std::sqrt(v.a[39]));
    benchmark::DoNotOptimize(std::sqrt(v.a[40]));
    benchmark::DoNotOptimize(std::atan(v.a[41]));
    benchmark::DoNotOptimize(std::atan(v.a[42]));
    benchmark::DoNotOptimize(std::atan(v.a[43]));  // pneumatic trail
    benchmark::DoNotOptimize(std::atan(v.a[44]));
    benchmark::DoNotOptimize(std::cos(v.a[45]));
    benchmark::DoNotOptimize(std::sqrt(v.a[46]));  // residual torque
    benchmark::DoNotOptimize(std::atan(v.a[47]));  // overturning couple
    benchmark::DoNotOptimize(std::cos(v.a[48]));
    benchmark::DoNotOptimize(std::atan(v.a[49]));
    benchmark::DoNotOptimize(std::sin(v.a[50]));
    benchmark::DoNotOptimize(std::atan(v.a[51]));
    benchmark::DoNotOptimize(std::pow(v.a[52], v.e));  // rolling resistance
  }
}
BENCHMARK(BM_MagicFormula61Floor);

// The same calls, each waiting for the one before: the bound for an
// evaluation whose every elementary function depended on the previous one.
void BM_MagicFormula61FloorChained(benchmark::State &state) {
  Floor61Args v;
  for (auto _ : state) {
    benchmark::DoNotOptimize(v);
    double r = 0;
    r = std::atan(v.a[0] + 0 * r);
    r = std::atan2(v.y + 0 * r, v.x);
    r = std::sin(v.a[1] + 0 * r);
    r = std::exp(v.a[2] + 0 * r);
    r = std::atan(v.a[3] + 0 * r);
    r = std::sin(v.a[4] + 0 * r);
    r = std::tan(v.a[5] + 0 * r);
    r = std::sqrt(v.a[6] + 0 * r);
    r = std::atan(v.a[7] + 0 * r);
    r = std::atan(v.a[8] + 0 * r);
    r = std::sin(v.a[9] + 0 * r);
    r = std::atan(v.a[10] + 0 * r);
    r = std::atan(v.a[11] + 0 * r);
    r = std::sin(v.a[12] + 0 * r);
    r = std::atan(v.a[13] + 0 * r);
    r = std::sin(v.a[14] + 0 * r);
    r = std::atan(v.a[15] + 0 * r);
    r = std::atan(v.a[16] + 0 * r);
    r = std::sin(v.a[17] + 0 * r);
    r = std::atan(v.a[18] + 0 * r);
    r = std::cos(v.a[19] + 0 * r);
    r = std::sqrt(v.a[20] + 0 * r);
    r = std::atan(v.a[21] + 0 * r);
    r = std::atan(v.a[22] + 0 * r);
    r = std::cos(v.a[23] + 0 * r);
    r = std::atan(v.a[24] + 0 * r);
    r = std::atan(v.a[25] + 0 * r);
    r = std::cos(v.a[26] + 0 * r);
    r = std::sqrt(v.a[27] + 0 * r);
    r = std::atan(v.a[28] + 0 * r);
    r = std::sin(v.a[29] + 0 * r);
    r = std::sqrt(v.a[30] + 0 * r);
    r = std::atan(v.a[31] + 0 * r);
    r = std::atan(v.a[32] + 0 * r);
    r = std::cos(v.a[33] + 0 * r);
    r = std::atan(v.a[34] + 0 * r);
    r = std::atan(v.a[35] + 0 * r);
    r = std::cos(v.a[36] + 0 * r);
    r = std::tan(v.a[37] + 0 * r);
    r = std::tan(v.a[38] + 0 * r);
    r = std::sqrt(v.a[39] + 0 * r);
    r = std::sqrt(v.a[40] + 0 * r);
    r = std::atan(v.a[41] + 0 * r);
    r = std::atan(v.a[42] + 0 * r);
    r = std::atan(v.a[43] + 0 * r);
    r = std::atan(v.a[44] + 0 * r);
    r = std::cos(v.a[45] + 0 * r);
    r = std::sqrt(v.a[46] + 0 * r);
    r = std::atan(v.a[47] + 0 * r);
    r = std::cos(v.a[48] + 0 * r);
    r = std::atan(v.a[49] + 0 * r);
    r = std::sin(v.a[50] + 0 * r);
    r = std::atan(v.a[51] + 0 * r);
    r = std::pow(v.a[52] + 0 * r, v.e);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_MagicFormula61FloorChained);


}  // namespace

// The kind's SteadyMany: the steady states of many points in lane groups
// of the processor's widest vector instructions, the rest one by one.

#include <atomic>

#include "mf_internal.h"
#include "mf_many_isa.h"
#include "rolbench/magic_formula/magic_formula.h"

using namespace mf;

namespace {

using GroupsFn = size_t (*)(const MFTire &, const TirePoints &, size_t);

size_t NoGroups(const MFTire &, const TirePoints &, size_t) { return 0; }

bool Supported(int lanes) {
  __builtin_cpu_init();
  switch (lanes) {
    case MFL_Scalar: return true;
    case MFL_Avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case MFL_Avx512: return __builtin_cpu_supports("avx512f");
    default: return false;
  }
}

int Widest() {
  for (int lanes : {MFL_Avx512, MFL_Avx2}) {
    if (Supported(lanes)) return lanes;
  }
  return MFL_Scalar;
}

std::atomic<int> &Chosen() {
  static std::atomic<int> chosen{Widest()};
  return chosen;
}

GroupsFn Groups(int lanes) {
  switch (lanes) {
    case MFL_Avx2: return SteadyLanesAvx2;
    case MFL_Avx512: return SteadyLanesAvx512;
    default: return NoGroups;
  }
}

// One point the way the test rig hands it to Steady.
void SteadyOne(void *instance, const TirePoints &p, size_t i) {
  TireIF IF{};
  IF.vx = p.vx[i];
  IF.vy = p.vy[i];
  IF.vRot = p.vRot[i];
  IF.camber = p.camber[i];
  IF.muRoad = p.muRoad[i];
  IF.Frc[2] = p.Fz[i];
  IF.phase = TP_TestRig;
  MF_Steady(instance, &IF);
  p.Fx[i] = IF.Frc[0];
  p.Fy[i] = IF.Frc[1];
  p.Mx[i] = IF.Trq[0];
  p.My[i] = IF.Trq[1];
  p.Mz[i] = IF.Trq[2];
  p.slip[i] = IF.slip;
  p.alpha[i] = IF.alpha;
}

}  // namespace

bool MF_UseLanes(int lanes) {
  if (lanes == MFL_Widest) lanes = Widest();
  if (!Supported(lanes)) return false;
  Chosen().store(lanes);
  return true;
}

int MF_Lanes() { return Chosen().load(); }

int MF_SteadyMany(void *instance, const TirePoints *points) {
  const MFTire &t = *static_cast<const MFTire *>(instance);
  const TirePoints &p = *points;
  // The limit mode's low-speed reductions and ranges have no lanes.
  if (t.version != MFV_52 && t.limitMode) return 1;
  // Only vx 0 keeps the stand-still states of a test-rig step.
  for (size_t i = 0; i < p.n; i++) {
    if (p.vx[i] == 0) return 1;
  }
  // The last point goes through Steady, which leaves the instance as it would after one by one.
  const size_t grouped = p.n > 0 ? Groups(Chosen().load())(t, p, p.n - 1) : 0;
  for (size_t i = grouped; i < p.n; i++) SteadyOne(instance, p, i);
  return 0;
}

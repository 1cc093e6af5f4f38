#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "rolbench/app/rig.h"
#include "rolbench/app/settings.h"
#include "rolbench/log/log.h"

namespace {

constexpr double kCycleTime = 0.001;  // simulated time per timing cycle, s

}  // namespace

void Perf_Run() {
  const UtilSettings &s = Settings;
  double simTime = 0;
  long cycles = 0;
  long roadCalls = 0;  // nothing in this system calls a road
  long unused = 0;     // kept for the layout of the Seconds line

  Rig.muRoad = 1.0;
  Rig.Frc[0] = Rig.Frc[1] = Rig.Frc[2] = 0;

  // Whole wall-clock seconds for the Seconds line; the monotonic clock gives
  // the per-cycle figure, which whole seconds would round to 0 for short runs.
  const long start = static_cast<long>(time(nullptr));
  const auto t0 = std::chrono::steady_clock::now();
  auto cycle = [&]() {
    Rig.alpha = s.AlphaMin.value;
    Rig.camber = s.CamberMin.value;
    Rig.vRot = (s.SlipMin.value + 1) * s.ScanSpeed;
    Rig.vx = s.ScanSpeed;
    Rig.vy = std::tan(s.AlphaMin.value) * Rig.vx;
    Rig.Frc[2] = s.FLoadMin.value;
    Rig_Evaluate();
  };
  while (simTime < s.PerfCount) {
    simTime += kCycleTime;
    cycles++;
    cycle();
    if (Log_ErrorCount() != Util.nErrorStart) return;
  }
  const auto t1 = std::chrono::steady_clock::now();
  const long end = static_cast<long>(time(nullptr));

  const double elapsed = std::chrono::duration<double>(t1 - t0).count();
  const long wallSeconds = end - start;
  if (cycles < 1) cycles = 1;

  Log_Message("STAT\tSimTime:   %8.4fs, %ld Cycles, %ld RoadCalls\n", simTime, cycles, roadCalls);
  Log_Message("STAT\tSysTime:   %8.4f us/Cycle, %8.4f RoadCalls/cycle,  %.4fs\n", elapsed * 1e6 / cycles,
              static_cast<double>(roadCalls) / cycles, elapsed);
  Log_Message("STAT\tSeconds:   %d, (%ld, %ld, %ld)\n", static_cast<int>(wallSeconds), unused, start, end);

  // The rig's own share of a cycle: the same cycles (at most 10^6) with a
  // Calc that does nothing, so that a fast tire's figure is not read as the
  // rig's. The rig and the simulation time are left as the tire left them.
  const RigPoint rig = Rig;
  const double simSaved = Util.SimTime;
  const TireCalcFunc calc = Util.Tire.model.Calc;
  Util.Tire.model.Calc = [](void *, TireIF *, double) { return 0; };
  const long rigCycles = std::min(cycles, 1000000L);
  const auto r0 = std::chrono::steady_clock::now();
  for (long i = 0; i < rigCycles; ++i) cycle();
  const double rigElapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
  Util.Tire.model.Calc = calc;
  Util.SimTime = simSaved;
  Rig = rig;
  Log_Message("STAT\tRigTime:   %8.4f us/Cycle without the tire, %ld Cycles\n", rigElapsed * 1e6 / rigCycles,
              rigCycles);
}

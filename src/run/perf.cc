#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "rolbench/framework/rig.h"
#include "rolbench/log/log.h"
#include "rolbench/log/progress.h"
#include "rolbench/run/run.h"

namespace {

constexpr double kCycleTime = 0.001;  // simulated time per timing cycle, s

}  // namespace

int Run_Perf(const RunParts &run) {
  const LogErrorMark mark;
  const RunValues &s = run.settings.values;
  TireSlot &tire = run.tire;
  double simTime = 0;
  long cycles = 0;
  long roadCalls = 0;  // nothing in this system calls a road
  long unused = 0;     // kept for the layout of the Seconds line

  // One state for every cycle: the forces of one cycle seed the next, as a simulation's steps do.
  RigState st{};

  // Whole wall-clock seconds for the Seconds line; the monotonic clock gives
  // the per-cycle figure, which whole seconds would round to 0 for short runs.
  const long start = static_cast<long>(time(nullptr));
  const auto t0 = std::chrono::steady_clock::now();
  const RigInput in = Rig_Input(s.ScanSpeed, s.Slip.min.value, s.Alpha.min.value, s.Camber.min.value, 1.0);
  auto cycle = [&]() {
    st.Frc[2] = s.FLoad.min.value;
    Rig_Step(&tire, in, &st, nullptr);
  };
  {
    Progress progress("Timing run");
    while (simTime < s.PerfCount) {
      simTime += kCycleTime;
      cycles++;
      cycle();
      if (mark.Moved()) return -1;
      // Every 4096 cycles: a clock read per cycle would weigh in the figure it times.
      if ((cycles & 4095) == 0) progress.Update(simTime / s.PerfCount);
    }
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
  // rig's.
  TireSlot idle = tire;
  idle.model.Calc = [](void *, TireIF *, double) { return 0; };
  const long rigCycles = std::min(cycles, 1000000L);
  const auto r0 = std::chrono::steady_clock::now();
  for (long i = 0; i < rigCycles; ++i) {
    st.Frc[2] = s.FLoad.min.value;
    Rig_Step(&idle, in, &st, nullptr);
  }
  const double rigElapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
  Log_Message("STAT\tRigTime:   %8.4f us/Cycle without the tire, %ld Cycles\n", rigElapsed * 1e6 / rigCycles,
              rigCycles);
  return 0;
}

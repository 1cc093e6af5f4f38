// Cost of the fidelity check beside the conversion it follows, on the bundled
// Linear and Magic Formula examples with the default grid (32 loads, 128
// slips, 128 slip angles), both on fresh copies of the tire on one thread and
// on four. The check searches its largest differences at every load node and
// midpoint; it is meant to cost up to the conversion on one core (compare
// BM_Check<kind>/1 with BM_Convert<kind>/1) and, on threads, less than a
// check of the sample of the plot loads alone did on one thread:
// BM_PlotLoadSample<kind> loads the table tire and drives both tires over the
// nodes and midpoints of the three plot loads, the floor BM_Check<kind>/4 is
// read against.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "rolbench/fidelity/fidelity.h"
#include "rolbench/fileio/fileio.h"
#include "rolbench/framework/rig.h"
#include "rolbench/log/log.h"
#include "rolbench/magic_formula/magic_formula.h"
#include "rolbench/rttire/convert.h"
#include "rolbench/rttire/linear.h"
#include "rolbench/rttire/rttire.h"
#include "rttire/convert_defaults.h"

namespace {

const std::string kLinear = std::string(ROLBENCH_SOURCE_DIR) + "/examples/linear_205_55R16.tire";
const std::string kMF = std::string(ROLBENCH_SOURCE_DIR) + "/examples/mf52_205_60R15.tire";

void Discard(void *, const char *, size_t) {}

// One loaded example, its default conversion settings and a written table tire.
struct Example {
  TireSlot src{};
  ConvertSettings cs;
  ConvertResult res;
  bool ok = false;

  explicit Example(const std::string &file) {
    Log_Init();
    Log_SetSink(&Discard, nullptr);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("fidelity_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    if (Tire_New(&src, file.c_str(), 0, TS_Left) != TN_Ok) return;
    const TireCommon &tc = *static_cast<const TireCommon *>(src.instance);
    cs = ConvertDefaults((dir / std::filesystem::path(file).filename()).string() + ".rt");
    cs.FLoad = {32, 0, tc.FLoadMax};
    cs.InFName = file;
    cs.Args = {"rolbench", "-convert", "-of", cs.OutFName, file};
    cs.copyTire = [this](TireSlot *copy) { return Tire_Clone(src, copy); };
    res = ConvertToRTTire(&cs, &src);
    ok = res.written;
  }
  ~Example() {
    std::filesystem::remove_all(std::filesystem::path(cs.OutFName).parent_path());
    Tire_Delete(&src);
  }
};

Example &Get(const std::string &file) {
  static const bool registered = [] {
    Linear_Register();
    RTTire_Register();
    MF_Register();
    return true;
  }();
  (void)registered;
  static Example linear(kLinear), mf(kMF);
  return file == kLinear ? linear : mf;
}

void Convert(benchmark::State &state, const std::string &file) {
  Example &e = Get(file);
  if (!e.ok) {
    state.SkipWithError("example not converted");
    return;
  }
  ConvertSettings cs = e.cs;
  cs.threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // Each conversion is a run of its own: the table files a check read are no inputs of it.
    const FileReadsScope reads;
    ConvertSettings run = cs;
    if (!ConvertToRTTire(&run, &e.src).written) {
      state.SkipWithError("the conversion failed");
      return;
    }
  }
}

// The whole check as the conversion runs it: loading the table tire, both tires on the check grid, the log lines.
void Check(benchmark::State &state, const std::string &file) {
  Example &e = Get(file);
  if (!e.ok) {
    state.SkipWithError("example not converted");
    return;
  }
  ConvertSettings cs = e.cs;
  cs.threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const FileReadsScope reads;
    if (!Fidelity_AfterConversion(cs, e.res, &e.src, "")) {
      state.SkipWithError("the check failed");
      return;
    }
  }
}

// The sample of the plot loads: the table tire loaded, then both tires over
// every characteristic's nodes and midpoints at the three plot loads, each
// sweep from the state the previous point left.
void PlotLoadSample(benchmark::State &state, const std::string &file) {
  Example &e = Get(file);
  if (!e.ok) {
    state.SkipWithError("example not converted");
    return;
  }
  const FidelityReference ref = Fidelity_FromConversion(e.cs, e.res);
  std::vector<double> loads;
  Fidelity_CheckLoads(ref, &loads);
  for (auto _ : state) {
    const FileReadsScope reads;
    TireSlot table{};
    if (Tire_New(&table, e.cs.OutFName.c_str(), 0, TS_Left) != TN_Ok) {
      state.SkipWithError("the table tire does not load");
      return;
    }
    for (double load : loads) {
      for (int ch : {FID_Side, FID_Drive, FID_Brake}) {
        RigState first{{0, 0, load}, {0, 0, 0}, 0, 0}, second = first;
        for (double x : Fidelity_NodesAndMidpoints(ref.axis[ch])) {
          const RigInput in = ch == FID_Side ? Rig_Input(ref.vScan, 0, x, 0, ref.muRoad)
                                             : Rig_Input(ref.vScan, x, 0, 0, ref.muRoad);
          first.Frc[2] = second.Frc[2] = load;
          Rig_SteadyState(&e.src, in, &first, kConvertTolerance, Log_ErrorCount(), nullptr, nullptr);
          Rig_SteadyState(&table, in, &second, kConvertTolerance, Log_ErrorCount(), nullptr, nullptr);
          benchmark::DoNotOptimize(second.Frc[0] - first.Frc[0]);
        }
      }
    }
    Tire_Delete(&table);
  }
}

void BM_ConvertLinear(benchmark::State &state) { Convert(state, kLinear); }
void BM_CheckLinear(benchmark::State &state) { Check(state, kLinear); }
void BM_ConvertMF(benchmark::State &state) { Convert(state, kMF); }
void BM_CheckMF(benchmark::State &state) { Check(state, kMF); }
void BM_PlotLoadSampleLinear(benchmark::State &state) { PlotLoadSample(state, kLinear); }
void BM_PlotLoadSampleMF(benchmark::State &state) { PlotLoadSample(state, kMF); }
BENCHMARK(BM_ConvertLinear)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckLinear)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertMF)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckMF)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlotLoadSampleLinear)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlotLoadSampleMF)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The fidelity check's largest differences against an independent dense
// measurement: every load node and load midpoint, 16 points per slip or
// slip-angle interval, both tires driven by this test's own loop. The check
// must report at least 0.9 of what the dense loop finds, for every bundled
// example, a second Linear tire with a friction kink and the public property
// files that convert. Every tire is converted on the same coarse grid, so
// that the dense loop stays quick also under the sanitizers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "rolbench/fidelity/fidelity.h"
#include "rolbench/framework/rig.h"
#include "rolbench/run/run.h"
#include "rttire/convert_defaults.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"
#include "support/tire_slot.h"

namespace {

constexpr double kDeg = 0.017453292;
constexpr int kPerInterval = 16;

// The offset the conversion removed at a load: linear between the load nodes, as the table interpolates.
double RemovedOffset(const std::vector<double> &loads, const std::vector<double> &off, double load) {
  if (off.empty()) return 0;
  if (load <= loads.front()) return off.front();
  for (size_t k = 1; k < loads.size(); ++k) {
    if (load <= loads[k]) return off[k - 1] + (load - loads[k - 1]) / (loads[k] - loads[k - 1]) * (off[k] - off[k - 1]);
  }
  return off.back();
}

double Value(int ch, const RigState &st) { return ch == FID_Side ? st.Frc[1] : ch == FID_Align ? st.Trq[2] : st.Frc[0]; }

// The largest |table − (source − offset)| of each characteristic on the dense grid.
void DenseMax(TireSlot *src, TireSlot *table, const ConvertSettings &cs, const ConvertResult &res, double out[FID_Count]) {
  const FidelityReference ref = Fidelity_FromConversion(cs, res);
  const std::vector<double> loadNodes = Fidelity_Nodes(ref.load);
  std::fill(out, out + FID_Count, 0.0);
  for (double load : Fidelity_NodesAndMidpoints(ref.load)) {
    for (int ch : {FID_Side, FID_Drive, FID_Brake}) {
      const GridAxis &a = ref.axis[ch];
      std::vector<double> xs = Fidelity_Nodes(GridAxis{(a.n - 1) * kPerInterval + 1, a.min, a.max});
      if (ch == FID_Brake) std::reverse(xs.begin(), xs.end());  // outward from free rolling
      // Each sweep starts from zero forces on the tires themselves.
      RigState ss{{0, 0, load}, {0, 0, 0}, 0, 0}, ts = ss;
      for (double x : xs) {
        const RigInput in = ch == FID_Side ? Rig_Input(ref.vScan, 0, x, 0, ref.muRoad)
                                           : Rig_Input(ref.vScan, x, 0, 0, ref.muRoad);
        ss.Frc[2] = ts.Frc[2] = load;
        ASSERT_EQ(Rig_SteadyState(src, in, &ss, kConvertTolerance, Log_ErrorCount(), nullptr, nullptr), 0);
        ASSERT_EQ(Rig_SteadyState(table, in, &ts, kConvertTolerance, Log_ErrorCount(), nullptr, nullptr), 0);
        for (int c : ch == FID_Side ? std::vector<int>{FID_Side, FID_Align} : std::vector<int>{ch}) {
          const double d = Value(c, ts) - (Value(c, ss) - RemovedOffset(loadNodes, res.offset[c], load));
          out[c] = std::max(out[c], std::fabs(d));
        }
      }
    }
  }
}

struct DenseCase {
  const char *name;
  std::string file;
};

std::string Example(const char *name) { return std::string(ROLBENCH_SOURCE_DIR) + "/examples/" + name; }
std::string Public(const char *name) { return std::string("/work/shared/data/public/tir/") + name; }

class FidelityDense : public ::testing::TestWithParam<DenseCase> {};

TEST_P(FidelityDense, TheCheckFindsAtLeastNineTenthsOfTheDenseLargestDifference) {
  const DenseCase &c = GetParam();
  LogCapture log;
  const long errorsBefore = Log_ErrorCount();
  Run_RegisterKinds();
  TempFolder dir;
  std::string file = c.file;
  if (file.empty()) {
    // The bundled Linear tire with a softer side force and less friction: the kink moves to 5.2 deg.
    std::ifstream in(Example("linear_205_55R16.tire"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto &[from, to] : {std::pair<std::string, std::string>{"Side.ForceRate = 14", "Side.ForceRate = 10"},
                                   {"FrictionCoefficient = 1.0", "FrictionCoefficient = 0.9"}}) {
      ASSERT_NE(text.find(from), std::string::npos);
      text.replace(text.find(from), from.size(), to);
    }
    file = dir / "kinked.tire";
    std::ofstream(file) << text;
  }
  if (file.rfind("/work/shared/", 0) == 0 && !std::ifstream(file).good()) GTEST_SKIP() << "no public data here";
  RunInput input(file);
  ASSERT_GE(input.Probe(), 0) << log.text;
  OwnedTireSlot src;
  ASSERT_EQ(Tire_New(&src, input.inUse().c_str(), 0, TS_Left), TN_Ok) << log.text;
  const TireCommon &tc = *static_cast<const TireCommon *>(src.instance);

  ConvertSettings cs = ConvertDefaults(dir / "T.rt");
  cs.FLoad = {9, 0, tc.FLoadMax};
  cs.Slip = {17, -0.31, 0.31};
  cs.Alpha = {17, -31 * kDeg, 31 * kDeg};
  cs.InFName = file;
  cs.threads = 4;
  cs.copyTire = [&src](TireSlot *copy) { return Tire_Clone(src, copy); };
  const ConvertResult res = ConvertToRTTire(&cs, &src);
  ASSERT_TRUE(res.written) << log.text;
  OwnedTireSlot table;
  ASSERT_EQ(Tire_New(&table, cs.OutFName.c_str(), 0, TS_Left), TN_Ok) << log.text;
  FidelityResult r;
  ASSERT_TRUE(Fidelity_Check(Fidelity_FromConversion(cs, res), FidelityTires{&src, &table, 4, cs.copyTire}, &r))
      << log.text;

  double dense[FID_Count];
  DenseMax(&src, &table, cs, res, dense);
  for (int ch = 0; ch < FID_Count; ++ch) {
    // A steady state settles to within the rig's tolerance, which the two loops may each use up.
    const double slack = ch == FID_Align ? kConvertTolerance.trq : kConvertTolerance.frc;
    EXPECT_LE(dense[ch], r.figure[ch].maxDiff / 0.9 + slack)
        << Fidelity_Name(ch) << ": reported " << r.figure[ch].maxDiff << " at Fz=" << r.figure[ch].atLoad;
    EXPECT_LE(r.figure[ch].maxDiff, dense[ch] * 1.5 + slack) << Fidelity_Name(ch) << ": more than the dense loop";
  }
  EXPECT_EQ(Log_ErrorCount(), errorsBefore) << log.text;
}

INSTANTIATE_TEST_SUITE_P(
    Tires, FidelityDense,
    ::testing::Values(DenseCase{"Linear", Example("linear_205_55R16.tire")}, DenseCase{"KinkedLinear", ""},
                      DenseCase{"MF52", Example("mf52_205_60R15.tire")},
                      DenseCase{"MF61", Example("mf61_255_55R20.tire")}, DenseCase{"SplineTydex", Example("meas.tdx")},
                      DenseCase{"PublicMF52", Public("MagicFormula52_Parameters.tir")},
                      DenseCase{"PublicMF61", Public("MagicFormula61_Parameters.tir")},
                      DenseCase{"PublicMicrobus", Public("mf_185_80R14.tir")}),
    [](const ::testing::TestParamInfo<DenseCase> &info) { return std::string(info.param.name); });

}  // namespace

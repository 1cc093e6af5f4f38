// Copies of a tire for the threads: Tire_Copy gives a tire equal to its
// source, states and pressure included, and a TireTemplate's copies are as
// fresh as a tire made again from the parameter set, for every kind (the
// spline tire, which has no Copy entry, through Tire_Clone).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rolbench/api/convert.h"
#include "rolbench/framework/parallel.h"
#include "rolbench/framework/rig.h"
#include "rolbench/framework/tire.h"
#include "rolbench/magic_formula/magic_formula.h"
#include "rolbench/run/run.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"
#include "support/tire_slot.h"

namespace {

const std::string kExamples = std::string(ROLBENCH_SOURCE_DIR) + "/examples/";

// The forces and torques of 40 rig steps through changing loads, slips,
// slip angles and cambers at 5 to 25 m/s, each step starting from the one
// before: a kind's states (the Linear tire's blend, the slip lags) carry over.
std::vector<double> Drive(TireSlot *slot) {
  std::vector<double> out;
  RigState st{{0, 0, 0}, {0, 0, 0}, 0, 0};
  for (int i = 0; i < 40; i++) {
    st.Frc[2] = 2000 + 150 * i;
    const RigInput in = Rig_Input(5 + i % 21, 0.2 * std::sin(0.7 * i), 0.15 * std::cos(0.3 * i), 0.02 * (i % 3), 1);
    Rig_Step(slot, in, &st, nullptr);
    out.insert(out.end(), {st.Frc[0], st.Frc[1], st.Trq[0], st.Trq[1], st.Trq[2]});
  }
  return out;
}

struct Tires {
  TempFolder dir;
  std::vector<std::string> files;
  Tires() {
    files = {kExamples + "linear_205_55R16.tire", kExamples + "mf52_205_60R15.tire",
             kExamples + "mf61_255_55R20.tire"};
    rolbench::ConvertRequest convert;
    convert.source = kExamples + "linear_205_55R16.tire";
    convert.out = dir / "table.rt";
    convert.Set("nAlpha", 31);
    convert.Set("nSlip", 21);
    convert.Set("nFLoad", 5);
    if (rolbench::Convert(convert).ok()) files.push_back(convert.out);
    std::filesystem::copy_file(kExamples + "meas.tdx", dir.path() / "meas.tdx");
    files.push_back(dir.Write("spline.tire", "FileIdent = Veltrane-Tire-TEVTIRE 2\nITFName = meas.tdx\n"));
  }
};

TEST(TireCopies, ACopyGoesOnAsItsSourceWould) {
  LogCapture log;
  const Tires tires;
  ASSERT_EQ(tires.files.size(), 5u) << "the table tire was not converted";
  for (const std::string &file : tires.files) {
    SCOPED_TRACE(file);
    OwnedTireSlot source;
    ASSERT_EQ(Tire_New(&source, file.c_str(), 0, TS_Left), TN_Ok);
    const bool own = source.model.Copy != nullptr;
    if (file.find("mf61") != std::string::npos) {
      ASSERT_EQ(MF_SetPressure(source.instance, 230000), 0);
    }
    Drive(&source);
    OwnedTireSlot copy;
    ASSERT_EQ(Tire_Copy(source, &copy), TN_Ok);
    EXPECT_EQ(copy.fileName, source.fileName);
    if (own) {
      // Driven on from the same states, the two give the same doubles.
      EXPECT_EQ(Drive(&copy), Drive(&source));
    } else {
      // Without a Copy entry the copy is the kind made afresh, as Tire_Clone makes it.
      OwnedTireSlot clone;
      ASSERT_EQ(Tire_Clone(source, &clone), TN_Ok);
      EXPECT_EQ(Drive(&copy), Drive(&clone));
    }
    // A copy of a copy reads the parameter sets the copy holds.
    OwnedTireSlot second;
    ASSERT_EQ(Tire_Clone(copy, &second), TN_Ok);
  }
}

TEST(TireCopies, ATemplatesCopiesAreFreshTires) {
  LogCapture log;
  const Tires tires;
  for (const std::string &file : tires.files) {
    SCOPED_TRACE(file);
    OwnedTireSlot source;
    ASSERT_EQ(Tire_New(&source, file.c_str(), 0, TS_Left), TN_Ok);
    // A driven source: its copies must not take its states.
    Drive(&source);
    int made = 0;
    TireTemplate fresh([&](TireSlot *c) {
      made++;
      return Tire_Clone(source, c);
    });
    OwnedTireSlot clone, first, second;
    ASSERT_EQ(Tire_Clone(source, &clone), TN_Ok);
    ASSERT_EQ(fresh.Copy(&first), TN_Ok);
    const std::vector<double> expected = Drive(&clone);
    EXPECT_EQ(Drive(&first), expected);
    // The template was not driven with its first copy.
    ASSERT_EQ(fresh.Copy(&second), TN_Ok);
    EXPECT_EQ(Drive(&second), expected);
    EXPECT_EQ(made, 1);
  }
}

TEST(TireCopies, ATemplateThatCannotBeMadeFailsEveryCopy) {
  LogCapture log;
  int made = 0;
  TireTemplate broken([&](TireSlot *) {
    made++;
    return static_cast<int>(TN_KindFailed);
  });
  OwnedTireSlot a, b;
  EXPECT_EQ(broken.Copy(&a), TN_KindFailed);
  EXPECT_EQ(broken.Copy(&b), TN_KindFailed);
  EXPECT_EQ(a.instance, nullptr);
  EXPECT_EQ(made, 1);
}

}  // namespace

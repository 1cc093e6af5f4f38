/*
 * Checks how command line words become a run request, and which requests the run then refuses. A
 * test hands words to Parse, which changes the shared request and logs its complaints, and then
 * compares the request's fields, the origin of each setting and the exact log text. Parse gives -1
 * when the program may go on, even after a refused word, and 1 when it has to end. Parses in one
 * test build on each other, so a test that needs a fresh request calls SetUp again. Tests of the
 * later check send the request through Check and read its log.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "rolbench/framework/rig.h"
#include "rolbench/run/settings.h"
#include "support/app_fixture.h"

namespace {

// The program's own degree factor, cut to nine decimals. The tests compare with EXPECT_EQ, so a
// more exact pi/180 would break them: 31 * 0.017453292 is the 0.541052052 expected of the slip
// angle limits.
constexpr double kDeg = 0.017453292;

// Check is protected because each TEST_F body is a class derived from this one and has to reach
// it.
class CmdLine : public AppTest {
 protected:
  // Runs the request as the program does after a clean parse and returns
  // what it logged. The inputs of these tests do not exist: a request the
  // check lets pass ends at the probe's "Can't access input file".
  std::string Check() {
    // Only the log tells the outcome here. Take also empties it, so the next Check of the same
    // test returns its own messages alone.
    Run_Execute(request);
    return log.Take();
  }
};

// Nothing is parsed here: the request is looked at as the fixture sets it up. It already holds the
// conversion mode and grid, so a command line without a mode option converts.
TEST_F(CmdLine, DefaultsAndConversionPreset) {
  EXPECT_EQ(request.mode, RM_Convert);
  EXPECT_FALSE(request.verbose);
  EXPECT_FALSE(request.list);
  EXPECT_FALSE(request.csv);
  EXPECT_TRUE(request.fidelity);
  EXPECT_EQ(request.input, "");
  EXPECT_FALSE(request.out.has_value());
  EXPECT_FALSE(request.bin.has_value());
  EXPECT_EQ(request.report, "");
  EXPECT_EQ(request.compareWith, "");
  EXPECT_EQ(request.threads, 0);  // the cores the process may use
  const RunValues &s = request.values;
  EXPECT_EQ(s.muRoad.value, 1.0);
  EXPECT_EQ(s.RadialStiffness.value, 2000000);
  EXPECT_EQ(s.RadialDamping.value, 40000);
  EXPECT_EQ(s.KinRollRadius.value, 0.295);
  EXPECT_EQ(s.NomRadius.value, 0.31);
  EXPECT_EQ(s.RimRadius.value, 0.2032);
  EXPECT_EQ(s.AspectRatio.value, 0.55);
  EXPECT_EQ(s.NomWidth.value, 0.2);
  EXPECT_EQ(s.FLoadMax.value, 9000);
  EXPECT_EQ(s.LongFrcLength.value, 0.05);
  EXPECT_EQ(s.SideFrcLength.value, 0.1);
  EXPECT_EQ(s.AlignTrqLength.value, 0.1);
  EXPECT_EQ(s.lSF2AT.value, 0);
  EXPECT_EQ(s.RadiusFz2OC.value, 0);
  EXPECT_EQ(s.RollResist.origin, SO_Default);
  EXPECT_EQ(s.RollResist.kind, 1);
  EXPECT_EQ(s.RollResist.factor, 0.01);
  EXPECT_EQ(s.StandStillCLong.value, 0.01);
  EXPECT_EQ(s.StandStillCSide.value, 0.2);
  EXPECT_EQ(s.StandStillCAlign.value, 0.01);
  EXPECT_EQ(s.InflPres.value, 0);
  EXPECT_DOUBLE_EQ(s.ScanSpeed, 13.88888888888889);
  EXPECT_TRUE(s.OffCorrFx);
  EXPECT_TRUE(s.OffCorrFy);
  EXPECT_TRUE(s.OffCorrMz);
  EXPECT_EQ(s.AlphaCorr.value, 0);
  EXPECT_EQ(s.FLoad.n.value, 32);
  EXPECT_EQ(s.FLoad.min.value, 0);
  EXPECT_EQ(s.FLoad.max.value, 0);
  EXPECT_EQ(s.Slip.n.value, 128);
  EXPECT_EQ(s.Slip.min.value, -0.31);
  EXPECT_EQ(s.Slip.max.value, 0.31);
  EXPECT_EQ(s.Alpha.n.value, 128);
  // 31 degrees in rad, written out: the same number as 31 * kDeg in the preset tests.
  EXPECT_EQ(s.Alpha.min.value, -0.541052052);
  EXPECT_EQ(s.Alpha.max.value, 0.541052052);
  EXPECT_EQ(s.Camber.n.value, 1);
  EXPECT_EQ(s.Camber.min.value, 0);
  EXPECT_EQ(s.Camber.max.value, 0);
  EXPECT_EQ(s.PerfCount, 0);
  EXPECT_TRUE(s.Description.empty());
  // A sample across tire properties, grid and corrections: a value nobody typed has the default
  // origin, and given() has to agree with that.
  for (const RunValue *v : {&s.muRoad, &s.FLoad.n, &s.FLoadMax, &s.Alpha.min, &s.AlphaCorr, &s.InflPres}) {
    EXPECT_EQ(v->origin, SO_Default);
    EXPECT_FALSE(v->given());
  }
}

TEST_F(CmdLine, ScanAndTimingPresets) {
  // A reference, not a copy, so it shows the request after each of the parses below. There is no
  // SetUp between them on purpose: the test is about what one preset leaves of the one before.
  const RunValues &s = request.values;
  ASSERT_EQ(Parse({"-scan"}), -1);
  EXPECT_EQ(request.mode, RM_Scan);
  EXPECT_EQ(s.FLoad.n.value, 5);
  EXPECT_EQ(s.Slip.n.value, 127);
  EXPECT_EQ(s.Alpha.n.value, 131);
  EXPECT_EQ(s.Alpha.min.value, -31 * kDeg);
  EXPECT_EQ(s.Slip.n.origin, SO_Default);  // presets leave the origins alone

  ASSERT_EQ(Parse({"-scangrid"}), -1);
  EXPECT_EQ(request.mode, RM_ScanGrid);

  // The timing preset moves the first point of each axis and sets speed and timing count. Counts
  // and last points come from the -scan preset parsed above, which the checks further down rely
  // on.
  ASSERT_EQ(Parse({"-perf"}), -1);
  EXPECT_EQ(request.mode, RM_Perf);
  EXPECT_EQ(s.PerfCount, 10000);
  EXPECT_EQ(s.FLoad.min.value, 5000);
  EXPECT_EQ(s.Slip.min.value, 0.05);
  EXPECT_EQ(s.Alpha.min.value, 5 * kDeg);
  EXPECT_EQ(s.Camber.min.value, 2 * kDeg);
  EXPECT_DOUBLE_EQ(s.ScanSpeed, 27.77777777777778);
  // The timing preset keeps what the scan preset left.
  EXPECT_EQ(s.Slip.n.value, 127);
  EXPECT_EQ(s.Slip.max.value, 0.31);
  EXPECT_EQ(s.Alpha.max.value, 31 * kDeg);

  // Going back to the conversion brings its whole grid back, for instance the load minimum from
  // 5000 to 0 and the slip minimum from 0.05 to -0.31.
  ASSERT_EQ(Parse({"-convert"}), -1);
  EXPECT_EQ(request.mode, RM_Convert);
  EXPECT_EQ(s.FLoad.n.value, 32);
  EXPECT_EQ(s.FLoad.min.value, 0);
  EXPECT_EQ(s.Slip.min.value, -0.31);
  // Speed and timing count are not part of the conversion preset.
  EXPECT_DOUBLE_EQ(s.ScanSpeed, 27.77777777777778);
  EXPECT_EQ(s.PerfCount, 10000);

  // The word after -eval is the points file and not the input. The grid is the scan's, with 5
  // loads and 131 slip angles.
  ASSERT_EQ(Parse({"-eval", "p.csv"}), -1);
  EXPECT_EQ(request.mode, RM_Eval);
  EXPECT_EQ(request.evalPoints, "p.csv");
  EXPECT_EQ(s.FLoad.n.value, 5);
  EXPECT_EQ(s.Alpha.n.value, 131);
}

TEST_F(CmdLine, ModeOptionOverwritesEarlierGridValuesOnly) {
  // Words act from left to right: -nSlip stores 20 as given, then -scan writes 127 over it. The
  // preset changes the value but not the origin, so the setting still counts as given.
  ASSERT_EQ(Parse({"-nSlip", "20", "-scan", "t.tir"}), -1);
  EXPECT_EQ(request.values.Slip.n.value, 127);
  EXPECT_EQ(request.values.Slip.n.origin, SO_Given);

  // Called by hand to drop the request of the previous parse; gtest itself calls SetUp just once,
  // before the test body.
  SetUp();
  ASSERT_EQ(Parse({"-scan", "-nSlip", "20", "t.tir"}), -1);
  EXPECT_EQ(request.values.Slip.n.value, 20);

  SetUp();
  // With the mode option first, the typed load stands: 3000 replaces the 5000 of the timing
  // preset.
  ASSERT_EQ(Parse({"-perf", "-FLoadMin", "3000", "t.tir"}), -1);
  EXPECT_EQ(request.values.FLoad.min.value, 3000);
  EXPECT_EQ(log.text, "");
}

// The twelve grid values: count, first and last point of loads, slips, slip angles and cambers.
std::vector<double> GridValues(const RunValues &s) {
  // The order is fixed: loads, slips, slip angles, cambers, each as count, first, last. Index 3 is
  // thus the number of slips. The expected lists of the next test are written in this order and
  // have to change with it.
  std::vector<double> g;
  for (const RunAxis *a : {&s.FLoad, &s.Slip, &s.Alpha, &s.Camber}) {
    for (const RunValue *v : {&a->n, &a->min, &a->max}) g.push_back(v->value);
  }
  return g;
}

// Every grid value typed before a mode option takes the mode's preset where
// the preset has one and stays typed elsewhere, and all of them stay given,
// so that the completion from the tire does not replace them. Values outside
// the grid (the tire property FLoadMax that -FLoadMax sets with the grid's
// largest load, the road friction) stay as typed.
TEST_F(CmdLine, ModeOptionResetsTheGridTypedBeforeItAndKeepsItGiven) {
  // Each typed grid value differs from the presets that may replace it, so a value that was kept
  // can't be mistaken for one that was reset.
  const std::vector<const char *> typed = {
      "-nFLoad", "3",  "-FLoadMin", "100", "-FLoadMax", "7000", "-nSlip",   "20", "-SlipMin",   "-0.1",
      "-SlipMax", "0.2", "-nAlpha", "9",   "-AlphaMin", "-10",  "-AlphaMax", "10", "-nCamber", "3",
      "-CamberMin", "-1", "-CamberMax", "1", "-muRoad", "0.8"};
  // The angles are built with the same product as in the parser's result, since whole vectors of
  // doubles are compared for equality.
  const std::vector<double> convert = {32, 0, 0, 128, -0.31, 0.31, 128, -31 * kDeg, 31 * kDeg, 1, 0, 0};
  const std::vector<double> scan = {5, 0, 0, 127, -0.31, 0.31, 131, -31 * kDeg, 31 * kDeg, 1, 0, 0};
  // The timing preset sets the first points only.
  const std::vector<double> perf = {3, 5000, 7000, 20, 0.05, 0.2, 9, 5 * kDeg, 10 * kDeg, 3, 2 * kDeg, 1 * kDeg};
  // A mode's own words belong to its case: -eval takes one file name after it and -compare two.
  const struct {
    std::vector<const char *> mode;
    RunMode expected;
    std::vector<double> grid;
  } cases[] = {
      {{"-convert"}, RM_Convert, convert},
      {{"-scan"}, RM_Scan, scan},
      {{"-scangrid"}, RM_ScanGrid, scan},
      {{"-eval", "p.csv"}, RM_Eval, scan},
      {{"-compare", "A.tire", "B.rt"}, RM_Compare, convert},
      {{"-perf"}, RM_Perf, perf},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode[0]);
    SetUp();
    std::vector<const char *> words = typed;
    // The mode goes behind all typed values; in front of them it would have nothing to reset.
    words.insert(words.end(), c.mode.begin(), c.mode.end());
    ASSERT_EQ(Parse(words), -1);
    const RunValues &s = request.values;
    EXPECT_EQ(request.mode, c.expected);
    EXPECT_EQ(GridValues(s), c.grid);
    // This holds for values the preset replaced as well as for those it left, so all twelve are
    // still marked as given.
    for (const RunAxis *a : {&s.FLoad, &s.Slip, &s.Alpha, &s.Camber}) {
      for (const RunValue *v : {&a->n, &a->min, &a->max}) EXPECT_EQ(v->origin, SO_Given);
    }
    // -FLoadMax 7000 wrote two settings. A conversion preset takes the grid's largest load back to
    // 0, but the tire property keeps the 7000.
    EXPECT_EQ(s.FLoadMax.value, 7000);
    EXPECT_EQ(s.FLoadMax.origin, SO_Given);
    EXPECT_EQ(s.muRoad.value, 0.8);
  }
  EXPECT_EQ(log.text, "");
}

TEST_F(CmdLine, ValueOptions) {
  // The typed numbers differ from the defaults, so an option that stored nothing would show. The
  // angles are typed in degrees: -AlphaMin -40 has to arrive as -40 * kDeg, while -InflPres 230000
  // is stored as it stands.
  ASSERT_EQ(Parse({"-muRoad", "0.9", "-cRadial", "2.5e5", "-kRadial", "310", "-KinRollRadius", "0.3",
                   "-NomRadius", "0.32", "-Length.LongFrc", "0.11", "-Length.SideFrc", "0.22", "-Length.AlignTrq",
                   "0.33", "-NomWidth", "0.21", "-AspectRatio", "0.45", "-nFLoad", "7", "-FLoadMin", "100",
                   "-SlipMin", "-0.2", "-SlipMax", "0.25", "-nAlpha", "9", "-AlphaMin", "-40", "-AlphaMax", "12",
                   "-nCamber", "3", "-CamberMin", "-2", "-CamberMax", "4", "-InflPres", "230000", "t.tir"}),
            -1);
  const RunValues &s = request.values;
  EXPECT_EQ(s.muRoad.value, 0.9);
  EXPECT_EQ(s.RadialStiffness.value, 2.5e5);
  EXPECT_EQ(s.RadialDamping.value, 310);
  EXPECT_EQ(s.KinRollRadius.value, 0.3);
  EXPECT_EQ(s.NomRadius.value, 0.32);
  EXPECT_EQ(s.LongFrcLength.value, 0.11);
  EXPECT_EQ(s.SideFrcLength.value, 0.22);
  EXPECT_EQ(s.AlignTrqLength.value, 0.33);
  EXPECT_EQ(s.NomWidth.value, 0.21);
  EXPECT_EQ(s.AspectRatio.value, 0.45);
  EXPECT_EQ(s.FLoad.n.value, 7);
  EXPECT_EQ(s.FLoad.min.value, 100);
  EXPECT_EQ(s.Slip.min.value, -0.2);
  EXPECT_EQ(s.Slip.max.value, 0.25);
  EXPECT_EQ(s.Alpha.n.value, 9);
  EXPECT_EQ(s.Alpha.min.value, -40 * kDeg);
  EXPECT_EQ(s.Alpha.max.value, 12 * kDeg);
  EXPECT_EQ(s.Camber.n.value, 3);
  EXPECT_EQ(s.Camber.min.value, -2 * kDeg);
  EXPECT_EQ(s.Camber.max.value, 4 * kDeg);
  EXPECT_EQ(s.InflPres.value, 230000);
  for (const RunValue *v :
       {&s.muRoad, &s.RadialStiffness, &s.AspectRatio, &s.FLoad.n, &s.Alpha.min, &s.Camber.max, &s.InflPres}) {
    EXPECT_EQ(v->origin, SO_Given);
  }
  // -FLoadMin alone touches only the grid; the tire's largest load stays at its default.
  EXPECT_EQ(s.FLoadMax.origin, SO_Default);
  EXPECT_EQ(log.text, "");
}

TEST_F(CmdLine, FLoadMaxSetsTirePropertyAndGridMaximum) {
  // One option, two settings: both the tire property and the last load of the grid take 8000, and
  // both count as given.
  ASSERT_EQ(Parse({"-FLoadMax", "8000", "t.tir"}), -1);
  EXPECT_EQ(request.values.FLoadMax.value, 8000);
  EXPECT_EQ(request.values.FLoad.max.value, 8000);
  EXPECT_EQ(request.values.FLoadMax.origin, SO_Given);
  EXPECT_EQ(request.values.FLoad.max.origin, SO_Given);
}

TEST_F(CmdLine, FLoadSelectsASingleLoad) {
  // A single load is an axis of one point whose first and last value are equal. -FLoad has to
  // follow -scan, whose preset would otherwise set the count back to 5. The tire property FLoadMax
  // is left alone, unlike with -FLoadMax.
  ASSERT_EQ(Parse({"-scan", "-FLoad", "4200", "t.tir"}), -1);
  EXPECT_EQ(request.values.FLoad.n.value, 1);
  EXPECT_EQ(request.values.FLoad.min.value, 4200);
  EXPECT_EQ(request.values.FLoad.max.value, 4200);
  EXPECT_EQ(request.values.FLoadMax.origin, SO_Default);
}

TEST_F(CmdLine, CorrectionSwitches) {
  const RunValues &s = request.values;
  ASSERT_EQ(Parse({"-AlphaCorr"}), -1);
  EXPECT_EQ(s.AlphaCorr.value, 1);
  EXPECT_EQ(s.AlphaCorr.origin, SO_Given);
  ASSERT_EQ(Parse({"-noAlphaCorr"}), -1);
  EXPECT_EQ(s.AlphaCorr.value, 0);
  // -noOffCorr takes AlphaCorr from 1 back to 0 and leaves the three OffCorr flags true.
  ASSERT_EQ(Parse({"-AlphaCorr", "-noOffCorr"}), -1);
  EXPECT_EQ(s.AlphaCorr.value, 0);
  EXPECT_TRUE(s.OffCorrFx);
  EXPECT_TRUE(s.OffCorrFy);
  EXPECT_TRUE(s.OffCorrMz);
}

// Every setting of a RunValues record, by name, to compare two records whole.
std::vector<std::pair<std::string, const RunValue *>> Entries(const RunValues &s) {
  // The list points into the record it is given, so that record has to outlive it. A RunValue
  // missing here would escape every comparison made through ExpectSameValues; settings of other
  // types are compared there one by one.
  std::vector<std::pair<std::string, const RunValue *>> e = {
      {"muRoad", &s.muRoad},
      {"RadialStiffness", &s.RadialStiffness},
      {"RadialDamping", &s.RadialDamping},
      {"KinRollRadius", &s.KinRollRadius},
      {"NomRadius", &s.NomRadius},
      {"RimRadius", &s.RimRadius},
      {"AspectRatio", &s.AspectRatio},
      {"NomWidth", &s.NomWidth},
      {"FLoadMax", &s.FLoadMax},
      {"LongFrcLength", &s.LongFrcLength},
      {"SideFrcLength", &s.SideFrcLength},
      {"AlignTrqLength", &s.AlignTrqLength},
      {"lSF2AT", &s.lSF2AT},
      {"RadiusFz2OC", &s.RadiusFz2OC},
      {"StandStillCLong", &s.StandStillCLong},
      {"StandStillCSide", &s.StandStillCSide},
      {"StandStillCAlign", &s.StandStillCAlign},
      {"InflPres", &s.InflPres},
      {"AlphaCorr", &s.AlphaCorr},
  };
  const std::pair<const char *, const RunAxis *> axes[] = {
      {"FLoad", &s.FLoad}, {"Slip", &s.Slip}, {"Alpha", &s.Alpha}, {"Camber", &s.Camber}};
  for (const auto &[name, a] : axes) {
    e.push_back({std::string(name) + ".n", &a->n});
    e.push_back({std::string(name) + ".min", &a->min});
    e.push_back({std::string(name) + ".max", &a->max});
  }
  return e;
}

// Expects the two records to hold the same settings with the same origins.
void ExpectSameValues(const RunValues &a, const RunValues &b) {
  // Both lists come from the same function, so equal indexes mean the same setting and the lengths
  // agree. Values are compared exactly, as both ways of setting them should do the same
  // arithmetic.
  const auto ea = Entries(a), eb = Entries(b);
  for (size_t i = 0; i < ea.size(); i++) {
    EXPECT_EQ(ea[i].second->value, eb[i].second->value) << ea[i].first;
    EXPECT_EQ(ea[i].second->origin, eb[i].second->origin) << ea[i].first;
  }
  EXPECT_EQ(a.RollResist.origin, b.RollResist.origin);
  EXPECT_EQ(a.RollResist.kind, b.RollResist.kind);
  EXPECT_EQ(a.RollResist.factor, b.RollResist.factor);
  EXPECT_EQ(a.ScanSpeed, b.ScanSpeed);
  EXPECT_EQ(a.OffCorrFx, b.OffCorrFx);
  EXPECT_EQ(a.OffCorrFy, b.OffCorrFy);
  EXPECT_EQ(a.OffCorrMz, b.OffCorrMz);
  EXPECT_EQ(a.PerfCount, b.PerfCount);
  EXPECT_EQ(a.Description, b.Description);
}

// The number settings of the command line and of the caller API are one
// table: every entry is the command line's value option of its name (its
// value in degrees for the angles, which the table's apply takes in rad).
TEST_F(CmdLine, ValueOptionTableGivesWhatTheCommandLineGives) {
  // Each entry is applied in three ways that have to agree: typed on the command line, through the
  // entry's own apply, and by name through Run_SetValue. Each way starts from the default request,
  // so a difference can only come from the way the value was set.
  const std::vector<RunValueOption> &options = Run_ValueOptions();
  std::set<std::string> names;
  std::set<std::string> angles;
  for (const RunValueOption &o : options) {
    SCOPED_TRACE(o.name);
    // The second member of insert's result is false when the name was already in the set.
    EXPECT_TRUE(names.insert(o.name).second) << "listed twice";
    if (o.degrees) {
      angles.insert(o.name);
      EXPECT_STREQ(o.unit, "rad");
    }
    // Skipped only after its name was recorded, so the full list of names below still covers
    // entries that the command line doesn't take as value options.
    if (!o.onCommandLine) continue;
    // An angle of 3.25 deg; every other entry takes 3.25 as it is.
    const double typed = 3.25;
    // What the command line should hand on after its conversion: for an angle 3.25 * 0.017453292 =
    // 0.056723199 rad, for the rest 3.25 itself.
    const double x = o.degrees ? typed * kDeg : typed;
    SetUp();
    // The table keeps its names without the dash; the command line puts exactly one in front.
    const std::string option = std::string("-") + o.name;
    ASSERT_EQ(Parse({option.c_str(), "3.25"}), -1);
    EXPECT_EQ(log.Take(), "");
    RunValues table = Run_DefaultRequest().values;
    o.apply(table, x);
    ExpectSameValues(request.values, table);
    // The entry gives something: a table entry that sets nothing would pass the comparison too.
    bool given = false;
    for (const auto &[name, v] : Entries(table)) given = given || v->origin == SO_Given;
    EXPECT_TRUE(given);
    RunValues byName = Run_DefaultRequest().values;
    ASSERT_TRUE(Run_SetValue(&byName, o.name, x));
    ExpectSameValues(byName, table);
  }
  // Every number option of the command line is in the table, the angles in degrees only.
  EXPECT_EQ(names, (std::set<std::string>{"muRoad", "cRadial", "kRadial", "KinRollRadius", "NomRadius",
                                          "Length.LongFrc", "Length.SideFrc", "Length.AlignTrq", "NomWidth",
                                          "AspectRatio", "FLoad", "nFLoad", "FLoadMin", "FLoadMax", "nSlip",
                                          "SlipMin", "SlipMax", "nAlpha", "AlphaMin", "AlphaMax", "nCamber",
                                          "CamberMin", "CamberMax", "InflPres", "AlphaCorr"}));
  EXPECT_EQ(angles, (std::set<std::string>{"AlphaMin", "AlphaMax", "CamberMin", "CamberMax"}));
  RunValues untouched = Run_DefaultRequest().values;
  // RimRadius is a setting of the record but has no entry in the table, and a name with its dash
  // isn't a table name. Both calls have to return false and leave the record as it was.
  EXPECT_FALSE(Run_SetValue(&untouched, "RimRadius", 0.2));
  EXPECT_FALSE(Run_SetValue(&untouched, "-muRoad", 0.2));
  ExpectSameValues(untouched, Run_DefaultRequest().values);
}

// AlphaCorr is a pair of flags on the command line and a number in the table.
TEST_F(CmdLine, AlphaCorrEntryIsThePairOfFlags) {
  // The number works as a yes or no: 2 and -0.5 have to leave the same record as the flag, which
  // stores 1, and only 0 matches -noAlphaCorr.
  const struct {
    double x;
    const char *flag;
  } cases[] = {{1, "-AlphaCorr"}, {2, "-AlphaCorr"}, {-0.5, "-AlphaCorr"}, {0, "-noAlphaCorr"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.x);
    SetUp();
    ASSERT_EQ(Parse({c.flag}), -1);
    RunValues table = Run_DefaultRequest().values;
    ASSERT_TRUE(Run_SetValue(&table, "AlphaCorr", c.x));
    ExpectSameValues(request.values, table);
  }
  // Not a value option of the command line: the word after it is the input.
  SetUp();
  ASSERT_EQ(Parse({"-AlphaCorr", "1"}), -1);
  EXPECT_EQ(request.input, "1");
  EXPECT_EQ(log.text, "");
}

// Values are read as the parameter files read numbers: the whole word, decimal only.
struct NumberCase {
  // A refused word leaves the default in place, so the value member counts only when accepted is
  // true.
  const char *word;
  bool accepted;
  double value;  // the value stored when accepted
};

TEST_F(CmdLine, NumbersAreDecimal) {
  // strtod alone would take several of the refused words, such as 0x10, inf, nan and the one with
  // a leading blank. Words with anything left over, like 12.7abc, 1e or 1,5, are refused whole
  // rather than cut, and 1e999 is refused because it overflows a double.
  const NumberCase cases[] = {
      {"12.7", true, 12.7},    {"-0.5", true, -0.5},   {"+3", true, 3},      {".5", true, 0.5},
      {"5.", true, 5},         {"1e3", true, 1000},    {"2.5E-2", true, 0.025}, {"-0", true, 0},
      {"12.7abc", false, 0},   {"abc", false, 0},      {"0x10", false, 0},   {"inf", false, 0},
      {"-infinity", false, 0}, {"nan", false, 0},      {"", false, 0},       {" 5", false, 0},
      {"5 ", false, 0},        {"1e", false, 0},       {"e5", false, 0},     {"-", false, 0},
      {"1,5", false, 0},       {"1e999", false, 0},
  };
  // The tests of this fixture that provoke an ERROR call this before their first parse.
  ExpectErrors();
  for (const NumberCase &c : cases) {
    SCOPED_TRACE(std::string("word '") + c.word + "'");
    SetUp();
    // Only the difference to this count is checked, so errors logged for earlier words don't
    // matter.
    const long nError0 = Log_ErrorCount();
    ASSERT_EQ(Parse({"-muRoad", c.word, "t"}), -1);
    EXPECT_EQ(request.input, "t");  // the value word is consumed either way
    if (c.accepted) {
      EXPECT_EQ(request.values.muRoad.origin, SO_Given);
      EXPECT_EQ(request.values.muRoad.value, c.value);
      EXPECT_EQ(log.Take(), "");
      EXPECT_EQ(Log_ErrorCount(), nError0);
    } else {
      // A refused number changes neither value nor origin, and it doesn't end the parsing: Parse
      // still gave -1 above.
      EXPECT_EQ(request.values.muRoad.origin, SO_Default);
      EXPECT_EQ(request.values.muRoad.value, 1.0);
      const std::string text = log.Take();
      EXPECT_NE(text.find("Option '-muRoad'"), std::string::npos) << text;
      // The word is looked for in its quotes, which also makes the check meaningful for the empty
      // word: it has to appear as ''.
      EXPECT_NE(text.find(std::string("'") + c.word + "'"), std::string::npos) << text;
      EXPECT_EQ(Log_ErrorCount(), nError0 + 1);
    }
  }
}

TEST_F(CmdLine, RefusedNumbersNameTheirOption) {
  ExpectErrors();
  // Four bad numbers in one command line: each is reported by its own message, in the order typed,
  // and parsing goes on to the input t.
  ASSERT_EQ(Parse({"-FLoadMax", "0x10", "-AlphaMax", "inf", "-nSlip", "12.7abc", "-RollResist", "FLoad", "nan", "t"}), -1);
  EXPECT_EQ(log.Take(),
            "ERROR\t\tOption '-FLoadMax' needs a decimal number, not '0x10'\n\n"
            "ERROR\t\tOption '-AlphaMax' needs a decimal number, not 'inf'\n\n"
            "ERROR\t\tOption '-nSlip' needs a decimal number, not '12.7abc'\n\n"
            "ERROR\t\tOption '-RollResist' needs a decimal number, not 'nan'\n\n");
  const RunValues &s = request.values;
  // The refused -FLoadMax must leave both settings it would have written. -RollResist had a known
  // kind but a bad factor, and nothing of the pair may be stored.
  EXPECT_EQ(s.FLoadMax.origin, SO_Default);
  EXPECT_EQ(s.FLoad.max.origin, SO_Default);
  EXPECT_EQ(s.Alpha.max.origin, SO_Default);
  EXPECT_EQ(s.Slip.n.origin, SO_Default);
  EXPECT_EQ(s.RollResist.origin, SO_Default);
  EXPECT_EQ(request.input, "t");

  // A decimal number too large for a double gets a message of its own, apart from words that
  // aren't numbers.
  ASSERT_EQ(Parse({"-CamberMin", "1e400"}), -1);
  EXPECT_EQ(log.Take(), "ERROR\t\tOption '-CamberMin': the value '1e400' is out of range\n\n");
  EXPECT_EQ(s.Camber.min.origin, SO_Default);
}

// -j takes the threads of a conversion and its check: a whole number from 1
// to 1024, typed as any other number; anything else is refused naming -j and
// leaves the default (the cores the process may use).
TEST_F(CmdLine, ThreadCount) {
  ExpectErrors();
  const std::string range = "ERROR\t\tInvalid value %s of -j: it must be a whole number from 1 to 1024\n";
  // Works on a copy, because replace changes its string and the pattern is needed again. It puts
  // the shown number in the place of the two characters %s.
  auto refusedRange = [&range](const char *shown) {
    std::string t = range;
    return t.replace(t.find("%s"), 2, shown);
  };
  // The word is read as a number first and judged afterwards, so 4.0 gives 4 and 1e2 gives 100.
  // The range message prints the number and not the word: 1e9 appears as 1e+09. Words that fail as
  // numbers get the general messages, without the range.
  const struct {
    const char *word;
    int threads;      // 0 when refused
    std::string log;  // the refusal
  } cases[] = {
      {"1", 1, ""},
      {"8", 8, ""},
      {"1024", 1024, ""},
      {"+4", 4, ""},
      {"4.0", 4, ""},
      {"1e2", 100, ""},
      {"0", 0, refusedRange("0")},
      {"-1", 0, refusedRange("-1")},
      {"1025", 0, refusedRange("1025")},
      {"2.5", 0, refusedRange("2.5")},
      {"1e9", 0, refusedRange("1e+09")},
      {"four", 0, "ERROR\t\tOption '-j' needs a decimal number, not 'four'\n\n"},
      {"inf", 0, "ERROR\t\tOption '-j' needs a decimal number, not 'inf'\n\n"},
      {"1e400", 0, "ERROR\t\tOption '-j': the value '1e400' is out of range\n\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.word);
    SetUp();
    const long nError0 = Log_ErrorCount();
    ASSERT_EQ(Parse({"-j", c.word, "t"}), -1);
    EXPECT_EQ(request.threads, c.threads);
    EXPECT_EQ(request.input, "t");  // the count word is consumed either way
    EXPECT_EQ(log.Take(), c.log);
    // One error for each refusal and none for an accepted count.
    EXPECT_EQ(Log_ErrorCount(), nError0 + (c.log.empty() ? 0 : 1));
  }
  // The last -j counts.
  SetUp();
  ASSERT_EQ(Parse({"-j", "3", "-j", "5"}), -1);
  EXPECT_EQ(request.threads, 5);
}

TEST_F(CmdLine, FileNames) {
  // Backslashes in file names become slashes. The word after -of is its value even when it begins
  // with a dash, so -dash\out isn't taken for an option.
  ASSERT_EQ(Parse({"-v", "-c", "-csv", "first.tir", "-of", "-dash\\out", "-ofbin", "bin\\t.bin", "dir\\second.tir"}),
            -1);
  EXPECT_TRUE(request.verbose);
  EXPECT_TRUE(request.list);
  EXPECT_TRUE(request.csv);
  EXPECT_EQ(request.input, "dir/second.tir");  // the last bare word wins
  // value_or gives "?" if the name was never set, so the check fails with a readable text instead
  // of reading an empty optional.
  EXPECT_EQ(request.out.value_or("?"), "-dash/out");
  EXPECT_EQ(request.bin.value_or("?"), "bin/t.bin");

  // -if is the way to name an input that begins with a dash; as a bare word it would be read as an
  // option.
  ASSERT_EQ(Parse({"-if", "-in\\put.tir"}), -1);
  EXPECT_EQ(request.input, "-in/put.tir");
  EXPECT_EQ(log.text, "");
}

// The request keeps the command line it stands for, program name first.
TEST_F(CmdLine, RequestKeepsTheWords) {
  // The words are kept as typed: the backslash stays here, though the input name made from the
  // same word has a slash.
  ASSERT_EQ(Parse({"-scan", "-nSlip", "3", "a\\b.tir"}), -1);
  EXPECT_EQ(request.args, (std::vector<std::string>{"rolbench", "-scan", "-nSlip", "3", "a\\b.tir"}));
}

TEST_F(CmdLine, FidelityOptions) {
  ExpectErrors();  // the check lets the requests pass; their inputs do not exist
  EXPECT_TRUE(request.fidelity);
  // Parsing accepts -report beside -nofidelity. Only the check refuses the pair, as the next test
  // shows.
  ASSERT_EQ(Parse({"-nofidelity", "-report", "out\\r.html", "-of", "t.rt", "t.tire"}), -1);
  EXPECT_FALSE(request.fidelity);
  EXPECT_EQ(request.report, "out/r.html");
  EXPECT_EQ(request.mode, RM_Convert);

  // -compare takes both tires; the first is the input and brings the conversion grid.
  SetUp();
  // -compare comes after -scan, so its conversion grid replaces the scan's: 128 slip angles and
  // not 131.
  ASSERT_EQ(Parse({"-scan", "-compare", "a\\A.tire", "B.rt", "-report", "r.json"}), -1);
  EXPECT_EQ(request.mode, RM_Compare);
  EXPECT_EQ(request.input, "a/A.tire");
  EXPECT_EQ(request.compareWith, "B.rt");
  EXPECT_EQ(request.values.Alpha.n.value, 128);
  EXPECT_EQ(log.Take(), "");
  // Reaching the probe for the first tire shows that the check passed a report for -compare
  // without an output file.
  EXPECT_EQ(Check(), "ERROR\t\tCan't access input file 'a/A.tire'\n");
}

TEST_F(CmdLine, FidelityOptionsRefused) {
  ExpectErrors();
  struct Case {
    std::vector<const char *> words;
    const char *error;
  };
  const Case cases[] = {
      {{"-compare", "A.tire"}, "ERROR\t\tOption '-compare' needs two tire files\n"},
      {{"t.tire", "-of", "t.rt", "-report"}, "ERROR\t\tOption '-report' needs a file name\n"},
      {{"-nofidelity", "-report", "r.html", "-of", "t.rt", "t.tire"},
       "ERROR\t\tA report comes only with the fidelity check of -convert or -compare\n"},
      {{"-scan", "-report", "r.html", "t.tire"},
       "ERROR\t\tA report comes only with the fidelity check of -convert or -compare\n"},
  };
  for (const Case &c : cases) {
    SetUp();
    // The result isn't looked at, because the cases differ in where they are refused: some by the
    // parser, some only by the check.
    Parse(c.words);
    // Joins the messages of both stages. Take empties the log, so no message is counted twice,
    // whichever of the two calls runs first.
    const std::string text = log.Take() + Check();
    EXPECT_NE(text.find(c.error), std::string::npos) << c.words[0] << "\n" << text;
  }
}

TEST_F(CmdLine, RollResist) {
  const RunValues &s = request.values;
  ASSERT_EQ(Parse({"-RollResist", "FVelocity", "0.02", "t.tir"}), -1);
  EXPECT_EQ(s.RollResist.origin, SO_Given);
  EXPECT_EQ(s.RollResist.kind, 4);
  EXPECT_EQ(s.RollResist.factor, 0.02);
  // The order of the words is their numbering: the kind is the position plus one, so TrqLoad is 1
  // and FVelocity 4.
  const char *words[] = {"TrqLoad", "TrqVelocity", "FLoad", "FVelocity"};
  for (int k = 0; k < 4; k++) {
    ASSERT_EQ(Parse({"-RollResist", words[k], "1"}), -1);
    EXPECT_EQ(s.RollResist.kind, k + 1);
  }
  EXPECT_EQ(log.text, "");
}

TEST_F(CmdLine, UnknownRollResistKindEndsWithStatusOne) {
  ExpectErrors();
  // The kind is matched with its case, and an unknown one ends the parsing at once: the unknown
  // option -x behind it leaves no message in the log.
  EXPECT_EQ(Parse({"-RollResist", "trqload", "1", "-x"}), 1);
  EXPECT_EQ(log.text, "ERROR\t\tUknown roll resistens kind 'trqload'\n");
  EXPECT_EQ(request.values.RollResist.origin, SO_Default);
}

// One command line of the parameterized test below, with the whole log it has to leave.
struct UnknownCase {
  const char *name;
  std::vector<const char *> words;
  std::string log;
  std::string input;  // input name after parsing
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UnknownCase. Failures then show the case's name instead of its bytes.
void PrintTo(const UnknownCase &c, std::ostream *os) { *os << c.name; }

class CmdLineUnknown : public CmdLine, public ::testing::WithParamInterface<UnknownCase> {};

TEST_P(CmdLineUnknown, IsReportedAndParsingGoesOn) {
  ExpectErrors();
  const UnknownCase &c = GetParam();
  const long nError0 = Log_ErrorCount();
  EXPECT_EQ(Parse(c.words), -1);
  EXPECT_EQ(log.text, c.log);
  // Not a fixed step of one, since a case may hold several unknown options, as TwoUnknown does.
  EXPECT_GT(Log_ErrorCount(), nError0);
  EXPECT_EQ(request.input, c.input);
}

// An unknown option takes no value with it, so the next word is read on its own. In
// TableNameDashes muRoad is a bare word and becomes the input, --muRoad is refused, and 0.5 then
// replaces the input. The lambda makes the test names from the cases, so each name has to be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Words, CmdLineUnknown,
    ::testing::Values(
        UnknownCase{"TwoUnknown", {"-x", "-y", "t"}, "ERROR\t\tUnknown option '-x'\n\nERROR\t\tUnknown option '-y'\n\n", "t"},
        UnknownCase{"RimRadiusIsNotAnOption", {"-RimRadius", "t"}, "ERROR\t\tUnknown option '-RimRadius'\n\n", "t"},
        UnknownCase{"LoneDash", {"-", "t"}, "ERROR\t\tUnknown option '-'\n\n", "t"},
        // An option whose value is missing is named with what it needs.
        UnknownCase{"ValueOptionLast", {"t", "-nSlip"}, "ERROR\t\tOption '-nSlip' needs a value\n\n", "t"},
        UnknownCase{"AlphaCountLast", {"t", "-nAlpha"}, "ERROR\t\tOption '-nAlpha' needs a value\n\n", "t"},
        UnknownCase{"OutputOptionLast", {"t", "-of"}, "ERROR\t\tOption '-of' needs a file name\n\n", "t"},
        UnknownCase{"InputOptionLast", {"-if"}, "ERROR\t\tOption '-if' needs a file name\n\n", ""},
        UnknownCase{"BinaryOptionLast", {"t", "-ofbin"}, "ERROR\t\tOption '-ofbin' needs a file name\n\n", "t"},
        UnknownCase{"ThreadsLast", {"t", "-j"}, "ERROR\t\tOption '-j' needs a number of threads\n\n", "t"},
        UnknownCase{"RollResistAlone",
                    {"t", "-RollResist"},
                    "ERROR\t\tOption '-RollResist' needs a kind and a value\n\n",
                    "t"},
        UnknownCase{"RollResistWithoutFactor",
                    {"t", "-RollResist", "TrqLoad"},
                    "ERROR\t\tOption '-RollResist' needs a kind and a value\n\n",
                    "t"},
        // The table's names are options with exactly one dash before them.
        UnknownCase{"TableNameDashes", {"muRoad", "--muRoad", "0.5"}, "ERROR\t\tUnknown option '--muRoad'\n\n",
                    "0.5"},
        UnknownCase{"CaseMatters", {"-Scan", "t"}, "ERROR\t\tUnknown option '-Scan'\n\n", "t"}),
    [](const ::testing::TestParamInfo<UnknownCase> &i) { return std::string(i.param.name); });

TEST_F(CmdLine, CheckReportsMissingNames) {
  ExpectErrors();
  ASSERT_EQ(Parse({"-convert", "t.tir"}), -1);
  EXPECT_EQ(Check(), "ERROR\t\tOutput file name missed\n");

  SetUp();
  // An empty name counts as a missing one, for the output here and for the input further down.
  ASSERT_EQ(Parse({"-of", "", "t.tir"}), -1);
  EXPECT_EQ(Check(), "ERROR\t\tOutput file name missed\n");

  SetUp();
  ASSERT_EQ(Parse({"-eval", "p.csv", "t.tir"}), -1);
  EXPECT_EQ(Check(), "ERROR\t\tOutput file name missed\n");

  SetUp();
  // A scan needs no output file, so the missing input is the only complaint.
  ASSERT_EQ(Parse({"-scan", ""}), -1);
  EXPECT_EQ(Check(), "ERROR\t\tInput file name missed\n");

  SetUp();
  // Both missing names are reported in one go, the input first; the check doesn't stop at the
  // first.
  ASSERT_EQ(Parse({"-v"}), -1);
  EXPECT_EQ(Check(), "ERROR\t\tInput file name missed\nERROR\t\tOutput file name missed\n");

  // Values given out of their range are refused before the input is looked at.
  SetUp();
  ASSERT_EQ(Parse({"-scan", "-muRoad", "0", "t.tir"}), -1);
  EXPECT_EQ(Check(), "ERROR\t\tInvalid value 0 of -muRoad: it must be a finite number above 0\n");

  SetUp();
  // With nothing left to refuse, the run gets as far as opening the input.
  ASSERT_EQ(Parse({"-scan", "t.tir"}), -1);
  EXPECT_EQ(Check(), "ERROR\t\tCan't access input file 't.tir'\n");
}

// Converting a double outside the int range, or a NaN, to int is undefined in C++. Rig_Count
// therefore has to give the nearest limit for 1e300 and -1e300, and 0 for NaN.
TEST(UtilCount, TruncatesTowardZeroWithinTheIntRange) {
  EXPECT_EQ(Rig_Count(12.7), 12);
  EXPECT_EQ(Rig_Count(-0.5), 0);
  EXPECT_EQ(Rig_Count(-1.5), -1);
  EXPECT_EQ(Rig_Count(1e300), 2147483647);
  // The smallest int is written as a difference because 2147483648 doesn't fit an int, so its
  // negation would have a wider type.
  EXPECT_EQ(Rig_Count(-1e300), -2147483647 - 1);
  EXPECT_EQ(Rig_Count(std::nan("")), 0);
}

}  // namespace

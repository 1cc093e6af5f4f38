/*
 * Checks gridded tire models from the node table up to the evaluated characteristic. The spline
 * tests fill node values by hand, call GridSplineGenerate to turn them into cell coefficients and
 * then evaluate; generation has to come before evaluation. The file tests write small model texts
 * to a temporary folder and read them with ReadModelFile, which leaves plain node values in the
 * grids, or with ReadTireModel, whose result can be evaluated directly. Return codes and message
 * texts are compared exactly.
 */
#include "model.h"

#include <cmath>

#include <gtest/gtest.h>

#include "model_writer.h"
#include "spline_support.h"
#include "tydex_gen.h"

namespace {

using modelgen::GridBlock;
using X = std::vector<double>;

// f(x, y) = (1 + 2x)(3 - y) + x y: linear in each dimension, which the grid
// spline reproduces (its end slopes are exact for straight lines).
double Lin2(double x, double y) { return (1 + 2 * x) * (3 - y) + x * y; }

st_GridSpline MakeGrid(int d, std::vector<int> counts, X first, X last,
                       const std::function<double(const X &)> &f) {
  st_GridSpline g;
  // ASSERT_TRUE cannot be used in a function that returns a value, so a refused shape is recorded
  // here and does not stop the helper.
  EXPECT_TRUE(GridSplineInit(g, d, counts.data(), first.data(), last.data(), 1000000));
  for (int i = 0; i < g.N; ++i) {
    X x(d);
    // Splits the flat node number into one index per axis, with the last axis running fastest. For
    // counts 3 and 5, node 14 has the indices 14 / 5 = 2 and 14 % 5 = 4, the last node of both
    // axes.
    for (int k = 0; k < d; ++k) x[k] = g.axis[k][(i / g.stride[k]) % g.count[k]];
    // A node owns nCoef consecutive coefficients and its value goes into the first;
    // GridSplineGenerate works out the others. Storage is float, which limits how tight the
    // tolerances below can be.
    g.coef[static_cast<size_t>(i) * g.nCoef] = static_cast<float>(f(x));
  }
  return g;
}

TEST(GridSpline, EndSlopesAndTridiagonalSlopes) {
  // Nodes -2 ... 2 with the values 9, 5, 3, 3, 5. End slopes by hand:
  // (1/1 + 0.5/2) (5 - 9) - 1 (3 - 5) / (2 1 2) = -4.5 and, mirrored,
  // (0.5/2 + 1/1) (5 - 3) - 1 (3 - 3) / (2 1 2) = 2.5; interior slopes from
  // s0 + 4 s1 + s2 = -18, s1 + 4 s2 + s3 = -6, s2 + 4 s3 + s4 = 6.
  st_GridSpline g = MakeGrid(1, {5}, {-2}, {2}, [](const X &x) { return 3 - x[0] + x[0] * x[0]; });
  // The parabola has the true slopes -5 and 3 at its ends, so the expected -4.5 and 2.5 pin the
  // end formula itself and not the derivative of the function.
  ASSERT_EQ(GridSplineGenerate(g), 0);
  // Four nodes are compared, because the coefficients of a cell belong to its left node and the
  // last node has no cell to its right. Its slope and value come from the last cell at the local
  // coordinate 1.
  const double values[4] = {9, 5, 3, 3}, slopes[4] = {-4.5, -3.125, -1.0, 1.125};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(g.coef[4 * i], values[i]);
    EXPECT_FLOAT_EQ(g.coef[4 * i + 1], slopes[i]);
  }
  // Slope at the last node from the last cell: c1 + 2 c2 + 3 c3.
  EXPECT_FLOAT_EQ(g.coef[13] + 2 * g.coef[14] + 3 * g.coef[15], 2.5f);
  const double x = 2.0;
  EXPECT_FLOAT_EQ(GridSplineEval(g, &x), 5.0f);
}

TEST(GridSpline, ReproducesMultilinearTablesAndHitsTheNodes) {
  for (int nx : {3, 4, 7}) {
    MsgCapture msgs;
    st_GridSpline g = MakeGrid(2, {nx, 5}, {-1, -2}, {1, 2}, [](const X &x) {
      return Lin2(x[0], x[1]);
    });
    EXPECT_EQ(GridSplineGenerate(g), 0);
    for (double x : {-1.0, -0.73, 0.1, 0.5, 1.0})
      for (double y : {-2.0, -0.3, 1.1, 2.0}) {
        const double xy[2] = {x, y};
        EXPECT_NEAR(GridSplineEval(g, xy), Lin2(x, y), 1e-5) << nx << " " << x << " " << y;
      }
    // Three nodes along an axis are too few for the end formula and bring one warning; from four
    // on there is none. The table is still reproduced, as straight-line slopes are exact for it.
    EXPECT_EQ(msgs.Texts(TM_Warning).size(), nx < 4 ? 1u : 0u);
  }
  MsgCapture msgs;
  auto f3 = [](const X &x) { return x[0] * x[0] * x[1] - x[1] * x[2] + 0.01 * x[2] * x[2] + 2; };
  st_GridSpline g3 = MakeGrid(3, {4, 5, 6}, {0, -1, 10}, {3, 1, 20}, f3);
  EXPECT_EQ(GridSplineGenerate(g3), 0);
  // A step of 7 is one more than the length of the last axis, so the samples move through all of
  // its indices while the other two advance more slowly.
  for (int i = 0; i < g3.N; i += 7) {
    const double p[3] = {g3.axis[0][(i / g3.stride[0]) % 4], g3.axis[1][(i / g3.stride[1]) % 5],
                         g3.axis[2][i % 6]};
    EXPECT_NEAR(GridSplineEval(g3, p), f3({p[0], p[1], p[2]}), 1e-4) << i;
  }
  const double p[3] = {1.3, 0.25, 13.7};
  // The function has squares, which the end slopes do not match exactly, so a point between the
  // nodes gets a much wider tolerance than the nodes.
  EXPECT_NEAR(GridSplineEval(g3, p), f3({1.3, 0.25, 13.7}), 0.05);
  EXPECT_TRUE(msgs.entries().empty());
}

TEST(GridSpline, InterpolatesCubicBehaviourBetweenNodes) {
  // sin is no polynomial: the spline hits every node and stays close between.
  st_GridSpline g = MakeGrid(1, {21}, {0}, {M_PI}, [](const X &x) { return std::sin(x[0]); });
  EXPECT_EQ(GridSplineGenerate(g), 0);
  for (int i = 0; i <= 40; ++i) {
    const double x = i * M_PI / 40;
    // The nodes are pi/20 apart and the samples pi/40: even i hits a node, odd i lies midway
    // between two.
    EXPECT_NEAR(GridSplineEval(g, &x), std::sin(x), i % 2 == 0 ? 1e-6 : 1e-3) << x;
  }
}

TEST(GridSpline, TooFewNodesUseStraightLines) {
  MsgCapture msgs;
  // Two nodes on the first axis and a single one on the second. Just the first is reported, and
  // the message counts dimensions from 1.
  st_GridSpline g = MakeGrid(2, {2, 1}, {0, 5}, {10, 5}, [](const X &x) { return 3 * x[0] + 1; });
  EXPECT_EQ(GridSplineGenerate(g), 0);
  EXPECT_EQ(msgs.Texts(TM_Warning),
            std::vector<std::string>{"Grid spline: 2 nodes along dimension 1, slopes of the "
                                     "straight lines through the neighbouring nodes used."});
  for (double x : {0.0, 2.5, 10.0}) {
    const double xy[2] = {x, 5};
    EXPECT_NEAR(GridSplineEval(g, xy), 3 * x + 1, 1e-5);
  }
}

TEST(GridSpline, NonPositiveSpacingIsReportedAndStaysBounded) {
  MsgCapture msgs;
  // First and last are swapped, so the spacing is (0 - 4) / 4 = -1. Generation reports this on
  // standard output and by its result 1.
  st_GridSpline g = MakeGrid(1, {5}, {4}, {0}, [](const X &x) { return x[0] * x[0]; });
  testing::internal::CaptureStdout();
  EXPECT_EQ(GridSplineGenerate(g), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n*** Fehler in biku_rb_gen:\n dx[0] in  1.-dim. =       -1\n\n");
  // Two of the positions lie outside the axis, and even with the reversed spacing no infinity or
  // NaN may come out.
  for (double x : {-1.0, 0.0, 2.0, 5.0}) EXPECT_TRUE(std::isfinite(GridSplineEval(g, &x)));
}

TEST(GridSpline, RefusedShapes) {
  st_GridSpline g;
  const int counts[3] = {3, 0, 3};
  const double f[3] = {0, 0, 0}, l[3] = {1, 1, 1};
  EXPECT_FALSE(GridSplineInit(g, 0, counts, f, l, 100));
  // The arrays have three entries, so a dimension of 4 has to be refused before they are read.
  EXPECT_FALSE(GridSplineInit(g, 4, counts, f, l, 100));
  EXPECT_FALSE(GridSplineInit(g, 2, counts, f, l, 100));
  const int big[2] = {1000, 1000};
  // The limit applies to the total number of nodes and is inclusive: 1000 * 1000 fails with 999999
  // and passes with 1000000.
  EXPECT_FALSE(GridSplineInit(g, 2, big, f, l, 999999));
  EXPECT_TRUE(GridSplineInit(g, 2, big, f, l, 1000000));
}

GridBlock FyBlock(const std::string &channel, int nTables) {
  GridBlock b;
  b.channel = channel;
  b.counts = {3, 5};
  b.first = {0, -0.2};
  b.last = {8000, 0.2};
  for (int t = 0; t < nTables; ++t)
    b.tables.push_back([t](const X &x) { return (t + 1) * x[0] * x[1]; });
  return b;
}

GridBlock FxBlock() {
  GridBlock b;
  b.channel = "FXC";
  b.counts = {3, 4};
  b.first = {0, -0.3};
  b.last = {6000, 0.3};
  b.tables.push_back([](const X &x) { return 10 * x[0] * x[1]; });
  return b;
}

int ReadText(const std::string &text, st_TireModel &m, TempFolder &dir) {
  // Every call writes to the same file name, so within one folder a new text replaces the previous
  // one.
  const std::string path = dir / "model.tdx";
  EXPECT_TRUE(tydexgen::WriteFile(path, text));
  return ReadModelFile(path, m);
}

TEST(ModelFile, BlocksFillTheirGrids) {
  MsgCapture msgs;
  TempFolder dir;
  st_TireModel m;
  const std::string params = modelgen::Pad("ITVS", 40) + modelgen::Pad("N/mm", 10) + "300\n";
  ASSERT_EQ(ReadText(modelgen::ModelText({FxBlock(), FyBlock("FYC", 2)}, params), m, dir),
            MR_Model);
  EXPECT_TRUE(msgs.entries().empty());
  ASSERT_TRUE(m.grid[CH_LongForce] && m.grid[CH_LatForce] && m.grid[CH_AlignTorque]);
  EXPECT_FALSE(m.grid[CH_CamberTorque]);
  EXPECT_EQ(m.type, MT_Grid);
  EXPECT_EQ(m.thirdKind, 0);
  // The parameter line gives 300 in N/mm and the model keeps it in N/m, hence the factor 1000.
  EXPECT_EQ(m.param.ITVS, 300000.0);
  EXPECT_EQ(m.ch[CH_LongForce].n, 12);
  EXPECT_EQ(m.ch[CH_LatForce].n, 15);
  EXPECT_EQ(m.ch[CH_AlignTorque].n, 0);  // the channel names the lateral force only
  EXPECT_EQ(m.ch[CH_AlignTorque].nInputs, 2);
  EXPECT_EQ(m.ch[CH_LatForce].maximum[SI_Load], 8000.0);
  EXPECT_EQ(m.ch[CH_LatForce].minimum[SI_Slip], -0.2);
  // The tables have no third axis, and that is expressed by an empty range whose minimum lies
  // above its maximum.
  EXPECT_GT(m.ch[CH_LatForce].minimum[SI_Third], m.ch[CH_LatForce].maximum[SI_Third]);
  // Table values before generation: the second table is twice the first.
  const st_GridSpline &fy = *m.grid[CH_LatForce], &mz = *m.grid[CH_AlignTorque];
  // Node 14 is the corner with load 8000 and slip 0.2. The first table of the channel fills the
  // lateral force and the second the aligning torque, so a swap would show as a factor of 2.
  EXPECT_FLOAT_EQ(fy.coef[static_cast<size_t>(14) * fy.nCoef], 8000 * 0.2f);
  EXPECT_FLOAT_EQ(mz.coef[static_cast<size_t>(14) * mz.nCoef], 2 * 8000 * 0.2f);
}

TEST(ModelFile, CamberChannelNeedsThreeTables) {
  TempFolder dir;
  st_TireModel m;
  {
    MsgCapture msgs;
    ASSERT_EQ(ReadText(modelgen::ModelText({FxBlock(), FyBlock("MXC", 3)}), m, dir), MR_Model);
    EXPECT_TRUE(m.grid[CH_CamberTorque]);
    EXPECT_EQ(m.ch[CH_CamberTorque].n, 15);
  }
  MsgCapture msgs;
  // The camber torque comes from the third table; with two the block counts as incomplete and the
  // whole file is rejected.
  EXPECT_EQ(ReadText(modelgen::ModelText({FxBlock(), FyBlock("MXC", 2)}), m, dir), MR_Nothing);
  EXPECT_EQ(msgs.Texts(TM_Fatal),
            std::vector<std::string>{"Read input file: Wrong grid block of channel MXC in "
                                     "MODELCOEFFICIENTS (too few values)"});
}

TEST(ModelFile, ValueLinesIgnoreTheirLastFiveCharacters) {
  MsgCapture msgs;
  TempFolder dir;
  // The 3.0 lies in the last five characters of its line and is skipped, so the third node takes
  // its value from the next line. That line is itself five characters long, yet its single 7.0
  // must still be read.
  const std::string text = "**MODELDEFINITION\nFXC\n**MODELCOEFFICIENTS\n"
                           "THIRD INPUT 0\nVERSION 1\nNDIM    1\nNODES   3\n" +
                           modelgen::Pad("FIRST", 28) + "0\n" + modelgen::Pad("LAST", 28) +
                           "2\nTABLE\n  1.0  2.0  3.0\n  7.0\n";
  st_TireModel m;
  ASSERT_EQ(ReadText(text, m, dir), MR_Model);
  const st_GridSpline &g = *m.grid[CH_LongForce];
  EXPECT_EQ(g.coef[0], 1.0f);
  EXPECT_EQ(g.coef[static_cast<size_t>(g.nCoef)], 2.0f);
  EXPECT_EQ(g.coef[2 * static_cast<size_t>(g.nCoef)], 7.0f);
}

TEST(ModelFile, ModelReference) {
  TempFolder dir;
  st_TireModel m;
  const std::string body = modelgen::Block(FxBlock()) + modelgen::Block(FyBlock("FYC", 2));
  // The reference line has fixed columns: keyword, model name from column 10, version from column
  // 50. A wrong version is an error and a wrong name is fatal in the message, but the grids are
  // loaded in both cases.
  const struct {
    std::string ref;
    std::vector<std::string> fatal, error;
  } cases[] = {
      {modelgen::Pad("MODELREF", 10) + modelgen::Pad("TEV-TIRE", 40) + "4.3", {}, {}},
      {modelgen::Pad("MODELREF", 10) + modelgen::Pad("TEV-TIRE", 40) + "4.2",
       {},
       {"Read input file:\n     Wrong version identified in MODELREF\n"
        "     (used version = 4.3, read version = 4.2)"}},
      {modelgen::Pad("MODELREF", 10) + modelgen::Pad("OTHER", 40) + "4.3",
       {"Read input file:\n     Wrong tiremodel identified in MODELREF\n"
        "     (used model = TEV-TIRE, read model = OTHER)"},
       {}},
  };
  for (const auto &c : cases) {
    MsgCapture msgs;
    EXPECT_EQ(ReadText("**MODELDEFINITION\n" + c.ref + "\n" + body, m, dir), MR_Model);
    EXPECT_EQ(msgs.Texts(TM_Fatal), c.fatal);
    EXPECT_EQ(msgs.Texts(TM_Error), c.error);
    EXPECT_TRUE(m.grid[CH_LatForce]);
  }
}

TEST(ModelFile, MeasurementContentHandsOver) {
  TempFolder dir;
  st_TireModel m;
  // The last text starts like a model, yet its data section makes it a measurement. Handing over
  // must stay silent, since it is a normal outcome.
  for (const char *text :
       {"**MEASURCHANNELS\nSLIPANGL\n**MEASURDATA\n1 2 3\n", "**CHANNELS\nA\n**DATA\nx.tdx\n",
        "**MODELDEFINITION\nFXC\n**DATA\nx.tdx\n"}) {
    MsgCapture msgs;
    EXPECT_EQ(ReadText(text, m, dir), MR_Measurement) << text;
    EXPECT_TRUE(msgs.entries().empty());
  }
}

TEST(ModelFile, BrokenFilesGiveMessagesAndNothing) {
  TempFolder dir;
  const std::string head = "**MODELDEFINITION\nFXC\n**MODELCOEFFICIENTS\nTHIRD INPUT 0\n"
                           "VERSION 1\n";
  const std::string f28 = modelgen::Pad("FIRST", 28), l28 = modelgen::Pad("LAST", 28);
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"**MODELCOEFFICIENTS\n1\n", "Read input file: No channel defined in MODELDEFINITION"},
      {head + "NDIM    0\nNODES   3\n" + f28 + "0\n" + l28 + "1\n",
       "Read input file: Wrong grid block of channel FXC in MODELCOEFFICIENTS (number of "
       "dimensions)"},
      {head + "NDIM    9\nNODES   3\n" + f28 + "0\n" + l28 + "1\n",
       "Read input file: Wrong grid block of channel FXC in MODELCOEFFICIENTS (number of "
       "dimensions)"},
      {head + "NDIM    2\nNODES   3\n" + f28 + "0 0\n" + l28 + "1 1\n",
       "Read input file: Wrong grid block of channel FXC in MODELCOEFFICIENTS (node counts)"},
      {head + "NDIM    3\nNODES   1000 1000 1000\n" + f28 + "0 0 0\n" + l28 + "1 1 1\nT\n1 2\n",
       "Read input file: Wrong grid block of channel FXC in MODELCOEFFICIENTS (node counts)"},
      {head + "NDIM    1\nNODES   4\n" + f28 + "0\n" + l28 + "\nT\n",
       "Read input file: Wrong grid block of channel FXC in MODELCOEFFICIENTS (axis ranges)"},
      {head + "NDIM    1\nNODES   4\n" + f28 + "0\n" + l28 + "1\nT\n1 2 3 4\n",
       "Read input file: Wrong grid block of channel FXC in MODELCOEFFICIENTS (too few values)"},
      {head + "NDIM    1\n", "Read input file: Wrong grid block of channel FXC in "
                             "MODELCOEFFICIENTS (header lines missing)"},
  };
  for (const auto &c : cases) {
    MsgCapture msgs;
    // A fresh model for each text keeps an earlier case from influencing the next.
    st_TireModel m;
    EXPECT_EQ(ReadText(c.text, m, dir), MR_Nothing) << c.text;
    EXPECT_EQ(msgs.Texts(TM_Fatal), std::vector<std::string>{c.message}) << c.text;
  }
  MsgCapture msgs;
  st_TireModel m;
  EXPECT_EQ(ReadModelFile(dir / "none.tdx", m), MR_Nothing);
  EXPECT_EQ(msgs.Texts(TM_Fatal), std::vector<std::string>{"Could not open file " +
                                                           (dir / "none.tdx") +
                                                           ": No such file or directory"});
}

TEST(ReadTireModel, GridModelNeedsTheThreeCharacteristics) {
  TempFolder dir;
  const std::string path = dir / "model.tdx";
  {
    MsgCapture msgs;
    ASSERT_TRUE(tydexgen::WriteFile(path, modelgen::ModelText({FxBlock()})));
    EXPECT_FALSE(ReadTireModel(path));
    EXPECT_EQ(msgs.Texts(TM_Fatal),
              std::vector<std::string>{"Read input file:\n     No lateral force found.\n"});
  }
  {
    MsgCapture msgs;
    EXPECT_FALSE(ReadTireModel(dir / "none.tdx"));
    // Opening the file has already produced its own message, so the summary of ReadTireModel is
    // the last one.
    EXPECT_EQ(msgs.Texts(TM_Fatal).back(), "Read input file:\n     No tiredata initialized.\n");
  }
  MsgCapture msgs;
  // Two blocks supply all three required characteristics, because the second table of the lateral
  // block is the aligning torque; the camber torque may be absent.
  ASSERT_TRUE(tydexgen::WriteFile(path, modelgen::ModelText({FxBlock(), FyBlock("FYC", 2)})));
  std::unique_ptr<st_TireModel> m = ReadTireModel(path);
  ASSERT_TRUE(m);
  EXPECT_TRUE(msgs.Texts(TM_Fatal).empty());
  // Bilinear tables come back exactly between the nodes.
  EXPECT_NEAR(ModelEval(*m, CH_LongForce, 1234, 0.11, 0), 10 * 1234 * 0.11, 1e-2);
  EXPECT_NEAR(ModelEval(*m, CH_AlignTorque, 5000, -0.05, 0), 2 * 5000 * -0.05, 1e-2);
}

}  // namespace

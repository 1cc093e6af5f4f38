/*
 * Runs the command-line program as a separate run for each case and checks what a user sees: exit
 * status, output text, file names and file contents. The help and version tests need no tire file.
 * The scan tests copy the example tire into a temporary folder, run scans on the copy and read the
 * results back through the two text helpers below. Tests share no state beyond the example's path,
 * so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/program.h"
#include "rolbench_version.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Only read, never passed to the program: some scans name their output after the tire's path, so
// running on a copy keeps those files out of the source tree.
const std::string kExample = std::string(ROLBENCH_SOURCE_DIR) + "/examples/linear_205_55R16.tire";

// Blank lines are kept as empty strings, which the row counts below rely on, while the newline
// ending the last line adds no extra element.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Empty cells between separators are kept, but one after a final separator is not: "a,,b" gives 3
// cells and "a,b," gives 2.
std::vector<std::string> Split(const std::string &line, char sep) {
  std::vector<std::string> cells;
  std::istringstream in(line);
  for (std::string cell; std::getline(in, cell, sep);) cells.push_back(cell);
  return cells;
}

}  // namespace

TEST(Manners, HelpOnStandardOutputWithStatusZero) {
  // The second command line shows that --help wins over a scan mode given before it; the status
  // stays 0 although the test never creates t.tire.
  for (const std::vector<std::string> &words :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"-scan", "--help", "t.tire"}}) {
    const ProgramRun run = RunProgram(words);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = Lines(run.out);
    // Has to be an ASSERT, because the lines below index into the vector.
    ASSERT_GT(lines.size(), 50u);
    EXPECT_EQ(lines[0], std::string("rolbench ") + ROLBENCH_VERSION + " - tire data utility");
    EXPECT_EQ(lines[1], "usage: rolbench [mode] [options] tirefile");
    // Every option the parser takes is explained, the timing run and the CSV output included.
    for (const char *option : {"-convert", "-scan ", "-scangrid", "-perf", "-if", "-of", "-ofbin", "-v ", "-c ", "-csv",
                               "-h ", "--help", "--version", "-KinRollRadius", "-NomRadius", "-NomWidth",
                               "-AspectRatio", "-FLoadMax", "-muRoad", "-cRadial", "-kRadial", "-Length.LongFrc",
                               "-Length.SideFrc", "-Length.AlignTrq", "-RollResist", "-nFLoad", "-FLoadMin", "-FLoad ",
                               "-nSlip", "-SlipMin", "-SlipMax", "-nAlpha", "-AlphaMin", "-AlphaMax", "-nCamber",
                               "-CamberMin", "-CamberMax", "-AlphaCorr", "-noAlphaCorr", "-noOffCorr", "-eval", "-InflPres",
                               "-compare", "-report", "-nofidelity"}) {
      // The two leading spaces tie the match to indented help text, and the trailing space in
      // names such as "-c " or "-FLoad " stops "-csv" or "-FLoadMax" from satisfying it.
      EXPECT_NE(run.out.find(std::string("  ") + option), std::string::npos) << option;
    }
    // Some facts span a line break with its indentation, so rewrapping the help text means
    // changing them here too.
    for (const char *fact : {"exit status: 0 success; 1 after the usage text", "2 when the run\nlogged an error",
                             "x forward along the wheel heading, y to the left, z up",
                             "the zero-slip offsets of\n                     Fx, Fy and Mz are removed in every conversion",
                             "kinematic rolling radius, m (0.295)", "vertical stiffness, N/m (2000000)",
                             // The timing run's SimTime, SysTime, Seconds and RigTime lines.
                             "four STAT lines", "<file name>.<6 characters>.tmp\nin the temporary folder"}) {
      EXPECT_NE(run.out.find(fact), std::string::npos) << fact;
    }
  }
}

TEST(Manners, Version) {
  const ProgramRun run = RunProgram({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string("rolbench ") + ROLBENCH_VERSION + "\n");
  EXPECT_EQ(run.err, "");
}

TEST(Manners, VerboseScansNameEveryFileInsteadOfTheSummary) {
  TempFolder dir;
  const std::string tire = dir.Write("lin.tire", ReadWholeFile(kExample));
  const ProgramRun run =
      RunProgram({"-v", "-scangrid", "-nFLoad", "2", "-FLoadMin", "3000", "-nAlpha", "2", "-nSlip", "2", "-of",
                  dir / "g", tire});
  EXPECT_EQ(run.status, 0);
  // The whole output is compared, so any summary line would fail the test. Two loads are the ends
  // of the range: 3000 is given above, 7500 comes from outside the command line. With several grid
  // files the name "g" turns into the prefix "_g_Grid".
  EXPECT_EQ(run.out, "\t\tInitialize tire '" + tire + "'\n\t\tscan output file: '" + dir / "_g_Grid_Fz+03000.00_Camber+00.00" +
                         "'\n\t\tscan output file: '" + dir / "_g_Grid_Fz+07500.00_Camber+00.00" + "'\n");
}

// -csv: one header line of names with units, comma-separated rows with the
// values of the column text, file names ending in .csv, no blank lines
// between the blocks of a grid.
TEST(Manners, CsvScanFiles) {
  TempFolder dir;
  const std::string tire = dir.Write("lin.tire", ReadWholeFile(kExample));
  const ProgramRun scan = RunProgram({"-csv", "-scan", "-FLoad", "3000", "-nAlpha", "3", "-AlphaMin", "-2",
                                      "-AlphaMax", "2", "-nSlip", "3", "-of", dir / "c", tire});
  ASSERT_EQ(scan.status, 0) << scan.out;
  EXPECT_NE(scan.out.find("scan files written: 4, '" + dir / "c" + "_*_Fz*_Camber*.csv'"), std::string::npos)
      << scan.out;
  const std::vector<std::string> lines = Lines(ReadWholeFile(dir / "c_FLat_Fz+03000.00_Camber+00.00.csv"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "ixCamber,ixFLoad,ixSlip,ixAlpha,Camber[deg],FLoad[N],Slip[-],Alpha[deg],SlipOut[-],AlphaOut[deg],"
            "Fx[N],Fy[N],Tz[Nm],vRot[m/s],vx[m/s],vy[m/s]");
  for (int k = 0; k < 3; k++) {
    const std::vector<std::string> cells = Split(lines[k + 1], ',');
    // Matches the 16 names of the header and guards the fixed indexes below: 3 is ixAlpha, 5 is
    // FLoad and 11 is Fy.
    ASSERT_EQ(cells.size(), 16u) << lines[k + 1];
    EXPECT_EQ(cells[3], std::to_string(k));
    EXPECT_EQ(cells[5], "3000.000");
    // The Linear example: Fy = -14 Fz alpha (alpha in rad from the degrees given); settled within 0.5 N.
    const double alpha = (-2 + 2 * k) * 0.017453292;
    // For k = 0 the angle is -2 degrees or -0.0349 rad, so Fy should be about +1466 N; k = 1 gives
    // 0 and k = 2 the negative of the first.
    EXPECT_NEAR(std::stod(cells[11]), -14 * 3000 * std::atan(std::tan(alpha)), 0.5) << lines[k + 1];
  }

  // Without -of, a single grid file takes the tire's full name plus the ending.
  const ProgramRun grid = RunProgram({"-csv", "-scangrid", "-FLoad", "3000", "-nAlpha", "2", "-nSlip", "3", tire});
  ASSERT_EQ(grid.status, 0) << grid.out;
  const std::vector<std::string> rows = Lines(ReadWholeFile(tire + ".csv"));
  ASSERT_EQ(rows.size(), 7u) << "header and 2 x 3 rows, no blank block ends";
  for (const std::string &row : rows) EXPECT_FALSE(row.empty());
  EXPECT_FALSE(fs::exists(tire + ".dat"));
  // A named CSV grid file is a .csv file too, without a second ending.
  for (const char *name : {"g", "h.csv"}) {
    const ProgramRun named = RunProgram({"-csv", "-scangrid", "-FLoad", "3000", "-nAlpha", "2", "-nSlip", "3", "-of",
                                         dir / name, tire});
    ASSERT_EQ(named.status, 0) << named.out;
    // "g" gains the ending and "h.csv" keeps its own; comparing all bytes also shows that the
    // contents do not depend on the output name.
    EXPECT_EQ(ReadWholeFile(dir / (std::string(name) == "g" ? "g.csv" : "h.csv")), ReadWholeFile(tire + ".csv"));
  }
  // Two loads need two files, so the name becomes a prefix with a leading underscore; the lower
  // load is 0 here because no -FLoadMin is given.
  const ProgramRun several = RunProgram({"-csv", "-scangrid", "-nFLoad", "2", "-nAlpha", "2", "-nSlip", "3", "-of",
                                         dir / "s", tire});
  ASSERT_EQ(several.status, 0) << several.out;
  EXPECT_TRUE(fs::exists(dir / "_s_Grid_Fz+00000.00_Camber+00.00.csv")) << several.out;
}

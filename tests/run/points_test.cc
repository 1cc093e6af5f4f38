// The points file reader: the forms of a line it accepts, rows read from
// chunks of whole lines as from the file itself, and the refusals with their
// line numbers.

#include "rolbench/run/points.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.h"

namespace {

// What a test compares of a row.
struct Seen {
  int line;
  std::string text;
  double Fz, kappa, alpha, gamma;
  bool operator==(const Seen &) const = default;
};

Seen SeenOf(const PointsRow &r) {
  return {r.line, std::string(r.text), r.v[PC_Fz], r.v[PC_kappa], r.v[PC_alpha], r.v[PC_gamma]};
}

// The rows of the reader's chunks of `bytes` into *rows: what Row gave
// last (0 at the end of the file, -1 after an error).
int ReadRows(PointsReader &reader, size_t bytes, std::vector<Seen> *rows) {
  PointsChunk chunk;
  while (reader.ReadChunk(bytes, &chunk)) {
    std::string_view rest = chunk.text;
    int line = chunk.firstLine - 1;
    PointsRow row;
    int rc = 0;
    while ((rc = reader.Row(&rest, &line, &row)) > 0) rows->push_back(SeenOf(row));
    if (rc < 0) return rc;
  }
  return 0;
}

// Every row of the file, read in one chunk; the log must stay free of errors.
std::vector<Seen> AllRows(const std::string &text) {
  std::istringstream in(text);
  PointsReader reader(in, "p.csv");
  EXPECT_TRUE(reader.ReadHeader());
  std::vector<Seen> rows;
  EXPECT_EQ(ReadRows(reader, 1 << 20, &rows), 0);
  return rows;
}

TEST(PointsReader, LinesOfEveryForm) {
  LogCapture log;
  // A byte-order mark, a blank line before the header, quoted names with
  // blanks, Windows line ends, a blank line of blanks, a quoted cell with a
  // comma and doubled quotes, a plus sign, and no line end after the last row.
  const std::string text =
      "\xEF\xBB\xBF\n"
      " \"Fz\" ,kappa,\"alpha\",gamma,\"a, b\"\r\n"
      "4000, 0.05 ,\"0.02\",0,\"x, \"\"y\"\"\"\r\n"
      "  \t\r\n"
      "+6000,-1e-1,-0.05,2.5E-2,z";
  std::istringstream in(text);
  PointsReader reader(in, "p.csv");
  ASSERT_TRUE(reader.ReadHeader()) << log.text;
  EXPECT_EQ(reader.names(), (std::vector<std::string>{"Fz", "kappa", "alpha", "gamma", "a, b"}));
  EXPECT_EQ(reader.headerText(), " \"Fz\" ,kappa,\"alpha\",gamma,\"a, b\"");
  EXPECT_EQ(reader.index(PC_alpha), 2);
  EXPECT_EQ(reader.index(PC_Vx), -1);
  const std::vector<Seen> want = {{3, "4000, 0.05 ,\"0.02\",0,\"x, \"\"y\"\"\"", 4000, 0.05, 0.02, 0},
                                  {5, "+6000,-1e-1,-0.05,2.5E-2,z", 6000, -0.1, -0.05, 0.025}};
  EXPECT_EQ(AllRows(text), want);
  EXPECT_EQ(log.text, "");
}

// Chunks of whole lines, however small the chunk asked for, give the rows
// and line numbers of the whole file in one chunk, also on several threads at once.
TEST(PointsReader, ChunksOnThreadsGiveTheFilesRows) {
  LogCapture log;
  std::string text = "Fz,kappa,alpha,gamma,note\n";
  for (int i = 0; i < 300; i++) {
    text += std::to_string(1000 + i) + ",0." + std::to_string(i) + ",-0.25,0," + std::string(i % 7 == 0 ? 90 : 1, 'n');
    text += i % 11 == 0 ? "\n\n" : "\n";
  }
  const std::vector<Seen> want = AllRows(text);
  ASSERT_EQ(want.size(), 300u);
  EXPECT_EQ(want[1].line, 4);  // after the blank line behind the first row

  for (size_t bytes : {1, 64, 1000, 100000}) {
    std::istringstream in(text);
    PointsReader reader(in, "p.csv");
    ASSERT_TRUE(reader.ReadHeader());
    std::vector<PointsChunk> chunks;
    PointsChunk chunk;
    std::string joined;
    while (reader.ReadChunk(bytes, &chunk)) {
      EXPECT_EQ(chunk.text.back(), '\n');
      joined += chunk.text;
      chunks.push_back(chunk);
    }
    EXPECT_EQ(joined, text.substr(text.find('\n') + 1)) << bytes;
    std::vector<std::vector<Seen>> seen(4);
    std::vector<std::thread> threads;
    for (std::vector<Seen> &s : seen) {
      threads.emplace_back([&] {
        for (const PointsChunk &c : chunks) {
          std::string_view rest = c.text;
          int line = c.firstLine - 1;
          PointsRow row;
          while (reader.Row(&rest, &line, &row) > 0) s.push_back(SeenOf(row));
        }
      });
    }
    for (std::thread &t : threads) t.join();
    for (const std::vector<Seen> &s : seen) EXPECT_EQ(s, want) << bytes;
  }
  EXPECT_EQ(log.text, "");
}

TEST(PointsReader, RefusedRowsNameTheirLines) {
  struct Case {
    std::string rows;     // after the header "Fz,kappa,alpha,gamma"
    std::string message;  // after "ERROR\t\tPoints file 'p.csv', line "
  };
  const std::string cell41(41, '7');
  const Case cases[] = {
      {"4000,0,0\n", "2: 3 values for 4 columns"},
      {"\n\n4000,0,0,0,1\n", "4: more than 4 values for 4 columns"},
      // The count is checked before any number is read.
      {"4000,x,0,0,1\n", "2: more than 4 values for 4 columns"},
      {"4000,0,0,0\r\n4000,0,\"0\",,\n", "3: more than 4 values for 4 columns"},
      {"4000,0,0,\n", "2: '' is not a number (column 'gamma')"},
      {"4000,0,0,nan\n", "2: 'nan' is not a number (column 'gamma')"},
      {"4000,0,0,0x1\n", "2: '0x1' is not a number (column 'gamma')"},
      {"4000,++1,0,0\n", "2: '++1' is not a number (column 'kappa')"},
      {"4000,0,\"a,b\",0\n", "2: '\"a,b\"' is not a number (column 'alpha')"},
      // A long cell is shown by its first 40 bytes.
      {"4000,0," + cell41 + "x,0\n", "2: '" + cell41.substr(0, 40) + "...' is not a number (column 'alpha')"},
  };
  for (const Case &c : cases) {
    LogCapture log;
    std::istringstream in("Fz,kappa,alpha,gamma\n" + c.rows);
    PointsReader reader(in, "p.csv");
    ASSERT_TRUE(reader.ReadHeader());
    std::vector<Seen> rows;
    EXPECT_EQ(ReadRows(reader, 1 << 20, &rows), -1) << c.rows;
    EXPECT_EQ(log.text, "ERROR\t\tPoints file 'p.csv', line " + c.message + "\n") << c.rows;
  }
}

}  // namespace

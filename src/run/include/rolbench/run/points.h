#pragma once

// The points file of the point evaluation: a CSV file whose first line names
// its columns (a UTF-8 byte-order mark before it and names in double quotes
// accepted), read one row at a time so that memory stays a small multiple of
// the longest line, whatever the number of rows.

#include <istream>
#include <string>
#include <string_view>
#include <vector>

// The columns a points file may name; the first four are required.
enum PointsColumn { PC_Fz, PC_kappa, PC_alpha, PC_gamma, PC_Vx, PC_p, PC_Count };

// The names of the columns in the order of PointsColumn: "Fz", "kappa",
// "alpha", "gamma", "Vx", "p".
extern const char *const kPointsColumnNames[PC_Count];

// Most columns a header may name: bounds the work of splitting any line.
constexpr size_t kPointsMaxColumns = 10000;

// One row of a points file.
struct PointsRow {
  int line = 0;           // line number, from 1
  std::string_view text;  // the line as written, without its line end; valid until the next row is read
  double v[PC_Count]{};   // the values of the columns the header names (the others are left as they were)
};

class PointsReader {
 public:
  // Reads from in (which must outlive the reader); name is the file's name in messages.
  PointsReader(std::istream &in, std::string name);

  // Reads the header line: false after an EC_General error naming the file
  // (no header, more than kPointsMaxColumns columns, a name given twice, one
  // of the four required columns missing).
  bool ReadHeader();

  // Reads the next row that is not blank into *row: 1, 0 at the end of the
  // file, -1 after an EC_General error naming the line (a cell count other
  // than the header's, found while splitting; a known column's cell that is
  // not a finite decimal number).
  int Next(PointsRow *row);

  // The column names without quotes and surrounding blanks, in file order.
  const std::vector<std::string> &names() const { return names_; }

  // The header line as written, without a byte-order mark and the line end.
  const std::string &headerText() const { return headerText_; }

  // Cell index of a PointsColumn, -1 when the header does not name it.
  int index(int column) const { return index_[column]; }

 private:
  bool NextLine();

  std::istream &in_;
  std::string name_;
  std::string line_;
  int lineNo_ = 0;
  std::string headerText_;
  std::vector<std::string> names_;
  std::vector<std::string_view> cells_;
  int index_[PC_Count];
};

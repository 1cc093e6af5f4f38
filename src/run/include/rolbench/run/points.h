#pragma once

// The points file of the point evaluation: a CSV file whose first line names
// its columns (a UTF-8 byte-order mark before it and names in double quotes
// accepted), read in chunks of whole lines so that memory stays a small
// multiple of the chunk size and the longest line, whatever the number of
// rows. The rows of a chunk may be parsed on any thread.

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
  std::string_view text;  // the line as written, without its line end
  double v[PC_Count]{};   // the values of the columns the header names (the others are left as they were)
};

// Whole lines of a points file, as read.
struct PointsChunk {
  std::string text;   // the lines, each with its '\n' (the file's last one perhaps without)
  int firstLine = 0;  // line number of the first, from 1
};

class PointsReader {
 public:
  // Reads from in (which must outlive the reader); name is the file's name in messages.
  PointsReader(std::istream &in, std::string name);

  // Reads the header line: false after an EC_General error naming the file
  // (no header, more than kPointsMaxColumns columns, a name given twice, one
  // of the four required columns missing).
  bool ReadHeader();

  // Moves the next whole lines of about `bytes` bytes (at least one line,
  // however long; first those read with the header) into *chunk; false at
  // the end of the file.
  bool ReadChunk(size_t bytes, PointsChunk *chunk);

  // Takes the next line of *rest (which starts at line *line + 1) that is
  // not blank, advancing both, and reads it into *row: 1; 0 when *rest has
  // no such line; -1 after an EC_General error naming the line (a cell count
  // other than the header's, found while splitting; a known column's cell
  // that is not a finite decimal number). row->text is a view into *rest's
  // text. Safe on several threads at once, each with its own rest.
  int Row(std::string_view *rest, int *line, PointsRow *row) const;

  // The column names without quotes and surrounding blanks, in file order.
  const std::vector<std::string> &names() const { return names_; }

  // The header line as written, without a byte-order mark and the line end.
  const std::string &headerText() const { return headerText_; }

  // Cell index of a PointsColumn, -1 when the header does not name it.
  int index(int column) const { return index_[column]; }

 private:
  // Reads the next whole lines of about `bytes` bytes into *chunk, false at the end of the file.
  bool ReadLines(size_t bytes, PointsChunk *chunk);
  // The next line of the file that is not blank, false at its end; restLine_ is its number.
  bool NextLine(std::string_view *line);
  int ParseRow(std::string_view line, int lineNo, PointsRow *row) const;

  std::istream &in_;
  std::string name_;
  std::string pending_;    // bytes read after the last whole line
  int linesRead_ = 0;      // lines handed out in chunks
  bool started_ = false;   // the first bytes, which may be a byte-order mark, are read
  PointsChunk chunk_;      // the chunk ReadHeader reads from
  std::string_view rest_;  // its lines not yet read
  int restLine_ = 0;       // the line before rest_
  std::string headerText_;
  std::vector<std::string> names_;
  std::vector<signed char> columnOfCell_;  // the PointsColumn of each cell, -1 for the others
  int index_[PC_Count];
};

#include "rolbench/run/points.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "rolbench/log/log.h"

const char *const kPointsColumnNames[PC_Count] = {"Fz", "kappa", "alpha", "gamma", "Vx", "p"};

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Splits the line at the commas outside double quotes into the cells
// (trimmed), handing each with its index to visit, and stops as soon as
// there are more than maxCells: the count, which exceeds maxCells when the
// line has more. A line without quotes is split by a search for each comma.
template <class Visit>
size_t SplitCells(std::string_view line, size_t maxCells, Visit &&visit) {
  const bool quotes = line.find('"') != std::string_view::npos;
  bool quoted = false;
  size_t n = 0;
  size_t start = 0;
  for (;;) {
    size_t end = start;
    if (!quotes) {
      end = std::min(line.find(',', start), line.size());
    } else {
      // A doubled quote inside quotes toggles twice: the splitting needs no other rule for it.
      for (; end < line.size(); end++) {
        if (line[end] == '"') {
          quoted = !quoted;
        } else if (!quoted && line[end] == ',') {
          break;
        }
      }
    }
    if (n == maxCells) return maxCells + 1;
    visit(n++, Trim(line.substr(start, end - start)));
    if (end == line.size()) return n;
    start = end + 1;
  }
}

// The next line of *rest without its line end (and a carriage return before
// it), *rest advanced past it.
std::string_view TakeLine(std::string_view *rest) {
  const size_t end = rest->find('\n');
  std::string_view line = rest->substr(0, end);
  rest->remove_prefix(end == std::string_view::npos ? rest->size() : end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Bytes the reader asks for at a time while it looks for the header.
constexpr size_t kReadBytes = 1 << 16;

// A cell's text without its enclosing double quotes, doubled quotes single.
std::string Unquote(std::string_view cell) {
  if (cell.size() < 2 || cell.front() != '"' || cell.back() != '"') return std::string(cell);
  std::string s;
  cell = cell.substr(1, cell.size() - 2);
  for (size_t i = 0; i < cell.size(); i++) {
    s += cell[i];
    if (cell[i] == '"' && i + 1 < cell.size() && cell[i + 1] == '"') i++;
  }
  return std::string(Trim(s));
}

// A finite decimal number and nothing else (no hexadecimal, inf or nan), in
// double quotes or not.
bool Decimal(std::string_view cell, double *x) {
  if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') cell = Trim(cell.substr(1, cell.size() - 2));
  // from_chars reads no hexadecimal in this format, and inf and nan fail the
  // test for a finite number; it takes no plus sign, which may lead the mantissa.
  if (cell.empty()) return false;
  if (cell.front() == '+') {
    cell.remove_prefix(1);
    if (cell.empty() || cell.front() == '-' || cell.front() == '+') return false;
  }
  const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), *x);
  return ec == std::errc() && end == cell.data() + cell.size() && std::isfinite(*x);
}

// A cell for a message: a long one cut to its first bytes.
std::string Shown(std::string_view cell) {
  constexpr size_t kShown = 40;
  return cell.size() <= kShown ? std::string(cell) : std::string(cell.substr(0, kShown)) + "...";
}

}  // namespace

PointsReader::PointsReader(std::istream &in, std::string name) : in_(in), name_(std::move(name)) {
  std::fill(index_, index_ + PC_Count, -1);
}

bool PointsReader::ReadLines(size_t bytes, PointsChunk *chunk) {
  std::string &t = chunk->text;
  t = pending_;
  pending_.clear();
  size_t want = std::max<size_t>(bytes, 1);
  for (;;) {
    const size_t old = t.size();
    t.resize(old + want);
    in_.read(t.data() + old, static_cast<std::streamsize>(want));
    const auto got = static_cast<size_t>(in_.gcount());
    t.resize(old + got);
    if (!started_) {
      started_ = true;
      if (std::string_view(t).starts_with(kByteOrderMark)) t.erase(0, kByteOrderMark.size());
    }
    if (const size_t nl = t.rfind('\n'); nl != std::string::npos) {
      pending_.assign(t, nl + 1);
      t.resize(nl + 1);
      break;
    }
    // The end of the file ends its last line; a longer line takes more reads, each as long as all before.
    if (got < want) break;
    want = t.size();
  }
  if (t.empty()) return false;
  chunk->firstLine = linesRead_ + 1;
  for (const char *p = t.data(), *end = p + t.size(); p != end; linesRead_++) {
    const void *nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
    p = nl != nullptr ? static_cast<const char *>(nl) + 1 : end;
  }
  return true;
}

bool PointsReader::ReadChunk(size_t bytes, PointsChunk *chunk) {
  if (rest_.empty()) return ReadLines(bytes, chunk);
  chunk->text.assign(rest_);
  chunk->firstLine = restLine_ + 1;
  rest_ = {};
  return true;
}

bool PointsReader::NextLine(std::string_view *line) {
  for (;;) {
    while (!rest_.empty()) {
      *line = TakeLine(&rest_);
      restLine_++;
      if (!Trim(*line).empty()) return true;
    }
    if (!ReadLines(kReadBytes, &chunk_)) return false;
    rest_ = chunk_.text;
    restLine_ = chunk_.firstLine - 1;
  }
}

bool PointsReader::ReadHeader() {
  std::string_view line;
  if (!NextLine(&line)) {
    Log_Error(EC_General, "Points file '%s' has no header line (columns Fz, kappa, alpha, gamma, optional Vx, p)",
              name_.c_str());
    return false;
  }
  std::vector<std::string_view> cells;
  if (SplitCells(line, kPointsMaxColumns, [&](size_t, std::string_view c) { cells.push_back(c); }) >
      kPointsMaxColumns) {
    Log_Error(EC_General, "Points file '%s', line %d: more than %zu columns", name_.c_str(), restLine_,
              kPointsMaxColumns);
    return false;
  }
  headerText_ = line;
  names_.clear();
  for (std::string_view c : cells) names_.push_back(Unquote(c));
  // Every name once, so that each column can be found by its name (also in the results, which repeat them).
  std::vector<std::string_view> sorted(names_.begin(), names_.end());
  std::sort(sorted.begin(), sorted.end());
  if (const auto twice = std::adjacent_find(sorted.begin(), sorted.end()); twice != sorted.end()) {
    Log_Error(EC_General, "Points file '%s', line %d: column '%s' named twice", name_.c_str(), restLine_,
              Shown(*twice).c_str());
    return false;
  }
  columnOfCell_.assign(names_.size(), -1);
  for (int c = 0; c < PC_Count; c++) {
    const auto it = std::find(names_.begin(), names_.end(), kPointsColumnNames[c]);
    index_[c] = it == names_.end() ? -1 : static_cast<int>(it - names_.begin());
    if (c < PC_Vx && index_[c] < 0) {
      Log_Error(EC_General, "Points file '%s': no column '%s' (Fz [N], kappa [-], alpha [rad], gamma [rad] are needed)",
                name_.c_str(), kPointsColumnNames[c]);
      return false;
    }
    if (index_[c] >= 0) columnOfCell_[index_[c]] = static_cast<signed char>(c);
  }
  return true;
}

int PointsReader::Row(std::string_view *rest, int *line, PointsRow *row) const {
  while (!rest->empty()) {
    const std::string_view text = TakeLine(rest);
    ++*line;
    if (!Trim(text).empty()) return ParseRow(text, *line, row);
  }
  return 0;
}

int PointsReader::ParseRow(std::string_view line, int lineNo, PointsRow *row) const {
  std::string_view known[PC_Count];
  const size_t n = SplitCells(line, names_.size(), [&](size_t i, std::string_view cell) {
    if (columnOfCell_[i] >= 0) known[columnOfCell_[i]] = cell;
  });
  if (n != names_.size()) {
    if (n > names_.size()) {
      Log_Error(EC_General, "Points file '%s', line %d: more than %zu values for %zu columns", name_.c_str(), lineNo,
                names_.size(), names_.size());
    } else {
      Log_Error(EC_General, "Points file '%s', line %d: %zu values for %zu columns", name_.c_str(), lineNo, n,
                names_.size());
    }
    return -1;
  }
  row->line = lineNo;
  row->text = line;
  for (int c = 0; c < PC_Count; c++) {
    if (index_[c] < 0) continue;
    if (!Decimal(known[c], &row->v[c])) {
      Log_Error(EC_General, "Points file '%s', line %d: '%s' is not a number (column '%s')", name_.c_str(), lineNo,
                Shown(known[c]).c_str(), kPointsColumnNames[c]);
      return -1;
    }
  }
  return 1;
}

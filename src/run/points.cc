#include "rolbench/run/points.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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
// (trimmed), stopping as soon as there are more than maxCells: the count,
// which exceeds maxCells when the line has more.
size_t SplitCells(std::string_view line, size_t maxCells, std::vector<std::string_view> *cells) {
  cells->clear();
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i <= line.size(); i++) {
    if (i < line.size()) {
      // A doubled quote inside quotes toggles twice: the splitting needs no other rule for it.
      if (line[i] == '"') quoted = !quoted;
      if (quoted || line[i] != ',') continue;
    }
    if (cells->size() == maxCells) return maxCells + 1;
    cells->push_back(Trim(line.substr(start, i - start)));
    start = i + 1;
  }
  return cells->size();
}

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

bool PointsReader::NextLine() {
  while (std::getline(in_, line_)) {
    lineNo_++;
    if (lineNo_ == 1 && std::string_view(line_).starts_with(kByteOrderMark)) line_.erase(0, kByteOrderMark.size());
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    if (!Trim(line_).empty()) return true;
  }
  return false;
}

bool PointsReader::ReadHeader() {
  if (!NextLine()) {
    Log_Error(EC_General, "Points file '%s' has no header line (columns Fz, kappa, alpha, gamma, optional Vx, p)",
              name_.c_str());
    return false;
  }
  if (SplitCells(line_, kPointsMaxColumns, &cells_) > kPointsMaxColumns) {
    Log_Error(EC_General, "Points file '%s', line %d: more than %zu columns", name_.c_str(), lineNo_,
              kPointsMaxColumns);
    return false;
  }
  headerText_ = line_;
  names_.clear();
  for (std::string_view c : cells_) names_.push_back(Unquote(c));
  // Every name once, so that each column can be found by its name (also in the results, which repeat them).
  std::vector<std::string_view> sorted(names_.begin(), names_.end());
  std::sort(sorted.begin(), sorted.end());
  if (const auto twice = std::adjacent_find(sorted.begin(), sorted.end()); twice != sorted.end()) {
    Log_Error(EC_General, "Points file '%s', line %d: column '%s' named twice", name_.c_str(), lineNo_,
              Shown(*twice).c_str());
    return false;
  }
  for (int c = 0; c < PC_Count; c++) {
    const auto it = std::find(names_.begin(), names_.end(), kPointsColumnNames[c]);
    index_[c] = it == names_.end() ? -1 : static_cast<int>(it - names_.begin());
    if (c < PC_Vx && index_[c] < 0) {
      Log_Error(EC_General, "Points file '%s': no column '%s' (Fz [N], kappa [-], alpha [rad], gamma [rad] are needed)",
                name_.c_str(), kPointsColumnNames[c]);
      return false;
    }
  }
  return true;
}

int PointsReader::Next(PointsRow *row) {
  if (!NextLine()) return 0;
  const size_t n = SplitCells(line_, names_.size(), &cells_);
  if (n != names_.size()) {
    if (n > names_.size()) {
      Log_Error(EC_General, "Points file '%s', line %d: more than %zu values for %zu columns", name_.c_str(), lineNo_,
                names_.size(), names_.size());
    } else {
      Log_Error(EC_General, "Points file '%s', line %d: %zu values for %zu columns", name_.c_str(), lineNo_, n,
                names_.size());
    }
    return -1;
  }
  row->line = lineNo_;
  row->text = line_;
  for (int c = 0; c < PC_Count; c++) {
    if (index_[c] < 0) continue;
    const std::string_view cell = cells_[index_[c]];
    if (!Decimal(cell, &row->v[c])) {
      Log_Error(EC_General, "Points file '%s', line %d: '%s' is not a number (column '%s')", name_.c_str(), lineNo_,
                Shown(cell).c_str(), kPointsColumnNames[c]);
      return -1;
    }
  }
  return 1;
}

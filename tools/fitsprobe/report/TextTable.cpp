/*
 * Stores rows as given and measures the columns only when printing, so rows may differ in length
 * and come in any order.
 */
#include "TextTable.h"

#include <algorithm>

void TextTable::AddRow(std::vector<std::string> cells) {
  rows.push_back(std::move(cells));
}

std::vector<std::size_t> TextTable::ColumnWidths() const {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (std::size_t c = 0; c < row.size(); ++c)
      widths[c] = std::max(widths[c], row[c].size());
  }
  return widths;
}

void TextTable::Print(std::ostream& out, const std::string& indent) const {
  const std::vector<std::size_t> widths = ColumnWidths();
  for (const auto& row : rows) {
    std::string line = indent;
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      if (c + 1 < row.size())
        line += std::string(widths[c] - row[c].size() + 2, ' ');
    }
    // If the line is all blanks, the search gives npos, and npos + 1 wraps to 0, which erases the
    // whole line.
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << '\n';
  }
}

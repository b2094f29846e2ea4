#ifndef FITSPROBE_TEXT_TABLE_H
#define FITSPROBE_TEXT_TABLE_H

#include <ostream>
#include <string>
#include <vector>

// Rows of text cells printed in aligned columns.
class TextTable {
public:
  void AddRow(std::vector<std::string> cells);
  // Each row on its own line after indent, columns two spaces apart, no trailing blanks.
  void Print(std::ostream& out, const std::string& indent) const;
  bool Empty() const { return rows.empty(); }

private:
  std::vector<std::size_t> ColumnWidths() const;

  std::vector<std::vector<std::string>> rows;
};

#endif

#include "TableListing.h"

#include <sstream>

namespace {
const std::string logPrefix = "FITSTableReader::Publish: Table ";
const std::string hduMark = " of HDU ";

// "Table NAME of HDU 2 has 3 rows and 4 columns": the name may hold anything
// but a newline, so the numbers are taken from the end.
bool ParseLine(const std::string& line, FileReport::Table& table) {
  if (line.compare(0, logPrefix.size(), logPrefix) != 0)
    return false;
  const std::string rest = line.substr(logPrefix.size());
  const std::size_t mark = rest.rfind(hduMark);
  if (mark == std::string::npos)
    return false;
  std::istringstream numbers(rest.substr(mark + hduMark.size()));
  std::string has, rowsWord, andWord, columnsWord;
  numbers >> table.hdu >> has >> table.rows >> rowsWord >> andWord >> table.columns >> columnsWord;
  table.name = rest.substr(0, mark);
  return numbers && has == "has" && rowsWord == "rows" && columnsWord == "columns";
}
} // namespace

std::vector<FileReport::Table> TableListing::Parse(const std::string& scanLog) {
  std::vector<FileReport::Table> tables;
  std::istringstream lines(scanLog);
  for (std::string line; std::getline(lines, line);) {
    FileReport::Table table;
    if (ParseLine(line, table))
      tables.push_back(std::move(table));
  }
  return tables;
}

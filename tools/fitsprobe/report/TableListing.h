#ifndef FITSPROBE_TABLE_LISTING_H
#define FITSPROBE_TABLE_LISTING_H

#include "FileReport.h"

#include <string>
#include <vector>

// The tables a reader publishes, with their HDUs, rows and columns. The
// records say nothing of tables, so they come from the scan's log lines.
class TableListing {
public:
  // scanLog is what the reader wrote to the level-4 debug log while it filled its records.
  static std::vector<FileReport::Table> Parse(const std::string& scanLog);
};

#endif

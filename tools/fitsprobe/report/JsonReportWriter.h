#ifndef FITSPROBE_JSON_REPORT_WRITER_H
#define FITSPROBE_JSON_REPORT_WRITER_H

#include "FileReport.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <vector>

// The machine-readable report: one JSON array, one object per file.
class JsonReportWriter {
public:
  // `withTables`: the "tables" key, given when tables are read.
  static nlohmann::ordered_json ToJson(const FileReport& report, bool withTables);
  // Keys keep the documented order. Text that is not valid UTF-8 (FITS names may hold any bytes) is
  // written with replacement characters rather than refused.
  static void Write(std::ostream& out, const std::vector<FileReport>& reports, bool withTables);
};

#endif

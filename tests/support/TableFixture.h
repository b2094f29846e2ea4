#ifndef TOLMAR_TESTS_TABLE_FIXTURE_H
#define TOLMAR_TESTS_TABLE_FIXTURE_H

// Table HDUs written with CFITSIO, column by column.

#include "FitsFixture.h"

#include <string>
#include <utility>
#include <vector>

namespace fixture {

// Written where a row is undefined: a null of the column's kind.
const double undefined = -77777.0;

struct ColumnSpec {
  const char* name;
  const char* tform;
  // Numeric keywords of the column, named without its number (TSCAL, TNULL, ...).
  std::vector<std::pair<std::string, double>> keys;
  // Row-major, repeat values a row; `undefined` where the row is undefined.
  std::vector<double> written;
  // Text keywords of the column, named without its number (TUNIT, TCTYP, ...).
  std::vector<std::pair<std::string, std::string>> texts = {};
};

// Appends a table HDU of `rows` rows holding the given columns.
void WriteTable(FitsWriter& writer, int type, const std::vector<ColumnSpec>& columns, long rows,
                const char* extName);

} // namespace fixture

#endif

#ifndef CATALOG_COLUMNS_H
#define CATALOG_COLUMNS_H

#include "WcsStructure.h"

#include <fitsio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Which two columns of a table hold its rows' sky positions, and how their
// values become longitudes and latitudes in degrees: by the table's own WCS
// keywords (TCTYPn, TCUNIn, ... through wcslib) where they make two columns
// celestial, else by a pair of column names (RA and DEC, GLON and GLAT, ...)
// in degrees or, where TUNITn says so, radians.
class CatalogColumns {
public:
  // What the table header says of one column.
  struct Column {
    std::string name;
    std::string units;
    // Only numeric columns of one element per row can hold positions.
    bool numericScalar = false;
  };

  // The position columns of the table at which `handle` stands, whose
  // columns are `columns` (column n at n - 1). Null when it has none; null
  // with a reason when it has some that cannot be used.
  static std::unique_ptr<CatalogColumns> Find(fitsfile* handle, const std::vector<Column>& columns,
                                              std::string& reason);

  // Column numbers, from 1.
  int LongitudeColumn() const { return longitude; }
  int LatitudeColumn() const { return latitude; }
  // The celestial system, as the sky frame names it.
  const std::string& System() const { return system; }

  // Turns `rows` pairs of column values into degrees in place, on VTK's
  // pool; a pair without a position becomes NaN.
  void ToDegrees(double* lon, double* lat, std::int64_t rows) const;

private:
  CatalogColumns() = default;
  static std::unique_ptr<CatalogColumns> ByWcs(fitsfile* handle, const std::vector<Column>& columns,
                                               std::string& reason);
  static std::unique_ptr<CatalogColumns> ByNames(const std::vector<Column>& columns,
                                                 std::string& reason);
  void ThroughWcs(double* lon, double* lat, std::int64_t rows) const;

  int longitude = 0;
  int latitude = 0;
  std::string system;
  // Degrees per unit of each column, for named columns.
  double lonFactor = 1.0;
  double latFactor = 1.0;
  // The two celestial axes of the table's WCS, for columns it names.
  std::unique_ptr<WcsStructure> wcs;
};

#endif

#ifndef HEALPIX_MAP_H
#define HEALPIX_MAP_H

#include <vtkSmartPointer.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CelestialConversion;
class FITSSkyFrame;
class vtkDoubleArray;
class vtkUnstructuredGrid;

// A binary table that holds a HEALPix map (PIXTYPE = 'HEALPIX'): its header
// vetted, and its pixels as quadrilaterals whose corners are the library's
// boundary points. A map entry is one element of one row: entry row * R + k
// is element k of row r, R the elements per row of the map's columns. With
// IMPLICIT indexing entry e is pixel e; with EXPLICIT the PIXEL column names
// each entry's pixel.
class HealpixMap {
public:
  // The header cards that describe a map, as their values read.
  struct Keywords {
    std::string pixType, ordering, nside, indexScheme, coordSys;
  };
  // What the table header says of one column.
  struct Column {
    std::string name;
    int typecode = 0;
    std::int64_t repeat = 1;
  };

  // The value HEALPix software writes for a pixel without data.
  static constexpr float unseen = -1.6375e30f;
  // The largest NSIDE the library's 64-bit pixel numbers take.
  static constexpr std::int64_t largestNside = std::int64_t{1} << 29;

  // Whether the header declares a HEALPix map at all.
  static bool Declared(const Keywords& keywords);
  // The map of a declared table of `rows` rows and `columns` (column n at
  // n - 1). Null with `reason` when the header cannot describe a map;
  // `warning` tells of a COORDSYS taken as galactic.
  static std::unique_ptr<HealpixMap> Describe(const Keywords& keywords, std::int64_t rows,
                                              const std::vector<Column>& columns,
                                              std::string& reason, std::string& warning);

  bool Nested() const { return nested; }
  std::int64_t Nside() const { return nside; }
  // 12 NSIDE^2.
  std::int64_t PixelCount() const { return pixelCount; }
  std::int64_t EntriesPerRow() const { return entriesPerRow; }
  std::int64_t Entries() const { return entries; }
  // The PIXEL column's number, from 1; 0 with IMPLICIT indexing.
  int PixelColumn() const { return pixelColumn; }
  // The celestial system, as the sky frame names it.
  const std::string& System() const { return system; }
  // Whether column `number` (from 1) is one of the map's values.
  bool Holds(int number) const;

  // The corners of `count` entries, whose pixels are `pixels` (null: the
  // entry numbers), on VTK's pool: four points (x, y, z) per entry, each
  // corner's direction taken through `conversion` when there is one, on the
  // unit sphere when `plane` is null, else (x, y, 0) in its gnomonic plane.
  // placed[i] tells whether entry i has its pixel: a pixel number in range
  // and, in the plane, every corner in it. xyz may be null; its entries not
  // placed are left alone. Returns how many are placed.
  std::int64_t PlaceCorners(const long long* pixels, std::int64_t count, const FITSSkyFrame* plane,
                            const CelestialConversion* conversion, double* xyz,
                            unsigned char* placed) const;

  // One quadrilateral zone per four points of `corners` (4 count points), in
  // a new grid.
  static vtkSmartPointer<vtkUnstructuredGrid>
  Quadrilaterals(vtkSmartPointer<vtkDoubleArray> corners, std::int64_t count);

  // Turns values within 1e-5 of unseen, relatively, into `undefinedValue`,
  // on VTK's pool.
  static void MarkUnseen(float* values, std::int64_t count, float undefinedValue);

private:
  HealpixMap() = default;

  bool nested = false;
  std::int64_t nside = 0;
  std::int64_t pixelCount = 0;
  std::int64_t entriesPerRow = 1;
  std::int64_t entries = 0;
  int pixelColumn = 0;
  std::string system;
  // By column number, whether it is read.
  std::vector<bool> held;
};

#endif

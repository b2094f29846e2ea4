/*
 * Judges from a table's header keywords and column shapes whether it is a HEALPix map that can be
 * drawn, then turns its pixels into a VTK grid of quadrilaterals. Describe checks ordering,
 * resolution, indexing and columns, and returns either a filled map or null with a reason. The
 * geometry is built from that description: PlaceCorners computes four corners per entry and flags
 * those that have a place, and Quadrilaterals wraps corners as cells. Points are not shared
 * between cells, so a cell's points follow from its position alone. The loops over entries run in
 * parallel, each chunk writing only its own slots.
 */
#include "HealpixMap.h"

#include "CelestialConversion.h"
#include "FITSSkyFrame.h"

#include <fitsio.h>

#include <healpix_base.h>

#include <vtkCellArray.h>
#include <vtkCellType.h>
#include <vtkDoubleArray.h>
#include <vtkPoints.h>
#include <vtkSMPTools.h>
#include <vtkTypeInt32Array.h>
#include <vtkTypeInt64Array.h>
#include <vtkUnsignedCharArray.h>
#include <vtkUnstructuredGrid.h>

#include <dlfcn.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The HEALPix library brings in GNU OpenMP, which keeps memory it takes when
// it loads for as long as it is loaded and cannot be unloaded cleanly: it
// stays when a host unloads the plug-in (marking it so needs no other change).
const bool openMpStays = dlopen("libgomp.so.1", RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;

// Upper-cases the text and trims blanks from both ends, so keyword values compare without regard
// to case or padding. For text of blanks alone, find_last_not_of gives npos, which plus one is 0,
// and the first erase empties the string.
std::string Upper(const std::string& text) {
  std::string upper;
  for (char c : text)
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper.erase(upper.find_last_not_of(' ') + 1);
  upper.erase(0, upper.find_first_not_of(' '));
  return upper;
}

// A whole number as the card writes it, saturated past `cap`; false when it is none.
bool WholeNumber(const std::string& text, std::int64_t cap, std::int64_t& value) {
  // One leading '+' is skipped. Empty text and a lone '+' both end here as no number, and a '-'
  // fails the digit test below.
  size_t at = !text.empty() && text[0] == '+' ? 1 : 0;
  if (at == text.size())
    return false;
  value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9')
      return false;
    // Once past cap the value stops growing, so a long run of digits cannot overflow, yet the
    // remaining characters are still checked. With cap 8, "123" goes 1, 12, 12. The caller only
    // needs to see that the result exceeds cap.
    value = value > cap ? value : value * 10 + (text[at] - '0');
  }
  return true;
}

bool Integer(int typecode) {
  switch (typecode) {
  case TBYTE:
  case TSBYTE:
  case TSHORT:
  case TUSHORT:
  case TINT:
  case TUINT:
  case TLONG:
  case TULONG:
  case TLONGLONG:
  case TULONGLONG:
    return true;
  default:
    return false;
  }
}

bool Numeric(int typecode) {
  return Integer(typecode) || typecode == TFLOAT || typecode == TDOUBLE;
}

// The sky frame's name of a COORDSYS value; empty when it is none HEALPix knows.
std::string SystemOf(const std::string& coordSys) {
  const std::string code = Upper(coordSys);
  if (code == "G" || code == "GALACTIC")
    return "galactic";
  if (code == "C" || code == "Q" || code == "CELESTIAL" || code == "EQUATORIAL")
    return "equatorial";
  if (code == "E" || code == "ECLIPTIC")
    return "ecliptic";
  return "";
}

// One cell per four points, each point used once; 32-bit storage where it
// holds the count, which halves the cells' memory.
template <typename IdArray>
vtkSmartPointer<vtkCellArray> QuadCellsOf(std::int64_t count) {
  vtkNew<IdArray> offsets, connectivity;
  offsets->SetNumberOfValues(count + 1);
  connectivity->SetNumberOfValues(4 * count);
  auto* offset = offsets->GetPointer(0);
  auto* point = connectivity->GetPointer(0);
  using Value = typename IdArray::ValueType;
  // The range has one more step than there are cells, because offsets end with a closing entry.
  // For two cells the offsets are 0, 4, 8 and the connectivity is 0 to 7; the last step writes an
  // offset only.
  vtkSMPTools::For(0, count + 1, 65536, [&](vtkIdType begin, vtkIdType end) {
    for (vtkIdType i = begin; i < end; ++i) {
      offset[i] = static_cast<Value>(4 * i);
      if (i < count)
        for (int k = 0; k < 4; ++k)
          point[4 * i + k] = static_cast<Value>(4 * i + k);
    }
  });
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  cells->SetData(offsets, connectivity);
  return cells;
}

} // namespace

bool HealpixMap::Declared(const Keywords& keywords) {
  return Upper(keywords.pixType) == "HEALPIX";
}

// Returns null and sets reason when the table cannot be drawn as a map. A warning accompanies a
// usable map whose coordinate system had to be assumed.
std::unique_ptr<HealpixMap> HealpixMap::Describe(const Keywords& keywords, std::int64_t rows,
                                                 const std::vector<Column>& columns,
                                                 std::string& reason, std::string& warning) {
  std::unique_ptr<HealpixMap> map(new HealpixMap());
  const std::string ordering = Upper(keywords.ordering);
  if (ordering == "NESTED" || ordering == "NEST")
    map->nested = true;
  else if (ordering != "RING") {
    reason = "its ORDERING '" + keywords.ordering + "' is neither RING nor NESTED";
    return nullptr;
  }
  if (!WholeNumber(keywords.nside, largestNside, map->nside)) {
    reason = "its NSIDE '" + keywords.nside + "' is not a whole number";
    return nullptr;
  }
  if (map->nside < 1 || map->nside > largestNside) {
    reason = "its NSIDE " + keywords.nside + " is not between 1 and " +
             std::to_string(largestNside) + ", the largest the HEALPix library takes";
    return nullptr;
  }
  // A power of two has a single bit set, so clearing its lowest bit leaves 0: 8 & 7 is 0, while 12
  // & 11 is 8 and is refused. RING ordering skips this test.
  if (map->nested && (map->nside & (map->nside - 1)) != 0) {
    reason = "its NSIDE " + keywords.nside + " is not a power of two, as NESTED ordering needs";
    return nullptr;
  }
  // Computed after the range check, so the square stays within bounds. NSIDE 32 gives 12288
  // pixels.
  map->pixelCount = 12 * map->nside * map->nside;

  const std::string scheme = Upper(keywords.indexScheme);
  const bool explicitPixels = scheme == "EXPLICIT";
  if (!explicitPixels && scheme != "IMPLICIT" && !scheme.empty()) {
    reason = "its INDXSCHM '" + keywords.indexScheme + "' is neither IMPLICIT nor EXPLICIT";
    return nullptr;
  }
  // Indexed by column number counted from 1, so slot 0 stays false. A pixelColumn of 0 likewise
  // means that no column lists pixels.
  map->held.assign(columns.size() + 1, false);
  if (explicitPixels) {
    for (size_t c = 0; c < columns.size() && map->pixelColumn == 0; ++c)
      if (Upper(columns[c].name) == "PIXEL" && Integer(columns[c].typecode) &&
          columns[c].repeat >= 1) {
        map->pixelColumn = static_cast<int>(c + 1);
        map->entriesPerRow = columns[c].repeat;
      }
    if (map->pixelColumn == 0) {
      reason = "it has no PIXEL column of whole numbers, as EXPLICIT indexing needs";
      return nullptr;
    }
  } else {
    // Without a pixel column, the first numeric column with elements sets how many entries a row
    // holds.
    size_t c = 0;
    while (c < columns.size() && !(Numeric(columns[c].typecode) && columns[c].repeat >= 1))
      ++c;
    if (c == columns.size()) {
      reason = "it has no numeric column";
      return nullptr;
    }
    map->entriesPerRow = columns[c].repeat;
  }
  if (__builtin_mul_overflow(rows, map->entriesPerRow, &map->entries)) {
    reason = "its rows hold more entries than can be counted";
    return nullptr;
  }
  // With implicit indexing an entry's position is its pixel number, so the table must cover the
  // whole sphere: for NSIDE 32, 12 rows of 1024 elements. An explicit table may list any number of
  // entries.
  if (!explicitPixels && map->entries != map->pixelCount) {
    reason = "its " + std::to_string(rows) + " rows of " + std::to_string(map->entriesPerRow) +
             " elements are not the " + std::to_string(map->pixelCount) + " pixels of NSIDE " +
             std::to_string(map->nside);
    return nullptr;
  }
  // A column can be drawn only if it has one element per entry, so its repeat must equal
  // entriesPerRow. The pixel column itself is left out.
  bool any = false;
  for (size_t c = 0; c < columns.size(); ++c)
    if (static_cast<int>(c + 1) != map->pixelColumn && Numeric(columns[c].typecode) &&
        columns[c].repeat == map->entriesPerRow) {
      map->held[c + 1] = true;
      any = true;
    }
  if (!any) {
    reason =
        "it has no numeric column of " + std::to_string(map->entriesPerRow) + " elements per row";
    return nullptr;
  }
  // PlaceCorners constructs the same base, so trying it here turns a refusal by the library into a
  // reason before any geometry is asked for.
  try {
    const T_Healpix_Base<int64> base(map->nside, map->nested ? NEST : RING, SET_NSIDE);
  } catch (const PlanckError& error) {
    reason = std::string("the HEALPix library refuses it: ") + error.what();
    return nullptr;
  }

  map->system = SystemOf(keywords.coordSys);
  if (map->system.empty()) {
    map->system = "galactic";
    warning = keywords.coordSys.empty()
                  ? "it has no COORDSYS; it is taken as galactic"
                  : "its COORDSYS '" + keywords.coordSys + "' is none of G, C and E; it is taken " +
                        "as galactic";
  }
  return map;
}

// The lower bound is tested before the cast, as a negative number would become a huge index.
bool HealpixMap::Holds(int number) const {
  return number >= 1 && static_cast<size_t>(number) < held.size() && held[number];
}

// Returns how many entries were placed. Null pixels means entry i is pixel i; null conversion
// keeps the map's own system; null plane leaves corners on the unit sphere; null xyz only flags
// and counts. Otherwise xyz needs 12 doubles per entry, and placed always needs one flag per
// entry.
std::int64_t HealpixMap::PlaceCorners(const long long* pixels, std::int64_t count,
                                      const FITSSkyFrame* plane,
                                      const CelestialConversion* conversion, double* xyz,
                                      unsigned char* placed) const {
  const T_Healpix_Base<int64> base(nside, nested ? NEST : RING, SET_NSIDE);
  std::atomic<std::int64_t> total{0};
  vtkSMPTools::For(0, count, 16384, [&](vtkIdType begin, vtkIdType end) {
    std::vector<vec3> corners;
    corners.reserve(4);
    std::int64_t kept = 0;
    for (vtkIdType i = begin; i < end; ++i) {
      const std::int64_t pixel = pixels ? pixels[i] : i;
      placed[i] = 0;
      // The library checks no pixel number.
      if (pixel < 0 || pixel >= pixelCount)
        continue;
      base.boundaries(pixel, 1, corners);
      double point[12];
      bool inside = true;
      for (int k = 0; k < 4 && inside; ++k) {
        const vec3& corner = corners[static_cast<size_t>(k)];
        std::array<double, 3> v{{corner.x, corner.y, corner.z}};
        // Conversion comes before projection, since the plane takes directions in its own system.
        if (conversion)
          v = conversion->Convert(v);
        if (!plane) {
          point[3 * k] = v[0];
          point[3 * k + 1] = v[1];
          point[3 * k + 2] = v[2];
          continue;
        }
        // One corner without a place on the plane ends the loop and drops the whole pixel.
        inside = plane->VectorToPlane(v, point[3 * k], point[3 * k + 1]);
        point[3 * k + 2] = 0.0;
      }
      if (!inside)
        continue;
      // Output stays at the entry's own index, with no closing of gaps: entry 2 writes doubles 24
      // to 35, and a dropped entry leaves its 12 doubles untouched.
      placed[i] = 1;
      ++kept;
      if (xyz)
        std::memcpy(xyz + 12 * i, point, sizeof point);
    }
    // Each chunk adds its count once, which keeps threads from contending for the atomic at every
    // pixel.
    total += kept;
  });
  return total;
}

// Expects 4 * count points, each cell's four in a row and in order around it, with no gaps for
// entries left out. The points use the given array itself, not a copy.
vtkSmartPointer<vtkUnstructuredGrid>
HealpixMap::Quadrilaterals(vtkSmartPointer<vtkDoubleArray> corners, std::int64_t count) {
  vtkNew<vtkPoints> points;
  points->SetData(corners);
  vtkNew<vtkUnsignedCharArray> types;
  types->SetNumberOfValues(count);
  // A map none of whose pixels is placed has no storage to fill.
  if (count > 0)
    std::memset(types->GetPointer(0), VTK_QUAD, static_cast<size_t>(count));
  auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
  grid->SetPoints(points);
  // The largest number stored is the closing offset, 4 * count. A count of 536870911 gives
  // 2147483644 and still fits 32 bits; one more cell needs the 64-bit arrays.
  if (4 * count < std::numeric_limits<std::int32_t>::max())
    grid->SetCells(types, QuadCellsOf<vtkTypeInt32Array>(count));
  else
    grid->SetCells(types, QuadCellsOf<vtkTypeInt64Array>(count));
  return grid;
}

// Replaces the map's marker for unobserved pixels in place. The match allows a relative difference
// of 1e-5, so a marker rounded on its way to float is still caught. NaN fails the comparison and
// stays as it is.
void HealpixMap::MarkUnseen(float* values, std::int64_t count, float undefinedValue) {
  const float tolerance = std::abs(unseen) * 1e-5f;
  vtkSMPTools::For(0, count, 65536, [&](vtkIdType begin, vtkIdType end) {
    for (vtkIdType i = begin; i < end; ++i)
      if (std::abs(values[i] - unseen) < tolerance)
        values[i] = undefinedValue;
  });
}

/*
 * Finds the two columns of a table that give sky positions and turns their values into degrees.
 * The table's own WCS keywords are tried before a fixed list of column-name pairs, and the second
 * search runs just when the first ended without a reason. Either search yields column numbers from
 * 1, a celestial system and one of two conversions: a two-axis WCS, or a factor for each column.
 * ToDegrees chooses between them by whether the WCS is there, and overwrites the caller's arrays.
 */
#include "CatalogColumns.h"

#include <vtkSMPThreadLocal.h>
#include <vtkSMPTools.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();

// Rows handed to one task of the pool at a time.
const vtkIdType rowGrain = 16384;

// The names have to be in lower case, because ColumnNamed folds the table's side of the comparison
// and not this one.
struct NamePair {
  const char* longitude;
  const char* latitude;
  const char* system;
};

// Checked in this order; the first pair a table has wins.
const NamePair namePairs[] = {{"ra", "dec", "equatorial"},
                              {"raj2000", "dej2000", "equatorial"},
                              {"alpha_j2000", "delta_j2000", "equatorial"},
                              {"glon", "glat", "galactic"},
                              {"elon", "elat", "ecliptic"}};

// Trims blanks at both ends and lowers the case, so " RA " becomes "ra"; a text of blanks alone
// becomes empty.
std::string Folded(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos)
    return "";
  std::string folded = text.substr(first, text.find_last_not_of(' ') - first + 1);
  // The cast matters: tolower is undefined for the negative values that bytes above 0x7F have
  // where char is signed.
  for (char& c : folded)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

// Degrees per unit of a named position column; 0 for a unit that is neither
// degrees nor radians.
double DegreesPer(const std::string& units) {
  const std::string unit = Folded(units);
  // A column without a unit is taken to be in degrees.
  if (unit.empty() || unit == "deg" || unit == "degree" || unit == "degrees")
    return 1.0;
  if (unit == "rad" || unit == "radian" || unit == "radians")
    return 180.0 / M_PI;
  return 0.0;
}

// Gives the number from 1 of the first column so named, which leaves 0 free to mean that there is
// none.
int ColumnNamed(const std::vector<CatalogColumns::Column>& columns, const char* name) {
  for (size_t i = 0; i < columns.size(); ++i)
    if (Folded(columns[i].name) == name)
      return static_cast<int>(i) + 1;
  return 0;
}

// One worker's description and scratch for the columns wcslib converts.
struct WcsWorker {
  // Null until this worker converts its first range.
  std::shared_ptr<WcsStructure> wcs;
  // pixel, image and world hold two values a row, longitude's axis first; phi, theta and status
  // hold one.
  std::vector<double> pixel, image, phi, theta, world;
  std::vector<int> status;
};

} // namespace

std::unique_ptr<CatalogColumns>
CatalogColumns::Find(fitsfile* handle, const std::vector<Column>& columns, std::string& reason) {
  std::unique_ptr<CatalogColumns> found = ByWcs(handle, columns, reason);
  // A reason without a result means that the WCS names columns that cannot be used; guessing by
  // names would then hide the problem.
  if (found || !reason.empty())
    return found;
  return ByNames(columns, reason);
}

std::unique_ptr<CatalogColumns>
CatalogColumns::ByWcs(fitsfile* handle, const std::vector<Column>& columns, std::string& reason) {
  std::unique_ptr<WcsStructure> all =
      WcsStructure::ParseColumns(WcsStructure::HeaderText(handle), reason);
  if (!all)
    return nullptr;
  const wcsprm& w = all->Get();
  // wcslib counts axes from 0 and has a negative index for a missing celestial axis. Leaving
  // without a reason lets Find go on to the names.
  if (w.lng < 0 || w.lat < 0 || !w.colax)
    return nullptr;
  auto found = std::unique_ptr<CatalogColumns>(new CatalogColumns);
  found->longitude = w.colax[w.lng];
  found->latitude = w.colax[w.lat];
  // The numbers come from the header, so they are held against the table's columns before they
  // index anything; 0, an axis without a column, is refused too.
  for (const int column : {found->longitude, found->latitude})
    if (column < 1 || column > static_cast<int>(columns.size()) ||
        !columns[static_cast<size_t>(column) - 1].numericScalar) {
      reason = "its celestial column " + std::to_string(column) + " holds no numbers";
      return nullptr;
    }
  found->system = all->CelestialSystem();
  // Subimage counts axes from 1, so lng 0 and lat 1 ask for {1, 2}. Longitude goes first, the
  // order in which ThroughWcs packs its pairs.
  found->wcs = all->Subimage(std::vector<int>{w.lng + 1, w.lat + 1}, reason);
  if (!found->wcs || !found->wcs->Set(reason))
    return nullptr;
  return found;
}

std::unique_ptr<CatalogColumns> CatalogColumns::ByNames(const std::vector<Column>& columns,
                                                        std::string& reason) {
  for (const NamePair& pair : namePairs) {
    const int lon = ColumnNamed(columns, pair.longitude);
    const int lat = ColumnNamed(columns, pair.latitude);
    // Half a pair does not count: a table with "ra" and "glon" and "glat" is taken as galactic.
    if (lon == 0 || lat == 0)
      continue;
    auto found = std::unique_ptr<CatalogColumns>(new CatalogColumns);
    found->longitude = lon;
    found->latitude = lat;
    found->system = pair.system;
    // Each column has its own factor, as the two may have different units.
    double* factors[] = {&found->lonFactor, &found->latFactor};
    const int numbers[] = {lon, lat};
    for (int k = 0; k < 2; ++k) {
      const Column& column = columns[static_cast<size_t>(numbers[k]) - 1];
      // Once a pair matches by name, an unusable column ends the search; later pairs are not
      // tried.
      if (!column.numericScalar) {
        reason = "its position column \"" + column.name + "\" holds no numbers";
        return nullptr;
      }
      *factors[k] = DegreesPer(column.units);
      if (*factors[k] == 0.0) {
        reason = "its position column \"" + column.name + "\" is in \"" + column.units +
                 "\", neither degrees nor radians";
        return nullptr;
      }
    }
    return found;
  }
  return nullptr;
}

void CatalogColumns::ToDegrees(double* lon, double* lat, std::int64_t rows) const {
  if (wcs) {
    ThroughWcs(lon, lat, rows);
    return;
  }
  // Named columns already in degrees need no pass over the rows.
  if (lonFactor == 1.0 && latFactor == 1.0)
    return;
  vtkSMPTools::For(0, rows, rowGrain, [&](vtkIdType begin, vtkIdType end) {
    for (vtkIdType i = begin; i < end; ++i) {
      lon[i] *= lonFactor;
      lat[i] *= latFactor;
    }
  });
}

// Each worker converts with a description of its own, as wcslib's are not
// to be shared between threads; this wcslib's distortions keep state between
// calls, so a distorted one runs on one thread.
void CatalogColumns::ThroughWcs(double* lon, double* lat, std::int64_t rows) const {
  vtkSMPThreadLocal<WcsWorker> workers;
  const auto convert = [&](vtkIdType begin, vtkIdType end) {
    WcsWorker& worker = workers.Local();
    // The copy is made once for each worker and serves all its later ranges.
    if (!worker.wcs)
      worker.wcs = wcs->Copy();
    const size_t n = static_cast<size_t>(end - begin);
    // Without a copy this range has no positions; the ranges of other workers are not affected.
    if (!worker.wcs) {
      std::fill(lon + begin, lon + end, notANumber);
      std::fill(lat + begin, lat + end, notANumber);
      return;
    }
    worker.pixel.resize(2 * n);
    worker.image.resize(2 * n);
    worker.world.resize(2 * n);
    worker.phi.resize(n);
    worker.theta.resize(n);
    worker.status.resize(n);
    // wcsp2s takes its coordinates interleaved, two to a row, while the caller's are in separate
    // arrays.
    for (size_t i = 0; i < n; ++i) {
      worker.pixel[2 * i] = lon[begin + static_cast<vtkIdType>(i)];
      worker.pixel[2 * i + 1] = lat[begin + static_cast<vtkIdType>(i)];
    }
    // A row that wcslib cannot convert has its own status; the others are
    // converted. The failure's message is of no use here.
    if (wcsp2s(&worker.wcs->Get(), static_cast<int>(n), 2, worker.pixel.data(), worker.image.data(),
               worker.phi.data(), worker.theta.data(), worker.world.data(),
               worker.status.data()) != 0)
      worker.wcs->ClearErrors();
    // The input, still in worker.pixel, is tested as well as the status, so a row with one NaN or
    // infinite value loses both its longitude and its latitude.
    for (size_t i = 0; i < n; ++i) {
      const bool converted = worker.status[i] == 0 && std::isfinite(worker.pixel[2 * i]) &&
                             std::isfinite(worker.pixel[2 * i + 1]);
      lon[begin + static_cast<vtkIdType>(i)] = converted ? worker.world[2 * i] : notANumber;
      lat[begin + static_cast<vtkIdType>(i)] = converted ? worker.world[2 * i + 1] : notANumber;
    }
  };
  const wcsprm& w = wcs->Get();
  if (w.lin.dispre || w.lin.disseq) {
    // The same ranges as on the pool, one after the other: 40000 rows go as 0 to 16384, to 32768
    // and to 40000, so the scratch stays small.
    for (vtkIdType begin = 0; begin < rows; begin += rowGrain)
      convert(begin, std::min<vtkIdType>(rows, begin + rowGrain));
    return;
  }
  vtkSMPTools::For(0, rows, rowGrain, convert);
}

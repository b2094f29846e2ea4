#ifndef FITS_TABLE_READER_H
#define FITS_TABLE_READER_H

#include "CatalogColumns.h"
#include "HealpixMap.h"
#include "HugePageStorage.h"
#include "TableColumnReader.h"

#include <avtTypes.h>
#include <vtkSmartPointer.h>

#include <fitsio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class FITSSkyFrame;
class FITSWorldCoordinates;
class avtDatabaseMetaData;
class vtkDataSet;
class vtkFloatArray;

// The tables of one FITS file for the host: each numeric column of a binary or
// ASCII table with rows becomes a curve "<table>/<column>" over the row
// number. With world coordinates, a table with sky positions is also a
// catalog: a point mesh "<table>" in the database's sky frame, one point per
// row that has a position, with each scalar column on it as the node variable
// "<table>/sky/<column>". A HEALPix map, with or without world coordinates,
// is a mesh "<table>" of one quadrilateral per pixel, with each numeric column
// of the map's layout on it as the zone variable "<table>/map/<column>". The
// scan learns names and shapes from the headers alone; rows are read on
// request, in row ranges, as image bands are.
class FITSTableReader {
public:
  // `path` is the file the reader opened; `undefinedValue` is what TNULL and
  // NaN values read as; `world` holds the database's sky frame;
  // `skyOnSphere` puts HEALPix maps on the unit sphere.
  FITSTableReader(const std::string& path, float undefinedValue, FITSWorldCoordinates& world,
                  bool skyOnSphere = false);

  // Learns the table HDU `hdu` at which `handle` stands.
  void Scan(fitsfile* handle, int hdu);
  // Names what the scan learned, keeping clear of the names `taken` by
  // images, and records it into md when md is given, with a warning for each
  // column that is not read.
  void Publish(avtDatabaseMetaData* md, const std::function<bool(const std::string&)>& taken);
  // Whether any table publishes anything.
  bool Empty() const { return curves.empty() && catalogs.empty() && maps.empty(); }
  // Whether `name` is a mesh or variable of the tables; of a catalog's points.
  bool Has(const std::string& name) const {
    return curves.count(name) != 0 || catalogs.count(name) != 0 ||
           pointVariables.count(name) != 0 || maps.count(name) != 0 ||
           zoneVariables.count(name) != 0;
  }
  bool HasPoints(const std::string& name) const { return catalogs.count(name) != 0; }
  // Whether `name` is a HEALPix map's mesh of quadrilaterals.
  bool HasZones(const std::string& name) const { return maps.count(name) != 0; }
  void Clear();

  // Null when `name` is none of the tables'; throws InvalidVariableException
  // when a read fails.
  vtkSmartPointer<vtkDataSet> GetMesh(fitsfile* handle, const std::string& name);
  vtkSmartPointer<vtkFloatArray> GetVar(fitsfile* handle, const std::string& name);

private:
  struct Column {
    std::string name;
    std::string units;
    TableColumnReader::Column layout;
    // Why the column is not read; empty when it is.
    std::string skipped;
  };
  // Rows [first, end) that have a place in the frame, in row order.
  using RowRuns = std::vector<std::pair<std::int64_t, std::int64_t>>;
  struct Table {
    int hdu = 0;
    std::string extName;
    long extVer = -1;
    std::int64_t rows = 0;
    std::vector<Column> columns;
    std::string name;
    std::unique_ptr<CatalogColumns> catalog;
    // Why a table with position columns has no point mesh.
    std::string notCatalog;
    // Learned at the first request of the point mesh or one of its variables.
    std::optional<RowRuns> placedRows;
    std::unique_ptr<HealpixMap> map;
    // Why a HEALPix table has no map mesh; what the map was taken as.
    std::string notMap, mapWarning;
    // The map entries the mesh holds, learned as placedRows are.
    std::optional<RowRuns> placedEntries;
  };
  // Rows in degrees.
  struct Positions {
    HugePageDoubles lon, lat;
  };
  struct PointVariable {
    std::size_t table;
    std::size_t column;
  };
  struct ZoneVariable {
    std::size_t table;
    std::size_t column;
  };
  struct Curve {
    std::size_t table;
    std::size_t column;
    std::int64_t component;
  };

  void NameTables(const std::function<bool(const std::string&)>& taken);
  void CheckCatalogSystems();
  void PublishTable(avtDatabaseMetaData* md, std::size_t t, const std::vector<std::string>& names);
  void PublishCatalog(avtDatabaseMetaData* md, std::size_t t,
                      const std::vector<std::string>& names);
  std::vector<std::string> ColumnNames(const Table& table) const;
  // Publishes `name`, a scalar of the table's column on the table's mesh.
  void AddScalar(avtDatabaseMetaData& md, const std::string& name, const Table& table,
                 const Column& column, avtCentering centering) const;
  void AddCurve(avtDatabaseMetaData* md, const std::string& name, const Curve& curve);
  vtkSmartPointer<vtkFloatArray> ReadCurve(fitsfile* handle, const std::string& name,
                                           const Curve& curve);
  void MoveToTable(fitsfile* handle, const std::string& name, const Table& table);

  vtkSmartPointer<vtkDataSet> CatalogMesh(fitsfile* handle, const std::string& name, std::size_t t);
  vtkSmartPointer<vtkFloatArray> ReadPointVariable(fitsfile* handle, const std::string& name,
                                                   const PointVariable& variable);
  Positions ReadPositions(fitsfile* handle, const std::string& name, std::size_t t);
  const FITSSkyFrame* Frame(fitsfile* handle, const std::string& name, std::size_t t,
                            const Positions& own);
  const RowRuns& PlacedRows(fitsfile* handle, const std::string& name, std::size_t t);
  void WarnLeftOut(const Table& table, std::int64_t placed) const;

  void KeepMapInFrame(Table& table, const std::string& frameSystem);
  // The frame as a table's record can name it before any row is read: the
  // images' or the reference's, else that of the first map or catalog in
  // file order (a map's own about (0, 0); a catalog's, about its rows, has
  // only its system yet). Empty system: no frame.
  std::optional<FITSSkyFrame> PublishedFrame(std::string& system) const;
  void PublishMap(avtDatabaseMetaData* md, std::size_t t, const std::vector<std::string>& names);
  vtkSmartPointer<vtkDataSet> MapMesh(fitsfile* handle, const std::string& name, std::size_t t);
  vtkSmartPointer<vtkFloatArray> ReadMapVariable(fitsfile* handle, const std::string& name,
                                                 const ZoneVariable& variable);
  std::unique_ptr<long long[]> ReadMapPixels(fitsfile* handle, const std::string& name,
                                             std::size_t t);
  const RowRuns& PlacedEntries(fitsfile* handle, const std::string& name, std::size_t t);

  std::string path;
  float undefinedValue;
  FITSWorldCoordinates& world;
  std::vector<Table> tables;
  // Looked up by name only; a file of many tables has thousands.
  std::unordered_map<std::string, Curve> curves;
  // Point meshes by name, each the index of its table.
  std::map<std::string, std::size_t> catalogs;
  std::map<std::string, PointVariable> pointVariables;
  // HEALPix meshes by name, each the index of its table, and their variables.
  std::map<std::string, std::size_t> maps;
  std::map<std::string, ZoneVariable> zoneVariables;
  bool skyOnSphere;
};

#endif

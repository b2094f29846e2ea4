#ifndef FITS_TABLE_READER_H
#define FITS_TABLE_READER_H

#include "TableColumnReader.h"

#include <vtkSmartPointer.h>

#include <fitsio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class avtDatabaseMetaData;
class vtkDataSet;
class vtkFloatArray;

// The tables of one FITS file for the host: each numeric column of a binary or
// ASCII table with rows becomes a curve "<table>/<column>" over the row
// number. The scan learns names and shapes from the headers alone; rows are
// read on request, in row ranges, as image bands are.
class FITSTableReader {
public:
  // `path` is the file the reader opened; `undefinedValue` is what TNULL and
  // NaN values read as.
  FITSTableReader(const std::string& path, float undefinedValue);

  // Learns the table HDU `hdu` at which `handle` stands.
  void Scan(fitsfile* handle, int hdu);
  // Names what the scan learned, keeping clear of the names `taken` by
  // images, and records it into md when md is given, with a warning for each
  // column that is not read.
  void Publish(avtDatabaseMetaData* md, const std::function<bool(const std::string&)>& taken);
  // Whether any table publishes anything.
  bool Empty() const { return curves.empty(); }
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
  struct Table {
    int hdu = 0;
    std::string extName;
    long extVer = -1;
    std::int64_t rows = 0;
    std::vector<Column> columns;
    std::string name;
  };
  struct Curve {
    std::size_t table;
    std::size_t column;
    std::int64_t component;
  };

  void NameTables(const std::function<bool(const std::string&)>& taken);
  void PublishTable(avtDatabaseMetaData* md, std::size_t t);
  void AddCurve(avtDatabaseMetaData* md, const std::string& name, const Curve& curve);
  vtkSmartPointer<vtkFloatArray> ReadCurve(fitsfile* handle, const std::string& name,
                                           const Curve& curve);
  void MoveToTable(fitsfile* handle, const std::string& name, const Table& table);

  std::string path;
  float undefinedValue;
  std::vector<Table> tables;
  std::map<std::string, Curve> curves;
};

#endif

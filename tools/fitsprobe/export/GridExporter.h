#ifndef FITSPROBE_GRID_EXPORTER_H
#define FITSPROBE_GRID_EXPORTER_H

#include "FileReport.h"
#include "NameUses.h"
#include "SafeNameMapper.h"

#include <optional>
#include <string>

class FileProbe;
class avtCurveMetaData;
class PngPreviewer;
class ProgressLine;
class WriteScheduler;
class XmlGridWriter;
class vtkDataArray;
class vtkDataSet;
class vtkRectilinearGrid;

// Reads what one reader publishes and hands each file of its export to the
// scheduler, for a folder of its own: a VTK XML file per mesh (.vtr, .vts for
// a curvilinear one, .vtp for a catalog's points) with its scalars and color
// vectors as cell data (a catalog's as point data), a grid and a CSV table per
// curve, and
// optionally a PNG per variable. A failed read is noted in the report and the
// rest still exported. A name that several HDUs share is exported once, as
// the host reads it.
class GridExporter {
public:
  // A null previewer writes no PNGs. progressLabel prefixes the progress line.
  GridExporter(FileProbe& probe, const NameUses& uses, const std::string& folder,
               const XmlGridWriter& gridWriter, const PngPreviewer* previewer,
               WriteScheduler& writes, ProgressLine& progress, const std::string& progressLabel);

  // Every image's scalar goes under this name (one per mesh); its block in
  // the collection keeps the variable's name. Empty: each keeps its own.
  void SetArrayName(const std::string& name) { arrayName = name; }
  // Every grid carries it as its TimeValue field.
  void SetTimeValue(double value) { timeValue = value; }

  void Export(const avtDatabaseMetaData& md, FileReport& report);

private:
  void ExportMesh(const avtDatabaseMetaData& md, const std::string& meshName, FileReport& report);
  void ExportCurve(const avtCurveMetaData& curve, FileReport& report);
  // arrayName: the grid array's name; empty: the variable's. Returns whether attached.
  bool AttachVariable(vtkDataSet& grid, const std::string& varName, bool isVector,
                      FileReport& report, bool onNodes = false, const std::string& arrayName = "");
  void Preview(vtkDataSet& grid, vtkDataArray& values, const std::string& varName,
               FileReport& report);
  void WriteGrid(vtkDataSet& grid, const std::string& name, const std::string& path,
                 FileReport& report, const std::string& label = "");
  // `world`, when not null, is each sample's world coordinate, named `worldName`.
  void WriteCurveTable(vtkDataArray& values, vtkDataArray* world, const std::string& worldName,
                       const std::string& path, FileReport& report);
  std::string PathOf(const std::string& stem, const std::string& extension) const;

  FileProbe& probe;
  const NameUses& uses;
  std::string folder;
  const XmlGridWriter& gridWriter;
  const PngPreviewer* previewer;
  WriteScheduler& writes;
  ProgressLine& progress;
  std::string progressLabel;
  SafeNameMapper names;
  std::string arrayName;
  std::optional<double> timeValue;
};

#endif

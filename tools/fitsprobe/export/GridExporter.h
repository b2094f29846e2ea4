#ifndef FITSPROBE_GRID_EXPORTER_H
#define FITSPROBE_GRID_EXPORTER_H

#include "BlockBuilder.h"
#include "FileReport.h"
#include "NameUses.h"
#include "SafeNameMapper.h"

#include <map>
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

// Reads what one reader publishes, through BlockBuilder, and hands each file
// of its export to the scheduler, for a folder of its own: a VTK XML file per
// mesh (.vti for an evenly spaced one, .vtr for another rectilinear one, .vts
// for a curvilinear one, .vtp for a catalog's points), a grid
// and a CSV table per curve, and optionally a PNG per variable.
class GridExporter {
public:
  // A null previewer writes no PNGs. progressLabel prefixes the progress line.
  GridExporter(FileProbe& probe, const NameUses& uses, const std::string& folder,
               const XmlGridWriter& gridWriter, const PngPreviewer* previewer,
               WriteScheduler& writes, ProgressLine& progress, const std::string& progressLabel);

  // Every image's scalar goes under this name (one per mesh); its block in
  // the collection keeps the variable's name. Empty: each keeps its own.
  void SetArrayName(const std::string& name) { builder.SetArrayName(name); }
  // Every grid carries it as its TimeValue field.
  void SetTimeValue(double value) { timeValue = value; }
  // The reader gives piece `index` of `readerCount` of each image. Each image
  // is exported in the pieces `counts` gives it (`otherCount` if absent), so
  // this exporter writes those of readerCount pieces: each into a file of its
  // own, <mesh>_<index>.vtr (.vts), which the partitioned <mesh>.pvtr (.pvts)
  // lists, or an image of one piece as a whole. Curves and catalogs only
  // with `whole`.
  void SetPieces(int index, int readerCount, int otherCount, std::map<std::string, int> counts,
                 bool whole);

  void Export(const avtDatabaseMetaData& md, FileReport& report);

private:
  void ExportMesh(const avtDatabaseMetaData& md, const std::string& meshName, FileReport& report);
  void ExportCurve(const avtCurveMetaData& curve, FileReport& report);
  void Preview(vtkDataSet& grid, vtkDataArray& values, const std::string& varName,
               FileReport& report);
  // label: the grid's name in the collection; empty: `name`.
  void WriteGrid(vtkDataSet& grid, const std::string& name, const std::string& path,
                 FileReport& report, const std::string& label = "",
                 std::optional<FileReport::Piece> piece = std::nullopt);
  // `world`, when not null, is each sample's world coordinate, named `worldName`.
  void WriteCurveTable(vtkDataArray& values, vtkDataArray* world, const std::string& worldName,
                       const std::string& path, FileReport& report);
  std::string PathOf(const std::string& stem, const std::string& extension) const;
  // Every exporter of a file's pieces must give each grid the same file
  // names, whatever it reads: they are all taken up front, in one order.
  void TakeNames(const avtDatabaseMetaData& md);
  std::string StemOf(const std::string& name, const std::vector<std::string>& extensions);
  void WritePiece(vtkDataSet& grid, const std::string& meshName, const std::string& stem,
                  FileReport& report, const std::string& label);

  FileProbe& probe;
  const NameUses& uses;
  std::string folder;
  const XmlGridWriter& gridWriter;
  const PngPreviewer* previewer;
  WriteScheduler& writes;
  ProgressLine& progress;
  std::string progressLabel;
  SafeNameMapper names;
  BlockBuilder builder;
  std::optional<double> timeValue;
  int CountOf(const std::string& meshName) const;

  bool pieced = false;
  int pieceIndex = 0;
  int readerCount = 1;
  int otherCount = 1;
  std::map<std::string, int> counts;
  bool whole = true;
  // With pieces, each grid's file stem, taken up front.
  std::map<std::string, std::string> stems;
};

#endif

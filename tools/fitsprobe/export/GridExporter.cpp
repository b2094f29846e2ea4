#include "GridExporter.h"

#include "EvenGrid.h"
#include "FileProbe.h"
#include "PartitionWriter.h"
#include "PngPreviewer.h"
#include "ProgressLine.h"
#include "TerminalText.h"
#include "WriteScheduler.h"
#include "XmlGridWriter.h"

#include <avtDatabaseMetaData.h>

#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkImageData.h>
#include <vtkIntArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkRectilinearGrid.h>
#include <vtkSmartPointer.h>
#include <vtkStructuredGrid.h>
#include <vtkUnstructuredGrid.h>

#include <fstream>
#include <limits>
#include <set>
#include <stdexcept>

namespace {
// A writer's own array over the same values, so that no two writers share a VTK object.
vtkSmartPointer<vtkDataArray> View(vtkDataArray& values) {
  auto view = vtkSmartPointer<vtkDataArray>::Take(values.NewInstance());
  view->ShallowCopy(&values);
  return view;
}

std::size_t BytesOf(vtkDataObject& data) {
  return static_cast<std::size_t>(data.GetActualMemorySize()) * 1024;
}

std::size_t BytesOf(vtkAbstractArray& data) {
  return static_cast<std::size_t>(data.GetActualMemorySize()) * 1024;
}

// Node counts along each axis of a rectilinear or structured grid.
void NodeCounts(vtkDataSet& grid, int nodes[3]) {
  if (auto* structured = vtkStructuredGrid::SafeDownCast(&grid))
    structured->GetDimensions(nodes);
  else
    vtkRectilinearGrid::SafeDownCast(&grid)->GetDimensions(nodes);
}

// A CSV field as written: quoted, its quotes doubled, when it holds a comma
// or a quote.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos)
    return text;
  std::string quoted = "\"";
  for (char c : text)
    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// index,value, and for a curve in world coordinates each sample's world
// coordinate under its axis's name.
void WriteTable(vtkDataArray& values, vtkDataArray* world, const std::string& worldName,
                const std::string& path) {
  std::ofstream out(path);
  out << "index,value" << (world ? "," + CsvField(worldName) : "") << "\n";
  for (vtkIdType i = 0; i < values.GetNumberOfTuples(); ++i) {
    // Enough digits that every value reads back as itself.
    out.precision(std::numeric_limits<float>::max_digits10);
    out << i << ',' << static_cast<float>(values.GetComponent(i, 0));
    if (world) {
      out.precision(std::numeric_limits<double>::max_digits10);
      out << ',' << world->GetComponent(i, 0);
    }
    out << '\n';
  }
  out.close();
  if (!out)
    throw std::runtime_error("Cannot write " + path);
}
} // namespace

GridExporter::GridExporter(FileProbe& probe, const NameUses& uses, const std::string& folder,
                           const XmlGridWriter& gridWriter, const PngPreviewer* previewer,
                           WriteScheduler& writes, ProgressLine& progress,
                           const std::string& progressLabel)
    : probe(probe), uses(uses), folder(folder), gridWriter(gridWriter), previewer(previewer),
      writes(writes), progress(progress), progressLabel(progressLabel),
      builder(probe, uses, [this](const std::string& step) {
        this->progress.Show(this->progressLabel + TerminalText(step));
      }) {}

namespace {
// Whatever kind of file a piece's grid becomes, its names are kept free.
const std::vector<std::string> gridExtensions{".vtr", ".vts",  ".vti",  ".vtp",
                                              ".vtu", ".pvtr", ".pvts", ".pvti"};
const std::vector<std::string> curveExtensions{".vtr", ".csv"};

std::vector<std::string> PieceExtensions(int count) {
  std::vector<std::string> extensions = gridExtensions;
  for (int k = 0; k < count; ++k)
    for (const char* kind : {".vtr", ".vts", ".vti"})
      extensions.push_back("_" + std::to_string(k) + kind);
  return extensions;
}

const avtMeshMetaData* MeshRecord(const avtDatabaseMetaData& md, const std::string& name) {
  for (int i = 0; i < md.GetNumMeshes(); ++i)
    if (md.GetMeshes(i).name == name)
      return &md.GetMeshes(i);
  return nullptr;
}

// The plug-in's word on which piece a mesh is; none for a whole mesh.
std::optional<FileReport::Piece> PieceOf(vtkDataSet& grid) {
  vtkFieldData* fields = grid.GetFieldData();
  auto* which = vtkIntArray::SafeDownCast(fields->GetAbstractArray("Piece"));
  auto* extent = vtkIntArray::SafeDownCast(fields->GetAbstractArray("PieceExtent"));
  auto* whole = vtkIntArray::SafeDownCast(fields->GetAbstractArray("WholeExtent"));
  if (!which || !extent || !whole || which->GetNumberOfValues() != 2 ||
      extent->GetNumberOfValues() != 6 || whole->GetNumberOfValues() != 6)
    return std::nullopt;
  FileReport::Piece piece;
  piece.index = which->GetValue(0);
  piece.count = which->GetValue(1);
  for (int i = 0; i < 6; ++i) {
    piece.extent[static_cast<std::size_t>(i)] = extent->GetValue(i);
    piece.whole[static_cast<std::size_t>(i)] = whole->GetValue(i);
  }
  return piece;
}
} // namespace

void GridExporter::SetPieces(int index, int readerCount, int otherCount,
                             std::map<std::string, int> counts, bool whole) {
  pieced = true;
  pieceIndex = index;
  this->readerCount = readerCount;
  this->otherCount = otherCount;
  this->counts = std::move(counts);
  this->whole = whole;
}

int GridExporter::CountOf(const std::string& meshName) const {
  const auto count = counts.find(meshName);
  return count == counts.end() ? otherCount : count->second;
}

void GridExporter::TakeNames(const avtDatabaseMetaData& md) {
  for (const BlockBuilder::Grid& grid : BlockBuilder::GridsOf(md, uses))
    stems[grid.name + (grid.isCurve ? "\ncurve" : "")] =
        names.Map(grid.name, grid.isCurve ? curveExtensions : PieceExtensions(CountOf(grid.name)));
}

std::string GridExporter::StemOf(const std::string& name,
                                 const std::vector<std::string>& extensions) {
  if (!pieced)
    return names.Map(name, extensions);
  const bool curve = extensions == curveExtensions;
  return stems.at(name + (curve ? "\ncurve" : ""));
}

void GridExporter::Export(const avtDatabaseMetaData& md, FileReport& report) {
  if (pieced)
    TakeNames(md);
  for (const BlockBuilder::Grid& grid : BlockBuilder::GridsOf(md, uses)) {
    if (!grid.isCurve) {
      const avtMeshMetaData* mesh = MeshRecord(md, grid.name);
      const bool catalog =
          mesh && (mesh->meshType == AVT_POINT_MESH || mesh->meshType == AVT_UNSTRUCTURED_MESH);
      // Catalogs and HEALPix maps are whole in piece 0 and absent from the others.
      if (pieced && (catalog ? !whole : CountOf(grid.name) != readerCount))
        continue;
      ExportMesh(md, grid.name, report);
      continue;
    }
    if (!whole)
      continue;
    for (int i = 0; i < md.GetNumCurves(); ++i)
      if (md.GetCurves(i).name == grid.name) {
        ExportCurve(md.GetCurves(i), report);
        break;
      }
  }
}

void GridExporter::ExportMesh(const avtDatabaseMetaData& md, const std::string& meshName,
                              FileReport& report) {
  BlockBuilder::CellVariableHook preview;
  // A piece of a cube starts at its first plane, the preview, only in piece 0;
  // the pieces of a plane are bands of its rows.
  const avtMeshMetaData* record = MeshRecord(md, meshName);
  const bool inPieces = pieced && CountOf(meshName) > 1;
  const bool previewed = !inPieces ||
                         (pieceIndex == 0 && record && record->topologicalDimension == 3) ||
                         (record && record->meshType == AVT_POINT_MESH);
  if (inPieces && previewer && pieceIndex == 0 && !previewed)
    report.notes.push_back("No PNG preview of the plane \"" + meshName +
                           "\": it is exported in bands of rows.");
  // A HEALPix map's pixels are no grid of rows.
  const bool quadrilaterals = record && record->meshType == AVT_UNSTRUCTURED_MESH;
  if (previewer && quadrilaterals)
    report.notes.push_back("No PNG preview of the HEALPix map \"" + meshName +
                           "\": its pixels are not rows of a grid.");
  if (previewer && previewed && !quadrilaterals)
    preview = [this, &report](vtkDataSet& grid, vtkDataArray& values, const std::string& varName) {
      Preview(grid, values, varName, report);
    };
  std::string label;
  vtkSmartPointer<vtkDataSet> grid = builder.Mesh(md, meshName, report, preview, &label);
  if (!grid)
    return;
  // ParaView volume-renders image data on its fast path, any other grid many
  // times slower: an evenly spaced mesh is written as one.
  // A piece sees only its part of the slowest axis: the pieces of a blocked
  // mesh, whose far edge block is shorter, would differ, so they stay rectilinear.
  const bool blocked = grid->GetFieldData()->GetAbstractArray("BlockFactors") != nullptr;
  if (auto* rectilinear = vtkRectilinearGrid::SafeDownCast(grid))
    if (!(inPieces && blocked))
      if (vtkSmartPointer<vtkImageData> image = EvenGrid::ImageDataOf(*rectilinear))
        grid = image;
  // VTK's XML format of a structured grid is .vts, of a point cloud .vtp, of
  // a HEALPix map's quadrilaterals .vtu.
  const bool unstructured = vtkUnstructuredGrid::SafeDownCast(grid) != nullptr;
  const char* extension = vtkStructuredGrid::SafeDownCast(grid) ? ".vts"
                          : vtkPolyData::SafeDownCast(grid)     ? ".vtp"
                          : unstructured                        ? ".vtu"
                          : vtkImageData::SafeDownCast(grid)    ? ".vti"
                                                                : ".vtr";
  const std::string stem = StemOf(meshName, {extension});
  if (inPieces && !vtkPolyData::SafeDownCast(grid) && !unstructured) {
    WritePiece(*grid, meshName, stem, report, label);
    return;
  }
  WriteGrid(*grid, meshName, PathOf(stem, extension), report, label);
}

void GridExporter::WritePiece(vtkDataSet& grid, const std::string& meshName,
                              const std::string& stem, FileReport& report,
                              const std::string& label) {
  std::optional<FileReport::Piece> piece = PieceOf(grid);
  const std::string partition = PartitionWriter::ExtensionOf(grid);
  if (!piece || partition.empty())
    throw std::logic_error("The mesh \"" + meshName + "\" came without its place in the whole.");
  // More pieces than planes leave the last ones empty: no file, no entry.
  if (grid.GetNumberOfCells() == 0)
    return;
  // Each piece lies at its place in the whole, as the partitioned file says;
  // image data keeps the whole's origin, which lies before its first node.
  vtkDataSet* written = &grid;
  if (auto* rectilinear = vtkRectilinearGrid::SafeDownCast(&grid))
    rectilinear->SetExtent(piece->extent.data());
  else if (auto* structured = vtkStructuredGrid::SafeDownCast(&grid))
    structured->SetExtent(piece->extent.data());
  if (auto* image = vtkImageData::SafeDownCast(&grid)) {
    double origin[3], spacing[3];
    image->GetOrigin(origin);
    image->GetSpacing(spacing);
    for (int a = 0; a < 3; ++a)
      origin[a] -= piece->extent[static_cast<std::size_t>(2 * a)] * spacing[a];
    image->SetExtent(piece->extent.data());
    image->SetOrigin(origin);
    piece->frame = {origin[0], origin[1], origin[2], spacing[0], spacing[1], spacing[2]};
  }
  BlockBuilder::NameCoordinates(*written);
  piece->partition = PathOf(stem, partition);
  const std::string extension = partition == ".pvts"   ? ".vts"
                                : partition == ".pvti" ? ".vti"
                                                       : ".vtr";
  WriteGrid(grid, meshName, PathOf(stem + "_" + std::to_string(piece->index), extension), report,
            label, std::move(piece));
}

void GridExporter::Preview(vtkDataSet& grid, vtkDataArray& values, const std::string& varName,
                           FileReport& report) {
  int nodes[3];
  NodeCounts(grid, nodes);
  const int width = nodes[0] - 1;
  const int height = nodes[1] - 1;
  const std::string path = PathOf(names.Map(varName, {".png"}), ".png");
  // A 3-D scalar starts with its first plane, which is the preview.
  vtkSmartPointer<vtkDataArray> own = View(values);
  writes.Add(report, {path,
                      [png = *previewer, own, width, height](const std::string& to) {
                        png.Write(*own, width, height, to);
                      },
                      std::nullopt, BytesOf(values), "", std::nullopt});
}

void GridExporter::ExportCurve(const avtCurveMetaData& curve, FileReport& report) {
  const std::string& curveName = curve.name;
  vtkSmartPointer<vtkRectilinearGrid> grid = builder.Curve(curve, report);
  if (!grid)
    return;
  vtkDataArray* values = grid->GetPointData()->GetScalars();
  const std::string stem = StemOf(curveName, curveExtensions);
  WriteGrid(*grid, curveName, PathOf(stem, ".vtr"), report);
  // A curve with an axis label has world coordinates for X.
  const std::string worldName =
      curve.xUnits.empty() ? curve.xLabel : curve.xLabel + " [" + curve.xUnits + "]";
  WriteCurveTable(*values, curve.xLabel.empty() ? nullptr : grid->GetXCoordinates(), worldName,
                  PathOf(stem, ".csv"), report);
}

void GridExporter::WriteGrid(vtkDataSet& grid, const std::string& name, const std::string& path,
                             FileReport& report, const std::string& label,
                             std::optional<FileReport::Piece> piece) {
  // ParaView takes a dataset's TimeValue field as its time, and shows it.
  if (timeValue) {
    vtkNew<vtkDoubleArray> time;
    time->SetName("TimeValue");
    time->InsertNextValue(*timeValue);
    grid.GetFieldData()->AddArray(time);
  }
  BlockBuilder::NameCoordinates(grid);
  // The partitioned file declares what the piece holds as it is written.
  if (piece)
    piece->layout = PartitionWriter::LayoutOf(grid);
  vtkSmartPointer<vtkDataSet> own = &grid;
  writes.Add(report,
             {path, [writer = gridWriter, own](const std::string& to) { writer.Write(*own, to); },
              name, BytesOf(grid), label, std::move(piece)});
}

void GridExporter::WriteCurveTable(vtkDataArray& values, vtkDataArray* world,
                                   const std::string& worldName, const std::string& path,
                                   FileReport& report) {
  vtkSmartPointer<vtkDataArray> own = View(values);
  vtkSmartPointer<vtkDataArray> ownWorld = world ? View(*world) : nullptr;
  writes.Add(report, {path,
                      [own, ownWorld, worldName](const std::string& to) {
                        WriteTable(*own, ownWorld, worldName, to);
                      },
                      std::nullopt, BytesOf(values), "", std::nullopt});
}

std::string GridExporter::PathOf(const std::string& stem, const std::string& extension) const {
  return folder + "/" + stem + extension;
}

#include "GridExporter.h"

#include "EvenGrid.h"
#include "FileProbe.h"
#include "PngPreviewer.h"
#include "ProgressLine.h"
#include "TerminalText.h"
#include "WriteScheduler.h"
#include "XmlGridWriter.h"

#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkRectilinearGrid.h>
#include <vtkSmartPointer.h>
#include <vtkStructuredGrid.h>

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

void GridExporter::Export(const avtDatabaseMetaData& md, FileReport& report) {
  for (const BlockBuilder::Grid& grid : BlockBuilder::GridsOf(md, uses)) {
    if (!grid.isCurve) {
      ExportMesh(md, grid.name, report);
      continue;
    }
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
  if (previewer)
    preview = [this, &report](vtkDataSet& grid, vtkDataArray& values, const std::string& varName) {
      Preview(grid, values, varName, report);
    };
  std::string label;
  vtkSmartPointer<vtkDataSet> grid = builder.Mesh(md, meshName, report, preview, &label);
  if (!grid)
    return;
  // ParaView volume-renders image data on its fast path, any other grid many
  // times slower: an evenly spaced mesh is written as one.
  if (auto* rectilinear = vtkRectilinearGrid::SafeDownCast(grid))
    if (vtkSmartPointer<vtkImageData> image = EvenGrid::ImageDataOf(*rectilinear))
      grid = image;
  // VTK's XML format of a structured grid is .vts, of a point cloud .vtp.
  const char* extension = vtkStructuredGrid::SafeDownCast(grid) ? ".vts"
                          : vtkPolyData::SafeDownCast(grid)     ? ".vtp"
                          : vtkImageData::SafeDownCast(grid)    ? ".vti"
                                                                : ".vtr";
  const std::string path = PathOf(names.Map(meshName, {extension}), extension);
  WriteGrid(*grid, meshName, path, report, label);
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
                      std::nullopt, BytesOf(values), ""});
}

void GridExporter::ExportCurve(const avtCurveMetaData& curve, FileReport& report) {
  const std::string& curveName = curve.name;
  vtkSmartPointer<vtkRectilinearGrid> grid = builder.Curve(curve, report);
  if (!grid)
    return;
  vtkDataArray* values = grid->GetPointData()->GetScalars();
  const std::string stem = names.Map(curveName, {".vtr", ".csv"});
  WriteGrid(*grid, curveName, PathOf(stem, ".vtr"), report);
  // A curve with an axis label has world coordinates for X.
  const std::string worldName =
      curve.xUnits.empty() ? curve.xLabel : curve.xLabel + " [" + curve.xUnits + "]";
  WriteCurveTable(*values, curve.xLabel.empty() ? nullptr : grid->GetXCoordinates(), worldName,
                  PathOf(stem, ".csv"), report);
}

void GridExporter::WriteGrid(vtkDataSet& grid, const std::string& name, const std::string& path,
                             FileReport& report, const std::string& label) {
  // ParaView takes a dataset's TimeValue field as its time, and shows it.
  if (timeValue) {
    vtkNew<vtkDoubleArray> time;
    time->SetName("TimeValue");
    time->InsertNextValue(*timeValue);
    grid.GetFieldData()->AddArray(time);
  }
  BlockBuilder::NameCoordinates(grid);
  vtkSmartPointer<vtkDataSet> own = &grid;
  writes.Add(report,
             {path, [writer = gridWriter, own](const std::string& to) { writer.Write(*own, to); },
              name, BytesOf(grid), label});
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
                      std::nullopt, BytesOf(values), ""});
}

std::string GridExporter::PathOf(const std::string& stem, const std::string& extension) const {
  return folder + "/" + stem + extension;
}

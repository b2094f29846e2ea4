#include "GridExporter.h"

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
// One failed read must not stop the export of everything else in the file.
template <typename Step>
void Guarded(FileReport& report, Step&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    report.errors.push_back(e.what());
  }
}

// An image of more axes than its mesh spans has a whole volume per extra index;
// the grid can carry only the first one. The array is cut down where it lies
// (realloc gives back the rest in place): a copy of the first volume would
// sit beside the whole read.
void FitToCells(vtkDataArray& values, vtkIdType cells, const std::string& varName,
                FileReport& report, const char* where = "cells") {
  const vtkIdType tuples = values.GetNumberOfTuples();
  if (tuples == cells)
    return;
  if (cells == 0 || tuples < cells || tuples % cells != 0)
    throw std::runtime_error("The variable \"" + varName + "\" has " + std::to_string(tuples) +
                             " values for the " + std::to_string(cells) + " " + where +
                             " of its mesh.");
  values.Resize(cells);
  report.notes.push_back("\"" + varName + "\" has " + std::to_string(tuples / cells) +
                         " volumes; exported the first.");
}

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
      writes(writes), progress(progress), progressLabel(progressLabel) {}

void GridExporter::Export(const avtDatabaseMetaData& md, FileReport& report) {
  for (int i = 0; i < md.GetNumMeshes(); ++i)
    ExportMesh(md, md.GetMeshes(i).name, report);
  for (int i = 0; i < md.GetNumCurves(); ++i) {
    const std::string& curveName = md.GetCurves(i).name;
    // A curve whose name a later image took over cannot be read; its warning says so.
    if (uses.IsRead(NameUses::Kind::Curve, curveName, curveName))
      ExportCurve(md.GetCurves(i), report);
  }
}

void GridExporter::ExportMesh(const avtDatabaseMetaData& md, const std::string& meshName,
                              FileReport& report) {
  progress.Show(progressLabel + "mesh " + TerminalText(meshName));
  vtkSmartPointer<vtkDataSet> grid;
  Guarded(report, [&] { grid = probe.GetMesh(meshName); });
  if (!grid)
    return;
  // Records of one name are one variable to the reader, the last HDU of that
  // name: attach it once, on that HDU's mesh.
  std::set<std::string> attached;
  std::vector<const avtScalarMetaData*> scalars;
  for (int i = 0; i < md.GetNumScalars(); ++i) {
    const avtScalarMetaData& scalar = md.GetScalars(i);
    if (scalar.meshName == meshName && uses.IsRead(NameUses::Kind::Scalar, scalar.name, meshName) &&
        attached.insert(scalar.name).second)
      scalars.push_back(&scalar);
  }
  // One array of a grid can take the common name: the variable of that very
  // name if the mesh has it, else the first image's. A catalog's columns keep theirs.
  const avtScalarMetaData* renamed = nullptr;
  if (!arrayName.empty())
    for (const avtScalarMetaData* scalar : scalars)
      if (scalar->centering != AVT_NODECENT && (!renamed || scalar->name == arrayName))
        renamed = scalar;
  std::string label;
  for (const avtScalarMetaData* scalar : scalars) {
    const bool named = scalar == renamed;
    if (AttachVariable(*grid, scalar->name, false, report, scalar->centering == AVT_NODECENT,
                       named ? arrayName : "") &&
        named)
      label = scalar->name;
    if (renamed && !named && scalar->centering != AVT_NODECENT)
      report.warnings.push_back("The mesh \"" + meshName + "\" holds several images: \"" +
                                scalar->name + "\" keeps its name, as \"" + renamed->name +
                                "\" is \"" + arrayName + "\" there.");
  }
  for (int i = 0; i < md.GetNumVectors(); ++i) {
    const avtVectorMetaData& vector = md.GetVectors(i);
    if (vector.meshName == meshName && uses.IsRead(NameUses::Kind::Vector, vector.name, meshName) &&
        attached.insert(vector.name).second)
      AttachVariable(*grid, vector.name, true, report);
  }
  // VTK's XML format of a structured grid is .vts, of a point cloud .vtp.
  const char* extension = vtkStructuredGrid::SafeDownCast(grid) ? ".vts"
                          : vtkPolyData::SafeDownCast(grid)     ? ".vtp"
                                                                : ".vtr";
  const std::string path = PathOf(names.Map(meshName, {extension}), extension);
  WriteGrid(*grid, meshName, path, report, label);
}

bool GridExporter::AttachVariable(vtkDataSet& grid, const std::string& varName, bool isVector,
                                  FileReport& report, bool onNodes, const std::string& arrayName) {
  progress.Show(progressLabel + "variable " + TerminalText(varName));
  bool attached = false;
  Guarded(report, [&] {
    vtkSmartPointer<vtkDataArray> values =
        isVector ? probe.GetVectorVar(varName) : probe.GetVar(varName);
    // An axis of length 0 is valid FITS; VTK still counts cells across it.
    if (values->GetNumberOfTuples() == 0) {
      report.notes.push_back("\"" + varName + "\" has no pixels; exported its mesh only.");
      return;
    }
    values->SetName((arrayName.empty() ? varName : arrayName).c_str());
    // A catalog's variables are one value per point it keeps.
    if (onNodes) {
      FitToCells(*values, grid.GetNumberOfPoints(), varName, report, "points");
      grid.GetPointData()->AddArray(values);
      attached = true;
      return;
    }
    FitToCells(*values, grid.GetNumberOfCells(), varName, report);
    grid.GetCellData()->AddArray(values);
    attached = true;
    if (previewer)
      Preview(grid, *values, varName, report);
  });
  return attached;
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
  progress.Show(progressLabel + "curve " + TerminalText(curveName));
  Guarded(report, [&] {
    vtkSmartPointer<vtkRectilinearGrid> grid = probe.GetCurve(curveName);
    vtkDataArray* values = grid->GetPointData()->GetScalars();
    if (!values)
      throw std::runtime_error("The curve \"" + curveName + "\" came without values.");
    values->SetName(curveName.c_str());
    const std::string stem = names.Map(curveName, {".vtr", ".csv"});
    WriteGrid(*grid, curveName, PathOf(stem, ".vtr"), report);
    // A curve with an axis label has world coordinates for X.
    const std::string worldName =
        curve.xUnits.empty() ? curve.xLabel : curve.xLabel + " [" + curve.xUnits + "]";
    WriteCurveTable(*values, curve.xLabel.empty() ? nullptr : grid->GetXCoordinates(), worldName,
                    PathOf(stem, ".csv"), report);
  });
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
  // The writer names an unnamed array after its address, which would make two
  // exports of one file differ.
  if (auto* rectilinear = vtkRectilinearGrid::SafeDownCast(&grid)) {
    const char* axes[] = {"X", "Y", "Z"};
    vtkDataArray* coordinates[] = {rectilinear->GetXCoordinates(), rectilinear->GetYCoordinates(),
                                   rectilinear->GetZCoordinates()};
    for (int axis = 0; axis < 3; ++axis)
      if (coordinates[axis] && !coordinates[axis]->GetName())
        coordinates[axis]->SetName(axes[axis]);
  }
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

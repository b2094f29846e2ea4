#include "BlockBuilder.h"

#include "FileProbe.h"

#include <avtDatabaseMetaData.h>

#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkRectilinearGrid.h>

#include <set>
#include <stdexcept>

namespace {
// One failed read must not stop the reads of everything else in the file.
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
} // namespace

BlockBuilder::BlockBuilder(FileProbe& probe, const NameUses& uses, StepHook onStep)
    : probe(probe), uses(uses), onStep(std::move(onStep)) {}

std::vector<BlockBuilder::Grid> BlockBuilder::GridsOf(const avtDatabaseMetaData& md,
                                                      const NameUses& uses) {
  std::vector<Grid> grids;
  for (int i = 0; i < md.GetNumMeshes(); ++i)
    grids.push_back({md.GetMeshes(i).name, false});
  for (int i = 0; i < md.GetNumCurves(); ++i) {
    const std::string& curveName = md.GetCurves(i).name;
    // A curve whose name a later image took over cannot be read; its warning says so.
    if (uses.IsRead(NameUses::Kind::Curve, curveName, curveName))
      grids.push_back({curveName, true});
  }
  return grids;
}

vtkSmartPointer<vtkDataSet> BlockBuilder::Mesh(const avtDatabaseMetaData& md,
                                               const std::string& meshName, FileReport& report,
                                               const CellVariableHook& onCellVariable,
                                               std::string* label) {
  Step("mesh " + meshName);
  vtkSmartPointer<vtkDataSet> grid;
  Guarded(report, [&] { grid = probe.GetMesh(meshName); });
  if (!grid)
    return nullptr;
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
  for (const avtScalarMetaData* scalar : scalars) {
    const bool named = scalar == renamed;
    if (AttachVariable(*grid, scalar->name, false, report, scalar->centering == AVT_NODECENT,
                       onCellVariable, named ? arrayName : "") &&
        named && label)
      *label = scalar->name;
    if (renamed && !named && scalar->centering != AVT_NODECENT)
      report.warnings.push_back("The mesh \"" + meshName + "\" holds several images: \"" +
                                scalar->name + "\" keeps its name, as \"" + renamed->name +
                                "\" is \"" + arrayName + "\" there.");
  }
  for (int i = 0; i < md.GetNumVectors(); ++i) {
    const avtVectorMetaData& vector = md.GetVectors(i);
    if (vector.meshName == meshName && uses.IsRead(NameUses::Kind::Vector, vector.name, meshName) &&
        attached.insert(vector.name).second)
      AttachVariable(*grid, vector.name, true, report, false, onCellVariable);
  }
  NameCoordinates(*grid);
  return grid;
}

bool BlockBuilder::AttachVariable(vtkDataSet& grid, const std::string& varName, bool isVector,
                                  FileReport& report, bool onNodes,
                                  const CellVariableHook& onCellVariable,
                                  const std::string& arrayName) {
  Step("variable " + varName);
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
    if (onCellVariable)
      onCellVariable(grid, *values, varName);
  });
  return attached;
}

vtkSmartPointer<vtkRectilinearGrid> BlockBuilder::Curve(const avtCurveMetaData& curve,
                                                        FileReport& report) {
  const std::string& curveName = curve.name;
  Step("curve " + curveName);
  vtkSmartPointer<vtkRectilinearGrid> grid;
  Guarded(report, [&] {
    vtkSmartPointer<vtkRectilinearGrid> read = probe.GetCurve(curveName);
    vtkDataArray* values = read->GetPointData()->GetScalars();
    if (!values)
      throw std::runtime_error("The curve \"" + curveName + "\" came without values.");
    values->SetName(curveName.c_str());
    NameCoordinates(*read);
    grid = read;
  });
  return grid;
}

void BlockBuilder::NameCoordinates(vtkDataSet& grid) {
  auto* rectilinear = vtkRectilinearGrid::SafeDownCast(&grid);
  if (!rectilinear)
    return;
  const char* axes[] = {"X", "Y", "Z"};
  vtkDataArray* coordinates[] = {rectilinear->GetXCoordinates(), rectilinear->GetYCoordinates(),
                                 rectilinear->GetZCoordinates()};
  for (int axis = 0; axis < 3; ++axis)
    if (coordinates[axis] && !coordinates[axis]->GetName())
      coordinates[axis]->SetName(axes[axis]);
}

void BlockBuilder::Step(const std::string& text) const {
  if (onStep)
    onStep(text);
}

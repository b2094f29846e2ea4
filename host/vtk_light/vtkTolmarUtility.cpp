/*
 * Builds a rectilinear grid that extends along X alone, with zeroed coordinates for the caller to
 * fill in.
 */
#include "vtkTolmarUtility.h"

#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkNew.h>
#include <vtkRectilinearGrid.h>
#include <vtkSmartPointer.h>

#include <stdexcept>
#include <string>

namespace {
// A one-entry coordinate array for an axis the grid does not extend along.
void SetSingleNode(vtkFloatArray* axis) {
  axis->SetNumberOfTuples(1);
  axis->SetValue(0, 0.0f);
}
} // namespace

vtkRectilinearGrid* vtkTolmarUtility::Create1DRGrid(int nPoints, int vtkType) {
  if (nPoints < 0)
    throw std::invalid_argument("Create1DRGrid: cannot make a grid of " + std::to_string(nPoints) +
                                " points");
  // Take adopts the reference that CreateDataArray returns, so the array is released on every way
  // out.
  auto xCoords = vtkSmartPointer<vtkDataArray>::Take(vtkDataArray::CreateDataArray(vtkType));
  if (!xCoords)
    throw std::invalid_argument("Create1DRGrid: VTK type " + std::to_string(vtkType) +
                                " is not a numeric array type");
  xCoords->SetNumberOfTuples(nPoints);
  // Resizing leaves the values uninitialised, hence the fill.
  xCoords->Fill(0.0);
  vtkNew<vtkFloatArray> yCoords;
  SetSingleNode(yCoords);
  vtkNew<vtkFloatArray> zCoords;
  SetSingleNode(zCoords);

  vtkRectilinearGrid* grid = vtkRectilinearGrid::New();
  // One node in Y and Z makes the grid a line: 5 points give 5 by 1 by 1 nodes and 4 cells.
  grid->SetDimensions(nPoints, 1, 1);
  grid->SetXCoordinates(xCoords);
  grid->SetYCoordinates(yCoords);
  grid->SetZCoordinates(zCoords);
  // The grid holds its own references to the arrays, so they outlive the local pointers; the
  // caller owns the grid's one reference and must release it.
  return grid;
}

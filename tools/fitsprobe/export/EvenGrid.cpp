#include "EvenGrid.h"

#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkFieldData.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkRectilinearGrid.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr double relativeStep = 1e-9;
// Two coordinates far from zero differ by no less than their rounding: a
// 100 GHz axis of 10 kHz channels in GHz has steps a few 1e-9 apart.
constexpr double roundingUlps = 4.0;
} // namespace

bool EvenGrid::EvenlySpaced(vtkDataArray& coordinates, double& origin, double& step) {
  const vtkIdType count = coordinates.GetNumberOfTuples();
  if (count < 1 || coordinates.GetNumberOfComponents() != 1)
    return false;
  origin = coordinates.GetComponent(0, 0);
  if (!std::isfinite(origin))
    return false;
  if (count == 1) {
    step = 1.0;
    return true;
  }
  step = coordinates.GetComponent(1, 0) - origin;
  if (!std::isfinite(step) || step == 0.0)
    return false;
  const double epsilon = std::numeric_limits<double>::epsilon();
  double previous = origin;
  for (vtkIdType i = 1; i < count; ++i) {
    const double next = coordinates.GetComponent(i, 0);
    const double allowed = relativeStep * std::abs(step) +
                           roundingUlps * epsilon * std::max(std::abs(previous), std::abs(next));
    if (!(std::abs((next - previous) - step) <= allowed))
      return false;
    previous = next;
  }
  return true;
}

vtkSmartPointer<vtkImageData> EvenGrid::ImageDataOf(vtkRectilinearGrid& grid) {
  vtkDataArray* axes[3] = {grid.GetXCoordinates(), grid.GetYCoordinates(), grid.GetZCoordinates()};
  int dimensions[3];
  grid.GetDimensions(dimensions);
  double origin[3], spacing[3];
  for (int axis = 0; axis < 3; ++axis) {
    if (!axes[axis] || axes[axis]->GetNumberOfTuples() != dimensions[axis] ||
        !EvenlySpaced(*axes[axis], origin[axis], spacing[axis]))
      return nullptr;
    // ParaView 5.11's volume mapper draws image data whose direction is
    // turned as nothing, and with a negative spacing in the wrong place: a
    // falling axis stays a rectilinear grid, which it draws right.
    if (spacing[axis] < 0.0)
      return nullptr;
  }
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(dimensions);
  image->SetOrigin(origin);
  image->SetSpacing(spacing);
  image->GetPointData()->ShallowCopy(grid.GetPointData());
  image->GetCellData()->ShallowCopy(grid.GetCellData());
  image->GetFieldData()->ShallowCopy(grid.GetFieldData());
  return image;
}

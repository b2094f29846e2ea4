/*
 * Turns longitudes and latitudes in degrees into Cartesian points, and repairs a structured grid
 * in which some nodes have none. PlacePoints runs Place at radius 1 over blocks of rows in
 * parallel and marks failures with NaN, the same mark HideUnplaced looks for in a grid's points.
 * HideUnplaced edits the grid in place, so a second run finds nothing left to move.
 */
#include "SkySphere.h"

#include <vtkDataSetAttributes.h>
#include <vtkDoubleArray.h>
#include <vtkPoints.h>
#include <vtkSMPThreadLocal.h>
#include <vtkSMPTools.h>
#include <vtkStructuredGrid.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const double degree = M_PI / 180.0;
// Rows of a catalog handed to one task of the pool at a time.
const vtkIdType rowGrain = 65536;

} // namespace

bool SkySphere::Place(double lon, double lat, double radius, double* out) {
  // The comparisons are false for NaN.
  if (!std::isfinite(lon) || !(std::abs(lat) <= 90.0) || !(radius > 0.0) || std::isinf(radius))
    return false;
  const double cosLat = std::cos(lat * degree);
  out[0] = radius * cosLat * std::cos(lon * degree);
  out[1] = radius * cosLat * std::sin(lon * degree);
  out[2] = radius * std::sin(lat * degree);
  return true;
}

std::int64_t SkySphere::PlacePoints(const double* lon, const double* lat, std::int64_t count,
                                    double* xyz, unsigned char* placed) {
  // One counter per thread, so the tasks need no lock; they are summed once For has returned.
  vtkSMPThreadLocal<std::int64_t> placedCounts(0);
  vtkSMPTools::For(0, count, rowGrain, [&](vtkIdType begin, vtkIdType end) {
    std::int64_t& counted = placedCounts.Local();
    for (vtkIdType i = begin; i < end; ++i) {
      double point[3];
      const bool ok = Place(lon[i], lat[i], 1.0, point);
      // Place leaves point unset when it fails, so it is filled before the copy.
      if (!ok)
        point[0] = point[1] = point[2] = std::numeric_limits<double>::quiet_NaN();
      if (xyz)
        std::copy(point, point + 3, xyz + 3 * i);
      placed[i] = ok;
      counted += ok;
    }
  });
  std::int64_t total = 0;
  for (const std::int64_t counted : placedCounts)
    total += counted;
  return total;
}

std::string SkySphere::AxisLabel(int axis, const std::string& system) {
  static const char* const toward[] = {"Toward (0, 0)", "Toward (90, 0)", "Toward the north pole"};
  return std::string(toward[std::clamp(axis, 0, 2)]) + ", " + system + " sphere";
}

std::int64_t SkySphere::HideUnplaced(vtkStructuredGrid& grid) {
  int dims[3];
  grid.GetDimensions(dims);
  vtkPoints* points = grid.GetPoints();
  auto* xyz = points ? vtkDoubleArray::SafeDownCast(points->GetData()) : nullptr;
  // Without a zone there is nothing to hide, and NaN nodes stay as they are.
  if (!xyz || grid.GetNumberOfCells() == 0)
    return 0;
  double* p = xyz->GetPointer(0);
  vtkUnsignedCharArray* ghosts = grid.AllocateCellGhostArray();
  int cells[3];
  for (int a = 0; a < 3; ++a)
    cells[a] = std::max(dims[a] - 1, 1);
  std::int64_t moved = 0;
  // p advances in the innermost loop's header, so the continue for a placed node keeps it in step
  // with i.
  for (int k = 0; k < dims[2]; ++k)
    for (int j = 0; j < dims[1]; ++j)
      for (int i = 0; i < dims[0]; ++i, p += 3) {
        if (!std::isnan(p[0]) && !std::isnan(p[1]) && !std::isnan(p[2]))
          continue;
        p[0] = p[1] = p[2] = 0.0;
        ++moved;
        // The zones on either side of the node along each spanned direction.
        const int node[3] = {i, j, k};
        int first[3], last[3];
        for (int a = 0; a < 3; ++a) {
          // With 5 nodes and so 4 zones, node 0 touches zone 0, node 2 zones 1 and 2, node 4 zone
          // 3 alone.
          first[a] = dims[a] == 1 ? 0 : std::max(node[a] - 1, 0);
          last[a] = dims[a] == 1 ? 0 : std::min(node[a], cells[a] - 1);
        }
        for (int ck = first[2]; ck <= last[2]; ++ck)
          for (int cj = first[1]; cj <= last[1]; ++cj)
            for (int ci = first[0]; ci <= last[0]; ++ci) {
              const vtkIdType cell = ci + static_cast<vtkIdType>(cells[0]) *
                                              (cj + static_cast<vtkIdType>(cells[1]) * ck);
              // Or-ing keeps ghost bits the zone already carries.
              ghosts->SetValue(cell, ghosts->GetValue(cell) | vtkDataSetAttributes::HIDDENCELL);
            }
      }
  // Writes through the raw pointer don't change the array's modification time, which VTK's caches
  // go by.
  if (moved > 0)
    xyz->Modified();
  return moved;
}

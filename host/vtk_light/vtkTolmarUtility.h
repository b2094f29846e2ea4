#ifndef VTK_TOLMAR_UTILITY_H
#define VTK_TOLMAR_UTILITY_H

class vtkRectilinearGrid;

// Small VTK helpers the host lends its readers.
namespace vtkTolmarUtility {
// A new grid of nPoints nodes along X, whose X coordinates are an array of
// vtkType holding nPoints entries (zeroed, for the caller to fill); Y and Z
// each have one node at 0. The caller owns the grid. Zero points give an empty
// grid; a negative count or a non-numeric type throws std::invalid_argument.
vtkRectilinearGrid* Create1DRGrid(int nPoints, int vtkType);
} // namespace vtkTolmarUtility

#endif

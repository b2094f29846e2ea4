#ifndef FITSPROBE_EVEN_GRID_H
#define FITSPROBE_EVEN_GRID_H

#include <vtkSmartPointer.h>

class vtkDataArray;
class vtkImageData;
class vtkRectilinearGrid;

// A rectilinear grid whose nodes are evenly spaced along every axis is image
// data, which ParaView volume-renders on its fast path: the same nodes, cells
// and arrays as origin and spacing.
class EvenGrid {
public:
  // Whether every step of `coordinates` equals its first to 1e-9 of it (and
  // to the rounding of the values themselves); `origin` and `step` then
  // describe them. One node is evenly spaced, at a step of 1.
  static bool EvenlySpaced(vtkDataArray& coordinates, double& origin, double& step);

  // The image data over the grid's own arrays, or null when an axis is not
  // evenly spaced or falls.
  static vtkSmartPointer<vtkImageData> ImageDataOf(vtkRectilinearGrid& grid);
};

#endif

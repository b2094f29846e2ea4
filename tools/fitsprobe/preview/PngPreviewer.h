#ifndef FITSPROBE_PNG_PREVIEWER_H
#define FITSPROBE_PNG_PREVIEWER_H

#include "ImageStretch.h"

#include <string>

class vtkDataArray;

// Writes an 8-bit PNG of the first width x height values of a float array:
// gray for one component, RGB from the first three of more. Undefined (NaN)
// pixels are drawn in magenta, which makes a gray preview RGB. The first image
// row lands at the bottom, as astronomers look at FITS images.
class PngPreviewer {
public:
  explicit PngPreviewer(StretchKind stretch);

  // std::runtime_error when the array is too short, not float, or the file cannot be written.
  void Write(vtkDataArray& values, int width, int height, const std::string& path) const;

private:
  StretchKind stretch;
};

#endif

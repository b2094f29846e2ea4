#include "PngPreviewer.h"

#include "PngEncoder.h"

#include <vtkFloatArray.h>

#include <algorithm>
#include <stdexcept>

namespace {
// Off the gray ramp, and rare in color images of the sky.
constexpr unsigned char undefinedColor[3] = {255, 0, 255};

bool AnyUndefined(const float* tuple, int channels) {
  return std::any_of(tuple, tuple + channels, ImageStretch::IsUndefined);
}

// One level per channel, or a gray repeated into RGB when undefined pixels
// make the preview colored.
void DrawLevels(const ImageStretch& map, const ImageStretch::Pixels& pixels, int depth,
                vtkIdType begin, vtkIdType end, unsigned char* out) {
  const float* tuple = pixels.values + begin * pixels.components;
  for (vtkIdType p = begin; p < end; ++p, tuple += pixels.components, out += depth) {
    if (AnyUndefined(tuple, pixels.channels))
      std::copy(undefinedColor, undefinedColor + depth, out);
    else if (pixels.channels == depth)
      for (int c = 0; c < depth; ++c)
        out[c] = map.Map(tuple[c]);
    else
      std::fill(out, out + depth, map.Map(tuple[0]));
  }
}
} // namespace

PngPreviewer::PngPreviewer(StretchKind stretch) : stretch(stretch) {}

void PngPreviewer::Write(vtkDataArray& values, int width, int height,
                         const std::string& path) const {
  const vtkIdType pixels = static_cast<vtkIdType>(width) * height;
  const int components = values.GetNumberOfComponents();
  if (pixels <= 0 || values.GetNumberOfTuples() < pixels)
    throw std::runtime_error("No " + std::to_string(width) + "x" + std::to_string(height) +
                             " plane to preview for " + path);
  vtkFloatArray* floats = vtkFloatArray::FastDownCast(&values);
  if (!floats)
    throw std::runtime_error("No float pixels to preview for " + path);
  // Color planes share one stretch, so the balance between them survives.
  const ImageStretch::Pixels view{floats->GetPointer(0), pixels, components,
                                  components >= 3 ? 3 : 1};
  const ImageStretch map(stretch, view);

  const int depth = map.UndefinedCount() > 0 ? 3 : view.channels;
  // Levels are drawn row by row as the encoder asks, never held whole. FITS
  // pixel order is the image's row order from the bottom, as the encoder's.
  PngEncoder::Write(
      [&](int row, unsigned char* out) {
        const vtkIdType begin = static_cast<vtkIdType>(row) * width;
        DrawLevels(map, view, depth, begin, begin + width, out);
      },
      width, height, depth, path);
}

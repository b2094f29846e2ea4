/*
 * Turns an array of pixel values into a PNG: the samples are copied out as floats, a stretch is
 * fitted to them, and the resulting 8-bit levels go to PngEncoder.
 */
#include "PngPreviewer.h"

#include "PngEncoder.h"

#include <vtkDataArray.h>
#include <vtkNew.h>
#include <vtkUnsignedCharArray.h>

#include <stdexcept>
#include <vector>

namespace {
// Color planes share one stretch, so the balance between them survives.
std::vector<float> Samples(vtkDataArray& values, vtkIdType pixels, int channels) {
  std::vector<float> samples;
  samples.reserve(static_cast<std::size_t>(pixels) * channels);
  for (vtkIdType p = 0; p < pixels; ++p)
    for (int c = 0; c < channels; ++c)
      samples.push_back(static_cast<float>(values.GetComponent(p, c)));
  return samples;
}
} // namespace

PngPreviewer::PngPreviewer(StretchKind stretch) : stretch(stretch) {}

void PngPreviewer::Write(vtkDataArray& values, int width, int height,
                         const std::string& path) const {
  const vtkIdType pixels = static_cast<vtkIdType>(width) * height;
  // Two components give a gray picture of the first; anything past the third is dropped.
  const int channels = values.GetNumberOfComponents() >= 3 ? 3 : 1;
  // Checked before Samples, which reads a tuple for every pixel; surplus tuples are ignored.
  if (pixels <= 0 || values.GetNumberOfTuples() < pixels)
    throw std::runtime_error("No " + std::to_string(width) + "x" + std::to_string(height) +
                             " plane to preview for " + path);
  const std::vector<float> samples = Samples(values, pixels, channels);
  const ImageStretch map(stretch, samples);

  vtkNew<vtkUnsignedCharArray> levels;
  levels->SetNumberOfComponents(channels);
  levels->SetNumberOfTuples(pixels);
  // FITS pixel order is the image's row order from the bottom, which is VTK's too.
  for (std::size_t i = 0; i < samples.size(); ++i)
    levels->SetValue(static_cast<vtkIdType>(i), map.Map(samples[i]));

  PngEncoder::Write(levels->GetPointer(0), width, height, channels, path);
}

#ifndef FITSPROBE_IMAGE_STRETCH_H
#define FITSPROBE_IMAGE_STRETCH_H

#include <vector>

enum class StretchKind { MinMax, Percentile, Asinh };

// Maps pixel values to 8-bit display levels over a range fitted to the image.
class ImageStretch {
public:
  // Non-finite samples take no part in the fit.
  ImageStretch(StretchKind kind, const std::vector<float>& samples);

  unsigned char Map(float value) const;

private:
  StretchKind kind;
  double low = 0.0;
  double high = 1.0;
};

#endif

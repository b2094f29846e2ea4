#ifndef FITSPROBE_IMAGE_STRETCH_H
#define FITSPROBE_IMAGE_STRETCH_H

#include <cstdint>

enum class StretchKind { MinMax, Percentile, Asinh };

// Maps pixel values to 8-bit display levels over a range fitted to the image.
// The fit reads the pixels where they lie and keeps no copy of them: its
// percentiles are exact, found through two histograms of the values' bits.
class ImageStretch {
public:
  // The first `channels` components of `tuples` tuples of `components` floats.
  struct Pixels {
    const float* values;
    std::int64_t tuples;
    int components;
    int channels;
  };

  // Non-finite values take no part in the fit. A stretch whose range is empty
  // falls back to minmax; an image of one finite value maps it to mid gray.
  ImageStretch(StretchKind kind, const Pixels& pixels);

  unsigned char Map(float value) const;
  // NaN marks an undefined pixel, which no level can show.
  static bool IsUndefined(float value);
  std::int64_t UndefinedCount() const { return undefined; }
  // The values that map to levels 0 and 255; equal for an image of one value.
  double Low() const { return low; }
  double High() const { return high; }

private:
  StretchKind kind;
  double low = 0.0;
  double high = 1.0;
  std::int64_t undefined = 0;
};

#endif

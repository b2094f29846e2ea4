#include "ImageStretch.h"

#include <vtkSMPThreadLocal.h>
#include <vtkSMPTools.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {
// Softening of the asinh stretch, as a fraction of the range: small enough to
// lift faint structure, large enough to keep the sky noise dark.
constexpr double asinhSoftening = 0.02;
constexpr double lowFraction = 0.005;
constexpr double highFraction = 0.995;
constexpr unsigned char midGray = 128;
// Each histogram counts one 16-bit half of a value's key.
constexpr std::uint32_t bins = 1u << 16;
// Pixels per task of the thread pool: enough to make a task's start cheap.
constexpr vtkIdType grain = vtkIdType{1} << 16;

using Histogram = std::vector<std::int64_t>;

// Unsigned keys in the order of the floats they come from, so that the
// histogram of their bits ranks the values.
std::uint32_t OrderKey(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
}

float FromKey(std::uint32_t key) {
  const std::uint32_t bits = key & 0x80000000u ? key & 0x7fffffffu : ~key;
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void Add(Histogram& whole, const Histogram& part) {
  for (std::uint32_t bin = 0; bin < bins; ++bin)
    whole[bin] += part[bin];
}

// Visits every value on the thread pool, each thread into a part of its own
// made from `empty`, then merges the parts. Counts and extremes merge
// exactly, so the fit is the same on any number of threads.
template <typename Part, typename Visit, typename Merge>
Part InParts(const ImageStretch::Pixels& pixels, const Part& empty, Visit&& visit, Merge&& merge) {
  vtkSMPThreadLocal<Part> parts(empty);
  vtkSMPTools::For(0, pixels.tuples, grain, [&](vtkIdType begin, vtkIdType end) {
    Part& part = parts.Local();
    const float* tuple = pixels.values + begin * pixels.components;
    for (vtkIdType t = begin; t < end; ++t, tuple += pixels.components)
      for (int c = 0; c < pixels.channels; ++c)
        visit(part, tuple[c]);
  });
  Part whole = empty;
  for (const Part& part : parts)
    merge(whole, part);
  return whole;
}

// What one pass over the pixels learns: the finite values' count, extremes
// and the histogram of their keys' high halves.
struct Census {
  std::int64_t finite = 0;
  std::int64_t undefined = 0;
  float min = std::numeric_limits<float>::infinity();
  float max = -std::numeric_limits<float>::infinity();
  Histogram highHalves = Histogram(bins, 0);
};

Census TakeCensus(const ImageStretch::Pixels& pixels) {
  return InParts(
      pixels, Census(),
      [](Census& census, float value) {
        if (!std::isfinite(value)) {
          census.undefined += ImageStretch::IsUndefined(value);
          return;
        }
        ++census.finite;
        census.min = std::min(census.min, value);
        census.max = std::max(census.max, value);
        ++census.highHalves[OrderKey(value) >> 16];
      },
      [](Census& whole, const Census& part) {
        whole.finite += part.finite;
        whole.undefined += part.undefined;
        whole.min = std::min(whole.min, part.min);
        whole.max = std::max(whole.max, part.max);
        Add(whole.highHalves, part.highHalves);
      });
}

// The bin that holds the value of 0-based rank `rank`; `rank` becomes its rank within the bin.
std::uint32_t Locate(const Histogram& histogram, std::int64_t& rank) {
  std::uint32_t bin = 0;
  while (rank >= histogram[bin])
    rank -= histogram[bin++];
  return bin;
}

// The values at the two fractions of the sorted finite values, the value at
// index round(fraction * (count - 1)), found with one more pass.
std::array<float, 2> Quantiles(const ImageStretch::Pixels& pixels, const Census& census,
                               std::array<double, 2> fractions) {
  using Halves = std::array<Histogram, 2>;
  std::array<std::int64_t, 2> ranks;
  std::array<std::uint32_t, 2> highs;
  for (std::size_t i = 0; i < 2; ++i) {
    ranks[i] =
        static_cast<std::int64_t>(fractions[i] * static_cast<double>(census.finite - 1) + 0.5);
    highs[i] = Locate(census.highHalves, ranks[i]);
  }
  const Halves lowHalves = InParts(
      pixels, Halves{Histogram(bins, 0), Histogram(bins, 0)},
      [&](Halves& halves, float value) {
        if (!std::isfinite(value))
          return;
        const std::uint32_t key = OrderKey(value);
        // Few values fall in the two bins; the others leave the histograms untouched.
        for (std::size_t i = 0; i < 2; ++i)
          if ((key >> 16) == highs[i])
            ++halves[i][key & 0xffffu];
      },
      [](Halves& whole, const Halves& part) {
        for (std::size_t i = 0; i < 2; ++i)
          Add(whole[i], part[i]);
      });
  std::array<float, 2> values;
  for (std::size_t i = 0; i < 2; ++i) {
    std::int64_t rank = ranks[i];
    values[i] = FromKey(highs[i] << 16 | Locate(lowHalves[i], rank));
  }
  return values;
}
} // namespace

ImageStretch::ImageStretch(StretchKind kind, const Pixels& pixels) : kind(kind) {
  const Census census = TakeCensus(pixels);
  undefined = census.undefined;
  if (census.finite == 0)
    return;
  low = census.min;
  high = census.max;
  if (kind != StretchKind::MinMax) {
    const std::array<float, 2> clipped = Quantiles(pixels, census, {lowFraction, highFraction});
    low = clipped[0];
    // Asinh keeps the brightest pixels in range; its curve does the compressing.
    high = kind == StretchKind::Percentile ? clipped[1] : census.max;
  }
  // Most pixels of one value (a dark frame with a few stars) leave a clipped
  // range empty; the extremes still tell the stars from the sky.
  if (high <= low) {
    this->kind = StretchKind::MinMax;
    low = census.min;
    high = census.max;
  }
}

bool ImageStretch::IsUndefined(float value) {
  return std::isnan(value);
}

unsigned char ImageStretch::Map(float value) const {
  if (IsUndefined(value))
    return 0;
  if (high <= low)
    return value < low ? 0 : value > low ? 255 : midGray;
  double t = std::clamp((value - low) / (high - low), 0.0, 1.0);
  if (kind == StretchKind::Asinh)
    t = std::asinh(t / asinhSoftening) / std::asinh(1.0 / asinhSoftening);
  // lround's rounding of a value in [0, 255], without its call: the
  // fraction is exact below 2^52.
  const double scaled = t * 255.0;
  const int whole = static_cast<int>(scaled);
  return static_cast<unsigned char>(whole + (scaled - whole >= 0.5));
}

#include "ImageStretch.h"

#include <algorithm>
#include <cmath>

namespace {
// Softening of the asinh stretch, as a fraction of the range: small enough to
// lift faint structure, large enough to keep the sky noise dark.
constexpr double asinhSoftening = 0.02;

std::vector<double> FiniteSamples(const std::vector<float>& samples) {
  std::vector<double> finite;
  finite.reserve(samples.size());
  for (float value : samples)
    if (std::isfinite(value))
      finite.push_back(value);
  return finite;
}

double Quantile(std::vector<double>& values, double fraction) {
  auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  std::nth_element(values.begin(), values.begin() + index, values.end());
  return values[index];
}
} // namespace

ImageStretch::ImageStretch(StretchKind kind, const std::vector<float>& samples) : kind(kind) {
  std::vector<double> finite = FiniteSamples(samples);
  if (finite.empty())
    return;
  bool clipped = kind == StretchKind::Percentile;
  low = clipped ? Quantile(finite, 0.005) : *std::min_element(finite.begin(), finite.end());
  // Asinh keeps the brightest pixels in range; its curve does the compressing.
  high = clipped ? Quantile(finite, 0.995) : *std::max_element(finite.begin(), finite.end());
  if (kind == StretchKind::Asinh)
    low = Quantile(finite, 0.005);
}

unsigned char ImageStretch::Map(float value) const {
  if (!std::isfinite(value) || high <= low)
    return 0;
  double t = std::clamp((value - low) / (high - low), 0.0, 1.0);
  if (kind == StretchKind::Asinh)
    t = std::asinh(t / asinhSoftening) / std::asinh(1.0 / asinhSoftening);
  return static_cast<unsigned char>(std::lround(t * 255.0));
}

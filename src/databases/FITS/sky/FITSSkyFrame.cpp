#include "FITSSkyFrame.h"

#include <vtkSMPThreadLocal.h>
#include <vtkSMPTools.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace {

const double degree = M_PI / 180.0;

// Rows of a catalog handed to one task of the pool at a time.
const vtkIdType rowGrain = 65536;
// At most about this many points decide a frame about points.
const std::int64_t sampledPoints = 65536;

bool OnTheSphere(double lon, double lat) {
  return std::isfinite(lon) && std::isfinite(lat) && std::abs(lat) <= 90.0;
}

} // namespace

FITSSkyFrame::FITSSkyFrame(double referenceLon, double referenceLat, std::string system)
    : referenceLon(NormalLongitude(referenceLon)), referenceLat(referenceLat),
      system(std::move(system)), kind(KindOf(this->system)),
      xSign(kind == Kind::Celestial ? -1.0 : 1.0) {
  const double sinLon = std::sin(this->referenceLon * degree);
  const double cosLon = std::cos(this->referenceLon * degree);
  const double sinLat = std::sin(referenceLat * degree), cosLat = std::cos(referenceLat * degree);
  // +longitude is (-sin lon, cos lon, 0), west on the sky its opposite; north
  // is the meridian's tangent.
  rotation = {{{-xSign * sinLon, xSign * cosLon, 0.0},
               {-sinLat * cosLon, -sinLat * sinLon, cosLat},
               {cosLat * cosLon, cosLat * sinLon, sinLat}}};
}

FITSSkyFrame::Kind FITSSkyFrame::KindOf(const std::string& system) {
  if (system == "helioprojective")
    return Kind::Helioprojective;
  if (system.compare(0, 12, "heliographic") == 0)
    return Kind::Heliographic;
  if (system.compare(0, 9, "planetary") == 0)
    return Kind::Planetary;
  return Kind::Celestial;
}

const char* FITSSkyFrame::XDirection() const {
  switch (kind) {
  case Kind::Celestial:
    return "West";
  case Kind::Helioprojective:
  case Kind::Heliographic:
    return "Solar west";
  case Kind::Planetary:
    return "East";
  }
  return "";
}

const char* FITSSkyFrame::YDirection() const {
  return kind == Kind::Helioprojective || kind == Kind::Heliographic ? "Solar north" : "North";
}

double FITSSkyFrame::NormalLongitude(double lon) {
  double normal = std::fmod(lon, 360.0);
  if (normal < 0.0)
    normal += 360.0;
  // -1e-17 + 360 rounds to 360, and -0 would print as "-0".
  return normal >= 360.0 || normal == 0.0 ? 0.0 : normal;
}

std::array<double, 3> FITSSkyFrame::UnitVector(double lon, double lat) {
  const double cosLat = std::cos(lat * degree);
  return {cosLat * std::cos(lon * degree), cosLat * std::sin(lon * degree), std::sin(lat * degree)};
}

bool FITSSkyFrame::ToPlane(double lon, double lat, double& x, double& y) const {
  if (!std::isfinite(lon) || !std::isfinite(lat))
    return false;
  return VectorToPlane(UnitVector(lon, lat), x, y);
}

bool FITSSkyFrame::VectorToPlane(const std::array<double, 3>& direction, double& x,
                                 double& y) const {
  std::array<double, 3> framed;
  for (int row = 0; row < 3; ++row)
    framed[row] = rotation[row][0] * direction[0] + rotation[row][1] * direction[1] +
                  rotation[row][2] * direction[2];
  return FramedToPlane(framed, x, y);
}

bool FITSSkyFrame::FramedToPlane(const std::array<double, 3>& framed, double& x, double& y) const {
  const double length =
      std::sqrt(framed[0] * framed[0] + framed[1] * framed[1] + framed[2] * framed[2]);
  // The comparison is false for NaN, which is refused with the far side.
  static const double cosLimit = std::cos(limitDegrees * degree);
  if (!(framed[2] > cosLimit * length))
    return false;
  x = framed[0] / framed[2] / degree;
  y = framed[1] / framed[2] / degree;
  return true;
}

std::string FITSSkyFrame::Description() const {
  char text[96];
  std::snprintf(text, sizeof text, "%s (%.17g, %.17g)", system.c_str(), referenceLon, referenceLat);
  return text;
}

void FITSSkyFrame::FromPlane(double x, double y, double& lon, double& lat) const {
  const double frame[3] = {x * degree, y * degree, 1.0};
  double direction[3];
  for (int column = 0; column < 3; ++column)
    direction[column] = rotation[0][column] * frame[0] + rotation[1][column] * frame[1] +
                        rotation[2][column] * frame[2];
  lon = std::atan2(direction[1], direction[0]) / degree;
  if (lon < 0.0)
    lon += 360.0;
  if (lon >= 360.0)
    lon = 0.0;
  lat = std::atan2(direction[2], std::hypot(direction[0], direction[1])) / degree;
}

std::int64_t FITSSkyFrame::PlacePoints(const double* lon, const double* lat, std::int64_t count,
                                       double* xyz, unsigned char* placed) const {
  // ToPlane's rotation written out for a point given by its angles: two
  // sines and cosines a point, and the longitude taken from the reference's
  // first, which keeps its digits.
  const double sinLat0 = rotation[2][2], cosLat0 = std::cos(referenceLat * degree);
  const double cosLimit = std::cos(limitDegrees * degree);
  vtkSMPThreadLocal<std::int64_t> placedCounts(0);
  vtkSMPTools::For(0, count, rowGrain, [&](vtkIdType begin, vtkIdType end) {
    std::int64_t& counted = placedCounts.Local();
    for (vtkIdType i = begin; i < end; ++i) {
      double x = std::numeric_limits<double>::quiet_NaN(), y = x;
      bool ok = OnTheSphere(lon[i], lat[i]);
      if (ok) {
        const double sinLat = std::sin(lat[i] * degree), cosLat = std::cos(lat[i] * degree);
        const double dLon = (lon[i] - referenceLon) * degree;
        const double sinDLon = std::sin(dLon), cosDLon = std::cos(dLon);
        const double toward = sinLat0 * sinLat + cosLat0 * cosLat * cosDLon;
        ok = toward > cosLimit;
        if (ok) {
          x = xSign * cosLat * sinDLon / toward / degree;
          y = (cosLat0 * sinLat - sinLat0 * cosLat * cosDLon) / toward / degree;
        }
      }
      if (xyz) {
        double* point = xyz + 3 * i;
        point[0] = x;
        point[1] = y;
        point[2] = 0.0;
      }
      placed[i] = ok;
      counted += ok;
    }
  });
  std::int64_t total = 0;
  for (const std::int64_t counted : placedCounts)
    total += counted;
  return total;
}

std::optional<FITSSkyFrame> FITSSkyFrame::AboutPoints(const double* lon, const double* lat,
                                                      std::int64_t count,
                                                      const std::string& system) {
  // An even sample of the points finds their middle as well as all of them,
  // at a small part of the cost of placing them.
  const std::int64_t stride = std::max<std::int64_t>(1, count / sampledPoints);
  std::array<double, 3> total{{0.0, 0.0, 0.0}};
  std::int64_t sampled = 0;
  for (std::int64_t i = 0; i < count; i += stride)
    if (OnTheSphere(lon[i], lat[i])) {
      const std::array<double, 3> v = UnitVector(lon[i], lat[i]);
      for (int k = 0; k < 3; ++k)
        total[k] += v[k];
      ++sampled;
    }
  const double length = std::sqrt(total[0] * total[0] + total[1] * total[1] + total[2] * total[2]);
  // Points spread evenly over the sky have no mean direction to speak of.
  if (!(length > 1e-9 * static_cast<double>(sampled)))
    return std::nullopt;
  double meanLon = std::atan2(total[1], total[0]) / degree;
  if (meanLon < 0.0)
    meanLon += 360.0;
  const double meanLat = std::asin(std::min(1.0, std::max(-1.0, total[2] / length))) / degree;
  return FITSSkyFrame(meanLon, meanLat, system);
}

/*
 * Converts between sky directions in degrees and a tangent plane touching the sphere at a
 * reference point, the gnomonic projection. The constructor turns that point into a rotation whose
 * rows are west, north and the outward direction. ToPlane goes through UnitVector, VectorToPlane
 * and FramedToPlane, while FromPlane applies the same matrix transposed.
 */
#include "FITSSkyFrame.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace {

const double degree = M_PI / 180.0;

} // namespace

FITSSkyFrame::FITSSkyFrame(double referenceLon, double referenceLat, std::string system)
    : referenceLon(referenceLon), referenceLat(referenceLat), system(std::move(system)) {
  const double sinLon = std::sin(referenceLon * degree), cosLon = std::cos(referenceLon * degree);
  const double sinLat = std::sin(referenceLat * degree), cosLat = std::cos(referenceLat * degree);
  // West is minus east, (-sin lon, cos lon, 0); north is the meridian's tangent.
  rotation = {{{sinLon, -cosLon, 0.0},
               {-sinLat * cosLon, -sinLat * sinLon, cosLat},
               {cosLat * cosLon, cosLat * sinLon, sinLat}}};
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
  // Scaling the limit by length makes this an angle test for vectors that are not unit length. A
  // zero vector gives 0 > 0 and is refused. On refusal x and y keep their old values.
  if (!(framed[2] > cosLimit * length))
    return false;
  // With reference (0, 0), longitude 1 and latitude 0 give x of about -1.0001, so x falls towards
  // the east.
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
  // The rows are orthonormal, so the transpose undoes the rotation.
  for (int column = 0; column < 3; ++column)
    direction[column] = rotation[0][column] * frame[0] + rotation[1][column] * frame[1] +
                        rotation[2][column] * frame[2];
  lon = std::atan2(direction[1], direction[0]) / degree;
  if (lon < 0.0)
    lon += 360.0;
  // A tiny negative angle such as -1e-20 becomes exactly 360 after the addition and must fold to
  // 0.
  if (lon >= 360.0)
    lon = 0.0;
  lat = std::atan2(direction[2], std::hypot(direction[0], direction[1])) / degree;
}

#ifndef CELESTIAL_CONVERSION_H
#define CELESTIAL_CONVERSION_H

#include <array>
#include <optional>
#include <string>

// Sky directions from one celestial system into another, the systems named
// as the sky frame names them (WcsStructure::CelestialSystem): "equatorial"
// (ICRS), "equatorial FK5 2000", "equatorial FK4 1950", "equatorial FK4-NO-E
// 1950" (any equinox), "galactic", "supergalactic", "ecliptic" (the mean
// ecliptic and equinox of J2000, IAU 2006) or "ecliptic 1950". Positions are
// of objects far away without proper motion, as a map or a catalog of
// positions gives them; FK4's epoch of observation is its equinox.
class CelestialConversion {
public:
  using Vector = std::array<double, 3>;
  using Matrix = std::array<Vector, 3>;

  // Empty when the systems are the same or either is not one of these: the
  // Sun's and the planets' frames, apparent places, unknown systems.
  static std::optional<CelestialConversion> Between(const std::string& from, const std::string& to);
  const std::string& From() const { return from; }
  const std::string& To() const { return to; }

  // A unit vector in `from`'s Cartesian axes (x to (0, 0), z to the pole)
  // as the unit vector of the same direction in `to`'s.
  Vector Convert(const Vector& direction) const;
  // The same for a point in degrees; the longitude comes out in [0, 360).
  // A point that is not finite, or beyond a pole, becomes NaN.
  void Convert(double& lon, double& lat) const;

  // Whether Convert is the rotation RotationMatrix() alone. FK4's E-terms
  // of aberration (up to 0.34 arcsec) depend on the position.
  bool Rotation() const { return !removeTerms && !addTerms; }
  const Matrix& RotationMatrix() const { return matrix; }

private:
  CelestialConversion() = default;

  std::string from, to;
  Matrix matrix{};
  // The E-terms of aberration of an FK4 `from` (taken away first) or `to`
  // (added last).
  std::optional<Vector> removeTerms, addTerms;
};

#endif

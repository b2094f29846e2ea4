#ifndef FITS_SKY_FRAME_H
#define FITS_SKY_FRAME_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The one flat frame a database's sky positions go into: the gnomonic (TAN)
// plane about a reference point, in degrees, y to the north. On the sky x
// grows to the west, so a viewer looking down -Z with X to the right and Y up
// (ParaView's default view) shows north up and east to the left, as one looks
// out at the sky. The Sun and the planets are looked at from outside: in
// helioprojective and heliographic frames x grows to solar west (+longitude),
// as solar viewers show it, and in planetary frames to the east (IAU
// planetocentric longitude, east-positive), as maps of a body show it.
class FITSSkyFrame {
public:
  enum class Kind { Celestial, Helioprojective, Heliographic, Planetary };

  // The plane holds only points closer than this to the reference, in degrees.
  static constexpr double limitDegrees = 80.0;

  // The reference point in degrees, in the named celestial system
  // ("equatorial", "galactic", ...).
  // The longitude is taken into [0, 360).
  FITSSkyFrame(double referenceLon, double referenceLat, std::string system = "equatorial");

  // A finite longitude in degrees as the same meridian in [0, 360).
  static double NormalLongitude(double lon);

  double ReferenceLongitude() const { return referenceLon; }
  double ReferenceLatitude() const { return referenceLat; }
  const std::string& CelestialSystem() const { return system; }
  // The kind of a system's frame, from its name (WcsStructure::CelestialSystem).
  static Kind KindOf(const std::string& system);
  Kind FrameKind() const { return kind; }
  // The directions x and y grow in, as axis labels: "West" and "North" on the sky.
  const char* XDirection() const;
  const char* YDirection() const;

  // The frame-plane position of a sky point in degrees; false, leaving x and y
  // alone, for a point limitDegrees or more from the reference or not finite.
  bool ToPlane(double lon, double lat, double& x, double& y) const;
  // The same for a direction given as a vector (any length) in the system's
  // Cartesian axes (x to lon 0, z to the north pole).
  bool VectorToPlane(const std::array<double, 3>& direction, double& x, double& y) const;
  // The same for a vector already turned into the frame's axes (Rotation()).
  bool FramedToPlane(const std::array<double, 3>& framed, double& x, double& y) const;
  // The sky point at a plane position; longitude in [0, 360).
  void FromPlane(double x, double y, double& lon, double& lat) const;

  // Catalog rows: the plane positions (x, y, 0) of `count` points given in
  // degrees, on VTK's pool. placed[i] tells whether point i has one: finite,
  // its latitude within 90 degrees and ToPlane accepting it; xyz of the
  // others is NaN; xyz may be null. Returns how many have.
  std::int64_t PlacePoints(const double* lon, const double* lat, std::int64_t count, double* xyz,
                           unsigned char* placed) const;
  // A frame in `system` about the mean direction of the points that could be
  // placed in any frame (of an even sample of about 65536 of them); empty
  // when there is none or they cancel out.
  static std::optional<FITSSkyFrame> AboutPoints(const double* lon, const double* lat,
                                                 std::int64_t count, const std::string& system);

  // "equatorial (150.09999999999999, 2.2000000000000002)": the system and the
  // reference, written to be read back exactly.
  std::string Description() const;

  // Rows: the plane's x (west, or +longitude off the sky), y (north) and the
  // reference direction, in the
  // system's Cartesian axes. A direction v lies in the plane at
  // (R v)[0] / (R v)[2], (R v)[1] / (R v)[2], in radians.
  const std::array<std::array<double, 3>, 3>& Rotation() const { return rotation; }

  // The Cartesian unit vector of a sky point in degrees.
  static std::array<double, 3> UnitVector(double lon, double lat);

private:
  double referenceLon;
  double referenceLat;
  std::string system;
  Kind kind;
  // +1 where x grows with longitude, -1 where it grows against it (the sky).
  double xSign;
  std::array<std::array<double, 3>, 3> rotation;
};

#endif

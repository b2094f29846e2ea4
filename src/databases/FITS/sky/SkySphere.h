#ifndef SKY_SPHERE_H
#define SKY_SPHERE_H

#include <cstdint>
#include <string>

class vtkStructuredGrid;

// The celestial sphere of radius 1 in a frame's system, the other home of
// sky positions beside the gnomonic plane: X toward (0, 0), Y toward (90, 0)
// and Z toward the pole, so that the whole sky has room. Looked at from the
// centre, east is to the left as on the sky; from outside, a body's
// longitude grows to the right, as its viewers show it.
class SkySphere {
public:
  // The point at `radius` toward sky point (lon, lat) in degrees; false,
  // leaving out alone, unless both are finite, |lat| <= 90 and radius > 0.
  static bool Place(double lon, double lat, double radius, double* out);

  // Catalog rows: the points (x, y, z) of `count` sky points on the sphere,
  // on VTK's pool; placed[i] tells whether point i has one, the others are
  // NaN; xyz may be null. Returns how many have.
  static std::int64_t PlacePoints(const double* lon, const double* lat, std::int64_t count,
                                  double* xyz, unsigned char* placed);

  // The label of output axis 0, 1 or 2 in the named system.
  static std::string AxisLabel(int axis, const std::string& system);

  // Moves the nodes of `grid` (points of doubles) that have no position
  // (NaN) to the centre and hides every zone that touches one through VTK's
  // ghost array; returns how many nodes it moved.
  static std::int64_t HideUnplaced(vtkStructuredGrid& grid);
};

#endif

#ifndef PLACEMENT_CHECK_H
#define PLACEMENT_CHECK_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class WorldMeshPlan;

// Under a placement tolerance, whether a world mesh may be published on a
// rectilinear or an evenly spaced grid, and which. Every node is measured,
// in one pass that maps each of them once: where the sky does not depend on
// a cube's third axis (nearly every cube), the nodes of one plane, and the
// third axis's values once. The grid is fixed before the pass from sample
// lines, so the pass measures each node against the grid as published.
//
// A node's deviation in pixels is sqrt(sum over the outputs of (d / w)^2):
// d is the distance along that output between the node's exact position and
// its grid node, and w the grid's local zone width there (along a
// rectilinear axis the mean of the two zones beside the node, one at an
// end; along an evenly spaced axis its step), the local pixel scale along
// the axis as the grid has it.
class PlacementCheck {
public:
  struct Result {
    // Empty while the mesh keeps its exact nodes.
    std::array<std::vector<double>, 3> coordinates;
    bool even = false;
    // The largest deviation, in pixels, on the published grid (0 when exact).
    double error = 0.0;
    // What was found, for the debug log.
    std::string note;
  };

  // The nodes Run maps for `plan`; 0 when it maps none.
  static std::int64_t Cost(const WorldMeshPlan& plan);
  static Result Run(const WorldMeshPlan& plan, double tolerance);
};

#endif

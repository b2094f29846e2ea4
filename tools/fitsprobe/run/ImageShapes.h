#ifndef FITSPROBE_IMAGE_SHAPES_H
#define FITSPROBE_IMAGE_SHAPES_H

#include <array>
#include <string>
#include <vector>

class FileProbe;

// What each image of a file reads as under the read options, learnt without
// reading it: a reader set to a piece past every image's last plane returns
// meshes without a node that still carry the whole's extent and block factors.
class ImageShapes {
public:
  struct Shape {
    std::string mesh;
    // The mesh's axes; the slowest is the one pieces split.
    int axes = 2;
    bool structured = false;
    // The largest value a zone holds: a float, or a color's four.
    double zoneBytes = 4;
    // Node extents of the whole in VTK's order.
    std::array<int, 6> whole{};
    // Pixels a zone averages along each mesh axis; empty when not blocked.
    std::vector<int> factors;
  };

  // `probe` reads such a piece. Meshes that cannot be read are left out.
  static std::vector<Shape> Read(FileProbe& probe);
  // The fewest pieces along the slowest axis whose largest array (the
  // values, a structured grid's points) fits `limit` bytes; one a plane when
  // even one plane does not fit.
  static int PiecesFitting(const Shape& shape, double limit);
  // "read as 64 x 64 blocks of 4 x 4 pixels".
  static std::string Described(const Shape& shape);
};

#endif

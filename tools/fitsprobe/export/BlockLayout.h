#ifndef FITSPROBE_BLOCK_LAYOUT_H
#define FITSPROBE_BLOCK_LAYOUT_H

#include <string>
#include <vector>

class avtDatabaseMetaData;

// The blocks a database's grids go into, the same for fitsprobe's collection
// and ParaView's reader: one block per mesh or curve name, in the order the
// names first appear, the first record of a name deciding where it goes.
//
// In pixel coordinates all of them lie side by side. In world coordinates the
// meshes placed in the sky frame (catalogs too) go to "Sky", those that kept
// pixel indices or lie off the sky (linear axes only) to "Pixels", and the
// curves, whose X is no sky position and would dwarf the sky in a 3-D view,
// apart from both.
class BlockLayout {
public:
  enum class Place { Sky, Pixels, Curves };
  // A block of grid names; one without a name is no block of its own.
  struct Group {
    std::string name;
    std::vector<std::string> gridNames;
  };

  explicit BlockLayout(bool world) : world(world) {}

  // By the grid's record in its file's metadata.
  static Place PlaceOf(const avtDatabaseMetaData& md, const std::string& gridName);

  // A grid of one file; null metadata: a file whose records were not read.
  void Add(const avtDatabaseMetaData* md, const std::string& gridName);

  // Pixels: one unnamed group of every grid. World: "Sky" and "Pixels", both
  // always there, for a layout that readers can rely on.
  std::vector<Group> Groups() const;
  // World only: the curves' names, in a group named "Curves".
  const Group& Curves() const { return curves; }
  bool World() const { return world; }

private:
  bool world;
  std::vector<std::string> all;
  Group sky{"Sky", {}};
  Group pixels{"Pixels", {}};
  Group curves{"Curves", {}};
};

#endif

#ifndef BLOCK_GRID_H
#define BLOCK_GRID_H

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// The blocks one request reads of an image: along each of its first three
// axes the length, the block factor and the range of blocks read (a slab of
// them along one axis, for a piece). Block b of an axis holds pixels
// [b * factor, min((b + 1) * factor, length)); the last one may be short.
// Axes from the fourth on are never blocked and come whole, as `outer`
// repetitions of the first three.
class BlockGrid {
public:
  // Every pixel of an image of `lengths` (1 for absent axes) repeated `outer` times.
  BlockGrid(const std::array<std::int64_t, 3>& lengths, std::int64_t outer);

  // Blocks `factors` along the axes; then keeps slab `index` of `count` of
  // the blocks along `slowAxis`, an empty range past the last block.
  void Block(const std::array<std::int64_t, 3>& factors);
  void KeepSlab(int slowAxis, std::int64_t index, std::int64_t count);

  std::int64_t Length(int axis) const { return lengths[axis]; }
  std::int64_t Factor(int axis) const { return factors[axis]; }
  std::int64_t FirstBlock(int axis) const { return first[axis]; }
  std::int64_t EndBlock(int axis) const { return end[axis]; }
  std::int64_t Blocks(int axis) const { return end[axis] - first[axis]; }
  std::int64_t Outer() const { return outer; }
  // Pixels [0, length) an axis splits into.
  std::int64_t AllBlocks(int axis) const { return BlockCount(lengths[axis], factors[axis]); }
  // Pixel where block `b` of `axis` starts, or the axis's length: the node
  // index of the full-resolution mesh at that block edge.
  std::int64_t Edge(int axis, std::int64_t b) const;
  // The full mesh's node indices at the edges of the blocks read along
  // `axis`; none when no block is.
  std::vector<std::int64_t> Nodes(int axis) const;
  // Blocks read in all, with the outer repetitions; -1 past 2^62.
  std::int64_t ValueCount() const;
  // Pixels the blocks read cover, with the outer repetitions; -1 past 2^62.
  std::int64_t PixelCount() const;
  // Every pixel of the image, one block each.
  bool Whole() const;
  bool Blocked() const { return factors != std::array<std::int64_t, 3>{{1, 1, 1}}; }
  bool Empty() const { return ValueCount() == 0; }

  static std::int64_t BlockCount(std::int64_t length, std::int64_t factor);
  // The smallest factor from 1 to `most` for which `fits` holds, given that
  // it holds for every factor above one it holds for; `most` if none.
  static std::int64_t SmallestFactor(std::int64_t most,
                                     const std::function<bool(std::int64_t)>& fits);

private:
  std::array<std::int64_t, 3> lengths;
  std::array<std::int64_t, 3> factors{{1, 1, 1}};
  std::array<std::int64_t, 3> first{{0, 0, 0}};
  std::array<std::int64_t, 3> end;
  std::int64_t outer;
};

#endif

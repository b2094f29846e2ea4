/*
 * Works out which blocks of an image a request reads and which pixels they cover. A new grid has
 * one-pixel blocks over whole axes; Block sets the factors and resets the ranges, so it must run
 * before KeepSlab, which narrows one axis. The edge, node and count queries derive from that
 * state.
 */
#include "BlockGrid.h"

#include <algorithm>

namespace {
const std::int64_t mostCount = std::int64_t{1} << 62;

std::int64_t Product(const std::array<std::int64_t, 3>& counts, std::int64_t outer) {
  std::int64_t product = outer;
  // The bound is checked after each factor, so {0, 2^40, 2^40} gives 0 but {2^40, 2^40, 0} gives
  // -1.
  for (const std::int64_t count : counts)
    if (__builtin_mul_overflow(product, count, &product) || product > mostCount)
      return -1;
  return product;
}
} // namespace

BlockGrid::BlockGrid(const std::array<std::int64_t, 3>& lengths, std::int64_t outer)
    : lengths(lengths), end(lengths), outer(outer) {}

void BlockGrid::Block(const std::array<std::int64_t, 3>& blockFactors) {
  for (int axis = 0; axis < 3; ++axis) {
    // Raising factors below 1 keeps BlockCount from dividing by zero.
    factors[axis] = std::max<std::int64_t>(blockFactors[axis], 1);
    first[axis] = 0;
    end[axis] = BlockCount(lengths[axis], factors[axis]);
  }
}

// Slabs differ by at most one block, the longer ones first, so that with more
// pieces than blocks the pieces past the last block are the empty ones.
void BlockGrid::KeepSlab(int slowAxis, std::int64_t index, std::int64_t count) {
  const std::int64_t blocks = AllBlocks(slowAxis);
  // Ten blocks in four pieces give [0,3), [3,6), [6,8) and [8,10); `count` must not be zero.
  const std::int64_t share = blocks / count, extra = blocks % count;
  first[slowAxis] = std::min(blocks, index * share + std::min(index, extra));
  end[slowAxis] = std::min(blocks, first[slowAxis] + share + (index < extra ? 1 : 0));
}

std::int64_t BlockGrid::Edge(int axis, std::int64_t b) const {
  std::int64_t pixel = 0;
  // A product too large for 64 bits lies past the axis's end.
  if (__builtin_mul_overflow(b, factors[axis], &pixel))
    return lengths[axis];
  return std::min(pixel, lengths[axis]);
}

std::vector<std::int64_t> BlockGrid::Nodes(int axis) const {
  std::vector<std::int64_t> nodes;
  if (Blocks(axis) <= 0)
    return nodes;
  nodes.reserve(static_cast<size_t>(Blocks(axis) + 1));
  for (std::int64_t b = first[axis]; b <= end[axis]; ++b)
    nodes.push_back(Edge(axis, b));
  return nodes;
}

std::int64_t BlockGrid::ValueCount() const {
  return Product({{Blocks(0), Blocks(1), Blocks(2)}}, outer);
}

std::int64_t BlockGrid::PixelCount() const {
  std::array<std::int64_t, 3> pixels;
  // Edges clip a short last block: length 10, factor 4, blocks [1,3) cover 6 pixels, not 8.
  for (int axis = 0; axis < 3; ++axis)
    pixels[axis] = Edge(axis, end[axis]) - Edge(axis, first[axis]);
  return Product(pixels, outer);
}

bool BlockGrid::Whole() const {
  for (int axis = 0; axis < 3; ++axis)
    if (factors[axis] != 1 || first[axis] != 0 || end[axis] != lengths[axis])
      return false;
  return true;
}

std::int64_t BlockGrid::BlockCount(std::int64_t length, std::int64_t factor) {
  // Rounds up without adding to `length`, which could overflow.
  return length / factor + (length % factor != 0 ? 1 : 0);
}

std::int64_t BlockGrid::SmallestFactor(std::int64_t most,
                                       const std::function<bool(std::int64_t)>& fits) {
  std::int64_t low = 1, high = std::max<std::int64_t>(most, 1);
  // Once this passes, `high` fits throughout the search.
  if (!fits(high))
    return high;
  while (low < high) {
    const std::int64_t middle = low + (high - low) / 2;
    if (fits(middle))
      high = middle;
    else
      low = middle + 1;
  }
  return low;
}

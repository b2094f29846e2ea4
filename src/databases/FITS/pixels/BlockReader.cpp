#include "BlockReader.h"

#include "BandReader.h"

#include <vtkSMPThreadLocal.h>
#include <vtkSMPTools.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

// Undefined pixels are read as NaN whatever the reader's undefined value, so
// that a stored -1.0 still counts.
const float notANumber = std::numeric_limits<float>::quiet_NaN();
// The column sums a worker holds at once, with their counts: 256 KiB, which
// stay in cache beside its pixels.
const std::int64_t mostSums = std::int64_t{1} << 14;
// What DirectReader asks the file for at a time.
const std::int64_t directRequestBytes = std::int64_t{256} << 10;

// Adds a run of pixels into the sums of their columns; true when one of them
// is undefined. The loops vectorise as written: each value is converted
// before the undefined ones are left out (the build lets the compiler convert
// values it discards). They are built twice, once for AVX2, picked when the
// reader is made.
#define COLUMN_LOOP inline __attribute__((always_inline))
COLUMN_LOOP bool AddColumns(const float* __restrict v, std::int64_t count,
                            double* __restrict sums) {
  bool undefined = false;
  for (std::int64_t i = 0; i < count; ++i) {
    const float value = v[i];
    const bool defined = value == value;
    sums[i] += defined ? static_cast<double>(value) : 0.0;
    undefined |= !defined;
  }
  return undefined;
}

// Counts the undefined pixels of a run that has some, per column.
COLUMN_LOOP void CountUndefined(const float* __restrict v, std::int64_t count,
                                std::int64_t* __restrict undefined) {
  for (std::int64_t i = 0; i < count; ++i)
    undefined[i] += v[i] != v[i];
}
// Columns a tile sums at once: its sums and counts stay in the first cache.
constexpr std::int64_t tileColumns = 512;

// Adds `rows` rows (`stride` apart) of `columns` pixels into a tile of
// column sums and undefined counts that the caller keeps.
COLUMN_LOOP void AccumulateTile(const float* __restrict v, std::int64_t stride, std::int64_t rows,
                                std::int64_t columns, double* __restrict tile,
                                std::int32_t* __restrict missing) {
  // Two rows a pass halve the tile's loads and stores; the sums keep the
  // order of one row at a time. Undefined pixels become 0 before widening.
  std::int64_t r = 0;
  for (; r + 1 < rows; r += 2) {
    const float* __restrict a = v + r * stride;
    const float* __restrict b = a + stride;
    for (std::int64_t i = 0; i < columns; ++i) {
      const float va = a[i], vb = b[i];
      const bool da = va == va, db = vb == vb;
      const float ka = da ? va : 0.0f, kb = db ? vb : 0.0f;
      tile[i] = (tile[i] + static_cast<double>(ka)) + static_cast<double>(kb);
      missing[i] += (da ? 0 : 1) + (db ? 0 : 1);
    }
  }
  for (; r < rows; ++r) {
    const float* __restrict row = v + r * stride;
    for (std::int64_t i = 0; i < columns; ++i) {
      const float value = row[i];
      const bool defined = value == value;
      tile[i] += static_cast<double>(defined ? value : 0.0f);
      missing[i] += defined ? 0 : 1;
    }
  }
}

// Adds `rows` rows (`stride` apart) of `columns` pixels into the columns'
// sums and undefined counts, summing the rows in a tile of the first cache
// before the sums are touched.
COLUMN_LOOP void AddTile(const float* __restrict v, std::int64_t stride, std::int64_t rows,
                         std::int64_t columns, double* __restrict sums,
                         std::int64_t* __restrict undefined) {
  double tile[tileColumns];
  std::int32_t missing[tileColumns];
  for (std::int64_t i = 0; i < columns; ++i) {
    tile[i] = 0.0;
    missing[i] = 0;
  }
  AccumulateTile(v, stride, rows, columns, tile, missing);
  for (std::int64_t i = 0; i < columns; ++i) {
    sums[i] += tile[i];
    undefined[i] += missing[i];
  }
}
#undef COLUMN_LOOP

struct ColumnLoops {
  bool (*add)(const float*, std::int64_t, double*);
  void (*count)(const float*, std::int64_t, std::int64_t*);
  void (*tile)(const float*, std::int64_t, std::int64_t, std::int64_t, double*, std::int64_t*);
  void (*accumulate)(const float*, std::int64_t, std::int64_t, std::int64_t, double*,
                     std::int32_t*);
};

bool AddBaseline(const float* v, std::int64_t count, double* sums) {
  return AddColumns(v, count, sums);
}
void CountBaseline(const float* v, std::int64_t count, std::int64_t* undefined) {
  CountUndefined(v, count, undefined);
}
void TileBaseline(const float* v, std::int64_t stride, std::int64_t rows, std::int64_t columns,
                  double* sums, std::int64_t* undefined) {
  AddTile(v, stride, rows, columns, sums, undefined);
}
void AccumulateBaseline(const float* v, std::int64_t stride, std::int64_t rows,
                        std::int64_t columns, double* tile, std::int32_t* missing) {
  AccumulateTile(v, stride, rows, columns, tile, missing);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) bool AddAvx2(const float* v, std::int64_t count, double* sums) {
  return AddColumns(v, count, sums);
}
__attribute__((target("avx2"))) void CountAvx2(const float* v, std::int64_t count,
                                               std::int64_t* undefined) {
  CountUndefined(v, count, undefined);
}
__attribute__((target("avx2"))) void TileAvx2(const float* v, std::int64_t stride,
                                              std::int64_t rows, std::int64_t columns, double* sums,
                                              std::int64_t* undefined) {
  AddTile(v, stride, rows, columns, sums, undefined);
}
__attribute__((target("avx2"))) void AccumulateAvx2(const float* v, std::int64_t stride,
                                                    std::int64_t rows, std::int64_t columns,
                                                    double* tile, std::int32_t* missing) {
  AccumulateTile(v, stride, rows, columns, tile, missing);
}
#endif

ColumnLoops ColumnLoopsForThisMachine() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2"))
    return {AddAvx2, CountAvx2, TileAvx2, AccumulateAvx2};
#endif
  return {AddBaseline, CountBaseline, TileBaseline, AccumulateBaseline};
}

int ReadOnce(fitsfile* handle, std::int64_t first, std::int64_t count, float* values) {
  int status = 0, anyNull = 0;
  float nullValue = notANumber;
  ffgpv(handle, TFLOAT, first + 1, count, &nullValue, values, &anyNull, &status);
  return status;
}

// Stores block `i`'s mean, rounded once to float: an image's value, or
// channel `channel` of a color, whose alpha is then opaque.
inline void StoreMean(float* values, std::int64_t i, std::int64_t channel, bool colors, double sum,
                      std::int64_t count, float undefinedValue) {
  const float mean =
      count == 0 ? undefinedValue : static_cast<float>(sum / static_cast<double>(count));
  if (!colors) {
    values[i] = mean;
    return;
  }
  values[4 * i + channel] = mean;
  if (channel == 0)
    values[4 * i + 3] = 255.0f;
}
} // namespace

const std::int64_t BlockReader::chunkValues = std::int64_t{1} << 16;

// Pixels of the block rows a worker holds at once when their blocks are
// small: 1 MiB of floats, summed in the first cache without a pass over sums.
const std::int64_t wholeBlockRowValues = std::int64_t{1} << 18;

// Sums the pixels of one item at a time. Where a block row's pixels fit a
// buffer, all its planes are read before it is summed, in tiles of the first
// cache, straight into the means; otherwise the item's block rows keep
// column sums that each pass over a plane adds to.
class BlockReader::Worker {
public:
  Worker(const BlockGrid& grid, bool colors, float undefinedValue, float* out)
      : grid(grid), colors(colors), undefinedValue(undefinedValue), out(out),
        loops(ColumnLoopsForThisMachine()) {}

  // Reads `count` pixels from element `first` into `to`; false on failure.
  template <typename Source>
  bool Reduce(const Item& item, Source&& source) {
    const std::int64_t planes = grid.Edge(2, item.zBlock + 1) - grid.Edge(2, item.zBlock);
    if (planes * grid.Factor(1) * grid.Length(0) <= wholeBlockRowValues)
      return ReduceInBuffer(item, source);
    return ReduceInPasses(item, source);
  }

private:
  template <typename Source>
  bool ReduceInBuffer(const Item& item, Source& source) {
    const std::int64_t width = grid.Length(0), height = grid.Length(1), depth = grid.Length(2);
    const std::int64_t z0 = grid.Edge(2, item.zBlock), planes = grid.Edge(2, item.zBlock + 1) - z0;
    const std::int64_t fx = grid.Factor(0), fy = grid.Factor(1);
    // Whole blocks a tile: at least one, about 512 columns.
    const std::int64_t tileWidth = fx * std::max<std::int64_t>(1, tileColumns / fx);
    tile.resize(static_cast<size_t>(tileWidth));
    missing.resize(static_cast<size_t>(tileWidth));
    const std::int64_t together =
        std::max<std::int64_t>(1, wholeBlockRowValues / (planes * fy * width));
    for (std::int64_t j = item.firstRow; j < item.endRow; j += together) {
      const std::int64_t end = std::min(j + together, item.endRow);
      const std::int64_t ya = grid.Edge(1, j), rows = grid.Edge(1, end) - ya;
      const std::int64_t planeValues = rows * width;
      if (!Reserve(planes * planeValues))
        return false;
      for (std::int64_t z = 0; z < planes; ++z)
        if (!source(((item.plane * depth + z0 + z) * height + ya) * width, planeValues,
                    buffer.get() + z * planeValues))
          return false;
      for (std::int64_t b = j; b < end; ++b) {
        const std::int64_t r0 = grid.Edge(1, b) - ya, r1 = grid.Edge(1, b + 1) - ya;
        for (std::int64_t x = 0; x < width; x += tileWidth) {
          const std::int64_t columns = std::min(tileWidth, width - x);
          std::fill(tile.begin(), tile.begin() + columns, 0.0);
          std::fill(missing.begin(), missing.begin() + columns, 0);
          for (std::int64_t z = 0; z < planes; ++z)
            loops.accumulate(buffer.get() + z * planeValues + r0 * width + x, width, r1 - r0,
                             columns, tile.data(), missing.data());
          WriteTile(item, b, x, columns, (r1 - r0) * planes);
        }
      }
    }
    return true;
  }

  // The means of the blocks of tile columns [x, x + columns) of block row
  // `b`, whose columns each hold `rows` pixels.
  void WriteTile(const Item& item, std::int64_t b, std::int64_t x, std::int64_t columns,
                 std::int64_t rows) {
    const std::int64_t fx = grid.Factor(0), blocks = grid.Blocks(0);
    const std::int64_t k = item.zBlock - grid.FirstBlock(2), j = b - grid.FirstBlock(1);
    float* values = colors
                        ? out + 4 * j * blocks
                        : out + ((item.plane * grid.Blocks(2) + k) * grid.Blocks(1) + j) * blocks;
    for (std::int64_t c = 0; c < columns; c += fx) {
      double sum = 0.0;
      std::int64_t count = 0;
      for (std::int64_t i = c; i < std::min(c + fx, columns); ++i) {
        sum += tile[static_cast<size_t>(i)];
        count += rows - missing[static_cast<size_t>(i)];
      }
      StoreMean(values, (x + c) / fx, k, colors, sum, count, undefinedValue);
    }
  }

  bool Reserve(std::int64_t values) {
    if (buffer && capacity >= values)
      return true;
    capacity = values;
    buffer.reset(new (std::nothrow) float[static_cast<size_t>(capacity)]);
    return buffer != nullptr;
  }

  template <typename Source>
  bool ReduceInPasses(const Item& item, Source& source) {
    const std::int64_t width = grid.Length(0), height = grid.Length(1), depth = grid.Length(2);
    const std::int64_t fy = grid.Factor(1);
    const std::int64_t rows = item.endRow - item.firstRow;
    sums.assign(static_cast<size_t>(rows * width), 0.0);
    undefined.assign(sums.size(), 0);
    const std::int64_t y0 = grid.Edge(1, item.firstRow), y1 = grid.Edge(1, item.endRow);
    const std::int64_t z0 = grid.Edge(2, item.zBlock), z1 = grid.Edge(2, item.zBlock + 1);
    const std::int64_t total = (y1 - y0) * width;
    if (!Reserve(std::min(chunkValues, total)))
      return false;
    // Whole rows at a time where a row fits the buffer; else each row in pieces.
    const std::int64_t rowsPerRead = width <= capacity ? capacity / width : 0;
    for (std::int64_t z = z0; z < z1; ++z) {
      const std::int64_t plane = (item.plane * depth + z) * height * width;
      for (std::int64_t y = y0; y < y1 && rowsPerRead > 0;) {
        const std::int64_t n = std::min(rowsPerRead, y1 - y);
        if (!source(plane + y * width, n * width, buffer.get()))
          return false;
        AddRows(item, y, n);
        y += n;
      }
      for (std::int64_t y = y0; y < y1 && rowsPerRead == 0; ++y)
        for (std::int64_t x = 0; x < width; x += capacity) {
          const std::int64_t run = std::min(capacity, width - x);
          if (!source(plane + y * width + x, run, buffer.get()))
            return false;
          const size_t at = static_cast<size_t>((y / fy - item.firstRow) * width + x);
          if (loops.add(buffer.get(), run, sums.data() + at))
            loops.count(buffer.get(), run, undefined.data() + at);
        }
    }
    Write(item);
    return true;
  }

  // The `count` rows from row `y` in the buffer, block row by block row.
  void AddRows(const Item& item, std::int64_t y, std::int64_t count) {
    const std::int64_t width = grid.Length(0), fy = grid.Factor(1);
    for (std::int64_t r = 0; r < count;) {
      const std::int64_t blockRow = (y + r) / fy;
      const std::int64_t end = std::min(count, (blockRow + 1) * fy - y);
      const size_t at = static_cast<size_t>((blockRow - item.firstRow) * width);
      for (std::int64_t x = 0; x < width; x += tileColumns)
        loops.tile(buffer.get() + r * width + x, width, end - r, std::min(tileColumns, width - x),
                   sums.data() + at + x, undefined.data() + at + x);
      r = end;
    }
  }

  void Write(const Item& item) const {
    const std::int64_t width = grid.Length(0), fx = grid.Factor(0);
    const std::int64_t columns = grid.Blocks(0), blockRows = grid.Blocks(1);
    const std::int64_t k = item.zBlock - grid.FirstBlock(2);
    const std::int64_t planes = grid.Edge(2, item.zBlock + 1) - grid.Edge(2, item.zBlock);
    for (std::int64_t r = 0; r < item.endRow - item.firstRow; ++r) {
      const std::int64_t j = item.firstRow + r - grid.FirstBlock(1);
      const double* rowSums = sums.data() + r * width;
      const std::int64_t* rowUndefined = undefined.data() + r * width;
      // Every pixel of the block row's columns has been added by now.
      const std::int64_t rows =
          (grid.Edge(1, item.firstRow + r + 1) - grid.Edge(1, item.firstRow + r)) * planes;
      float* values = colors ? out + 4 * j * columns
                             : out + ((item.plane * grid.Blocks(2) + k) * blockRows + j) * columns;
      for (std::int64_t i = 0; i < columns; ++i) {
        double sum = 0.0;
        std::int64_t count = 0;
        for (std::int64_t x = i * fx; x < std::min((i + 1) * fx, width); ++x) {
          sum += rowSums[x];
          count += rows - rowUndefined[x];
        }
        StoreMean(values, i, k, colors, sum, count, undefinedValue);
      }
    }
  }

  const BlockGrid& grid;
  const bool colors;
  const float undefinedValue;
  float* const out;
  const ColumnLoops loops;
  // Per column of each block row of the item, its defined pixels' sum and
  // how many of its pixels are undefined.
  std::vector<double> sums;
  std::vector<std::int64_t> undefined;
  // A tile's column sums and undefined counts.
  std::vector<double> tile;
  std::vector<std::int32_t> missing;
  std::unique_ptr<float[]> buffer;
  std::int64_t capacity = 0;
};

BlockReader::BlockReader(fitsfile* handle, int workers)
    : handle(handle), workers(workers > 0 ? workers : vtkSMPTools::GetEstimatedNumberOfThreads()) {
  LONGLONG dataEnd = 0;
  int status = 0;
  ffghdn(handle, &hdu);
  if (ffghadll(handle, &headStart, &dataStart, &dataEnd, &status) == 0)
    fileSize = handle->Fptr->logfilesize;
}

BlockReader::~BlockReader() = default;

int BlockReader::ReadValues(const BlockGrid& grid, float* values) {
  return Read(grid, values, false);
}

int BlockReader::ReadColors(const BlockGrid& grid, float* tuples) {
  return Read(grid, tuples, true);
}

std::uint64_t BlockReader::WorkerBytes(const BlockGrid& grid, int workers) {
  const int count = workers > 0 ? workers : vtkSMPTools::GetEstimatedNumberOfThreads();
  const std::uint64_t sums =
      static_cast<std::uint64_t>(std::max(mostSums, grid.Length(0))) * 2 * sizeof(double);
  const std::uint64_t one = sums + chunkValues * sizeof(float) + directRequestBytes;
  return one * static_cast<std::uint64_t>(std::max(count, 1));
}

int BlockReader::Read(const BlockGrid& grid, float* out, bool colors) {
  used = 1;
  readDirect = false;
  if (grid.Empty())
    return 0;
  const std::vector<Item> items = Items(grid, workers);
  const std::int64_t imagePixels = grid.Length(0) * grid.Length(1) * grid.Length(2) * grid.Outer();
  if (Plan(imagePixels, static_cast<std::int64_t>(items.size()))) {
    struct Local {
      std::shared_ptr<Worker> worker;
      std::shared_ptr<fitsfile> own;
    };
    std::atomic<bool> failed{false};
    // What a worker pushes on CFITSIO's message stack goes with the mark: a
    // worker's failure is not the read's, and the read on the reader's own
    // handle that follows reports its own.
    ffpmrk();
    {
      vtkSMPThreadLocal<Local> locals;
      // A worker short of memory fails like one whose read failed; the read
      // on the reader's handle alone then needs one worker's share.
      const auto reduce = [&](vtkIdType begin, vtkIdType end) noexcept {
        try {
          Local& local = locals.Local();
          if (!local.worker)
            local.worker = std::make_shared<Worker>(grid, colors, undefinedValue, out);
          if (!direct && !local.own)
            local.own = std::shared_ptr<fitsfile>(
                ReopenUnchanged(descriptor->Path(), hdu, headStart, dataStart, fileSize).release(),
                FitsCloser());
          for (vtkIdType i = begin; i < end && !failed; ++i) {
            const bool read = local.worker->Reduce(
                items[static_cast<size_t>(i)],
                [&](std::int64_t first, std::int64_t count, float* to) {
                  if (direct)
                    return direct->Read(descriptor->Get(), first, count, to);
                  return local.own && ReadOnce(local.own.get(), first, count, to) == 0;
                });
            if (!read)
              failed = true;
          }
        } catch (const std::bad_alloc&) {
          failed = true;
        }
      };
      if (parallel)
        vtkSMPTools::For(0, static_cast<vtkIdType>(items.size()), 1, reduce);
      else
        reduce(0, static_cast<vtkIdType>(items.size()));
    }
    ffcmrk();
    if (!failed) {
      readDirect = direct != nullptr;
      return 0;
    }
  }
  used = 1;
  Worker alone(grid, colors, undefinedValue, out);
  int status = 0;
  for (const Item& item : items) {
    const bool read = alone.Reduce(item, [&](std::int64_t first, std::int64_t count, float* to) {
      status = ReadOnce(handle, first, count, to);
      return status == 0;
    });
    if (!read)
      return status != 0 ? status : MEMORY_ALLOCATION;
  }
  return 0;
}

// Block rows of one z block of one plane go together, enough for every worker
// to have several items, few enough that their sums stay small. A compressed
// image's items span at least a tile's rows, which are decompressed as a whole.
std::vector<BlockReader::Item> BlockReader::Items(const BlockGrid& grid, int itemWorkers) const {
  std::vector<Item> items;
  const std::int64_t planes = grid.Outer() * grid.Blocks(2), rows = grid.Blocks(1);
  const std::int64_t wanted = 16 * static_cast<std::int64_t>(std::max(itemWorkers, 1));
  const std::int64_t perPlane = std::max<std::int64_t>(1, (wanted + planes - 1) / planes);
  std::int64_t group = std::max<std::int64_t>(1, (rows + perPlane - 1) / perPlane);
  group = std::min(group,
                   std::max<std::int64_t>(1, mostSums / std::max<std::int64_t>(grid.Length(0), 1)));
  const std::int64_t tileRows = TileRows();
  group = std::max(group, (tileRows + grid.Factor(1) - 1) / grid.Factor(1));
  for (std::int64_t p = 0; p < grid.Outer(); ++p)
    for (std::int64_t k = grid.FirstBlock(2); k < grid.EndBlock(2); ++k)
      for (std::int64_t j = grid.FirstBlock(1); j < grid.EndBlock(1); j += group)
        items.push_back({p, k, j, std::min(j + group, grid.EndBlock(1))});
  return items;
}

// Rows of a tile of a compressed image; 1 for any other.
std::int64_t BlockReader::TileRows() const {
  int status = 0;
  if (!fits_is_compressed_image(handle, &status) || status != 0)
    return 1;
  const int naxis = handle->Fptr->zndim;
  return naxis >= 2 && handle->Fptr->tilesize[1] > 0 ? handle->Fptr->tilesize[1] : 1;
}

// The one place that chooses between workers and the reader's handle, and
// between the direct path and CFITSIO for the workers.
bool BlockReader::Plan(std::int64_t pixels, std::int64_t items) {
  parallel = false;
  descriptor.reset();
  direct.reset();
  // A file expanded into memory would be expanded again by every handle, and
  // has no descriptor.
  char url[FLEN_FILENAME] = "";
  int status = 0;
  if (fileSize < 0 || ffurlt(handle, url, &status) != 0 || std::strcmp(url, "file://") != 0)
    return false;
  const bool large = pixels >= BandReader::defaultMinimumBand;
  const bool manyWorkers = workers > 1 && items > 1 && large && !vtkSMPTools::IsParallelScope();
  auto image = std::make_unique<DirectReader>(handle, notANumber);
  const bool directly = image->Covers(pixels) && large;
  if (!manyWorkers && !directly)
    return false;
  descriptor = std::make_unique<ReaderDescriptor>(handle);
  if (descriptor->Get() < 0) {
    descriptor.reset();
    return false;
  }
  if (directly)
    direct = std::move(image);
  parallel = manyWorkers;
  used = parallel ? static_cast<int>(std::min<std::int64_t>(workers, items)) : 1;
  return true;
}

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
// The sums a worker holds at once: 1 MiB of them, with their counts.
const std::int64_t mostSums = std::int64_t{1} << 16;
// What DirectReader asks the file for at a time.
const std::int64_t directRequestBytes = std::int64_t{256} << 10;

int ReadOnce(fitsfile* handle, std::int64_t first, std::int64_t count, float* values) {
  int status = 0, anyNull = 0;
  float nullValue = notANumber;
  ffgpv(handle, TFLOAT, first + 1, count, &nullValue, values, &anyNull, &status);
  return status;
}

} // namespace

const std::int64_t BlockReader::chunkValues = std::int64_t{1} << 18;

// Sums the blocks of one item at a time into its block rows, then writes their means.
class BlockReader::Worker {
public:
  Worker(const BlockGrid& grid, bool colors, float undefinedValue, float* out)
      : grid(grid), colors(colors), undefinedValue(undefinedValue), out(out) {}

  // Reads `count` pixels from element `first` into `to`; false on failure.
  template <typename Source>
  bool Reduce(const Item& item, Source&& source) {
    const std::int64_t width = grid.Length(0), height = grid.Length(1), depth = grid.Length(2);
    const std::int64_t columns = grid.Blocks(0), fy = grid.Factor(1);
    const std::int64_t rows = item.endRow - item.firstRow;
    sums.assign(static_cast<size_t>(rows * columns), 0.0);
    counts.assign(sums.size(), 0);
    const std::int64_t y0 = grid.Edge(1, item.firstRow), y1 = grid.Edge(1, item.endRow);
    const std::int64_t z0 = grid.Edge(2, item.zBlock), z1 = grid.Edge(2, item.zBlock + 1);
    const std::int64_t total = (y1 - y0) * width;
    if (!buffer || capacity < std::min(chunkValues, total)) {
      capacity = std::min(chunkValues, total);
      buffer.reset(new (std::nothrow) float[static_cast<size_t>(capacity)]);
      if (!buffer)
        return false;
    }
    for (std::int64_t z = z0; z < z1; ++z) {
      const std::int64_t start = ((item.plane * depth + z) * height + y0) * width;
      std::int64_t x = 0, y = y0;
      for (std::int64_t done = 0; done < total;) {
        const std::int64_t n = std::min(capacity, total - done);
        if (!source(start + done, n, buffer.get()))
          return false;
        const float* v = buffer.get();
        for (std::int64_t left = n; left > 0;) {
          const std::int64_t run = std::min(width - x, left);
          const size_t row = static_cast<size_t>((y / fy - item.firstRow) * columns);
          Add(v, x, run, sums.data() + row, counts.data() + row);
          v += run, left -= run, x += run;
          if (x == width)
            x = 0, ++y;
        }
        done += n;
      }
    }
    Write(item);
    return true;
  }

private:
  // Pixels [x, x + run) of one row into the sums of its block row.
  void Add(const float* v, std::int64_t x, std::int64_t run, double* rowSums,
           std::int64_t* rowCounts) const {
    const std::int64_t fx = grid.Factor(0), end = x + run;
    for (std::int64_t i = x / fx; x < end; ++i) {
      const std::int64_t stop = std::min((i + 1) * fx, end);
      double sum = 0.0;
      std::int64_t count = 0;
      for (; x < stop; ++x, ++v) {
        const bool defined = *v == *v;
        sum += defined ? static_cast<double>(*v) : 0.0;
        count += defined;
      }
      rowSums[i] += sum;
      rowCounts[i] += count;
    }
  }

  void Write(const Item& item) const {
    const std::int64_t columns = grid.Blocks(0), blockRows = grid.Blocks(1);
    const std::int64_t k = item.zBlock - grid.FirstBlock(2);
    for (std::int64_t r = 0; r < item.endRow - item.firstRow; ++r) {
      const std::int64_t j = item.firstRow + r - grid.FirstBlock(1);
      const double* rowSums = sums.data() + r * columns;
      const std::int64_t* rowCounts = counts.data() + r * columns;
      if (colors) {
        float* tuples = out + 4 * j * columns;
        for (std::int64_t i = 0; i < columns; ++i) {
          tuples[4 * i + k] = Mean(rowSums[i], rowCounts[i]);
          if (k == 0)
            tuples[4 * i + 3] = 255.0f;
        }
      } else {
        float* values = out + ((item.plane * grid.Blocks(2) + k) * blockRows + j) * columns;
        for (std::int64_t i = 0; i < columns; ++i)
          values[i] = Mean(rowSums[i], rowCounts[i]);
      }
    }
  }

  float Mean(double sum, std::int64_t count) const {
    return count == 0 ? undefinedValue : static_cast<float>(sum / static_cast<double>(count));
  }

  const BlockGrid& grid;
  const bool colors;
  const float undefinedValue;
  float* const out;
  std::vector<double> sums;
  std::vector<std::int64_t> counts;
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
      static_cast<std::uint64_t>(std::max(mostSums, grid.Blocks(0))) * 2 * sizeof(double);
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
      const auto reduce = [&](vtkIdType begin, vtkIdType end) {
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
  const std::int64_t wanted = 4 * static_cast<std::int64_t>(std::max(itemWorkers, 1));
  const std::int64_t perPlane = std::max<std::int64_t>(1, (wanted + planes - 1) / planes);
  std::int64_t group = std::max<std::int64_t>(1, (rows + perPlane - 1) / perPlane);
  group = std::min(group,
                   std::max<std::int64_t>(1, mostSums / std::max<std::int64_t>(grid.Blocks(0), 1)));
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

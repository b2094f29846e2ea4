#include "BandReader.h"

#include <vtkSMPTools.h>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Pixels of a plane that a color band reads per plane at a time: three small
// buffers that stay in cache until they are interleaved.
const std::int64_t colorChunk = 16384;

int ReadOnce(fitsfile* handle, std::int64_t first, std::int64_t count, float* values,
             float nullValue) {
  int status = 0, anyNull = 0;
  ffgpv(handle, TFLOAT, first + 1, count, &nullValue, values, &anyNull, &status);
  return status;
}

// Pixel p of the three planes becomes tuple p (red, green, blue, 255). The
// planes and the tuples never overlap, which lets the compiler store whole tuples.
void Interleave(const float* __restrict red, const float* __restrict green,
                const float* __restrict blue, float* __restrict tuples, std::int64_t count) {
  for (std::int64_t p = 0; p < count; ++p) {
    tuples[4 * p] = red[p];
    tuples[4 * p + 1] = green[p];
    tuples[4 * p + 2] = blue[p];
    tuples[4 * p + 3] = 255.0f;
  }
}

struct Unmap {
  size_t bytes;
  void operator()(float* planes) const { munmap(planes, bytes); }
};

// The planes of a color read in one call, left uninitialised for the read to
// fill. Faulting in tens of megabytes page by page costs more than the read,
// so the buffer asks for huge pages where the kernel offers them on request.
std::unique_ptr<float[], Unmap> AllocatePlanes(size_t count) {
  const size_t bytes = std::max<size_t>(count, 1) * sizeof(float);
  void* planes = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (planes == MAP_FAILED)
    throw std::bad_alloc();
  madvise(planes, bytes, MADV_HUGEPAGE);
  return {static_cast<float*>(planes), Unmap{bytes}};
}

} // namespace

const std::int64_t BandReader::defaultMinimumBand = std::int64_t{1} << 18;
const std::int64_t BandReader::pageOfValues = 1024;

BandReader::BandReader(const std::string&, fitsfile* handle, int workers, std::int64_t minimumBand)
    : handle(handle), workers(workers > 0 ? workers : vtkSMPTools::GetEstimatedNumberOfThreads()),
      minimumBand(std::max<std::int64_t>(minimumBand, 1)) {
  LONGLONG dataEnd = 0;
  int status = 0;
  ffghdn(handle, &hdu);
  if (ffghadll(handle, &headStart, &dataStart, &dataEnd, &status) == 0)
    fileSize = handle->Fptr->logfilesize;
}

int BandReader::ReadValues(std::int64_t count, float* values) {
  if (count == 0)
    return 0;
  const std::vector<std::int64_t> edges = Plan(count, false);
  if (descriptor && InBands(edges, 0, values, nullptr)) {
    readDirect = direct != nullptr;
    return 0;
  }
  return ReadOnce(handle, 0, count, values, undefinedValue);
}

int BandReader::ReadColors(std::int64_t planeSize, float* tuples) {
  if (planeSize == 0)
    return 0;
  const std::vector<std::int64_t> edges = Plan(planeSize, true);
  if (descriptor && InBands(edges, planeSize, nullptr, tuples)) {
    readDirect = direct != nullptr;
    return 0;
  }
  const auto planes = AllocatePlanes(static_cast<size_t>(3 * planeSize));
  if (const int status = ReadOnce(handle, 0, 3 * planeSize, planes.get(), undefinedValue))
    return status;
  const float* red = planes.get();
  Interleave(red, red + planeSize, red + 2 * planeSize, tuples, planeSize);
  return 0;
}

std::vector<std::int64_t> BandReader::Edges(std::int64_t count, std::int64_t unit, int workers,
                                            std::int64_t minimumBand) {
  if (count < 1 || unit < 1)
    return {0, count};
  const std::int64_t units = count / unit + (count % unit != 0);
  const std::int64_t bandCount =
      std::min({std::int64_t{workers}, units, count / std::max<std::int64_t>(minimumBand, 1)});
  if (bandCount < 2)
    return {0, count};
  std::vector<std::int64_t> edges(static_cast<size_t>(bandCount) + 1, count);
  for (std::int64_t i = 0; i < bandCount; ++i)
    edges[i] = static_cast<std::int64_t>(static_cast<__int128>(units) * i / bandCount) * unit;
  return edges;
}

// The one place that chooses between bands and one read, and between the
// direct path and CFITSIO for the bands.
std::vector<std::int64_t> BandReader::Plan(std::int64_t count, bool colors) {
  bands = 1;
  readDirect = false;
  descriptor.reset();
  direct.reset();
  // A gzip, zip or compress file is expanded into memory by every open, so
  // a handle per band would expand it once per band; nor has it a descriptor.
  char url[FLEN_FILENAME] = "";
  int status = 0;
  if (fileSize < 0 || ffurlt(handle, url, &status) != 0 || std::strcmp(url, "file://") != 0)
    return {0, count};
  // Called from inside a parallel loop of the host's, the pool is busy with it.
  const bool parallel = workers > 1 && !vtkSMPTools::IsParallelScope();
  unit = Unit(colors);
  const std::vector<std::int64_t> edges =
      parallel ? Edges(count, unit, workers, minimumBand) : std::vector<std::int64_t>{0, count};
  // Even one band gains by the direct path, once the image is large enough
  // to pay for finding the reader's descriptor.
  const std::int64_t values = colors ? 3 * count : count;
  auto image = std::make_unique<DirectReader>(handle, undefinedValue);
  const bool directly = image->Covers(values) && values >= minimumBand;
  if (edges.size() <= 2 && !directly)
    return {0, count};
  descriptor = std::make_unique<ReaderDescriptor>(handle);
  if (descriptor->Get() < 0) {
    descriptor.reset();
    return {0, count};
  }
  if (directly)
    direct = std::move(image);
  bands = static_cast<int>(edges.size()) - 1;
  return edges;
}

// Band edges fall on whole tiles of a tile-compressed image, so that no tile
// is decompressed by two bands. 0 when the image cannot be banded so.
std::int64_t BandReader::Unit(bool colors) const {
  int status = 0;
  const int compressed = fits_is_compressed_image(handle, &status);
  if (status != 0)
    return 0;
  if (!compressed)
    return pageOfValues;
  // The tiles the open read from ZTILEn, as CFITSIO decompresses them.
  const int naxis = handle->Fptr->zndim;
  const long* axes = handle->Fptr->znaxis;
  const long* tiles = handle->Fptr->tilesize;
  if (naxis < 1 || naxis > MAX_COMPRESS_DIM)
    return 0;
  // Colors are read plane by plane: a tile across planes would be
  // decompressed once for each.
  if (colors && (naxis < 3 || tiles[2] != 1))
    return 0;
  // Bands split the last axis that has more than one pixel (the second, for
  // a plane), in whole tiles along it.
  int split = colors ? 1 : naxis - 1;
  while (split > 0 && axes[split] <= 1)
    --split;
  std::int64_t result = tiles[split];
  for (int j = 0; j < split; ++j)
    if (__builtin_mul_overflow(result, static_cast<std::int64_t>(axes[j]), &result))
      return 0;
  return result > 0 ? result : 0;
}

bool BandReader::InBands(const std::vector<std::int64_t>& edges, std::int64_t planeSize,
                         float* values, float* tuples) const {
  std::atomic<bool> failed{false};
  const auto readBands = [&](vtkIdType begin, vtkIdType end) {
    for (vtkIdType b = begin; b < end && !failed; ++b)
      if (!ReadBand(edges[b], edges[b + 1], planeSize, values, tuples))
        failed = true;
  };
  // Whatever a band pushes on CFITSIO's message stack is cleared with the
  // mark: a band's failure is not the read's, and the read that follows on the
  // reader's handle reports its own.
  ffpmrk();
  const vtkIdType bandCount = static_cast<vtkIdType>(edges.size()) - 1;
  if (bandCount == 1)
    readBands(0, 1);
  else
    vtkSMPTools::For(0, bandCount, 1, readBands);
  ffcmrk();
  return !failed;
}

// One band, from the reader's descriptor or through a handle of its own.
bool BandReader::ReadBand(std::int64_t first, std::int64_t last, std::int64_t planeSize,
                          float* values, float* tuples) const {
  FitsHandle own;
  if (!direct && !(own = OpenOwnHandle()))
    return false;
  const Source source = [&](std::int64_t at, std::int64_t count, float* to) {
    return direct ? direct->Read(descriptor->Get(), at, count, to)
                  : ReadOnce(own.get(), at, count, to, undefinedValue) == 0;
  };
  return tuples ? ReadColorBand(source, first, last, planeSize, tuples)
                : source(first, last - first, values + first);
}

bool BandReader::ReadColorBand(const Source& source, std::int64_t first, std::int64_t last,
                               std::int64_t planeSize, float* tuples) const {
  // Whole units, so that a compressed plane's tiles are read once each.
  const std::int64_t chunk = std::max<std::int64_t>(1, colorChunk / unit) * unit;
  const std::unique_ptr<float[]> buffer(new (std::nothrow) float[3 * chunk]);
  if (!buffer)
    return false;
  float* planes[3] = {buffer.get(), buffer.get() + chunk, buffer.get() + 2 * chunk};
  for (std::int64_t p = first; p < last; p += chunk) {
    const std::int64_t n = std::min(chunk, last - p);
    for (int k = 0; k < 3; ++k)
      if (!source(k * planeSize + p, n, planes[k]))
        return false;
    Interleave(planes[0], planes[1], planes[2], tuples + 4 * p, n);
  }
  return true;
}

// A read-only handle of the reader's own file at the reader's HDU, or null.
FitsHandle BandReader::OpenOwnHandle() const {
  return ReopenUnchanged(descriptor->Path(), hdu, headStart, dataStart, fileSize);
}

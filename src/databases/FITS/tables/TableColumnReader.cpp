#include "TableColumnReader.h"

#include "BandReader.h"

#include <vtkSMPTools.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Rows of a vector column read at a time: a buffer that stays in cache while
// its one element per row is picked out.
const std::int64_t chunkRows = 16384;

template <typename T>
constexpr int DataType();
template <>
constexpr int DataType<float>() {
  return TFLOAT;
}
template <>
constexpr int DataType<double>() {
  return TDOUBLE;
}
template <>
constexpr int DataType<long long>() {
  return TLONGLONG;
}

} // namespace

TableColumnReader::TableColumnReader(fitsfile* handle, int workers, std::int64_t minimumBand)
    : handle(handle), workers(workers > 0 ? workers : vtkSMPTools::GetEstimatedNumberOfThreads()),
      minimumBand(minimumBand > 0 ? minimumBand : BandReader::defaultMinimumBand) {
  LONGLONG dataEnd = 0;
  int status = 0;
  ffghdn(handle, &hdu);
  if (ffghadll(handle, &headStart, &dataStart, &dataEnd, &status) == 0)
    fileSize = handle->Fptr->logfilesize;
}

template <typename T>
int TableColumnReader::Read(const Column& column, std::int64_t component, std::int64_t rows,
                            T* values) {
  bands = 1;
  if (rows == 0)
    return 0;
  if (MayUseBands() && InBands(column, component, rows, values))
    return 0;
  bands = 1;
  return ReadRows(handle, column, component, 0, rows, values);
}

// Bands need a plain file (every open of a gzip file expands it again) and a
// pool that is not already busy with a parallel loop of the host's.
bool TableColumnReader::MayUseBands() const {
  if (workers < 2 || fileSize < 0 || vtkSMPTools::IsParallelScope())
    return false;
  char url[FLEN_FILENAME] = "";
  int status = 0;
  return ffurlt(handle, url, &status) == 0 && std::strcmp(url, "file://") == 0;
}

template <typename T>
bool TableColumnReader::InBands(const Column& column, std::int64_t component, std::int64_t rows,
                                T* values) {
  // Whole pages of values per range, so that no two workers write one page.
  const std::vector<std::int64_t> edges =
      BandReader::Edges(rows, BandReader::pageOfValues, workers,
                        std::max<std::int64_t>(1, minimumBand / column.repeat));
  bands = static_cast<int>(edges.size()) - 1;
  if (bands < 2)
    return false;
  // The reader's file itself, whatever has been renamed over its path since.
  const ReaderDescriptor descriptor(handle);
  if (descriptor.Get() < 0)
    return false;
  std::atomic<bool> failed{false};
  // A range's failure is not the read's: the read that follows on the
  // reader's handle reports its own.
  ffpmrk();
  vtkSMPTools::For(0, static_cast<vtkIdType>(bands), 1, [&](vtkIdType begin, vtkIdType end) {
    for (vtkIdType b = begin; b < end && !failed; ++b) {
      const FitsHandle own = OpenOwnHandle(descriptor);
      if (!own || ReadRows(own.get(), column, component, edges[b], edges[b + 1], values) != 0)
        failed = true;
    }
  });
  ffcmrk();
  return !failed;
}

template <typename T>
int TableColumnReader::ReadRows(fitsfile* own, const Column& column, std::int64_t component,
                                std::int64_t first, std::int64_t last, T* values) const {
  if (column.repeat == 1 && column.typecode != TLOGICAL)
    return ReadElements(own, column, first + 1, last - first, values + first);
  if (component == everyElement)
    return ReadElements(own, column, first + 1, (last - first) * column.repeat,
                        values + first * column.repeat);
  const std::int64_t repeat = column.repeat;
  const std::unique_ptr<T[]> buffer(new (std::nothrow) T[chunkRows * repeat]);
  if (!buffer)
    return MEMORY_ALLOCATION;
  for (std::int64_t row = first; row < last; row += chunkRows) {
    const std::int64_t n = std::min(chunkRows, last - row);
    if (const int status = ReadElements(own, column, row + 1, n * repeat, buffer.get()))
      return status;
    for (std::int64_t i = 0; i < n; ++i)
      values[row + i] = buffer[i * repeat + component];
  }
  return 0;
}

// CFITSIO converts no logical column to numbers; its flags are read instead,
// true as 1 and false as 0.
template <typename T>
int TableColumnReader::ReadElements(fitsfile* own, const Column& column, std::int64_t firstRow,
                                    std::int64_t elements, T* values) const {
  int status = 0, anyNull = 0;
  if (column.typecode != TLOGICAL) {
    T nullValue = static_cast<T>(undefinedValue);
    ffgcv(own, DataType<T>(), column.number, firstRow, 1, elements, &nullValue, values, &anyNull,
          &status);
    return status;
  }
  const std::unique_ptr<char[]> flags(new (std::nothrow) char[2 * elements]);
  if (!flags)
    return MEMORY_ALLOCATION;
  char* truth = flags.get();
  char* undefined = truth + elements;
  if (ffgcfl(own, column.number, firstRow, 1, elements, truth, undefined, &anyNull, &status) != 0)
    return status;
  for (std::int64_t i = 0; i < elements; ++i)
    values[i] = undefined[i] ? static_cast<T>(undefinedValue) : static_cast<T>(truth[i] ? 1 : 0);
  return 0;
}

// A read-only handle of the reader's file at the reader's HDU, or null.
FitsHandle TableColumnReader::OpenOwnHandle(const ReaderDescriptor& descriptor) const {
  return ReopenUnchanged(descriptor.Path(), hdu, headStart, dataStart, fileSize);
}

template int TableColumnReader::Read<float>(const Column&, std::int64_t, std::int64_t, float*);
template int TableColumnReader::Read<double>(const Column&, std::int64_t, std::int64_t, double*);
template int TableColumnReader::Read<long long>(const Column&, std::int64_t, std::int64_t,
                                                long long*);

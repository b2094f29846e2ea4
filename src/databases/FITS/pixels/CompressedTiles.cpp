#include "CompressedTiles.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Descriptors read per call: few calls for a table of many tiles, little memory.
const LONGLONG rowsPerRead = 65536;

// Bytes of `length` elements of `width` bytes at `offset`: past `heap`, or negative?
bool OutsideHeap(LONGLONG length, LONGLONG offset, LONGLONG width, LONGLONG heap) {
  LONGLONG bytes = 0, end = 0;
  return length < 0 || offset < 0 || __builtin_mul_overflow(length, width, &bytes) ||
         __builtin_add_overflow(offset, bytes, &end) || end > heap;
}

} // namespace

bool CompressedTiles::InsideHeap(fitsfile* handle, int* status) {
  const FITSfile* file = handle->Fptr;
  // The heap runs from its start to the end of the data unit.
  LONGLONG table = 0, heap = 0;
  if (__builtin_mul_overflow(file->rowlength, file->numrows, &table) ||
      __builtin_add_overflow(table, file->heapsize - file->heapstart, &heap))
    heap = -1;
  int columns = 0;
  if (ffgncl(handle, &columns, status) != 0)
    return false;
  std::vector<LONGLONG> lengths, offsets;
  for (int column = 1; column <= columns; ++column) {
    int type = 0;
    LONGLONG repeat = 0, width = 0;
    if (ffgtclll(handle, column, &type, &repeat, &width, status) != 0)
      return false;
    if (type >= 0)
      continue;
    for (LONGLONG first = 1; first <= file->numrows; first += rowsPerRead) {
      const LONGLONG rows = std::min(rowsPerRead, file->numrows - first + 1);
      lengths.resize(static_cast<size_t>(rows));
      offsets.resize(static_cast<size_t>(rows));
      if (ffgdessll(handle, column, first, rows, lengths.data(), offsets.data(), status) != 0)
        return false;
      for (LONGLONG r = 0; r < rows; ++r)
        if (OutsideHeap(lengths[r], offsets[r], std::max<LONGLONG>(width, 1), heap)) {
          ffpmsg(("Row " + std::to_string(first + r) + " of the compressed image's table " +
                  "points past its heap.")
                     .c_str());
          *status = BAD_HEAP_PTR;
          return false;
        }
    }
  }
  return true;
}

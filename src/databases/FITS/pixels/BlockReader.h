#ifndef BLOCK_READER_H
#define BLOCK_READER_H

#include "BlockGrid.h"
#include "DirectReader.h"
#include "PlainFitsFile.h"
#include "ReaderDescriptor.h"

#include <fitsio.h>

#include <cstdint>
#include <memory>
#include <vector>

// Reads the block means of the image HDU at which a reader's handle stands:
// each block's value is the mean of its defined pixels, summed in double and
// rounded once to float; a block without one reads as the undefined value.
// Blocks are reduced as the pixels arrive, rows of them at a time, so no
// full-resolution copy of the image is ever held: each worker keeps only the
// sums of the block rows it is on and a buffer of pixels. Like BandReader it
// reads an uncompressed image straight from the reader's descriptor, anything
// else of a plain file through a read-only handle per worker, and a file
// expanded into memory (or a read in which a worker failed) on the reader's
// own handle, alone.
class BlockReader {
public:
  // Pixels a worker reads at a time: 256 KiB of floats, which stay in cache
  // while they are summed.
  static const std::int64_t chunkValues;

  // `workers` defaults to what vtkSMPTools would run.
  explicit BlockReader(fitsfile* handle, int workers = 0);
  ~BlockReader();
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  void SetUndefinedValue(float value) { undefinedValue = value; }

  // The grid's blocks in file order (first axis fastest). Returns 0, or the
  // CFITSIO status of the failed read.
  int ReadValues(const BlockGrid& grid, float* values);
  // A grid whose third axis is the three color planes, unblocked: tuples
  // (red, green, blue, 255) of the blocks of a plane.
  int ReadColors(const BlockGrid& grid, float* tuples);

  // Workers the last read ran on; 1 for the reader's handle alone.
  int Workers() const { return used; }
  bool Direct() const { return readDirect; }
  // What one worker holds while it reads `grid`: its sums and its buffers.
  static std::uint64_t WorkerBytes(const BlockGrid& grid, int workers = 0);

  // One worker's range of block rows: rows [firstRow, endRow) of the blocks
  // of z block `zBlock` in outer plane `plane`.
  struct Item {
    std::int64_t plane, zBlock, firstRow, endRow;
  };

private:
  class Worker;
  int Read(const BlockGrid& grid, float* out, bool colors);
  std::vector<Item> Items(const BlockGrid& grid, int itemWorkers) const;
  bool Plan(std::int64_t pixels, std::int64_t items);
  std::int64_t TileRows() const;

  fitsfile* handle;
  int workers;
  int used = 1;
  float undefinedValue = -1.0f;
  int hdu = 0;
  LONGLONG headStart = -1, dataStart = -1, fileSize = -1;
  std::unique_ptr<ReaderDescriptor> descriptor;
  std::unique_ptr<DirectReader> direct;
  bool parallel = false;
  bool readDirect = false;
};

#endif

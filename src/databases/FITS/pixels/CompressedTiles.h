#ifndef COMPRESSED_TILES_H
#define COMPRESSED_TILES_H

#include <fitsio.h>

// The tile table behind a tile-compressed image. CFITSIO sizes a tile's
// buffer from the tile's descriptor before it reads a byte of it, so a
// damaged descriptor can make it allocate gigabytes for a small file.
class CompressedTiles {
public:
  // Whether every descriptor of the current HDU's variable-length columns
  // lies inside the heap its header declares; false, with BAD_HEAP_PTR in
  // *status and a message naming the row pushed with ffpmsg, when one does not.
  static bool InsideHeap(fitsfile* handle, int* status);
};

#endif

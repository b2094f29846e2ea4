#ifndef BAND_READER_H
#define BAND_READER_H

#include "DirectReader.h"
#include "PlainFitsFile.h"
#include "ReaderDescriptor.h"

#include <fitsio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Reads the pixels of the image HDU at which a reader's handle stands, as
// floats with -1.0 (or a value of the caller's) for undefined pixels. An image large enough to gain
// is read in contiguous bands by VTK's thread pool, all from the very file the reader's handle has
// open: an uncompressed image straight from its descriptor (DirectReader), anything else through a
// read-only handle of each band's own. Anything else, and any read in which a band failed, is one
// CFITSIO read on the reader's handle, so its failures are that read's.
class BandReader {
public:
  // The fewest elements a band is given by default: below it, opening a
  // handle costs more than the band's share of the read.
  static const std::int64_t defaultMinimumBand;
  // What the bands of an uncompressed image end on a multiple of: 4 KiB of
  // floats, so no two workers write one small page.
  static const std::int64_t pageOfValues;

  // `path` is the file `handle` was opened on, which bands no longer open by
  // name: whatever is renamed over it is not the reader's file. `workers`
  // defaults to what vtkSMPTools would run.
  BandReader(const std::string& path, fitsfile* handle, int workers = 0,
             std::int64_t minimumBand = defaultMinimumBand);

  // Reads `count` values from the first element. Returns 0, or the CFITSIO
  // status of the failed read.
  int ReadValues(std::int64_t count, float* values);
  // Reads the first three planes of `planeSize` values each into `planeSize`
  // tuples (red, green, blue, 255). Returns as ReadValues.
  int ReadColors(std::int64_t planeSize, float* tuples);

  // What undefined pixels read as; -1.0 unless set.
  void SetUndefinedValue(float value) { undefinedValue = value; }

  // Bands the last read was planned in; 1 for one read on the reader's
  // handle, which also follows a planned read whose band failed.
  int Bands() const { return bands; }
  // Whether the last read took its values straight from the file rather than
  // through CFITSIO.
  bool Direct() const { return readDirect; }

  // Edges of the bands that split `count` elements in whole `unit`s among at
  // most `workers`, and at most count / minimumBand; just {0, count} when one
  // read is the better choice.
  static std::vector<std::int64_t> Edges(std::int64_t count, std::int64_t unit, int workers,
                                         std::int64_t minimumBand = defaultMinimumBand);

private:
  std::int64_t Unit(bool colors) const;
  std::vector<std::int64_t> Plan(std::int64_t count, bool colors);
  bool InBands(const std::vector<std::int64_t>& edges, std::int64_t planeSize, float* values,
               float* tuples) const;
  // Reads `count` values from element `first` into the destination.
  using Source = std::function<bool(std::int64_t first, std::int64_t count, float* values)>;
  bool ReadBand(std::int64_t first, std::int64_t last, std::int64_t planeSize, float* values,
                float* tuples) const;
  bool ReadColorBand(const Source& source, std::int64_t first, std::int64_t last,
                     std::int64_t planeSize, float* tuples) const;
  FitsHandle OpenOwnHandle() const;

  fitsfile* handle;
  int workers;
  std::int64_t minimumBand;
  // Where the reader's handle stands, for each band's handle to find and match.
  int hdu = 0;
  LONGLONG headStart = -1, dataStart = -1, fileSize = -1;
  // Elements (pixels of a plane, for colors) that a band edge falls on a multiple of.
  std::int64_t unit = 1;
  int bands = 1;
  float undefinedValue = -1.0f;
  // Set by the plan: the reader's own file, which every band reads, and the
  // direct path when it serves the image.
  std::unique_ptr<ReaderDescriptor> descriptor;
  std::unique_ptr<DirectReader> direct;
  bool readDirect = false;
};

#endif

#ifndef DIRECT_READER_H
#define DIRECT_READER_H

#include <fitsio.h>

#include <cstdint>

// Reads the pixels of an uncompressed image straight from its file in large
// requests, converting them to floats on the way bit for bit as CFITSIO's
// ffgpv does: byte order, BSCALE and BZERO in double, BLANK, and for floats
// what CFITSIO counts as undefined (NaN and infinities) or as underflow
// (zeros and denormals). Any image whose conversion it cannot be sure of is
// left to CFITSIO (Covers).
class DirectReader {
public:
  // How stored values become floats, as CFITSIO decides it for the image.
  struct Conversion {
    double scale = 1.0, zero = 0.0;
    bool scaled = false;
    bool checkNull = false;
    long long blank = 0;
    float undefinedValue = -1.0f;
  };

  // The image at which `handle` stands, with `undefinedValue` for undefined
  // pixels; converted with the widest vector instructions the machine has,
  // or, if `baseline`, with the ones every x86-64 has.
  DirectReader(fitsfile* handle, float undefinedValue, bool baseline = false);

  // Whether the first `count` values are read here as ffgpv would read them.
  bool Covers(std::int64_t count) const;
  // Reads `count` values from element `first` through `descriptor` into
  // `values`. False when the file gives fewer bytes or an error.
  bool Read(int descriptor, std::int64_t first, std::int64_t count, float* values) const;
  // Where the first `count` values lie in the file.
  std::int64_t Offset() const { return dataOffset; }
  std::int64_t Bytes(std::int64_t count) const { return count * width; }

private:
  using Converter = void (*)(const unsigned char* stored, std::int64_t count,
                             const Conversion& conversion, float* values);

  bool Choose(fitsfile* handle, bool baseline);

  Converter convert = nullptr;
  Conversion conversion;
  std::int64_t dataOffset = 0, width = 0, elements = 0, fileSize = 0;
};

#endif

#ifndef TOLMAR_TESTS_FITS_FIXTURE_H
#define TOLMAR_TESTS_FITS_FIXTURE_H

// Test fixtures: FITS files written with CFITSIO in a temporary folder, so
// every test shows the file it is about.

#include <fitsio.h>

#include <string>
#include <vector>

class vtkDataArray;

namespace fixture {

// A fresh folder, removed with everything in it.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path; }
  std::string File(const std::string& name) const { return path + "/" + name; }

private:
  std::string path;
};

// Writes a FITS file HDU by HDU. Every CFITSIO failure throws
// std::runtime_error with the library's text, so a broken fixture fails loudly.
class FitsWriter {
public:
  // Creates the file, replacing any old one.
  explicit FitsWriter(const std::string& path);
  ~FitsWriter();
  FitsWriter(const FitsWriter&) = delete;
  FitsWriter& operator=(const FitsWriter&) = delete;

  // Appends an image HDU; the first one is the primary. No axes: no data.
  FitsWriter& Image(int bitpix, const std::vector<long>& axes);
  FitsWriter& Key(const std::string& name, const std::string& value);
  FitsWriter& Key(const std::string& name, long value);
  FitsWriter& Key(const std::string& name, double value);
  // Writes values into the current image in file order (BSCALE, BZERO and
  // BLANK keys written before apply).
  FitsWriter& Pixels(const std::vector<double>& values);
  // As Pixels, storing the image's undefined value wherever value == nullValue.
  FitsWriter& PixelsWithNull(const std::vector<double>& values, double nullValue);
  // Pixel i holds i, for the current image's full size.
  FitsWriter& Ramp();
  // Appends a RICE_1 tile-compressed image of `width` x `height` (x `depth`,
  // when more than 1) 32-bit integers, a tile per row, whose every row points
  // at the first tile's bytes: pixel (x, y, z) reads x, and the file stays
  // small whatever the size.
  FitsWriter& TileBomb(long width, long height, long depth = 1);
  // Appends a binary table of float columns with the given names and rows of zeros.
  FitsWriter& BinaryTable(const std::vector<std::string>& columns, long rows);
  // Appends an ASCII table of float columns with the given names and rows of zeros.
  FitsWriter& AsciiTable(const std::vector<std::string>& columns, long rows);

  // For anything the builder does not offer.
  fitsfile* Handle() const { return file; }
  // Closes the file; later calls do nothing.
  void Close();

private:
  void Check(int status, const char* what) const;
  long long CurrentSize();

  fitsfile* file = nullptr;
  std::string path;
};

// 0, 1, 2, ... n - 1 as doubles.
std::vector<double> Ramp(size_t n);

// Every component of every tuple, in storage order; none for a null array.
std::vector<double> Values(vtkDataArray* array);

// Whole-file helpers for damaging fixtures.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// Cuts the file to its first `size` bytes.
void Truncate(const std::string& path, long long size);
// Overwrites the file at `offset` with `bytes`.
void Patch(const std::string& path, long long offset, const std::string& bytes);
// Writes path + ".gz" with gzip, keeping the original; returns its name.
std::string GzipCopy(const std::string& path);

} // namespace fixture

#endif

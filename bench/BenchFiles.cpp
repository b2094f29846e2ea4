/*
 * Builds each fixture at most once per process: a getter with an empty path member writes its
 * file, records the path and returns it, and later calls return the recorded path. The writers
 * share one pattern. CFITSIO calls pass a single status along and do nothing once it holds an
 * error, so one Check after the close covers them all, and Settle then flushes the finished file.
 * Everything lives in one temporary folder owned by the singleton, so the returned paths are good
 * until it is destroyed at exit.
 */
#include "BenchFiles.h"

#include <fcntl.h>
#include <fitsio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace {

// Writes the file through to the disk, so that no write-back of a fresh
// fixture runs alongside the first benchmark that reads it.
void Settle(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  // fsync flushes the file's dirty pages whichever descriptor wrote them, so a read-only one
  // opened after the writer has closed is enough.
  if (fd < 0 || fsync(fd) != 0)
    throw std::runtime_error("benchmark fixture: cannot sync " + path);
  close(fd);
}

void Check(int status, const std::string& what) {
  if (status == 0)
    return;
  char text[FLEN_STATUS];
  ffgerr(status, text);
  throw std::runtime_error("benchmark fixture: " + what + ": " + text);
}

// Noise rather than a constant, so no read path can shortcut the values;
// whole numbers 0 to 255, so that byte images hold them too.
std::vector<float> Pixels(long long count) {
  std::vector<float> values(static_cast<size_t>(count));
  unsigned state = 12345;
  for (float& value : values) {
    // The unsigned product wraps modulo 2^32, and the shift keeps the top 8 bits. From 12345 the
    // first state is 87628868, which gives the value 5. The fixed seed makes every run write the
    // same pixels.
    state = state * 1664525u + 1013904223u;
    value = static_cast<float>(state >> 24);
  }
  return values;
}

// `compression` 0 writes a plain image; a CFITSIO algorithm code, an image
// tile-compressed row by row as fpack writes it.
void WriteImage(const std::string& path, int bitpix, std::vector<long> axes, int compression) {
  int status = 0;
  fitsfile* file = nullptr;
  ffdkinit(&file, path.c_str(), &status);
  // Must come before ffcrim, since the setting applies to images created after it.
  if (compression != 0)
    fits_set_compression_type(file, compression, &status);
  ffcrim(file, bitpix, static_cast<int>(axes.size()), axes.data(), &status);
  long long count = 1;
  for (long length : axes)
    count *= length;
  std::vector<float> values = Pixels(count);
  if (compression == 0) {
    ffppr(file, TFLOAT, 1, count, values.data(), &status);
  } else {
    // CFITSIO compresses only values of the image's own type; the compressed
    // images here are BITPIX 16.
    std::vector<short> whole(values.begin(), values.end());
    ffppr(file, TSHORT, 1, count, whole.data(), &status);
  }
  // Closes the file even when an earlier call failed, and leaves that earlier error in status for
  // Check.
  ffclos(file, &status);
  Check(status, path);
  Settle(path);
}

// Row by row, so that writing it never holds the whole image.
void WriteHugeTiled(const std::string& path, long side) {
  int status = 0;
  fitsfile* file = nullptr;
  ffdkinit(&file, path.c_str(), &status);
  fits_set_compression_type(file, RICE_1, &status);
  long axes[2] = {side, side};
  ffcrim(file, SHORT_IMG, 2, axes, &status);
  std::vector<short> row(static_cast<size_t>(side));
  for (long y = 0; y < side && status == 0; ++y) {
    // Steps of 64 pixels along both axes: x = 6400, y = 128 gives 100 + 2 = 102.
    for (long x = 0; x < side; ++x)
      row[static_cast<size_t>(x)] = static_cast<short>((x / 64 + y / 64) % 256);
    // CFITSIO counts pixels from 1, so row 2 of a 20000 wide image starts at 40001.
    ffppr(file, TSHORT, y * side + 1, side, row.data(), &status);
  }
  ffclos(file, &status);
  Check(status, path);
  Settle(path);
}

} // namespace

BenchFiles& BenchFiles::Instance() {
  static BenchFiles files;
  return files;
}

BenchFiles::BenchFiles() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tolmar-bench-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the string must be writable and holds the real name
  // afterwards.
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("cannot make a temporary folder");
  folder = pattern;
}

BenchFiles::~BenchFiles() {
  // With an error code remove_all reports failure instead of throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

const std::string& BenchFiles::Image(std::string& path, const char* name, int bitpix,
                                     const std::vector<long>& axes, int compression) {
  if (path.empty()) {
    WriteImage(folder + "/" + name, bitpix, axes, compression);
    // Set only after the write succeeded, so a throw never leaves the path of an incomplete file
    // behind.
    path = folder + "/" + name;
  }
  return path;
}

const std::string& BenchFiles::FloatImage() {
  return Image(floatImage, "float4096.fits", FLOAT_IMG, {4096, 4096});
}

const std::string& BenchFiles::ShortImage() {
  return Image(shortImage, "short4096.fits", SHORT_IMG, {4096, 4096});
}

const std::string& BenchFiles::RiceImage() {
  return Image(riceImage, "rice4096.fits", SHORT_IMG, {4096, 4096}, RICE_1);
}

const std::string& BenchFiles::ColorImage() {
  return Image(colorImage, "color2048.fits", BYTE_IMG, {2048, 2048, 3});
}

const std::string& BenchFiles::HugeTiledImage() {
  if (hugeTiled.empty()) {
    WriteHugeTiled(folder + "/tiled20000.fits", 20000);
    hugeTiled = folder + "/tiled20000.fits";
  }
  return hugeTiled;
}

const std::string& BenchFiles::LargeImage() {
  return Image(largeImage, "byte8192.fits", BYTE_IMG, {8192, 8192});
}

const std::string& BenchFiles::GzipImage() {
  if (gzipImage.empty()) {
    std::string plain;
    Image(plain, "float16384x8192.fits", FLOAT_IMG, {16384, 8192});
    // gzip replaces the plain file with the .gz one, which is why the plain path stays local and
    // is not kept in a member.
    if (std::system(("gzip -1 -f '" + plain + "'").c_str()) != 0)
      throw std::runtime_error("benchmark fixture: cannot gzip " + plain);
    gzipImage = plain + ".gz";
    // The .gz is a new file, so the flush of the plain one does not cover it.
    Settle(gzipImage);
  }
  return gzipImage;
}

const std::string& BenchFiles::ManyImages() {
  if (!manyImages.empty())
    return manyImages;
  const std::string path = folder + "/many.fits";
  int status = 0;
  fitsfile* file = nullptr;
  ffdkinit(&file, path.c_str(), &status);
  ffcrim(file, FLOAT_IMG, 0, nullptr, &status);
  for (int i = 0; i < 2000; ++i) {
    // Widths run from 8 to 47 and repeat every 40 images; as 40 is even, a given width either
    // always carries BUNIT or never does.
    long axes[2] = {8 + i % 40, 8};
    ffcrim(file, FLOAT_IMG, 2, axes, &status);
    if (i % 2 == 0)
      ffpkys(file, "BUNIT", "adu", "pixel unit", &status);
    std::vector<float> values = Pixels(axes[0] * axes[1]);
    ffppr(file, TFLOAT, 1, axes[0] * axes[1], values.data(), &status);
  }
  ffclos(file, &status);
  Check(status, path);
  Settle(path);
  manyImages = path;
  return manyImages;
}

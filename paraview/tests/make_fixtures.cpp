// make_fixtures DIR: the FITS files the ParaView reader's tests open, written
// with CFITSIO: a tile-compressed image, an image with blanked pixels, a cube
// with a velocity axis, a series of three files each with its observation time
// in another keyword, a series without times, and a file whose second image
// claims more pixels than any machine holds beside one that reads.

#include <fitsio.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
void Check(int status, const std::string& what) {
  if (status == 0)
    return;
  std::fprintf(stderr, "make_fixtures: %s: ", what.c_str());
  fits_report_error(stderr, status);
  std::exit(1);
}

// A fresh file, its old copy removed (CFITSIO's "!" prefix).
fitsfile* Create(const std::string& path) {
  fitsfile* file = nullptr;
  int status = 0;
  fits_create_file(&file, ("!" + path).c_str(), &status);
  Check(status, path);
  return file;
}

void Close(fitsfile* file, const std::string& path) {
  int status = 0;
  fits_close_file(file, &status);
  Check(status, path);
}

std::vector<float> Ramp(long count, float scale, float offset) {
  std::vector<float> values(static_cast<std::size_t>(count));
  for (long i = 0; i < count; ++i)
    values[static_cast<std::size_t>(i)] = offset + scale * static_cast<float>(i % 97);
  return values;
}

void FloatImage(fitsfile* file, std::vector<long> axes, std::vector<float> values,
                const char* object) {
  int status = 0;
  fits_create_img(file, FLOAT_IMG, static_cast<int>(axes.size()), axes.data(), &status);
  if (object)
    fits_write_key_str(file, "OBJECT", object, nullptr, &status);
  fits_write_img(file, TFLOAT, 1, static_cast<LONGLONG>(values.size()), values.data(), &status);
  Check(status, "image");
}

// RICE-compressed 16-bit tiles: lossless, so the values are known.
void TileCompressed(const std::string& path) {
  fitsfile* file = Create(path);
  int status = 0;
  fits_set_compression_type(file, RICE_1, &status);
  long tile[2] = {40, 10};
  fits_set_tile_dim(file, 2, tile, &status);
  long axes[2] = {120, 90};
  fits_create_img(file, SHORT_IMG, 2, axes, &status);
  fits_write_key_str(file, "OBJECT", "Tiles", nullptr, &status);
  std::vector<short> pixels(120 * 90);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<short>((i * 37) % 3001 - 1500);
  fits_write_img(file, TSHORT, 1, static_cast<LONGLONG>(pixels.size()), pixels.data(), &status);
  Check(status, path);
  Close(file, path);
}

void Blanked(const std::string& path) {
  fitsfile* file = Create(path);
  int status = 0;
  long axes[2] = {20, 10};
  fits_create_img(file, SHORT_IMG, 2, axes, &status);
  fits_write_key_lng(file, "BLANK", -32768, nullptr, &status);
  fits_write_key_str(file, "OBJECT", "Blanked", nullptr, &status);
  std::vector<short> pixels(200);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = i % 7 == 0 ? short(-32768) : static_cast<short>(i);
  fits_write_img(file, TSHORT, 1, 200, pixels.data(), &status);
  Check(status, path);
  Close(file, path);
}

// A celestial cube whose third axis is a radio velocity in m/s.
void Cube(const std::string& path) {
  fitsfile* file = Create(path);
  FloatImage(file, {16, 12, 6}, Ramp(16 * 12 * 6, 0.5f, 1.0f), "Cube");
  int status = 0;
  const char* types[] = {"RA---TAN", "DEC--TAN", "VRAD"};
  const double values[] = {150.0, 2.0, 1000.0};
  const double steps[] = {-0.001, 0.001, 500.0};
  const char* units[] = {"deg", "deg", "m/s"};
  for (int axis = 0; axis < 3; ++axis) {
    const std::string n = std::to_string(axis + 1);
    fits_write_key_str(file, ("CTYPE" + n).c_str(), types[axis], nullptr, &status);
    fits_write_key_dbl(file, ("CRVAL" + n).c_str(), values[axis], 12, nullptr, &status);
    fits_write_key_dbl(file, ("CDELT" + n).c_str(), steps[axis], 12, nullptr, &status);
    fits_write_key_dbl(file, ("CRPIX" + n).c_str(), axis == 2 ? 1.0 : 8.0, 12, nullptr, &status);
    fits_write_key_str(file, ("CUNIT" + n).c_str(), units[axis], nullptr, &status);
  }
  Check(status, path);
  Close(file, path);
}

// The time in the primary header, the image in the second HDU.
void Timed(const std::string& path, const char* keyword, const std::string& value, bool isDate,
           float offset) {
  fitsfile* file = Create(path);
  int status = 0;
  fits_create_img(file, FLOAT_IMG, 0, nullptr, &status);
  if (isDate)
    fits_write_key_str(file, keyword, value.c_str(), nullptr, &status);
  else if (keyword)
    fits_write_key_dbl(file, keyword, std::atof(value.c_str()), 15, nullptr, &status);
  Check(status, path);
  FloatImage(file, {8, 6}, Ramp(48, 1.0f, offset), "Frame");
  Close(file, path);
}

// Rewrites the value of the first card `keyword` after byte `from` in place.
void Patch(const std::string& path, long from, const char* keyword, long value) {
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  if (!file) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::vector<char> bytes(1 << 16);
  const std::size_t count = std::fread(bytes.data(), 1, bytes.size(), file);
  std::string text(bytes.data(), count);
  std::string key = keyword;
  key.resize(8, ' ');
  for (std::size_t at = static_cast<std::size_t>(from); at + 80 <= text.size(); at += 80)
    if (text.compare(at, 8, key) == 0) {
      char card[81];
      std::snprintf(card, sizeof card, "%-8s= %20ld", keyword, value);
      std::string padded(card);
      padded.resize(80, ' ');
      std::fseek(file, static_cast<long>(at), SEEK_SET);
      std::fwrite(padded.data(), 1, 80, file);
      std::fclose(file);
      return;
    }
  std::fprintf(stderr, "make_fixtures: no %s in %s\n", keyword, path.c_str());
  std::exit(1);
}

// The second image's header claims 200000 x 200000 floats (160 GB); the file
// holds one block of them. Written small, then patched: CFITSIO would pad
// the data to its full size.
void Hostile(const std::string& path) {
  fitsfile* file = Create(path);
  FloatImage(file, {10, 10}, Ramp(100, 2.0f, 0.0f), "Fine");
  int status = 0;
  LONGLONG second = 0, dataStart = 0, dataEnd = 0;
  FloatImage(file, {720, 1}, std::vector<float>(720, 1.0f), "Huge");
  fits_get_hduaddrll(file, &second, &dataStart, &dataEnd, &status);
  Check(status, path);
  Close(file, path);
  Patch(path, static_cast<long>(second), "NAXIS1", 200000);
  Patch(path, static_cast<long>(second), "NAXIS2", 200000);
}
} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fixtures DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  TileCompressed(dir + "/tiles.fz");
  Blanked(dir + "/blanked.fits");
  Cube(dir + "/cube.fits");
  Timed(dir + "/timed_0001.fits", "MJD-OBS", "60000.25", false, 0.0f);
  Timed(dir + "/timed_0002.fits", "DATE-OBS", "2023-02-26T12:00:00", true, 100.0f);
  Timed(dir + "/timed_0003.fits", "DATE-BEG", "2023-02-27T18:00:00.0", true, 200.0f);
  Timed(dir + "/untimed_0001.fits", nullptr, "", false, 0.0f);
  Timed(dir + "/untimed_0002.fits", nullptr, "", false, 50.0f);
  Hostile(dir + "/hostile.fits");
  return 0;
}

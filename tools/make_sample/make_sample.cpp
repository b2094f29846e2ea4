// make_sample: writes the project's sample FITS file, one HDU of every kind the
// plug-in knows: a data-less primary with the observation's date, a star field
// with units and a name, a three-plane color nebula, a spectrum with lines, a
// velocity cube and a star catalog table. The star field, the nebula, the cube
// and the catalog lie in one field of the sky, so that world coordinates show
// them together: the nebula beside the star field, the cube over its galaxy.
// Everything is computed from fixed seeds, so the file is the same on every
// build.

#include <fitsio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {
constexpr double pi = 3.14159265358979323846;

// A small generator of our own: the standard distributions are not the same
// across library versions, and the sample must be.
struct Random {
  std::uint64_t state;

  double Uniform() {
    state += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) / 9007199254740992.0;
  }

  double Normal() {
    double u = std::max(Uniform(), 1e-300);
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * pi * Uniform());
  }
};

struct Star {
  double x, y, flux;
};

// Fails the whole program: a half-written sample is worse than none.
void Check(int status, const char* what) {
  if (status == 0)
    return;
  std::fprintf(stderr, "make_sample: %s: ", what);
  fits_report_error(stderr, status);
  std::exit(1);
}

void Key(fitsfile* file, const char* name, const std::string& value, const char* comment) {
  int status = 0;
  fits_write_key_str(file, name, value.c_str(), comment, &status);
  Check(status, name);
}

void Key(fitsfile* file, const char* name, double value, const char* comment) {
  int status = 0;
  fits_write_key_dbl(file, name, value, 6, comment, &status);
  Check(status, name);
}

void WriteImage(fitsfile* file, std::vector<long> axes, std::vector<float>& pixels) {
  int status = 0;
  fits_create_img(file, FLOAT_IMG, static_cast<int>(axes.size()), axes.data(), &status);
  Check(status, "create image");
  if (pixels.empty())
    return;
  fits_write_img(file, TFLOAT, 1, static_cast<LONGLONG>(pixels.size()), pixels.data(), &status);
  Check(status, "write pixels");
}

// Adds a Gaussian point-spread function of total flux at (x, y) to a plane.
void AddStar(std::vector<float>& plane, int width, int height, const Star& star, double sigma) {
  const int reach = static_cast<int>(std::ceil(5 * sigma));
  const double peak = star.flux / (2 * pi * sigma * sigma);
  for (int y = std::max(0, int(star.y) - reach); y <= std::min(height - 1, int(star.y) + reach);
       ++y)
    for (int x = std::max(0, int(star.x) - reach); x <= std::min(width - 1, int(star.x) + reach);
         ++x) {
      double r2 = (x - star.x) * (x - star.x) + (y - star.y) * (y - star.y);
      plane[y * width + x] += static_cast<float>(peak * std::exp(-r2 / (2 * sigma * sigma)));
    }
}

// Few bright stars and many faint ones, as in any real field.
std::vector<Star> MakeStars(Random& random, int count, double width, double height,
                            double faintest) {
  std::vector<Star> stars;
  for (int i = 0; i < count; ++i) {
    double u = std::max(random.Uniform(), 0.003);
    stars.push_back(
        {random.Uniform() * width, random.Uniform() * height, faintest * std::pow(u, -1.5)});
  }
  return stars;
}

void WritePrimary(fitsfile* file) {
  std::vector<float> none;
  WriteImage(file, {}, none);
  Key(file, "ORIGIN", "TolmarFITS make_sample", "Written by the project's sample generator");
  Key(file, "DATE-OBS", "2024-06-11T03:12:00", "Start of the observation (UTC)");
  int status = 0;
  fits_write_comment(file, "A sample with one HDU of every kind the FITS plug-in reads.", &status);
  Check(status, "comment");
}

// The field's middle, about the open cluster M67, and the star field's pixel: 1.8 arcseconds.
constexpr double fieldRa = 132.846, fieldDec = 11.814, fieldStep = 0.0005;

// The galaxy of the star field, in its 0-based pixels.
constexpr double galaxyX = 170.0, galaxyY = 80.0;

// A TAN place about the field's middle for an image whose pixel (x, y),
// counted from 0, lies `west` and `north` degrees from it in the sky's
// plane. Sharing the reference keeps the image's grid rectilinear in world
// coordinates.
void WriteTanAt(fitsfile* file, double x, double y, double west, double north, double step) {
  Key(file, "CTYPE1", "RA---TAN", "Gnomonic projection");
  Key(file, "CTYPE2", "DEC--TAN", "Gnomonic projection");
  Key(file, "CRVAL1", fieldRa, "The field's middle [deg]");
  Key(file, "CRVAL2", fieldDec, "The field's middle [deg]");
  Key(file, "CRPIX1", x + 1 - west / step, "The field's middle in this image's pixels");
  Key(file, "CRPIX2", y + 1 - north / step, "The field's middle in this image's pixels");
  Key(file, "CDELT1", -step, "Degrees per pixel");
  Key(file, "CDELT2", step, "Degrees per pixel");
}

// The star field's place on the sky, about the field's middle, 1.8
// arcseconds a pixel: as the image's keywords, or as the catalog's column
// keywords (TCTYPn, ...), which make its X and Y columns the sky.
void WriteFieldWcs(fitsfile* file, bool columns) {
  const char* const image[] = {"CTYPE", "CRVAL", "CRPIX", "CDELT"};
  const char* const table[] = {"TCTYP", "TCRVL", "TCRPX", "TCDLT"};
  const char* const* names = columns ? table : image;
  const char* const types[] = {"RA---TAN", "DEC--TAN"};
  const double reference[] = {fieldRa, fieldDec}, step[] = {-fieldStep, fieldStep};
  for (int axis = 0; axis < 2; ++axis) {
    const std::string n = std::to_string(axis + 1);
    Key(file, (names[0] + n).c_str(), types[axis], "Gnomonic projection");
    Key(file, (names[1] + n).c_str(), reference[axis], "Sky position of the reference pixel");
    // FITS counts pixels from 1, the catalog's X and Y from 0.
    Key(file, (names[2] + n).c_str(), columns ? 127.5 : 128.5, "Reference pixel");
    Key(file, (names[3] + n).c_str(), step[axis], "Degrees per pixel");
  }
}

// A noisy sky with stars and one small elliptical galaxy.
std::vector<Star> WriteStarField(fitsfile* file) {
  const int size = 256;
  Random random{20240611};
  std::vector<float> sky(size * size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      double dx = (x - galaxyX) / 14.0, dy = (y - galaxyY) / 7.0;
      double u = 0.8 * dx + 0.6 * dy, v = -0.6 * dx + 0.8 * dy;
      double galaxy = 900.0 * std::exp(-std::sqrt(u * u + 2.5 * v * v));
      sky[y * size + x] = static_cast<float>(1000.0 + 0.05 * y + galaxy + 8.0 * random.Normal());
    }
  std::vector<Star> stars = MakeStars(random, 260, size, size, 600.0);
  for (const Star& star : stars)
    AddStar(sky, size, size, star, 1.4);
  WriteImage(file, {size, size}, sky);
  Key(file, "OBJECT", "Star field", "Simulated field with a galaxy");
  Key(file, "BUNIT", "ADU", "Detector counts");
  WriteFieldWcs(file, false);
  return stars;
}

double Smooth(double t) {
  return t * t * (3 - 2 * t);
}

// Value noise: random values on a lattice, smoothly interpolated.
double LatticeNoise(double x, double y, std::uint64_t seed) {
  auto at = [seed](long i, long j) {
    Random cell{seed ^ (static_cast<std::uint64_t>(i) * 73856093ULL) ^
                (static_cast<std::uint64_t>(j) * 19349663ULL)};
    return cell.Uniform();
  };
  long i = static_cast<long>(std::floor(x)), j = static_cast<long>(std::floor(y));
  double fx = Smooth(x - i), fy = Smooth(y - j);
  double bottom = at(i, j) + (at(i + 1, j) - at(i, j)) * fx;
  double top = at(i, j + 1) + (at(i + 1, j + 1) - at(i, j + 1)) * fx;
  return bottom + (top - bottom) * fy;
}

// Fractal sum of octaves: the cloudy texture of a nebula.
double Clouds(double x, double y, std::uint64_t seed) {
  double sum = 0, amplitude = 0.5;
  for (int octave = 0; octave < 6; ++octave, amplitude *= 0.5, x *= 2, y *= 2)
    sum += amplitude * LatticeNoise(x, y, seed + octave);
  return sum / (1 - std::pow(0.5, 6));
}

double Blob(double u, double v, double cu, double cv, double radius) {
  return std::exp(-((u - cu) * (u - cu) + (v - cv) * (v - cv)) / (2 * radius * radius));
}

// Red emission with filaments and a blue reflection cloud beside it.
void NebulaPixel(double u, double v, float rgb[3]) {
  double texture = Clouds(u * 5, v * 5, 11);
  double ridge = std::pow(1 - std::fabs(2 * Clouds(u * 4 + 7, v * 4, 29) - 1), 4);
  double emission = Blob(u, v, 0.42, 0.55, 0.22) * (0.55 * texture + 0.9 * ridge);
  double reflection = Blob(u, v, 0.74, 0.32, 0.13) * (0.4 + 0.8 * texture);
  rgb[0] = static_cast<float>(10 + 235 * emission + 30 * reflection);
  rgb[1] = static_cast<float>(8 + 70 * emission * ridge + 110 * reflection * texture);
  rgb[2] = static_cast<float>(14 + 50 * emission * texture + 220 * reflection);
}

void WriteNebula(fitsfile* file) {
  const int width = 240, height = 160, plane = width * height;
  std::vector<float> pixels(3 * plane);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      float rgb[3];
      NebulaPixel(x / double(width), y / double(height) * height / width * 1.5, rgb);
      for (int c = 0; c < 3; ++c)
        pixels[c * plane + y * width + x] = rgb[c];
    }
  Random random{77};
  for (const Star& star : MakeStars(random, 90, width, height, 40.0))
    for (int c = 0; c < 3; ++c) {
      std::vector<float> layer(pixels.begin() + c * plane, pixels.begin() + (c + 1) * plane);
      AddStar(layer, width, height, star, 0.9);
      std::copy(layer.begin(), layer.end(), pixels.begin() + c * plane);
    }
  WriteImage(file, {width, height, 3}, pixels);
  Key(file, "OBJECT", "Nebula", "Simulated emission and reflection nebula");
  // East of the star field (to the left, north up), a 0.01 degree gap between.
  WriteTanAt(file, (width - 1) / 2.0, (height - 1) / 2.0,
             -(128 * fieldStep + 0.01 + width / 2.0 * fieldStep), 0.0, fieldStep);
}

// A rising continuum with Balmer and forbidden emission lines and a few absorptions.
void WriteSpectrum(fitsfile* file) {
  const int samples = 1000;
  const double start = 4000.0, step = 3.0;
  const double emission[][2] = {{4861, 1.2}, {4959, 0.9}, {5007, 2.6},  {6548, 0.5},
                                {6563, 3.4}, {6583, 1.1}, {6716, 0.45}, {6731, 0.4}};
  const double absorption[][2] = {{4300, 0.25}, {5175, 0.3}, {5890, 0.35}, {5896, 0.3}};
  Random random{5};
  std::vector<float> flux(samples);
  for (int i = 0; i < samples; ++i) {
    double lambda = start + step * i, value = 1.0 + 0.25 * (lambda - start) / 3000.0;
    for (const auto& line : emission)
      value += line[1] * std::exp(-std::pow((lambda - line[0]) / 4.0, 2) / 2);
    for (const auto& line : absorption)
      value -= line[1] * std::exp(-std::pow((lambda - line[0]) / 5.0, 2) / 2);
    flux[i] = static_cast<float>(value + 0.02 * random.Normal());
  }
  WriteImage(file, {samples}, flux);
  Key(file, "OBJECT", "Spectrum", "Simulated emission-line galaxy");
  Key(file, "BUNIT", "1e-17 erg/s/cm2/A", "Flux density");
  Key(file, "CTYPE1", "WAVE", "Wavelength axis");
  Key(file, "CUNIT1", "Angstrom", "Wavelength unit");
  Key(file, "CRVAL1", start, "Wavelength of the first sample [Angstrom]");
  Key(file, "CDELT1", step, "Wavelength step [Angstrom]");
}

// A rotating disk seen in velocity channels; without OBJECT, so it keeps its HDU name.
void WriteCube(fitsfile* file) {
  const int size = 64, channels = 16;
  Random random{99};
  std::vector<float> cube(size * size * channels);
  for (int k = 0; k < channels; ++k)
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        double dx = (x - 31.5) / 24.0, dy = (y - 31.5) / 12.0, r = std::hypot(dx, dy);
        double velocity = dx / std::max(r, 0.15) * std::min(1.0, r * 3),
               channel = -0.8 + k * 1.6 / (channels - 1);
        double line = std::exp(-std::pow((velocity - channel) / 0.3, 2) / 2);
        cube[(k * size + y) * size + x] =
            static_cast<float>(std::exp(-r * 2.2) * line + 0.004 * random.Normal());
      }
  WriteImage(file, {size, size, channels}, cube);
  Key(file, "BUNIT", "Jy/beam", "Brightness per beam");
  // The disk is the star field's galaxy: its middle on the galaxy, its pixels
  // 1.08 arcseconds, so that its scale lengths match the galaxy's.
  const double step = 0.0003;
  WriteTanAt(file, 31.5, 31.5, (galaxyX - 127.5) * fieldStep, (galaxyY - 127.5) * fieldStep, step);
  Key(file, "CTYPE3", "VRAD", "Radial velocity axis");
  Key(file, "CUNIT3", "m/s", "Velocity unit");
  Key(file, "CRVAL3", -200000.0, "Velocity of the first channel [m/s]");
  Key(file, "CRPIX3", 1.0, "The first channel");
  Key(file, "CDELT3", 400000.0 / (channels - 1), "Channel width [m/s]");
}

void WriteCatalog(fitsfile* file, const std::vector<Star>& stars) {
  const char* names[] = {"X", "Y", "FLUX"};
  const char* forms[] = {"1E", "1E", "1E"};
  const char* units[] = {"pixel", "pixel", "ADU"};
  int status = 0;
  fits_create_tbl(file, BINARY_TBL, static_cast<LONGLONG>(stars.size()), 3,
                  const_cast<char**>(names), const_cast<char**>(forms), const_cast<char**>(units),
                  "STARS", &status);
  Check(status, "create table");
  for (int column = 0; column < 3; ++column) {
    std::vector<float> values;
    for (const Star& star : stars)
      values.push_back(static_cast<float>(column == 0 ? star.x : column == 1 ? star.y : star.flux));
    fits_write_col(file, TFLOAT, column + 1, 1, 1, static_cast<LONGLONG>(values.size()),
                   values.data(), &status);
    Check(status, "write column");
  }
  WriteFieldWcs(file, true);
}
// A mosaic camera's exposure: four detectors in a 2 x 2 layout, one sky field
// across them, each with its own background level as detectors differ in gain.
// They share CRVAL and a 30 degree rotation and differ in CRPIX by their place,
// so only world coordinates put them side by side.
void WriteMosaic(fitsfile* file) {
  const int width = 200, height = 160;
  const double angle = 30.0 * pi / 180.0, scale = 1.0 / 3600.0;
  Random random{314159};
  const std::vector<Star> stars = MakeStars(random, 400, 2.0 * width, 2.0 * height, 500.0);
  std::vector<float> none;
  WriteImage(file, {}, none);
  Key(file, "ORIGIN", "TolmarFITS make_sample", "Written by the project's sample generator");
  for (int detector = 0; detector < 4; ++detector) {
    const int column = detector % 2, row = detector / 2;
    std::vector<float> sky(width * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // A spiral galaxy's disk at the middle of the mosaic, across all four.
        const double dx = (x + column * width - width) / 60.0;
        const double dy = (y + row * height - height) / 45.0;
        const double galaxy = 1500.0 * std::exp(-std::sqrt(dx * dx + dy * dy) * 2.0);
        sky[y * width + x] =
            static_cast<float>(800.0 + 60.0 * detector + galaxy + 6.0 * random.Normal());
      }
    for (Star star : stars) {
      star.x -= column * width;
      star.y -= row * height;
      AddStar(sky, width, height, star, 1.6);
    }
    WriteImage(file, {width, height}, sky);
    Key(file, "OBJECT", "Detector " + std::to_string(detector + 1), "One detector of the mosaic");
    Key(file, "BUNIT", "ADU", "Detector counts");
    Key(file, "CTYPE1", "RA---TAN", "Gnomonic projection");
    Key(file, "CTYPE2", "DEC--TAN", "Gnomonic projection");
    Key(file, "CRVAL1", 210.80, "Right ascension of the mosaic's middle [deg]");
    Key(file, "CRVAL2", 54.35, "Declination of the mosaic's middle [deg]");
    Key(file, "CRPIX1", width + 0.5 - column * width, "The mosaic's middle in this detector");
    Key(file, "CRPIX2", height + 0.5 - row * height, "The mosaic's middle in this detector");
    Key(file, "CDELT1", -scale, "One arcsecond a pixel [deg]");
    Key(file, "CDELT2", scale, "One arcsecond a pixel [deg]");
    Key(file, "PC1_1", std::cos(angle), "Rotated by 30 degrees");
    Key(file, "PC1_2", -std::sin(angle), "Rotated by 30 degrees");
    Key(file, "PC2_1", std::sin(angle), "Rotated by 30 degrees");
    Key(file, "PC2_2", std::cos(angle), "Rotated by 30 degrees");
  }
}
} // namespace

// make_sample OUTPUT.fits writes the sample; make_sample --mosaic OUTPUT.fits
// the mosaic exposure.
int main(int argc, char** argv) {
  const bool mosaic = argc == 3 && std::string(argv[1]) == "--mosaic";
  if (argc != 2 && !mosaic) {
    std::fprintf(stderr, "usage: make_sample [--mosaic] OUTPUT.fits\n");
    return 2;
  }
  const std::string path = argv[argc - 1];
  fitsfile* file = nullptr;
  int status = 0;
  // The leading '!' makes CFITSIO replace an older sample.
  fits_create_file(&file, ("!" + path).c_str(), &status);
  Check(status, path.c_str());
  if (mosaic) {
    WriteMosaic(file);
    fits_close_file(file, &status);
    Check(status, "close");
    return 0;
  }
  WritePrimary(file);
  std::vector<Star> stars = WriteStarField(file);
  WriteNebula(file);
  WriteSpectrum(file);
  WriteCube(file);
  WriteCatalog(file, stars);
  fits_close_file(file, &status);
  Check(status, "close");
  return 0;
}

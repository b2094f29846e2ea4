// Writes the fuzzer's seed files into a folder: small valid files of every
// kind the reader publishes, and a few whose headers declare far more data
// than they hold.

#include "FitsFixture.h"
#include "TableFixture.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

using fixture::FitsWriter;

// Rewrites the value of every `keyword` card, so a small valid file can claim any size.
void SetCardValue(const std::string& path, const std::string& keyword, long long value) {
  // A FITS keyword fills the first 8 bytes of its card, so the name is padded to that width.
  // Comparing all 8 bytes keeps NAXIS1 from matching NAXIS10, and because the match starts at the
  // card's first byte, it cannot match ZNAXIS1 either.
  std::string name = keyword;
  name.resize(8, ' ');
  const std::string bytes = fixture::ReadFile(path);
  bool found = false;
  // FITS blocks are 2880 bytes, or 36 cards, so the headers of later extensions stay on the same
  // 80-byte grid and one pass from the start of the file reaches them all. Matches in more than
  // one header are all rewritten.
  for (size_t card = 0; card + 80 <= bytes.size(); card += 80) {
    if (bytes.compare(card, 8, name) != 0 || bytes[card + 8] != '=')
      continue;
    // Twenty digits or blanks plus the terminator. The longest long long takes a sign and 19
    // digits, so the value cannot be cut.
    char field[21];
    std::snprintf(field, sizeof field, "%20lld", value);
    // The value goes over columns 11 to 30, past the 8-byte name and the "= ". The fixed width of
    // 20 overwrites the old number completely and leaves the file's length and any card comment
    // alone.
    fixture::Patch(path, static_cast<long long>(card + 10), field);
    found = true;
  }
  // A keyword that matches nothing is an error; otherwise the seed would silently stay an ordinary
  // valid file.
  if (!found)
    throw std::runtime_error(path + " has no " + keyword + " card");
}

// Compressed images take only pixels of their own type.
void Compressed(const std::string& path, int method, int bitpix, const std::vector<long>& axes) {
  // A compressed image is stored in a binary table, which cannot be the primary HDU, so an empty
  // primary comes first.
  FitsWriter file(path);
  file.Image(8, {});
  int status = 0;
  // The setting belongs to the open file and applies to images created after it, so it has to come
  // between the two Image calls.
  fits_set_compression_type(file.Handle(), method, &status);
  file.Image(bitpix, axes);
  long long count = 1;
  for (long length : axes)
    count *= length;
  // Both buffers are filled and the branch below writes one. Values run 0, 1, 2 up to 999 and
  // repeat; they never go negative, which PLIO needs. The floats rise by 0.25, which is exact in
  // binary.
  std::vector<short> shorts(count);
  std::vector<float> floats(count);
  for (long long i = 0; i < count; ++i) {
    shorts[i] = static_cast<short>(i % 1000);
    floats[i] = static_cast<float>(i) * 0.25f;
  }
  if (bitpix == FLOAT_IMG)
    ffppr(file.Handle(), TFLOAT, 1, count, floats.data(), &status);
  else
    ffppr(file.Handle(), TSHORT, 1, count, shorts.data(), &status);
  // CFITSIO calls return at once when status is already set, so this one check covers the
  // compression setting and the pixel write.
  if (status != 0)
    throw std::runtime_error("cannot write the compressed image of " + path);
}

// CFITSIO gzips a new file whose name ends in .gz as it closes it.
void Gzipped(const std::string& path) {
  fitsfile* file = nullptr;
  int status = 0;
  long axes[] = {8, 8};
  std::vector<double> values = fixture::Ramp(64);
  // The leading "!" makes CFITSIO replace an existing file, so the seeds can be written again into
  // the same folder.
  ffinit(&file, ("!" + path).c_str(), &status);
  ffcrim(file, FLOAT_IMG, 2, axes, &status);
  // Pixels count from 1, and 64 is the whole 8 x 8 image. The doubles are converted to the float
  // type of the image.
  ffpprd(file, 0, 1, 64, values.data(), &status);
  ffclos(file, &status);
  // Tested after the close, since the compression happens there and can fail too.
  if (status != 0)
    throw std::runtime_error("cannot write " + path);
}

// Puts the marker at indices 0, 3, 6 and so on: 20 values get 7 markers, the last at 18. Callers
// pass the same number to PixelsWithNull, and the two must agree for those pixels to be written as
// undefined.
std::vector<double> WithNulls(size_t n, double null) {
  std::vector<double> values = fixture::Ramp(n);
  for (size_t i = 0; i < n; i += 3)
    values[i] = null;
  return values;
}

struct Seed {
  const char* name;
  std::function<void(const std::string&)> write;
};

// Building the list only stores the lambdas; no file is touched until main calls them. It is built
// on the first call, inside main's try block.
const std::vector<Seed>& Seeds() {
  static const std::vector<Seed> seeds = {
      {"bitpix8.fits",
       [](auto& p) {
         FitsWriter(p).Image(8, {4, 3}).Ramp();
       }},
      {"bitpix16.fits",
       [](auto& p) {
         FitsWriter(p).Image(16, {4, 3}).Ramp();
       }},
      {"bitpix32.fits",
       [](auto& p) {
         FitsWriter(p).Image(32, {4, 3}).Ramp();
       }},
      {"bitpix64.fits",
       [](auto& p) {
         FitsWriter(p).Image(64, {4, 3}).Ramp();
       }},
      {"bitpix-32.fits",
       [](auto& p) {
         // A negative BITPIX means IEEE floating point of that many bits, a positive one integers,
         // with 8 being unsigned bytes.
         FitsWriter(p).Image(-32, {4, 3}).Ramp();
       }},
      {"bitpix-64.fits",
       [](auto& p) {
         FitsWriter(p).Image(-64, {4, 3}).Ramp();
       }},
      {"curve-object.fits",
       [](auto& p) {
         FitsWriter(p).Image(-32, {16}).Key("OBJECT", "spectrum").Key("BUNIT", "Jy").Ramp();
       }},
      {"curves-same-shape.fits",
       [](auto& p) { FitsWriter(p).Image(16, {8}).Ramp().Image(16, {8}).Ramp(); }},
      {"cube.fits",
       [](auto& p) {
         FitsWriter(p).Image(-32, {4, 3, 5}).Ramp();
       }},
      {"color.fits",
       [](auto& p) {
         // The last axis has length 3, where cube.fits has 5 planes.
         FitsWriter(p).Image(8, {4, 2, 3}).Ramp();
       }},
      {"color-4d.fits",
       [](auto& p) {
         FitsWriter(p).Image(-32, {3, 2, 3, 2}).Ramp();
       }},
      {"scalar-4d.fits",
       [](auto& p) {
         FitsWriter(p).Image(16, {2, 3, 4, 2}).Ramp();
       }},
      {"scaled-blank.fits",
       [](auto& p) {
         // A stored value v reads as 10 + 2.5 v, so 4 becomes 20. BLANK is compared with the
         // stored integer before scaling: a stored -1 is undefined, not 7.5.
         FitsWriter(p)
             .Image(16, {5, 4})
             .Key("BSCALE", 2.5)
             .Key("BZERO", 10.0)
             .Key("BLANK", -1L)
             .PixelsWithNull(WithNulls(20, -999.0), -999.0);
       }},
      {"float-nan.fits",
       [](auto& p) {
         // BLANK is defined for integer images only; in a float image the undefined pixels are
         // stored as NaN.
         FitsWriter(p).Image(-32, {4, 4}).PixelsWithNull(WithNulls(16, -7.0), -7.0);
       }},
      {"mixed.fits",
       [](auto& p) {
         // Two 6 x 5 images of different pixel types stand on either side of two tables, after a
         // primary without data. The last two images have an axis of length 0, so their headers
         // are valid but they hold no pixels.
         FitsWriter(p)
             .Image(8, {})
             .Key("OBJECT", "primary")
             .Image(-32, {6, 5})
             .Key("BUNIT", "K")
             .Key("OBJECT", "galaxy")
             .Ramp()
             .BinaryTable({"flux", "wave"}, 3)
             .AsciiTable({"a"}, 2)
             .Image(16, {6, 5})
             .Ramp()
             .Image(32, {0, 5})
             .Image(32, {0});
       }},
      {"rice.fits",
       [](auto& p) {
         Compressed(p, RICE_1, 16, {32, 16});
       }},
      {"gzip-tiles.fits",
       [](auto& p) {
         // The one compressed seed with float pixels, so the one that takes the TFLOAT branch of
         // Compressed.
         Compressed(p, GZIP_1, -32, {20, 10});
       }},
      {"hcompress.fits",
       [](auto& p) {
         Compressed(p, HCOMPRESS_1, 16, {16, 16});
       }},
      {"plio.fits",
       [](auto& p) {
         Compressed(p, PLIO_1, 16, {16, 8});
       }},
      {"gzipped.fits.gz", [](auto& p) { Gzipped(p); }},
      // World coordinates: the homography, wcslib per node, distortions, a
      // spectral axis, a curve and a mosaic in one frame.
      {"wcs-tan-rotated.fits",
       [](auto& p) {
         // The matrix columns (-0.001, 0.0005) and (0.0005, 0.001) are perpendicular and equally
         // long: a turn of about 26.6 degrees with square pixels of about 0.0011 degrees, and a
         // negative determinant, as is usual with right ascension growing to the left.
         FitsWriter(p)
             .Image(-32, {6, 5})
             .Key("CTYPE1", "RA---TAN")
             .Key("CTYPE2", "DEC--TAN")
             .Key("CRVAL1", 150.0)
             .Key("CRVAL2", 2.2)
             .Key("CRPIX1", 3.0)
             .Key("CRPIX2", 2.5)
             .Key("CD1_1", -0.001)
             .Key("CD1_2", 0.0005)
             .Key("CD2_1", 0.0005)
             .Key("CD2_2", 0.001)
             .Ramp();
       }},
      {"wcs-sin-cube.fits",
       [](auto& p) {
         // No CRPIX is given, and it defaults to 0, one step before the first pixel. The planes
         // therefore lie at 1.4201, 1.4202 and 1.4203 GHz.
         FitsWriter(p)
             .Image(16, {5, 4, 3})
             .Key("BLANK", 7L)
             .Key("CTYPE1", "RA---SIN")
             .Key("CTYPE2", "DEC--SIN")
             .Key("CTYPE3", "FREQ")
             .Key("CUNIT3", "Hz")
             .Key("CRVAL1", 83.8)
             .Key("CRVAL2", -5.4)
             .Key("CRVAL3", 1.42e9)
             .Key("CDELT1", -0.05)
             .Key("CDELT2", 0.05)
             .Key("CDELT3", 1.0e5)
             .Key("RESTFRQ", 1.420405752e9)
             .Ramp();
       }},
      {"wcs-tpv.fits",
       [](auto& p) {
         // PVi_1 = 1 keeps the linear term and PVi_4 adds a square term. An offset of -0.05
         // degrees on the first axis becomes -0.05 + 0.02 x 0.0025 = -0.04995.
         FitsWriter(p)
             .Image(-32, {6, 5})
             .Key("CTYPE1", "RA---TPV")
             .Key("CTYPE2", "DEC--TPV")
             .Key("CRVAL1", 150.0)
             .Key("CRVAL2", 2.2)
             .Key("CD1_1", -0.01)
             .Key("CD2_2", 0.01)
             .Key("PV1_1", 1.0)
             .Key("PV1_4", 0.02)
             .Key("PV2_1", 1.0)
             .Key("PV2_4", -0.03)
             .Ramp();
       }},
      {"wcs-spectrum.fits",
       [](auto& p) {
         // With CRPIX1 left at 0, pixel 1 lies at 6502.5 Angstrom and pixel 16 at 6540.
         FitsWriter(p)
             .Image(-32, {16})
             .Key("OBJECT", "spectrum")
             .Key("CTYPE1", "WAVE")
             .Key("CUNIT1", "Angstrom")
             .Key("CRVAL1", 6500.0)
             .Key("CDELT1", 2.5)
             .Ramp();
       }},
      {"wcs-mosaic.fits",
       [](auto& p) {
         FitsWriter file(p);
         file.Image(8, {});
         // Both detectors share one reference point, at pixel 4.5 of the first and 0.5 of the
         // second. Pixel 5 of the first would be pixel 1 of the second, so the two 4-pixel images
         // meet without gap or overlap.
         for (int detector = 0; detector < 2; ++detector)
           file.Image(-32, {4, 4})
               .Key("CTYPE1", "RA---TAN")
               .Key("CTYPE2", "DEC--TAN")
               .Key("CRVAL1", 210.0)
               .Key("CRVAL2", 54.0)
               .Key("CRPIX1", 4.5 - 4.0 * detector)
               .Key("CRPIX2", 2.5)
               .Key("CDELT1", -0.01)
               .Key("CDELT2", 0.01)
               .Ramp();
         // Same shape as the detectors but in galactic coordinates, so it does not belong to their
         // frame.
         file.Image(-32, {4, 4})
             .Key("CTYPE1", "GLON-CAR")
             .Key("CTYPE2", "GLAT-CAR")
             .Key("CDELT1", -1.0)
             .Key("CDELT2", 1.0)
             .Ramp();
       }},
      // Headers that declare far more data than the file holds.
      {"declares-100000x100000.fits",
       [](auto& p) {
         // Closed before patching, because SetCardValue reads and edits the file on disk. The
         // header then claims 10^10 floats, 40 GB, over 100 real ones.
         FitsWriter(p).Image(-32, {10, 10}).Ramp().Close();
         SetCardValue(p, "NAXIS1", 100000);
         SetCardValue(p, "NAXIS2", 100000);
       }},
      {"declares-color-100000x100000.fits",
       [](auto& p) {
         FitsWriter(p).Image(8, {4, 4, 3}).Ramp().Close();
         SetCardValue(p, "NAXIS1", 100000);
         SetCardValue(p, "NAXIS2", 100000);
       }},
      {"declares-curve-2000000000.fits",
       [](auto& p) {
         // The length still fits a signed 32-bit integer, but its 4 * 10^9 bytes do not.
         FitsWriter(p).Image(16, {16}).Ramp().Close();
         SetCardValue(p, "NAXIS1", 2000000000);
       }},
      {"declares-extension-100000x100000.fits",
       [](auto& p) {
         // The primary has no axes and so no NAXIS1 card; only the extension's size changes.
         FitsWriter(p).Image(8, {}).Image(-64, {8, 8}).Ramp().Close();
         SetCardValue(p, "NAXIS1", 100000);
         SetCardValue(p, "NAXIS2", 100000);
       }},
      // 2^32 pixels: a product kept in 32 bits wraps to zero.
      {"declares-65536x65536.fits",
       [](auto& p) {
         FitsWriter(p).Image(8, {4, 4}).Ramp().Close();
         SetCardValue(p, "NAXIS1", 65536);
         SetCardValue(p, "NAXIS2", 65536);
       }},
      // Tables with every kind of column, and catalogs by names and by TCTYPn.
      {"table-columns.fits",
       [](auto& p) {
         FitsWriter writer(p);
         writer.Image(8, {});
         // Covers a logical with an undefined entry, an integer with TNULL, unsigned 32-bit values
         // (TZERO 2^31 turns a stored -2^31 into 0), three floats per row, text, and
         // variable-length arrays. V lists 9 values for its 3 rows.
         fixture::WriteTable(writer, BINARY_TBL,
                             {{"L", "1L", {}, {1, 0, fixture::undefined}},
                              {"I", "1I", {{"TNULL", -1}}, {5, fixture::undefined, 7}},
                              {"U", "1J", {{"TZERO", 2147483648.0}}, {0, 1, 2}},
                              {"V", "3E", {}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
                              {"S", "4A", {}, {}},
                              {"P", "1PE(2)", {}, {}}},
                             3, "COLUMNS");
         fixture::WriteTable(
             writer, ASCII_TBL,
             {{"N", "I4", {{"TNULL", 0}}, {1, fixture::undefined}}, {"F", "F8.2", {}, {1.5, 2.5}}},
             2, "ASCII");
       }},
      {"catalog-radec.fits",
       [](auto& p) {
         FitsWriter writer(p);
         writer.Image(-32, {6, 5})
             .Key("CTYPE1", "RA---TAN")
             .Key("CTYPE2", "DEC--TAN")
             .Key("CRVAL1", 150.0)
             .Key("CRVAL2", 2.2)
             .Key("CDELT1", -0.001)
             .Key("CDELT2", 0.001)
             .Ramp();
         // Only the first row is a usable position: the second has no DEC, the third an RA of
         // 1e300 and the fourth a DEC of 95, beyond the pole.
         fixture::ColumnSpec ra = {"RA", "1D", {}, {150.0, 150.001, 1e300, 149.999}};
         ra.texts = {{"TUNIT", "deg"}};
         fixture::WriteTable(writer, BINARY_TBL,
                             {ra,
                              {"DEC", "1E", {}, {2.2, fixture::undefined, 2.2, 95.0}},
                              {"FLUX", "1J", {{"TNULL", 0}}, {1, 2, fixture::undefined, 4}}},
                             4, "SOURCES");
       }},
      {"catalog-pixel-list.fits",
       [](auto& p) {
         FitsWriter writer(p);
         writer.Image(8, {});
         fixture::WriteTable(writer, BINARY_TBL,
                             {{"X", "1E", {}, {1, 512, 1024}}, {"Y", "1E", {}, {1, 512, 1024}}}, 3,
                             "EVENTS");
         // These keys follow WriteTable so that they land in the table's header. The suffixes 1
         // and 2 are column numbers: the event at (512, 512) falls on (83.6, 22.0).
         writer.Key("TCTYP1", "RA---TAN")
             .Key("TCTYP2", "DEC--TAN")
             .Key("TCRVL1", 83.6)
             .Key("TCRVL2", 22.0)
             .Key("TCRPX1", 512.0)
             .Key("TCRPX2", 512.0)
             .Key("TCDLT1", -0.0001)
             .Key("TCDLT2", 0.0001)
             .Key("TCUNI1", "deg");
       }},
      // HEALPix maps: NSIDE 4 a row per 64 pixels, and a partial map that
      // names pixels out of range.
      {"healpix-ring-nside4.fits",
       [](auto& p) {
         FitsWriter writer(p);
         writer.Image(8, {});
         // A HEALPix map has 12 x NSIDE^2 pixels: 12 x 16 = 192, which is 3 rows of 64.
         std::vector<double> values = fixture::Ramp(192);
         // The customary HEALPix value for a pixel without data.
         values[7] = -1.6375e30;
         fixture::WriteTable(writer, BINARY_TBL, {{"SIGNAL", "64E", {}, values}}, 3, "MAP");
         writer.Key("PIXTYPE", "HEALPIX")
             .Key("ORDERING", "RING")
             .Key("NSIDE", 4L)
             .Key("INDXSCHM", "IMPLICIT")
             .Key("COORDSYS", "G");
       }},
      {"healpix-nested-explicit.fits",
       [](auto& p) {
         FitsWriter writer(p);
         writer.Image(8, {});
         // NSIDE 4 allows pixels 0 to 191, so 0 and 191 are the two ends and 192 and -1 lie just
         // outside them.
         fixture::WriteTable(
             writer, BINARY_TBL,
             {{"PIXEL", "1K", {}, {0, 191, 192, -1}}, {"SIGNAL", "1E", {}, {1, 2, 3, 4}}}, 4,
             "PARTIAL");
         writer.Key("PIXTYPE", "HEALPIX")
             .Key("ORDERING", "NESTED")
             .Key("NSIDE", 4L)
             .Key("INDXSCHM", "EXPLICIT")
             .Key("COORDSYS", "C");
       }},
      {"compressed-declares-100000x100000.fits",
       [](auto& p) {
         // ZNAXISn give the size of the image, while NAXISn describe the table that stores it.
         // Changing the former leaves a well-formed table whose tiles cover just 512 of the
         // claimed 10^10 pixels.
         Compressed(p, RICE_1, 16, {32, 16});
         SetCardValue(p, "ZNAXIS1", 100000);
         SetCardValue(p, "ZNAXIS2", 100000);
       }},
  };
  return seeds;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " FOLDER\n";
    return 2;
  }
  const std::string folder = argv[1];
  try {
    // The first seed that throws ends the run with status 1; files written before it stay in the
    // folder.
    for (const Seed& seed : Seeds())
      seed.write(folder + "/" + seed.name);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}

// Block-averaged reads ("Resolution") and pieces ("Piece"): values against
// means computed here from full reads, meshes against the full mesh's nodes.
#include "DebugCapture.h"
#include "FitsFixture.h"

#include <BlockGrid.h>
#include <BlockReader.h>
#include <DBOptionsAttributes.h>
#include <FITSSkyFrame.h>
#include <WcsStructure.h>
#include <WorldMeshPlan.h>
#include <avtDatabaseMetaData.h>
#include <avtFITSFileFormat.h>

#include <gtest/gtest.h>
#include <vtkDataArray.h>
#include <vtkDataSet.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkFloatArray.h>
#include <vtkIntArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkRectilinearGrid.h>
#include <vtkSmartPointer.h>
#include <vtkStructuredGrid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using fixture::DebugCapture;
using fixture::FitsWriter;
using fixture::TempDir;
using fixture::Values;

// Lies well outside what Pattern computes (-50 to 99), so comparing with == finds the undefined
// pixels and cannot hit a real value by chance.
const double sentinel = -77777.0;
// Stands for undefined in the expected values. It equals nothing, itself included, so it has to be
// tested with std::isnan.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Turns name and value pairs into plugin options, all stored as strings. Callers keep the result
// in a named local because the reader's constructor takes its address.
DBOptionsAttributes Options(const std::map<std::string, std::string>& given) {
  DBOptionsAttributes options;
  for (const auto& option : given)
    options.SetString(option.first, option.second);
  return options;
}

// Take adopts the reference the reader hands over without adding another. Building the smart
// pointer straight from the raw pointer would add one and leak the array.
vtkSmartPointer<vtkDataArray> TakeArray(vtkDataArray* array) {
  return vtkSmartPointer<vtkDataArray>::Take(array);
}

// Adopts a mesh as TakeArray adopts an array. Raw pointers got from it by SafeDownCast are
// borrowed, so the smart pointer must outlive them.
vtkSmartPointer<vtkDataSet> TakeMesh(vtkDataSet* mesh) {
  return vtkSmartPointer<vtkDataSet>::Take(mesh);
}

// Bit for bit, NaN equal to any NaN.
void ExpectSame(const std::vector<double>& actual, const std::vector<double>& expected,
                const std::string& what) {
  // The sizes must agree before the loop may index both vectors. An ASSERT leaves only this
  // helper: the calling test records the failure and goes on.
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < actual.size(); ++i) {
    // The expected value picks the check. ASSERT_EQ can never pass for NaN against NaN, while a
    // NaN met where a number is expected does fail in the other branch.
    if (std::isnan(expected[i]))
      ASSERT_TRUE(std::isnan(actual[i])) << what << ": value " << i << " is " << actual[i];
    else
      ASSERT_EQ(actual[i], expected[i]) << what << ": value " << i;
  }
}

// The block means of `full` (NaN where undefined), an image of `lengths`
// repeated `outer` times, as the test reckons them: each block's defined
// pixels summed in double in file order, the mean rounded once to float.
std::vector<double> BlockMeans(const std::vector<double>& full, const std::array<long, 3>& lengths,
                               long outer, const std::array<long, 3>& factors, double undefined) {
  // Block counts round up, so a partial block at the end of an axis counts: 13 pixels by 2 give
  // (13 + 1) / 2 = 7 blocks, and 13 by 20 give 32 / 20 = 1.
  std::array<long, 3> blocks;
  for (int a = 0; a < 3; ++a)
    blocks[a] = (lengths[a] + factors[a] - 1) / factors[a];
  // Filled with x fastest, then y, z and the outer index, the order in which the tests expect the
  // reader's array.
  std::vector<double> means;
  for (long p = 0; p < outer; ++p)
    for (long k = 0; k < blocks[2]; ++k)
      for (long j = 0; j < blocks[1]; ++j)
        for (long i = 0; i < blocks[0]; ++i) {
          double sum = 0.0;
          long count = 0;
          // The upper bounds are clipped to the axis. With 13 pixels and a factor of 2, block 6
          // would cover 12 and 13 but takes pixel 12 alone; without std::min the index would run
          // into the next row or past the end.
          for (long z = k * factors[2]; z < std::min((k + 1) * factors[2], lengths[2]); ++z)
            for (long y = j * factors[1]; y < std::min((j + 1) * factors[1], lengths[1]); ++y)
              for (long x = i * factors[0]; x < std::min((i + 1) * factors[0], lengths[0]); ++x) {
                // The flat position of pixel (x, y, z) in outer image p. For lengths 9, 8, 5,
                // pixel (1, 2, 3) of image 1 is at ((5 + 3) * 8 + 2) * 9 + 1 = 595.
                const double v = full[static_cast<size_t>(
                    ((p * lengths[2] + z) * lengths[1] + y) * lengths[0] + x)];
                // Undefined pixels count neither in the sum nor in the divisor, so a block of 8
                // with 2 defined pixels is divided by 2.
                if (!std::isnan(v)) {
                  sum += v;
                  ++count;
                }
              }
          // A block without defined pixels gets the caller's value and avoids 0 / 0. Other means
          // pass through float and back to double, so they can be compared exactly with the
          // reader's values widened to double.
          means.push_back(count == 0 ? undefined
                                     : static_cast<double>(static_cast<float>(sum / count)));
        }
  return means;
}

// Pixel values with many -1.0s among them, undefined (`sentinel`) at every
// seventh pixel and over the whole corner x, y, z < 7, so that the first
// block of any factor up to 7 has no defined pixel.
std::vector<double> Pattern(const std::array<long, 3>& lengths, long outer, bool integer,
                            bool unsignedBytes) {
  // Grows by one value per pixel, and its size serves as the running pixel number below.
  std::vector<double> values;
  for (long p = 0; p < outer; ++p)
    for (long z = 0; z < lengths[2]; ++z)
      for (long y = 0; y < lengths[1]; ++y)
        for (long x = 0; x < lengths[0]; ++x) {
          // Runs on over the outer images, so the pattern does not start afresh in each of them.
          const long i = static_cast<long>(values.size());
          // 37 and 101 share no factor, so the remainder passes through all of 0 to 100 before it
          // repeats. The result spans -50 to 50, or -1 to 99 for bytes, where a BZERO of -1 lets
          // the stored values be 0 to 100.
          double v = static_cast<double>((i * 37) % 101) - (unsignedBytes ? 1 : 50);
          // Quarters are exact in float and double, so storing them loses nothing. -1.0 still
          // turns up, from a base value of -4.
          if (!integer)
            v *= 0.25;
          // The corner is tested within each outer image, so a fourth axis gets an undefined first
          // block in each of its images. In a plane z is always 0, and the 7 by 7 corner is
          // undefined.
          if (i % 7 == 3 || (x < 7 && y < 7 && z < 7))
            v = sentinel;
          values.push_back(v);
        }
  return values;
}

// One file layout with one "Resolution" setting, and the factors the reader is expected to make of
// it.
struct BlockCase {
  const char* label;
  int bitpix;
  std::vector<long> axes;
  // Option text as a user gives it: one number for all the image axes, or a list with one number
  // per axis.
  const char* resolution;
  // The factors that should take effect, which can differ from the text: "4,4,4" on a plane gives
  // 4, 4, 1.
  std::array<long, 3> factors;
  // Chooses what undefined blocks become: NaN when true, otherwise -1.0, a value that defined
  // pixels have as well.
  bool nanOption;
  // Written to the header only when one of them differs from these defaults.
  double bscale = 1.0, bzero = 0.0;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// the type. Without it a failing case would be printed as raw bytes.
void PrintTo(const BlockCase& c, std::ostream* out) {
  *out << c.label;
}

// Carries the parameter and no state; each case builds its own directory and file.
class BlockedValues : public testing::TestWithParam<BlockCase> {};

// Reads one file twice, whole and in blocks. The whole read, averaged by BlockMeans, gives the
// expected values, so the test checks the averaging and not how single pixels are decoded.
TEST_P(BlockedValues, AreTheMeansOfTheDefinedPixelsOfEachBlock) {
  const BlockCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("blocked.fits");
  std::array<long, 3> lengths{{1, 1, 1}};
  long outer = 1;
  // The first three axes become lengths and later ones multiply into outer: {9, 8, 5, 2} gives
  // lengths 9, 8, 5 and outer 2. Missing axes stay at 1.
  for (size_t a = 0; a < c.axes.size(); ++a)
    (a < 3 ? lengths[a] : outer) *= c.axes[a];
  {
    // The inner scope ends the writer's life before the readers open the file.
    FitsWriter writer(path);
    writer.Image(c.bitpix, c.axes);
    if (c.bscale != 1.0 || c.bzero != 0.0)
      writer.Key("BSCALE", c.bscale).Key("BZERO", c.bzero);
    // BLANK applies to integer images; floating point images mark undefined pixels with NaN. A
    // byte cannot hold -999, so bytes use 255, above the 0 to 100 that the pattern stores.
    if (c.bitpix > 0)
      writer.Key("BLANK", c.bitpix == 8 ? 255L : -999L);
    writer.PixelsWithNull(Pattern(lengths, outer, c.bitpix > 0, c.bitpix == 8), sentinel);
  }
  // The reference read must ask for NaN. With -1.0 the undefined pixels could not be told from the
  // real -1.0s, and BlockMeans would average them in.
  const DBOptionsAttributes fullOptions = Options({{"Undefined pixels", "NaN"}});
  avtFITSFileFormat fullReader(path.c_str(), &fullOptions);
  const std::vector<double> full = Values(TakeArray(fullReader.GetVar("hdu1")));
  // Guards the test itself: without undefined pixels in the file, the handling of them would go
  // untested.
  ASSERT_GT(std::count_if(full.begin(), full.end(), [](double v) { return std::isnan(v); }), 0);
  // There must be defined -1.0 pixels too. Under the "-1.0" option, a reader that recognised
  // undefined pixels by that value would drop these from its means and fail the comparison.
  ASSERT_GT(std::count(full.begin(), full.end(), -1.0), 0);

  const DBOptionsAttributes options =
      Options({{"Resolution", c.resolution}, {"Undefined pixels", c.nanOption ? "NaN" : "-1.0"}});
  avtFITSFileFormat reader(path.c_str(), &options);
  const std::vector<double> expected =
      BlockMeans(full, lengths, outer, c.factors, c.nanOption ? nan : -1.0);
  ExpectSame(Values(TakeArray(reader.GetVar("hdu1"))), expected, c.label);

  // The mesh has one zone per block, its nodes on the block edges.
  const auto meshSet = TakeMesh(
      reader.GetMesh(("image" + std::to_string(c.axes[0]) + "x" + std::to_string(c.axes[1]) +
                      (c.axes.size() > 2 ? "x" + std::to_string(c.axes[2]) : "") +
                      (c.axes.size() > 3 ? "x" + std::to_string(c.axes[3]) : ""))
                         .c_str()));
  // Borrowed from meshSet; the result is null if the mesh is of another type.
  auto* mesh = vtkRectilinearGrid::SafeDownCast(meshSet);
  ASSERT_NE(mesh, nullptr);
  vtkDataArray* coordinates[3] = {mesh->GetXCoordinates(), mesh->GetYCoordinates(),
                                  mesh->GetZCoordinates()};
  // For a plane the x and y nodes are checked, and two block factors are expected instead of
  // three.
  const int meshAxes = c.axes.size() == 2 ? 2 : 3;
  for (int a = 0; a < meshAxes; ++a) {
    std::vector<double> edges;
    // The last edge is the axis length, not a multiple of the factor: 13 pixels by 4 give the
    // nodes 0, 4, 8, 12 and 13, so the last zone is one pixel wide.
    for (long e = 0; e < lengths[a]; e += c.factors[a])
      edges.push_back(static_cast<double>(e));
    edges.push_back(static_cast<double>(lengths[a]));
    ExpectSame(Values(coordinates[a]), edges, std::string(c.label) + " axis " + std::to_string(a));
  }
  // The mesh spans three axes at most, and the values of a fourth follow one another on the same
  // zones. For 9 x 8 x 5 x 2 by 2 that is 5 * 4 * 3 = 60 cells and 120 values.
  EXPECT_EQ(mesh->GetNumberOfCells() * outer, static_cast<vtkIdType>(expected.size()));
  auto* factors = vtkIntArray::SafeDownCast(mesh->GetFieldData()->GetArray("BlockFactors"));
  ASSERT_NE(factors, nullptr);
  ASSERT_EQ(factors->GetNumberOfValues(), meshAxes);
  for (int a = 0; a < meshAxes; ++a)
    EXPECT_EQ(factors->GetValue(a), c.factors[a]);
}

// 13 and 11 are prime, so factors from 2 to 7 leave a partial last block on both axes. The 9 comes
// out even for 3 alone among them.
const std::vector<long> cube{13, 11, 9};

// The label becomes the end of the test name, so it must be unique in the suite and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Resolution, BlockedValues,
    testing::Values(
        BlockCase{"Bytes", 8, cube, "2", {{2, 2, 2}}, false, 1.0, -1.0},
        BlockCase{"ShortsNaN", 16, cube, "3", {{3, 3, 3}}, true},
        BlockCase{"ScaledShorts", 16, cube, "4", {{4, 4, 4}}, false, 0.5, 3.0},
        BlockCase{"Ints", 32, cube, "5,6,7", {{5, 6, 7}}, false},
        BlockCase{"Floats", -32, cube, "6", {{6, 6, 6}}, true},
        BlockCase{"Doubles", -64, cube, "7", {{7, 7, 7}}, false},
        BlockCase{"FactorOneAlongX", -32, cube, "1,2,3", {{1, 2, 3}}, false},
        BlockCase{"OnlyAlongTheSpectralAxis", -32, cube, "1,1,4", {{1, 1, 4}}, true},
        BlockCase{"FactorsPastTheAxes", 16, cube, "20", {{20, 20, 20}}, false},
        BlockCase{"Plane", -32, {25, 17}, "3,2", {{3, 2, 1}}, false},
        BlockCase{"PlaneIgnoresAThirdFactor", 32, {25, 17}, "4,4,4", {{4, 4, 1}}, true},
        // The fourth axis rides along whole.
        BlockCase{"FourAxes", -32, {9, 8, 5, 2}, "2", {{2, 2, 2}}, false},
        // Large enough for workers and the direct path.
        BlockCase{"LargeFloats", -32, {700, 500, 4}, "3,4,2", {{3, 4, 2}}, true},
        BlockCase{"LargeShorts", 16, {1031, 517}, "7", {{7, 7, 1}}, false},
        // Block rows too large to hold whole keep column sums over passes;
        // rows longer than a worker's buffer are summed in pieces.
        BlockCase{"LargeBlocksInPasses", -32, {700, 500, 4}, "3,100,4", {{3, 100, 4}}, true},
        BlockCase{"TallBlocksInPasses", 16, {300, 200, 40}, "2,30,40", {{2, 30, 40}}, false},
        BlockCase{"RowsLongerThanABuffer", -32, {70001, 5}, "4,2", {{4, 2, 1}}, true},
        BlockCase{"LongRowsInPasses", -32, {70001, 9}, "3,4", {{3, 4, 1}}, true}),
    [](const testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.label); });

// Every source of pixels gives the same blocks: the direct path, a handle
// per worker (compressed tiles), and the reader's handle alone.
TEST(BlockReader, EverySourceGivesTheSameBlocks) {
  // The same integer image is stored plain and tile-compressed. The sums of these small integers
  // are exact in double, so the order in which workers add them cannot change a mean.
  TempDir dir;
  const std::array<long, 3> lengths{{600, 450, 4}};
  const std::vector<double> values = Pattern(lengths, 1, true, false);
  const std::string plain = dir.File("plain.fits"), tiled = dir.File("tiled.fits");
  FitsWriter(plain).Image(32, {600, 450, 4}).Key("BLANK", -999L).PixelsWithNull(values, sentinel);
  {
    FitsWriter writer(tiled);
    // A compressed image is kept in a binary table extension and cannot be the primary array. The
    // empty primary written here puts it in HDU 2.
    writer.Image(8, {});
    int status = 0;
    // Tiles hold 16 whole rows of one plane. Blocks are 3 rows by 3 planes, and 16 is not a
    // multiple of 3, so some blocks take their pixels from several tiles.
    long axes[3] = {600, 450, 4}, tile[3] = {600, 16, 1};
    // CFITSIO routines do nothing when status is already nonzero on entry, so the one check after
    // the three calls catches a failure in any of them.
    fits_set_compression_type(writer.Handle(), RICE_1, &status);
    fits_set_tile_dim(writer.Handle(), 3, tile, &status);
    ffcrim(writer.Handle(), LONG_IMG, 3, axes, &status);
    ASSERT_EQ(status, 0);
    writer.Key("BLANK", -999L).PixelsWithNull(values, sentinel);
  }
  // The reference is the pattern in memory rather than a read of either file, with NaN in place of
  // the sentinel because BlockMeans skips NaN alone.
  std::vector<double> full(values);
  for (double& v : full)
    if (v == sentinel)
      v = nan;
  // Blocks of 5 x 3 x 3 make 120 x 150 x 2 = 36000 values; the second plane of blocks holds image
  // plane 3 alone.
  BlockGrid grid({{600, 450, 4}}, 1);
  grid.Block({{5, 3, 3}});
  const std::vector<double> expected = BlockMeans(full, lengths, 1, {{5, 3, 3}}, nan);

  // workers is what the BlockReader is asked for, while direct is the answer expected from it, not
  // a switch that sets its path.
  struct Source {
    const char* label;
    std::string path;
    int hdu;
    int workers;
    bool direct;
  } sources[] = {{"direct on workers", plain, 1, 4, true},
                 {"direct alone", plain, 1, 1, true},
                 {"tiles on workers", tiled, 2, 4, false},
                 {"tiles on the reader's handle", tiled, 2, 1, false}};
  for (const Source& source : sources) {
    fitsfile* handle = nullptr;
    int status = 0, type = 0;
    ASSERT_EQ(ffopen(&handle, source.path.c_str(), READONLY, &status), 0);
    // HDU numbers start at 1: the plain image is the primary array, the tiled one is the second
    // HDU.
    ffmahd(handle, source.hdu, &type, &status);
    BlockReader reader(handle, source.workers);
    reader.SetUndefinedValue(std::numeric_limits<float>::quiet_NaN());
    // The caller provides the output buffer, which has to be sized from the grid before ReadValues
    // fills it.
    std::vector<float> blocks(static_cast<size_t>(grid.ValueCount()));
    EXPECT_EQ(reader.ReadValues(grid, blocks.data()), 0) << source.label;
    // Checks that the reader took the path the label names. Equal values alone would not show that
    // each path was exercised.
    EXPECT_EQ(reader.Direct(), source.direct) << source.label;
    // Compares more than one worker with more than one asked for, without insisting on exactly
    // four.
    EXPECT_EQ(reader.Workers() > 1, source.workers > 1) << source.label;
    ExpectSame(std::vector<double>(blocks.begin(), blocks.end()), expected, source.label);
    ffclos(handle, &status);
  }
}

// Floats read straight from the file are converted as CFITSIO converts them:
// NaN and infinities undefined, denormals 0; plain and scaled alike. (Values
// whose sums are exact in double, so that any order of adding gives them.)
TEST(BlockReader, FloatsFromTheFileConvertAsCfitsioConvertsThem) {
  // The reference is CFITSIO's own float read of the same file, so the direct path has to agree
  // with the library pixel by pixel before averaging.
  TempDir dir;
  const std::array<long, 3> lengths{{600, 450, 4}};
  std::vector<double> values = Pattern(lengths, 1, false, false);
  const double inf = std::numeric_limits<double>::infinity();
  // 1e-40 and 1e-44 are below the smallest normal float, about 1.2e-38. The two large values are
  // powers of two, so their sums with quarters stay exact in double.
  const double specials[] = {nan, inf, -inf, 1e-40, -0.0, 1048576.0, -65536.0, 1e-44};
  // Replaces all sentinels, which is why the file can be written without a null value below. 8 and
  // 11 share no factor, so the i % 11 rule reaches all eight specials: i = 16 takes NaN, i = 27
  // takes 1e-40.
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i] == sentinel || i % 11 == 5)
      values[i] = specials[i % std::size(specials)];
  // Whole blocks of denormals, whose means are 0.
  for (long y = 0; y < 12; ++y)
    for (long x = 20; x < 40; ++x)
      values[static_cast<size_t>(y * lengths[0] + x)] = 1e-40;
  // With a scale of 1 the keyword is left out and the pixels are plain; with 2 they need scaling
  // on reading.
  for (const double bscale : {1.0, 2.0}) {
    const std::string path = dir.File("floats" + std::to_string(bscale) + ".fits");
    {
      FitsWriter writer(path);
      writer.Image(-32, {600, 450, 4});
      if (bscale != 1.0)
        writer.Key("BSCALE", bscale);
      writer.Pixels(values);
    }
    fitsfile* handle = nullptr;
    int status = 0, anyNull = 0;
    ASSERT_EQ(ffopen(&handle, path.c_str(), READONLY, &status), 0);
    std::vector<float> serial(values.size());
    float nullValue = std::numeric_limits<float>::quiet_NaN();
    // Reads the whole image in one call on a single handle, from element 1 as CFITSIO counts.
    // Undefined pixels come back as NaN, the form BlockMeans skips.
    ffgpv(handle, TFLOAT, 1, static_cast<LONGLONG>(serial.size()), &nullValue, serial.data(),
          &anyNull, &status);
    ASSERT_EQ(status, 0);
    const std::vector<double> full(serial.begin(), serial.end());
    // The denormal patch lies in plane 0 alone. Blocks one plane deep fall wholly inside it, while
    // blocks three planes deep mix it with ordinary pixels of planes 1 and 2.
    for (const std::array<long, 3> factors : {std::array<long, 3>{{5, 3, 3}}, {{4, 4, 1}}}) {
      BlockGrid grid({{600, 450, 4}}, 1);
      grid.Block({{factors[0], factors[1], factors[2]}});
      const std::vector<double> expected = BlockMeans(full, lengths, 1, factors, nan);
      // One and several workers are held to the same expected values, on the same open handle.
      for (const int workers : {1, 4}) {
        const std::string label = "BSCALE " + std::to_string(bscale) + ", blocks " +
                                  std::to_string(factors[0]) + "x" + std::to_string(factors[1]) +
                                  "x" + std::to_string(factors[2]) + ", " +
                                  std::to_string(workers) + " workers";
        BlockReader reader(handle, workers);
        reader.SetUndefinedValue(std::numeric_limits<float>::quiet_NaN());
        std::vector<float> blocks(static_cast<size_t>(grid.ValueCount()));
        EXPECT_EQ(reader.ReadValues(grid, blocks.data()), 0) << label;
        // The plain float image has to take the direct path in all these runs, or the conversion
        // under test would be CFITSIO's own.
        EXPECT_TRUE(reader.Direct()) << label;
        ExpectSame(std::vector<double>(blocks.begin(), blocks.end()), expected, label);
      }
    }
    ffclos(handle, &status);
  }
}

TEST(BlockedValues, ColorImagesAverageEachChannel) {
  // The third axis holds the three colour channels, so averaging may run along x and y but never
  // across planes.
  TempDir dir;
  const std::string path = dir.File("rgb.fits");
  const std::array<long, 3> lengths{{11, 8, 3}};
  FitsWriter(path)
      .Image(16, {11, 8, 3})
      .Key("BLANK", -999L)
      .Key("OBJECT", "rgb")
      .PixelsWithNull(Pattern(lengths, 1, true, false), sentinel);
  // The full read gives the channels as three planes one after another, which lets BlockMeans
  // treat them as an ordinary cube.
  const DBOptionsAttributes fullOptions = Options({{"Undefined pixels", "NaN"}});
  avtFITSFileFormat fullReader(path.c_str(), &fullOptions);
  const std::vector<double> full = Values(TakeArray(fullReader.GetVar("rgb")));
  for (const bool nanOption : {false, true}) {
    // A third factor would mix the channels; it is not applied.
    const DBOptionsAttributes options =
        Options({{"Resolution", "3,2,3"}, {"Undefined pixels", nanOption ? "NaN" : "-1.0"}});
    avtFITSFileFormat reader(path.c_str(), &options);
    // The third factor is 1 here although the option says 3. 11 x 8 pixels by 3 and 2 give 4 x 4
    // blocks per channel, 48 means in all.
    const std::vector<double> planes =
        BlockMeans(full, lengths, 1, {{3, 2, 1}}, nanOption ? nan : -1.0);
    // One tuple per block of the image: 48 / 3 = 16.
    const size_t tuples = planes.size() / 3;
    std::vector<double> expected;
    // Turns planes into tuples: colour t takes value t of each of the three planes, then an opaque
    // alpha of 255. All three channels must therefore use the same blocks.
    for (size_t t = 0; t < tuples; ++t)
      expected.insert(expected.end(),
                      {planes[t], planes[tuples + t], planes[2 * tuples + t], 255.0});
    ExpectSame(Values(TakeArray(reader.GetVectorVar("rgb"))), expected, "colors");
    // The scalar read keeps the channels as planes, while the vector read above interleaves them.
    ExpectSame(Values(TakeArray(reader.GetVar("rgb"))), planes, "planes");
    const auto mesh = TakeMesh(reader.GetMesh("image11x8x3"));
    // The mesh covers one image, not one per channel, so its cells match the tuples and not the 48
    // values.
    EXPECT_EQ(mesh->GetNumberOfCells(), static_cast<vtkIdType>(tuples));
  }
}

TEST(BlockedValues, CurvesAverageNSamples) {
  TempDir dir;
  const std::string path = dir.File("curve.fits");
  // 23 samples by 4 make six blocks, the last of which holds samples 20 to 22.
  std::vector<double> samples(23);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = i % 5 == 1 ? sentinel : 0.5 * static_cast<double>(i) - 2.0;
  // Empties the whole last block, which must then come out as undefined although it is also a
  // partial one.
  samples[20] = samples[21] = samples[22] = sentinel;
  FitsWriter(path).Image(-32, {23}).Key("OBJECT", "line").PixelsWithNull(samples, sentinel);
  // No "Undefined pixels" option is given, so the -1.0 expected below also checks the default.
  const DBOptionsAttributes options = Options({{"Resolution", "4"}});
  avtFITSFileFormat reader(path.c_str(), &options);
  std::vector<double> expected, centres;
  for (size_t first = 0; first < samples.size(); first += 4) {
    double sum = 0.0;
    int count = 0;
    const size_t end = std::min(first + 4, samples.size());
    for (size_t i = first; i < end; ++i)
      if (samples[i] != sentinel)
        sum += samples[i], ++count;
    expected.push_back(count ? static_cast<double>(static_cast<float>(sum / count)) : -1.0);
    // A curve has a point per block, placed midway between the first and last sample in it:
    // samples 4 to 7 give 5.5, and the short block 20 to 22 gives 21. Image meshes put nodes on
    // the block edges instead.
    centres.push_back(0.5 * static_cast<double>(first + end - 1));
  }
  // Makes sure the data did produce an undefined block before the reader's values are compared.
  ASSERT_EQ(expected.back(), -1.0);
  ExpectSame(Values(TakeArray(reader.GetVar("line"))), expected, "values");
  const auto meshSet = TakeMesh(reader.GetMesh("line"));
  auto* mesh = vtkRectilinearGrid::SafeDownCast(meshSet);
  ASSERT_NE(mesh, nullptr);
  // The curve's mesh carries the values too, as point scalars, and they must match what GetVar
  // returns.
  ExpectSame(Values(mesh->GetPointData()->GetScalars()), expected, "mesh values");
  ExpectSame(Values(mesh->GetXCoordinates()), centres, "sample positions");
}

// In world coordinates a block of samples sits at the world coordinate of
// its centre: where that is a sample, exactly the full curve's.
TEST(BlockedValues, WorldCurvesPlaceABlockAtItsCentre) {
  // The factor is 3 because an odd block has a sample at its centre, which allows an exact
  // comparison with the unblocked curve.
  TempDir dir;
  const std::string path = dir.File("spectrum.fits");
  FitsWriter(path)
      .Image(-32, {23})
      .Key("OBJECT", "line")
      .Key("CTYPE1", "WAVE")
      .Key("CUNIT1", "m")
      .Key("CRVAL1", 5e-7)
      .Key("CDELT1", 1e-9)
      .Key("CRPIX1", 1.0)
      .Ramp();
  const DBOptionsAttributes fullOptions = Options({{"Coordinates", "World"}});
  avtFITSFileFormat fullReader(path.c_str(), &fullOptions);
  const auto fullSet = TakeMesh(fullReader.GetMesh("line"));
  const std::vector<double> full =
      Values(vtkRectilinearGrid::SafeDownCast(fullSet)->GetXCoordinates());
  ASSERT_EQ(full.size(), 23u);
  const DBOptionsAttributes options = Options({{"Coordinates", "World"}, {"Resolution", "3"}});
  avtFITSFileFormat reader(path.c_str(), &options);
  const auto meshSet = TakeMesh(reader.GetMesh("line"));
  const std::vector<double> blocked =
      Values(vtkRectilinearGrid::SafeDownCast(meshSet)->GetXCoordinates());
  // 23 samples by 3 give seven full blocks and one of two samples.
  ASSERT_EQ(blocked.size(), 8u);
  // Block b covers samples 3b to 3b + 2, with sample 3b + 1 in the middle: block 2 must sit where
  // sample 7 does. The loop stops before the last, shorter block.
  for (size_t b = 0; b + 1 < blocked.size(); ++b)
    EXPECT_EQ(blocked[b], full[3 * b + 1]) << "block " << b;
  // The last block holds samples 21 and 22.
  EXPECT_GT(blocked.back(), full[21]);
  // The centre of samples 21 and 22 is at 21.5, where there is no sample. CDELT1 is positive, so
  // its wavelength must lie strictly between the two.
  EXPECT_LT(blocked.back(), full[22]);
}

// "Fit": the smallest factor alike on every axis longer than 1 whose array
// fits in "Largest array (MB)", found here by trying them in turn.
TEST(BlockedValues, FitPicksTheSmallestFactorThatFits) {
  TempDir dir;
  const std::string path = dir.File("fit.fits");
  const std::vector<long> axes{200, 150, 1, 10};
  FitsWriter(path).Image(-32, {200, 150, 1, 10}).Ramp();
  struct FitCase {
    // The option text and the same limit in bytes, with a megabyte taken as 1,000,000 bytes.
    const char* megabytes;
    double bytes;
  } cases[] = {{"0.1", 1e5}, {"0.01", 1e4}, {"0.0015", 1.5e3}, {"2", 2e6}};
  for (const FitCase& c : cases) {
    long factor = 1;
    // Size of the float array for a factor f, with block counts rounded up. The fourth axis of 10
    // is never reduced. f = 3 gives 67 * 50 * 10 * 4 = 134000 bytes, f = 4 gives 50 * 38 * 10 * 4
    // = 76000.
    const auto bytes = [&](long f) {
      return static_cast<double>((200 + f - 1) / f) * ((150 + f - 1) / f) * 10 * 4;
    };
    // The size never grows with the factor, so the first one that fits is the smallest. The four
    // limits lead to 4, 12, 30 and 1.
    while (bytes(factor) > c.bytes)
      ++factor;
    const DBOptionsAttributes options =
        Options({{"Resolution", "Fit"}, {"Largest array (MB)", c.megabytes}});
    avtFITSFileFormat reader(path.c_str(), &options);
    // Has to exist before GetVar is called, so that the message naming the blocks is captured.
    DebugCapture log;
    const auto values = TakeArray(reader.GetVar("hdu1"));
    EXPECT_LE(values->GetNumberOfTuples() * 4, c.bytes) << c.megabytes;
    // Fitting the limit is not enough, since a needlessly large factor would fit too. The size
    // must be that of the smallest factor.
    EXPECT_EQ(static_cast<double>(values->GetNumberOfTuples() * 4), bytes(factor)) << c.megabytes;
    const auto mesh = TakeMesh(reader.GetMesh("image200x150x1x10"));
    // When the image fits as it is, the mesh must carry no BlockFactors array, and there is no
    // block message to look for.
    if (factor == 1) {
      EXPECT_EQ(mesh->GetFieldData()->GetArray("BlockFactors"), nullptr);
      continue;
    }
    auto* factors = vtkIntArray::SafeDownCast(mesh->GetFieldData()->GetArray("BlockFactors"));
    ASSERT_NE(factors, nullptr) << c.megabytes;
    // The axis of one pixel keeps its factor of 1.
    EXPECT_EQ(factors->GetValue(0), factor);
    EXPECT_EQ(factors->GetValue(1), factor);
    EXPECT_EQ(factors->GetValue(2), 1);
    const std::string line = "avtFITSFileFormat::GetVar: hdu1: blocks of " +
                             std::to_string(factor) + " x " + std::to_string(factor) + " x 1";
    EXPECT_NE(log.Text().find(line), std::string::npos) << log.Text();
  }
}

// --- World coordinates ------------------------------------------------------

struct WorldBlockCase {
  const char* label;
  const char* projection;
  double rotation; // degrees; 0 keeps a TAN mesh rectilinear
  // The mesh type expected: a structured grid when true, a rectilinear one when false. The test
  // branches on it.
  bool curvilinear;
};

void PrintTo(const WorldBlockCase& c, std::ostream* out) {
  *out << c.label;
}

// A cube on the sky with a velocity axis.
void WriteSkyCube(const std::string& path, const char* projection, double rotation,
                  const std::vector<long>& axes) {
  FitsWriter writer(path);
  // The pixel values do not matter to the mesh tests; the ramp merely fills the image.
  writer.Image(-32, axes).Ramp();
  // The rotation goes into the CD matrix below at 0.01 degrees per pixel. At 0 the sine is 0 and
  // the cross terms vanish, so each sky axis depends on one pixel axis in the linear step.
  const double c = std::cos(rotation * M_PI / 180.0), s = std::sin(rotation * M_PI / 180.0);
  writer.Key("CTYPE1", std::string("RA---") + projection)
      .Key("CTYPE2", std::string("DEC--") + projection)
      .Key("CRVAL1", 150.0)
      .Key("CRVAL2", 30.0)
      .Key("CRPIX1", 10.5)
      .Key("CRPIX2", 7.0)
      .Key("CD1_1", -0.01 * c)
      .Key("CD1_2", 0.01 * s)
      .Key("CD2_1", 0.01 * s)
      .Key("CD2_2", 0.01 * c);
  // A plane gets the two sky axes alone; keywords for a third axis would describe one the image
  // does not have.
  if (axes.size() > 2)
    writer.Key("CTYPE3", "VRAD")
        .Key("CUNIT3", "m/s")
        .Key("CRVAL3", 1000.0)
        .Key("CRPIX3", 1.0)
        .Key("CD3_3", 2500.0);
}

class BlockedWorldNodes : public testing::TestWithParam<WorldBlockCase> {};

// Each node of a blocked mesh is the full mesh's node at the same pixel
// position, to the last bit.
TEST_P(BlockedWorldNodes, AreTheFullMeshsNodesAtTheSamePixels) {
  const WorldBlockCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("sky.fits");
  // None of the lengths is a multiple of its factor below, so the last block is partial on all
  // three axes.
  const std::array<long, 3> lengths{{23, 17, 10}};
  WriteSkyCube(path, c.projection, c.rotation, {23, 17, 10});
  // World meshes carry the HDU's name after the image size, as the coordinates come from that HDU.
  const std::string mesh = "image23x17x10_hdu1";
  const DBOptionsAttributes fullOptions = Options({{"Coordinates", "World"}});
  avtFITSFileFormat fullReader(path.c_str(), &fullOptions);
  const auto full = TakeMesh(fullReader.GetMesh(mesh.c_str()));
  const std::array<long, 3> factors{{4, 3, 6}};
  const DBOptionsAttributes options = Options({{"Coordinates", "World"}, {"Resolution", "4,3,6"}});
  avtFITSFileFormat reader(path.c_str(), &options);
  const auto blocked = TakeMesh(reader.GetMesh(mesh.c_str()));
  // Pixel positions of the blocked nodes: 0, 4, 8, 12, 16, 20, 23 along x, 0, 3, 6, 9, 12, 15, 17
  // along y and 0, 6, 10 along z.
  std::array<std::vector<long>, 3> nodes;
  for (int a = 0; a < 3; ++a) {
    for (long e = 0; e < lengths[a]; e += factors[a])
      nodes[a].push_back(e);
    nodes[a].push_back(lengths[a]);
  }
  if (c.curvilinear) {
    auto* fullGrid = vtkStructuredGrid::SafeDownCast(full);
    auto* grid = vtkStructuredGrid::SafeDownCast(blocked);
    ASSERT_NE(fullGrid, nullptr);
    ASSERT_NE(grid, nullptr);
    int dims[3];
    grid->GetDimensions(dims);
    for (int a = 0; a < 3; ++a)
      ASSERT_EQ(dims[a], static_cast<int>(nodes[a].size()));
    for (size_t k = 0; k < nodes[2].size(); ++k)
      for (size_t j = 0; j < nodes[1].size(); ++j)
        for (size_t i = 0; i < nodes[0].size(); ++i) {
          double p[3], q[3];
          grid->GetPoint(static_cast<vtkIdType>((k * nodes[1].size() + j) * nodes[0].size() + i),
                         p);
          // The full mesh has 24 x 18 x 11 nodes, x fastest. Blocked node (1, 1, 1) is pixel
          // corner (4, 3, 6), so it is compared with point (6 * 18 + 3) * 24 + 4 = 2668.
          fullGrid->GetPoint(
              static_cast<vtkIdType>(
                  (nodes[2][k] * (lengths[1] + 1) + nodes[1][j]) * (lengths[0] + 1) + nodes[0][i]),
              q);
          // Compares the bytes of all three coordinates, p being a true array. Unlike ==, this
          // tells 0.0 from -0.0.
          ASSERT_EQ(std::memcmp(p, q, sizeof p), 0)
              << c.label << " node " << i << "," << j << "," << k;
        }
  } else {
    auto* fullGrid = vtkRectilinearGrid::SafeDownCast(full);
    auto* grid = vtkRectilinearGrid::SafeDownCast(blocked);
    ASSERT_NE(fullGrid, nullptr);
    ASSERT_NE(grid, nullptr);
    // A rectilinear mesh stores one list of nodes per axis, so the axes are compared one by one
    // instead of point by point.
    vtkDataArray* fullAxes[3] = {fullGrid->GetXCoordinates(), fullGrid->GetYCoordinates(),
                                 fullGrid->GetZCoordinates()};
    vtkDataArray* axes[3] = {grid->GetXCoordinates(), grid->GetYCoordinates(),
                             grid->GetZCoordinates()};
    for (int a = 0; a < 3; ++a) {
      ASSERT_EQ(axes[a]->GetNumberOfTuples(), static_cast<vtkIdType>(nodes[a].size()));
      for (size_t n = 0; n < nodes[a].size(); ++n) {
        const double p = axes[a]->GetComponent(static_cast<vtkIdType>(n), 0);
        const double q = fullAxes[a]->GetComponent(nodes[a][n], 0);
        ASSERT_EQ(std::memcmp(&p, &q, sizeof p), 0) << c.label << " axis " << a << " node " << n;
      }
    }
  }
  // The frame stays, and the factors join it.
  EXPECT_NE(blocked->GetFieldData()->GetArray("SkyReference"), nullptr);
  // Checked for both mesh types, since the two branches look at coordinates alone.
  EXPECT_NE(blocked->GetFieldData()->GetArray("BlockFactors"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Resolution, BlockedWorldNodes,
                         testing::Values(WorldBlockCase{"SinThroughWcslib", "SIN", 0.0, true},
                                         WorldBlockCase{"RotatedTanHomography", "TAN", 20.0, true},
                                         WorldBlockCase{"AlignedTanRectilinear", "TAN", 0.0,
                                                        false}),
                         [](const testing::TestParamInfo<WorldBlockCase>& info) {
                           return std::string(info.param.label);
                         });

// A cube's mesh maps one plane's sky and its spectral nodes once where the
// sky does not depend on the spectral axis: every node still gets the bits
// that mapping its row node by node gives it. A sky tilted along the
// spectral axis is mapped row by row, and checked the same way.
struct SkyOnceCase {
  const char* label;
  const char* projection;
  double rotation;
  const char* spectralType;
  // Adds a share of the spectral pixel position to the first sky axis. The test expects the sky to
  // count as apart from the spectrum exactly when this is 0.
  double skewAlongSpectrum; // PC1_3; not 0: the sky moves from plane to plane
};

void PrintTo(const SkyOnceCase& c, std::ostream* out) {
  *out << c.label;
}

class SkyOnce : public testing::TestWithParam<SkyOnceCase> {};

// Rebuilds the reader's mapping plan from the header, maps it row by row with MapLine, and
// compares the rows with the mesh the reader made.
TEST_P(SkyOnce, NodesAreBitForBitThoseOfTheirRows) {
  const SkyOnceCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("cube.fits");
  // 31 x 22 x 12 pixels give 32 x 23 x 13 nodes, the numbers behind the offsets below.
  const std::vector<long> axes{31, 22, 12};
  {
    FitsWriter writer(path);
    writer.Image(-32, axes).Ramp();
    const double cosine = std::cos(c.rotation * M_PI / 180.0);
    const double sine = std::sin(c.rotation * M_PI / 180.0);
    writer.Key("CTYPE1", std::string("RA---") + c.projection)
        .Key("CTYPE2", std::string("DEC--") + c.projection)
        .Key("CTYPE3", c.spectralType)
        .Key("CRVAL1", 83.6)
        .Key("CRVAL2", -5.4)
        .Key("CRPIX1", 12.0)
        .Key("CRPIX2", 9.5)
        .Key("CRPIX3", 3.0)
        .Key("CDELT1", -0.02)
        .Key("CDELT2", 0.02)
        .Key("PC1_1", cosine)
        .Key("PC1_2", sine)
        .Key("PC2_1", -sine)
        .Key("PC2_2", cosine)
        .Key("PC1_3", c.skewAlongSpectrum)
        .Key("RESTFRQ", 1.42040575e9);
    // Compared as a std::string, because == on two character pointers would compare addresses. The
    // frequency axis runs downwards, the velocity axes upwards.
    if (std::string(c.spectralType) == "FREQ")
      writer.Key("CRVAL3", 1.4204e9).Key("CDELT3", -2.5e5).Key("CUNIT3", "Hz");
    else
      writer.Key("CRVAL3", 1500.0).Key("CDELT3", 800.0).Key("CUNIT3", "m/s");
  }
  const DBOptionsAttributes options = Options({{"Coordinates", "World"}});
  avtFITSFileFormat reader(path.c_str(), &options);
  const auto meshSet = TakeMesh(reader.GetMesh("image31x22x12_hdu1"));
  auto* mesh = vtkStructuredGrid::SafeDownCast(meshSet);
  ASSERT_NE(mesh, nullptr);

  // The same plan as the reader's, mapped row by row.
  fitsfile* handle = nullptr;
  int status = 0;
  ASSERT_EQ(ffopen(&handle, path.c_str(), READONLY, &status), 0);
  std::string reason;
  // The header text is read while the handle is open. The parsed structure is used after the file
  // is closed, so it must not depend on the handle.
  const auto wcs = WcsStructure::ParsePrimary(WcsStructure::HeaderText(handle), axes, reason);
  ffclos(handle, &status);
  ASSERT_NE(wcs, nullptr) << reason;
  std::optional<FITSSkyFrame> frame;
  std::int64_t checkBudget = WorldMeshPlan::CheckBudget(0);
  // Given the same three axes and pixel counts as the image, so its rows line up with the rows of
  // the mesh.
  const auto plan = WorldMeshPlan::Make(wcs->Subimage(3, reason), {31, 22, 12}, frame, std::nullopt,
                                        1.0, checkBudget, reason);
  ASSERT_NE(plan, nullptr) << reason;
  // Shows that the cases cover both kinds of sky. If all counted as apart, the skewed cases would
  // no longer test the row by row mapping.
  EXPECT_EQ(plan->SkyApartFromSpectrum(), c.skewAlongSpectrum == 0.0);
  // MapLine is handed this copy rather than the structure the plan holds.
  const auto own = plan->Wcs().Copy();
  WorldMeshPlan::Scratch scratch;
  // One row of 32 nodes with three coordinates each, overwritten for each row.
  std::vector<double> row(32 * 3);
  // Borrowed from the mesh, which has to store its points as doubles for the cast to succeed and
  // the byte comparison to make sense.
  const double* points = vtkDoubleArray::SafeDownCast(mesh->GetPoints()->GetData())->GetPointer(0);
  // Both loops include the upper bound, as an axis has one more node than it has pixels.
  for (std::int64_t k = 0; k <= 12; ++k)
    for (std::int64_t j = 0; j <= 22; ++j) {
      plan->MapLine(own.get(), 0, {{0, j, k}}, row.data(), scratch);
      // Row j of plane k starts 3 * 32 * (k * 23 + j) doubles into the points: row 2 of plane 1 at
      // 96 * 25 = 2400.
      ASSERT_EQ(
          std::memcmp(row.data(), points + 3 * 32 * (k * 23 + j), row.size() * sizeof(double)), 0)
          << c.label << " row " << j << " of plane " << k;
    }
}

// Four cases have a sky apart from the spectrum and two a skewed one, with SIN and TAN in both
// groups.
INSTANTIATE_TEST_SUITE_P(
    WorldMesh, SkyOnce,
    testing::Values(SkyOnceCase{"SinRadioVelocity", "SIN", 15.0, "VRAD", 0.0},
                    SkyOnceCase{"SinFrequency", "SIN", 0.0, "FREQ", 0.0},
                    SkyOnceCase{"ZenithalEqualArea", "ZEA", 30.0, "VOPT", 0.0},
                    SkyOnceCase{"TanHomography", "TAN", 25.0, "VRAD", 0.0},
                    SkyOnceCase{"SinSkewedAlongTheSpectrum", "SIN", 15.0, "VRAD", 1e-3},
                    SkyOnceCase{"TanSkewedAlongTheSpectrum", "TAN", 25.0, "VRAD", 1e-3}),
    [](const testing::TestParamInfo<SkyOnceCase>& info) { return std::string(info.param.label); });

// --- Pieces -----------------------------------------------------------------

// The node coordinates of a mesh along one axis, or of every node.
std::vector<double> NodeValues(vtkDataSet* mesh) {
  std::vector<double> values;
  // A rectilinear mesh yields its x, y and z lists one after another, not one entry per point.
  // Only the other form, three numbers per point with x fastest, can be cut into layers by the
  // caller.
  if (auto* grid = vtkRectilinearGrid::SafeDownCast(mesh)) {
    for (vtkDataArray* axis :
         {grid->GetXCoordinates(), grid->GetYCoordinates(), grid->GetZCoordinates()}) {
      const std::vector<double> own = Values(axis);
      values.insert(values.end(), own.begin(), own.end());
    }
    return values;
  }
  for (vtkIdType p = 0; p < mesh->GetNumberOfPoints(); ++p) {
    double point[3];
    mesh->GetPoint(p, point);
    values.insert(values.end(), point, point + 3);
  }
  return values;
}

struct PieceCase {
  const char* label;
  std::vector<long> axes;
  // Used for the whole read as it stands, and for the pieces with "Piece" added.
  std::map<std::string, std::string> options;
  const char* variable;
  // Makes the test write an image without sky keywords and read it through GetVectorVar, with four
  // components per cell.
  bool color;
  const char* projection = "SIN";
  double rotation = 10.0; // degrees; 0 with TAN keeps a world mesh rectilinear
};

void PrintTo(const PieceCase& c, std::ostream* out) {
  *out << c.label;
}

class Pieces : public testing::TestWithParam<PieceCase> {};

// The pieces' values laid end to end are the whole read's; their meshes are
// slabs of the whole mesh that share their boundary nodes; pieces past the
// last plane are empty.
TEST_P(Pieces, LaidEndToEndAreTheWholeRead) {
  // Reads the file once whole, then cut into several numbers of pieces, with a new reader for each
  // piece. nextNode and previous carry the position and the last mesh from one piece to the next.
  const PieceCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("pieces.fits");
  if (c.color) {
    FitsWriter(path).Image(-32, c.axes).Key("OBJECT", "rgb").Ramp();
  } else {
    WriteSkyCube(path, c.projection, c.rotation, c.axes);
  }
  std::string meshName = "image";
  for (size_t a = 0; a < c.axes.size(); ++a)
    meshName += (a ? "x" : "") + std::to_string(c.axes[a]);
  // The option is set only to "World" in these cases, so its presence is enough to tell.
  const bool world = c.options.count("Coordinates") != 0;
  if (world)
    meshName += "_hdu1";
  const DBOptionsAttributes wholeOptions = Options(c.options);
  avtFITSFileFormat whole(path.c_str(), &wholeOptions);
  // Shared by the whole read and the pieces, so both go through the same call and can be compared
  // directly.
  const auto read = [&](avtFITSFileFormat& reader) {
    return Values(TakeArray(c.color ? reader.GetVectorVar(c.variable) : reader.GetVar(c.variable)));
  };
  const std::vector<double> wholeValues = read(whole);
  const auto wholeMesh = TakeMesh(whole.GetMesh(meshName.c_str()));
  // Makes sure the case tests the mesh type it is meant to, since the comparisons below differ
  // between the two.
  if (world) {
    ASSERT_EQ(vtkRectilinearGrid::SafeDownCast(wholeMesh) != nullptr, c.rotation == 0.0) << c.label;
  }
  int wholeDims[3];
  if (auto* grid = vtkRectilinearGrid::SafeDownCast(wholeMesh))
    grid->GetDimensions(wholeDims);
  else
    vtkStructuredGrid::SafeDownCast(wholeMesh)->GetDimensions(wholeDims);
  // The axis the pieces divide, the slowest of the mesh: z for a cube, y for a plane or a colour
  // image, whose third axis is channels. Being outermost in the values too, its pieces can simply
  // be joined.
  const int slow = c.axes.size() == 2 || c.color ? 1 : 2;
  // Zones along that axis after averaging, so blocks count and not pixels: 11 planes by 4 give 3.
  const long planes = wholeDims[slow] - 1;

  // Covers a single piece, uneven splits, one plane per piece, and three pieces more than there
  // are planes.
  for (const long count : {1L, 2L, 3L, planes, planes + 3}) {
    std::vector<double> joined;
    // The node layer of the whole mesh at which the next piece must begin.
    long nextNode = 0;
    vtkSmartPointer<vtkDataSet> previous;
    for (long index = 0; index < count; ++index) {
      std::map<std::string, std::string> given = c.options;
      // Pieces are numbered from 0, so "2/3" is the last of three.
      given["Piece"] = std::to_string(index) + "/" + std::to_string(count);
      const DBOptionsAttributes options = Options(given);
      avtFITSFileFormat reader(path.c_str(), &options);
      const std::vector<double> values = read(reader);
      // Empty pieces pass through here as well, and must add nothing for the joined values to
      // match.
      joined.insert(joined.end(), values.begin(), values.end());
      const auto mesh = TakeMesh(reader.GetMesh(meshName.c_str()));
      const std::string what = std::string(c.label) + " piece " + given["Piece"];
      const vtkIdType components = c.color ? 4 : 1;
      // Values and mesh of a piece must describe the same cells, also in an empty piece, where
      // both counts are 0.
      ASSERT_EQ(mesh->GetNumberOfCells() * components, static_cast<vtkIdType>(values.size()))
          << what;
      // With more pieces than planes, the first pieces take one plane each and the rest get none.
      // They leave nextNode and previous alone.
      if (index >= planes) {
        EXPECT_EQ(mesh->GetNumberOfPoints(), 0) << what;
        continue;
      }
      int dims[3];
      if (auto* grid = vtkRectilinearGrid::SafeDownCast(mesh))
        grid->GetDimensions(dims);
      else
        vtkStructuredGrid::SafeDownCast(mesh)->GetDimensions(dims);
      // The same nodes as the whole mesh's slab from nextNode on.
      const std::vector<double> nodes = NodeValues(mesh), wholeNodes = NodeValues(wholeMesh);
      if (auto* grid = vtkRectilinearGrid::SafeDownCast(mesh)) {
        vtkDataArray* axes[3] = {grid->GetXCoordinates(), grid->GetYCoordinates(),
                                 grid->GetZCoordinates()};
        auto* wholeGrid = vtkRectilinearGrid::SafeDownCast(wholeMesh);
        vtkDataArray* wholeAxes[3] = {wholeGrid->GetXCoordinates(), wholeGrid->GetYCoordinates(),
                                      wholeGrid->GetZCoordinates()};
        for (vtkIdType n = 0; n < dims[slow]; ++n)
          ASSERT_EQ(axes[slow]->GetComponent(n, 0), wholeAxes[slow]->GetComponent(nextNode + n, 0))
              << what;
      } else {
        // Doubles in one layer of nodes across the slow axis: a whole x-y sheet in a cube, a
        // single row in a plane. A blocked plane of 12 pixels by 2 has 7 nodes per row, so 21
        // doubles.
        const size_t layer = static_cast<size_t>(dims[0]) * (slow == 2 ? dims[1] : 1) * 3;
        // The piece's points run on without a gap from layer nextNode of the whole mesh, so one
        // offset serves them all.
        for (size_t v = 0; v < nodes.size(); ++v)
          ASSERT_EQ(nodes[v], wholeNodes[static_cast<size_t>(nextNode) * layer + v]) << what;
      }
      // Neighbours share the boundary nodes.
      if (previous) {
        const std::vector<double> before = NodeValues(previous);
        if (vtkRectilinearGrid::SafeDownCast(mesh)) {
          auto* a = vtkRectilinearGrid::SafeDownCast(previous);
          auto* b = vtkRectilinearGrid::SafeDownCast(mesh);
          vtkDataArray* last = slow == 1 ? a->GetYCoordinates() : a->GetZCoordinates();
          vtkDataArray* first = slow == 1 ? b->GetYCoordinates() : b->GetZCoordinates();
          EXPECT_EQ(last->GetComponent(last->GetNumberOfTuples() - 1, 0), first->GetComponent(0, 0))
              << what;
        } else {
          const size_t layer = static_cast<size_t>(dims[0]) * (slow == 2 ? dims[1] : 1) * 3;
          // The last layer of the previous piece must equal the first layer of this one, value for
          // value.
          EXPECT_TRUE(
              std::equal(before.end() - static_cast<long>(layer), before.end(), nodes.begin()))
              << what;
        }
      }
      // Moves on by the zones, not the nodes, because the last layer is also the next piece's
      // first. A piece of 3 planes has 4 layers and advances by 3.
      nextNode += dims[slow] - 1;
      // The smart pointer keeps this mesh alive after the iteration that read it has ended.
      previous = mesh;
    }
    ExpectSame(joined, wholeValues, std::string(c.label) + " in " + std::to_string(count));
    // The slabs must add up to the whole axis; a missing or doubled plane would show here.
    EXPECT_EQ(nextNode, planes) << c.label;
  }
}

// Pixel and world meshes, rectilinear and curvilinear, with and without blocks, cut along z or
// along y.
INSTANTIATE_TEST_SUITE_P(
    Piece, Pieces,
    testing::Values(
        PieceCase{"PixelCube", {9, 7, 6}, {}, "hdu1", false},
        PieceCase{"BlockedCube", {9, 7, 11}, {{"Resolution", "2,3,4"}}, "hdu1", false},
        PieceCase{"Plane", {9, 13}, {{"Undefined pixels", "NaN"}}, "hdu1", false},
        PieceCase{"WorldCube", {9, 7, 6}, {{"Coordinates", "World"}}, "hdu1", false},
        PieceCase{"BlockedWorldCube",
                  {9, 7, 11},
                  {{"Coordinates", "World"}, {"Resolution", "3"}},
                  "hdu1",
                  false},
        PieceCase{"BlockedWorldPlane",
                  {12, 9},
                  {{"Coordinates", "World"}, {"Resolution", "2,2"}},
                  "hdu1",
                  false},
        PieceCase{"ColorRows", {6, 9, 3}, {{"Resolution", "2"}}, "rgb", true},
        PieceCase{"BlockedRectilinearWorldCube",
                  {9, 7, 11},
                  {{"Coordinates", "World"}, {"Resolution", "2,2,3"}, {"Undefined pixels", "NaN"}},
                  "hdu1",
                  false,
                  "TAN",
                  0.0}),
    [](const testing::TestParamInfo<PieceCase>& info) { return std::string(info.param.label); });

// Curves are not divided among the pieces: the first one returns all of the data and the others
// return empty arrays and meshes.
TEST(Pieces, CurvesAndTablesComeWholeInTheFirstPieceAlone) {
  TempDir dir;
  const std::string path = dir.File("curve.fits");
  FitsWriter writer(path);
  writer.Image(-32, {12}).Key("OBJECT", "line").Ramp();
  writer.BinaryTable({"flux"}, 5);
  // The writer stays in scope to the end of the test, so it is closed explicitly before the
  // readers open the file.
  writer.Close();
  for (const char* piece : {"0/3", "1/3", "2/3"}) {
    const DBOptionsAttributes options =
        Options({{"Piece", piece}, {"Tables", "Read"}, {"Resolution", "2"}});
    avtFITSFileFormat reader(path.c_str(), &options);
    avtDatabaseMetaData md;
    reader.FillDatabaseMetaData(&md);
    // The image curve and the table column are listed for all pieces, including those that will
    // return no data for them.
    ASSERT_EQ(md.GetNumCurves(), 2) << piece;
    const bool first = std::string(piece) == "0/3";
    for (int c = 0; c < md.GetNumCurves(); ++c) {
      const std::string name = md.GetCurves(c).name;
      const auto values = TakeArray(reader.GetVar(name.c_str()));
      const auto mesh = TakeMesh(reader.GetMesh(name.c_str()));
      // The 12 samples are averaged by 2 into 6, but the 5 table rows stay 5: the resolution does
      // not apply to tables. Pieces after the first expect 0 for both.
      const vtkIdType expected = !first ? 0 : name == "line" ? 6 : 5;
      EXPECT_EQ(values->GetNumberOfTuples(), expected) << piece << " " << name;
      EXPECT_EQ(mesh->GetNumberOfPoints(), expected) << piece << " " << name;
    }
  }
}

} // namespace

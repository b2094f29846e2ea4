// Reads split into bands against one serial ffgpv of the same file, bit for
// bit, and how a band that fails leaves the read to the reader's own handle.
#include "FitsFixture.h"
#include "PlainHandle.h"

#include <BandReader.h>
#include <InvalidVariableException.h>
#include <PlainFitsFile.h>
#include <avtFITSFileFormat.h>

#include <gtest/gtest.h>
#include <vtkDataArray.h>
#include <vtkDataSet.h>
#include <vtkFloatArray.h>
#include <vtkSMPTools.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using fixture::FitsWriter;
using fixture::OpenAt;
using fixture::TempDir;

const double undefined = -77777.0;
// Small enough that the fixtures below split into many bands.
const std::int64_t smallBand = 1000;

// What every read was before bands: one ffgpv on a handle of its own.
std::vector<float> SerialValues(const std::string& path, int hdu, std::int64_t count) {
  const FitsHandle handle = OpenAt(path, hdu);
  std::vector<float> values(static_cast<size_t>(count));
  int status = 0, anyNull = 0;
  float nullValue = -1.0f;
  ffgpv(handle.get(), TFLOAT, 1, count, &nullValue, values.data(), &anyNull, &status);
  EXPECT_EQ(status, 0);
  return values;
}

std::vector<float> SerialColors(const std::string& path, int hdu, std::int64_t planeSize) {
  const std::vector<float> planes = SerialValues(path, hdu, 3 * planeSize);
  std::vector<float> tuples;
  for (std::int64_t p = 0; p < planeSize; ++p)
    tuples.insert(tuples.end(),
                  {planes[p], planes[planeSize + p], planes[2 * planeSize + p], 255.0f});
  return tuples;
}

bool SameBits(const std::vector<float>& a, const float* b) {
  return std::memcmp(a.data(), b, a.size() * sizeof(float)) == 0;
}

// Stored values spread over the type's range, every `blankEvery`-th undefined.
std::vector<double> Physical(int bitpix, double bscale, double bzero, std::int64_t count,
                             int blankEvery) {
  std::vector<double> values(static_cast<size_t>(count));
  std::uint64_t state = 88172645463325252ull;
  for (std::int64_t i = 0; i < count; ++i) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    double stored = 0;
    switch (bitpix) {
    case 8:
      stored = static_cast<double>(state % 255);
      break;
    case 16:
      stored = static_cast<double>(state % 65535) - 32767;
      break;
    case 32:
      stored = static_cast<double>(state % 4294967295ull) - 2147483647.0;
      break;
    case 64:
      stored = static_cast<double>(static_cast<std::int64_t>(state >> 11) - (1ll << 52));
      break;
    default:
      stored = static_cast<double>(state % 2000001) * 0.37 - 370000.0;
    }
    values[i] = blankEvery > 0 && i % blankEvery == 3 ? undefined : bzero + bscale * stored;
  }
  return values;
}

struct BandCase {
  const char* label;
  int bitpix;
  std::vector<long> axes;
  double bscale, bzero;
  // 0 for a plain image; else the algorithm, with its tiles.
  int compression;
  std::vector<long> tiles;
  bool colors;
  int blankEvery;
  // Bands with more workers than the image can be split into.
  int bandsWithManyWorkers;
};

void PrintTo(const BandCase& c, std::ostream* out) {
  *out << c.label;
}

std::int64_t Count(const std::vector<long>& axes, size_t first) {
  std::int64_t count = 1;
  for (size_t i = 0; i < first; ++i)
    count *= axes[i];
  return count;
}

// Writes the case's image as HDU 1, or, compressed, as HDU 2 behind an empty
// primary; returns the HDU.
int WriteCase(const BandCase& c, const std::string& path) {
  const std::int64_t count = Count(c.axes, c.axes.size());
  FitsWriter writer(path);
  if (c.compression == 0) {
    writer.Image(c.bitpix, c.axes);
    if (c.bscale != 1.0 || c.bzero != 0.0)
      writer.Key("BSCALE", c.bscale).Key("BZERO", c.bzero);
    if (c.blankEvery > 0 && c.bitpix > 0)
      writer.Key("BLANK", c.bitpix == 8 ? 255L : -32768L);
    writer.PixelsWithNull(Physical(c.bitpix, c.bscale, c.bzero, count, c.blankEvery), undefined);
    writer.Close();
    return 1;
  }
  int status = 0;
  std::vector<long> tiles(c.tiles);
  fits_set_compression_type(writer.Handle(), c.compression, &status);
  fits_set_tile_dim(writer.Handle(), static_cast<int>(tiles.size()), tiles.data(), &status);
  if (status != 0)
    throw std::runtime_error("cannot set the compression");
  writer.Image(c.bitpix, c.axes);
  // CFITSIO compresses only values of the image's own type.
  const std::vector<double> values = Physical(c.bitpix, 1, 0, count, 0);
  if (c.bitpix == 16) {
    std::vector<short> stored(values.begin(), values.end());
    ffppr(writer.Handle(), TSHORT, 1, count, stored.data(), &status);
  } else if (c.bitpix == 32) {
    std::vector<int> stored(values.begin(), values.end());
    // PLIO is for masks: runs of small values. (CFITSIO's PLIO writer
    // overruns its buffer on noise.)
    if (c.compression == PLIO_1)
      for (size_t i = 0; i < stored.size(); ++i)
        stored[i] = static_cast<int>(i / 37 % 1000);
    ffppr(writer.Handle(), TINT, 1, count, stored.data(), &status);
  } else {
    std::vector<float> stored(values.begin(), values.end());
    ffppr(writer.Handle(), TFLOAT, 1, count, stored.data(), &status);
  }
  if (status != 0)
    throw std::runtime_error("cannot write the compressed pixels");
  writer.Close();
  return 2;
}

class BandRead : public testing::TestWithParam<std::tuple<BandCase, int>> {};

TEST_P(BandRead, EqualsOneSerialReadBitForBit) {
  const BandCase& c = std::get<0>(GetParam());
  const int workers = std::get<1>(GetParam());
  TempDir dir;
  const std::string path = dir.File("bands.fits");
  const int hdu = WriteCase(c, path);
  const FitsHandle handle = OpenAt(path, hdu);
  BandReader bands(path, handle.get(), workers, smallBand);

  const std::int64_t planeSize = Count(c.axes, 2);
  const std::vector<float> expected = c.colors
                                          ? SerialColors(path, hdu, planeSize)
                                          : SerialValues(path, hdu, Count(c.axes, c.axes.size()));
  std::vector<float> read(expected.size(), 12345.0f);
  ASSERT_EQ(c.colors ? bands.ReadColors(planeSize, read.data())
                     : bands.ReadValues(static_cast<std::int64_t>(read.size()), read.data()),
            0);
  EXPECT_TRUE(SameBits(expected, read.data()));
  const int expectedBands = workers == 1 ? 1 : std::min(workers, c.bandsWithManyWorkers);
  EXPECT_EQ(bands.Bands(), expectedBands);
  // Tile-compressed images are CFITSIO's to decompress.
  EXPECT_EQ(bands.Direct(), c.compression == 0);
}

const BandCase bandCases[] = {
    {"Byte", 8, {997, 13}, 1, 0, 0, {}, false, 0, 12},
    {"SignedByteBlank", 8, {997, 13}, 1, -128, 0, {}, false, 17, 12},
    {"ShortBlank", 16, {997, 13}, 1, 0, 0, {}, false, 29, 12},
    {"UnsignedShort", 16, {997, 13}, 1, 32768, 0, {}, false, 0, 12},
    {"ScaledShort", 16, {997, 13}, 0.5, 10, 0, {}, false, 0, 12},
    {"Int", 32, {997, 13}, 1, 0, 0, {}, false, 0, 12},
    {"UnsignedInt", 32, {997, 13}, 1, 2147483648.0, 0, {}, false, 0, 12},
    {"LongLong", 64, {997, 13}, 1, 0, 0, {}, false, 0, 12},
    {"UnsignedLongLong", 64, {997, 13}, 1, 9223372036854775808.0, 0, {}, false, 0, 12},
    {"FloatNaN", -32, {997, 13}, 1, 0, 0, {}, false, 31, 12},
    {"ScaledFloat", -32, {997, 13}, 2, -3, 0, {}, false, 0, 12},
    {"DoubleNaN", -64, {997, 13}, 1, 0, 0, {}, false, 37, 12},
    {"OneRow", -32, {12345, 1}, 1, 0, 0, {}, false, 0, 12},
    {"FourAxisCube", 16, {17, 11, 5, 7}, 1, 0, 0, {}, false, 0, 6},
    // Tiles of several rows: bands end on whole tile rows.
    {"Rice", 16, {301, 70}, 1, 0, RICE_1, {301, 7}, false, 0, 10},
    {"Gzip", 32, {301, 70}, 1, 0, GZIP_1, {301, 5}, false, 0, 14},
    {"Hcompress", 16, {300, 64}, 1, 0, HCOMPRESS_1, {300, 16}, false, 0, 4},
    {"Plio", 32, {301, 70}, 1, 0, PLIO_1, {301, 3}, false, 0, 21},
    {"QuantizedFloat", -32, {301, 70}, 1, 0, RICE_1, {301, 10}, false, 0, 7},
    // A cube's bands follow its last axis, in whole tiles along it.
    {"RiceCube", 16, {40, 30, 9}, 1, 0, RICE_1, {40, 30, 2}, false, 0, 5},
    {"Color", 8, {301, 207, 3}, 1, 0, 0, {}, true, 0, 61},
    {"ColorFloatNaN", -32, {211, 50, 3}, 1, 0, 0, {}, true, 13, 10},
    {"ColorFourAxes", 16, {101, 97, 3, 2}, 1, 32768, 0, {}, true, 0, 9},
    {"ColorFiveAxes", -32, {64, 40, 3, 2, 2}, 1, 0, 0, {}, true, 0, 2},
    {"RiceColor", 16, {120, 90, 3}, 1, 0, RICE_1, {120, 4, 1}, true, 0, 10},
    // A tile that spans the planes would be decompressed once per plane.
    {"RiceColorTilesAcrossPlanes", 16, {120, 90, 3}, 1, 0, RICE_1, {120, 10, 3}, true, 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, BandRead,
                         testing::Combine(testing::ValuesIn(bandCases), testing::Values(1, 2, 64)),
                         [](const testing::TestParamInfo<std::tuple<BandCase, int>>& info) {
                           return std::string(std::get<0>(info.param).label) + "_" +
                                  std::to_string(std::get<1>(info.param)) + "Workers";
                         });

TEST(BandEdges, SplitInWholeUnitsAmongAtMostTheWorkers) {
  EXPECT_EQ(BandReader::Edges(10, 1, 4, 1), (std::vector<std::int64_t>{0, 2, 5, 7, 10}));
  EXPECT_EQ(BandReader::Edges(21000, 2107, 64, 1000),
            (std::vector<std::int64_t>{0, 2107, 4214, 6321, 8428, 10535, 12642, 14749, 16856, 18963,
                                       21000}));
  // Too few elements for two bands, or nothing to split.
  EXPECT_EQ(BandReader::Edges(100, 1, 8, 60), (std::vector<std::int64_t>{0, 100}));
  EXPECT_EQ(BandReader::Edges(0, 1, 8, 1), (std::vector<std::int64_t>{0, 0}));
  EXPECT_EQ(BandReader::Edges(5000, 0, 8, 1), (std::vector<std::int64_t>{0, 5000}));
  EXPECT_EQ(BandReader::Edges(5000, 5000, 8, 1), (std::vector<std::int64_t>{0, 5000}));

  struct Split {
    std::int64_t count, unit;
    int workers;
    std::int64_t minimumBand;
  };
  for (const Split& s : {Split{16777216, 1024, 8, 262144}, Split{524288, 1024, 15, 262144},
                         Split{1000003, 7, 13, 1000}, Split{(1ll << 40) + 5, 4096, 1000, 1}}) {
    SCOPED_TRACE(s.count);
    const std::vector<std::int64_t> edges =
        BandReader::Edges(s.count, s.unit, s.workers, s.minimumBand);
    const std::int64_t bands = static_cast<std::int64_t>(edges.size()) - 1;
    EXPECT_GE(bands, 2);
    EXPECT_LE(bands, s.workers);
    EXPECT_LE(bands, s.count / s.minimumBand);
    EXPECT_EQ(edges.front(), 0);
    EXPECT_EQ(edges.back(), s.count);
    for (std::int64_t b = 1; b <= bands; ++b) {
      EXPECT_GT(edges[b], edges[b - 1]);
      if (b < bands) {
        EXPECT_EQ(edges[b] % s.unit, 0);
      }
    }
  }
}

// Where bands start with the plug-in's own band size: one row of
// 2 x 262144 - 1 pixels is one read, 1024 x 512 pixels two bands.
TEST(BandRead, ParallelStartsAtTwiceTheMinimumBand) {
  ASSERT_EQ(BandReader::defaultMinimumBand, 262144);
  for (const auto& [axes, expectedBands] :
       {std::pair<std::vector<long>, int>{{524287, 1}, 1}, {{1024, 512}, 2}, {{1024, 513}, 2}}) {
    SCOPED_TRACE(axes[0]);
    TempDir dir;
    const std::string path = dir.File("threshold.fits");
    FitsWriter(path).Image(-32, axes).Ramp().Close();
    const FitsHandle handle = OpenAt(path, 1);
    BandReader bands(path, handle.get(), 8);
    const std::int64_t count = Count(axes, axes.size());
    std::vector<float> read(static_cast<size_t>(count));
    ASSERT_EQ(bands.ReadValues(count, read.data()), 0);
    EXPECT_EQ(bands.Bands(), expectedBands);
    EXPECT_TRUE(SameBits(SerialValues(path, 1, count), read.data()));
  }
}

// A host that reads from inside a parallel loop of its own has its pool busy.
TEST(BandRead, InsideAParallelLoopIsOneRead) {
  TempDir dir;
  const std::string path = dir.File("nested.fits");
  FitsWriter(path).Image(-32, {1024, 600}).Ramp().Close();
  const FitsHandle handle = OpenAt(path, 1);
  std::vector<float> read(1024 * 600);
  int bandsInside = 0, status = -1;
  vtkSMPTools::For(0, 1, [&](vtkIdType, vtkIdType) {
    BandReader bands(path, handle.get(), 8);
    status = bands.ReadValues(1024 * 600, read.data());
    bandsInside = bands.Bands();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(bandsInside, 1);
  EXPECT_EQ(read[614399], 614399.0f);
}

// Every handle of a gzip file would expand the whole file again.
TEST(BandRead, GzipFileIsOneRead) {
  TempDir dir;
  const std::string path = dir.File("large.fits");
  FitsWriter(path).Image(-32, {1024, 600}).Ramp().Close();
  ASSERT_EQ(std::system(("gzip -1 '" + path + "'").c_str()), 0);
  const FitsHandle handle = OpenAt(path + ".gz", 1);
  BandReader bands(path + ".gz", handle.get(), 8);
  std::vector<float> read(1024 * 600);
  ASSERT_EQ(bands.ReadValues(1024 * 600, read.data()), 0);
  EXPECT_EQ(bands.Bands(), 1);
  EXPECT_EQ(read[614399], 614399.0f);
}

// --- Through the reader --------------------------------------------------

vtkSmartPointer<vtkDataArray> Take(vtkDataArray* array) {
  return vtkSmartPointer<vtkDataArray>::Take(array);
}

// Runs `read` with VTK's pool at `workers` threads, or as many as the
// machine gives this process (TBB warns on standard error when asked for more).
void WithWorkers(int workers, const std::function<void()>& read) {
  static const int available = vtkSMPTools::GetEstimatedNumberOfThreads();
  vtkSMPTools::LocalScope(vtkSMPTools::Config{std::min(workers, available)}, read);
}

TEST(BandRead, LargeArraysLieOnHugePagesAndVtkOwnsThem) {
  TempDir dir;
  const std::string path = dir.File("large.fits");
  std::vector<double> values = fixture::Ramp(1024 * 600 * 3);
  values[5] = values[700000] = undefined;
  FitsWriter(path).Image(-32, {1024, 600, 3}).PixelsWithNull(values, undefined).Close();
  avtFITSFileFormat reader(path.c_str());
  WithWorkers(4, [&] {
    auto scalars = Take(reader.GetVar("hdu1"));
    auto colors = Take(reader.GetVectorVar("hdu1"));
    ASSERT_TRUE(scalars && colors);
    EXPECT_TRUE(SameBits(SerialValues(path, 1, 1024 * 600 * 3),
                         static_cast<float*>(scalars->GetVoidPointer(0))));
    EXPECT_TRUE(SameBits(SerialColors(path, 1, 1024 * 600),
                         static_cast<float*>(colors->GetVoidPointer(0))));
    for (vtkDataArray* array : {scalars.GetPointer(), colors.GetPointer()})
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array->GetVoidPointer(0)) % (2u << 20), 0u);
    // VTK grows the storage as its own.
    vtkFloatArray* grown = vtkFloatArray::SafeDownCast(scalars);
    grown->InsertNextValue(7.0f);
    grown->Resize(4 << 20);
    EXPECT_EQ(grown->GetValue(1024 * 600 * 3), 7.0f);
    EXPECT_EQ(grown->GetValue(5), -1.0f);
    EXPECT_EQ(grown->GetValue(6), 6.0f);
  });
}

// Runs GetVar on a fresh reader of the file that `damaged` makes around the
// reader's open; returns standard error and whether the variable was refused.
std::pair<std::string, bool>
DamagedRead(const std::string& path,
            const std::function<int(const std::function<void(int)>&)>& damaged, int workers) {
  avtFITSFileFormat reader(path.c_str());
  const std::string variable =
      "hdu" + std::to_string(damaged([&](int) { reader.GetMesh("image1024x600")->Delete(); }));
  bool refused = false;
  testing::internal::CaptureStderr();
  WithWorkers(workers, [&] {
    try {
      Take(reader.GetVar(variable.c_str()));
    } catch (const InvalidVariableException& e) {
      refused = e.Message() == "Invalid variable \"" + variable + "\".";
    }
  });
  return {testing::internal::GetCapturedStderr(), refused};
}

struct Damage {
  const char* label;
  // Writes the image to damage; returns its HDU.
  std::function<int(const std::string&)> write;
  std::function<void(const std::string&, int)> damage;
  // Whether the damage comes after the reader's open: a file cut before it
  // is refused before any read.
  bool afterOpen;
};

void PrintTo(const Damage& d, std::ostream* out) {
  *out << d.label;
}

class FailedBand : public testing::TestWithParam<Damage> {};

TEST_P(FailedBand, GivesTheSerialReadsReportAndRefusal) {
  const Damage& d = GetParam();
  TempDir dir;
  std::string reports[2];
  for (int run = 0; run < 2; ++run) {
    const std::string path = dir.File("damaged" + std::to_string(run) + ".fits");
    const auto damaged = [&](const std::function<void(int)>& open) {
      const int hdu = d.write(path);
      if (!d.afterOpen)
        d.damage(path, hdu);
      open(hdu);
      if (d.afterOpen)
        d.damage(path, hdu);
      return hdu;
    };
    {
      // The bands were planned and tried before the reader's handle read.
      FitsHandle handle;
      damaged([&](int hdu) { handle = OpenAt(path, hdu); });
      BandReader bands(path, handle.get(), 4);
      std::vector<float> read(1024 * 600);
      EXPECT_NE(bands.ReadValues(1024 * 600, read.data()), 0);
      EXPECT_EQ(bands.Bands(), 2);
      ffcmsg();
    }
    const auto [report, refused] = DamagedRead(path, damaged, run == 0 ? 1 : 4);
    EXPECT_TRUE(refused);
    EXPECT_NE(report.find("FITSIO status = "), std::string::npos) << report;
    reports[run] = report;
  }
  // Apart from the file's name, one worker and four report alike.
  const auto withoutNames = [](std::string text) {
    for (size_t at; (at = text.find("damaged1")) != std::string::npos;)
      text.replace(at, 8, "damaged0");
    return text;
  };
  EXPECT_EQ(withoutNames(reports[1]), reports[0]);
  char pending[FLEN_ERRMSG];
  EXPECT_EQ(ffgmsg(pending), 0) << pending;
}

int WritePlain(const std::string& path) {
  FitsWriter(path).Image(-32, {1024, 600}).Ramp().Close();
  return 1;
}

// Row tiles of 8 rows, 75 of them, each its own deflate stream.
int WriteGzipTiles(const std::string& path) {
  FitsWriter writer(path);
  int status = 0;
  long tiles[2] = {1024, 8};
  fits_set_compression_type(writer.Handle(), GZIP_1, &status);
  fits_set_tile_dim(writer.Handle(), 2, tiles, &status);
  writer.Image(32, {1024, 600});
  std::vector<int> values(1024 * 600);
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = static_cast<int>(i * 2654435761u >> 8);
  ffppr(writer.Handle(), TINT, 1, static_cast<LONGLONG>(values.size()), values.data(), &status);
  if (status != 0)
    throw std::runtime_error("cannot write the gzip tiles");
  writer.Close();
  return 2;
}

// Where the HDU's data lie in the file.
std::pair<LONGLONG, LONGLONG> DataSpan(const std::string& path, int hdu) {
  const FitsHandle handle = OpenAt(path, hdu);
  LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
  int status = 0;
  ffghadll(handle.get(), &headStart, &dataStart, &dataEnd, &status);
  return {dataStart, dataEnd};
}

// Points the compressed bytes of a tile in the middle past the file's end.
// (A damaged deflate stream would do as well, but CFITSIO leaks its buffers
// on that failure.)
void PointTileBeyondTheFile(const std::string& path, int hdu) {
  const FitsHandle handle = OpenAt(path, hdu);
  LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
  int status = 0;
  ffghadll(handle.get(), &headStart, &dataStart, &dataEnd, &status);
  // The table behind the image: rows of one descriptor (count, offset) per tile.
  const std::string header = fixture::ReadFile(path).substr(
      static_cast<size_t>(headStart), static_cast<size_t>(dataStart - headStart));
  const size_t card = header.find("NAXIS1  =");
  ASSERT_NE(card, std::string::npos);
  const long rowBytes = std::stol(header.substr(card + 10, 20));
  ASSERT_EQ(rowBytes, 8); // 1PB: two 32-bit integers
  fixture::Patch(path, dataStart + 37 * rowBytes + 4, std::string("\x7f\xff\x00\x00", 4));
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, FailedBand,
    testing::Values(Damage{"DataCutMidway", WritePlain,
                           [](const std::string& path, int hdu) {
                             const auto [start, end] = DataSpan(path, hdu);
                             fixture::Truncate(path, start + (end - start) / 2);
                           },
                           true},
                    Damage{"DamagedTile", WriteGzipTiles, PointTileBeyondTheFile, false}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.label); });

// A band whose handle cannot open the file leaves nothing on CFITSIO's
// message stack; the reader's own handle still reads the file it opened.
TEST(BandRead, FileReplacedAfterTheScanIsReadThroughTheReadersHandle) {
  TempDir dir;
  const std::string path = dir.File("replaced.fits");
  WritePlain(path);
  avtFITSFileFormat reader(path.c_str());
  reader.GetMesh("image1024x600")->Delete();
  fixture::WriteFile(dir.File("other"), "not a FITS file");
  std::filesystem::rename(dir.File("other"), path);
  testing::internal::CaptureStderr();
  vtkSmartPointer<vtkDataArray> values;
  WithWorkers(4, [&] { values = Take(reader.GetVar("hdu1")); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(values);
  EXPECT_EQ(values->GetComponent(614399, 0), 614399.0);
  char pending[FLEN_ERRMSG];
  EXPECT_EQ(ffgmsg(pending), 0) << pending;
}

} // namespace

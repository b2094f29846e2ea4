// The direct path against one serial ffgpv of the same bytes, bit for bit, on
// random bit patterns of every disk type; and bands that read the reader's
// own file when another is renamed over it.
#include "FitsFixture.h"
#include "PlainHandle.h"

#include <BandReader.h>
#include <DirectReader.h>
#include <InvalidVariableException.h>
#include <PlainFitsFile.h>
#include <avtFITSFileFormat.h>

#include <gtest/gtest.h>
#include <vtkDataArray.h>
#include <vtkDataSet.h>
#include <vtkSMPTools.h>
#include <vtkSmartPointer.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using fixture::FitsWriter;
using fixture::OpenAt;
using fixture::TempDir;

vtkSmartPointer<vtkDataArray> Take(vtkDataArray* array) {
  return vtkSmartPointer<vtkDataArray>::Take(array);
}

std::vector<float> SerialValues(const std::string& path, std::int64_t count, float nullValue) {
  const FitsHandle handle = OpenAt(path, 1);
  std::vector<float> values(static_cast<size_t>(count));
  int status = 0, anyNull = 0;
  ffgpv(handle.get(), TFLOAT, 1, count, &nullValue, values.data(), &anyNull, &status);
  EXPECT_EQ(status, 0);
  return values;
}

const long noBlank = std::numeric_limits<long>::min();

struct DiskCase {
  const char* label;
  int bitpix;
  double bscale, bzero;
  long blank;
  // Whether the direct path takes the image, or steps aside to ffgpv.
  bool direct = true;
};

void PrintTo(const DiskCase& c, std::ostream* out) {
  *out << c.label;
}

std::uint64_t Next(std::uint64_t& state) {
  state ^= state << 13, state ^= state >> 7, state ^= state << 17;
  return state;
}

// Stored values that CFITSIO converts by a rule of their own: the integer
// extremes, and every class of float and double.
std::vector<std::uint64_t> Specials(int bitpix) {
  switch (bitpix) {
  case 8:
    return {0, 255, 127, 128, 1};
  case 16:
    return {0x8000, 0x7fff, 0, 0xffff, 1};
  case 32:
    return {0x80000000u, 0x7fffffff, 0, 0xffffffffu, 16777217, 0x7fffffc0};
  case 64:
    return {0x8000000000000000ull,           0x7fffffffffffffffull, 0, ~0ull, (1ull << 53) + 1,
            (1ull << 62) + (1ull << 39) + 1, 0x7ffffffffffffe00ull};
  case -32:
    return {0x7fc00000, 0x7fc00001, 0xffa00001, 0x7f800000, 0xff800000, 0x00000001,
            0x807fffff, 0x80000000, 0x00000000, 0x7f7fffff, 0x00800000, 0x3f800000};
  default:
    return {0x7ff8000000000001ull, 0xfff4000000000000ull, 0x7ff0000000000000ull,
            0xfff0000000000000ull, 0x0000000000000001ull, 0x8000000000000000ull,
            0x0000000000000000ull, 0x7fefffffffffffffull, 0x36a0000000000000ull,
            0x3810000000000000ull, 0x380fffffffffffffull, 0xc7efffffe0000000ull};
  }
}

// Random bits in file order, big-endian; the specials first, and BLANK
// every 97th value. Half the doubles lie in float's range, where rounding
// to float matters.
std::string StoredBytes(const DiskCase& c, std::int64_t count) {
  const int width = std::abs(c.bitpix) / 8;
  std::string bytes(static_cast<size_t>(count * width), '\0');
  const std::vector<std::uint64_t> specials = Specials(c.bitpix);
  std::uint64_t state = 0x9e3779b97f4a7c15ull ^ static_cast<std::uint64_t>(c.bitpix + 100);
  for (std::int64_t i = 0; i < count; ++i) {
    std::uint64_t value = Next(state);
    if (c.bitpix == -64 && i % 2 == 1) {
      float inRange;
      const std::uint32_t bits = static_cast<std::uint32_t>(value >> 32);
      std::memcpy(&inRange, &bits, 4);
      const double widened = inRange;
      std::memcpy(&value, &widened, 8);
      value ^= Next(state) & 0x1fffffff; // bits float rounds away
    }
    if (i < static_cast<std::int64_t>(specials.size()))
      value = specials[static_cast<size_t>(i)];
    else if (c.blank != noBlank && i % 97 == 0)
      value = static_cast<std::uint64_t>(c.blank);
    for (int b = 0; b < width; ++b)
      bytes[static_cast<size_t>(i * width + b)] = static_cast<char>(value >> (8 * (width - 1 - b)));
  }
  return bytes;
}

// Every BSCALE and BZERO written so that CFITSIO reads back the very double.
void WriteCase(const DiskCase& c, const std::string& path, long width, long height) {
  FitsWriter writer(path);
  writer.Image(c.bitpix, {width, height}).Pixels(std::vector<double>(width * height, 0.0));
  int status = 0;
  if (c.bscale != 1.0 || c.bzero != 0.0) {
    ffukyd(writer.Handle(), "BSCALE", c.bscale, -17, nullptr, &status);
    ffukyd(writer.Handle(), "BZERO", c.bzero, -17, nullptr, &status);
  }
  if (status != 0)
    throw std::runtime_error("cannot write the scaling");
  if (c.blank != noBlank)
    writer.Key("BLANK", c.blank);
  writer.Close();
  const FitsHandle handle = OpenAt(path, 1);
  LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
  ffghadll(handle.get(), &headStart, &dataStart, &dataEnd, &status);
  fixture::Patch(path, dataStart, StoredBytes(c, std::int64_t{width} * height));
}

class DirectRead : public testing::TestWithParam<std::tuple<DiskCase, float, int>> {};

// The first value of `read` whose bits differ from `expected`'s, if any.
void ExpectSameBits(const std::vector<float>& read, const std::vector<float>& expected,
                    const char* what) {
  for (size_t i = 0; i < read.size(); ++i)
    if (std::memcmp(&read[i], &expected[i], sizeof(float)) != 0) {
      std::uint32_t got, wanted;
      std::memcpy(&got, &read[i], 4), std::memcpy(&wanted, &expected[i], 4);
      ADD_FAILURE() << what << ", value " << i << ": " << std::hex << got << " where ffgpv gives "
                    << wanted;
      return;
    }
}

TEST_P(DirectRead, EqualsFfgpvBitForBit) {
  const auto& [c, nullValue, workers] = GetParam();
  TempDir dir;
  const std::string path = dir.File("bits.fits");
  const long width = 1031, height = 9;
  WriteCase(c, path, width, height);
  const FitsHandle handle = OpenAt(path, 1);
  BandReader bands(path, handle.get(), workers, 1000);
  bands.SetUndefinedValue(nullValue);
  const std::vector<float> expected = SerialValues(path, width * height, nullValue);
  std::vector<float> read(expected.size(), 12345.0f);
  ASSERT_EQ(bands.ReadValues(width * height, read.data()), 0);
  EXPECT_EQ(bands.Direct(), c.direct);
  EXPECT_EQ(bands.Bands(), workers);
  ExpectSameBits(read, expected, "bands");

  // The loops built for the baseline, which this machine would not pick.
  const DirectReader baseline(handle.get(), nullValue, true);
  ASSERT_EQ(baseline.Covers(width * height), c.direct);
  if (!c.direct)
    return;
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  std::vector<float> baselineRead(expected.size(), 12345.0f);
  EXPECT_TRUE(baseline.Read(descriptor, 0, width * height, baselineRead.data()));
  close(descriptor);
  ExpectSameBits(baselineRead, expected, "baseline");
}

const DiskCase diskCases[] = {
    {"Byte", 8, 1, 0, noBlank},
    {"ByteBlank", 8, 1, 0, 7},
    {"ByteBlankOutOfRange", 8, 1, 0, 300},
    {"SignedByte", 8, 1, -128, noBlank},
    {"SignedByteBlank", 8, 1, -128, 200},
    {"ScaledByteBlank", 8, 0.25, 3, 9},
    {"Short", 16, 1, 0, noBlank},
    {"ShortBlank", 16, 1, 0, -32768},
    {"ShortBlankOutOfRange", 16, 1, 0, 40000},
    {"UnsignedShort", 16, 1, 32768, noBlank},
    {"UnsignedShortBlank", 16, 1, 32768, -1},
    {"ScaledShortBlank", 16, 0.1, -7.5, 12345},
    {"Int", 32, 1, 0, noBlank},
    {"IntBlank", 32, 1, 0, -2147483647L - 1},
    // CFITSIO's own mark for "no BLANK".
    {"IntBlankCfitsioIgnores", 32, 1, 0, 1234554321},
    // Outside int's range: left to ffgpv.
    {"IntBlankOutOfRange", 32, 1, 0, 3000000000L, false},
    {"UnsignedInt", 32, 1, 2147483648.0, noBlank},
    {"ScaledIntBlank", 32, 1e-3, 12, -1},
    {"LongLong", 64, 1, 0, noBlank},
    {"LongLongBlank", 64, 1, 0, std::numeric_limits<long>::min() + 1},
    {"UnsignedLongLong", 64, 1, 9223372036854775808.0, noBlank},
    {"UnsignedLongLongBlank", 64, 1, 9223372036854775808.0, -5},
    {"ScaledLongLongBlank", 64, 3.5, 1e10, 77},
    {"Float", -32, 1, 0, noBlank},
    {"FloatWithBlankCard", -32, 1, 0, 7},
    {"ScaledFloat", -32, 2, -3, noBlank},
    {"Double", -64, 1, 0, noBlank},
    {"ScaledDouble", -64, 0.5, 1e-3, noBlank},
};

INSTANTIATE_TEST_SUITE_P(
    DiskTypes, DirectRead,
    testing::Combine(testing::ValuesIn(diskCases),
                     // The read option's two values, and 0, for which CFITSIO
                     // checks nothing.
                     testing::Values(-1.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f),
                     testing::Values(1, 3)),
    [](const testing::TestParamInfo<std::tuple<DiskCase, float, int>>& info) {
      const float nullValue = std::get<1>(info.param);
      return std::string(std::get<0>(info.param).label) +
             (std::isnan(nullValue) ? "_NaN"
              : nullValue == 0      ? "_Zero"
                                    : "_MinusOne") +
             "_" + std::to_string(std::get<2>(info.param)) + "Workers";
    });

// --- A file cut after the scan ----------------------------------------------

// What one ffgpv of `count` values reports on `handle`, printed as the reader
// prints a failed read.
std::string FfgpvReport(fitsfile* handle, std::int64_t count) {
  std::vector<float> values(static_cast<size_t>(count));
  int status = 0, anyNull = 0;
  float nullValue = -1.0f;
  ffgpv(handle, TFLOAT, 1, count, &nullValue, values.data(), &anyNull, &status);
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  ffrprt(out, status);
  std::fclose(out);
  const std::string report(text, size);
  std::free(text);
  return report;
}

struct Cut {
  const char* label;
  int bitpix;
  std::vector<long> axes;
  // What the file keeps of the image's data.
  double kept;
};

void PrintTo(const Cut& c, std::ostream* out) {
  *out << c.label;
}

class CutAfterTheScan : public testing::TestWithParam<Cut> {};

// The direct read finds the cut, and the read it falls back to reports it:
// the same text, and the same refusal, as one ffgpv of the image.
TEST_P(CutAfterTheScan, ReportsAndRefusesAsOneFfgpv) {
  const Cut& c = GetParam();
  const bool color = c.axes.size() == 3;
  TempDir dir;
  const std::string path = dir.File("cut.fits");
  std::string mesh = "image";
  std::int64_t count = 1;
  for (const long axis : c.axes) {
    mesh += (count == 1 ? "" : "x") + std::to_string(axis);
    count *= axis;
  }
  std::vector<double> values(static_cast<size_t>(count));
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = static_cast<double>(i % 200);
  FitsWriter(path).Image(c.bitpix, c.axes).Pixels(values).Close();
  avtFITSFileFormat reader(path.c_str());
  reader.GetMesh(mesh.c_str())->Delete();
  const FitsHandle bare = OpenAt(path, 1);
  LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
  int status = 0;
  ffghadll(bare.get(), &headStart, &dataStart, &dataEnd, &status);
  const double dataBytes = static_cast<double>(count) * std::abs(c.bitpix) / 8;
  fixture::Truncate(path, dataStart + static_cast<LONGLONG>(dataBytes * c.kept));
  const std::string expected = FfgpvReport(bare.get(), count);
  ASSERT_NE(expected.find("FITSIO status = "), std::string::npos);

  bool refused = false;
  testing::internal::CaptureStderr();
  try {
    Take(color ? reader.GetVectorVar("hdu1") : reader.GetVar("hdu1"));
  } catch (const InvalidVariableException& e) {
    refused = e.Message() == "Invalid variable \"hdu1\".";
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
  EXPECT_TRUE(refused);
  char pending[FLEN_ERRMSG];
  EXPECT_EQ(ffgmsg(pending), 0) << pending;
}

INSTANTIATE_TEST_SUITE_P(Images, CutAfterTheScan,
                         testing::Values(Cut{"FloatsMidway", -32, {1024, 600}, 0.5},
                                         Cut{"FloatsAllData", -32, {1024, 600}, 0.0},
                                         Cut{"FloatsLastValue", -32, {1024, 600}, 0.999999},
                                         // Wider as floats: the bytes land at a slice's end.
                                         Cut{"ShortsEarly", 16, {1024, 600}, 0.3},
                                         Cut{"ColorThirdPlane", 8, {512, 512, 3}, 0.8}),
                         [](const testing::TestParamInfo<Cut>& info) {
                           return std::string(info.param.label);
                         });

// --- The reader's own file -------------------------------------------------

const long side = 1024, rows = 600;

// An image of one value, tile-compressed behind an empty primary if asked,
// then a small ramp.
void WriteConstant(const std::string& path, short value, bool compressed = false) {
  FitsWriter writer(path);
  int status = 0;
  if (compressed)
    fits_set_compression_type(writer.Handle(), RICE_1, &status);
  writer.Image(16, {side, rows});
  // CFITSIO compresses only values of the image's own type.
  std::vector<short> values(side * rows, value);
  ffppr(writer.Handle(), TSHORT, 1, side * rows, values.data(), &status);
  if (compressed)
    fits_set_compression_type(writer.Handle(), 0, &status);
  if (status != 0)
    throw std::runtime_error("cannot write " + path);
  writer.Image(16, {5, 4}).Ramp().Close();
}

// How many of the values equal `value`.
std::int64_t Count(vtkDataArray* array, float value) {
  const float* values = static_cast<const float*>(array->GetVoidPointer(0));
  std::int64_t n = 0;
  for (vtkIdType i = 0; i < array->GetNumberOfTuples(); ++i)
    n += values[i] == value;
  return n;
}

// Bands, direct or through CFITSIO, read what the reader's handle has open,
// and leave that handle able to read on.
TEST(ReadersOwnFile, RenamedOverAfterTheScanIsNotRead) {
  for (const bool compressed : {false, true}) {
    SCOPED_TRACE(compressed);
    TempDir dir;
    const std::string path = dir.File("image.fits");
    WriteConstant(path, 1, compressed);
    WriteConstant(dir.File("other.fits"), 2, compressed);
    const int hdu = compressed ? 2 : 1;
    const FitsHandle handle = OpenAt(path, hdu);
    std::filesystem::rename(dir.File("other.fits"), path);
    BandReader bands(path, handle.get(), 4);
    std::vector<float> read(side * rows);
    ASSERT_EQ(bands.ReadValues(side * rows, read.data()), 0);
    EXPECT_EQ(bands.Bands(), 2);
    EXPECT_EQ(bands.Direct(), !compressed);
    EXPECT_EQ(read, std::vector<float>(side * rows, 1.0f));
    // The reader's handle reads on where it was.
    int status = 0, hduType = 0, anyNull = 0;
    float nullValue = -1.0f, last[20];
    ffmahd(handle.get(), hdu + 1, &hduType, &status);
    ffgpv(handle.get(), TFLOAT, 1, 20, &nullValue, last, &anyNull, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(last[19], 19.0f);
  }
}

// Renames in the middle of reads, direct or through CFITSIO: each array
// holds the reader's file's values.
TEST(ReadersOwnFile, RenamedOverDuringReadsNeverMixes) {
  for (const bool compressed : {false, true}) {
    SCOPED_TRACE(compressed);
    TempDir dir;
    const std::string path = dir.File("image.fits");
    WriteConstant(path, 1, compressed);
    avtFITSFileFormat reader(path.c_str());
    reader.GetMesh("image1024x600")->Delete();
    const char* variable = compressed ? "hdu2" : "hdu1";
    std::atomic<bool> done{false};
    std::thread renamer([&] {
      for (int i = 0; !done; ++i) {
        const std::string next = dir.File("next.fits");
        WriteConstant(next, static_cast<short>(2 + i % 2), compressed);
        std::filesystem::rename(next, path);
      }
    });
    const int workers = std::min(4, vtkSMPTools::GetEstimatedNumberOfThreads());
    for (int i = 0; i < 40; ++i) {
      vtkSmartPointer<vtkDataArray> values;
      vtkSMPTools::LocalScope(vtkSMPTools::Config{workers},
                              [&] { values = Take(reader.GetVar(variable)); });
      EXPECT_TRUE(values && Count(values, 1.0f) == side * rows) << "read " << i;
    }
    done = true;
    renamer.join();
  }
}

} // namespace

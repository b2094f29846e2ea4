// The data reads: pixel values, meshes, curves and color vectors, and how a
// read that cannot be served fails.
#include "DebugCapture.h"
#include "FitsFixture.h"

#include <InvalidVariableException.h>
#include <avtDatabaseMetaData.h>
#include <avtFITSFileFormat.h>

#include <gtest/gtest.h>
#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkRectilinearGrid.h>
#include <vtkSmartPointer.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using fixture::DebugCapture;
using fixture::FitsWriter;
using fixture::TempDir;
using fixture::Values;

// Passed to PixelsWithNull together with the data, so it must not occur among the real values.
const double undefined = -77777.0;
// Goes straight into floating-point data through Pixels in the color test, whereas undefined is
// replaced by PixelsWithNull.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Adopts the reference that a read hands to its caller. Building the smart pointer from the raw
// pointer would add a second reference, and the array would never be freed.
vtkSmartPointer<vtkDataArray> Take(vtkDataArray* array) {
  return vtkSmartPointer<vtkDataArray>::Take(array);
}

// The returned smart pointer takes its own reference before owned is destroyed, so the grid
// outlives this function. SafeDownCast gives null if the data set is not a rectilinear grid.
vtkSmartPointer<vtkRectilinearGrid> TakeGrid(vtkDataSet* mesh) {
  auto owned = vtkSmartPointer<vtkDataSet>::Take(mesh);
  return vtkRectilinearGrid::SafeDownCast(owned);
}

// Both ends are included, so Range(0, 5) has six values; it is empty when last is below first.
std::vector<double> Range(int first, int last) {
  std::vector<double> values;
  for (int i = first; i <= last; ++i)
    values.push_back(i);
  return values;
}

// Flattens a grid into one vector, so that two grids can be compared with ==. The three dimensions
// come first, followed by the X, Y and Z coordinates, so a different split of the same numbers
// between the axes still shows.
std::vector<double> Nodes(vtkRectilinearGrid* grid) {
  std::vector<double> nodes;
  int dims[3];
  grid->GetDimensions(dims);
  nodes.insert(nodes.end(), dims, dims + 3);
  for (vtkDataArray* axis :
       {grid->GetXCoordinates(), grid->GetYCoordinates(), grid->GetZCoordinates()}) {
    const std::vector<double> coordinates = Values(axis);
    nodes.insert(nodes.end(), coordinates.begin(), coordinates.end());
  }
  return nodes;
}

// The CFITSIO report for `status` followed by the messages that were pending.
std::string Report(int status, const std::vector<std::string>& messages) {
  char text[FLEN_STATUS];
  // The text comes from the CFITSIO library in use, so the expectation does not depend on how it
  // words a status.
  ffgerr(status, text);
  // Follows the layout of CFITSIO's own error report: an empty line, the status with its text,
  // then one pending message per line.
  std::string report = "\nFITSIO status = " + std::to_string(status) + ": " + text + "\n";
  for (const std::string& message : messages)
    report += message + "\n";
  return report;
}

// Runs `read`, which must refuse `name` with InvalidVariableException; returns
// what went to standard error meanwhile.
std::string Refusal(const std::function<vtkObjectBase*()>& read, const std::string& name) {
  // GoogleTest allows one capture of standard error at a time, so every way out of this function
  // has to end it: the normal return does, and so does the catch-all before it rethrows.
  testing::internal::CaptureStderr();
  try {
    // Should the read succeed after all, Take frees the object before the failure is recorded.
    vtkSmartPointer<vtkObjectBase>::Take(read());
    ADD_FAILURE() << "no exception for " << name;
  } catch (const InvalidVariableException& e) {
    EXPECT_EQ(e.Message(), "Invalid variable \"" + name + "\".");
    EXPECT_EQ(e.GetExceptionType(), "InvalidVariableException");
    EXPECT_EQ(e.GetFilename(), "avtFITSFileFormat.cpp");
  } catch (...) {
    testing::internal::GetCapturedStderr();
    throw;
  }
  return testing::internal::GetCapturedStderr();
}

// Rewrites an integer card of the primary header in place, the way a crafted
// file declares more than it holds; CFITSIO itself would pad the data to match.
void PatchInteger(const std::string& path, const std::string& keyword, long long value) {
  const std::string bytes = fixture::ReadFile(path);
  // A header card is 80 characters long: the keyword padded to 8, then "= ", then an integer
  // right-aligned in 20. The search for NAXIS1 thus looks for "NAXIS1  = ", which cannot match
  // NAXIS10 or NAXIS2.
  std::string card = keyword;
  card.resize(8, ' ');
  card += "= ";
  for (size_t offset = 0; offset + 80 <= bytes.size(); offset += 80) {
    // Stopping at END keeps the search inside the primary header, so pixel bytes are never taken
    // for a card.
    if (bytes.compare(offset, 8, "END     ") == 0)
      break;
    if (bytes.compare(offset, 10, card) == 0) {
      // 20 characters for the value and one for the terminating null.
      char field[21];
      std::snprintf(field, sizeof field, "%20lld", value);
      // The new field is as long as the one it replaces, so nothing else in the file moves. Offset
      // + 10 skips the keyword and "= ".
      fixture::Patch(path, static_cast<long long>(offset) + 10, field);
      return;
    }
  }
  // A missing card has to stop the test; otherwise it would run on a file that was never altered.
  throw std::runtime_error("no " + keyword + " card in " + path);
}

// --- Pixel values -----------------------------------------------------------

struct PixelCase {
  const char* label;
  int bitpix;
  double bscale;
  double bzero;
  bool hasBlank;
  long long blank;
  // Physical values; `undefined` marks a pixel written as BLANK or NaN.
  std::vector<double> written;
  // What a float can hold of the written values. A float keeps 24 significant bits, so 2147483647
  // reads as 2147483648 and 4294967295 as 4294967296; 1.0e-300 is below the smallest float and
  // reads as 0.
  std::vector<float> expected;
};

// gtest would otherwise print the case's raw bytes, padding included.
void PrintTo(const PixelCase& c, std::ostream* out) {
  *out << c.label;
}

class PixelValues : public testing::TestWithParam<PixelCase> {};

TEST_P(PixelValues, ReadAsFloatsWithUndefinedAsMinusOne) {
  const PixelCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("pixels.fits");
  {
    FitsWriter writer(path);
    // The second axis of length 1 keeps this an image, since an HDU with a single axis is served
    // as a curve.
    writer.Image(c.bitpix, {static_cast<long>(c.written.size()), 1});
    if (c.bscale != 1.0 || c.bzero != 0.0)
      writer.Key("BSCALE", c.bscale).Key("BZERO", c.bzero);
    if (c.hasBlank)
      writer.Key("BLANK", static_cast<long>(c.blank));
    // The values are physical and get scaled on the way into the file. In ScaledShort, 84.5 is
    // stored as (84.5 - 100) / 0.5 = -31 and 16483.5 as 32767, the largest 16-bit integer.
    writer.PixelsWithNull(c.written, undefined);
    writer.Close();
  }
  avtFITSFileFormat reader(path.c_str());
  auto values = Take(reader.GetVar("hdu1"));
  ASSERT_TRUE(vtkFloatArray::SafeDownCast(values));
  EXPECT_EQ(values->GetNumberOfComponents(), 1);
  // Each float widens to a double without loss, so the comparison can be exact. Comparing with the
  // written doubles would fail for 0.1, which is not the same number as 0.1f.
  const std::vector<double> expected(c.expected.begin(), c.expected.end());
  EXPECT_EQ(Values(values), expected);
}

const float undefinedRead = -1.0f; // what an undefined pixel reads as

// FITS stores 8-bit integers unsigned and wider ones signed; BZERO gives the other kind. With -128
// the value -128 is stored as 0, and with 32768 the value 65535 is stored as 32767.
INSTANTIATE_TEST_SUITE_P(
    EveryBitpix, PixelValues,
    testing::Values(
        PixelCase{"Byte", 8, 1, 0, false, 0, {0, 1, 128, 255}, {0, 1, 128, 255}},
        PixelCase{"SignedByte", 8, 1, -128, false, 0, {-128, -1, 0, 127}, {-128, -1, 0, 127}},
        PixelCase{"Short", 16, 1, 0, false, 0, {-32768, -1, 0, 32767}, {-32768, -1, 0, 32767}},
        PixelCase{
            "UnsignedShort", 16, 1, 32768, false, 0, {0, 1, 40000, 65535}, {0, 1, 40000, 65535}},
        PixelCase{"ScaledShort",
                  16,
                  0.5,
                  100,
                  false,
                  0,
                  {84.5, 100, 100.5, 16483.5},
                  {84.5f, 100, 100.5f, 16483.5f}},
        PixelCase{"Int",
                  32,
                  1,
                  0,
                  false,
                  0,
                  {-2147483648.0, -1, 7, 2147483647.0},
                  {-2147483648.0f, -1, 7, 2147483648.0f}},
        PixelCase{
            "UnsignedInt", 32, 1, 2147483648.0, false, 0, {0, 4294967295.0}, {0, 4294967296.0f}},
        PixelCase{
            "LongLong", 64, 1, 0, false, 0, {-9.0e15, -1, 0, 9.0e15}, {-9.0e15f, -1, 0, 9.0e15f}},
        PixelCase{"Float",
                  -32,
                  1,
                  0,
                  false,
                  0,
                  {1.5, -2.25, 3.0e38, 1.0e-30},
                  {1.5f, -2.25f, 3.0e38f, 1.0e-30f}},
        PixelCase{"ScaledFloat", -32, 2, 10, false, 0, {10, 12, 13}, {10, 12, 13}},
        PixelCase{"Double", -64, 1, 0, false, 0, {0.1, -1.0e30, 1.0e-300}, {0.1f, -1.0e30f, 0.0f}},
        PixelCase{"ByteBlank", 8, 1, 0, true, 255, {1, undefined, 3}, {1, undefinedRead, 3}},
        // The undefined pixel and a stored -1 read the same.
        PixelCase{
            "ScaledShortBlank", 16, 2, 1, true, -32768, {3, undefined, -1}, {3, undefinedRead, -1}},
        PixelCase{"IntBlank", 32, 1, 0, true, -2147483647 - 1, {undefined, 5}, {undefinedRead, 5}},
        PixelCase{"LongLongBlank", 64, 1, 0, true, -999, {4, undefined}, {4, undefinedRead}},
        PixelCase{"FloatNaN", -32, 1, 0, false, 0, {undefined, 2.5, -1}, {undefinedRead, 2.5f, -1}},
        PixelCase{"DoubleNaN", -64, 1, 0, false, 0, {0.25, undefined}, {0.25f, undefinedRead}}),
    [](const testing::TestParamInfo<PixelCase>& info) { return std::string(info.param.label); });

TEST(GetVar, EveryAxisIsReadAndAColorNameGivesAllPlanes) {
  TempDir dir;
  const std::string path = dir.File("axes.fits");
  {
    FitsWriter writer(path);
    writer.Image(-32, {2, 3, 4, 2}).Ramp();
    writer.Image(-32, {2, 2, 3}).Ramp();
    writer.Close();
  }
  avtFITSFileFormat reader(path.c_str());
  // All 2 * 3 * 4 * 2 = 48 values come back, twice as many as the mesh has cells.
  EXPECT_EQ(Values(Take(reader.GetVar("hdu1"))), Range(0, 47));
  // The mesh spans only the first three axes.
  EXPECT_EQ(TakeGrid(reader.GetMesh("image2x3x4x2"))->GetNumberOfCells(), 24);
  // The shape 2 x 2 x 3 also serves as a color image, yet GetVar gives its 12 values plane after
  // plane as stored; GetVectorVar is the read that regroups them by pixel.
  EXPECT_EQ(Values(Take(reader.GetVar("hdu2"))), Range(0, 11));
}

// --- Meshes -----------------------------------------------------------------

struct MeshCase {
  std::vector<long> axes;
  // The word "image" followed by all axis lengths joined with x, including axes that the mesh
  // leaves out.
  const char* meshName;
  // Node counts: one more than the pixels along each axis that the mesh uses, and 1 along an axis
  // it does not have.
  int dims[3];
};

void PrintTo(const MeshCase& c, std::ostream* out) {
  *out << c.meshName;
}

class ImageMeshes : public testing::TestWithParam<MeshCase> {};

TEST_P(ImageMeshes, NodesAreThePixelEdges) {
  const MeshCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("mesh.fits");
  {
    FitsWriter writer(path);
    // No pixels are written, because the expected mesh follows from the axis lengths alone.
    writer.Image(8, c.axes);
    writer.Close();
  }
  avtFITSFileFormat reader(path.c_str());
  auto grid = TakeGrid(reader.GetMesh(c.meshName));
  ASSERT_TRUE(grid);
  int dims[3];
  grid->GetDimensions(dims);
  EXPECT_EQ(std::vector<int>(dims, dims + 3), std::vector<int>(c.dims, c.dims + 3));
  vtkDataArray* axes[3] = {grid->GetXCoordinates(), grid->GetYCoordinates(),
                           grid->GetZCoordinates()};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(vtkFloatArray::SafeDownCast(axes[i]));
    // Edges are numbered from 0 with a spacing of 1: 512 pixels have 513 nodes, from 0 to 512.
    EXPECT_EQ(Values(axes[i]), Range(0, c.dims[i] - 1));
  }
}

// A third axis of length 3 holds color planes, not depth, so 640x480x3 and 100x100x3x5 stay flat
// with one Z node. Any other length here is depth, even 1: 3x4x1 gets two Z nodes. A fourth axis
// adds nothing to the mesh.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, ImageMeshes,
    testing::Values(MeshCase{{512, 256}, "image512x256", {513, 257, 1}},
                    MeshCase{{64, 64, 32}, "image64x64x32", {65, 65, 33}},
                    MeshCase{{640, 480, 3}, "image640x480x3", {641, 481, 1}},
                    MeshCase{{100, 100, 3, 5}, "image100x100x3x5", {101, 101, 1}},
                    MeshCase{{10, 20, 30, 40}, "image10x20x30x40", {11, 21, 31}},
                    MeshCase{{1, 5}, "image1x5", {2, 6, 1}},
                    MeshCase{{3, 4, 1}, "image3x4x1", {4, 5, 2}}));

struct CurveCase {
  const char* object;
  const char* name;
  std::vector<double> values;
};

void PrintTo(const CurveCase& c, std::ostream* out) {
  *out << c.name;
}

class CurveMeshes : public testing::TestWithParam<CurveCase> {};

TEST_P(CurveMeshes, NodesAreTheSamplesAndCarryTheValues) {
  const CurveCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("curve.fits");
  {
    FitsWriter writer(path);
    writer.Image(-32, {static_cast<long>(c.values.size())});
    // Without an OBJECT key the curve goes by its length, as in "image4" for four samples.
    if (*c.object)
      writer.Key("OBJECT", c.object);
    writer.Pixels(c.values);
    writer.Close();
  }
  avtFITSFileFormat reader(path.c_str());
  auto grid = TakeGrid(reader.GetMesh(c.name));
  ASSERT_TRUE(grid);
  const int count = static_cast<int>(c.values.size());
  int dims[3];
  grid->GetDimensions(dims);
  // A curve has one node per sample, not one more as an image has, because its values sit on the
  // points.
  EXPECT_EQ(std::vector<int>(dims, dims + 3), (std::vector<int>{count, 1, 1}));
  EXPECT_EQ(Values(grid->GetXCoordinates()), Range(0, count - 1));
  EXPECT_EQ(Values(grid->GetPointData()->GetScalars()), c.values);
  // The curve's name serves both reads: GetMesh gives the values as point scalars, and GetVar
  // gives them as an array of their own.
  EXPECT_EQ(Values(Take(reader.GetVar(c.name))), c.values);
}

INSTANTIATE_TEST_SUITE_P(OneAxis, CurveMeshes,
                         testing::Values(CurveCase{"spectrum", "spectrum", {3, -1.5, 8, 0.25, 9}},
                                         CurveCase{"", "image4", {10, 20, 30, 40}},
                                         CurveCase{"", "image1", {42}}));

TEST(GetMesh, RefusesACurveWhoseNameALaterImageTookOver) {
  TempDir dir;
  const std::string path = dir.File("takeover.fits");
  {
    FitsWriter writer(path);
    writer.Image(-32, {5}).Key("OBJECT", "spectrum").Ramp();
    // Both HDUs carry the same OBJECT and the later one wins the name. The values from 100 up
    // cannot be confused with the curve's 0 to 4.
    writer.Image(-32, {3, 2}).Key("OBJECT", "spectrum").Pixels(Range(100, 105));
    writer.Close();
  }
  avtFITSFileFormat reader(path.c_str());
  // The empty string means that nothing went to standard error: the refusal is about the name, not
  // about a failed CFITSIO call.
  EXPECT_EQ(Refusal([&] { return reader.GetMesh("spectrum"); }, "spectrum"), "");
  // The name now belongs to the image, whose mesh stays whole.
  EXPECT_EQ(Values(Take(reader.GetVar("spectrum"))), Range(100, 105));
  EXPECT_EQ(TakeGrid(reader.GetMesh("image3x2"))->GetNumberOfCells(), 6);
}

TEST(GetMesh, ACurveThatTakesOverAnImageNameCarriesItsOwnValues) {
  TempDir dir;
  const std::string path = dir.File("takeover.fits");
  {
    FitsWriter writer(path);
    writer.Image(-32, {3, 2}).Key("OBJECT", "spectrum").Pixels(Range(100, 105));
    // The order of the test above is reversed: the curve comes last and owns the name, so its mesh
    // must carry 0 to 4 and not the image's 100 to 105.
    writer.Image(-32, {5}).Key("OBJECT", "spectrum").Ramp();
    writer.Close();
  }
  avtFITSFileFormat reader(path.c_str());
  auto grid = TakeGrid(reader.GetMesh("spectrum"));
  ASSERT_TRUE(grid);
  EXPECT_EQ(Values(grid->GetPointData()->GetScalars()), Range(0, 4));
}

// --- Color vectors ----------------------------------------------------------

TEST(GetVectorVar, TuplesTakeOnePixelOfEachPlaneAndAlpha255) {
  // Values outside 0-255, fractions and an undefined pixel come through as read.
  std::vector<double> a;
  // The values run from -35 to 23 * 20.5 - 35 = 436.5. All are multiples of one half, which a
  // float holds exactly.
  for (int i = 0; i < 24; ++i)
    a.push_back(i * 20.5 - 35);
  // A plane has 4 * 2 = 8 values, so index 9 is pixel 1 of the second plane.
  a[9] = nan;
  TempDir dir;
  const std::string path = dir.File("color.fits");
  {
    FitsWriter writer(path);
    writer.Image(-32, {4, 2, 3}).Pixels(a);
    writer.Close();
  }
  // The file is already written, so from here on a is the expected data, in which the undefined
  // value reads as -1.
  a[9] = -1.0;
  avtFITSFileFormat reader(path.c_str());
  auto colors = Take(reader.GetVectorVar("hdu1"));
  ASSERT_TRUE(vtkFloatArray::SafeDownCast(colors));
  ASSERT_EQ(colors->GetNumberOfComponents(), 4);
  ASSERT_EQ(colors->GetNumberOfTuples(), 8);
  for (int p = 0; p < 8; ++p) {
    SCOPED_TRACE(p);
    double tuple[4];
    colors->GetTuple(p, tuple);
    // The planes lie one after another in the file, so the three parts of pixel p are 8 values
    // apart: pixel 1 takes a[1], a[9] and a[17].
    EXPECT_EQ(std::vector<double>(tuple, tuple + 4),
              (std::vector<double>{a[p], a[8 + p], a[16 + p], 255.0}));
  }
  EXPECT_EQ(TakeGrid(reader.GetMesh("image4x2x3"))->GetNumberOfCells(), 8);
}

TEST(GetVectorVar, FourAxisImageGivesTheFirstThreePlanesOnePerZone) {
  TempDir dir;
  const std::string path = dir.File("color4.fits");
  {
    FitsWriter writer(path);
    writer.Image(-32, {3, 2, 3, 2}).Ramp();
    writer.Close();
  }
  avtFITSFileFormat reader(path.c_str());
  std::vector<double> expected;
  // A plane has 3 * 2 = 6 values, so pixel p takes p, p + 6 and p + 12 from the ramp. Values from
  // 18 on belong to the second step of the fourth axis and must not appear.
  for (int p = 0; p < 6; ++p)
    expected.insert(expected.end(), {p + 0.0, p + 6.0, p + 12.0, 255.0});
  EXPECT_EQ(Values(Take(reader.GetVectorVar("hdu1"))), expected);
  EXPECT_EQ(TakeGrid(reader.GetMesh("image3x2x3x2"))->GetNumberOfCells(), 6);
}

TEST(GetVectorVar, FourAxisImageReadsOnlyTheFirstThreePlanes) {
  // 16 x 15 x 3 floats fill exactly one block; the file ends right after them.
  TempDir dir;
  const std::string path = dir.File("color4cut.fits");
  {
    FitsWriter writer(path);
    writer.Image(-32, {16, 15, 3, 2}).Ramp();
    writer.Close();
  }
  // One 2880-byte block of header and one of data remain. The data block holds 16 * 15 * 3 values
  // of 4 bytes, which is 2880 bytes and half of the declared image.
  fixture::Truncate(path, 2 * 2880);
  avtFITSFileFormat reader(path.c_str());
  auto colors = Take(reader.GetVectorVar("hdu1"));
  ASSERT_EQ(colors->GetNumberOfTuples(), 240);
  double last[4];
  colors->GetTuple(239, last);
  // The last pixel has index 239 and a plane has 240 values, so its parts are 239, 479 and 719,
  // the very last value left in the file.
  EXPECT_EQ(std::vector<double>(last, last + 4), (std::vector<double>{239, 479, 719, 255}));
  // All four axes' values are no longer there.
  EXPECT_EQ(Refusal([&] { return reader.GetVar("hdu1"); }, "hdu1"),
            Report(END_OF_FILE, {"The image declares more data than the file holds."}));
}

struct VectorLogCase {
  std::vector<long> axes;
  // Counts the values that are read, not those declared: the 3 x 2 x 3 x 2 image has 36 values,
  // but its three planes make 18.
  long long elements;
  long long xyElements;
};

TEST(GetVectorVar, LogsTheCountsItUses) {
  for (const VectorLogCase& c :
       {VectorLogCase{{4, 2, 3}, 24, 8}, VectorLogCase{{3, 2, 3, 2}, 18, 6}}) {
    SCOPED_TRACE(c.elements);
    TempDir dir;
    const std::string path = dir.File("color.fits");
    {
      FitsWriter writer(path);
      writer.Image(16, c.axes).Ramp();
      writer.Close();
    }
    avtFITSFileFormat reader(path.c_str());
    avtDatabaseMetaData md;
    // The scan is done before the capture starts, so nothing it may log ends up in the compared
    // text.
    reader.FillDatabaseMetaData(&md);
    DebugCapture log;
    Take(reader.GetVectorVar("hdu1"));
    const std::string prefix = "avtFITSFileFormat::GetVectorVar: ";
    // The text is compared in full. The first three lines carry the prefix and the last one does
    // not.
    EXPECT_EQ(log.Text(), prefix + "Number of elements: " + std::to_string(c.elements) + "\n" +
                              prefix + "Number of XY elements: " + std::to_string(c.xyElements) +
                              "\n" + prefix +
                              "Allocated VTK memory. Reading data.\n"
                              "Data has been read. Reorder it into 4-components\n");
  }
}

// --- Refusals ---------------------------------------------------------------

enum class Read { Var, Mesh, Vector };

// The reference to the returned object passes to the caller, who has to take it over as Refusal
// does.
vtkObjectBase* Request(avtFITSFileFormat& reader, Read read, const char* name) {
  switch (read) {
  case Read::Var:
    return reader.GetVar(name);
  case Read::Mesh:
    return reader.GetMesh(name);
  case Read::Vector:
    return reader.GetVectorVar(name);
  }
  return nullptr;
}

TEST(Reads, RefuseNamesTheyDoNotServeWithoutAReport) {
  TempDir dir;
  const std::string path = dir.File("names.fits");
  {
    FitsWriter writer(path);
    writer.Image(-32, {3, 2}).Ramp();
    writer.Image(-32, {5}).Key("OBJECT", "spectrum").Ramp();
    writer.Image(-32, {2, 2, 3}).Ramp();
    writer.Close();
  }
  struct Case {
    Read read;
    const char* name;
  };
  // Image data go by "hdu" and a number, and image meshes by "image" and the axis lengths, so a
  // name of one kind is refused by the read of the other. Case matters, as "HDU1" shows. "hdu1" is
  // refused as a vector because a 3 x 2 image has no color planes.
  const Case cases[] = {
      {Read::Var, "nosuch"},        {Read::Var, ""},
      {Read::Var, "image3x2"},      {Read::Var, "HDU1"},
      {Read::Mesh, "nosuch"},       {Read::Mesh, "hdu1"},
      {Read::Mesh, "hdu3"},         {Read::Vector, "nosuch"},
      {Read::Vector, "image2x2x3"}, {Read::Vector, "hdu1"},
      {Read::Vector, "spectrum"},
  };
  avtFITSFileFormat reader(path.c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.read)) + " " + c.name);
    // A name that is not served must be refused without any CFITSIO report, hence the empty
    // string.
    EXPECT_EQ(Refusal([&] { return Request(reader, c.read, c.name); }, c.name), "");
  }
  // After eleven refusals the same reader still has to serve a valid name.
  EXPECT_EQ(Values(Take(reader.GetVar("hdu1"))), Range(0, 5));
}

TEST(Reads, RefuseImagesWhoseCountsCannotBeServed) {
  struct Case {
    std::vector<long> axes;
    Read read;
    const char* name;
  };
  // The largest signed 32-bit length. An axis of this many pixels needs 2147483648 nodes, one more
  // than a 32-bit int can count, which is why the mesh is refused as well.
  const long most = std::numeric_limits<std::int32_t>::max();
  const Case cases[] = {
      {{2, 2}, Read::Var, "hdu1"},       // 4.6e18 values: beyond any VTK array
      {{2, 2, 2}, Read::Var, "hdu1"},    // the product leaves 64 bits
      {{2, 2, 3}, Read::Vector, "hdu1"}, // 2^62 tuples
      {{2, 2}, Read::Mesh, "image2147483647x2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("huge.fits");
    {
      FitsWriter writer(path);
      writer.Image(8, c.axes);
      writer.Close();
    }
    // The file is written with tiny axes and only its header is altered afterwards, so no huge
    // file is ever made.
    PatchInteger(path, "NAXIS1", most);
    PatchInteger(path, "NAXIS2", most);
    // Only the 2 x 2 x 2 case gets a huge third axis. The 2 x 2 x 3 case has to keep its 3 to
    // remain a color image.
    if (c.axes.size() == 3 && c.axes[2] == 2)
      PatchInteger(path, "NAXIS3", most);
    avtFITSFileFormat reader(path.c_str());
    avtDatabaseMetaData md;
    reader.FillDatabaseMetaData(&md);
    // The scan still lists the image; its size matters only when data or a mesh is asked for.
    ASSERT_EQ(md.GetNumMeshes(), 1);
    // Refusal checks the exception, and the text on standard error is left unchecked here.
    Refusal([&] { return Request(reader, c.read, c.name); }, c.name);
  }
}

TEST(Reads, RefuseADeclaredImageTheFileCannotHoldBeforeAllocating) {
  struct Case {
    std::vector<long> axes;
    Read read;
    const char* name;
  };
  const Case cases[] = {
      {{1, 1}, Read::Var, "hdu1"},
      {{1, 1, 3}, Read::Vector, "hdu1"},
      {{1}, Read::Mesh, "image100000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("declared.fits");
    {
      FitsWriter writer(path);
      writer.Image(-32, c.axes).Ramp();
      writer.Close();
    }
    // With both axes at 100000, one plane of floats would take 40 GB, so the size has to be
    // checked against the file before memory is asked for.
    PatchInteger(path, "NAXIS1", 100000);
    if (c.axes.size() > 1)
      PatchInteger(path, "NAXIS2", 100000);
    // Confirms that the altered file is still small, so that its declared size cannot be there.
    ASSERT_LT(std::filesystem::file_size(path), 10000u);

    avtFITSFileFormat reader(path.c_str());
    avtDatabaseMetaData md;
    reader.FillDatabaseMetaData(&md);
    // A curve is counted by GetNumCurves and stands for both a mesh and a variable, so it is part
    // of both sums.
    EXPECT_EQ(md.GetNumMeshes() + md.GetNumCurves(), 1);
    EXPECT_EQ(md.GetNumScalars() + md.GetNumVectors() + md.GetNumCurves(), 1);
    EXPECT_EQ(Refusal([&] { return Request(reader, c.read, c.name); }, c.name),
              Report(END_OF_FILE, {"The image declares more data than the file holds."}));
    // The one-axis case is left out because the mesh of a curve carries its values and was refused
    // just above.
    if (c.axes.size() > 1) {
      // The mesh needs no pixels.
      const std::string meshName =
          c.axes.size() == 2 ? "image100000x100000" : "image100000x100000x3";
      auto grid = TakeGrid(reader.GetMesh(meshName.c_str()));
      ASSERT_TRUE(grid);
      EXPECT_EQ(grid->GetNumberOfPoints(), 100001LL * 100001LL);
    }
  }
}

// The first HDU stays whole; the second is cut in the middle of its data.
std::string WriteCutFile(const TempDir& dir, bool compressed, const std::vector<long>& axes) {
  const std::string path = dir.File(compressed ? "cut-compressed.fits" : "cut.fits");
  long long dataStart = 0;
  {
    FitsWriter writer(path);
    writer.Image(-32, {3, 2}).Ramp();
    int status = 0;
    // Set after the first image, so that only the second one is compressed and the first can be
    // read however the file is cut.
    if (compressed)
      fits_set_compression_type(writer.Handle(), RICE_1, &status);
    std::vector<double> noise;
    long long count = 1;
    for (long length : axes)
      count *= length;
    // The values jump, as in 0, 919.37 and 838.74, instead of rising evenly. Data that compressed
    // very well would leave little to cut.
    for (long long i = 0; i < count; ++i)
      noise.push_back(static_cast<double>((i * 7919) % 1000) + 0.37 * static_cast<double>(i));
    writer.Image(-32, axes).Pixels(noise);
    LONGLONG headStart = 0, start = 0, end = 0;
    // Asked while the second image is the current HDU and the file is still open. Only the start
    // of its data is used afterwards.
    ffghadll(writer.Handle(), &headStart, &start, &end, &status);
    dataStart = start;
    writer.Close();
  }
  // Measured after Close, when the writer has finished with the file.
  const long long size = static_cast<long long>(std::filesystem::file_size(path));
  // Cuts halfway between the start of the data and the end of the file, so both headers stay
  // whole: with data from byte 10000 to 30000, the file would end at 20000.
  fixture::Truncate(path, (dataStart + size) / 2);
  return path;
}

TEST(Reads, ACutFileReportsTheFailedReadAndLeavesTheReaderUsable) {
  struct Case {
    bool compressed;
    int status;
    const char* message;
  };
  const Case cases[] = {
      // Plainly too short: refused before the read.
      {false, END_OF_FILE, "The image declares more data than the file holds."},
      // The pixels sit in a compressed table, so only the read finds the cut.
      {true, DATA_DECOMPRESSION_ERR, "failed to gunzip the image tile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.compressed);
    TempDir dir;
    const std::string path = WriteCutFile(dir, c.compressed, {64, 64});
    avtFITSFileFormat reader(path.c_str());
    EXPECT_EQ(Refusal([&] { return reader.GetVar("hdu2"); }, "hdu2"),
              Report(c.status, {c.message}));
    // CFITSIO keeps its pending messages for the whole process. A message left over from the
    // failed read could surface here, so the good read is captured as well.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Values(Take(reader.GetVar("hdu1"))), Range(0, 5));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST(GetVectorVar, AFailedReadLogsNoReorderLine) {
  TempDir dir;
  // The image is compressed so that the read itself fails. A plain image would be refused for its
  // size, as the test above shows.
  const std::string path = WriteCutFile(dir, true, {32, 32, 3});
  avtFITSFileFormat reader(path.c_str());
  avtDatabaseMetaData md;
  reader.FillDatabaseMetaData(&md);
  DebugCapture log;
  EXPECT_EQ(Refusal([&] { return reader.GetVectorVar("hdu2"); }, "hdu2"),
            Report(DATA_DECOMPRESSION_ERR, {"failed to gunzip the image tile"}));
  const std::string prefix = "avtFITSFileFormat::GetVectorVar: ";
  // The log stops after the third line, with 32 * 32 * 3 = 3072 elements; the line about
  // reordering would claim a read that did not finish.
  EXPECT_EQ(log.Text(), prefix + "Number of elements: 3072\n" + prefix +
                            "Number of XY elements: 1024\n" + prefix +
                            "Allocated VTK memory. Reading data.\n");
}

// --- Repeated reads ---------------------------------------------------------

TEST(Reads, EachCallGivesANewObjectAlsoAfterFreeUpResources) {
  TempDir dir;
  const std::string path = dir.File("repeat.fits");
  {
    FitsWriter writer(path);
    writer.Image(-32, {3, 2}).Ramp();
    writer.Image(-32, {4}).Key("OBJECT", "spectrum").Pixels({5, 6, 7, 8});
    writer.Image(-32, {2, 2, 3}).Ramp();
    writer.Close();
  }
  struct Case {
    Read read;
    const char* name;
  };
  for (const Case& c : {Case{Read::Var, "hdu1"}, Case{Read::Mesh, "image3x2"},
                        Case{Read::Mesh, "spectrum"}, Case{Read::Vector, "hdu3"}}) {
    SCOPED_TRACE(c.name);
    avtFITSFileFormat reader(path.c_str());
    // Turns either kind of result into plain numbers: an array into its values, a grid into its
    // nodes followed by its point scalars, so that the values of a curve are compared too.
    const auto contents = [&](vtkObjectBase* object) {
      if (auto* array = vtkDataArray::SafeDownCast(object))
        return Values(array);
      auto* grid = vtkRectilinearGrid::SafeDownCast(object);
      std::vector<double> all = Nodes(grid);
      const std::vector<double> scalars = Values(grid->GetPointData()->GetScalars());
      all.insert(all.end(), scalars.begin(), scalars.end());
      return all;
    };
    auto first = vtkSmartPointer<vtkObjectBase>::Take(Request(reader, c.read, c.name));
    auto second = vtkSmartPointer<vtkObjectBase>::Take(Request(reader, c.read, c.name));
    // The third read comes after the reader has let go of its resources and must still give the
    // same contents.
    reader.FreeUpResources();
    auto third = vtkSmartPointer<vtkObjectBase>::Take(Request(reader, c.read, c.name));
    // Both objects are alive, so different pointers mean that the reader did not hand out one
    // object twice.
    EXPECT_NE(first, second);
    // Two empty results would compare equal, so the checks below mean something only if the first
    // holds data.
    EXPECT_FALSE(contents(first).empty());
    EXPECT_EQ(contents(second), contents(first));
    EXPECT_EQ(contents(third), contents(first));
  }
}

} // namespace

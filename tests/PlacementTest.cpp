// "Placement": world meshes moved, within a tolerance in pixels, onto a
// rectilinear or evenly spaced grid, and the largest move stated.
#include "DebugCapture.h"
#include "FitsFixture.h"

#include <DBOptionsAttributes.h>
#include <FITSReadOptions.h>
#include <avtDatabaseMetaData.h>
#include <avtFITSFileFormat.h>

#include <gtest/gtest.h>
#include <vtkDataArray.h>
#include <vtkFieldData.h>
#include <vtkRectilinearGrid.h>
#include <vtkSmartPointer.h>
#include <vtkStructuredGrid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

using fixture::FitsWriter;
using fixture::TempDir;

struct Field {
  // The three-letter projection code, which completes "RA---" and "DEC--" to the eight characters
  // of a CTYPE value.
  const char* projection;
  // Pixel counts in the order of the FITS axes: two for an image, three for a cube.
  std::vector<long> axes;
  double pixelDegrees;
  // A cube's third axis: a radio velocity, or a wavelength sampled evenly in frequency.
  bool wavelength = false;
};

// A field at (150, 30) of square pixels; a cube's third axis a radio velocity.
void WriteField(const std::string& path, const Field& field) {
  // FITS pixel centres lie at 1, 2, ... n, so n / 2 + 0.5 is the middle of the image: 25.5 for 50
  // pixels, between the 25th and the 26th. The field is thus centred on its reference point, and
  // distortion grows evenly to both sides. The first step is negative because right ascension
  // grows towards the left.
  FitsWriter writer(path);
  writer.Image(-32, field.axes)
      .Key("CTYPE1", std::string("RA---") + field.projection)
      .Key("CTYPE2", std::string("DEC--") + field.projection)
      .Key("CRVAL1", 150.0)
      .Key("CRVAL2", 30.0)
      .Key("CRPIX1", field.axes[0] / 2.0 + 0.5)
      .Key("CRPIX2", field.axes[1] / 2.0 + 0.5)
      .Key("CDELT1", -field.pixelDegrees)
      .Key("CDELT2", field.pixelDegrees);
  // Even steps in frequency give uneven ones in wavelength. CDELT3 is the step at the first plane,
  // a tenth of CRVAL3, so plane k lies at 1e-6 / (1 - 0.1 k) m: 1.000, 1.111 and 1.250 millionths
  // of a metre for k = 0, 1, 2. The number of planes has to stay small, since the formula has no
  // value at k = 10.
  if (field.axes.size() == 3 && field.wavelength)
    writer.Key("CTYPE3", std::string("WAVE-F2W"))
        .Key("CUNIT3", std::string("m"))
        .Key("CRVAL3", 1e-6)
        .Key("CRPIX3", 1.0)
        .Key("CDELT3", 1e-7);
  else if (field.axes.size() == 3)
    writer.Key("CTYPE3", std::string("VRAD"))
        .Key("CUNIT3", std::string("m/s"))
        .Key("CRVAL3", 1500.0)
        .Key("CRPIX3", 1.0)
        .Key("CDELT3", -500.0);
  writer.Ramp();
}

// An empty placement leaves the option as declared, which is how the test of the default gets a
// reader that was never told of it.
DBOptionsAttributes Options(const std::string& placement) {
  DBOptionsAttributes options = FITSReadOptions::Declared();
  options.SetEnum("Coordinates", 1);
  if (!placement.empty())
    options.SetString("Placement", placement);
  return options;
}

// One reading of a file, kept whole so that a test can compare two of them side by side.
struct Read {
  // The metadata has to be filled first, because the name of the mesh to ask for is taken from it.
  // The mesh taken is the first one, so the file must offer at least one.
  Read(const std::string& path, const std::string& placement)
      : options(Options(placement)), reader(path.c_str(), &options) {
    reader.FillDatabaseMetaData(&md);
    name = md.GetMeshes(0).name;
    mesh = vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh(name.c_str()));
  }
  // Declared before the reader because members are built in this order and the reader's
  // constructor is given a pointer to the options.
  DBOptionsAttributes options;
  avtFITSFileFormat reader;
  avtDatabaseMetaData md;
  std::string name;
  vtkSmartPointer<vtkDataSet> mesh;
};

// Takes the first component of each tuple, which is the whole of it for the coordinate arrays
// passed in here.
std::vector<double> Values(vtkDataArray* array) {
  std::vector<double> values(static_cast<size_t>(array->GetNumberOfTuples()));
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = array->GetComponent(static_cast<vtkIdType>(i), 0);
  return values;
}

// The zone width at each node: the mean of the zones beside it.
std::vector<double> Widths(const std::vector<double>& c) {
  // For nodes 0, 1, 3 the widths are 1, 1.5 and 2: an end node has a zone on one side only and
  // takes that one. An axis with a single node has no zone at all and keeps the width 1, so it can
  // be divided by.
  std::vector<double> widths(c.size(), 1.0);
  for (size_t i = 0; c.size() > 1 && i < c.size(); ++i) {
    const double left = std::abs(i > 0 ? c[i] - c[i - 1] : c[1] - c[0]);
    const double right = i + 1 < c.size() ? std::abs(c[i + 1] - c[i]) : left;
    widths[i] = (left + right) / 2;
  }
  return widths;
}

// The largest deviation, in pixels as the README defines it, of the exact
// nodes from the grid's.
double LargestDeviation(vtkDataSet& exact, vtkRectilinearGrid& grid) {
  // The two meshes must have the same node counts, since the grid's dimensions are used to index
  // the points of the exact one.
  const std::array<std::vector<double>, 3> axes{Values(grid.GetXCoordinates()),
                                                Values(grid.GetYCoordinates()),
                                                Values(grid.GetZCoordinates())};
  const std::array<std::vector<double>, 3> widths{Widths(axes[0]), Widths(axes[1]),
                                                  Widths(axes[2])};
  const int dims[3] = {grid.GetDimensions()[0], grid.GetDimensions()[1], grid.GetDimensions()[2]};
  double largest = 0.0;
  for (int k = 0; k < dims[2]; ++k)
    for (int j = 0; j < dims[1]; ++j)
      for (int i = 0; i < dims[0]; ++i) {
        double p[3];
        // VTK numbers points with x running fastest, then y, then z. The cast keeps the product
        // from being computed in int.
        exact.GetPoint(i + dims[0] * (j + static_cast<vtkIdType>(dims[1]) * k), p);
        const int index[3] = {i, j, k};
        double squares = 0.0;
        for (int a = 0; a < 3; ++a)
          squares += std::pow((p[a] - axes[a][index[a]]) / widths[a][index[a]], 2);
        // The distances along the axes, each in its own zone widths, combine as a length: 0.03 and
        // 0.04 of a pixel make 0.05.
        largest = std::max(largest, std::sqrt(squares));
      }
  return largest;
}

// Compares each step with the first, relative to its size, so the units and the direction of the
// axis do not matter. Rounding passes at one part in 10^9; fewer than three nodes are always even.
bool EvenlySpaced(const std::vector<double>& c) {
  for (size_t i = 1; i < c.size(); ++i)
    if (std::abs((c[i] - c[i - 1]) - (c[1] - c[0])) > 1e-9 * std::abs(c[1] - c[0]))
      return false;
  return true;
}

// Gives -1 if the mesh has no such field, a value no real error can take, so that a missing field
// and an error of 0 stay distinct.
double PlacementError(vtkDataSet& mesh) {
  vtkDataArray* error = mesh.GetFieldData()->GetArray("PlacementError");
  return error ? error->GetComponent(0, 0) : -1.0;
}

struct PlacementCase {
  const char* label;
  Field field;
  // The option's text, which the test also parses as the tolerance in pixels.
  const char* placement;
  // The type expected in the metadata. The mesh read must agree with it: a vtkRectilinearGrid
  // exactly when this is rectilinear.
  avtMeshType published;
  // Whether all three axes are evenly spaced; looked at only when the mesh did become a grid.
  bool even;
};

void PrintTo(const PlacementCase& c, std::ostream* out) {
  *out << c.label;
}

class PlacementTable : public ::testing::TestWithParam<PlacementCase> {};

// Reads the same file exactly and placed, and measures the move independently from the two sets of
// nodes, so the reader's own figure is not taken on trust.
TEST_P(PlacementTable, AMeshMovesOntoAGridOnlyWithinTheToleranceAndSaysHowFar) {
  const PlacementCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("field.fits");
  WriteField(path, c.field);
  fixture::DebugCapture log;

  Read exact(path, "Exact");
  Read placed(path, c.placement);

  const double tolerance = std::stod(c.placement);
  EXPECT_EQ(placed.md.GetMeshes(0).meshType, c.published);
  // A placement asked for leaves the field even when the mesh stays curvilinear, and then it reads
  // 0. The exact mesh has no such field.
  vtkDataArray* error = placed.mesh->GetFieldData()->GetArray("PlacementError");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(exact.mesh->GetFieldData()->GetArray("PlacementError"), nullptr);
  auto* grid = vtkRectilinearGrid::SafeDownCast(placed.mesh);
  // Compares two conditions: the cast gives null for a curvilinear mesh, and that is right only if
  // the metadata said so too. Fatal, as the checks below depend on which kind it is.
  ASSERT_EQ(grid != nullptr, c.published == AVT_RECTILINEAR_MESH);
  if (grid) {
    // The stated error is the largest move of any node, and within the tolerance.
    EXPECT_NEAR(error->GetComponent(0, 0), LargestDeviation(*exact.mesh, *grid), 1e-9);
    EXPECT_LE(error->GetComponent(0, 0), tolerance);
  } else {
    // Nodes that stay where wcslib puts them moved by nothing.
    EXPECT_EQ(error->GetComponent(0, 0), 0.0);
  }
  if (grid) {
    // One uneven axis is enough to make this false, as in the wavelength cubes, where only the
    // third axis is uneven.
    const bool even = EvenlySpaced(Values(grid->GetXCoordinates())) &&
                      EvenlySpaced(Values(grid->GetYCoordinates())) &&
                      EvenlySpaced(Values(grid->GetZCoordinates()));
    EXPECT_EQ(even, c.even);
    EXPECT_EQ(placed.mesh->GetNumberOfCells(), exact.mesh->GetNumberOfCells());
  }
  EXPECT_NE(log.Text().find("placement: "), std::string::npos) << log.Text();
}

// Fields of 50 x 0.01 degrees and 40 x 0.5 degrees on the sky; a TAN field
// lies in the frame's own gnomonic plane, evenly spaced but for rounding.
const Field smallSinCube{"SIN", {50, 50, 8}, 0.01};
// The frame's gnomonic plane stretches a SIN field outwards. At the edge, 10 degrees out, a corner
// node lies about a third of a pixel further out in x than the node level with the centre, so no
// single x coordinate is within 0.05 of both. For the small cube, 0.25 degrees out, the same
// difference is about 0.0002 of a pixel.
const Field wideSinField{"SIN", {40, 40}, 0.5};
// The sky axes are even already, so the third axis alone decides that the grid is not evenly
// spaced.
const Field tanWavelengthCube{"TAN", {20, 20, 10}, 0.01, true};
const Field smallTanImage{"TAN", {50, 40}, 0.01};
// Joins both effects: sky nodes that have to be moved a little, and planes whose uneven spacing
// must be kept.
const Field sinWavelengthCube{"SIN", {50, 50, 8}, 0.01, true};

// Tests are named by index because the labels hold spaces and points, which GoogleTest does not
// accept in a name. The label still appears in the output through PrintTo.
INSTANTIATE_TEST_SUITE_P(
    Fields, PlacementTable,
    ::testing::Values(PlacementCase{"a 0.5-degree SIN cube is evenly spaced within 0.05 pixels",
                                    smallSinCube, "0.05", AVT_RECTILINEAR_MESH, true},
                      PlacementCase{"a 20-degree SIN field stays curvilinear", wideSinField, "0.05",
                                    AVT_CURVILINEAR_MESH, false},
                      PlacementCase{"a wavelength axis sampled in frequency stays unevenly spaced",
                                    tanWavelengthCube, "0.05", AVT_RECTILINEAR_MESH, false},
                      PlacementCase{"a small TAN image becomes evenly spaced", smallTanImage,
                                    "0.05", AVT_RECTILINEAR_MESH, true},
                      PlacementCase{"a small SIN cube over uneven wavelengths becomes rectilinear",
                                    sinWavelengthCube, "0.05", AVT_RECTILINEAR_MESH, false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// "Exact" is the default: the same records, kinds and nodes as no option at all.
TEST(Placement, ExactIsWhatTheReaderGaveBefore) {
  TempDir dir;
  // The files are named after the projection, so the fields in this list must differ in it; these
  // two are SIN and TAN.
  for (const Field& field : {smallSinCube, tanWavelengthCube}) {
    const std::string path = dir.File(std::string(field.projection) + ".fits");
    WriteField(path, field);
    Read given(path, "Exact"), unset(path, "");
    EXPECT_EQ(given.md.GetMeshes(0).meshType, unset.md.GetMeshes(0).meshType);
    // Fatal, together with the point count: the loop below reads the same index from both meshes.
    ASSERT_STREQ(given.mesh->GetClassName(), unset.mesh->GetClassName());
    ASSERT_EQ(given.mesh->GetNumberOfPoints(), unset.mesh->GetNumberOfPoints());
    for (vtkIdType p = 0; p < given.mesh->GetNumberOfPoints(); ++p) {
      double a[3], b[3];
      given.mesh->GetPoint(p, a);
      unset.mesh->GetPoint(p, b);
      // Plain equality and no tolerance: naming the default must not change a node by even its
      // last bit.
      ASSERT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) << field.projection << p;
    }
    EXPECT_EQ(given.mesh->GetFieldData()->GetNumberOfArrays(),
              unset.mesh->GetFieldData()->GetNumberOfArrays());
    EXPECT_EQ(PlacementError(*given.mesh), -1.0);
  }
}

// The option texts and the factor that the first of them stands for; the two must agree, as the
// expected nodes are worked out from the factor alone.
struct SlabCase {
  const char* resolution;
  // The piece's index, counted from 0, and the number of pieces; "0/1" is the whole mesh.
  const char* piece;
  // The block factor along every axis.
  int factor;
};

void PrintTo(const SlabCase& c, std::ostream* out) {
  *out << "Resolution " << c.resolution << ", Piece " << c.piece;
}

class PlacedSlabs : public ::testing::TestWithParam<SlabCase> {};

// A blocked mesh or a piece of a placed grid has the placed grid's nodes at
// its block edges, k x factor along each axis, the last at the image's edge,
// over the node range its field PieceExtent gives.
TEST_P(PlacedSlabs, TakeThePlacedGridsNodesAtTheirBlockEdges) {
  const SlabCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("cube.fits");
  WriteField(path, smallSinCube);
  // The reference: full resolution, one piece, the same tolerance. Its nodes are those the blocked
  // or cut mesh has to pick from.
  Read whole(path, "0.05");
  auto* full = vtkRectilinearGrid::SafeDownCast(whole.mesh);
  ASSERT_NE(full, nullptr);

  DBOptionsAttributes options = Options("0.05");
  options.SetString("Resolution", c.resolution);
  options.SetString("Piece", c.piece);
  avtFITSFileFormat reader(path.c_str(), &options);
  avtDatabaseMetaData md;
  reader.FillDatabaseMetaData(&md);
  // The name found in the whole reading is used again here, so it must not depend on the
  // resolution or the piece.
  const auto mesh = vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh(whole.name.c_str()));
  auto* grid = vtkRectilinearGrid::SafeDownCast(mesh);
  ASSERT_NE(grid, nullptr);
  // May be absent, and then the mesh is taken to run over all blocks of each axis.
  vtkDataArray* extent = grid->GetFieldData()->GetArray("PieceExtent");
  vtkDataArray* fullAxes[3] = {full->GetXCoordinates(), full->GetYCoordinates(),
                               full->GetZCoordinates()};
  vtkDataArray* axes[3] = {grid->GetXCoordinates(), grid->GetYCoordinates(),
                           grid->GetZCoordinates()};
  for (int a = 0; a < 3; ++a) {
    const long length = smallSinCube.axes[static_cast<size_t>(a)];
    // Rounds up, so a partial block at the end counts: 50 pixels by 3 give 17 blocks.
    const long blocks = (length + c.factor - 1) / c.factor;
    // The field holds a first and a last node for x, then for y, then for z, counted in block
    // edges of the whole mesh and not of the piece.
    const long first = extent ? static_cast<long>(extent->GetComponent(2 * a, 0)) : 0;
    const long end = extent ? static_cast<long>(extent->GetComponent(2 * a + 1, 0)) : blocks;
    // Both ends are nodes, hence one more than the number of blocks. Fatal, since the loop reads
    // up to the last of them.
    ASSERT_EQ(axes[a]->GetNumberOfTuples(), end - first + 1) << "axis " << a;
    // Edge b of the whole mesh is node b - first of the piece. The last edge may pass the image's
    // end and is held to it: with 17 blocks of 3, edge 17 would be at 51 and is taken at 50.
    // Equality is exact, so nodes worked out afresh for the slab and off by rounding would fail.
    for (long b = first; b <= end; ++b)
      ASSERT_EQ(axes[a]->GetComponent(b - first, 0),
                fullAxes[a]->GetComponent(std::min(b * c.factor, length), 0))
          << "axis " << a << ", block edge " << b;
  }
  // A slab states the error of the whole placed grid, not the largest move among its own nodes.
  EXPECT_EQ(PlacementError(*mesh), PlacementError(*full));
}

// Factor 3 divides neither 50 nor 8, so it tries the partial last block on every axis. The other
// cases try an even factor, pieces at full resolution, and a piece of a blocked mesh.
INSTANTIATE_TEST_SUITE_P(Slabs, PlacedSlabs,
                         ::testing::Values(SlabCase{"2", "0/1", 2}, SlabCase{"3", "0/1", 3},
                                           SlabCase{"Full", "1/2", 1}, SlabCase{"4", "1/3", 4},
                                           SlabCase{"Full", "0/3", 1}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

} // namespace

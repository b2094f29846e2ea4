// World coordinates: meshes placed on the sky from each HDU's WCS header.
#include "DebugCapture.h"
#include "FitsFixture.h"
#include "WorldFixture.h"

#include <DBOptionsAttributes.h>
#include <FITSReadOptions.h>
#include <FITSSkyFrame.h>
#include <WcsCards.h>
#include <WcsStructure.h>
#include <avtCallback.h>
#include <avtDatabaseMetaData.h>
#include <avtFITSFileFormat.h>

#include <wcslib/wcsmath.h>

#include <gtest/gtest.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkPoints.h>
#include <vtkRectilinearGrid.h>
#include <vtkSMPTools.h>
#include <vtkSmartPointer.h>
#include <vtkStringArray.h>
#include <vtkStructuredGrid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using fixture::FitsWriter;
using fixture::TempDir;

using Card = fixture::HeaderCard;
using fixture::NodePosition;
using fixture::OpenedReader;
using fixture::Warnings;
using fixture::WriteCards;

struct Node {
  int i, j, k;
  double x, y, z;
};

struct WorldCase {
  const char* name;
  std::vector<long> axes;
  char kind; // 'r' rectilinear, 'c' curvilinear, 'x' curve
  std::vector<Card> cards;
  std::vector<Node> nodes;
};

#include "wcs/ExpectedPositions.inc"

// A header of cards as they stand, and where astropy puts some of its nodes.
struct RawHeader {
  const char* name;
  std::vector<long> axes;
  std::vector<const char*> cards;
  std::vector<Node> nodes;
};

#include "wcs/ExpectedHeaders.inc"

void PrintTo(const RawHeader& c, std::ostream* out) {
  *out << c.name;
}

// Test names show the case, not its bytes.
void PrintTo(const WorldCase& c, std::ostream* out) {
  *out << c.name;
}

const double tolerance = 1e-6; // degrees, and display units off the sky

DBOptionsAttributes WorldOptions(const std::string& skyReference = "",
                                 const std::string& scale = "1") {
  DBOptionsAttributes options = FITSReadOptions::Declared();
  options.SetEnum("Coordinates", 1);
  options.SetString("Sky reference", skyReference);
  options.SetString("Spectral scale", scale);
  return options;
}

std::string PixelMeshName(const std::vector<long>& axes) {
  std::string name = "image" + std::to_string(axes[0]);
  for (size_t a = 1; a < axes.size(); ++a)
    name += "x" + std::to_string(axes[a]);
  return name;
}

std::string MeshNameOf(const WorldCase& c) {
  return PixelMeshName(c.axes);
}

// Two grids alike in kind, shape, every coordinate and field data.
void ExpectSameGrid(vtkDataSet& actual, vtkDataSet& expected) {
  ASSERT_STREQ(actual.GetClassName(), expected.GetClassName());
  ASSERT_EQ(actual.GetNumberOfPoints(), expected.GetNumberOfPoints());
  for (vtkIdType p = 0; p < actual.GetNumberOfPoints(); ++p) {
    double a[3], e[3];
    actual.GetPoint(p, a);
    expected.GetPoint(p, e);
    ASSERT_TRUE(a[0] == e[0] && a[1] == e[1] && a[2] == e[2])
        << "point " << p << ": (" << a[0] << ", " << a[1] << ", " << a[2] << "), not (" << e[0]
        << ", " << e[1] << ", " << e[2] << ")";
  }
  EXPECT_EQ(actual.GetFieldData()->GetNumberOfArrays(),
            expected.GetFieldData()->GetNumberOfArrays());
}

class HeaderTable : public ::testing::TestWithParam<WorldCase> {};

TEST_P(HeaderTable, NodesLieWhereAstropyAndTheClosedFormsPutThem) {
  const WorldCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("case.fits");
  {
    FitsWriter writer(path);
    writer.Image(-32, c.axes);
    if (c.kind == 'x')
      writer.Key("OBJECT", std::string("Spectrum"));
    WriteCards(writer, c.cards);
    writer.Ramp();
  }
  Warnings warnings;
  OpenedReader opened(path, WorldOptions());
  EXPECT_EQ(warnings.texts, std::vector<std::string>{});
  if (c.kind == 'x') {
    const auto curve = opened.GetMesh("Spectrum");
    auto* grid = vtkRectilinearGrid::SafeDownCast(curve);
    ASSERT_NE(grid, nullptr);
    for (const Node& node : c.nodes)
      EXPECT_NEAR(grid->GetXCoordinates()->GetComponent(node.i, 0), node.x, tolerance)
          << "sample " << node.i;
    ASSERT_EQ(opened.md.GetNumCurves(), 1);
    EXPECT_EQ(opened.md.GetCurves(0).xLabel, "WAVE");
    EXPECT_EQ(opened.md.GetCurves(0).xUnits, "um");
    return;
  }
  const std::string meshName = MeshNameOf(c) + "_hdu1";
  const avtMeshMetaData* record = opened.Mesh(meshName);
  ASSERT_NE(record, nullptr) << meshName;
  EXPECT_EQ(record->meshType, c.kind == 'r' ? AVT_RECTILINEAR_MESH : AVT_CURVILINEAR_MESH);
  EXPECT_EQ(opened.Mesh(MeshNameOf(c)), nullptr);
  const auto mesh = opened.GetMesh(meshName);
  if (c.kind == 'r')
    ASSERT_NE(vtkRectilinearGrid::SafeDownCast(mesh), nullptr);
  else
    ASSERT_NE(vtkStructuredGrid::SafeDownCast(mesh), nullptr);
  for (const Node& node : c.nodes) {
    const std::array<double, 3> p = NodePosition(*mesh, node.i, node.j, node.k);
    EXPECT_NEAR(p[0], node.x, tolerance) << "node " << node.i << ", " << node.j << ", " << node.k;
    EXPECT_NEAR(p[1], node.y, tolerance) << "node " << node.i << ", " << node.j << ", " << node.k;
    EXPECT_NEAR(p[2], node.z, tolerance) << "node " << node.i << ", " << node.j << ", " << node.k;
  }
}

INSTANTIATE_TEST_SUITE_P(WorldCoordinates, HeaderTable, ::testing::ValuesIn(worldCases),
                         [](const ::testing::TestParamInfo<WorldCase>& info) {
                           return std::string(info.param.name);
                         });

// A header card written as it stands, for values CFITSIO would not write itself.
void RawCard(FitsWriter& writer, const std::string& card) {
  int status = 0;
  ffprec(writer.Handle(), card.c_str(), &status);
  if (status != 0)
    throw std::runtime_error("cannot write card " + card);
}

struct Fallback {
  const char* name;
  std::vector<long> axes;
  std::vector<Card> cards;
  std::vector<std::string> rawCards;
  // Bytes of the written file replaced by others of the same length.
  std::string patchFrom, patchTo;
  // What the warning must say besides naming the HDU.
  const char* reason;
};

void PrintTo(const Fallback& c, std::ostream* out) {
  *out << c.name;
}

const std::vector<Card> tanCards = {{"CTYPE1", "RA---TAN", 0.0}, {"CTYPE2", "DEC--TAN", 0.0},
                                    {"CRVAL1", "", 150.0},       {"CRVAL2", "", 2.2},
                                    {"CRPIX1", "", 10.5},        {"CRPIX2", "", 8.0}};

std::vector<Card> With(std::vector<Card> cards, const std::vector<Card>& more) {
  cards.insert(cards.end(), more.begin(), more.end());
  return cards;
}

const Fallback fallbacks[] = {
    {"singular_pc",
     {20, 16},
     With(tanCards, {{"CDELT1", "", -0.01},
                     {"CDELT2", "", 0.01},
                     {"PC1_1", "", 1.0},
                     {"PC1_2", "", 2.0},
                     {"PC2_1", "", 0.5},
                     {"PC2_2", "", 1.0}}),
     {},
     "",
     "",
     "its PC or CD matrix is singular"},
    {"nan_crval",
     {20, 16},
     {{"CTYPE1", "RA---TAN", 0.0},
      {"CTYPE2", "DEC--TAN", 0.0},
      {"CRVAL2", "", 2.2},
      {"CRPIX1", "", 10.5},
      {"CRPIX2", "", 8.0},
      {"CDELT1", "", -0.01},
      {"CDELT2", "", 0.01}},
     {"CRVAL1  =                  NaN"},
     "",
     "",
     "its CRVAL1 card has no value that WCS allows"},
    {"unknown_projection",
     {20, 16},
     {{"CTYPE1", "RA---XYZ", 0.0},
      {"CTYPE2", "DEC--XYZ", 0.0},
      {"CRVAL1", "", 150.0},
      {"CRVAL2", "", 2.2},
      {"CDELT1", "", -0.01},
      {"CDELT2", "", 0.01}},
     {},
     "",
     "",
     "Unrecognized projection code (XYZ in CTYPE1)"},
    {"longitude_alone",
     {20, 16},
     {{"CTYPE1", "RA---TAN", 0.0}, {"CRVAL1", "", 150.0}, {"CDELT1", "", -0.01}},
     {},
     "",
     "",
     "Unmatched celestial axes"},
    {"wcsaxes_beyond_naxis",
     {20, 16},
     With(tanCards, {{"CTYPE3", "FREQ", 0.0},
                     {"CRVAL3", "", 1.0e9},
                     {"CDELT1", "", -0.01},
                     {"CDELT2", "", 0.01},
                     {"CDELT3", "", 1.0e6},
                     {"PC1_3", "", 0.5},
                     {"PC3_1", "", 0.5}}),
     {"WCSAXES =                    3"},
     "",
     "",
     "Non-zero off-diagonal matrix elements excluded from the subimage"},
    {"infinite_crpix",
     {20, 16},
     With(tanCards, {{"CDELT1", "", -0.01}, {"CDELT2", "", 0.01}}),
     {"CRPIX1  =               1E400"},
     "",
     "",
     "a WCS value is not finite"},
    {"all_sky_car",
     {360, 180},
     {{"CTYPE1", "RA---CAR", 0.0},
      {"CTYPE2", "DEC--CAR", 0.0},
      {"CRVAL1", "", 180.0},
      {"CRVAL2", "", 0.0},
      {"CRPIX1", "", 180.5},
      {"CRPIX2", "", 90.5},
      {"CDELT1", "", -1.0},
      {"CDELT2", "", 1.0}},
     {},
     "",
     "",
     "it reaches 80 degrees or more from the frame's reference point"},
    // Pixels centred on the poles: the outer nodes lie half a pixel beyond them.
    {"all_sky_car_of_pixels_on_the_poles",
     {360, 181},
     {{"CTYPE1", "RA---CAR", 0.0},
      {"CTYPE2", "DEC--CAR", 0.0},
      {"CRVAL1", "", 180.0},
      {"CRVAL2", "", 0.0},
      {"CRPIX1", "", 180.5},
      {"CRPIX2", "", 91.0},
      {"CDELT1", "", -1.0},
      {"CDELT2", "", 1.0}},
     {},
     "",
     "",
     "722 of its nodes have no sky position in its projection"},
    // As a cube: cylfix maps the corners four at a time, and lost the
    // messages of each group off the sky but the last.
    {"all_sky_car_cube_of_pixels_on_the_poles",
     {360, 181, 2},
     {{"CTYPE1", "RA---CAR", 0.0},
      {"CTYPE2", "DEC--CAR", 0.0},
      {"CTYPE3", "FREQ", 0.0},
      {"CRVAL1", "", 180.0},
      {"CRVAL2", "", 0.0},
      {"CRVAL3", "", 1.4e9},
      {"CRPIX1", "", 180.5},
      {"CRPIX2", "", 91.0},
      {"CDELT1", "", -1.0},
      {"CDELT2", "", 1.0},
      {"CDELT3", "", 1e6}},
     {},
     "",
     "",
     "2166 of its nodes have no sky position in its projection"},
    {"all_sky_ait_with_corners",
     {360, 180},
     {{"CTYPE1", "GLON-AIT", 0.0},
      {"CTYPE2", "GLAT-AIT", 0.0},
      {"CRVAL1", "", 0.0},
      {"CRVAL2", "", 0.0},
      {"CRPIX1", "", 180.5},
      {"CRPIX2", "", 90.5},
      {"CDELT1", "", -1.0},
      {"CDELT2", "", 1.0}},
     {},
     "",
     "",
     "24070 of its nodes have no sky position in its projection"},
    {"sin_beyond_its_disk",
     {40, 40},
     {{"CTYPE1", "RA---SIN", 0.0},
      {"CTYPE2", "DEC--SIN", 0.0},
      {"CRVAL1", "", 83.8},
      {"CRVAL2", "", -5.4},
      {"CRPIX1", "", 20.5},
      {"CRPIX2", "", 20.5},
      {"CDELT1", "", -4.0},
      {"CDELT2", "", 4.0}},
     {},
     "",
     "",
     "1024 of its nodes have no sky position in its projection"},
    {"garbage_values",
     {20, 16},
     With(tanCards, {{"CDELT1", "abc", 0.0}, {"CDELT2", "", 0.01}}),
     {"PC1_1   = 1.0.0"},
     "",
     "",
     "its CDELT1 card has no value that WCS allows"},
    {"tabular",
     {20, 16},
     {{"CTYPE1", "RA---TAB-SIN", 0.0}, {"CRVAL1", "", 150.0}, {"CDELT1", "", -0.01}},
     {},
     "",
     "",
     "its tabular (-TAB) coordinates are not read"},
    // wcstab frees the tables of a -TAB axis whose PS and PV cards map no
    // whole table, and wcspih then frees them again: here table axes 1 and 4
    // of a two-axis table, axis 2 of a one-axis table, axis 0, and a negative
    // axis, which wcstab writes before its table.
    {"tabular_table_axes_with_a_gap",
     {20, 16},
     {{"CTYPE1", "RA---TAB", 0.0},
      {"CTYPE2", "DEC--TAB", 0.0},
      {"PS1_0", "WCS-TAB", 0.0},
      {"PS1_1", "COORDS", 0.0},
      {"PV1_3", "", 1.0},
      {"PS2_0", "WCS-TAB", 0.0},
      {"PS2_1", "COORDS", 0.0},
      {"PV2_3", "", 4.0}},
     {},
     "",
     "",
     "its tabular (-TAB) coordinates are not read"},
    {"tabular_axis_beyond_its_table",
     {20, 16},
     {{"CTYPE1", "LINEAR", 0.0},
      {"CTYPE2", "DEC--TAB", 0.0},
      {"PS2_0", "WCS-TAB", 0.0},
      {"PS2_1", "COORDS", 0.0},
      {"PV2_3", "", 2.0}},
     {},
     "",
     "",
     "its tabular (-TAB) coordinates are not read"},
    {"tabular_table_axis_zero",
     {20, 16},
     {{"CTYPE1", "TIME-TAB", 0.0},
      {"PS1_0", "WCS-TAB", 0.0},
      {"PS1_1", "TIME", 0.0},
      {"PV1_3", "", 0.0}},
     {},
     "",
     "",
     "its tabular (-TAB) coordinates are not read"},
    {"tabular_negative_table_axis",
     {20, 16},
     {{"CTYPE1", "RA---TAB", 0.0},
      {"CTYPE2", "DEC--TAB", 0.0},
      {"PS1_0", "WCS-TAB", 0.0},
      {"PS1_1", "COORDS", 0.0},
      {"PS2_0", "WCS-TAB", 0.0},
      {"PS2_1", "COORDS", 0.0},
      {"PV2_3", "", -3.0}},
     {},
     "",
     "",
     "its tabular (-TAB) coordinates are not read"},
    // In seconds, no angle: still a tabular axis, not a wrong unit.
    {"time_tabular",
     {20, 16},
     {{"CTYPE1", "TIME-TAB", 0.0},
      {"CUNIT1", "s", 0.0},
      {"CRVAL1", "", 0.0},
      {"CDELT1", "", 1.0},
      {"PS1_0", "WCS-TAB", 0.0},
      {"PS1_1", "TIME", 0.0},
      {"CTYPE2", "LINEAR", 0.0}},
     {},
     "",
     "",
     "its tabular (-TAB) coordinates are not read"},
    // wcspih itself refuses a tabular axis without its table's cards.
    {"time_tabular_without_its_table",
     {20, 16},
     {{"CTYPE1", "TIME-TAB", 0.0}, {"CUNIT1", "s", 0.0}, {"CDELT1", "", 1.0}},
     {},
     "",
     "",
     "its tabular (-TAB) coordinates are not read"},
    // On CAR, where cylfix's wcsset would lose its message.
    {"celestial_axis_in_metres",
     {20, 16},
     {{"CTYPE1", "RA---CAR", 0.0},
      {"CTYPE2", "DEC--CAR", 0.0},
      {"CRVAL1", "", 40.0},
      {"CDELT1", "", -0.5},
      {"CDELT2", "", 0.5},
      {"CUNIT1", "m", 0.0}},
     {},
     "",
     "",
     "its CUNIT1 is not a unit of its axis"},
    // The units lexer set a second message over its first, or forgot the
    // record in a nested parse: units it refuses lost their messages.
    {"unit_refused_in_a_nested_parse",
     {20, 16},
     With(tanCards, {{"CDELT1", "", -0.01}, {"CDELT2", "", 0.01}, {"CUNIT1", "deg/(s.q)", 0.0}}),
     {},
     "",
     "",
     "its CUNIT1 is not a unit of its axis"},
    {"unit_refused_twice",
     {20, 16},
     With(tanCards, {{"CDELT1", "", -0.01}, {"CDELT2", "", 0.01}, {"CUNIT2", "a1.0D-2rcsec", 0.0}}),
     {},
     "",
     "",
     "its CUNIT2 is not a unit of its axis"},
    {"unterminated_string",
     {20, 16},
     With(tanCards, {{"CDELT1", "", -0.01}, {"CDELT2", "", 0.01}}),
     {},
     "'RA---TAN'",
     "'RA---TAN ",
     "its CTYPE1 card is not valid FITS"},
    {"not_ascii",
     {20, 16},
     With(tanCards, {{"CDELT1", "", -0.01}, {"CDELT2", "", 0.01}}),
     {},
     "'RA---TAN'",
     "'R\xe9---TAN'",
     "its CTYPE1 card is not valid FITS"},
    // wcspih's lexer faulted on a SIP coefficient of two numbers.
    {"sip_coefficient_of_two_numbers",
     {20, 16},
     With(tanCards, {{"CDELT1", "", -0.01}, {"CDELT2", "", 0.01}}),
     {"A_2_0   = 1.000000               2"},
     "",
     "",
     "its A_2_0 card has no value that WCS allows"},
    // wcssub read the axis map at the record's value.
    {"distortion_record_without_axis_number",
     {20, 16},
     With(tanCards, {{"CDELT1", "", -0.01}, {"CDELT2", "", 0.01}, {"CPDIS1", "Polynomial", 0.0}}),
     {"DP1     = 'NAXES: 2'", "DP1     = 'AXIS.: 1e20'"},
     "",
     "",
     "its DP1 card has no value that WCS allows"},
    {"distortion_record_beyond_the_axes",
     {20, 16},
     With(tanCards, {{"CDELT1", "", -0.01}, {"CDELT2", "", 0.01}, {"CPDIS1", "Polynomial", 0.0}}),
     {"DP1     = 'NAXES: 2'", "DP1     = 'AXIS.1: 1'", "DP1     = 'AXIS.2: 7'"},
     "",
     "",
     "its distortion record DP1.AXIS.2 names no axis of its 2"},
    // SIP and a polynomial on one axis: wcspih merges their records, which
    // wcssub then writes past.
    {"two_distortion_functions_on_an_axis",
     {20, 16},
     {{"CTYPE1", "RA---TAN-SIP", 0.0},
      {"CTYPE2", "DEC--TAN-SIP", 0.0},
      {"CRVAL1", "", 150.0},
      {"CRVAL2", "", 2.2},
      {"CDELT1", "", -0.01},
      {"CDELT2", "", 0.01},
      {"A_ORDER", "", 2.0},
      {"A_2_0", "", 1e-6},
      {"CPDIS1", "Polynomial", 0.0}},
     {"DP1     = 'NAXES: 2'", "DP1     = 'AXIS.1: 1'", "DP1     = 'AXIS.2: 2'"},
     "",
     "",
     "its distortion of axis 1 has two functions, which wcslib cannot hold together"},
    // wcspih made arrays for 9999 axes: seconds and gigabytes for 2880 bytes.
    {"wcsaxes_above_99",
     {20, 16},
     With(tanCards, {{"CDELT1", "", -0.01}, {"CDELT2", "", 0.01}}),
     {"WCSAXES =                 9999"},
     "",
     "",
     "its WCSAXES of 9999 is more than the 99 axes that WCS allows"},
    // Longer than any detector: placing it would map lines of 2^24 nodes
    // through wcslib during the scan.
    {"axis_too_long",
     {16777216, 1},
     With(tanCards, {{"CDELT1", "", -1e-7}, {"CDELT2", "", 1e-7}}),
     {},
     "",
     "",
     "an axis of 16777217 nodes is longer than the 16777216 that world coordinates place"},
};

class FallbackTable : public ::testing::TestWithParam<Fallback> {};

TEST_P(FallbackTable, KeepsPixelsWithAWarningThatNamesTheHdu) {
  const Fallback& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("case.fits");
  {
    FitsWriter writer(path);
    writer.Image(-32, c.axes);
    WriteCards(writer, c.cards);
    for (const std::string& card : c.rawCards)
      RawCard(writer, card);
    writer.Ramp();
  }
  if (!c.patchFrom.empty()) {
    const std::string bytes = fixture::ReadFile(path);
    const size_t at = bytes.find(c.patchFrom);
    ASSERT_NE(at, std::string::npos);
    fixture::Patch(path, static_cast<long long>(at), c.patchTo);
  }
  Warnings warnings;
  OpenedReader world(path, WorldOptions());
  ASSERT_EQ(warnings.texts.size(), 1u);
  EXPECT_EQ(warnings.texts[0], "HDU 1 of " + path + " keeps pixel coordinates: " + c.reason + ".");
  OpenedReader pixel(path, FITSReadOptions::Declared());
  const std::string meshName = PixelMeshName(c.axes);
  const avtMeshMetaData* record = world.Mesh(meshName);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->meshType, AVT_RECTILINEAR_MESH);
  EXPECT_EQ(record->xLabel, pixel.Mesh(meshName)->xLabel);
  EXPECT_EQ(world.md.GetNumMeshes(), 1);
  ExpectSameGrid(*world.GetMesh(meshName), *pixel.GetMesh(meshName));
}

INSTANTIATE_TEST_SUITE_P(WorldCoordinates, FallbackTable, ::testing::ValuesIn(fallbacks),
                         [](const ::testing::TestParamInfo<Fallback>& info) {
                           return std::string(info.param.name);
                         });

// A mosaic camera: four detectors of one exposure share CRVAL and the
// rotation, and differ in CRPIX by their place in a 2 x 2 layout.
struct Mosaic {
  const char* name;
  const char* projection;
};

void PrintTo(const Mosaic& m, std::ostream* out) {
  *out << m.name;
}

class MosaicTable : public ::testing::TestWithParam<Mosaic> {};

TEST_P(MosaicTable, DetectorsMeetEdgeToEdgeWithoutOverlap) {
  const long nx = 20, ny = 16;
  const double angle = 30.0 * M_PI / 180.0;
  TempDir dir;
  const std::string path = dir.File("mosaic.fits");
  {
    FitsWriter writer(path);
    writer.Image(8, {});
    for (int detector = 0; detector < 4; ++detector) {
      const int column = detector % 2, row = detector / 2;
      writer.Image(-32, {nx, ny});
      writer.Key("CTYPE1", std::string("RA---") + GetParam().projection);
      writer.Key("CTYPE2", std::string("DEC--") + GetParam().projection);
      writer.Key("CRVAL1", 210.8);
      writer.Key("CRVAL2", 54.3);
      writer.Key("CRPIX1", 20.5 - 20.0 * column);
      writer.Key("CRPIX2", 16.5 - 16.0 * row);
      writer.Key("CDELT1", -0.01);
      writer.Key("CDELT2", 0.01);
      writer.Key("PC1_1", std::cos(angle));
      writer.Key("PC1_2", -std::sin(angle));
      writer.Key("PC2_1", std::sin(angle));
      writer.Key("PC2_2", std::cos(angle));
      writer.Ramp();
    }
  }
  Warnings warnings;
  OpenedReader opened(path, WorldOptions());
  EXPECT_EQ(warnings.texts, std::vector<std::string>{});
  vtkSmartPointer<vtkDataSet> detectors[4];
  for (int detector = 0; detector < 4; ++detector) {
    const std::string name = "image20x16_hdu" + std::to_string(detector + 2);
    ASSERT_NE(opened.Mesh(name), nullptr) << name;
    EXPECT_EQ(opened.Mesh(name)->meshType, AVT_CURVILINEAR_MESH);
    detectors[detector] = opened.GetMesh(name);
    ASSERT_NE(vtkStructuredGrid::SafeDownCast(detectors[detector]), nullptr);
  }
  // Node (i, j) of the whole mosaic, 0 <= i <= 2 nx, 0 <= j <= 2 ny; where
  // two detectors share it, the one to the left or below.
  auto node = [&](long i, long j) {
    const int column = i > nx ? 1 : 0, row = j > ny ? 1 : 0;
    return NodePosition(*detectors[2 * row + column], static_cast<int>(i - nx * column),
                        static_cast<int>(j - ny * row), 0);
  };
  // The shared edges: the same nodes seen from both sides.
  for (int row = 0; row < 2; ++row)
    for (long j = 0; j <= ny; ++j) {
      const auto left = NodePosition(*detectors[2 * row], nx, static_cast<int>(j), 0);
      const auto right = NodePosition(*detectors[2 * row + 1], 0, static_cast<int>(j), 0);
      EXPECT_NEAR(left[0], right[0], tolerance) << "row " << row << ", node " << j;
      EXPECT_NEAR(left[1], right[1], tolerance) << "row " << row << ", node " << j;
    }
  for (int column = 0; column < 2; ++column)
    for (long i = 0; i <= nx; ++i) {
      const auto below = NodePosition(*detectors[column], static_cast<int>(i), ny, 0);
      const auto above = NodePosition(*detectors[2 + column], static_cast<int>(i), 0, 0);
      EXPECT_NEAR(below[0], above[0], tolerance) << "column " << column << ", node " << i;
      EXPECT_NEAR(below[1], above[1], tolerance) << "column " << column << ", node " << i;
    }
  // No overlap: every row and column of nodes runs on across the joins,
  // never back.
  auto advances = [&](bool alongRows, long line) {
    const long count = alongRows ? 2 * nx : 2 * ny;
    auto at = [&](long n) { return alongRows ? node(n, line) : node(line, n); };
    const auto first = at(0), last = at(count);
    const double dx = last[0] - first[0], dy = last[1] - first[1];
    double previous = -HUGE_VAL;
    for (long n = 0; n <= count; ++n) {
      const auto p = at(n);
      const double along = (p[0] - first[0]) * dx + (p[1] - first[1]) * dy;
      if (!(along > previous))
        return false;
      previous = along;
    }
    return true;
  };
  for (long j = 0; j <= 2 * ny; ++j)
    EXPECT_TRUE(advances(true, j)) << "node row " << j;
  for (long i = 0; i <= 2 * nx; ++i)
    EXPECT_TRUE(advances(false, i)) << "node column " << i;
  // The mosaic's middle node is CRVAL: the frame's reference.
  const auto middle = node(nx, ny);
  EXPECT_NEAR(middle[0], 0.0, tolerance);
  EXPECT_NEAR(middle[1], 0.0, tolerance);
}

// TAN goes through the homography, SIN through wcslib per node.
INSTANTIATE_TEST_SUITE_P(WorldCoordinates, MosaicTable,
                         ::testing::Values(Mosaic{"tan", "TAN"}, Mosaic{"sin", "SIN"}),
                         [](const ::testing::TestParamInfo<Mosaic>& info) {
                           return std::string(info.param.name);
                         });

// With every option at its default, a file full of WCS reads exactly as the
// same file without it.
TEST(WorldCoordinates, DefaultsIgnoreTheWcsEntirely) {
  TempDir dir;
  auto write = [&](const std::string& path, bool withWcs) {
    FitsWriter writer(path);
    for (const WorldCase& c : worldCases) {
      writer.Image(-32, c.axes);
      if (c.kind == 'x')
        writer.Key("OBJECT", std::string(c.name));
      if (withWcs)
        WriteCards(writer, c.cards);
      writer.Ramp();
    }
  };
  const std::string withWcs = dir.File("wcs.fits"), without = dir.File("plain.fits");
  write(withWcs, true);
  write(without, false);
  Warnings warnings;
  DBOptionsAttributes pixel = FITSReadOptions::Declared();
  pixel.SetEnum("Coordinates", 0);
  pixel.SetString("Sky reference", "10,20");
  pixel.SetString("Spectral scale", "auto");
  const DBOptionsAttributes* const optionSets[] = {nullptr, &pixel};
  for (const DBOptionsAttributes* options : optionSets) {
    avtFITSFileFormat plainReader(without.c_str(), nullptr), reader(withWcs.c_str(), options);
    avtDatabaseMetaData plainMd, md;
    plainReader.FillDatabaseMetaData(&plainMd);
    reader.FillDatabaseMetaData(&md);
    ASSERT_EQ(md.GetNumMeshes(), plainMd.GetNumMeshes());
    for (int i = 0; i < md.GetNumMeshes(); ++i) {
      const avtMeshMetaData &got = md.GetMeshes(i), &want = plainMd.GetMeshes(i);
      EXPECT_EQ(got.name, want.name);
      EXPECT_EQ(got.meshType, want.meshType);
      EXPECT_EQ(got.xLabel + got.yLabel + got.zLabel, want.xLabel + want.yLabel + want.zLabel);
      EXPECT_EQ(got.xUnits + got.yUnits + got.zUnits, want.xUnits + want.yUnits + want.zUnits);
      const auto a = vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh(got.name.c_str()));
      const auto b = vtkSmartPointer<vtkDataSet>::Take(plainReader.GetMesh(want.name.c_str()));
      ExpectSameGrid(*a, *b);
    }
    ASSERT_EQ(md.GetNumCurves(), plainMd.GetNumCurves());
    for (int i = 0; i < md.GetNumCurves(); ++i) {
      EXPECT_EQ(md.GetCurves(i).xLabel, plainMd.GetCurves(i).xLabel);
      const std::string name = md.GetCurves(i).name;
      const auto a = vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh(name.c_str()));
      const auto b = vtkSmartPointer<vtkDataSet>::Take(plainReader.GetMesh(name.c_str()));
      ExpectSameGrid(*a, *b);
    }
  }
  EXPECT_EQ(warnings.texts, std::vector<std::string>{});
}

// Every HDU lands in the frame of the first celestial one, or of the sky
// reference when given; galactic axes are converted into it.
TEST(WorldCoordinates, OneFrameForEveryHdu) {
  TempDir dir;
  const std::string path = dir.File("frame.fits");
  {
    FitsWriter writer(path);
    auto tan = [&](const char* lon, const char* lat, double crval1, double crval2) {
      writer.Image(-32, {20, 16});
      writer.Key("CTYPE1", std::string(lon));
      writer.Key("CTYPE2", std::string(lat));
      writer.Key("CRVAL1", crval1);
      writer.Key("CRVAL2", crval2);
      writer.Key("CRPIX1", 10.5);
      writer.Key("CRPIX2", 8.5);
      writer.Key("CDELT1", -0.01);
      writer.Key("CDELT2", 0.01);
      writer.Ramp();
    };
    tan("RA---TAN", "DEC--TAN", 150.0, 2.2);
    tan("RA---TAN", "DEC--TAN", 150.5, 2.0);
    tan("GLON-TAN", "GLAT-TAN", 236.8, 42.1);
    // Two curves of one name: the first, without WCS, is the one published.
    writer.Image(-32, {12});
    writer.Key("OBJECT", std::string("Spectrum"));
    writer.Ramp();
    writer.Image(-32, {12});
    writer.Key("OBJECT", std::string("Spectrum"));
    writer.Key("CTYPE1", std::string("WAVE"));
    writer.Key("CUNIT1", std::string("Angstrom"));
    writer.Key("CRVAL1", 6500.0);
    writer.Key("CDELT1", 2.5);
    writer.Ramp();
  }
  struct Frame {
    const char* skyReference;
    double lon, lat;
  };
  for (const Frame& frame : {Frame{"", 150.0, 2.2}, Frame{"150.5, 2.0", 150.5, 2.0}}) {
    SCOPED_TRACE(frame.skyReference);
    Warnings warnings;
    OpenedReader opened(path, WorldOptions(frame.skyReference));
    EXPECT_EQ(warnings.texts, std::vector<std::string>{});
    const FITSSkyFrame expected(frame.lon, frame.lat);
    const avtMeshMetaData* galactic = opened.Mesh("image20x16_hdu3");
    ASSERT_NE(galactic, nullptr);
    EXPECT_EQ(galactic->xLabel, "West, TAN about " + expected.Description() + ", from galactic");
    EXPECT_EQ(galactic->yLabel, "North, TAN about " + expected.Description() + ", from galactic");
    const auto converted = opened.GetMesh("image20x16_hdu3");
    auto* from =
        vtkStringArray::SafeDownCast(converted->GetFieldData()->GetAbstractArray("ConvertedFrom"));
    ASSERT_NE(from, nullptr);
    EXPECT_EQ(from->GetValue(0), "galactic");
    const auto own = opened.GetMesh("image20x16_hdu1");
    EXPECT_EQ(own->GetFieldData()->GetAbstractArray("ConvertedFrom"), nullptr);
    for (int hdu : {1, 2}) {
      const std::string name = "image20x16_hdu" + std::to_string(hdu);
      const auto mesh = opened.GetMesh(name);
      ASSERT_NE(mesh, nullptr) << name;
      auto* reference =
          vtkDoubleArray::SafeDownCast(mesh->GetFieldData()->GetArray("SkyReference"));
      ASSERT_NE(reference, nullptr);
      EXPECT_EQ(reference->GetComponent(0, 0), frame.lon);
      EXPECT_EQ(reference->GetComponent(0, 1), frame.lat);
      // CRPIX is node (10, 8).
      double x = 0.0, y = 0.0;
      ASSERT_TRUE(expected.ToPlane(hdu == 1 ? 150.0 : 150.5, hdu == 1 ? 2.2 : 2.0, x, y));
      const std::array<double, 3> p = NodePosition(*mesh, 10, 8, 0);
      EXPECT_NEAR(p[0], x, tolerance) << name;
      EXPECT_NEAR(p[1], y, tolerance) << name;
    }
    // Only an HDU that is TAN about the frame's own reference stays rectilinear.
    EXPECT_EQ(opened.Mesh("image20x16_hdu1")->meshType,
              frame.lon == 150.0 ? AVT_RECTILINEAR_MESH : AVT_CURVILINEAR_MESH);
    EXPECT_EQ(opened.Mesh("image20x16_hdu2")->meshType,
              frame.lon == 150.0 ? AVT_CURVILINEAR_MESH : AVT_RECTILINEAR_MESH);
    ASSERT_EQ(opened.md.GetNumCurves(), 1);
    EXPECT_EQ(opened.md.GetCurves(0).xLabel, "");
    OpenedReader pixel(path, FITSReadOptions::Declared());
    ExpectSameGrid(*opened.GetMesh("Spectrum"), *pixel.GetMesh("Spectrum"));
  }
}

// The header of the first HDU of `path` as CFITSIO gives it.
std::string HeaderOf(const std::string& path) {
  fitsfile* file = nullptr;
  int status = 0, keys = 0;
  char* text = nullptr;
  ffopen(&file, path.c_str(), READONLY, &status);
  ffhdr2str(file, 1, nullptr, 0, &text, &keys, &status);
  std::string header = status == 0 ? std::string(text, static_cast<size_t>(keys) * 80) : "";
  if (text)
    fffree(text, &status);
  ffclos(file, &status);
  return header;
}

// wcslib's mark for a value the header did not give.
bool Undefined(double value) {
  return std::isnan(value) || undefined(value);
}

// Two descriptions of one header alike in every keyword that places pixels.
void ExpectSameDescription(const wcsprm& common, const wcsprm& w) {
  ASSERT_EQ(common.naxis, w.naxis);
  const int n = w.naxis;
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(common.crpix[i], w.crpix[i]) << i;
    EXPECT_EQ(common.crval[i], w.crval[i]) << i;
    EXPECT_EQ(common.cdelt[i], w.cdelt[i]) << i;
    EXPECT_EQ(common.crota[i], w.crota[i]) << i;
    EXPECT_STREQ(common.ctype[i], w.ctype[i]) << i;
    EXPECT_STREQ(common.cunit[i], w.cunit[i]) << i;
    for (int j = 0; j < n; ++j) {
      EXPECT_EQ(common.pc[i * n + j], w.pc[i * n + j]) << i << "," << j;
      EXPECT_EQ(common.cd[i * n + j], w.cd[i * n + j]) << i << "," << j;
    }
  }
  EXPECT_EQ(common.altlin, w.altlin);
  EXPECT_EQ(common.npv, w.npv);
  EXPECT_EQ(common.restfrq, w.restfrq);
  EXPECT_EQ(common.restwav, w.restwav);
  EXPECT_EQ(Undefined(common.equinox), Undefined(w.equinox));
  if (!Undefined(w.equinox)) {
    EXPECT_EQ(common.equinox, w.equinox);
  }
  EXPECT_STREQ(common.radesys, w.radesys);
}

// The common keywords read without wcspih give wcspih's own description,
// and every other header is left to wcspih.
TEST(WorldCoordinates, TheCommonReaderAgreesWithWcspih) {
  TempDir dir;
  int read = 0;
  for (const WorldCase& c : worldCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(std::string(c.name) + ".fits");
    {
      FitsWriter writer(path);
      writer.Image(-32, c.axes);
      WriteCards(writer, c.cards);
      // Keywords of other descriptions and of no place at all pass by.
      writer.Key("CTYPE1A", std::string("PIXEL"));
      writer.Key("DATE-OBS", std::string("2024-06-11T00:00:00"));
      writer.Key("TELESCOP", std::string("Nowhere"));
    }
    const std::string header = HeaderOf(path);
    ASSERT_FALSE(header.empty());
    wcsprm raw;
    std::memset(&raw, 0, sizeof raw);
    raw.flag = -1;
    const WcsCards::Result result = WcsCards::ReadCommon(header, raw);
    if (result == WcsCards::Result::Read)
      wcsfree(&raw);
    // TPV's PV cards are for wcspih.
    EXPECT_EQ(result, std::string(c.name) == "tpv_distorted" ? WcsCards::Result::NeedsParser
                                                             : WcsCards::Result::Read);
    if (result != WcsCards::Result::Read)
      continue;
    ++read;
    // Both ways through the same mending.
    std::string reason;
    const std::vector<long> axes(c.axes.begin(), c.axes.end());
    const auto fast = WcsStructure::ParsePrimary(header, axes, reason, true);
    const auto parsed = WcsStructure::ParsePrimary(header, axes, reason, false);
    ASSERT_NE(fast, nullptr) << reason;
    ASSERT_NE(parsed, nullptr) << reason;
    ExpectSameDescription(fast->Get(), parsed->Get());
  }
  EXPECT_EQ(read, static_cast<int>(std::size(worldCases)) - 1);
}

// A file of one image whose header holds the cards as they stand.
void WriteRawHeader(const std::string& path, const RawHeader& c) {
  FitsWriter writer(path);
  writer.Image(-32, c.axes);
  for (const char* card : c.cards)
    RawCard(writer, card);
  writer.Ramp();
}

// The sky position of FITS pixel (px, py) through a set description.
std::array<double, 2> SkyAt(WcsStructure& wcs, double px, double py) {
  double pixel[2] = {px, py}, image[2], phi, theta, world[2];
  int status = 0;
  if (wcsp2s(&wcs.Get(), 1, 2, pixel, image, &phi, &theta, world, &status) != 0)
    return {NAN, NAN};
  return {world[0], world[1]};
}

class TwoPathTable : public ::testing::TestWithParam<RawHeader> {};

// Whichever way a header goes (the common reader, or wcspih, where an EPOCH
// card or the caller sends it), it is read alike, and as astropy reads it:
// AIPS's PC00i00j, D exponents, leading zeros, FK5 without EQUINOX.
TEST_P(TwoPathTable, BothWcsPathsReadTheHeaderAsAstropyDoes) {
  const RawHeader& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("case.fits");
  WriteRawHeader(path, c);
  const std::string header = HeaderOf(path);
  ASSERT_FALSE(header.empty());
  std::string reason;
  const auto fast = WcsStructure::ParsePrimary(header, c.axes, reason, true);
  ASSERT_NE(fast, nullptr) << reason;
  const auto parsed = WcsStructure::ParsePrimary(header, c.axes, reason, false);
  ASSERT_NE(parsed, nullptr) << reason;
  ExpectSameDescription(fast->Get(), parsed->Get());
  ASSERT_TRUE(fast->Set(reason)) << reason;
  ASSERT_TRUE(parsed->Set(reason)) << reason;
  // An EPOCH card, or RADESYS alone, is FK5 of J2000; nothing at all is ICRS.
  const std::string name = c.name;
  const bool fk5 = name.find("epoch") != std::string::npos || name.find("fk5") != std::string::npos;
  EXPECT_EQ(fast->CelestialSystem(), fk5 ? "equatorial FK5 2000" : "equatorial");
  EXPECT_EQ(parsed->CelestialSystem(), fast->CelestialSystem());
  for (const Node& node : c.nodes) {
    const auto a = SkyAt(*fast, node.i + 0.5, node.j + 0.5);
    const auto b = SkyAt(*parsed, node.i + 0.5, node.j + 0.5);
    EXPECT_EQ(a, b) << "node " << node.i << ", " << node.j;
    EXPECT_NEAR(a[0], node.x, 1e-9) << "node " << node.i << ", " << node.j;
    EXPECT_NEAR(a[1], node.y, 1e-9) << "node " << node.i << ", " << node.j;
  }
}

INSTANTIATE_TEST_SUITE_P(WorldCoordinates, TwoPathTable, ::testing::ValuesIn(twoPathHeaders),
                         [](const ::testing::TestParamInfo<RawHeader>& info) {
                           return std::string(info.param.name);
                         });

class AstropyPlacedTable : public ::testing::TestWithParam<RawHeader> {};

// Real headers astropy places: a SIP header with SCAMP's PV cards beside it
// (astropy drops them, and so does the reader, in its debug log), and a DSS
// plate solution without CTYPE.
TEST_P(AstropyPlacedTable, NodesLieWhereAstropyPutsThem) {
  const RawHeader& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("case.fits");
  WriteRawHeader(path, c);
  Warnings warnings;
  fixture::DebugCapture log;
  OpenedReader opened(path, WorldOptions());
  EXPECT_EQ(warnings.texts, std::vector<std::string>{});
  const std::string meshName = PixelMeshName(c.axes) + "_hdu1";
  ASSERT_NE(opened.Mesh(meshName), nullptr);
  const auto mesh = opened.GetMesh(meshName);
  for (const Node& node : c.nodes) {
    const std::array<double, 3> p = NodePosition(*mesh, node.i, node.j, 0);
    EXPECT_NEAR(p[0], node.x, tolerance) << "node " << node.i << ", " << node.j;
    EXPECT_NEAR(p[1], node.y, tolerance) << "node " << node.i << ", " << node.j;
  }
  const bool scamp = std::string(c.name).find("scamp") != std::string::npos;
  EXPECT_EQ(log.Text().find("FITSWorldCoordinates::Describe: HDU 1 of " + path +
                            ": its 20 PV cards beside SIP are taken for SCAMP's distortion") !=
                std::string::npos,
            scamp)
      << log.Text();
}

INSTANTIATE_TEST_SUITE_P(WorldCoordinates, AstropyPlacedTable,
                         ::testing::ValuesIn(astropyPlacedHeaders),
                         [](const ::testing::TestParamInfo<RawHeader>& info) {
                           return std::string(info.param.name);
                         });

// A plate's PLATEID card resets the distortion that wcspih's reading of the
// solution's cards built; after them, the solution was lost. Without one,
// wcspih names the description from bytes no card wrote.
TEST(WorldCoordinates, APlateSolutionIsPlacedWhereverItsPlateIdentityStands) {
  const auto dss =
      std::find_if(std::begin(astropyPlacedHeaders), std::end(astropyPlacedHeaders),
                   [](const RawHeader& h) { return std::string(h.name) == "dss_plate_solution"; });
  ASSERT_NE(dss, std::end(astropyPlacedHeaders));
  RawHeader identified = *dss;
  identified.cards.push_back("PLATEID = 'XE04'");
  TempDir dir;
  const std::string path = dir.File("plate.fits");
  WriteRawHeader(path, identified);
  Warnings warnings;
  OpenedReader opened(path, WorldOptions());
  EXPECT_EQ(warnings.texts, std::vector<std::string>{});
  const std::string meshName = PixelMeshName(dss->axes) + "_hdu1";
  ASSERT_NE(opened.Mesh(meshName), nullptr);
  const auto mesh = opened.GetMesh(meshName);
  for (const Node& node : dss->nodes) {
    const std::array<double, 3> p = NodePosition(*mesh, node.i, node.j, 0);
    EXPECT_NEAR(p[0], node.x, tolerance) << "node " << node.i << ", " << node.j;
    EXPECT_NEAR(p[1], node.y, tolerance) << "node " << node.i << ", " << node.j;
  }
}

// How RADESYS and EQUINOX name the frame: a chip read by the common reader
// and its twin read by wcspih (SIP) name it alike, and lie in one frame.
struct SystemCase {
  const char* name;
  const char* radesys; // empty: no card
  double equinox;      // 0: no card
  const char* system;
};

void PrintTo(const SystemCase& c, std::ostream* out) {
  *out << c.name;
}

const SystemCase systemCases[] = {
    {"fk5_without_equinox", "FK5", 0.0, "equatorial FK5 2000"},
    {"fk5_j2000", "FK5", 2000.0, "equatorial FK5 2000"},
    {"equinox_2000_alone", "", 2000.0, "equatorial FK5 2000"},
    {"icrs", "ICRS", 0.0, "equatorial"},
    {"nothing_given", "", 0.0, "equatorial"},
    {"fk4_without_equinox", "FK4", 0.0, "equatorial FK4 1950"},
    {"fk5_b1950", "FK5", 1950.0, "equatorial FK5 1950"},
    {"equinox_1950_alone", "", 1950.0, "equatorial FK4 1950"},
};

class SystemTable : public ::testing::TestWithParam<SystemCase> {};

TEST_P(SystemTable, BothChipsOfAnExposureShareTheirFrame) {
  const SystemCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("chips.fits");
  {
    FitsWriter writer(path);
    for (bool sip : {false, true}) {
      writer.Image(-32, {20, 16});
      writer.Key("CTYPE1", std::string(sip ? "RA---TAN-SIP" : "RA---TAN"));
      writer.Key("CTYPE2", std::string(sip ? "DEC--TAN-SIP" : "DEC--TAN"));
      writer.Key("CRVAL1", 5.6707);
      writer.Key("CRVAL2", -72.0807);
      writer.Key("CRPIX1", sip ? 10.5 : 30.5);
      writer.Key("CRPIX2", 8.0);
      writer.Key("CD1_1", -1.4e-05);
      writer.Key("CD1_2", 0.0);
      writer.Key("CD2_1", 0.0);
      writer.Key("CD2_2", 1.4e-05);
      if (sip) {
        writer.Key("A_ORDER", 2L);
        writer.Key("B_ORDER", 2L);
        writer.Key("A_2_0", 1.0e-6);
        writer.Key("B_0_2", -1.0e-6);
      }
      if (c.radesys[0] != '\0')
        writer.Key("RADESYS", std::string(c.radesys));
      if (c.equinox != 0.0)
        writer.Key("EQUINOX", c.equinox);
      writer.Ramp();
    }
  }
  Warnings warnings;
  OpenedReader opened(path, WorldOptions());
  EXPECT_EQ(warnings.texts, std::vector<std::string>{});
  for (const char* name : {"image20x16_hdu1", "image20x16_hdu2"}) {
    const avtMeshMetaData* record = opened.Mesh(name);
    ASSERT_NE(record, nullptr) << name;
    EXPECT_EQ(record->xLabel,
              "West, TAN about " + FITSSkyFrame(5.6707, -72.0807, c.system).Description())
        << name;
    const auto mesh = opened.GetMesh(name);
    auto* system =
        vtkStringArray::SafeDownCast(mesh->GetFieldData()->GetAbstractArray("CelestialSystem"));
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->GetValue(0), c.system) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(WorldCoordinates, SystemTable, ::testing::ValuesIn(systemCases),
                         [](const ::testing::TestParamInfo<SystemCase>& info) {
                           return std::string(info.param.name);
                         });

// Each kind of frame faces as its viewers look: the sky from inside (east
// left), the Sun and the planets from outside (solar west, east on a body,
// to the right). TAN about its own reference, the plane is the projection:
// X is the intermediate x times the frame's sign, exactly.
struct FrameKindCase {
  const char* name;
  const char* lonType;
  const char* latType;
  const char* unit; // of both axes; empty: degrees
  double cdelt;     // of both axes, in `unit`
  const char* system;
  const char* xDirection;
  const char* yDirection;
  double xSign;
};

void PrintTo(const FrameKindCase& c, std::ostream* out) {
  *out << c.name;
}

const FrameKindCase frameKindCases[] = {
    {"equatorial", "RA---TAN", "DEC--TAN", "", 0.01, "equatorial", "West", "North", -1.0},
    {"galactic", "GLON-TAN", "GLAT-TAN", "", 0.01, "galactic", "West", "North", -1.0},
    // An AIA image: 0.6 arcsec pixels about disk centre.
    {"helioprojective", "HPLN-TAN", "HPLT-TAN", "arcsec", 0.6, "helioprojective", "Solar west",
     "Solar north", 1.0},
    {"heliographic_stonyhurst", "HGLN-TAN", "HGLT-TAN", "", 0.05, "heliographic Stonyhurst",
     "Solar west", "Solar north", 1.0},
    {"heliographic_carrington", "CRLN-TAN", "CRLT-TAN", "", 0.05, "heliographic Carrington",
     "Solar west", "Solar north", 1.0},
    {"planetary_mars", "MALN-TAN", "MALT-TAN", "", 0.05, "planetary MA", "East", "North", 1.0},
};

class FrameKindTable : public ::testing::TestWithParam<FrameKindCase> {};

TEST_P(FrameKindTable, XGrowsWhereTheFramesViewersLookAndTheLabelsSaySo) {
  const FrameKindCase& c = GetParam();
  const long nx = 20, ny = 16;
  const double crpix1 = 10.5, crpix2 = 8.0;
  TempDir dir;
  const std::string path = dir.File("frame.fits");
  {
    FitsWriter writer(path);
    writer.Image(-32, {nx, ny});
    writer.Key("CTYPE1", std::string(c.lonType));
    writer.Key("CTYPE2", std::string(c.latType));
    if (c.unit[0] != '\0') {
      writer.Key("CUNIT1", std::string(c.unit));
      writer.Key("CUNIT2", std::string(c.unit));
    }
    writer.Key("CRVAL1", 0.0);
    writer.Key("CRVAL2", 0.0);
    writer.Key("CRPIX1", crpix1);
    writer.Key("CRPIX2", crpix2);
    // CDELT1 > 0: longitude grows with the column.
    writer.Key("CDELT1", c.cdelt);
    writer.Key("CDELT2", c.cdelt);
    writer.Ramp();
  }
  Warnings warnings;
  OpenedReader opened(path, WorldOptions());
  EXPECT_EQ(warnings.texts, std::vector<std::string>{});
  const std::string name = "image20x16_hdu1";
  const avtMeshMetaData* record = opened.Mesh(name);
  ASSERT_NE(record, nullptr);
  const std::string about = ", TAN about " + std::string(c.system) + " (0, 0)";
  EXPECT_EQ(record->xLabel, c.xDirection + about);
  EXPECT_EQ(record->yLabel, c.yDirection + about);
  EXPECT_EQ(record->xUnits, "deg");
  EXPECT_EQ(record->meshType, AVT_RECTILINEAR_MESH);
  const double degrees = c.unit[0] != '\0' ? c.cdelt / 3600.0 : c.cdelt;
  const auto mesh = opened.GetMesh(name);
  for (int i : {0, 3, 10, 20})
    for (int j : {0, 8, 16}) {
      const double xi = degrees * (i + 0.5 - crpix1), eta = degrees * (j + 0.5 - crpix2);
      const std::array<double, 3> p = NodePosition(*mesh, i, j, 0);
      EXPECT_NEAR(p[0], c.xSign * xi, 1e-12) << "node " << i << ", " << j;
      EXPECT_NEAR(p[1], eta, 1e-12) << "node " << i << ", " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(WorldCoordinates, FrameKindTable, ::testing::ValuesIn(frameKindCases),
                         [](const ::testing::TestParamInfo<FrameKindCase>& info) {
                           return std::string(info.param.name);
                         });

// The workers of VTK's pool, each with its own copy of the description, give
// bit for bit what one thread gives: a rotated TAN through the homography, a
// SIN through wcslib per node.
TEST(WorldCoordinates, WorkersComputeWhatOneThreadComputes) {
  TempDir dir;
  const std::string path = dir.File("pool.fits");
  {
    FitsWriter writer(path);
    for (const char* projection : {"TAN", "SIN"}) {
      writer.Image(-32, {400, 300});
      writer.Key("CTYPE1", std::string("RA---") + projection);
      writer.Key("CTYPE2", std::string("DEC--") + projection);
      writer.Key("CRVAL1", 83.8);
      writer.Key("CRVAL2", -5.4);
      writer.Key("CRPIX1", 200.5);
      writer.Key("CRPIX2", 150.5);
      writer.Key("CD1_1", -0.001);
      writer.Key("CD1_2", 0.0004);
      writer.Key("CD2_1", 0.0004);
      writer.Key("CD2_2", 0.001);
      writer.Ramp();
    }
  }
  const int available = vtkSMPTools::GetEstimatedNumberOfThreads();
  std::vector<vtkSmartPointer<vtkDataSet>> meshes[2];
  for (int pass = 0; pass < 2; ++pass) {
    vtkSMPTools::Initialize(pass == 0 ? 1 : std::min(available, 4));
    OpenedReader opened(path, WorldOptions());
    for (const char* name : {"image400x300_hdu1", "image400x300_hdu2"})
      meshes[pass].push_back(opened.GetMesh(name));
  }
  vtkSMPTools::Initialize(available);
  for (size_t m = 0; m < 2; ++m) {
    auto* one = vtkStructuredGrid::SafeDownCast(meshes[0][m]);
    auto* many = vtkStructuredGrid::SafeDownCast(meshes[1][m]);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(many, nullptr);
    ASSERT_EQ(one->GetNumberOfPoints(), 401 * 301);
    ASSERT_EQ(std::memcmp(vtkDoubleArray::SafeDownCast(one->GetPoints()->GetData())->GetPointer(0),
                          vtkDoubleArray::SafeDownCast(many->GetPoints()->GetData())->GetPointer(0),
                          sizeof(double) * 3 * 401 * 301),
              0)
        << "mesh " << m;
  }
}

// A tile-compressed image is placed as its plain twin is: its WCS keywords
// stand in its table's header.
TEST(WorldCoordinates, ACompressedImageIsPlacedAsItsPlainTwin) {
  TempDir dir;
  const WorldCase* rotated = nullptr;
  for (const WorldCase& c : worldCases)
    if (std::string(c.name) == "tan_pc_rotated")
      rotated = &c;
  ASSERT_NE(rotated, nullptr);
  auto write = [&](const std::string& path, bool compressed) {
    FitsWriter writer(path);
    writer.Image(8, {});
    int status = 0;
    if (compressed)
      fits_set_compression_type(writer.Handle(), RICE_1, &status);
    writer.Image(-32, rotated->axes);
    WriteCards(writer, rotated->cards);
    writer.Ramp();
  };
  const std::string plain = dir.File("plain.fits"), packed = dir.File("packed.fits");
  write(plain, false);
  write(packed, true);
  Warnings warnings;
  OpenedReader a(plain, WorldOptions()), b(packed, WorldOptions());
  EXPECT_EQ(warnings.texts, std::vector<std::string>{});
  ASSERT_NE(b.Mesh("image20x16_hdu2"), nullptr);
  EXPECT_EQ(b.Mesh("image20x16_hdu2")->meshType, AVT_CURVILINEAR_MESH);
  ExpectSameGrid(*b.GetMesh("image20x16_hdu2"), *a.GetMesh("image20x16_hdu2"));
}

// An alternate description's tabular axes would reach wcstab as the
// primary's do (above); the plug-in places by the primary description alone,
// and does so as if the alternate's -TAB types were not there.
TEST(WorldCoordinates, ATabularAlternateDescriptionIsDroppedAndThePrimaryPlaced) {
  TempDir dir;
  const std::vector<Card> primary = With(tanCards, {{"CDELT1", "", -0.01}, {"CDELT2", "", 0.01}});
  const std::vector<Card> alternate = {{"CTYPE1A", "RA---TAB", 0.0}, {"CTYPE2A", "DEC--TAB", 0.0},
                                       {"PS1_0A", "WCS-TAB", 0.0},   {"PS1_1A", "COORDS", 0.0},
                                       {"PV1_3A", "", 1.0},          {"PS2_0A", "WCS-TAB", 0.0},
                                       {"PS2_1A", "COORDS", 0.0},    {"PV2_3A", "", 4.0}};
  const std::string plain = dir.File("plain.fits"), tabular = dir.File("tabular.fits");
  for (const std::string& path : {plain, tabular}) {
    FitsWriter writer(path);
    writer.Image(-32, {20, 16});
    WriteCards(writer, path == plain ? primary : With(primary, alternate));
    writer.Ramp();
  }
  Warnings warnings;
  OpenedReader withAlternate(tabular, WorldOptions());
  OpenedReader alone(plain, WorldOptions());
  EXPECT_TRUE(warnings.texts.empty());
  const std::string meshName = "image20x16_hdu1";
  ASSERT_NE(withAlternate.Mesh(meshName), nullptr);
  // Placed in the sky, not in pixels.
  EXPECT_EQ(withAlternate.Mesh(meshName)->xLabel.rfind("West, TAN about equatorial (150, ", 0), 0u);
  EXPECT_EQ(withAlternate.Mesh(meshName)->xLabel, alone.Mesh(meshName)->xLabel);
  ExpectSameGrid(*withAlternate.GetMesh(meshName), *alone.GetMesh(meshName));
}

// A real ACS chip has SIP and a 'Lookup' distortion, whose tables lie in
// WCSDVARR extensions: wcspih merged both into one distortion, which wcssub
// then wrote past. The chip is placed as its SIP alone places it.
TEST(WorldCoordinates, ALookupDistortionBesideSipIsLeftOutAndTheChipPlacedByItsSip) {
  TempDir dir;
  const std::vector<Card> sip = {{"CTYPE1", "RA---TAN-SIP", 0.0},
                                 {"CTYPE2", "DEC--TAN-SIP", 0.0},
                                 {"CRVAL1", "", 5.63056810618},
                                 {"CRVAL2", "", -72.05457184279},
                                 {"CRPIX1", "", 20.0},
                                 {"CRPIX2", "", 10.0},
                                 {"CD1_1", "", 1.29055156973602E-05},
                                 {"CD1_2", "", 5.95250078647320E-06},
                                 {"CD2_1", "", 5.02263821027651E-06},
                                 {"CD2_2", "", -1.2644844123757E-05},
                                 {"A_ORDER", "", 2.0},
                                 {"B_ORDER", "", 2.0},
                                 {"A_0_2", "", 2.16615952976212E-06},
                                 {"A_2_0", "", 8.55127758255650E-06},
                                 {"B_0_2", "", -7.2168814507744E-06},
                                 {"B_1_1", "", 6.18443235774478E-06}};
  const std::string plain = dir.File("sip.fits"), lookup = dir.File("sip-lookup.fits");
  {
    FitsWriter writer(plain);
    writer.Image(-32, {40, 30});
    WriteCards(writer, sip);
    writer.Ramp();
  }
  {
    FitsWriter writer(lookup);
    writer.Image(-32, {40, 30});
    WriteCards(writer, sip);
    for (const char* axis : {"1", "2"}) {
      writer.Key(std::string("CPERR") + axis, 0.07).Key(std::string("CPDIS") + axis, "Lookup");
      for (const std::string record : {"EXTVER: ", "NAXES: 2", "AXIS.1: 1", "AXIS.2: 2"})
        RawCard(writer, std::string("DP") + axis + "     = '" + record +
                            (record == "EXTVER: " ? axis : "") + "'");
    }
    writer.Ramp();
  }
  Warnings warnings;
  OpenedReader withLookup(lookup, WorldOptions());
  OpenedReader sipAlone(plain, WorldOptions());
  EXPECT_TRUE(warnings.texts.empty());
  const std::string meshName = "image40x30_hdu1";
  ASSERT_NE(withLookup.Mesh(meshName), nullptr);
  EXPECT_EQ(withLookup.Mesh(meshName)->meshType, AVT_CURVILINEAR_MESH);
  ExpectSameGrid(*withLookup.GetMesh(meshName), *sipAlone.GetMesh(meshName));
}

// spcfix set a second message over its first for an AIPS type that names a
// frame, losing it once an HDU a scan; the types are still translated.
TEST(WorldCoordinates, AipsSpectralTypesAreTranslatedAsWcslibTranslatesThem) {
  struct Aips {
    const char* ctype;
    double crval, cdelt;
    const char* zLabel;
  };
  for (const Aips& aips :
       {Aips{"FREQ-LSR", 1.4e9, 1e6, "VRAD"}, Aips{"VELO-LSR", 1000.0, 500.0, "VRAD"},
        Aips{"FELO-HEL", 1000.0, 500.0, "VRAD"}}) {
    SCOPED_TRACE(aips.ctype);
    TempDir dir;
    const std::string path = dir.File("aips.fits");
    {
      FitsWriter writer(path);
      writer.Image(-32, {20, 16, 4});
      WriteCards(writer, With(tanCards, {{"CDELT1", "", -0.01},
                                         {"CDELT2", "", 0.01},
                                         {"CTYPE3", aips.ctype, 0.0},
                                         {"CRVAL3", "", aips.crval},
                                         {"CDELT3", "", aips.cdelt},
                                         {"CRPIX3", "", 1.0},
                                         {"RESTFREQ", "", 1.420405752e9}}));
      writer.Ramp();
    }
    Warnings warnings;
    OpenedReader world(path, WorldOptions());
    EXPECT_TRUE(warnings.texts.empty());
    const avtMeshMetaData* record = world.Mesh("image20x16x4_hdu1");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->zLabel.substr(0, 4), aips.zLabel) << record->zLabel;
  }
}

// A 2880-byte header of two axes of 2^24 pixels, SIN: the node checks mapped
// 570 million nodes through wcslib in minutes and then placed the mesh. The
// nodes checked are bounded in all; a mesh beyond the bound is not placed.
TEST(WorldCoordinates, AHeaderOfHugeAxesKeepsPixelsWithoutMappingItsLines) {
  TempDir dir;
  const std::string path = dir.File("huge.fits");
  {
    FitsWriter writer(path);
    writer.Image(-32, {20, 16});
    WriteCards(writer, {{"CTYPE1", "RA---SIN", 0.0},
                        {"CTYPE2", "DEC--SIN", 0.0},
                        {"CRVAL1", "", 150.0},
                        {"CRVAL2", "", 30.0},
                        {"CRPIX1", "", 8388607.5},
                        {"CRPIX2", "", 8388607.5},
                        {"CDELT1", "", -1e-6},
                        {"CDELT2", "", 1e-6}});
    writer.Ramp();
  }
  std::string bytes = fixture::ReadFile(path);
  for (const char* key : {"NAXIS1  =", "NAXIS2  ="}) {
    const size_t at = bytes.find(key);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at + 10, 20, "            16777215");
  }
  fixture::WriteFile(path, bytes.substr(0, 2880));
  Warnings warnings;
  OpenedReader world(path, WorldOptions());
  ASSERT_EQ(warnings.texts.size(), 1u);
  EXPECT_EQ(warnings.texts[0], "HDU 1 of " + path +
                                   " keeps pixel coordinates: checking its 16777216 x 16777216 "
                                   "nodes maps 570425344 of them, more than the 1048576 that "
                                   "world coordinates check.");
  const avtMeshMetaData* record = world.Mesh("image16777215x16777215");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->meshType, AVT_RECTILINEAR_MESH);
}

// Tile-compressed images take a few bytes whatever their size, so a small file
// may hold many large headers: the checks of a file share one bound, which
// grows with the file's bytes, not one bound per HDU.
TEST(WorldCoordinates, TheNodeChecksOfASmallFileShareOneBound) {
  TempDir dir;
  const std::string path = dir.File("bombs.fits");
  const int hdus = 24;
  {
    FitsWriter writer(path);
    writer.Image(8, {});
    for (int hdu = 0; hdu < hdus; ++hdu) {
      writer.TileBomb(3000, 3000);
      WriteCards(writer, {{"CTYPE1", "RA---SIN", 0.0},
                          {"CTYPE2", "DEC--SIN", 0.0},
                          {"CRVAL1", "", 150.0},
                          {"CRVAL2", "", 30.0},
                          {"CRPIX1", "", 1500.5},
                          {"CRPIX2", "", 1500.5},
                          {"CDELT1", "", -1e-5},
                          {"CDELT2", "", 1e-5}});
    }
  }
  ASSERT_LT(fixture::ReadFile(path).size(), 1u << 20);
  Warnings warnings;
  OpenedReader world(path, WorldOptions());
  int placed = 0;
  for (int hdu = 2; hdu <= hdus + 1; ++hdu)
    placed += world.Mesh("image3000x3000_hdu" + std::to_string(hdu)) != nullptr;
  EXPECT_GE(placed, 1);
  EXPECT_LT(placed, hdus);
  ASSERT_EQ(warnings.texts.size(), static_cast<size_t>(hdus - placed));
  const std::string last = warnings.texts.back();
  EXPECT_EQ(last.rfind("HDU " + std::to_string(hdus + 1) + " of " + path +
                           " keeps pixel coordinates: checking its 3001 x 3001 nodes maps ",
                       0),
            0u)
      << last;
  EXPECT_NE(last.find("that world coordinates check."), std::string::npos) << last;
}

} // namespace

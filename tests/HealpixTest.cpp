// HEALPix maps: binary tables of a map's pixels as meshes of quadrilaterals,
// their corners against healpy and the library's pixel centres, their
// columns as zone variables, and the headers that cannot describe a map.
#include "FitsFixture.h"
#include "TableFixture.h"

#include <CelestialConversion.h>
#include <DBOptionsAttributes.h>
#include <FITSSkyFrame.h>
#include <InvalidVariableException.h>
#include <avtCallback.h>
#include <avtDatabaseMetaData.h>
#include <avtFITSFileFormat.h>

#include <healpix_base.h>

#include <gtest/gtest.h>
#include <vtkCellData.h>
#include <vtkCellType.h>
#include <vtkDataArray.h>
#include <vtkFieldData.h>
#include <vtkSmartPointer.h>
#include <vtkStringArray.h>
#include <vtkUnstructuredGrid.h>

#include <array>
#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using fixture::ColumnSpec;
using fixture::FitsWriter;
using fixture::TempDir;
using fixture::WriteTable;

// One pixel's reference corners, as unit vectors and as degrees in the plane. The table included
// below is made of these, so the type must come first. The plane corners are compared only for
// pixels with inPlane set.
struct ExpectedPixel {
  bool nested;
  long long pixel;
  double xyz[4][3];
  bool inPlane;
  double plane[4][2];
};

#include "healpix/ExpectedCorners.inc"

using Point = std::array<double, 3>;

// A HEALPix map has 12 * NSIDE * NSIDE pixels: 12288 for NSIDE 32, numbered from 0 to 12287.
const long long pixelCount = 12 * expectedNside * expectedNside;
// The value HEALPix software stores for a pixel that was not observed.
const double unseen = -1.6375e30;

struct Card {
  std::string key, value;
};

// A map of NSIDE 32 as healpy writes it: 1024 pixels a row, pixel p holding p.
std::vector<Card> MapCards(const std::string& ordering) {
  // NSIDE is not among these cards because WriteMap adds it itself, from text.
  return {
      {"PIXTYPE", "HEALPIX"}, {"ORDERING", ordering}, {"INDXSCHM", "IMPLICIT"}, {"COORDSYS", "G"}};
}

// Writes an image without axes, then the table, since a FITS file cannot begin with a binary
// table. The map is therefore HDU 2, the number that the expected warnings quote.
void WriteMap(const std::string& path, const std::vector<ColumnSpec>& columns, long rows,
              const std::vector<Card>& cards, const std::string& nside = "32") {
  FitsWriter writer(path);
  writer.Image(8, {});
  WriteTable(writer, BINARY_TBL, columns, rows, "MAP");
  for (const Card& card : cards)
    writer.Key(card.key, card.value);
  // NSIDE as the card's own token, so that a hostile one is written as it stands.
  int status = 0;
  // Room for the 80 characters of a card and the terminating zero. A longer text would be cut by
  // snprintf rather than overrun the buffer.
  char record[81];
  // The token is right-justified to column 30 when it has up to 20 characters; the 23 digits of
  // the overflowing case simply run further.
  std::snprintf(record, sizeof record, "NSIDE   = %20s", nside.c_str());
  if (ffprec(writer.Handle(), record, &status) != 0)
    throw std::runtime_error("cannot write NSIDE");
  // The file must be complete on disk before a reader opens the same path.
  writer.Close();
}

// Values run on from row to row, so with 1024 elements a row, pixel 1024 is the first of the
// second row. Numbers up to 12287 are exact in a 4-byte float, which lets the tests compare them
// without a tolerance.
std::vector<double> PixelNumbers() {
  return fixture::Ramp(static_cast<size_t>(pixelCount));
}

// The default for undefined pixels, -1.0, cannot be mistaken for a value in these maps, where the
// pixel numbers start at 0.
DBOptionsAttributes Options(const std::string& frame, const std::string& undefined = "-1.0") {
  DBOptionsAttributes options;
  options.SetString("Tables", "Read");
  options.SetString("Sky frame", frame);
  options.SetString("Undefined pixels", undefined);
  return options;
}

// The two run in parallel: values[i] belongs to cell i of the grid. The grid is null when the
// reader gave some other kind of mesh, so callers assert it first.
struct Mesh {
  vtkSmartPointer<vtkUnstructuredGrid> grid;
  std::vector<double> values;
};

// The map mesh and its variable, after checking each zone is one quadrilateral.
Mesh ReadMap(avtFITSFileFormat& reader, const std::string& variable = "MAP/map/SIGNAL") {
  Mesh mesh;
  // GetMesh hands over a reference that the caller owns. Take adopts it without adding another, so
  // the mesh is freed with the smart pointer.
  const auto data = vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh("MAP"));
  mesh.grid = vtkUnstructuredGrid::SafeDownCast(data);
  EXPECT_TRUE(mesh.grid);
  if (!mesh.grid)
    return mesh;
  for (vtkIdType c = 0; c < mesh.grid->GetNumberOfCells(); ++c)
    if (mesh.grid->GetCellType(c) != VTK_QUAD || mesh.grid->GetCell(c)->GetNumberOfPoints() != 4) {
      // One report is enough: without the break, a wrong cell type would repeat this failure for
      // up to 12288 zones.
      ADD_FAILURE() << "zone " << c << " is not a quadrilateral";
      break;
    }
  mesh.values =
      fixture::Values(vtkSmartPointer<vtkDataArray>::Take(reader.GetVar(variable.c_str())));
  // Zones and values must be left out together. If the mesh dropped a pixel and the variable did
  // not, the later values would sit on the wrong zones.
  EXPECT_EQ(static_cast<vtkIdType>(mesh.values.size()), mesh.grid->GetNumberOfCells());
  return mesh;
}

// Copies the corners in the order in which the cell lists them, an order that the comparisons with
// the reference corners rely on. The bound on count keeps it from reading ids past the end of a
// shorter cell.
std::array<Point, 4> Corners(vtkUnstructuredGrid& grid, vtkIdType zone) {
  std::array<Point, 4> corners;
  vtkIdType count = 0;
  const vtkIdType* ids = nullptr;
  grid.GetCellPoints(zone, count, ids);
  for (int k = 0; k < 4 && k < count; ++k)
    grid.GetPoint(ids[k], corners[static_cast<size_t>(k)].data());
  return corners;
}

// For two corners this is the normal of the great circle through them. Its length does not matter,
// since only the sign of its product with the centre is used.
Point Cross(const Point& a, const Point& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Point& a, const Point& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// On the sphere: the centre lies on the inner side of each of the four great
// circles through neighbouring corners, which run counterclockwise seen from
// outside.
bool InsideOnSphere(const std::array<Point, 4>& corners, const Point& centre) {
  // With corners (1, 0, 0) and (0, 1, 0) the normal is (0, 0, 1), so a centre with positive z is
  // on the inner side. The negated comparison also turns down a centre exactly on an edge, and a
  // NaN, for which every comparison is false.
  for (size_t k = 0; k < 4; ++k)
    if (!(Dot(Cross(corners[k], corners[(k + 1) % 4]), centre) > 0.0))
      return false;
  return true;
}

// In the plane: on one side of every edge, whichever way round they run.
bool InsideInPlane(const std::array<Point, 4>& corners, double x, double y) {
  int positive = 0, negative = 0;
  for (size_t k = 0; k < 4; ++k) {
    const Point& a = corners[k];
    const Point& b = corners[(k + 1) % 4];
    // Positive when the point is to the left of the edge from a to b: for (0, 0) to (1, 0) and the
    // point (0.5, 0.5) it is 0.5. As x grows to the west, the plane mirrors the sphere, and
    // corners that run counterclockwise there run clockwise here.
    const double side = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
    positive += side > 0.0;
    negative += side < 0.0;
  }
  // A zero counts for neither side, so a point on an edge is not inside.
  return positive == 4 || negative == 4;
}

// The gnomonic plane about (0, 0), x to the west, in degrees.
void ToPlane(const Point& v, double& x, double& y) {
  // Holds only for directions with a positive first component, the hemisphere about (0, 0). On the
  // equator at longitude 45 degrees the vector is (0.707, 0.707, 0), which gives x = -57.3 and y =
  // 0: east is negative.
  const double degree = std::acos(-1.0) / 180.0;
  x = -v[1] / v[0] / degree;
  y = v[2] / v[0] / degree;
}

std::string CelestialSystem(vtkDataSet& data) {
  auto* system =
      vtkStringArray::SafeDownCast(data.GetFieldData()->GetAbstractArray("CelestialSystem"));
  // SafeDownCast passes a null through, so a mesh without this array gives an empty string, which
  // no test here expects.
  return system ? system->GetValue(0) : "";
}

// Fills the metadata as a side effect, so callers go on to inspect md. Warnings raised later,
// while a mesh is read, are not in the result.
std::vector<std::string> Warnings(avtFITSFileFormat& reader, avtDatabaseMetaData& md) {
  std::vector<std::string> warnings;
  avtCallback::SetWarningHandler([&warnings](const char* text) { warnings.push_back(text); });
  reader.FillDatabaseMetaData(&md);
  // The handler holds a reference to the local vector and must be removed before the return, or a
  // later warning would write to a vector that no longer exists.
  avtCallback::SetWarningHandler({});
  return warnings;
}

struct OrderCase {
  const char* name;
  const char* ordering;
  bool nested;
  const char* frame;
};

// Named in reports, rather than printed byte by byte (padding included).
void PrintTo(const OrderCase& c, std::ostream* out) {
  *out << c.name;
}

class WholeMap : public testing::TestWithParam<OrderCase> {};

// Pixel p holds p, so each zone's value names the pixel it must be.
TEST_P(WholeMap, HasOneQuadrilateralPerPixelAroundTheLibrarysCentreWithHealpysCorners) {
  // Reads the metadata, then the mesh with its variable, and checks the mesh twice: each zone must
  // surround the centre that the library gives for its pixel, and selected zones must have the
  // stored corners, in the stored order.
  const OrderCase& c = GetParam();
  const bool sphere = std::string(c.frame) == "Sphere";
  TempDir dir;
  const std::string path = dir.File("map.fits");
  WriteMap(path, {{"SIGNAL", "1024E", {}, PixelNumbers()}}, pixelCount / 1024,
           MapCards(c.ordering));
  const DBOptionsAttributes options = Options(c.frame);
  avtFITSFileFormat reader(path.c_str(), &options);
  avtDatabaseMetaData md;
  EXPECT_TRUE(Warnings(reader, md).empty());
  ASSERT_EQ(md.GetNumMeshes(), 1);
  const avtMeshMetaData& record = md.GetMeshes(0);
  EXPECT_EQ(record.meshType, AVT_UNSTRUCTURED_MESH);
  EXPECT_EQ(record.topologicalDimension, 2);
  EXPECT_EQ(record.spatialDimension, sphere ? 3 : 2);
  // With no image, the map's own frame.
  EXPECT_EQ(record.xLabel,
            sphere ? "Toward (0, 0), galactic sphere" : "West, TAN about galactic (0, 0)");
  ASSERT_EQ(md.GetNumScalars(), 1);
  EXPECT_EQ(md.GetScalars(0).name, "MAP/map/SIGNAL");
  EXPECT_EQ(md.GetScalars(0).centering, AVT_ZONECENT);
  const Mesh mesh = ReadMap(reader);
  ASSERT_TRUE(mesh.grid);
  // The sphere takes the whole map, but the gnomonic plane can show only part of it, so there the
  // count comes from the reference table.
  EXPECT_EQ(mesh.grid->GetNumberOfCells(), sphere ? pixelCount : expectedInPlane);
  EXPECT_EQ(CelestialSystem(*mesh.grid), "galactic");

  // SET_NSIDE makes the library take the first argument as NSIDE; its other constructor takes an
  // order, the power of two.
  const T_Healpix_Base<int64> base(expectedNside, c.nested ? NEST : RING, SET_NSIDE);
  std::map<long long, vtkIdType> zoneOf;
  int outside = 0;
  for (vtkIdType zone = 0; zone < mesh.grid->GetNumberOfCells(); ++zone) {
    // The zone's own value says which pixel it is, so the test does not depend on the order of
    // zones, which in the plane cannot equal the pixel number once pixels are left out.
    const long long pixel = static_cast<long long>(mesh.values[static_cast<size_t>(zone)]);
    zoneOf[pixel] = zone;
    const vec3 v = base.pix2vec(pixel);
    const std::array<Point, 4> corners = Corners(*mesh.grid, zone);
    double x = 0.0, y = 0.0;
    ToPlane({v.x, v.y, v.z}, x, y);
    if (!(sphere ? InsideOnSphere(corners, {v.x, v.y, v.z}) : InsideInPlane(corners, x, y)))
      ++outside;
  }
  EXPECT_EQ(outside, 0);
  // A pixel present twice would overwrite its entry and make the map smaller than the mesh. On the
  // sphere, with 12288 zones, this means that no pixel is missing either.
  EXPECT_EQ(static_cast<vtkIdType>(zoneOf.size()), mesh.grid->GetNumberOfCells());

  int checked = 0;
  for (const ExpectedPixel& expected : expectedPixels) {
    if (expected.nested != c.nested)
      continue;
    const auto found = zoneOf.find(expected.pixel);
    // Checks both directions: a pixel that belongs in the mesh must be there, and one outside the
    // plane must be absent. The next line then skips the absent ones, which have no corners to
    // compare.
    ASSERT_EQ(found != zoneOf.end(), sphere || expected.inPlane) << "pixel " << expected.pixel;
    if (found == zoneOf.end())
      continue;
    const std::array<Point, 4> corners = Corners(*mesh.grid, found->second);
    for (size_t k = 0; k < 4; ++k) {
      SCOPED_TRACE("pixel " + std::to_string(expected.pixel) + " corner " + std::to_string(k));
      if (sphere) {
        // The sphere's corners are components of unit vectors, so 1e-14 leaves little more than
        // rounding. The plane's are in degrees, with 1e-9 allowed.
        for (size_t a = 0; a < 3; ++a)
          EXPECT_NEAR(corners[k][a], expected.xyz[k][a], 1e-14);
      } else {
        EXPECT_NEAR(corners[k][0], expected.plane[k][0], 1e-9);
        EXPECT_NEAR(corners[k][1], expected.plane[k][1], 1e-9);
        EXPECT_EQ(corners[k][2], 0.0);
      }
    }
    ++checked;
  }
  // Keeps the test from passing on nothing, should the reference table hold no pixels of this
  // ordering.
  EXPECT_GT(checked, 10);
}

INSTANTIATE_TEST_SUITE_P(Healpix, WholeMap,
                         testing::Values(OrderCase{"RingOnTheSphere", "RING", false, "Sphere"},
                                         OrderCase{"NestedOnTheSphere", "NESTED", true, "Sphere"},
                                         OrderCase{"RingInThePlane", "RING", false, "Plane"},
                                         OrderCase{"NestedInThePlane", "NESTED", true, "Plane"}),
                         [](const testing::TestParamInfo<OrderCase>& info) {
                           return std::string(info.param.name);
                         });

// A partial map names its pixels; numbers out of range or undefined are left
// out with a warning, never given to the library.
TEST(Healpix, PartialMapWithExplicitPixelsHoldsOnlyItsPixels) {
  // 12287 is the last pixel of NSIDE 32 and 12288 is one past it. That one, the undefined entry
  // and -3 are left out, so five of the eight remain.
  const std::vector<double> pixels = {12287, 0, 5000, 12288, 77, fixture::undefined, -3, 640};
  const std::vector<double> signal = {1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5};
  TempDir dir;
  const std::string path = dir.File("partial.fits");
  // An integer column has no NaN, so TNULL declares the number that marks an undefined entry.
  WriteMap(path, {{"PIXEL", "1J", {{"TNULL", -99}}, pixels}, {"SIGNAL", "1E", {}, signal}},
           static_cast<long>(pixels.size()),
           {{"PIXTYPE", "HEALPIX"},
            {"ORDERING", "NESTED"},
            {"INDXSCHM", "EXPLICIT"},
            {"COORDSYS", "GALACTIC"}});
  const DBOptionsAttributes options = Options("Sphere");
  avtFITSFileFormat reader(path.c_str(), &options);
  avtDatabaseMetaData md;
  // The metadata gives no warning, because the pixel numbers are examined only when the mesh is
  // read.
  EXPECT_TRUE(Warnings(reader, md).empty());
  std::vector<std::string> warnings;
  avtCallback::SetWarningHandler([&warnings](const char* text) { warnings.push_back(text); });
  const Mesh mesh = ReadMap(reader);
  avtCallback::SetWarningHandler({});
  ASSERT_TRUE(mesh.grid);
  // Reading the mesh and then the variable must give this warning once, not once for each. The
  // entries are counted together, whatever the reason each was left out.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "The HEALPix map \"MAP\" (HDU 2) leaves 3 of its 8 entries out of its "
                          "mesh: their pixel numbers are not between 0 and 12287."}));
  // The values keep the order of the table's rows: the fourth, sixth and seventh signals go with
  // their pixels, and nothing is sorted by pixel number.
  EXPECT_EQ(mesh.values, (std::vector<double>{1.5, 2.5, 3.5, 5.5, 8.5}));
  const T_Healpix_Base<int64> base(expectedNside, NEST, SET_NSIDE);
  const long long kept[] = {12287, 0, 5000, 77, 640};
  for (vtkIdType zone = 0; zone < 5; ++zone) {
    const vec3 v = base.pix2vec(kept[zone]);
    EXPECT_TRUE(InsideOnSphere(Corners(*mesh.grid, zone), {v.x, v.y, v.z})) << kept[zone];
  }
}

// No pixel in range: a mesh without zones, and a variable without values.
TEST(Healpix, PartialMapWithoutOnePixelInRangeIsAnEmptyMesh) {
  TempDir dir;
  const std::string path = dir.File("nothing.fits");
  // The PIXEL column has 64-bit integers here, as 1e12 would not fit the 32 bits of a J column.
  WriteMap(
      path, {{"PIXEL", "1K", {}, {-1, 12288, 1e12}}, {"SIGNAL", "1E", {}, {1, 2, 3}}}, 3,
      {{"PIXTYPE", "HEALPIX"}, {"ORDERING", "RING"}, {"INDXSCHM", "EXPLICIT"}, {"COORDSYS", "G"}});
  for (const char* frame : {"Sphere", "Plane"}) {
    SCOPED_TRACE(frame);
    const DBOptionsAttributes options = Options(frame);
    avtFITSFileFormat reader(path.c_str(), &options);
    avtDatabaseMetaData md;
    // Run on its own so that the warnings gathered below come from reading the mesh and its
    // variable alone.
    Warnings(reader, md);
    std::vector<std::string> warnings;
    avtCallback::SetWarningHandler([&warnings](const char* text) { warnings.push_back(text); });
    const Mesh mesh = ReadMap(reader);
    avtCallback::SetWarningHandler({});
    ASSERT_TRUE(mesh.grid);
    EXPECT_EQ(mesh.grid->GetNumberOfCells(), 0);
    EXPECT_EQ(mesh.grid->GetNumberOfPoints(), 0);
    EXPECT_TRUE(mesh.values.empty());
    // Must end the test on failure, since the first warning is read right after it.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("leaves 3 of its 3 entries out of its mesh"), std::string::npos)
        << warnings[0];
  }
}

// The column format matters because -1.6375e30 has no exact binary form: an E column stores the
// nearest float, which is not the double written in the code. Both must be recognised.
struct UnseenCase {
  const char* name;
  const char* tform;
  const char* undefined;
};

void PrintTo(const UnseenCase& c, std::ostream* out) {
  *out << c.name;
}

class Unseen : public testing::TestWithParam<UnseenCase> {};

TEST_P(Unseen, ReadsAsTheUndefinedValue) {
  const UnseenCase& c = GetParam();
  std::vector<double> values = PixelNumbers();
  // Both ends of the map, the last element of the first row and the first of the second, and one
  // from the middle of a row.
  const std::vector<size_t> blank = {0, 1023, 1024, 6000, 12287};
  for (size_t p : blank)
    values[p] = unseen;
  TempDir dir;
  const std::string path = dir.File("unseen.fits");
  WriteMap(path, {{"SIGNAL", c.tform, {}, values}}, pixelCount / 1024, MapCards("RING"));
  const DBOptionsAttributes options = Options("Sphere", c.undefined);
  avtFITSFileFormat reader(path.c_str(), &options);
  avtDatabaseMetaData md;
  Warnings(reader, md);
  const Mesh mesh = ReadMap(reader);
  ASSERT_EQ(mesh.values.size(), static_cast<size_t>(pixelCount));
  const bool nan = std::string(c.undefined) == "NaN";
  size_t undefined = 0;
  for (size_t p = 0; p < mesh.values.size(); ++p) {
    const bool isBlank = std::find(blank.begin(), blank.end(), p) != blank.end();
    if (isBlank) {
      // NaN is not equal even to itself, so that case needs isnan. The comparison gives 0 or 1,
      // which adds up to the number of blanks read as expected.
      undefined += nan ? std::isnan(mesh.values[p]) : mesh.values[p] == -1.0;
      continue;
    }
    // The other pixels must keep their numbers, so a test for unseen values that is too wide fails
    // here.
    EXPECT_EQ(mesh.values[p], static_cast<double>(p));
  }
  EXPECT_EQ(undefined, blank.size());
}

INSTANTIATE_TEST_SUITE_P(Healpix, Unseen,
                         testing::Values(UnseenCase{"FloatsAsMinusOne", "1024E", "-1.0"},
                                         UnseenCase{"FloatsAsNaN", "1024E", "NaN"},
                                         UnseenCase{"DoublesAsNaN", "1024D", "NaN"}),
                         [](const testing::TestParamInfo<UnseenCase>& info) {
                           return std::string(info.param.name);
                         });

// An empty coordSys stands for a header without the card, not for a card with an empty value.
struct SystemCase {
  const char* coordSys;
  const char* system;
  bool warned;
};

void PrintTo(const SystemCase& c, std::ostream* out) {
  *out << c.coordSys;
}

class MapSystem : public testing::TestWithParam<SystemCase> {};

TEST_P(MapSystem, ComesFromCoordsysElseIsGalacticWithAWarning) {
  const SystemCase& c = GetParam();
  // There is no INDXSCHM card either, and the mesh is still expected, so a map without one is read
  // as implicit.
  std::vector<Card> cards = {{"PIXTYPE", "HEALPIX"}, {"ORDERING", "RING"}};
  if (*c.coordSys)
    cards.push_back({"COORDSYS", c.coordSys});
  TempDir dir;
  const std::string path = dir.File("system.fits");
  WriteMap(path, {{"SIGNAL", "1024E", {}, PixelNumbers()}}, pixelCount / 1024, cards);
  const DBOptionsAttributes options = Options("Plane");
  avtFITSFileFormat reader(path.c_str(), &options);
  avtDatabaseMetaData md;
  const std::vector<std::string> warnings = Warnings(reader, md);
  // Ends the test on a wrong count, so that the first warning exists when it is read below.
  ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u);
  if (c.warned) {
    EXPECT_NE(warnings[0].find("it is taken as galactic"), std::string::npos) << warnings[0];
  }
  const auto mesh = vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh("MAP"));
  EXPECT_EQ(CelestialSystem(*mesh), c.system);
}

// The cases keep the numbers that GoogleTest gives them: the empty coordSys could not serve as a
// test name. An unknown system such as X is treated like a missing one, as galactic and with a
// warning.
INSTANTIATE_TEST_SUITE_P(
    Healpix, MapSystem,
    testing::Values(SystemCase{"G", "galactic", false}, SystemCase{"GALACTIC", "galactic", false},
                    SystemCase{"C", "equatorial", false},
                    SystemCase{"CELESTIAL", "equatorial", false},
                    SystemCase{"EQUATORIAL", "equatorial", false},
                    SystemCase{"E", "ecliptic", false}, SystemCase{"ECLIPTIC", "ecliptic", false},
                    SystemCase{"X", "galactic", true}, SystemCase{"", "galactic", true}));

// The nside is the card's raw text, which lets a case hold a fraction, a quoted string or more
// digits than an integer can take.
struct HostileCase {
  const char* name;
  std::vector<Card> cards;
  std::string nside;
  std::vector<ColumnSpec> columns;
  long rows;
  const char* reason;
};

// No values are given, since these maps are to be refused before their pixels matter.
std::vector<ColumnSpec> Signal() {
  return {{"SIGNAL", "1024E", {}, {}}};
}

std::vector<HostileCase> HostileCases() {
  const std::vector<Card> ring = MapCards("RING");
  const std::vector<Card> nested = MapCards("NESTED");
  // Has no COORDSYS card, so these cases may raise a warning about that too; the test looks for
  // its own among those given.
  const std::vector<Card> explicitPixels = {
      {"PIXTYPE", "HEALPIX"}, {"ORDERING", "RING"}, {"INDXSCHM", "EXPLICIT"}};
  // The limit is 2^29 = 536870912, whose 12 * 2^58 = 3458764513820540928 pixels still fit a signed
  // 64-bit integer; the 12 * 2^60 of NSIDE 2^30 would not. NSIDE 48 is refused only because the
  // map is NESTED. For NSIDE 32, 11 rows of 1024 are 11264 elements, short of 12288.
  return {
      {"ZeroNside", ring, "0", Signal(), 12,
       "its NSIDE 0 is not between 1 and 536870912, the largest the HEALPix library takes"},
      {"NegativeNside", ring, "-32", Signal(), 12, "its NSIDE '-32' is not a whole number"},
      {"FractionalNside", ring, "32.5", Signal(), 12, "its NSIDE '32.5' is not a whole number"},
      {"TextNside", ring, "'many'", Signal(), 12, "its NSIDE 'many' is not a whole number"},
      {"NsideBeyondTheLibrary", ring, "1073741824", Signal(), 12,
       "its NSIDE 1073741824 is not between 1 and 536870912, the largest the HEALPix library "
       "takes"},
      {"NsideWhoseSquareOverflows", ring, "99999999999999999999999", Signal(), 12,
       "its NSIDE 99999999999999999999999 is not between 1 and 536870912, the largest the "
       "HEALPix library takes"},
      {"NestedNsideNotAPowerOfTwo", nested, "48", Signal(), 12,
       "its NSIDE 48 is not a power of two, as NESTED ordering needs"},
      {"UnknownOrdering",
       {{"PIXTYPE", "HEALPIX"}, {"ORDERING", "SPIRAL"}},
       "32",
       Signal(),
       12,
       "its ORDERING 'SPIRAL' is neither RING nor NESTED"},
      {"UnknownIndexing",
       {{"PIXTYPE", "HEALPIX"}, {"ORDERING", "RING"}, {"INDXSCHM", "SPARSE"}},
       "32",
       Signal(),
       12,
       "its INDXSCHM 'SPARSE' is neither IMPLICIT nor EXPLICIT"},
      {"TooFewRows", ring, "32", Signal(), 11,
       "its 11 rows of 1024 elements are not the 12288 pixels of NSIDE 32"},
      {"NsideOfMorePixelsThanRows", ring, "536870912", Signal(), 12,
       "its 12 rows of 1024 elements are not the 3458764513820540928 pixels of NSIDE 536870912"},
      {"ExplicitWithoutPixelColumn",
       explicitPixels,
       "32",
       {{"SIGNAL", "1E", {}, {}}},
       4,
       "it has no PIXEL column of whole numbers, as EXPLICIT indexing needs"},
      {"ExplicitWithPixelsAsFloats",
       explicitPixels,
       "32",
       {{"PIXEL", "1E", {}, {}}, {"SIGNAL", "1E", {}, {}}},
       4,
       "it has no PIXEL column of whole numbers, as EXPLICIT indexing needs"},
      {"NoNumericColumn", ring, "32", {{"NAME", "8A", {}, {}}}, 12, "it has no numeric column"},
  };
}

void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.name;
}

class HostileHeader : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileHeader, IsRefusedWithItsReasonAndNoMesh) {
  const HostileCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("hostile.fits");
  WriteMap(path, c.columns, c.rows, c.cards, c.nside);
  const DBOptionsAttributes options = Options("Sphere");
  avtFITSFileFormat reader(path.c_str(), &options);
  avtDatabaseMetaData md;
  const std::vector<std::string> warnings = Warnings(reader, md);
  const std::string expected =
      std::string("The table \"MAP\" (HDU 2) has no HEALPix mesh: ") + c.reason + ".";
  // Compares the whole message rather than a part, but accepts other warnings around it. The last
  // one is printed on failure, if there is one.
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), expected), warnings.end())
      << (warnings.empty() ? "no warning" : warnings.back());
  // The table may still offer meshes of other kinds; only an unstructured one would be a HEALPix
  // mesh.
  for (int i = 0; i < md.GetNumMeshes(); ++i)
    EXPECT_NE(md.GetMeshes(i).meshType, AVT_UNSTRUCTURED_MESH);
  // Asking for the mesh by name must fail as well, even though the metadata does not list it. Take
  // frees a mesh that is returned by mistake.
  EXPECT_THROW(vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh("MAP")), InvalidVariableException);
}

INSTANTIATE_TEST_SUITE_P(Healpix, HostileHeader, testing::ValuesIn(HostileCases()),
                         [](const testing::TestParamInfo<HostileCase>& info) {
                           return std::string(info.param.name);
                         });

// Until its pixels are converted, a map of another system than the images'
// frame stays a table, as such catalogs do.
// A galactic map beside an equatorial image goes into the image's frame:
// each corner is the library's galactic corner converted, on the sphere and
// in the plane.
TEST(Healpix, MapInAnotherSystemIsConvertedIntoTheImagesFrame) {
  TempDir dir;
  const std::string path = dir.File("mixed.fits");
  {
    // The enclosing block destroys the writer before a reader opens the file.
    FitsWriter writer(path);
    writer.Image(-32, {4, 4}).Ramp();
    for (const Card& card : std::vector<Card>{{"CTYPE1", "RA---TAN"}, {"CTYPE2", "DEC--TAN"}})
      writer.Key(card.key, card.value);
    // The reference point is the one given to the FITSSkyFrame below, so the expected plane
    // positions and the reader's share their origin.
    writer.Key("CRVAL1", 266.4).Key("CRVAL2", -28.9).Key("CDELT1", -0.01).Key("CDELT2", 0.01);
    WriteTable(writer, BINARY_TBL, {{"SIGNAL", "1024E", {}, PixelNumbers()}}, 12, "MAP");
    for (const Card& card : MapCards("RING"))
      writer.Key(card.key, card.value);
    writer.Key("NSIDE", 32L);
  }
  const auto conversion = CelestialConversion::Between("galactic", "equatorial");
  ASSERT_TRUE(conversion);
  // Stands apart from the reader and supplies the plane coordinates that its zones are checked
  // against.
  const FITSSkyFrame frame(266.4, -28.9, "equatorial");
  const T_Healpix_Base<int64> base(expectedNside, RING, SET_NSIDE);
  for (const bool sphere : {true, false}) {
    DBOptionsAttributes options = Options(sphere ? "Sphere" : "Plane");
    options.SetString("Coordinates", "World");
    avtFITSFileFormat reader(path.c_str(), &options);
    avtDatabaseMetaData md;
    EXPECT_TRUE(Warnings(reader, md).empty()) << sphere;
    // The image has a mesh of its own, so the map's record is looked up by name. The pointer goes
    // into md and is valid only as long as md is.
    const avtMeshMetaData* record = nullptr;
    for (int m = 0; m < md.GetNumMeshes(); ++m)
      if (md.GetMeshes(m).name == "MAP")
        record = &md.GetMeshes(m);
    ASSERT_NE(record, nullptr) << sphere;
    if (sphere) {
      EXPECT_EQ(record->xLabel, "Toward (0, 0), equatorial sphere");
      EXPECT_EQ(record->xUnits, "radius 1, from galactic");
    } else {
      EXPECT_NE(record->xLabel.find(", TAN about equatorial ("), std::string::npos)
          << record->xLabel;
      EXPECT_NE(record->xLabel.find(", from galactic"), std::string::npos) << record->xLabel;
    }
    const Mesh mesh = ReadMap(reader);
    ASSERT_TRUE(mesh.grid);
    auto* from =
        vtkStringArray::SafeDownCast(mesh.grid->GetFieldData()->GetAbstractArray("ConvertedFrom"));
    ASSERT_NE(from, nullptr);
    EXPECT_EQ(from->GetValue(0), "galactic");
    // Whole on the sphere, so zone i is pixel i there; in the plane, check
    // the zones of the pixels near the reference, whichever they are.
    int checked = 0;
    std::vector<vec3> corners;
    // The first 200 zones are enough on the sphere, where the limit ends the loop. In the plane
    // checked stays 0, and the zones are compared further down instead.
    for (vtkIdType zone = 0; zone < mesh.grid->GetNumberOfCells() && checked < 200; ++zone) {
      const std::array<Point, 4> placed = Corners(*mesh.grid, zone);
      if (!sphere)
        continue;
      // With a step of 1 the library returns just the four corners, in the order in which the
      // reader must place them.
      base.boundaries(zone, 1, corners);
      for (int k = 0; k < 4; ++k) {
        const vec3& c = corners[static_cast<size_t>(k)];
        // The conversion works on the vector itself, with no detour through angles. It adds
        // rounding of its own, hence a tolerance of 1e-12 here against 1e-14 for unconverted
        // corners.
        const std::array<double, 3> e = conversion->Convert({{c.x, c.y, c.z}});
        for (int a = 0; a < 3; ++a)
          ASSERT_NEAR(placed[static_cast<size_t>(k)][static_cast<size_t>(a)],
                      e[static_cast<size_t>(a)], 1e-12)
              << "zone " << zone;
      }
      ++checked;
    }
    if (!sphere) {
      // The pixel holding the frame's reference is in the mesh, about (0, 0).
      double lon = 266.4, lat = -28.9;
      // Converts both numbers in place, so from here on lon and lat are galactic.
      CelestialConversion::Between("equatorial", "galactic")->Convert(lon, lat);
      // The library's pointing takes the angle from the north pole, then the longitude, both in
      // radians: a latitude of 0 becomes 90 degrees, or pi / 2.
      const int64 pixel = base.ang2pix(pointing((90.0 - lat) * M_PI / 180.0, lon * M_PI / 180.0));
      base.boundaries(pixel, 1, corners);
      double x = 0.0, y = 0.0;
      for (const vec3& c : corners) {
        double cx, cy;
        // VectorToPlane reports by its result whether the direction has a place in the plane, so
        // cx and cy are used only after it succeeds.
        ASSERT_TRUE(frame.VectorToPlane(conversion->Convert({{c.x, c.y, c.z}}), cx, cy));
        // Sums a quarter of each corner, which leaves the mean of the four in x and y.
        x += cx / 4.0;
        y += cy / 4.0;
      }
      bool found = false;
      for (vtkIdType zone = 0; zone < mesh.grid->GetNumberOfCells() && !found; ++zone) {
        const std::array<Point, 4> placed = Corners(*mesh.grid, zone);
        const double mx = (placed[0][0] + placed[1][0] + placed[2][0] + placed[3][0]) / 4.0;
        const double my = (placed[0][1] + placed[1][1] + placed[2][1] + placed[3][1]) / 4.0;
        // The mean of the corners does not depend on which comes first, so the zone is found by
        // its place alone, without knowing its number.
        found = std::abs(mx - x) < 1e-9 && std::abs(my - y) < 1e-9;
      }
      EXPECT_TRUE(found) << "no zone at the converted pixel (" << x << ", " << y << ")";
      // A pixel of NSIDE 32 is about 1.8 degrees across, so the middle of the one that holds the
      // reference must lie within 2 degrees of the origin. This catches a frame centred elsewhere.
      EXPECT_LT(std::hypot(x, y), 2.0);
    } else {
      EXPECT_EQ(checked, 200);
    }
  }
}

// A map ahead of an equatorial catalog sets the frame: the catalog's record
// names it before any row is read, and its stars are converted into it.
TEST(Healpix, AMapFirstSetsTheFrameACatalogAfterItIsConvertedInto) {
  TempDir dir;
  const std::string path = dir.File("map-and-stars.fits");
  // The galactic centre and the north galactic pole, in ICRS.
  const double ra[] = {266.40498829, 192.85949646}, dec[] = {-28.93617776, 27.12835323};
  {
    FitsWriter writer(path);
    writer.Image(8, {});
    // The order of the two tables is the point of the test: the map comes first and is galactic,
    // so the equatorial stars are the ones converted.
    WriteTable(writer, BINARY_TBL, {{"SIGNAL", "1024E", {}, PixelNumbers()}}, 12, "MAP");
    for (const Card& card : MapCards("RING"))
      writer.Key(card.key, card.value);
    writer.Key("NSIDE", 32L);
    WriteTable(writer, BINARY_TBL,
               {{"RA", "1D", {}, {ra[0], ra[1]}}, {"DEC", "1D", {}, {dec[0], dec[1]}}}, 2, "STARS");
  }
  for (const bool sphere : {false, true}) {
    DBOptionsAttributes options = Options(sphere ? "Sphere" : "Plane");
    options.SetString("Coordinates", "World");
    avtFITSFileFormat reader(path.c_str(), &options);
    avtDatabaseMetaData md;
    EXPECT_TRUE(Warnings(reader, md).empty()) << sphere;
    const avtMeshMetaData* stars = nullptr;
    for (int m = 0; m < md.GetNumMeshes(); ++m)
      if (md.GetMeshes(m).name == "STARS")
        stars = &md.GetMeshes(m);
    ASSERT_NE(stars, nullptr);
    if (sphere) {
      // The label names the frame that the stars are put into, and the note after it names the
      // system they came from. Both come from the metadata, before the mesh is asked for.
      EXPECT_EQ(stars->xLabel, "Toward (0, 0), galactic sphere");
      EXPECT_EQ(stars->xUnits, "radius 1, from equatorial");
    } else {
      EXPECT_EQ(stars->xLabel, "West, TAN about galactic (0, 0), from equatorial");
    }
    const auto mesh = vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh("STARS"));
    ASSERT_TRUE(mesh);
    // A gnomonic plane cannot show a direction 90 degrees from its centre, as the projection
    // divides by a component that is 0 there. Such a star is left out of the mesh.
    ASSERT_EQ(mesh->GetNumberOfPoints(), sphere ? 2 : 1) << "the pole is 90 degrees off the plane";
    double centre[3], pole[3];
    mesh->GetPoint(0, centre);
    // The direction (0, 0) is the x axis of the sphere and the origin of the plane, so the same
    // star has a different expected point in each.
    const Point expectedCentre = sphere ? Point{1.0, 0.0, 0.0} : Point{0.0, 0.0, 0.0};
    for (int a = 0; a < 3; ++a)
      EXPECT_NEAR(centre[a], expectedCentre[static_cast<size_t>(a)], 1e-6) << sphere;
    // In the plane there is no second point to fetch.
    if (sphere) {
      mesh->GetPoint(1, pole);
      // Near the pole z is about 1 - d * d / 2 for an offset of d radians, so 1e-9 here allows an
      // offset of about 4.5e-5 radians, or 9 arcseconds.
      EXPECT_NEAR(pole[2], 1.0, 1e-9);
    }
  }
}

} // namespace

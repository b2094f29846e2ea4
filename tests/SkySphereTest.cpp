// The sky on the sphere: with "Sky frame" = "Sphere", sky nodes and catalog
// rows lie on the celestial sphere of radius 1, against astropy.
#include "FitsFixture.h"
#include "TableFixture.h"
#include "WorldFixture.h"

#include <CelestialConversion.h>

#include <DBOptionsAttributes.h>
#include <FITSReadOptions.h>
#include <avtCallback.h>
#include <avtDatabaseMetaData.h>
#include <avtFITSFileFormat.h>

#include <gtest/gtest.h>
#include <vtkDataArray.h>
#include <vtkDataSetAttributes.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkRectilinearGrid.h>
#include <vtkSmartPointer.h>
#include <vtkStringArray.h>
#include <vtkStructuredGrid.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using fixture::ColumnSpec;
using fixture::FitsWriter;
using fixture::TempDir;
using fixture::WriteTable;

// As an expected x it marks a place without a sky position, and Number returns it for a field that
// isn't there.
const double nan = std::numeric_limits<double>::quiet_NaN();

using Card = fixture::HeaderCard;
using fixture::FieldText;
using fixture::OpenedReader;
using fixture::Warnings;
using fixture::WriteCards;

// A mesh node by its indices along the three axes and the position expected for it on the sphere.
// A NaN x means that the node has no sky position.
struct Node {
  int i, j, k;
  double x, y, z;
};

// One map and all of its expected nodes. A scale above 0 is passed on as the spectral scale,
// otherwise "auto" is used. The first card has to be the longitude axis's CTYPE, because SystemOf
// reads the celestial system from it.
struct SphereCase {
  const char* name;
  std::vector<long> axes;
  double scale;
  std::vector<Card> cards;
  std::vector<Node> nodes;
};

// A catalog position in degrees and its expected point on the sphere; a NaN x means the row must
// be left out of the mesh.
struct SphereRow {
  double lon, lat, x, y, z;
};

#include "wcs/ExpectedSphere.inc"

// GoogleTest finds this overload by the argument's type and prints the case by name in its
// messages instead of as raw bytes.
void PrintTo(const SphereCase& c, std::ostream* out) {
  *out << c.name;
}

const double tolerance = 1e-9;

// Starts from the reader's declared options, so whatever isn't set here keeps its declared value.
DBOptionsAttributes Options(const std::string& skyFrame, const std::string& scale = "auto") {
  DBOptionsAttributes options = FITSReadOptions::Declared();
  options.SetEnum("Coordinates", 1);
  // An empty string leaves the option untouched, which is how the plane tests reach the default
  // itself.
  if (!skyFrame.empty())
    options.SetString("Sky frame", skyFrame);
  options.SetString("Spectral scale", scale);
  options.SetString("Tables", "Read");
  return options;
}

// Writes a single image of 32-bit floats as the file's first HDU, which is what MeshName counts
// on.
void WriteMap(const std::string& path, const std::vector<long>& axes,
              const std::vector<Card>& cards) {
  FitsWriter writer(path);
  writer.Image(-32, axes);
  WriteCards(writer, cards);
  writer.Ramp();
}

// Builds the mesh name from the axis lengths: {36, 18} gives "image36x18_hdu1". The suffix is
// fixed, so it fits only images in the first HDU.
std::string MeshName(const std::vector<long>& axes) {
  std::string name = "image" + std::to_string(axes[0]);
  for (size_t a = 1; a < axes.size(); ++a)
    name += "x" + std::to_string(axes[a]);
  return name + "_hdu1";
}

// A missing field comes back as NaN, which fails the caller's EXPECT_NEAR instead of dereferencing
// a null pointer.
double Number(vtkDataSet& data, const char* name) {
  vtkDataArray* number = data.GetFieldData()->GetArray(name);
  return number ? number->GetComponent(0, 0) : nan;
}

// Goes by the first four letters of the first card's text: "GLON-CAR" is galactic, and whatever
// doesn't start with GLON counts as equatorial.
std::string SystemOf(const SphereCase& c) {
  return std::string(c.cards[0].text).compare(0, 4, "GLON") == 0 ? "galactic" : "equatorial";
}

// Exactly the zones of `grid` that touch one of the `unplaced` nodes (node
// indices of the grid) are hidden, through the ghost array.
void ExpectHiddenZones(vtkStructuredGrid& grid, const std::vector<std::array<int, 3>>& unplaced) {
  int dims[3];
  grid.GetDimensions(dims);
  // A flat grid has one node along k but still one layer of zones, hence the lower bound of 1.
  int cells[3];
  for (int a = 0; a < 3; ++a)
    cells[a] = std::max(dims[a] - 1, 1);
  // Along each axis node n touches zones n - 1 and n, clipped to the grid. With 13 nodes and 12
  // zones, node 0 touches zone 0, node 5 zones 4 and 5, and node 12 only zone 11. Neighbouring
  // nodes share zones, and the set keeps each once.
  std::set<vtkIdType> hidden;
  for (const std::array<int, 3>& node : unplaced)
    for (int ck = std::max(node[2] - 1, 0); ck <= std::min(node[2], cells[2] - 1); ++ck)
      for (int cj = std::max(node[1] - 1, 0); cj <= std::min(node[1], cells[1] - 1); ++cj)
        for (int ci = std::max(node[0] - 1, 0); ci <= std::min(node[0], cells[0] - 1); ++ci)
          hidden.insert(ci + cells[0] * (cj + static_cast<vtkIdType>(cells[1]) * ck));
  vtkUnsignedCharArray* ghosts = grid.GetCellGhostArray();
  // With nothing to hide the grid must carry no ghost array at all, not one filled with zeros.
  if (hidden.empty()) {
    EXPECT_EQ(ghosts, nullptr);
    return;
  }
  ASSERT_NE(ghosts, nullptr);
  ASSERT_EQ(ghosts->GetNumberOfTuples(), grid.GetNumberOfCells());
  // Going over every zone catches one hidden too many as well as one missed.
  for (vtkIdType cell = 0; cell < grid.GetNumberOfCells(); ++cell) {
    EXPECT_EQ(ghosts->GetValue(cell), hidden.count(cell) ? vtkDataSetAttributes::HIDDENCELL : 0)
        << "zone " << cell;
    // Asks VTK itself too, so the flag is shown to have the effect it is set for.
    EXPECT_EQ(grid.IsCellVisible(cell), hidden.count(cell) == 0) << "zone " << cell;
  }
}

// Holds no state of its own: the parameter brings the case, and each run writes its map into a
// fresh directory.
class SphereTable : public ::testing::TestWithParam<SphereCase> {};

// Every node where astropy puts it; a node without a sky position sits at
// the centre, and exactly the zones that touch such a node are hidden.
TEST_P(SphereTable, EveryNodeLiesWhereAstropyPutsItAndZonesWithoutASkyAreHidden) {
  const SphereCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("map.fits");
  WriteMap(path, c.axes, c.cards);
  // Made before the reader, so that warnings given while the file is opened are gathered too.
  Warnings warnings;
  char scale[32] = "auto";
  // 17 significant digits bring a double back exactly, so the reader works with the very scale the
  // expected nodes were computed for.
  if (c.scale > 0.0)
    std::snprintf(scale, sizeof scale, "%.17g", c.scale);
  OpenedReader opened(path, Options("Sphere", scale));
  EXPECT_EQ(warnings.texts, std::vector<std::string>{});
  const std::string name = MeshName(c.axes);
  const avtMeshMetaData* record = opened.Mesh(name);
  ASSERT_NE(record, nullptr) << name;
  EXPECT_EQ(record->meshType, AVT_CURVILINEAR_MESH);
  // The points are in space even for a flat map, whose zones form a surface: 3 spatial dimensions,
  // but as many topological ones as the image has axes.
  EXPECT_EQ(record->spatialDimension, 3);
  EXPECT_EQ(record->topologicalDimension, static_cast<int>(c.axes.size()));
  const std::string system = SystemOf(c);
  EXPECT_EQ(record->xLabel, "Toward (0, 0), " + system + " sphere");
  EXPECT_EQ(record->yLabel, "Toward (90, 0), " + system + " sphere");
  EXPECT_EQ(record->zLabel, "Toward the north pole, " + system + " sphere");
  // Only the start is compared, since a cube's units go on with its spectral scale, as in "radius
  // 1 + 0.0025 x (VRAD + 5 km/s)".
  EXPECT_EQ(record->xUnits.compare(0, 8, "radius 1"), 0) << record->xUnits;

  const auto mesh = opened.GetMesh(name);
  EXPECT_TRUE(warnings.texts.empty()) << warnings.texts.front();
  auto* grid = vtkStructuredGrid::SafeDownCast(mesh);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(FieldText(*grid, "SkyProjection"), "Sphere");
  EXPECT_EQ(FieldText(*grid, "CelestialSystem"), system);
  int dims[3];
  grid->GetDimensions(dims);
  // The equal count ties the table to the whole grid; without it, nodes the table lacks would go
  // unchecked.
  ASSERT_EQ(static_cast<size_t>(dims[0]) * dims[1] * dims[2], c.nodes.size());
  std::vector<std::array<int, 3>> unplaced;
  for (const Node& node : c.nodes) {
    // VTK numbers points with i running fastest, then j, then k. The cast makes the products
    // 64-bit where vtkIdType is.
    const vtkIdType id = node.i + dims[0] * (node.j + static_cast<vtkIdType>(dims[1]) * node.k);
    double p[3];
    grid->GetPoint(id, p);
    const std::array<double, 3> expected{{node.x, node.y, node.z}};
    // One NaN coordinate stands for the whole node, which is then expected at the origin and
    // handed on as unplaced.
    const bool sky = !std::isnan(node.x);
    for (int a = 0; a < 3; ++a)
      EXPECT_NEAR(p[a], sky ? expected[static_cast<size_t>(a)] : 0.0, tolerance)
          << "node " << node.i << ", " << node.j << ", " << node.k;
    if (!sky)
      unplaced.push_back({{node.i, node.j, node.k}});
  }
  ExpectHiddenZones(*grid, unplaced);
}

INSTANTIATE_TEST_SUITE_P(SkySphere, SphereTable, ::testing::ValuesIn(sphereCases),
                         [](const ::testing::TestParamInfo<SphereCase>& info) {
                           // The name becomes part of the test's name, so each case needs a
                           // different one made of letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// The name has to be in the table, since the search result is dereferenced as it is.
const SphereCase& CaseNamed(const std::string& name) {
  return *std::find_if(std::begin(sphereCases), std::end(sphereCases),
                       [&](const SphereCase& c) { return c.name == name; });
}

// A map read in blocks of 3 x 3 pixels keeps each block edge where the full
// mesh has it, and hides the blocks that touch a block edge without a sky.
TEST(SkySphere, ABlockedMapHidesTheBlocksThatTouchANodeWithoutSky) {
  const SphereCase& c = CaseNamed("mollweide_galactic");
  TempDir dir;
  const std::string path = dir.File("blocked.fits");
  WriteMap(path, c.axes, c.cards);
  DBOptionsAttributes options = Options("Sphere");
  options.SetString("Resolution", "3");
  OpenedReader opened(path, options);
  const auto mesh = opened.GetMesh(MeshName(c.axes));
  auto* grid = vtkStructuredGrid::SafeDownCast(mesh);
  ASSERT_NE(grid, nullptr);
  int dims[3];
  grid->GetDimensions(dims);
  // 12 by 6 blocks have 13 by 7 edges, one more than blocks along each axis.
  ASSERT_EQ(dims[0], 13);
  ASSERT_EQ(dims[1], 7);
  std::vector<std::array<int, 3>> unplaced;
  for (const Node& node : c.nodes) {
    // Only full-resolution nodes at multiples of 3 are block edges. Node (6, 9) becomes edge (2,
    // 3), which is point 2 + 13 x 3 = 41.
    if (node.i % 3 != 0 || node.j % 3 != 0)
      continue;
    double p[3];
    grid->GetPoint(node.i / 3 + 13 * (node.j / 3), p);
    const bool sky = !std::isnan(node.x);
    const double expected[3] = {sky ? node.x : 0.0, sky ? node.y : 0.0, sky ? node.z : 0.0};
    for (int a = 0; a < 3; ++a)
      EXPECT_NEAR(p[a], expected[a], tolerance) << "block edge " << node.i << ", " << node.j;
    // ExpectHiddenZones works in the indices of the grid it is given, so the block edge goes in,
    // not the full-resolution node.
    if (!sky)
      unplaced.push_back({{node.i / 3, node.j / 3, 0}});
  }
  // Were every edge placed, the last check would only show that there is no ghost array, and the
  // hiding would go untested.
  ASSERT_FALSE(unplaced.empty());
  ExpectHiddenZones(*grid, unplaced);
}

// "auto" gives an all-sky cube a depth of a tenth of the radius about its
// spectral middle, and the field data say how to read the radius back.
TEST(SkySphere, AutoScaleGivesACubeATenthOfTheRadiusAboutItsMiddle) {
  const SphereCase& c = CaseNamed("car_cube_vrad");
  TempDir dir;
  const std::string path = dir.File("cube.fits");
  WriteMap(path, c.axes, c.cards);
  // The scale is left at "auto" here, although the expected nodes of this case were computed with
  // a given one.
  OpenedReader opened(path, Options("Sphere"));
  const auto mesh = opened.GetMesh(MeshName(c.axes));
  ASSERT_NE(mesh, nullptr);
  // Nodes from -25 to 15 km/s about -5: the scale is 0.1 / 40.
  EXPECT_NEAR(Number(*mesh, "SpectralScale"), 0.1 / 40.0, 1e-15);
  // The middle of -25 and 15. The units below show it with its sign turned, as "VRAD + 5".
  EXPECT_NEAR(Number(*mesh, "SpectralOrigin"), -5.0, 1e-12);
  const avtMeshMetaData* record = opened.Mesh(MeshName(c.axes));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->zUnits, "radius 1 + 0.0025 x (VRAD + 5 km/s)");
  for (const Node& node : c.nodes) {
    double p[3];
    mesh->GetPoint(node.i + 13 * (node.j + 7 * node.k), p);
    // The given scale 0.01 put the radius at 1 + 0.01 v.
    const double v = (std::sqrt(node.x * node.x + node.y * node.y + node.z * node.z) - 1.0) / 0.01;
    EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.0 + 0.0025 * (v + 5.0),
                tolerance)
        << "node " << node.i << ", " << node.j << ", " << node.k;
  }
}

// Catalog rows anywhere on the sky, poles included, lie on the sphere; only
// rows without a place on it are left out.
TEST(SkySphere, CatalogRowsAnywhereOnTheSkyLieOnTheSphere) {
  TempDir dir;
  const std::string path = dir.File("catalog.fits");
  // Both columns are filled in step, so that entry n of each belongs to row n.
  ColumnSpec ra{"RA", "1D", {}, {}}, dec{"DEC", "1D", {}, {}};
  for (const SphereRow& row : sphereCatalog) {
    ra.written.push_back(row.lon);
    dec.written.push_back(row.lat);
  }
  // An undefined position has no place either.
  ra.written.push_back(fixture::undefined);
  // An ordinary declination, so the missing right ascension alone has to keep this row out.
  dec.written.push_back(10.0);
  {
    // The inner scope destroys the writer before the reader opens the file.
    FitsWriter writer(path);
    // FITS wants a primary HDU ahead of any table; this one has no pixels.
    writer.Image(8, {});
    WriteTable(writer, BINARY_TBL, {ra, dec}, static_cast<long>(ra.written.size()), "STARS");
  }
  Warnings warnings;
  OpenedReader opened(path, Options("Sphere"));
  const avtMeshMetaData* record = opened.Mesh("STARS");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->spatialDimension, 3);
  EXPECT_EQ(record->zLabel, "Toward the north pole, equatorial sphere");
  const auto mesh = opened.GetMesh("STARS");
  auto* points = vtkPolyData::SafeDownCast(mesh);
  ASSERT_NE(points, nullptr);
  // Keeps the catalog's order, so point i of the mesh can be compared with entry i.
  std::vector<SphereRow> placed;
  for (const SphereRow& row : sphereCatalog)
    if (!std::isnan(row.x))
      placed.push_back(row);
  ASSERT_EQ(points->GetNumberOfPoints(), static_cast<vtkIdType>(placed.size()));
  // VTK draws cells, not bare points, so each point needs a vertex.
  EXPECT_EQ(points->GetNumberOfVerts(), points->GetNumberOfPoints());
  for (size_t i = 0; i < placed.size(); ++i) {
    double p[3];
    points->GetPoint(static_cast<vtkIdType>(i), p);
    EXPECT_NEAR(p[0], placed[i].x, tolerance) << "row " << placed[i].lon << ", " << placed[i].lat;
    EXPECT_NEAR(p[1], placed[i].y, tolerance) << "row " << placed[i].lon << ", " << placed[i].lat;
    EXPECT_NEAR(p[2], placed[i].z, tolerance) << "row " << placed[i].lon << ", " << placed[i].lat;
  }
  ASSERT_EQ(warnings.texts.size(), 1u);
  // The 10 rows are the catalog's 9 and the undefined one added above; the 2 left out are that one
  // and the catalog's single row without a place.
  EXPECT_NE(warnings.texts[0].find("leaves 2 of its 10 rows out"), std::string::npos)
      << warnings.texts[0];
  // The point variables follow the rows kept.
  const auto values = vtkSmartPointer<vtkDataArray>::Take(opened.reader.GetVar("STARS/sky/RA"));
  // A value for each row of the table, instead of each row kept, would shift the values against
  // the points behind the first row left out.
  ASSERT_EQ(values->GetNumberOfTuples(), static_cast<vtkIdType>(placed.size()));
  for (size_t i = 0; i < placed.size(); ++i)
    EXPECT_FLOAT_EQ(values->GetComponent(static_cast<vtkIdType>(i), 0), placed[i].lon);
}

// A galactic map beside an equatorial image lies on the equatorial sphere:
// each node is its own galactic direction converted.
TEST(SkySphere, AnotherSystemIsConvertedOntoTheFramesSphere) {
  TempDir dir;
  const std::vector<Card> galactic = {{"CTYPE1", "GLON-CAR", 0}, {"CTYPE2", "GLAT-CAR", 0},
                                      {"CRVAL1", "", 30.0},      {"CRVAL2", "", 0.0},
                                      {"CRPIX1", "", 8.5},       {"CRPIX2", "", 4.5},
                                      {"CDELT1", "", -2.0},      {"CDELT2", "", 2.0}};
  const std::string alone = dir.File("galactic.fits"), beside = dir.File("beside.fits");
  // The same map alone in a file keeps its own galactic sphere and serves as the source of the
  // expected directions.
  WriteMap(alone, {16, 8}, galactic);
  {
    // The equatorial image is written first and the galactic map after it, in HDU 2; the map then
    // has to follow the frame of its neighbour.
    FitsWriter writer(beside);
    writer.Image(-32, {8, 8});
    WriteCards(writer, {{"CTYPE1", "RA---TAN", 0},
                        {"CTYPE2", "DEC--TAN", 0},
                        {"CRVAL1", "", 266.4},
                        {"CRVAL2", "", -28.9},
                        {"CRPIX1", "", 4.5},
                        {"CRPIX2", "", 4.5},
                        {"CDELT1", "", -0.01},
                        {"CDELT2", "", 0.01},
                        {"RADESYS", "ICRS", 0}});
    writer.Ramp();
    writer.Image(-32, {16, 8});
    WriteCards(writer, galactic);
    writer.Ramp();
  }
  OpenedReader own(alone, Options("Sphere")), framed(beside, Options("Sphere"));
  const avtMeshMetaData* record = framed.Mesh("image16x8_hdu2");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->xLabel, "Toward (0, 0), equatorial sphere");
  EXPECT_EQ(record->xUnits, "radius 1, from galactic");
  const auto ownMesh = own.GetMesh("image16x8_hdu1"), framedMesh = framed.GetMesh("image16x8_hdu2");
  auto* mine = vtkStructuredGrid::SafeDownCast(ownMesh);
  auto* converted = vtkStructuredGrid::SafeDownCast(framedMesh);
  ASSERT_NE(mine, nullptr);
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(FieldText(*converted, "ConvertedFrom"), "galactic");
  // Converting the points of the map's own mesh leaves the step from pixels to sky out of the
  // comparison, as both meshes share it. What remains is the rotation alone, which allows the
  // tighter tolerance of 1e-12.
  const auto conversion = CelestialConversion::Between("galactic", "equatorial");
  ASSERT_TRUE(conversion);
  // The two meshes are compared index by index, so they must have the same number of points.
  ASSERT_EQ(mine->GetNumberOfPoints(), converted->GetNumberOfPoints());
  for (vtkIdType i = 0; i < mine->GetNumberOfPoints(); ++i) {
    double g[3], e[3];
    mine->GetPoint(i, g);
    converted->GetPoint(i, e);
    const CelestialConversion::Vector expected = conversion->Convert({{g[0], g[1], g[2]}});
    for (int c = 0; c < 3; ++c)
      ASSERT_NEAR(e[c], expected[static_cast<size_t>(c)], 1e-12) << "node " << i;
  }
}

// A way of asking for the plane; both rows of the table must lead to the same results.
struct PlaneCase {
  const char* name;
  const char* skyFrame; // as given; empty: the default
};

void PrintTo(const PlaneCase& c, std::ostream* out) {
  *out << c.name;
}

// Runs the plane test once with the option left alone and once with it given.
class PlaneTable : public ::testing::TestWithParam<PlaneCase> {};

// "Plane", given or by default, is the gnomonic plane as ever: the all-sky
// map keeps pixels beyond its 80 degrees, a small field is placed flat.
TEST_P(PlaneTable, ThePlaneKeepsItsLimitAndItsFlatMeshes) {
  TempDir dir;
  // Two files, because the limit shows only on a map that is too wide and the flat mesh only on
  // one that fits.
  const std::string allSky = dir.File("all.fits"), field = dir.File("field.fits");
  const SphereCase& car = CaseNamed("car_all_sky");
  WriteMap(allSky, car.axes, car.cards);
  WriteMap(field, {20, 10},
           {{"CTYPE1", "RA---CAR", 0.0},
            {"CTYPE2", "DEC--CAR", 0.0},
            {"CRVAL1", "", 30.0},
            {"CRVAL2", "", 0.0},
            {"CRPIX1", "", 10.5},
            {"CRPIX2", "", 5.5},
            {"CDELT1", "", -0.1},
            {"CDELT2", "", 0.1}});
  {
    // The scope gives this open a collector of its own, so the one for the small field starts
    // empty.
    Warnings warnings;
    OpenedReader opened(allSky, Options(GetParam().skyFrame));
    // A map that reaches too far isn't cut to the part that fits: its mesh isn't published, and
    // one warning gives the reason.
    EXPECT_EQ(opened.Mesh("image36x18_hdu1"), nullptr);
    ASSERT_EQ(warnings.texts.size(), 1u);
    EXPECT_NE(warnings.texts[0].find("80 degrees or more"), std::string::npos) << warnings.texts[0];
  }
  Warnings warnings;
  OpenedReader opened(field, Options(GetParam().skyFrame));
  EXPECT_TRUE(warnings.texts.empty());
  const avtMeshMetaData* record = opened.Mesh("image20x10_hdu1");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->spatialDimension, 2);
  EXPECT_EQ(record->xUnits, "deg");
  const auto mesh = opened.GetMesh("image20x10_hdu1");
  EXPECT_EQ(FieldText(*mesh, "SkyProjection"), "TAN");
  double bounds[6];
  mesh->GetBounds(bounds);
  // Both z bounds at 0 mean a flat mesh, where the sphere would give it depth.
  EXPECT_EQ(bounds[4], 0.0);
  EXPECT_EQ(bounds[5], 0.0);
  // The reference pixel's corner node (10, 5) at the frame's centre.
  double p[3];
  // FITS puts pixel centres at whole numbers counted from 1, so reference pixel 10.5 is the edge
  // between pixels 10 and 11, which is node 10 counted from 0; likewise 5.5 is node 5. With 21
  // nodes in a row of 20 pixels, the point is 10 + 21 x 5 = 115.
  mesh->GetPoint(10 + 21 * 5, p);
  EXPECT_NEAR(p[0], 0.0, 1e-12);
  EXPECT_NEAR(p[1], 0.0, 1e-12);
}

const PlaneCase planeCases[] = {{"Default", ""}, {"Given", "Plane"}};

INSTANTIATE_TEST_SUITE_P(SkySphere, PlaneTable, ::testing::ValuesIn(planeCases),
                         [](const ::testing::TestParamInfo<PlaneCase>& info) {
                           return std::string(info.param.name);
                         });

} // namespace

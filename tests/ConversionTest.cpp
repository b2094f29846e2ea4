// Celestial systems: HDUs and catalogs of one system placed in a frame of
// another, against astropy's SkyCoord.
#include "FitsFixture.h"
#include "TableFixture.h"
#include "WorldFixture.h"

#include <CelestialConversion.h>
#include <DBOptionsAttributes.h>
#include <FITSReadOptions.h>
#include <FITSSkyFrame.h>
#include <avtCallback.h>
#include <avtDatabaseMetaData.h>
#include <avtFITSFileFormat.h>

#include <gtest/gtest.h>
#include <vtkFieldData.h>
#include <vtkPolyData.h>
#include <vtkRectilinearGrid.h>
#include <vtkSmartPointer.h>
#include <vtkStringArray.h>
#include <vtkStructuredGrid.h>

#include <array>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

using fixture::ColumnSpec;
using fixture::FitsWriter;
using fixture::TempDir;

// One position and its expected image: lon and lat are in the system named by from, expectedLon
// and expectedLat in the one named by to, all in degrees. Both names go to
// CelestialConversion::Between as they stand.
struct ConversionPoint {
  const char* from;
  const char* to;
  double lon, lat, expectedLon, expectedLat;
};

using Card = fixture::HeaderCard;
using fixture::FieldText;
using fixture::NodePosition;
using fixture::Warnings;
using fixture::WriteCards;

// The node's indices along the three axes, then the position the converted mesh must give it.
struct Node {
  int i, j, k;
  double x, y, z;
};

// The test writes frameCards on a 4 by 4 image in HDU 1, then cards on an image of size axes in
// HDU 2. The axes must not be empty, because the mesh name starts from axes[0]. The text in system
// is expected both at the end of the axis labels and in the mesh's ConvertedFrom field.
struct ConvertedImage {
  const char* name;
  const char* system;
  std::vector<Card> frameCards;
  std::vector<long> axes;
  std::vector<Card> cards;
  std::vector<Node> nodes;
};

// lon and lat are written to the table in the catalog's own system; x and y are where the point
// must lie in the image's frame.
struct CatalogRow {
  double lon, lat, x, y;
};

// The name serves twice, as the name given to the written table and as the mesh asked of the
// reader. Row order matters: point r of the mesh is compared with rows[r].
struct ConvertedCatalog {
  const char* name;
  const char* lonColumn;
  const char* latColumn;
  const char* system;
  std::vector<CatalogRow> rows;
};

#include "wcs/ExpectedConversions.inc"

// GoogleTest finds this by argument-dependent lookup; without it a failure would print the
// struct's raw bytes.
void PrintTo(const ConvertedImage& c, std::ostream* out) {
  *out << c.name;
}

// Radians in one degree: dividing by it gives degrees, multiplying turns the tolerance into
// radians.
const double degree = M_PI / 180.0;
// Degrees: astropy and the reader agree to rounding; the goal is 1e-6.
const double tolerance = 1e-9;

// The angle between two points in degrees, small angles exactly.
double Separation(double lon1, double lat1, double lon2, double lat2) {
  const std::array<double, 3> a = FITSSkyFrame::UnitVector(lon1, lat1);
  const std::array<double, 3> b = FITSSkyFrame::UnitVector(lon2, lat2);
  const std::array<double, 3> cross = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                       a[0] * b[1] - a[1] * b[0]};
  const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  // For unit vectors the cross product's length is the sine of the angle and dot its cosine. An
  // arc cosine alone would fail here: 1e-9 degrees is about 1.7e-11 radians, whose cosine differs
  // from 1 by about 1.5e-22, far below what a double can hold near 1.
  return std::atan2(std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]),
                    dot) /
         degree;
}

TEST(CelestialConversion, PointsConvertAsAstropyConvertsThem) {
  for (const ConversionPoint& p : conversionPoints) {
    SCOPED_TRACE(std::string(p.from) + " -> " + p.to + " at " + std::to_string(p.lon) + ", " +
                 std::to_string(p.lat));
    const auto conversion = CelestialConversion::Between(p.from, p.to);
    ASSERT_TRUE(conversion);
    const std::string from = p.from, to = p.to;
    // Comparing rfind from position 0 with 0 tests for a prefix. The trailing space matters, as it
    // keeps out names that continue FK4 with another character. FK4 positions contain the E-terms
    // of aberration, which shift a point by an amount that depends on its direction, so such a
    // conversion is no pure rotation.
    const bool eTerms =
        (from.rfind("equatorial FK4 ", 0) == 0) || (to.rfind("equatorial FK4 ", 0) == 0);
    EXPECT_EQ(conversion->Rotation(), !eTerms);
    // Convert overwrites its arguments, so it works on copies and p keeps the input for the vector
    // form below.
    double lon = p.lon, lat = p.lat;
    conversion->Convert(lon, lat);
    // Separation cannot see a longitude off by a full turn, such as -10 for 350, so the range is
    // checked on its own.
    EXPECT_GE(lon, 0.0);
    EXPECT_LT(lon, 360.0);
    EXPECT_LT(Separation(lon, lat, p.expectedLon, p.expectedLat), tolerance);
    // The vector form is the same conversion.
    const std::array<double, 3> v = conversion->Convert(FITSSkyFrame::UnitVector(p.lon, p.lat));
    const std::array<double, 3> expected = FITSSkyFrame::UnitVector(p.expectedLon, p.expectedLat);
    // A small angle between unit vectors changes their components by at most that angle in
    // radians, hence the bound of about 1.7e-11.
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(v[c], expected[c], tolerance * degree);
  }
}

// Between returns a null result where it has no conversion to offer, including the last pair,
// whose two systems are the same.
TEST(CelestialConversion, OnlySystemsOfTheSkyConvert) {
  const std::array<const char*, 2> never[] = {
      {"helioprojective", "equatorial"},
      {"equatorial", "heliographic Carrington"},
      {"heliographic Stonyhurst", "galactic"},
      {"planetary MA", "equatorial"},
      // Apparent places need the observer and the date.
      {"equatorial GAPPT", "equatorial"},
      {"helioecliptic", "ecliptic"},
      {"equatorial FK5 1e+300", "equatorial"},
      {"equatorial FK5 nan", "equatorial"},
      {"equatorial FK5 2000x", "equatorial"},
      {"galactic", "galactic"},
  };
  for (const auto& pair : never)
    EXPECT_FALSE(CelestialConversion::Between(pair[0], pair[1])) << pair[0] << " -> " << pair[1];
  // The latitude lies beyond the pole. Both coordinates must become NaN, even though the longitude
  // alone is valid.
  double lon = 10.0, lat = 90.5;
  CelestialConversion::Between("galactic", "equatorial")->Convert(lon, lat);
  EXPECT_TRUE(std::isnan(lon) && std::isnan(lat));
}

// Starts from the declared options, so those not set here keep their declared values. Both the
// image test and the catalog test read with this set.
DBOptionsAttributes WorldOptions() {
  DBOptionsAttributes options = FITSReadOptions::Declared();
  options.SetEnum("Coordinates", 1);
  options.SetString("Spectral scale", "1");
  options.SetString("Tables", "Read");
  return options;
}

// Gives the first mesh of that name, or null if there is none. The pointer leads into md and must
// not outlive it.
const avtMeshMetaData* MeshRecord(const avtDatabaseMetaData& md, const std::string& name) {
  for (int i = 0; i < md.GetNumMeshes(); ++i)
    if (md.GetMeshes(i).name == name)
      return &md.GetMeshes(i);
  return nullptr;
}

class ConvertedImageTable : public ::testing::TestWithParam<ConvertedImage> {};

// The first HDU fixes the frame; the second, of another system, lands in it
// where astropy puts its nodes, and its record says where it came from.
TEST_P(ConvertedImageTable, NodesLandWhereAstropyConvertsThem) {
  const ConvertedImage& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("converted.fits");
  {
    // The enclosing block destroys the writer before the reader opens the same path.
    FitsWriter writer(path);
    writer.Image(-32, {4, 4});
    WriteCards(writer, c.frameCards);
    writer.Ramp();
    writer.Image(-32, c.axes);
    WriteCards(writer, c.cards);
    writer.Ramp();
  }
  // Stands before the reader, so that texts covers its constructor as well as the scan.
  Warnings warnings;
  const DBOptionsAttributes options = WorldOptions();
  avtFITSFileFormat reader(path.c_str(), &options);
  avtDatabaseMetaData md;
  reader.FillDatabaseMetaData(&md);
  EXPECT_EQ(warnings.texts, std::vector<std::string>{});
  // Axes of 6, 5 and 3 give image6x5x3_hdu2.
  std::string name = "image" + std::to_string(c.axes[0]);
  for (size_t a = 1; a < c.axes.size(); ++a)
    name += "x" + std::to_string(c.axes[a]);
  name += "_hdu2";
  const avtMeshMetaData* record = MeshRecord(md, name);
  ASSERT_NE(record, nullptr) << name;
  const std::string from = std::string(", from ") + c.system;
  // Only the end of the label is compared. Were the label shorter than the suffix, the unsigned
  // subtraction would wrap and substr would throw, which also fails the test.
  EXPECT_EQ(record->xLabel.substr(record->xLabel.size() - from.size()), from);
  EXPECT_EQ(record->yLabel.substr(record->yLabel.size() - from.size()), from);
  const auto mesh = vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh(name.c_str()));
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(FieldText(*mesh, "ConvertedFrom"), c.system);
  const auto frameMesh = vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh("image4x4_hdu1"));
  EXPECT_EQ(FieldText(*frameMesh, "ConvertedFrom"), "");
  for (const Node& node : c.nodes) {
    const std::array<double, 3> p = NodePosition(*mesh, node.i, node.j, node.k);
    EXPECT_NEAR(p[0], node.x, tolerance) << "node " << node.i << ", " << node.j << ", " << node.k;
    EXPECT_NEAR(p[1], node.y, tolerance) << "node " << node.i << ", " << node.j << ", " << node.k;
    // The third axis need not be an angle, so its bound is written apart from the angular
    // tolerance, though the numbers agree.
    EXPECT_NEAR(p[2], node.z, 1e-9) << "node " << node.i << ", " << node.j << ", " << node.k;
  }
}

INSTANTIATE_TEST_SUITE_P(Conversion, ConvertedImageTable, ::testing::ValuesIn(convertedImages),
                         [](const ::testing::TestParamInfo<ConvertedImage>& info) {
                           // GoogleTest needs these names unique and made of letters, digits and
                           // underscores.
                           return std::string(info.param.name);
                         });

// Catalogs of ecliptic and galactic positions beside an ICRS image: their
// points lie in its frame where astropy converts them.
TEST(Conversion, CatalogsOfOtherSystemsLandWhereAstropyConvertsThem) {
  TempDir dir;
  const std::string path = dir.File("catalogs.fits");
  {
    FitsWriter writer(path);
    writer.Image(-32, {4, 4});
    // Reference pixel 2.5 is the middle of four pixels, so the tangent point is the image's
    // centre. No RADESYS or EQUINOX card is written, for which the FITS standard prescribes ICRS.
    writer.Key("CTYPE1", std::string("RA---TAN"))
        .Key("CTYPE2", std::string("DEC--TAN"))
        .Key("CRVAL1", 150.1)
        .Key("CRVAL2", 2.2)
        .Key("CRPIX1", 2.5)
        .Key("CRPIX2", 2.5)
        .Key("CDELT1", -0.01)
        .Key("CDELT2", 0.01);
    writer.Ramp();
    for (const ConvertedCatalog& catalog : convertedCatalogs) {
      // The columns hold doubles because floats near 150 lie about 1.5e-5 degrees apart, far
      // coarser than the tolerance.
      ColumnSpec lon{catalog.lonColumn, "1D", {}, {}}, lat{catalog.latColumn, "1D", {}, {}};
      for (const CatalogRow& row : catalog.rows) {
        lon.written.push_back(row.lon);
        lat.written.push_back(row.lat);
      }
      fixture::WriteTable(writer, BINARY_TBL, {lon, lat}, static_cast<long>(catalog.rows.size()),
                          catalog.name);
    }
  }
  Warnings warnings;
  const DBOptionsAttributes options = WorldOptions();
  avtFITSFileFormat reader(path.c_str(), &options);
  avtDatabaseMetaData md;
  reader.FillDatabaseMetaData(&md);
  EXPECT_EQ(warnings.texts, std::vector<std::string>{});
  // The frame's text comes from FITSSkyFrame itself, so the label check follows its formatting.
  const std::string about = "TAN about " + FITSSkyFrame(150.1, 2.2).Description();
  for (const ConvertedCatalog& catalog : convertedCatalogs) {
    SCOPED_TRACE(catalog.name);
    const avtMeshMetaData* record = MeshRecord(md, catalog.name);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->xLabel, "West, " + about + ", from " + catalog.system);
    EXPECT_EQ(record->yLabel, "North, " + about + ", from " + catalog.system);
    const auto mesh = vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh(catalog.name));
    // The cast gives null both for a null mesh and for one of another type, so the next check
    // covers both. The smart pointer keeps ownership.
    auto* points = vtkPolyData::SafeDownCast(mesh);
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(FieldText(*points, "ConvertedFrom"), catalog.system);
    // Must stop the test on a mismatch, since the loop below reads one point for each row.
    ASSERT_EQ(points->GetNumberOfPoints(), static_cast<vtkIdType>(catalog.rows.size()));
    for (size_t r = 0; r < catalog.rows.size(); ++r) {
      double p[3];
      points->GetPoint(static_cast<vtkIdType>(r), p);
      EXPECT_NEAR(p[0], catalog.rows[r].x, tolerance) << "row " << r;
      EXPECT_NEAR(p[1], catalog.rows[r].y, tolerance) << "row " << r;
    }
  }
}

} // namespace

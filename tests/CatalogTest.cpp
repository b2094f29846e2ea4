// Catalogs on the sky: tables whose rows have sky positions as point meshes
// in the database's frame, against astropy and against the images they
// came from.
#include "FitsFixture.h"
#include "TableFixture.h"
#include "tables/Published.h"

#include <DBOptionsAttributes.h>
#include <FITSSkyFrame.h>
#include <InvalidVariableException.h>
#include <WcsStructure.h>
#include <avtCallback.h>
#include <avtDatabaseMetaData.h>
#include <avtFITSFileFormat.h>

#include <gtest/gtest.h>
#include <vtkCell.h>
#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

using fixture::ColumnSpec;
using fixture::FitsWriter;
using fixture::TempDir;
using fixture::WriteTable;

struct CatalogRow {
  double a, b, x, y;
};
struct PixelListCard {
  const char* key;
  const char* text;
  double number;
};

#include "tables/ExpectedCatalogs.inc"

const double tolerance = 1e-6; // degrees
const double nan = std::numeric_limits<double>::quiet_NaN();

DBOptionsAttributes Options(const std::string& coordinates, const std::string& reference = "") {
  DBOptionsAttributes options;
  options.SetString("Tables", "Read");
  options.SetString("Coordinates", coordinates);
  options.SetString("Sky reference", reference);
  return options;
}

std::string ReferenceText() {
  return std::to_string(catalogReference[0]) + "," + std::to_string(catalogReference[1]);
}

// The mesh's points, after checking it is a cloud of one vertex per point in the plane.
std::vector<std::array<double, 3>> Points(avtFITSFileFormat& reader, const std::string& name) {
  const auto mesh = vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh(name.c_str()));
  auto* points = vtkPolyData::SafeDownCast(mesh);
  EXPECT_TRUE(points) << name;
  if (!points)
    return {};
  EXPECT_EQ(points->GetNumberOfVerts(), points->GetNumberOfPoints()) << name;
  EXPECT_EQ(points->GetVerts()->GetNumberOfConnectivityIds(), points->GetNumberOfPoints());
  std::vector<std::array<double, 3>> xyz(static_cast<size_t>(points->GetNumberOfPoints()));
  for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i) {
    points->GetPoint(i, xyz[static_cast<size_t>(i)].data());
    EXPECT_EQ(xyz[static_cast<size_t>(i)][2], 0.0);
  }
  return xyz;
}

std::array<double, 2> SkyReference(avtFITSFileFormat& reader, const std::string& name) {
  const auto mesh = vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh(name.c_str()));
  auto* reference = vtkDoubleArray::SafeDownCast(mesh->GetFieldData()->GetArray("SkyReference"));
  if (!reference)
    return {{nan, nan}};
  return {{reference->GetComponent(0, 0), reference->GetComponent(0, 1)}};
}

std::vector<double> Values(avtFITSFileFormat& reader, const std::string& name) {
  const auto array = vtkSmartPointer<vtkDataArray>::Take(reader.GetVar(name.c_str()));
  std::vector<double> values;
  for (vtkIdType t = 0; t < array->GetNumberOfTuples(); ++t)
    values.push_back(array->GetComponent(t, 0));
  return values;
}

template <size_t N>
ColumnSpec Column(const char* name, const CatalogRow (&rows)[N], bool second) {
  std::vector<double> values;
  for (const CatalogRow& row : rows)
    values.push_back(second ? row.b : row.a);
  return {name, "1D", {}, values};
}

template <size_t N>
void ExpectLanding(avtFITSFileFormat& reader, const std::string& name,
                   const CatalogRow (&rows)[N]) {
  SCOPED_TRACE(name);
  const std::vector<std::array<double, 3>> points = Points(reader, name);
  ASSERT_EQ(points.size(), N);
  for (size_t i = 0; i < N; ++i) {
    EXPECT_NEAR(points[i][0], rows[i].x, tolerance) << "row " << i + 1;
    EXPECT_NEAR(points[i][1], rows[i].y, tolerance) << "row " << i + 1;
  }
  EXPECT_EQ(SkyReference(reader, name), (std::array<double, 2>{{150.1, 2.2}}));
}

TEST(Catalogs, LandWhereAstropyPutsThemInDegreesInRadiansAndThroughTheirColumnWcs) {
  TempDir dir;
  const std::string path = dir.File("catalogs.fits");
  {
    FitsWriter writer(path);
    writer.Image(8, {});
    ColumnSpec flux = {"FLUX", "1E", {}, {}};
    for (size_t i = 0; i < std::size(degreesRows); ++i)
      flux.written.push_back(static_cast<double>(i) * 0.5);
    WriteTable(writer, BINARY_TBL,
               {Column("ra", degreesRows, false), Column("Dec", degreesRows, true), flux},
               static_cast<long>(std::size(degreesRows)), "DEG");
    ColumnSpec lon = Column("RAJ2000", radiansRows, false),
               lat = Column("DEJ2000", radiansRows, true);
    lon.texts = {{"TUNIT", "rad"}};
    lat.texts = {{"TUNIT", "radians"}};
    WriteTable(writer, BINARY_TBL, {lon, lat}, static_cast<long>(std::size(radiansRows)), "RAD");
    // Named as another pair would be, but TCTYPn says which columns are the sky.
    ColumnSpec x = Column("GLON", pixelListRows, false), y = Column("GLAT", pixelListRows, true);
    WriteTable(writer, BINARY_TBL, {{"ID", "1J", {}, {1, 2, 3, 4, 5, 6}}, x, y},
               static_cast<long>(std::size(pixelListRows)), "PIX");
    int status = 0;
    for (const PixelListCard& card : pixelListCards) {
      // The keywords name columns 1 and 2 of the script; here they are 2 and 3.
      const std::string key = std::string(card.key, 5) + std::to_string(card.key[5] - '0' + 1);
      if (*card.text)
        ffpkys(writer.Handle(), key.c_str(), card.text, "", &status);
      else
        ffpkyd(writer.Handle(), key.c_str(), card.number, 17, "", &status);
    }
    ASSERT_EQ(status, 0);
  }
  const DBOptionsAttributes options = Options("World", ReferenceText());
  avtFITSFileFormat reader(path.c_str(), &options);
  const Published published = Publish(reader);
  EXPECT_EQ(published.pointMeshes, (std::vector<std::string>{"DEG", "RAD", "PIX"}));
  EXPECT_EQ(published.scalars,
            (std::vector<std::string>{"DEG DEG/sky/ra", "DEG DEG/sky/Dec", "DEG DEG/sky/FLUX",
                                      "RAD RAD/sky/RAJ2000", "RAD RAD/sky/DEJ2000",
                                      "PIX PIX/sky/ID", "PIX PIX/sky/GLON", "PIX PIX/sky/GLAT"}));
  EXPECT_TRUE(published.warnings.empty());
  ExpectLanding(reader, "DEG", degreesRows);
  ExpectLanding(reader, "RAD", radiansRows);
  ExpectLanding(reader, "PIX", pixelListRows);
  EXPECT_EQ(Values(reader, "DEG/sky/FLUX"), Values(reader, "DEG/FLUX"));
  EXPECT_EQ(Values(reader, "PIX/sky/ID"), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

// The sky position of every pixel centre of the image at `handle`, by wcslib.
std::vector<std::array<double, 2>> PixelCentres(fitsfile* handle, long nx, long ny) {
  std::string reason;
  std::unique_ptr<WcsStructure> wcs =
      WcsStructure::ParsePrimary(WcsStructure::HeaderText(handle), {nx, ny}, reason);
  EXPECT_TRUE(wcs && wcs->Set(reason)) << reason;
  std::vector<std::array<double, 2>> centres;
  for (long j = 1; j <= ny; ++j)
    for (long i = 1; i <= nx; ++i) {
      double pixel[2] = {static_cast<double>(i), static_cast<double>(j)}, image[2], world[2];
      double phi = 0.0, theta = 0.0;
      int status = 0;
      wcsp2s(&wcs->Get(), 1, 2, pixel, image, &phi, &theta, world, &status);
      centres.push_back({{world[0], world[1]}});
    }
  return centres;
}

TEST(Catalogs, ACatalogOfAnImagesPixelCentresLandsOnThem) {
  TempDir dir;
  const std::string path = dir.File("centres.fits");
  const long nx = 12, ny = 9;
  {
    FitsWriter writer(path);
    writer.Image(-32, {nx, ny}).Ramp();
    // Rotated, so that the image's mesh is curvilinear.
    const double angle = 25.0 * M_PI / 180.0, scale = 0.01;
    writer.Key("CTYPE1", std::string("RA---TAN"))
        .Key("CTYPE2", std::string("DEC--TAN"))
        .Key("CRVAL1", 210.5)
        .Key("CRVAL2", -12.25)
        .Key("CRPIX1", 6.5)
        .Key("CRPIX2", 4.0)
        .Key("CD1_1", -scale * std::cos(angle))
        .Key("CD1_2", scale * std::sin(angle))
        .Key("CD2_1", scale * std::sin(angle))
        .Key("CD2_2", scale * std::cos(angle));
    const std::vector<std::array<double, 2>> centres = PixelCentres(writer.Handle(), nx, ny);
    ColumnSpec ra = {"RA", "1D", {}, {}}, dec = {"DEC", "1D", {}, {}};
    for (const auto& centre : centres) {
      ra.written.push_back(centre[0]);
      dec.written.push_back(centre[1]);
    }
    WriteTable(writer, BINARY_TBL, {ra, dec}, static_cast<long>(centres.size()), "CENTRES");
  }
  const DBOptionsAttributes options = Options("World");
  avtFITSFileFormat reader(path.c_str(), &options);
  Publish(reader);
  const auto image = vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh("image12x9_hdu1"));
  ASSERT_EQ(image->GetNumberOfCells(), nx * ny);
  const std::vector<std::array<double, 3>> points = Points(reader, "CENTRES");
  ASSERT_EQ(points.size(), static_cast<size_t>(nx * ny));
  // A TAN image in the frame about its own reference maps pixels linearly,
  // so a cell's centre is the mean of its corners.
  for (vtkIdType cell = 0; cell < nx * ny; ++cell) {
    std::array<double, 2> centre{{0.0, 0.0}};
    vtkPoints* corners = image->GetCell(cell)->GetPoints();
    for (vtkIdType k = 0; k < corners->GetNumberOfPoints(); ++k)
      for (int axis = 0; axis < 2; ++axis)
        centre[static_cast<size_t>(axis)] += corners->GetPoint(k)[axis] / 4.0;
    EXPECT_NEAR(points[static_cast<size_t>(cell)][0], centre[0], 1e-9) << "pixel " << cell;
    EXPECT_NEAR(points[static_cast<size_t>(cell)][1], centre[1], 1e-9) << "pixel " << cell;
  }
  EXPECT_EQ(SkyReference(reader, "CENTRES"), (std::array<double, 2>{{210.5, -12.25}}));
}

// Row r of the pattern catalog: near the reference, except rows that have no
// usable position (undefined, past a pole, or too far from the reference).
struct PatternRow {
  double ra, dec;
  bool placed;
};
PatternRow Pattern(long r) {
  PatternRow row{150.0 + static_cast<double>(r % 1000) * 1e-3,
                 2.0 + static_cast<double>(r / 1000) * 1e-3, true};
  if (r % 7 == 3)
    row = {nan, row.dec, false};
  else if (r % 11 == 5)
    row = {row.ra, 95.0, false};
  else if (r % 13 == 0)
    row = {row.ra + 100.0, row.dec, false};
  else if (r % 17 == 2)
    row = {row.ra, fixture::undefined, false};
  return row;
}

TEST(Catalogs, RowsWithoutPositionsAreLeftOutAndTheVariablesKeepToTheirRows) {
  TempDir dir;
  const std::string path = dir.File("pattern.fits");
  const long rows = 200003;
  std::vector<double> keptRows, keptX, keptY;
  const FITSSkyFrame frame(150.1, 2.2);
  {
    ColumnSpec ra = {"RA", "1D", {}, {}},
               dec = {"DEC", "1J", {{"TNULL", -99}, {"TSCAL", 1e-6}}, {}},
               row = {"ROW", "1J", {}, {}};
    for (long r = 0; r < rows; ++r) {
      const PatternRow p = Pattern(r);
      ra.written.push_back(p.ra);
      // Integers in millionths of a degree; undefined ones are TNULL.
      dec.written.push_back(p.dec);
      row.written.push_back(static_cast<double>(r));
      if (p.placed) {
        double x = 0.0, y = 0.0;
        ASSERT_TRUE(frame.ToPlane(p.ra, std::round(p.dec * 1e6) * 1e-6, x, y));
        keptRows.push_back(static_cast<double>(r));
        keptX.push_back(x);
        keptY.push_back(y);
      }
    }
    FitsWriter writer(path);
    writer.Image(8, {});
    WriteTable(writer, BINARY_TBL, {ra, dec, row}, rows, "SRC");
  }
  const DBOptionsAttributes options = Options("World", "150.1,2.2");
  // The variables before the mesh learn the same rows as the mesh does after.
  {
    avtFITSFileFormat reader(path.c_str(), &options);
    EXPECT_EQ(Values(reader, "SRC/sky/ROW"), keptRows);
  }
  avtFITSFileFormat reader(path.c_str(), &options);
  EXPECT_TRUE(Publish(reader).warnings.empty());
  std::vector<std::string> warnings;
  avtCallback::SetWarningHandler([&warnings](const char* text) { warnings.push_back(text); });
  const std::vector<std::array<double, 3>> points = Points(reader, "SRC");
  avtCallback::SetWarningHandler({});
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "The table \"SRC\" (HDU 2) leaves " +
                          std::to_string(rows - static_cast<long>(keptRows.size())) +
                          " of its 200003 rows out of its point mesh: they have no position in "
                          "the sky frame."}));
  ASSERT_EQ(points.size(), keptRows.size());
  for (size_t i = 0; i < points.size(); i += 97) {
    EXPECT_NEAR(points[i][0], keptX[i], 1e-9) << "row " << keptRows[i];
    EXPECT_NEAR(points[i][1], keptY[i], 1e-9) << "row " << keptRows[i];
  }
  EXPECT_EQ(Values(reader, "SRC/sky/ROW"), keptRows);
  // The curves keep every row.
  EXPECT_EQ(Values(reader, "SRC/ROW").size(), static_cast<size_t>(rows));
}

TEST(Catalogs, RowsThatTheirColumnWcsCannotConvertAreLeftOut) {
  TempDir dir;
  const std::string path = dir.File("sin.fits");
  {
    FitsWriter writer(path);
    writer.Image(8, {});
    // A degree a pixel of SIN about (150, 2): beyond 57.3 pixels from the
    // reference lies no sky.
    WriteTable(writer, BINARY_TBL,
               {{"X", "1D", {}, {0, 100, nan, 1}}, {"Y", "1D", {}, {0, 0, 0, 0}}}, 4, "SIN");
    writer.Key("TCTYP1", std::string("RA---SIN"))
        .Key("TCTYP2", std::string("DEC--SIN"))
        .Key("TCRVL1", 150.0)
        .Key("TCRVL2", 2.0)
        .Key("TCRPX1", 0.0)
        .Key("TCRPX2", 0.0)
        .Key("TCDLT1", -1.0)
        .Key("TCDLT2", 1.0);
  }
  const DBOptionsAttributes options = Options("World", "150,2");
  avtFITSFileFormat reader(path.c_str(), &options);
  EXPECT_TRUE(Publish(reader).warnings.empty());
  std::vector<std::string> warnings;
  avtCallback::SetWarningHandler([&warnings](const char* text) { warnings.push_back(text); });
  const std::vector<std::array<double, 3>> points = Points(reader, "SIN");
  avtCallback::SetWarningHandler({});
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "The table \"SIN\" (HDU 2) leaves 2 of its 4 rows out of its point "
                          "mesh: they have no position in the sky frame."}));
  ASSERT_EQ(points.size(), 2u);
  EXPECT_NEAR(points[0][0], 0.0, 1e-12);
  EXPECT_NEAR(points[0][1], 0.0, 1e-12);
  // One pixel west of the reference, on the SIN plane as on the frame's.
  EXPECT_NEAR(points[1][0], 1.0, 1e-3);
  EXPECT_EQ(Values(reader, "SIN/sky/X"), (std::vector<double>{0, 1}));
}

TEST(Catalogs, WithoutImagesOrAReferenceTheFrameIsAboutTheFirstCatalogsRows) {
  TempDir dir;
  const std::string path = dir.File("frame.fits");
  {
    FitsWriter writer(path);
    writer.Image(8, {});
    WriteTable(writer, BINARY_TBL, {{"RA", "1D", {}, {10, 10, nan}}, {"DEC", "1D", {}, {1, -1, 0}}},
               3, "FIRST");
    WriteTable(writer, BINARY_TBL, {{"RA", "1D", {}, {12}}, {"DEC", "1D", {}, {0.5}}}, 1, "SECOND");
  }
  const DBOptionsAttributes options = Options("World");
  avtFITSFileFormat reader(path.c_str(), &options);
  Publish(reader);
  // Asked for first, the second catalog still lies in the first one's frame.
  const std::vector<std::array<double, 3>> second = Points(reader, "SECOND");
  const std::array<double, 2> reference = SkyReference(reader, "SECOND");
  EXPECT_NEAR(reference[0], 10.0, 1e-12);
  EXPECT_NEAR(reference[1], 0.0, 1e-12);
  const double degree = M_PI / 180.0;
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NEAR(second[0][0], -std::tan(2.0 * degree) / degree, 1e-9);
  EXPECT_NEAR(second[0][1], std::tan(0.5 * degree) / std::cos(2.0 * degree) / degree, 1e-9);
  EXPECT_EQ(SkyReference(reader, "FIRST"), reference);
}

TEST(Catalogs, PositionsThatCannotBeUsedLeaveATableItsCurvesAndPixelCoordinatesMakeNoMeshes) {
  TempDir dir;
  const std::string path = dir.File("unusable.fits");
  {
    FitsWriter writer(path);
    writer.Image(-32, {4, 4}).Ramp();
    writer.Key("CTYPE1", std::string("RA---TAN"))
        .Key("CTYPE2", std::string("DEC--TAN"))
        .Key("CRVAL1", 30.0)
        .Key("CRVAL2", 40.0)
        .Key("CDELT1", -0.1)
        .Key("CDELT2", 0.1);
    // The Sun's frame never mixes with the sky.
    WriteTable(writer, BINARY_TBL, {{"X", "1D", {}, {30}}, {"Y", "1D", {}, {40}}}, 1, "SUN");
    writer.Key("TCTYP1", std::string("HPLN-TAN")).Key("TCTYP2", std::string("HPLT-TAN"));
    ColumnSpec hours = {"RA", "1D", {}, {2}};
    hours.texts = {{"TUNIT", "h"}};
    WriteTable(writer, BINARY_TBL, {hours, {"DEC", "1D", {}, {40}}}, 1, "HOURS");
    WriteTable(writer, BINARY_TBL, {{"RA", "12A", {}, {}}, {"DEC", "1D", {}, {40}}}, 1, "TEXT");
    WriteTable(writer, BINARY_TBL, {{"ELON", "1D", {}, {}}, {"ELAT", "1D", {}, {}}}, 0, "EMPTY");
  }
  const std::vector<std::string> curves = {"SUN/X", "SUN/Y", "HOURS/RA", "HOURS/DEC", "TEXT/DEC"};
  const std::string textSkipped =
      "The table \"TEXT\" (HDU 4) does not read its column \"RA\": it holds text.";
  {
    const DBOptionsAttributes options = Options("World");
    avtFITSFileFormat reader(path.c_str(), &options);
    const Published published = Publish(reader);
    EXPECT_TRUE(published.pointMeshes.empty());
    EXPECT_TRUE(published.scalars.empty());
    EXPECT_EQ(published.curves, curves);
    EXPECT_EQ(published.warnings,
              (std::vector<std::string>{
                  "The table \"SUN\" (HDU 2) has no point mesh: its helioprojective positions "
                  "are not converted into the equatorial frame.",
                  "The table \"HOURS\" (HDU 3) has no point mesh: its position column \"RA\" is "
                  "in \"h\", neither degrees nor radians.",
                  textSkipped,
                  "The table \"TEXT\" (HDU 4) has no point mesh: its position column \"RA\" "
                  "holds no numbers."}));
    EXPECT_THROW(vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh("SUN")),
                 InvalidVariableException);
  }
  const DBOptionsAttributes options = Options("Pixel");
  avtFITSFileFormat reader(path.c_str(), &options);
  const Published published = Publish(reader);
  EXPECT_TRUE(published.pointMeshes.empty());
  EXPECT_EQ(published.curves, curves);
  EXPECT_EQ(published.warnings, (std::vector<std::string>{textSkipped}));
}

TEST(Catalogs, ACatalogCutAfterTheScanIsRefusedAsAnImageCutShortIs) {
  TempDir dir;
  const std::string path = dir.File("cut.fits");
  const long rows = 100000;
  {
    ColumnSpec ra = {"RA", "1D", {}, {}}, dec = {"DEC", "1D", {}, {}};
    for (long r = 0; r < rows; ++r) {
      ra.written.push_back(150.0 + static_cast<double>(r) * 1e-5);
      dec.written.push_back(2.0);
    }
    FitsWriter writer(path);
    writer.Image(8, {});
    WriteTable(writer, BINARY_TBL, {ra, dec}, rows, "CAT");
  }
  const DBOptionsAttributes options = Options("World");
  avtFITSFileFormat reader(path.c_str(), &options);
  Publish(reader);
  fixture::Truncate(path, static_cast<long long>(std::filesystem::file_size(path)) / 2);
  // The open knew the whole file, so the read is what finds the cut: its
  // report is CFITSIO's, and nothing of it stays behind.
  char text[FLEN_STATUS];
  ffgerr(READ_ERROR, text);
  const std::string report = "\nFITSIO status = " + std::to_string(READ_ERROR) + ": " + text + "\n";
  for (const char* name : {"CAT", "CAT/sky/RA"}) {
    testing::internal::CaptureStderr();
    try {
      if (std::string(name) == "CAT")
        vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh(name));
      else
        vtkSmartPointer<vtkDataArray>::Take(reader.GetVar(name));
      ADD_FAILURE() << name << " was read";
    } catch (const InvalidVariableException& e) {
      EXPECT_EQ(e.Message(), std::string("Invalid variable \"") + name + "\".");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr().substr(0, report.size()), report) << name;
    char pending[FLEN_ERRMSG];
    EXPECT_EQ(ffgmsg(pending), 0) << pending;
  }
}

struct HostileColumnCards {
  const char* name;
  std::vector<std::string> cards;
  // Empty: the catalog lands as its twin without the cards.
  const char* warning;
};

void PrintTo(const HostileColumnCards& c, std::ostream* out) {
  *out << c.name;
}

class HostileColumnWcs : public testing::TestWithParam<HostileColumnCards> {};

// Column keywords beyond TFIELDS made wcsbth read and write past its arrays;
// they, and values wcslib cannot take, are screened before it runs.
TEST_P(HostileColumnWcs, IsScreenedBeforeWcsbthSeesIt) {
  const HostileColumnCards& c = GetParam();
  TempDir dir;
  const auto write = [](const std::string& path, const std::vector<std::string>& cards) {
    FitsWriter writer(path);
    writer.Image(8, {});
    WriteTable(writer, BINARY_TBL, {{"X", "1D", {}, {0, 10, 20}}, {"Y", "1D", {}, {0, 5, -5}}}, 3,
               "CAT");
    writer.Key("TCTYP1", std::string("RA---TAN"))
        .Key("TCTYP2", std::string("DEC--TAN"))
        .Key("TCRVL1", 150.0)
        .Key("TCRVL2", 2.0)
        .Key("TCRPX1", 0.0)
        .Key("TCRPX2", 0.0)
        .Key("TCDLT1", -0.01)
        .Key("TCDLT2", 0.01);
    for (const std::string& card : cards) {
      int status = 0;
      ffprec(writer.Handle(), card.c_str(), &status);
      ASSERT_EQ(status, 0) << card;
    }
  };
  const std::string plain = dir.File("plain.fits"), hostile = dir.File("hostile.fits");
  write(plain, {});
  write(hostile, c.cards);
  const DBOptionsAttributes options = Options("World", "150,2");
  avtFITSFileFormat reader(hostile.c_str(), &options);
  const Published published = Publish(reader);
  if (c.warning[0] != '\0') {
    EXPECT_EQ(published.warnings, (std::vector<std::string>{c.warning}));
    EXPECT_TRUE(published.pointMeshes.empty());
    return;
  }
  EXPECT_TRUE(published.warnings.empty());
  avtFITSFileFormat twin(plain.c_str(), &options);
  Publish(twin);
  const std::vector<std::array<double, 3>> expected = Points(twin, "CAT");
  ASSERT_EQ(expected.size(), 3u);
  EXPECT_EQ(Points(reader, "CAT"), expected);
}

const HostileColumnCards hostileColumnCards[] = {
    {"lone_column_beyond_tfields", {"TCTYP3  = 'RA---TAN'"}, ""},
    {"column_99_beyond_tfields", {"TCTYP99 = 'RA---TAN'", "TCRVL99 =                 10.0"}, ""},
    {"column_100_beyond_tfields", {"TCTYP100= 'RA---TAN'"}, ""},
    {"pixel_list_matrix_beyond_tfields", {"TP3_1   =                  1.0", "TC1_7   =  1.0"}, ""},
    {"second_tfields_card", {"TFIELDS =                  500", "TCTYP400= 'DEC--TAN'"}, ""},
    {"image_array_axis_count_above_99", {"WCAX1   =                 9999"}, ""},
    // wcstab frees the tables of a -TAB axis whose cards map no whole table
    // (axis 4 of a table of one), which wcsbth then frees again. The last
    // TCTYP1 is the one wcsbth takes.
    {"tabular_pixel_list_axis_beyond_its_table",
     {"TCTYP1  = 'RA---TAB'", "TPS1_0  = 'WCS-TAB '", "TPS1_1  = 'COORDS  '",
      "TPV1_3  =                    4"},
     "The table \"CAT\" (HDU 2) has no point mesh: its tabular (-TAB) coordinates are not read."},
    // An alternate description is not placed; its -TAB types are dropped.
    {"tabular_alternate_pixel_list",
     {"TCTY1A  = 'RA---TAB'", "TCTY2A  = 'DEC--TAB'", "TPS1_0A = 'WCS-TAB '",
      "TPS1_1A = 'COORDS  '", "TPV1_3A =                    1", "TPS2_0A = 'WCS-TAB '",
      "TPS2_1A = 'COORDS  '", "TPV2_3A =                    4"},
     ""},
    {"two_numbers_in_a_value",
     {"TCRVL1  = 150.0            2"},
     "The table \"CAT\" (HDU 2) has no point mesh: its TCRVL1 card has no value that WCS allows."},
    // wcsbth's second pass indexed the description of alternate A, which its
    // first never made from a card without a value indicator; cards shifted
    // off their columns, one keyword run into the next.
    {"cards_off_their_columns",
     {"TCTY1A  'VELO-LSR'= 'RA---SIN'", "          TCTY2A  = 'DEC--SIN'",
      "CD001001=                TCDLT1  =              -0.0001"},
     ""},
    {"alternate_pixel_list_type_of_a_number",
     {"TCTY1A  =                    5"},
     "The table \"CAT\" (HDU 2) has no point mesh: its TCTY1A card has no value that WCS allows."},
};

INSTANTIATE_TEST_SUITE_P(Catalogs, HostileColumnWcs, testing::ValuesIn(hostileColumnCards),
                         [](const testing::TestParamInfo<HostileColumnCards>& info) {
                           return std::string(info.param.name);
                         });

} // namespace

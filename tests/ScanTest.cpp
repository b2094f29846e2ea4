// The HDU scan: what Initialize and FillDatabaseMetaData publish for a file,
// the tables they leave for the data reads, the header listing, the debug log
// and the refusals of names that are not plain files.
#include "FitsFixture.h"
#include "avtFITSFileFormat.h"

#include <DebugStream.h>
#include <InvalidFilesException.h>
#include <avtCallback.h>
#include <avtDatabaseMetaData.h>

#include <gtest/gtest.h>
#include <vtkDataArray.h>
#include <vtkDataSet.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const prefix = "avtFITSFileFormat::Initialize: ";
const char* const nothingToPlot =
    "The file was opened but did not contain any image HDU's that Tolmar can plot.";

// A reader whose tables can be looked at.
class ScanReader : public avtFITSFileFormat {
public:
  using avtFITSFileFormat::avtFITSFileFormat;

  bool IsOpen() const { return fitsHandle != nullptr; }

  // One line per name in any table: "name: axes=4,3 hdu=2 mesh=image4x3",
  // leaving out the tables that lack the name.
  std::vector<std::string> Tables() const {
    std::set<std::string> names;
    for (const auto& entry : meshAxisLengths)
      names.insert(entry.first);
    for (const auto& entry : variableHDU)
      names.insert(entry.first);
    for (const auto& entry : variableMesh)
      names.insert(entry.first);
    std::vector<std::string> lines;
    for (const std::string& name : names) {
      std::string line = name + ":";
      const auto axes = meshAxisLengths.find(name);
      if (axes != meshAxisLengths.end()) {
        line += " axes=";
        for (size_t i = 0; i < axes->second.size(); ++i)
          line += (i ? "," : "") + std::to_string(axes->second[i]);
      }
      const auto hdu = variableHDU.find(name);
      if (hdu != variableHDU.end())
        line += " hdu=" + std::to_string(hdu->second);
      const auto mesh = variableMesh.find(name);
      if (mesh != variableMesh.end())
        line += " mesh=" + mesh->second;
      lines.push_back(line);
    }
    return lines;
  }
};

std::string Units(bool hasUnits, const std::string& units) {
  return std::string(" units ") + (hasUnits ? "yes" : "no") + " '" + units + "'";
}

// Every record of md, one line each: meshes, scalars, vectors, then curves,
// each kind in the order it was added.
std::vector<std::string> Records(const avtDatabaseMetaData& md) {
  std::vector<std::string> lines;
  for (int i = 0; i < md.GetNumMeshes(); ++i) {
    const avtMeshMetaData& m = md.GetMeshes(i);
    std::ostringstream line;
    line << "mesh " << m.name << " " << m.numBlocks << "," << m.blockOrigin << "," << m.cellOrigin
         << "," << m.groupOrigin << " dims " << m.spatialDimension << "," << m.topologicalDimension
         << " type " << m.meshType;
    lines.push_back(line.str());
  }
  for (int i = 0; i < md.GetNumScalars(); ++i) {
    const avtScalarMetaData& s = md.GetScalars(i);
    lines.push_back("scalar " + s.name + " on " + s.meshName + " centering " +
                    std::to_string(s.centering) + Units(s.hasUnits, s.units));
  }
  for (int i = 0; i < md.GetNumVectors(); ++i) {
    const avtVectorMetaData& v = md.GetVectors(i);
    lines.push_back("vector " + v.name + " on " + v.meshName + " centering " +
                    std::to_string(v.centering) + " components " + std::to_string(v.varDim) +
                    Units(v.hasUnits, v.units));
  }
  for (int i = 0; i < md.GetNumCurves(); ++i) {
    const avtCurveMetaData& c = md.GetCurves(i);
    lines.push_back("curve " + c.name + Units(c.hasUnits, c.units));
  }
  return lines;
}

// The level-4 debug log into a buffer that notes where each flush happened.
class LogCapture {
public:
  LogCapture() { debug4_real.Attach(&buffer); }
  ~LogCapture() { debug4_real.Close(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string Text() const { return buffer.str(); }
  const std::vector<size_t>& Flushes() const { return buffer.flushes; }

private:
  class RecordingBuffer : public std::stringbuf {
  public:
    std::vector<size_t> flushes;

  protected:
    int sync() override {
      flushes.push_back(str().size());
      return 0;
    }
  };
  RecordingBuffer buffer;
};

class WarningCapture {
public:
  WarningCapture() {
    avtCallback::SetWarningHandler([this](const char* text) { texts.push_back(text); });
  }
  ~WarningCapture() { avtCallback::SetWarningHandler(nullptr); }
  WarningCapture(const WarningCapture&) = delete;
  WarningCapture& operator=(const WarningCapture&) = delete;

  std::vector<std::string> texts;
};

// An image HDU without pixel data: the scan reads headers only.
struct Hdu {
  std::vector<long> axes;
  const char* object = nullptr;
  const char* bunit = nullptr;
};

void AddImages(fixture::FitsWriter& writer, const std::vector<Hdu>& hdus) {
  for (const Hdu& hdu : hdus) {
    writer.Image(8, hdu.axes);
    if (hdu.object)
      writer.Key("OBJECT", std::string(hdu.object));
    if (hdu.bunit)
      writer.Key("BUNIT", std::string(hdu.bunit));
  }
}

// A data-less primary HDU, then the images as HDUs 2, 3, ...
void WriteImages(const std::string& path, const std::vector<Hdu>& hdus) {
  fixture::FitsWriter writer(path);
  writer.Image(8, {});
  AddImages(writer, hdus);
}

// Where HDU `hdu` (1-based) starts in the file.
long long HeaderStart(const std::string& path, int hdu) {
  fitsfile* file = nullptr;
  int status = 0, type = 0;
  LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
  ffdkopn(&file, path.c_str(), READONLY, &status);
  ffmahd(file, hdu, &type, &status);
  ffghadll(file, &headStart, &dataStart, &dataEnd, &status);
  int ignored = 0;
  if (file)
    ffclos(file, &ignored);
  if (status != 0)
    throw std::runtime_error("cannot locate HDU " + std::to_string(hdu) + " of " + path);
  return headStart;
}

// Offset of the header card that starts with `name` (8 characters, padded),
// searched from `from` on.
long long CardOffset(const std::string& path, long long from, const std::string& name) {
  const std::string bytes = fixture::ReadFile(path);
  for (size_t at = static_cast<size_t>(from); at + 80 <= bytes.size(); at += 80)
    if (bytes.compare(at, name.size(), name) == 0)
      return static_cast<long long>(at);
  throw std::runtime_error("no card " + name + " in " + path);
}

// Replaces the value field (columns 11 to 30) of a card, right-justified.
void PatchCardValue(const std::string& path, long long card, const std::string& value) {
  fixture::Patch(path, card + 10, std::string(20 - value.size(), ' ') + value);
}

using fixture::GzipCopy;

// What one metadata request gives: records, tables, comment, warnings, stderr.
struct Scan {
  std::vector<std::string> records;
  std::vector<std::string> tables;
  std::string comment;
  std::vector<std::string> warnings;
  std::string errors;
};

Scan FillMetaData(const std::string& path) {
  WarningCapture warnings;
  ScanReader reader(path.c_str());
  avtDatabaseMetaData md;
  testing::internal::CaptureStderr();
  reader.FillDatabaseMetaData(&md);
  Scan scan;
  scan.errors = testing::internal::GetCapturedStderr();
  scan.records = Records(md);
  scan.tables = reader.Tables();
  scan.comment = md.GetDatabaseComment();
  scan.warnings = warnings.texts;
  return scan;
}

// What a refused open prints on standard error; the library keeps 80
// characters of a message.
std::string RefusalReport(const std::string& message) {
  return "\nFITSIO status = 104: could not open the named file\n" +
         message.substr(0, FLEN_ERRMSG - 1) + "\n";
}

std::vector<std::string> DirectoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// ---------------------------------------------------------------------------
// Naming and publication, one file per case: a data-less primary HDU, then the
// images as HDUs 2, 3, ...

struct PublicationCase {
  const char* name;
  std::vector<Hdu> hdus;
  std::vector<std::string> records;
  std::vector<std::string> tables;
};

const PublicationCase publicationCases[] = {
    {"NoAxes", {{{}}}, {}, {}},
    {"CurveNamedByLength",
     {{{500}}},
     {"curve image500 units no ''"},
     {"image500: axes=500 hdu=2 mesh=image500"}},
    {"CurveNamedByObjectCarriesNoUnits",
     {{{500}, "spectrum", "Jy"}},
     {"curve spectrum units no ''"},
     {"spectrum: axes=500 hdu=2 mesh=spectrum"}},
    {"EmptyObjectLeavesCurveName",
     {{{500}, ""}},
     {"curve image500 units no ''"},
     {"image500: axes=500 hdu=2 mesh=image500"}},
    {"ImageWithoutKeywords",
     {{{4, 3}}},
     {"mesh image4x3 1,1,1,0 dims 2,2 type 0", "scalar hdu2 on image4x3 centering 1 units no ''"},
     {"hdu2: hdu=2 mesh=image4x3", "image4x3: axes=4,3"}},
    {"ObjectNamesScalarNotMesh",
     {{{4, 3}, "M31", "Jy/beam"}},
     {"mesh image4x3 1,1,1,0 dims 2,2 type 0",
      "scalar M31 on image4x3 centering 1 units yes 'Jy/beam'"},
     {"M31: hdu=2 mesh=image4x3", "image4x3: axes=4,3"}},
    {"EmptyObjectLeavesVariableName",
     {{{4, 3}, ""}},
     {"mesh image4x3 1,1,1,0 dims 2,2 type 0", "scalar hdu2 on image4x3 centering 1 units no ''"},
     {"hdu2: hdu=2 mesh=image4x3", "image4x3: axes=4,3"}},
    {"ColorImageCarriesNoUnits",
     {{{5, 4, 3}, nullptr, "ADU"}},
     {"mesh image5x4x3 1,1,1,0 dims 2,2 type 0",
      "vector hdu2 on image5x4x3 centering 1 components 4 units no ''"},
     {"hdu2: hdu=2 mesh=image5x4x3", "image5x4x3: axes=5,4,3"}},
    {"CubeIsThreeDimensional",
     {{{5, 4, 2}}},
     {"mesh image5x4x2 1,1,1,0 dims 3,3 type 0",
      "scalar hdu2 on image5x4x2 centering 1 units no ''"},
     {"hdu2: hdu=2 mesh=image5x4x2", "image5x4x2: axes=5,4,2"}},
    {"FourAxesWithThreePlanesAreColor",
     {{{5, 4, 3, 2}}},
     {"mesh image5x4x3x2 1,1,1,0 dims 2,2 type 0",
      "vector hdu2 on image5x4x3x2 centering 1 components 4 units no ''"},
     {"hdu2: hdu=2 mesh=image5x4x3x2", "image5x4x3x2: axes=5,4,3,2"}},
    {"FourAxesOtherwiseAreThreeDimensional",
     {{{2, 3, 4, 5}}},
     {"mesh image2x3x4x5 1,1,1,0 dims 3,3 type 0",
      "scalar hdu2 on image2x3x4x5 centering 1 units no ''"},
     {"hdu2: hdu=2 mesh=image2x3x4x5", "image2x3x4x5: axes=2,3,4,5"}},
    {"SomeZeroLengthsArePublished",
     {{{0, 5}}},
     {"mesh image0x5 1,1,1,0 dims 2,2 type 0", "scalar hdu2 on image0x5 centering 1 units no ''"},
     {"hdu2: hdu=2 mesh=image0x5", "image0x5: axes=0,5"}},
    {"AllZeroLengths", {{{0, 0}}}, {}, {}},
    {"ZeroLengthCurve", {{{0}}}, {}, {}},
    {"TwoImagesOfOneShapeShareTheMesh",
     {{{4, 3}}, {{4, 3}}},
     {"mesh image4x3 1,1,1,0 dims 2,2 type 0", "scalar hdu2 on image4x3 centering 1 units no ''",
      "scalar hdu3 on image4x3 centering 1 units no ''"},
     {"hdu2: hdu=2 mesh=image4x3", "hdu3: hdu=3 mesh=image4x3", "image4x3: axes=4,3"}},
    {"TwoImagesOfOneObjectKeepTheLater",
     {{{4, 3}, "M31"}, {{2, 2}, "M31"}},
     {"mesh image4x3 1,1,1,0 dims 2,2 type 0", "mesh image2x2 1,1,1,0 dims 2,2 type 0",
      "scalar M31 on image4x3 centering 1 units no ''",
      "scalar M31 on image2x2 centering 1 units no ''"},
     {"M31: hdu=3 mesh=image2x2", "image2x2: axes=2,2", "image4x3: axes=4,3"}},
    {"TwoCurvesOfOneNameKeepTheFirst",
     {{{500}}, {{500}}, {{9}, "spectrum"}, {{3}, "spectrum"}},
     {"curve image500 units no ''", "curve spectrum units no ''"},
     {"image500: axes=500 hdu=2 mesh=image500", "spectrum: axes=9 hdu=4 mesh=spectrum"}},
    {"ImageVariableTakesOverCurveName",
     {{{9}, "spectrum"}, {{2, 2}, "spectrum"}},
     {"mesh image2x2 1,1,1,0 dims 2,2 type 0",
      "scalar spectrum on image2x2 centering 1 units no ''", "curve spectrum units no ''"},
     {"image2x2: axes=2,2", "spectrum: axes=9 hdu=3 mesh=image2x2"}},
};

void PrintTo(const PublicationCase& c, std::ostream* out) {
  *out << c.name;
}

class Publication : public testing::TestWithParam<PublicationCase> {};

TEST_P(Publication, RecordsAndTablesFollowTheNamingRules) {
  const PublicationCase& c = GetParam();
  fixture::TempDir dir;
  const std::string path = dir.File("case.fits");
  WriteImages(path, c.hdus);

  const Scan scan = FillMetaData(path);
  EXPECT_EQ(scan.records, c.records);
  EXPECT_EQ(scan.tables, c.tables);
  EXPECT_EQ(scan.errors, "");
  if (c.tables.empty()) {
    EXPECT_EQ(scan.warnings, std::vector<std::string>{nothingToPlot});
    EXPECT_EQ(scan.comment, nothingToPlot);
  } else {
    EXPECT_EQ(scan.warnings, std::vector<std::string>{});
    EXPECT_EQ(scan.comment.rfind("Header listing for HDU #1:\n", 0), 0u);
  }
}

// A data request scans without a record, first or after FreeUpResources, and
// must leave the very tables a metadata request leaves.
TEST_P(Publication, ScanWithoutRecordBuildsTheSameTables) {
  const PublicationCase& c = GetParam();
  fixture::TempDir dir;
  const std::string path = dir.File("case.fits");
  WriteImages(path, c.hdus);

  ScanReader reader(path.c_str());
  reader.Initialize(nullptr);
  EXPECT_EQ(reader.Tables(), c.tables);
  reader.FreeUpResources();
  EXPECT_EQ(reader.Tables(), std::vector<std::string>{});
  reader.Initialize(nullptr);
  EXPECT_EQ(reader.Tables(), c.tables);
}

INSTANTIATE_TEST_SUITE_P(Scan, Publication, testing::ValuesIn(publicationCases),
                         [](const testing::TestParamInfo<PublicationCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Lengths beyond the tables' 32 bits. The header is written small and then
// patched, so the file need not hold gigabytes of pixels the scan never reads.

struct WideCase {
  const char* name;
  std::vector<long> axes;
  const char* wideLength; // replaces NAXIS1
  std::vector<std::string> records;
  std::vector<std::string> tables;
};

const WideCase wideCases[] = {
    {"LargestLengthFits",
     {1, 1},
     "2147483647",
     {"mesh image2147483647x1 1,1,1,0 dims 2,2 type 0",
      "scalar hdu2 on image2147483647x1 centering 1 units no ''"},
     {"hdu2: hdu=2 mesh=image2147483647x1", "image2147483647x1: axes=2147483647,1"}},
    {"ImageBeyond32Bits", {1, 1}, "3000000000", {}, {}},
    {"CurveBeyond32Bits", {1}, "2147483648", {}, {}},
};

void PrintTo(const WideCase& c, std::ostream* out) {
  *out << c.name;
}

class WideAxis : public testing::TestWithParam<WideCase> {};

TEST_P(WideAxis, IsPublishedInFullOrSkippedNeverCut) {
  const WideCase& c = GetParam();
  fixture::TempDir dir;
  const std::string path = dir.File("wide.fits");
  WriteImages(path, {{c.axes}});
  PatchCardValue(path, CardOffset(path, HeaderStart(path, 2), "NAXIS1  ="), c.wideLength);

  LogCapture log;
  const Scan scan = FillMetaData(path);
  EXPECT_EQ(scan.records, c.records);
  EXPECT_EQ(scan.tables, c.tables);
  std::string lengths = std::string(c.wideLength) + ", " + (c.axes.size() == 2 ? "1, " : "");
  EXPECT_NE(log.Text().find(prefix + std::string("Image dimensions: ") + lengths + "\n"),
            std::string::npos);
  const std::string skip =
      prefix + std::string("An image dimension does not fit 32 bits. Skip it.\n");
  EXPECT_EQ(log.Text().find(skip) != std::string::npos, c.tables.empty());
}

INSTANTIATE_TEST_SUITE_P(Scan, WideAxis, testing::ValuesIn(wideCases),
                         [](const testing::TestParamInfo<WideCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// The header listing and the debug log, text for text.

TEST(HeaderListing, HoldsEveryImageHeaderAndNoTableHeader) {
  fixture::TempDir dir;
  const std::string path = dir.File("listing.fits");
  {
    fixture::FitsWriter writer(path);
    writer.Image(8, {});
    int status = 0;
    // The library drops blank records just before END, so one follows.
    ffprec(writer.Handle(), "", &status);
    ffpcom(writer.Handle(), "after a blank record", &status);
    ASSERT_EQ(status, 0);
    writer.Image(-32, {2, 2}).Key("BUNIT", std::string("Jy"));
    writer.BinaryTable({"A"}, 0).AsciiTable({"A"}, 0);
    writer.Image(8, {0, 0});
  }
  const Scan scan = FillMetaData(path);
  // The blank record is an empty line; the all-zero image is listed, though
  // it publishes nothing.
  EXPECT_EQ(scan.comment,
            "Header listing for HDU #1:\n"
            "SIMPLE  =                    T / file does conform to FITS standard\n"
            "BITPIX  =                    8 / number of bits per data pixel\n"
            "NAXIS   =                    0 / number of data axes\n"
            "EXTEND  =                    T / FITS dataset may contain extensions\n"
            "COMMENT   FITS (Flexible Image Transport System) format is defined in 'Astronomy\n"
            "COMMENT   and Astrophysics', volume 376, page 359; bibcode: 2001A&A...376..359H\n"
            "\n"
            "COMMENT after a blank record\n"
            "\n\n"
            "Header listing for HDU #2:\n"
            "XTENSION= 'IMAGE   '           / IMAGE extension\n"
            "BITPIX  =                  -32 / number of bits per data pixel\n"
            "NAXIS   =                    2 / number of data axes\n"
            "NAXIS1  =                    2 / length of data axis 1\n"
            "NAXIS2  =                    2 / length of data axis 2\n"
            "PCOUNT  =                    0 / required keyword; must = 0\n"
            "GCOUNT  =                    1 / required keyword; must = 1\n"
            "BUNIT   = 'Jy      '\n"
            "\n\n"
            "Header listing for HDU #5:\n"
            "XTENSION= 'IMAGE   '           / IMAGE extension\n"
            "BITPIX  =                    8 / number of bits per data pixel\n"
            "NAXIS   =                    2 / number of data axes\n"
            "NAXIS1  =                    0 / length of data axis 1\n"
            "NAXIS2  =                    0 / length of data axis 2\n"
            "PCOUNT  =                    0 / required keyword; must = 0\n"
            "GCOUNT  =                    1 / required keyword; must = 1\n"
            "\n\n");
}

struct LogLine {
  std::string text;
  bool flushed = true;
  bool recordOnly = false; // written only when a metadata record is given
};

TEST(DebugLog, HasEveryLineKindInOrderFlushedAsWritten) {
  fixture::TempDir dir;
  const std::string path = dir.File("log.fits");
  {
    fixture::FitsWriter writer(path);
    writer.Image(8, {});
    AddImages(writer, {{{0, 0}}, {{3}, "spectrum", "Jy"}, {{2, 2}}, {{2, 2, 3}}});
    writer.AsciiTable({"A"}, 0).BinaryTable({"A"}, 0);
  }
  const std::string p = prefix;
  const std::vector<LogLine> lines = {
      {p + "Opening " + path},
      {p + "Looking at HDU 1"},
      {p + "HDU 1 contains an image"},
      {p + "Num dimensions: 0, status=0"},
      {p + "The image has no dimensions. Skip it."},
      {p + "Looking at HDU 2"},
      {p + "HDU 2 contains an image"},
      {p + "Num dimensions: 2, status=0"},
      {p + "Image dimensions: 0, 0, "},
      {p + "All dimensions were zero. skip."},
      {p + "Looking at HDU 3"},
      {p + "HDU 3 contains an image"},
      {"\tBUNIT=Jy"},
      {"\tOBJECT=spectrum"},
      {p + "Num dimensions: 1, status=0"},
      {p + "Image dimensions: 3, "},
      {p + "Adding a curve called spectrum for HDU 3", true, true},
      {p + "Looking at HDU 4"},
      {p + "HDU 4 contains an image"},
      {p + "Num dimensions: 2, status=0"},
      {p + "Image dimensions: 2, 2, "},
      {p + "Adding a 2 dimensional mesh called image2x2 for HDU 4", true, true},
      {p + "Adding a scalar called hdu4 for HDU 4", true, true},
      {p + "Looking at HDU 5"},
      {p + "HDU 5 contains an image"},
      {p + "Num dimensions: 3, status=0"},
      {p + "Image dimensions: 2, 2, 3, "},
      {p + "Adding a 2 dimensional mesh called image2x2x3 for HDU 5", true, true},
      {p + "Adding a color vector called hdu5 for HDU 5", true, true},
      {p + "Looking at HDU 6"},
      {p + "HDU 6 contains an ascii table"},
      {p + "Looking at HDU 7"},
      {p + "HDU 7 contains a binary table"},
      {"Header listing for HDU #7:", false},
      {"\tXTENSION= 'BINTABLE'           / binary table extension", false},
      {"\tBITPIX  =                    8 / 8-bit bytes", false},
      {"\tNAXIS   =                    2 / 2-dimensional binary table", false},
      {"\tNAXIS1  =                    4 / width of table in bytes", false},
      {"\tNAXIS2  =                    0 / number of rows in table", false},
      {"\tPCOUNT  =                    0 / size of special data area", false},
      {"\tGCOUNT  =                    1 / one data group (required keyword)", false},
      {"\tTFIELDS =                    1 / number of fields in each row", false},
      {"\tTTYPE1  = 'A       '           / label for field   1", false},
      {"\tTFORM1  = '1E      '           / data format of field: 4-byte REAL", false},
  };

  for (bool withRecord : {true, false}) {
    SCOPED_TRACE(withRecord ? "metadata request" : "data request");
    std::string expected;
    std::vector<size_t> expectedFlushes;
    for (const LogLine& line : lines) {
      if (line.recordOnly && !withRecord)
        continue;
      expected += line.text + "\n";
      if (line.flushed)
        expectedFlushes.push_back(expected.size());
    }
    LogCapture log;
    ScanReader reader(path.c_str());
    avtDatabaseMetaData md;
    reader.Initialize(withRecord ? &md : nullptr);
    EXPECT_EQ(log.Text(), expected);
    EXPECT_EQ(log.Flushes(), expectedFlushes);
  }
}

// ---------------------------------------------------------------------------
// Files with nothing to plot, table HDUs among them.

struct EmptyCase {
  const char* name;
  void (*write)(fixture::FitsWriter&);
};

const EmptyCase emptyCases[] = {
    {"DataLessPrimaryOnly", [](fixture::FitsWriter& w) { w.Image(8, {}); }},
    {"TablesOnly",
     [](fixture::FitsWriter& w) {
       w.Image(8, {}).BinaryTable({"A", "B"}, 3).AsciiTable({"C"}, 2);
     }},
    {"AllZeroPrimary",
     [](fixture::FitsWriter& w) {
       w.Image(8, {0, 0, 0});
     }},
};

void PrintTo(const EmptyCase& c, std::ostream* out) {
  *out << c.name;
}

class NothingToPlot : public testing::TestWithParam<EmptyCase> {};

TEST_P(NothingToPlot, WarnsOnceAndMakesTheWarningTheComment) {
  fixture::TempDir dir;
  const std::string path = dir.File("empty.fits");
  {
    fixture::FitsWriter writer(path);
    GetParam().write(writer);
  }
  const Scan scan = FillMetaData(path);
  EXPECT_EQ(scan.warnings, std::vector<std::string>{nothingToPlot});
  EXPECT_EQ(scan.comment, nothingToPlot);
  EXPECT_EQ(scan.records, std::vector<std::string>{});
  EXPECT_EQ(scan.tables, std::vector<std::string>{});
  EXPECT_EQ(scan.errors, "");
}

INSTANTIATE_TEST_SUITE_P(Scan, NothingToPlot, testing::ValuesIn(emptyCases),
                         [](const testing::TestParamInfo<EmptyCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Opening.

TEST(Open, FailureThrowsWithTheNameAndTheNextCallTriesAgain) {
  fixture::TempDir dir;
  const std::string path = dir.File("later.fits");
  ScanReader reader(path.c_str());
  avtDatabaseMetaData md;
  LogCapture log;

  testing::internal::CaptureStderr();
  try {
    reader.FillDatabaseMetaData(&md);
    ADD_FAILURE() << "no exception";
  } catch (const InvalidFilesException& e) {
    EXPECT_EQ(e.Message(), "Unable to open file \"" + path + "\".");
    EXPECT_EQ(e.GetExceptionType(), "InvalidFilesException");
    EXPECT_EQ(e.GetFilename(), "avtFITSFileFormat.cpp");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), RefusalReport("No such file: " + path));
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(log.Text(), prefix + std::string("Opening ") + path + "\n");
  EXPECT_EQ(Records(md), std::vector<std::string>{});
  EXPECT_EQ(md.GetDatabaseComment(), "");

  WriteImages(path, {{{4, 3}}});
  reader.FillDatabaseMetaData(&md);
  EXPECT_TRUE(reader.IsOpen());
  EXPECT_EQ(Records(md),
            (std::vector<std::string>{"mesh image4x3 1,1,1,0 dims 2,2 type 0",
                                      "scalar hdu2 on image4x3 centering 1 units no ''"}));
}

// Only a regular file of exactly the given name opens: no extended-name
// syntax, no compressed sibling, no folder, no device.
struct RefusedName {
  const char* label;
  const char* name;     // '@' stands for the test's folder
  const char* existing; // a file made in the folder first, or null
  const char* why;      // the report's reason, before the name
};

const RefusedName refusedNames[] = {
    {"OutputCopySyntax", "@/sky.fits.gz(@/copy.fits)", "sky.fits.gz", "No such file: "},
    {"ExtensionSyntax", "@/sky.fits[1]", "sky.fits", "No such file: "},
    {"OnlyCompressedSibling", "@/a.fits", "a.fits.gz", "No such file: "},
    {"MemoryUrl", "mem://x", nullptr, "No such file: "},
    {"Folder", "@", nullptr, "A folder, not a file: "},
    {"Device", "/dev/null", nullptr, "Not a regular file: "},
    {"BelowAFile", "@/plain/x.fits", "plain", "Not a directory: "},
};

void PrintTo(const RefusedName& c, std::ostream* out) {
  *out << c.label;
}

class RefusedOpen : public testing::TestWithParam<RefusedName> {};

TEST_P(RefusedOpen, ThrowsAndTouchesNothing) {
  const RefusedName& c = GetParam();
  fixture::TempDir dir;
  if (c.existing) {
    const std::string existing = dir.File(c.existing);
    const std::string plain = existing.substr(0, existing.rfind(".gz"));
    WriteImages(plain, {{{4, 3}}});
    if (plain != existing) {
      GzipCopy(plain);
      std::filesystem::remove(plain);
    }
  }
  std::string path;
  for (const char* ch = c.name; *ch; ++ch)
    path += *ch == '@' ? dir.Path() : std::string(1, *ch);
  const std::vector<std::string> before = DirectoryEntries(dir.Path());

  ScanReader reader(path.c_str());
  avtDatabaseMetaData md;
  testing::internal::CaptureStderr();
  EXPECT_THROW(reader.FillDatabaseMetaData(&md), InvalidFilesException);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), RefusalReport(c.why + path));
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(Records(md), std::vector<std::string>{});
  EXPECT_EQ(DirectoryEntries(dir.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(Scan, RefusedOpen, testing::ValuesIn(refusedNames),
                         [](const testing::TestParamInfo<RefusedName>& info) {
                           return std::string(info.param.label);
                         });

// A name that looks like extended syntax but is a file of its own opens that
// file, not the one the syntax would name.
TEST(Open, TakesTheNameAsAPlainPath) {
  fixture::TempDir dir;
  WriteImages(dir.File("sky.fits"), {{{2, 2}}, {{3, 3}}});
  const bool copyExisted = std::filesystem::exists("copy.fits");
  for (const char* name : {"sky.fits[1]", "sky.fits(copy.fits)"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.File(name);
    WriteImages(path, {{{4, 3}}});
    const Scan scan = FillMetaData(path);
    EXPECT_EQ(scan.records,
              (std::vector<std::string>{"mesh image4x3 1,1,1,0 dims 2,2 type 0",
                                        "scalar hdu2 on image4x3 centering 1 units no ''"}));
    // An output copy would land in the working folder.
    EXPECT_EQ(std::filesystem::exists("copy.fits"), copyExisted);
  }
}

// ---------------------------------------------------------------------------
// The open state: one scan per opening.

TEST(OpenReader, MetadataRequestAfterDataRequestAddsNothing) {
  fixture::TempDir dir;
  const std::string path = dir.File("open.fits");
  WriteImages(path, {{{4, 3}}, {{6}, "spectrum"}});
  ScanReader reader(path.c_str());
  reader.Initialize(nullptr);

  LogCapture log;
  WarningCapture warnings;
  avtDatabaseMetaData md;
  reader.FillDatabaseMetaData(&md);
  EXPECT_EQ(Records(md), std::vector<std::string>{});
  EXPECT_EQ(md.GetDatabaseComment(), "");
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(warnings.texts, std::vector<std::string>{});
  EXPECT_EQ(reader.Tables(),
            (std::vector<std::string>{"hdu2: hdu=2 mesh=image4x3", "image4x3: axes=4,3",
                                      "spectrum: axes=6 hdu=3 mesh=spectrum"}));
}

TEST(OpenReader, CurveMeshRequestAfterFreeUpResourcesRescans) {
  fixture::TempDir dir;
  const std::string path = dir.File("curve.fits");
  fixture::FitsWriter(path).Image(-32, {6}).Key("OBJECT", std::string("spectrum")).Ramp();
  ScanReader reader(path.c_str());
  avtDatabaseMetaData md;
  reader.FillDatabaseMetaData(&md);
  reader.FreeUpResources();
  EXPECT_FALSE(reader.IsOpen());

  const auto mesh = vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh("spectrum"));
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->GetNumberOfPoints(), 6);
  EXPECT_EQ(reader.Tables(), std::vector<std::string>{"spectrum: axes=6 hdu=1 mesh=spectrum"});
}

// ---------------------------------------------------------------------------
// Damaged and compressed files.

// HDU 3's header cannot be read: the walk ends there, and what HDUs 1 and 2
// published stands, listing included.
struct Damage {
  const char* name;
  void (*apply)(const std::string& path, long long thirdHeader);
};

const Damage damages[] = {
    {"CutInsideHeader",
     [](const std::string& path, long long at) { fixture::Truncate(path, at + 800); }},
    {"AxisCountNotANumber",
     [](const std::string& path, long long at) {
       fixture::Patch(path, CardOffset(path, at, "NAXIS   =") + 10, "'two'               ");
     }},
    {"NoEndCard",
     [](const std::string& path, long long at) {
       const std::string bytes = fixture::ReadFile(path);
       fixture::Patch(path, at, std::string(bytes.size() - static_cast<size_t>(at), ' '));
     }},
};

void PrintTo(const Damage& c, std::ostream* out) {
  *out << c.name;
}

class DamagedHeader : public testing::TestWithParam<Damage> {};

TEST_P(DamagedHeader, EarlierHdusPublicationStands) {
  fixture::TempDir dir;
  const std::string intact = dir.File("intact.fits");
  const std::string damaged = dir.File("damaged.fits");
  {
    fixture::FitsWriter writer(intact);
    writer.Image(16, {2, 2}).Ramp();
    writer.Image(16, {5}).Key("OBJECT", std::string("spectrum")).Ramp();
  }
  {
    fixture::FitsWriter writer(damaged);
    writer.Image(16, {2, 2}).Ramp();
    writer.Image(16, {5}).Key("OBJECT", std::string("spectrum")).Ramp();
    writer.Image(16, {3, 3}).Ramp();
  }
  GetParam().apply(damaged, HeaderStart(damaged, 3));

  const Scan expected = FillMetaData(intact);
  const Scan scan = FillMetaData(damaged);
  EXPECT_EQ(scan.records, expected.records);
  EXPECT_EQ(scan.tables, expected.tables);
  EXPECT_EQ(scan.comment, expected.comment);
  EXPECT_EQ(scan.warnings, std::vector<std::string>{});
  // Moving past the last readable HDU is how every walk ends.
  EXPECT_EQ(scan.errors, "");
  EXPECT_EQ(expected.records.size(), 3u);

  // Nor may the failed move's messages surface in a later, unrelated report.
  const std::string missing = dir.File("missing.fits");
  ScanReader reader(missing.c_str());
  testing::internal::CaptureStderr();
  EXPECT_THROW(reader.Initialize(nullptr), InvalidFilesException);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), RefusalReport("No such file: " + missing));
}

INSTANTIATE_TEST_SUITE_P(Scan, DamagedHeader, testing::ValuesIn(damages),
                         [](const testing::TestParamInfo<Damage>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Headers that fault CFITSIO 4.2 while it opens the file or moves to the HDU.
// Each file holds the crafted HDU, as the primary or behind a good 2x2 image,
// and a good 3x3 image after it.

enum class Outcome {
  Refused,  // the open fails, nothing is published
  WalkEnds, // the walk ends before the crafted HDU
  ReadOn,   // the crafted HDU is taken as CFITSIO takes it, the walk goes on
};

struct CraftedHeader {
  const char* name;
  bool primary;
  // Writes the crafted HDU as CFITSIO writes it, before the damage.
  void (*write)(fixture::FitsWriter& writer);
  // The card and the value field (columns 11 to 80) it gets.
  const char* card;
  std::string value;
  Outcome outcome;
  // The vetter's reason; null where CFITSIO refuses the header itself.
  const char* why;
  // What the crafted header's END card begins with instead, if anything;
  // a card with a tile size of zero follows it.
  const char* endCard = nullptr;
};

// An image of two axes with NAXIS3 ... NAXISn cards of length 1 in their
// places after NAXIS2, for NAXIS = n to declare.
template <int axes>
void ManyAxes(fixture::FitsWriter& writer) {
  writer.Image(8, {1, 1});
  int status = 0;
  for (int axis = 3; axis <= axes; ++axis) {
    char card[FLEN_CARD];
    std::snprintf(card, sizeof card, "NAXIS%-3d= %20d", axis, 1);
    ffirec(writer.Handle(), axis + 3, card, &status);
  }
  if (status != 0)
    throw std::runtime_error("cannot insert the axis cards");
}

void TwoColumns(fixture::FitsWriter& writer) {
  writer.BinaryTable({"flux", "wave"}, 3);
}

template <int nullLength>
void AsciiWithNull(fixture::FitsWriter& writer) {
  writer.AsciiTable({"flux"}, 2).Key("TNULL1", std::string(nullLength, 'N'));
}

void TileCompressed(fixture::FitsWriter& writer) {
  int status = 0;
  fits_set_compression_type(writer.Handle(), RICE_1, &status);
  writer.Image(16, {32, 16});
  if (status != 0)
    throw std::runtime_error("cannot set the compression type");
}

std::string Right(const std::string& value) {
  return std::string(20 - value.size(), ' ') + value;
}

const CraftedHeader craftedHeaders[] = {
    {"PrimaryNaxis99", true, ManyAxes<99>, "NAXIS   =", Right("99"), Outcome::ReadOn, nullptr},
    {"PrimaryNaxis100", true, ManyAxes<100>, "NAXIS   =", Right("100"), Outcome::Refused,
     "HDU 1: NAXIS = 100 is more axes than CFITSIO holds (99)"},
    {"PrimaryNaxis150", true, ManyAxes<150>, "NAXIS   =", Right("150"), Outcome::Refused,
     "HDU 1: NAXIS = 150 is more axes than CFITSIO holds (99)"},
    {"PrimaryNaxis999", true, ManyAxes<999>, "NAXIS   =", Right("999"), Outcome::Refused,
     "HDU 1: NAXIS = 999 is more axes than CFITSIO holds (99)"},
    {"ExtensionNaxis99", false, ManyAxes<99>, "NAXIS   =", Right("99"), Outcome::ReadOn, nullptr},
    {"ExtensionNaxis100", false, ManyAxes<100>, "NAXIS   =", Right("100"), Outcome::WalkEnds,
     "HDU 2: NAXIS = 100 is more axes than CFITSIO holds (99)"},
    {"ExtensionNaxis150", false, ManyAxes<150>, "NAXIS   =", Right("150"), Outcome::WalkEnds,
     "HDU 2: NAXIS = 150 is more axes than CFITSIO holds (99)"},
    {"ExtensionNaxis999", false, ManyAxes<999>, "NAXIS   =", Right("999"), Outcome::WalkEnds,
     "HDU 2: NAXIS = 999 is more axes than CFITSIO holds (99)"},
    // 69 characters fill the 70-byte name; 70 are copied whole past it.
    {"ColumnName69", false, TwoColumns, "TTYPE1  =", std::string(69, 'A'), Outcome::ReadOn,
     nullptr},
    {"ColumnName70", false, TwoColumns, "TTYPE1  =", std::string(70, 'A'), Outcome::WalkEnds,
     "HDU 2: TTYPE1 is longer than the 69 characters CFITSIO holds"},
    {"AsciiColumnName70", false, AsciiWithNull<1>, "TTYPE1  =", std::string(70, 'A'),
     Outcome::WalkEnds, "HDU 2: TTYPE1 is longer than the 69 characters CFITSIO holds"},
    // CFITSIO cuts a format and a null string to their buffers.
    {"ColumnFormat9", false, TwoColumns, "TFORM1  =", "'00000001E'", Outcome::ReadOn, nullptr},
    {"ColumnFormat10", false, TwoColumns, "TFORM1  =", "'000000001E'", Outcome::ReadOn, nullptr},
    {"AsciiNull19", false, AsciiWithNull<19>, "TNULL1  =", "'" + std::string(19, 'N') + "'",
     Outcome::ReadOn, nullptr},
    {"AsciiNull20", false, AsciiWithNull<19>, "TNULL1  =", "'" + std::string(20, 'N') + "'",
     Outcome::ReadOn, nullptr},
    {"TileSizeZero", false, TileCompressed, "ZTILE2  =", Right("0"), Outcome::WalkEnds,
     "HDU 2: ZTILE2 gives a tile size of zero"},
    {"TileSizeZeroAsString", false, TileCompressed, "ZTILE2  =", "'0'", Outcome::WalkEnds,
     "HDU 2: ZTILE2 gives a tile size of zero"},
    {"TileSizeBelowOne", false, TileCompressed, "ZTILE2  =", Right("0.5"), Outcome::WalkEnds,
     "HDU 2: ZTILE2 gives a tile size of zero"},
    {"TileSizeNegative", false, TileCompressed, "ZTILE2  =", Right("-1"), Outcome::WalkEnds,
     nullptr},
    // A lone tile size that is not a number leaves CFITSIO's default.
    {"TileSizeNotANumber", false, TileCompressed, "ZTILE2  =", "'BYTEPIX '", Outcome::ReadOn,
     nullptr},
    {"TileSizeRepeatedAsString", false, TileCompressed, "ZNAME2  =", "'BYTEPIX '",
     Outcome::WalkEnds, "HDU 2: ZTILE2 is repeated with a value that is not a number"},
    // CFITSIO reads these as integers with ffc2j, whose report of a value that
    // is not a number overflows from 29 characters on.
    {"TileSizeNotANumber28", false, TileCompressed, "ZTILE2  =", std::string(28, 'A'),
     Outcome::ReadOn, nullptr},
    {"TileSizeNotANumber29", false, TileCompressed, "ZTILE2  =", std::string(29, 'A'),
     Outcome::WalkEnds, "HDU 2: ZTILE2 is not a number, and too long for CFITSIO to report"},
    // CFITSIO's bound of a 64-bit integer rounds up to 2^63 as a double.
    {"TileSizeOf2p63", false, TileCompressed, "ZTILE1  =", "9.223372036854775808E18",
     Outcome::WalkEnds, "HDU 2: ZTILE1 is beyond the range of a 64-bit integer"},
    {"TileSizeBelowMinus2p63", false, TileCompressed, "ZTILE1  =", "-9.3E18", Outcome::WalkEnds,
     "HDU 2: ZTILE1 is beyond the range of a 64-bit integer"},
    {"ImageLengthOverflowing", false, TileCompressed, "ZNAXIS1 =", std::string(40, '9'),
     Outcome::WalkEnds, "HDU 2: ZNAXIS1 is not a number, and too long for CFITSIO to report"},
    {"CompressionParameterNotANumber", false, TileCompressed,
     "ZVAL1   =", "'" + std::string(30, 'A') + "'", Outcome::WalkEnds,
     "HDU 2: ZVAL1 is not a number, and too long for CFITSIO to report"},
    // CFITSIO ends a header at a card named END, whatever follows the name,
    // and reads none of the cards after it.
    {"TileSizeZeroAfterEndWithMore", false, TileCompressed, "ZTILE1  =", Right("32"),
     Outcome::ReadOn, nullptr, "END   x"},
    {"RowCountString", false, TwoColumns, "NAXIS2  =", "'3'", Outcome::WalkEnds,
     "HDU 2: NAXIS2 is not a count"},
    {"RowCountFraction", false, TwoColumns, "NAXIS2  =", Right("3.0"), Outcome::WalkEnds,
     "HDU 2: NAXIS2 is not a count"},
    {"RowCountNegative", false, TwoColumns, "NAXIS2  =", Right("-3"), Outcome::WalkEnds,
     "HDU 2: NAXIS2 is not a count"},
    {"AsciiRowCountLogical", false, AsciiWithNull<1>, "NAXIS2  =", Right("T"), Outcome::WalkEnds,
     "HDU 2: NAXIS2 is not a count"},
    // Sizes that CFITSIO cannot parse are left unset the same way.
    {"TableBitpixUnclosedParenthesis", false, TwoColumns, "BITPIX  =", "(           8",
     Outcome::WalkEnds, "HDU 2: record 2 cannot be parsed"},
    {"RowLengthUnclosedQuote", false, TwoColumns, "NAXIS1  =", "'8", Outcome::WalkEnds,
     "HDU 2: NAXIS1 is not a count"},
    {"RowLengthString", false, TwoColumns, "NAXIS1  =", "'8'", Outcome::WalkEnds,
     "HDU 2: NAXIS1 is not a count"},
};

void PrintTo(const CraftedHeader& c, std::ostream* out) {
  *out << c.name;
}

// The case's file at `path`, crafted HDU damaged.
void WriteCrafted(const std::string& path, const CraftedHeader& c) {
  {
    fixture::FitsWriter writer(path);
    if (!c.primary)
      writer.Image(16, {2, 2}).Ramp();
    c.write(writer);
    // Tile-compressed too after a tile-compressed case; the scan reads no pixels.
    writer.Image(16, {3, 3});
  }
  const long long start = c.primary ? 0 : HeaderStart(path, 2);
  // A renamed ZNAME2 card repeats ZTILE2.
  const std::string card = c.card == std::string("ZNAME2  =") ? "ZTILE2  = " : "";
  const long long at = CardOffset(path, start, c.card);
  if (!card.empty())
    fixture::Patch(path, at, card);
  fixture::Patch(path, at + 10, c.value + std::string(70 - c.value.size(), ' '));
  if (c.endCard) {
    const std::string end = c.endCard;
    fixture::Patch(path, CardOffset(path, start, "END     "),
                   end + std::string(80 - end.size(), ' ') + "ZTILE2  = " + Right("0"));
  }
}

void ExpectOutcome(const std::string& path, const CraftedHeader& c) {
  LogCapture log;
  ScanReader reader(path.c_str());
  avtDatabaseMetaData md;
  testing::internal::CaptureStderr();
  if (c.outcome == Outcome::Refused) {
    EXPECT_THROW(reader.FillDatabaseMetaData(&md), InvalidFilesException);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), RefusalReport(c.why));
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(Records(md), std::vector<std::string>{});
    return;
  }
  reader.FillDatabaseMetaData(&md);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::vector<std::string> records = Records(md);
  const std::string after = "scalar hdu" + std::string(c.primary ? "2" : "3") + " on image3x3";
  const bool readOn = std::any_of(records.begin(), records.end(), [&](const std::string& r) {
    return r.compare(0, after.size(), after) == 0;
  });
  EXPECT_EQ(readOn, c.outcome == Outcome::ReadOn);
  if (c.outcome == Outcome::WalkEnds) {
    EXPECT_EQ(records,
              (std::vector<std::string>{"mesh image2x2 1,1,1,0 dims 2,2 type 0",
                                        "scalar hdu1 on image2x2 centering 1 units no ''"}));
    // What was published before stands, and reads.
    const auto values = vtkSmartPointer<vtkDataArray>::Take(reader.GetVar("hdu1"));
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->GetNumberOfTuples(), 4);
    EXPECT_EQ(values->GetComponent(3, 0), 3.0);
  }
  const std::string line = c.why ? prefix + std::string(c.why) + ". End the walk before it.\n" : "";
  const std::string text = log.Text();
  if (c.why)
    EXPECT_NE(text.find(line), std::string::npos) << text;
  else
    EXPECT_EQ(text.find("End the walk"), std::string::npos) << text;
}

class CraftedHeaderTest : public testing::TestWithParam<CraftedHeader> {};

TEST_P(CraftedHeaderTest, IsRefusedEndsTheWalkOrIsReadAsCfitsioReadsIt) {
  fixture::TempDir dir;
  const std::string path = dir.File("crafted.fits");
  WriteCrafted(path, GetParam());
  ExpectOutcome(path, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Scan, CraftedHeaderTest, testing::ValuesIn(craftedHeaders),
                         [](const testing::TestParamInfo<CraftedHeader>& info) {
                           return std::string(info.param.name);
                         });

// A gzip file's headers are vetted on the expanded bytes: the primary's before
// the open, the others through CFITSIO's memory copy.
TEST(CraftedHeaderGzip, EndsAsThePlainFileDoes) {
  for (const CraftedHeader& c : craftedHeaders) {
    if (c.name != std::string("PrimaryNaxis150") && c.name != std::string("ExtensionNaxis150"))
      continue;
    SCOPED_TRACE(c.name);
    fixture::TempDir dir;
    const std::string path = dir.File("crafted.fits");
    WriteCrafted(path, c);
    const std::string gzipped = GzipCopy(path);
    ASSERT_EQ(fixture::ReadFile(gzipped).substr(0, 2), "\x1f\x8b");
    ExpectOutcome(gzipped, c);
  }
}

const std::vector<Hdu> twinImages = {
    {{4, 3}, "M31", "Jy"}, {{5, 4, 3}}, {{6}, "spectrum"}, {{5, 4, 2}, nullptr, "K"}};

TEST(CompressedTwins, PublishLikeThePlainFile) {
  fixture::TempDir dir;
  const std::string plain = dir.File("plain.fits");
  const std::string tiled = dir.File("tiled.fits");
  WriteImages(plain, twinImages);
  const std::string gzipped = GzipCopy(plain);
  {
    fixture::FitsWriter writer(tiled);
    writer.Image(16, {});
    int status = 0;
    fits_set_compression_type(writer.Handle(), RICE_1, &status);
    ASSERT_EQ(status, 0);
    for (const Hdu& hdu : twinImages) {
      writer.Image(16, hdu.axes);
      if (hdu.object)
        writer.Key("OBJECT", std::string(hdu.object));
      if (hdu.bunit)
        writer.Key("BUNIT", std::string(hdu.bunit));
    }
  }
  // The twins must really be compressed, or this compares a file with itself.
  EXPECT_EQ(fixture::ReadFile(gzipped).substr(0, 2), "\x1f\x8b");
  EXPECT_NE(fixture::ReadFile(tiled).find("ZIMAGE  =                    T"), std::string::npos);

  const Scan expected = FillMetaData(plain);
  ASSERT_EQ(expected.records.size(), 7u);
  for (const std::string& path : {gzipped, tiled}) {
    SCOPED_TRACE(path);
    const Scan scan = FillMetaData(path);
    EXPECT_EQ(scan.records, expected.records);
    EXPECT_EQ(scan.tables, expected.tables);
    EXPECT_EQ(scan.errors, "");
  }
  // A tile-compressed image is stored as a table, so only the gzip copy lists alike.
  EXPECT_EQ(FillMetaData(gzipped).comment, expected.comment);
}

// ---------------------------------------------------------------------------
// ReadStringKeyword's name limit: a HIERARCH card can carry a name that long,
// and the library would find the 72-character one too.

TEST(ReadStringKeyword, ReadsNamesUpTo71CharactersAndRefuses72) {
  const std::string name71 = "HIERARCH " + std::string(62, 'A');
  const std::string name72 = "HIERARCH " + std::string(63, 'B');
  fixture::TempDir dir;
  const std::string path = dir.File("hierarch.fits");
  {
    fixture::FitsWriter writer(path);
    writer.Image(8, {});
    int status = 0;
    ffprec(writer.Handle(), (name71 + "= 'x'").c_str(), &status);
    ffprec(writer.Handle(), (name72 + "= 'y'").c_str(), &status);
    ASSERT_EQ(status, 0);
  }
  ScanReader reader(path.c_str());
  reader.Initialize(nullptr);
  ASSERT_EQ(name71.size(), 71u);
  ASSERT_EQ(name72.size(), 72u);

  char value[FLEN_VALUE] = "untouched";
  testing::internal::CaptureStderr();
  EXPECT_TRUE(reader.ReadStringKeyword(name71.c_str(), value));
  EXPECT_STREQ(value, "x");
  std::strcpy(value, "untouched");
  EXPECT_FALSE(reader.ReadStringKeyword(name72.c_str(), value));
  EXPECT_STREQ(value, "untouched");
  // An absent keyword is an ordinary miss, not a report.
  EXPECT_FALSE(reader.ReadStringKeyword("BUNIT", value));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace

// Tables for the host: columns as curves, their names, their values against
// what CFITSIO wrote, and refusals of tables the file no longer holds.
#include "FitsFixture.h"
#include "TableFixture.h"
#include "tables/Published.h"

#include <DBOptionsAttributes.h>
#include <InvalidVariableException.h>
#include <TableColumnReader.h>
#include <avtCallback.h>
#include <avtDatabaseMetaData.h>
#include <avtFITSFileFormat.h>

#include <gtest/gtest.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkRectilinearGrid.h>
#include <vtkSmartPointer.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

using fixture::FitsWriter;
using fixture::TempDir;

using fixture::ColumnSpec;
using fixture::undefined;
using fixture::WriteTable;
// What an undefined element must read as when the option asks for NaN.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Sets the two options these tests vary: whether tables are read or only listed, and whether an
// undefined element becomes NaN or -1.
DBOptionsAttributes Options(bool read, bool nanUndefined) {
  DBOptionsAttributes options;
  options.SetString("Tables", read ? "Read" : "Listed");
  options.SetString("Undefined pixels", nanUndefined ? "NaN" : "-1.0");
  return options;
}

// Takes the first component of each tuple, widened to double. Every float has an exact double, so
// the values can be compared for equality.
std::vector<double> Values(vtkDataArray* array) {
  std::vector<double> values;
  for (vtkIdType t = 0; t < array->GetNumberOfTuples(); ++t)
    values.push_back(array->GetComponent(t, 0));
  return values;
}

// Compares exactly, without a tolerance. The size assertion returns only from this helper: the
// calling test goes on, but no element is read past the end of the shorter list.
void ExpectValues(const std::vector<double>& actual, const std::vector<double>& expected,
                  const std::string& label) {
  ASSERT_EQ(actual.size(), expected.size()) << label;
  for (size_t i = 0; i < actual.size(); ++i) {
    // NaN is equal to nothing, not even to itself, so it needs a check of its own.
    if (std::isnan(expected[i]))
      EXPECT_TRUE(std::isnan(actual[i])) << label << " row " << i << " is " << actual[i];
    else
      EXPECT_EQ(actual[i], expected[i]) << label << " row " << i;
  }
}

// Every numeric TFORM, its scalings and nulls, as CFITSIO wrote them.
const std::vector<ColumnSpec> typeColumns = {
    {"L", "1L", {}, {1, 0, undefined}},
    {"B", "1B", {}, {0, 200, 255}},
    {"BNULL", "1B", {{"TNULL", 255}}, {0, 7, undefined}},
    {"SBYTE", "1B", {{"TZERO", -128}}, {-128, 0, 127}},
    {"I", "1I", {}, {-32768, 5, 32767}},
    {"INULL", "1I", {{"TNULL", -32768}}, {undefined, 1, 2}},
    {"UINT16", "1I", {{"TZERO", 32768}}, {0, 40000, 65535}},
    {"ISCALED", "1I", {{"TSCAL", 0.5}, {"TZERO", 10}}, {10.5, 9, 11}},
    {"J", "1J", {}, {-100000, 0, 100000}},
    {"JNULL", "1J", {{"TNULL", 7}}, {1, undefined, 3}},
    {"UINT32", "1J", {{"TZERO", 2147483648.0}}, {0, 3e9, 4294967040.0}},
    {"K", "1K", {}, {-1099511627776.0, 0, 1099511627776.0}},
    {"KNULL", "1K", {{"TNULL", -1}}, {undefined, 4, 5}},
    {"E", "1E", {}, {1.5, -2.25, undefined}},
    {"ESCALED", "1E", {{"TSCAL", 2}, {"TZERO", 1}}, {3, 5, 7}},
    {"D", "1D", {}, {0.125, 1e10, undefined}},
    {"V2", "2E", {}, {1, 2, 3, 4, 5, 6}},
    {"V3", "3J", {{"TNULL", 0}}, {1, 2, 3, 4, undefined, 6, 7, 8, 9}},
    {"V4", "4D", {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, undefined}},
    {"TEXT", "8A", {}, {}},
    {"FLAGS", "16X", {}, {}},
    {"VLA", "1PE(4)", {}, {}},
    {"WIDE", "5E", {}, {}},
    {"Z", "1C", {}, {}},
};

// The curves of `c`, one per element, with what each row reads as.
void AddExpected(const ColumnSpec& c, bool asNaN, std::vector<std::string>& names,
                 std::vector<std::vector<double>>& values) {
  // The written values cover three rows, so a third of their number is the vector's length: 9
  // values for V3 make 3 elements. The function works only for tables of three rows.
  const size_t repeat = c.written.size() / 3;
  for (size_t k = 0; k < repeat; ++k) {
    // Only vectors get an index: L gives "T/L", while V2 gives "T/V2[0]" and "T/V2[1]".
    names.push_back(std::string("T/") + c.name + (repeat > 1 ? "[" + std::to_string(k) + "]" : ""));
    std::vector<double> rows;
    for (size_t r = 0; r < 3; ++r) {
      // Values are stored row by row. Element 1 of V3's row 1 is entry 1 x 3 + 1 = 4, the
      // undefined one.
      const double v = c.written[r * repeat + k];
      // The curves hold floats, so the expected value is narrowed the same way; otherwise a double
      // that no float can hold would never match.
      rows.push_back(v == undefined ? (asNaN ? nan : -1.0) : static_cast<float>(v));
    }
    values.push_back(rows);
  }
}

TEST(Tables, EveryColumnTypeReadsAsCFITSIOWroteItWithBothUndefinedOptions) {
  TempDir dir;
  const std::string path = dir.File("types.fits");
  {
    FitsWriter writer(path);
    writer.Image(8, {});
    WriteTable(writer, BINARY_TBL, typeColumns, 3, "T");
  }
  // The same file is opened afresh for each option, so only the undefined elements may differ
  // between the two passes.
  for (bool asNaN : {false, true}) {
    SCOPED_TRACE(asNaN ? "NaN" : "-1.0");
    std::vector<std::string> names;
    std::vector<std::vector<double>> expected;
    // Columns without written values are those the reader passes over. They add no curve here and
    // must turn up in the warnings instead.
    for (const ColumnSpec& c : typeColumns)
      if (!c.written.empty())
        AddExpected(c, asNaN, names, expected);
    const DBOptionsAttributes options = Options(true, asNaN);
    avtFITSFileFormat reader(path.c_str(), &options);
    const Published published = Publish(reader);
    EXPECT_EQ(published.curves, names);
    // X is the row number: labelled so, without a unit.
    EXPECT_EQ(published.xAxes, std::vector<std::string>(names.size(), "row []"));
    // One warning for each column passed over, in the table's order and with its own reason. The
    // exact list also shows that no readable column is complained about.
    EXPECT_EQ(published.warnings,
              (std::vector<std::string>{
                  "The table \"T\" (HDU 2) does not read its column \"TEXT\": it holds text.",
                  "The table \"T\" (HDU 2) does not read its column \"FLAGS\": it holds bits.",
                  "The table \"T\" (HDU 2) does not read its column \"VLA\": it holds "
                  "variable-length arrays.",
                  "The table \"T\" (HDU 2) does not read its column \"WIDE\": it holds vectors "
                  "of 5.",
                  "The table \"T\" (HDU 2) does not read its column \"Z\": it holds complex "
                  "numbers."}));
    // Each curve is asked for both as a mesh with scalars and as a variable, and the two must
    // agree with the same expected rows.
    for (size_t i = 0; i < names.size(); ++i) {
      // Take adopts the reference that the reader hands over without adding another, so the mesh
      // is freed at the end of each round.
      const auto mesh = vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh(names[i].c_str()));
      auto* grid = vtkRectilinearGrid::SafeDownCast(mesh);
      ASSERT_TRUE(grid) << names[i];
      // Rows count from 1, as FITS numbers them, not from 0.
      ExpectValues(Values(grid->GetXCoordinates()), {1, 2, 3}, names[i] + " rows");
      ExpectValues(Values(grid->GetPointData()->GetScalars()), expected[i], names[i]);
      ExpectValues(Values(vtkSmartPointer<vtkDataArray>::Take(reader.GetVar(names[i].c_str()))),
                   expected[i], names[i] + " as a variable");
    }
  }
}

TEST(Tables, AsciiColumnsReadWithTheirNullStringsAndUnits) {
  TempDir dir;
  const std::string path = dir.File("ascii.fits");
  // The values are the physical ones, after scaling: with TSCAL 10, a RATE of 1.5 stands in the
  // file as 0.15. The undefined COUNT has to come back through the column's null string.
  const std::vector<ColumnSpec> columns = {{"COUNT", "I6", {{"TNULL", 0}}, {12, undefined, -3}},
                                           {"RATE", "F8.3", {{"TSCAL", 10}}, {1.5, 2, 0}},
                                           {"ENERGY", "E12.4", {}, {1e-3, 250, 4}},
                                           {"TIME", "D20.10", {}, {0.25, 1e9, 3}},
                                           {"NAME", "A5", {}, {}}};
  {
    FitsWriter writer(path);
    writer.Image(8, {});
    WriteTable(writer, ASCII_TBL, columns, 3, "A");
    int status = 0;
    // Goes to the HDU the writer is at, which is the table just written, so it has to come after
    // WriteTable. The 3 is ENERGY's position, and only that curve may show a unit.
    ffpkys(writer.Handle(), "TUNIT3", "keV", "", &status);
  }
  const DBOptionsAttributes options = Options(true, true);
  avtFITSFileFormat reader(path.c_str(), &options);
  const Published published = Publish(reader);
  EXPECT_EQ(published.curves,
            (std::vector<std::string>{"A/COUNT", "A/RATE", "A/ENERGY", "A/TIME"}));
  EXPECT_EQ(published.units, (std::vector<std::string>{"-", "-", "keV", "-"}));
  EXPECT_EQ(published.warnings, (std::vector<std::string>{"The table \"A\" (HDU 2) does not read "
                                                          "its column \"NAME\": it holds text."}));
  // Of these numbers only 1e-3 has no exact float, so it alone needs narrowing before the
  // comparison.
  const std::vector<std::vector<double>> expected = {
      {12, nan, -3}, {1.5, 2, 0}, {static_cast<float>(1e-3), 250, 4}, {0.25, 1e9, 3}};
  for (size_t i = 0; i < expected.size(); ++i)
    ExpectValues(
        Values(vtkSmartPointer<vtkDataArray>::Take(reader.GetVar(published.curves[i].c_str()))),
        expected[i], published.curves[i]);
}

TEST(Tables, NamesRecurSafelyAndTablesWithoutRowsPublishNothing) {
  TempDir dir;
  const std::string path = dir.File("names.fits");
  {
    FitsWriter writer(path);
    // The 2 x 2 image claims the name "image2x2", which the last table below then asks for as
    // well.
    writer.Image(-32, {2, 2}).Ramp();
    const std::vector<ColumnSpec> recurring = {
        {"FLUX", "1E", {}, {1, 2, 3}},  {"flux", "1E", {}, {4, 5, 6}},
        {"a/b", "1E", {}, {7, 8, 9}},   {"  ", "1E", {}, {1, 1, 1}},
        {"bellX", "1E", {}, {2, 2, 2}}, {"O'Hara ", "1E", {}, {3, 3, 3}}};
    WriteTable(writer, BINARY_TBL, recurring, 3, "EVENTS");
    int status = 0;
    // Keywords go to the current HDU, so each EXTVER must be written right after its table. The
    // two versions are what sets the tables named EVENTS apart.
    ffpkyj(writer.Handle(), "EXTVER", 1, "", &status);
    WriteTable(writer, BINARY_TBL, {{"X", "1E", {}, {1}}}, 1, "EVENTS");
    ffpkyj(writer.Handle(), "EXTVER", 2, "", &status);
    // Still counts as HDU 4, although it has no rows to publish, so the unnamed table after it is
    // "table5".
    WriteTable(writer, BINARY_TBL, {{"X", "1E", {}, {}}}, 0, "EMPTY");
    WriteTable(writer, BINARY_TBL, {{"X", "1E", {}, {5, 6, 7}}}, 3, nullptr);
    // A table named as an image's mesh.
    WriteTable(writer, BINARY_TBL, {{"X", "1E", {}, {5, 6, 7}}}, 3, "image2x2");
  }
  // CFITSIO writes no control character into a name; a damaged file has one.
  const std::string bytes = fixture::ReadFile(path);
  // Overwrites the X, 4 bytes into the name, with a single control character. The length stays the
  // same, so nothing else in the file moves.
  fixture::Patch(path, static_cast<long long>(bytes.find("bellX") + 4), "\a");
  const DBOptionsAttributes options = Options(true, false);
  avtFITSFileFormat reader(path.c_str(), &options);
  const Published published = Publish(reader);
  // FLUX and flux differ only in case and therefore both take their positions. A slash becomes an
  // underscore, since it separates table from column; a blank name becomes "col4" after its
  // position; a trailing blank is dropped; and the table that meets the image's name takes its HDU
  // number.
  EXPECT_EQ(published.curves,
            (std::vector<std::string>{"EVENTS_1/FLUX_1", "EVENTS_1/flux_2", "EVENTS_1/a_b",
                                      "EVENTS_1/col4", "EVENTS_1/bell_", "EVENTS_1/O'Hara",
                                      "EVENTS_2/X", "table5/X", "image2x2_hdu6/X"}));
  EXPECT_TRUE(published.warnings.empty());
  // These are the second column's values; a lookup that ignored the renaming could return FLUX
  // with 1, 2, 3.
  ExpectValues(Values(vtkSmartPointer<vtkDataArray>::Take(reader.GetVar("EVENTS_1/flux_2"))),
               {4, 5, 6}, "flux");
  // One row is a curve of one value at row 1.
  const auto one = vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh("EVENTS_2/X"));
  ExpectValues(Values(vtkRectilinearGrid::SafeDownCast(one)->GetXCoordinates()), {1}, "one row");
  // Asking for the empty table's column by name is refused with an exception, not answered with an
  // empty array.
  EXPECT_THROW(vtkSmartPointer<vtkDataArray>::Take(reader.GetVar("EMPTY/X")),
               InvalidVariableException);
}

// A vector's elements are curves `<column>[k]`, so a column named `x[0]`
// beside a vector `x` is a name that recurs: each column of a name that
// recurs, element names counted, takes its position, and each curve reads its
// own column.
TEST(Tables, ElementNamesOfVectorsRecurWithColumnNamesAndTakeTheirPositions) {
  // In the third case one renaming causes the next clash. v and V meet and become v_1 and V_2, but
  // then v_1's element 0 has the name of the third column. So both take their positions again,
  // giving v_1_1 and v_1[0]_3, while V_2 meets nothing and stays.
  const struct {
    const char* label;
    std::vector<ColumnSpec> columns;
    std::vector<std::string> curves;
    // Each curve's first row.
    std::vector<double> firstRows;
  } cases[] = {
      {"an element's name as a column after the vector",
       {{"x", "2E", {}, {1, 2, 3, 4, 5, 6}}, {"x[0]", "1E", {}, {7, 8, 9}}},
       {"T/x_1[0]", "T/x_1[1]", "T/x[0]_2"},
       {1, 2, 7}},
      {"the column first, in another case",
       {{"X[1]", "1J", {}, {7, 8, 9}}, {"x", "3J", {}, {1, 2, 3, 4, 5, 6, 7, 8, 9}}},
       {"T/X[1]_1", "T/x_2[0]", "T/x_2[1]", "T/x_2[2]"},
       {7, 1, 2, 3}},
      {"two vectors whose elements meet",
       {{"v", "2E", {}, {1, 2, 3, 4, 5, 6}},
        {"V", "2D", {}, {7, 8, 9, 10, 11, 12}},
        {"v_1[0]", "1E", {}, {13, 14, 15}}},
       {"T/v_1_1[0]", "T/v_1_1[1]", "T/V_2[0]", "T/V_2[1]", "T/v_1[0]_3"},
       {1, 2, 7, 8, 13}},
      {"names that only look alike",
       {{"x", "2E", {}, {1, 2, 3, 4, 5, 6}}, {"x[2]", "1E", {}, {7, 8, 9}}},
       {"T/x[0]", "T/x[1]", "T/x[2]"},
       {1, 2, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string path = dir.File("elements.fits");
    {
      FitsWriter writer(path);
      writer.Image(8, {});
      WriteTable(writer, BINARY_TBL, c.columns, 3, "T");
    }
    const DBOptionsAttributes options = Options(true, false);
    avtFITSFileFormat reader(path.c_str(), &options);
    const Published published = Publish(reader);
    EXPECT_EQ(published.curves, c.curves);
    EXPECT_TRUE(published.warnings.empty());
    // The loop reads both lists with one index, so a case with lists of different lengths must
    // stop here.
    ASSERT_EQ(c.firstRows.size(), c.curves.size());
    for (size_t i = 0; i < c.curves.size(); ++i) {
      const auto values = vtkSmartPointer<vtkDataArray>::Take(reader.GetVar(c.curves[i].c_str()));
      ASSERT_EQ(values->GetNumberOfTuples(), 3) << c.curves[i];
      // Within a case the first rows all differ, so a curve that reads another column, or another
      // element of its vector, is caught.
      EXPECT_EQ(values->GetComponent(0, 0), c.firstRows[i]) << c.curves[i];
    }
  }
}

TEST(Tables, ListedByDefaultPublishNothing) {
  TempDir dir;
  const std::string path = dir.File("listed.fits");
  {
    FitsWriter writer(path);
    writer.Image(8, {});
    WriteTable(writer, BINARY_TBL, {{"X", "1E", {}, {1, 2, 3}}}, 3, "T");
  }
  // The first pass gives no options at all and the second asks for "Listed"; both must behave
  // alike.
  for (const bool givenListed : {false, true}) {
    const DBOptionsAttributes options = Options(false, false);
    avtFITSFileFormat reader(path.c_str(), givenListed ? &options : nullptr);
    const Published published = Publish(reader);
    EXPECT_TRUE(published.curves.empty());
    EXPECT_EQ(published.warnings,
              (std::vector<std::string>{"The file was opened but did not contain any image HDU's "
                                        "that Tolmar can plot."}));
    // The column can't be had by its exact name either, so the curve isn't merely missing from the
    // list.
    EXPECT_THROW(vtkSmartPointer<vtkDataArray>::Take(reader.GetVar("T/X")),
                 InvalidVariableException);
  }
}

// Rows 0, 1, 2, ... in a float column and a vector of two beside it.
std::string WriteLongTable(const TempDir& dir, long rows) {
  const std::string path = dir.File("long.fits");
  // The three sequences differ, so a mixed-up column or element shows. Row numbers up to 700000
  // are below 2^24, so a float holds each of them exactly.
  std::vector<double> ramp(rows), pairs(2 * rows);
  for (long r = 0; r < rows; ++r) {
    ramp[r] = static_cast<double>(r);
    // The two elements of a row lie side by side: row 3 puts -3 at entry 6 and 3 at entry 7.
    pairs[2 * r] = -static_cast<double>(r);
    pairs[2 * r + 1] = static_cast<double>(r % 1000);
  }
  FitsWriter writer(path);
  writer.Image(8, {});
  WriteTable(writer, BINARY_TBL, {{"R", "1E", {}, ramp}, {"P", "2E", {}, pairs}}, rows, "L");
  return path;
}

TEST(Tables, LongTablesReadInRowRangesAsInOneRead) {
  TempDir dir;
  // Four ranges can't split this evenly: 4 x 175000 leaves one row over, so the ranges must cope
  // with a remainder.
  const long rows = 700001;
  const std::string path = WriteLongTable(dir, rows);
  fitsfile* handle = nullptr;
  int status = 0;
  ASSERT_EQ(ffopen(&handle, path.c_str(), READONLY, &status), 0);
  // CFITSIO counts HDUs from 1, so 2 is the table behind the empty primary image.
  ffmahd(handle, 2, nullptr, &status);
  for (const TableColumnReader::Column column :
       {TableColumnReader::Column{1, TFLOAT, 1}, TableColumnReader::Column{2, TFLOAT, 2}}) {
    for (std::int64_t component = 0; component < column.repeat; ++component) {
      std::vector<float> banded(rows), serial(rows);
      TableColumnReader bands(handle, 4, 1 << 16);
      ASSERT_EQ(bands.Read(column, component, rows, banded.data()), 0);
      // Without this check a reader that fell back to one range would be compared with itself, and
      // the test would prove nothing.
      EXPECT_EQ(bands.Bands(), 4);
      // One range is the plain read that the split one must match float for float.
      TableColumnReader single(handle, 1);
      ASSERT_EQ(single.Read(column, component, rows, serial.data()), 0);
      EXPECT_EQ(single.Bands(), 1);
      EXPECT_EQ(banded, serial);
      // Anchors both reads to known numbers, as they could agree and still be wrong. Row 700000
      // holds 700000 in R, -700000 (which is 1 - rows) in the first element of P, and 700000 %
      // 1000 = 0 in the second.
      EXPECT_EQ(serial[rows - 1], column.repeat == 1 ? rows - 1 : component == 0 ? 1 - rows : 0);
    }
  }
  ffclos(handle, &status);
}

// Another file of the same layout renamed over the reader's file: the row
// ranges still read the file the reader has open.
TEST(Tables, RowRangesReadTheReadersFileWhenAnotherIsRenamedOverIt) {
  TempDir dir;
  const long rows = 700001;
  const std::string path = WriteLongTable(dir, rows);
  const std::string other = dir.File("other.fits");
  // Row r holds 700001 - r here. As the number of rows is odd, that never equals r, so each row
  // tells which file it was read from.
  std::vector<double> reversed(rows), pairs(2 * rows, 5.0);
  for (long r = 0; r < rows; ++r)
    reversed[r] = static_cast<double>(rows - r);
  FitsWriter writer(other);
  writer.Image(8, {});
  WriteTable(writer, BINARY_TBL, {{"R", "1E", {}, reversed}, {"P", "2E", {}, pairs}}, rows, "L");

  fitsfile* handle = nullptr;
  int status = 0;
  ASSERT_EQ(ffopen(&handle, path.c_str(), READONLY, &status), 0);
  ffmahd(handle, 2, nullptr, &status);
  // Comes after the open on purpose: the handle keeps the old file while the path now leads to the
  // new one. A range that opened the path again would find 700001 in row 0 instead of 0.
  std::filesystem::rename(other, path);
  std::vector<float> banded(rows);
  TableColumnReader bands(handle, 4, 1 << 16);
  ASSERT_EQ(bands.Read(TableColumnReader::Column{1, TFLOAT, 1}, 0, rows, banded.data()), 0);
  EXPECT_EQ(bands.Bands(), 4);
  // The step samples 71 rows spread over the whole table and ends at 698110, so the last row is
  // checked on its own below.
  for (long r = 0; r < rows; r += 9973)
    ASSERT_EQ(banded[r], static_cast<float>(r)) << "row " << r;
  EXPECT_EQ(banded[rows - 1], static_cast<float>(rows - 1));
  ffclos(handle, &status);
}

TEST(Tables, ATableCutShortIsRefusedWithTheReportOfAnImageCutShort) {
  TempDir dir;
  const std::string path = WriteLongTable(dir, 300000);
  // Taken from the whole file, for both cuts below are made at half of it.
  const long long size = static_cast<long long>(std::filesystem::file_size(path));
  const DBOptionsAttributes options = Options(true, false);
  // Cut before the open: the scan still names the columns, the read refuses them.
  {
    const std::string cut = dir.File("cut.fits");
    std::filesystem::copy_file(path, cut);
    // A row takes 12 bytes, 3.6 million in all, so half the file loses rows but keeps the header
    // with the column names.
    fixture::Truncate(cut, size / 2);
    avtFITSFileFormat reader(cut.c_str(), &options);
    EXPECT_EQ(Publish(reader).curves, (std::vector<std::string>{"L/R", "L/P[0]", "L/P[1]"}));
    // Capturing begins after the scan, so the text holds what the read reports and nothing from
    // the open.
    testing::internal::CaptureStderr();
    // A try block instead of EXPECT_THROW, because the exception's message is checked as well.
    try {
      vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh("L/R"));
      ADD_FAILURE() << "a cut table was read";
    } catch (const InvalidVariableException& e) {
      EXPECT_EQ(e.Message(), "Invalid variable \"L/R\".");
    }
    // The wording comes from CFITSIO itself, so the test doesn't depend on how a version of the
    // library phrases the status.
    char text[FLEN_STATUS];
    ffgerr(END_OF_FILE, text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nFITSIO status = " + std::to_string(END_OF_FILE) + ": " + text +
                  "\nThe table declares more data than the file holds.\n");
  }
  // Cut after the scan: the open knew the whole file, the read finds the cut.
  avtFITSFileFormat reader(path.c_str(), &options);
  // Run for its scan alone: the reader must have seen the file at full length before it is cut.
  Publish(reader);
  fixture::Truncate(path, size / 2);
  testing::internal::CaptureStderr();
  EXPECT_THROW(vtkSmartPointer<vtkDataArray>::Take(reader.GetVar("L/P[1]")),
               InvalidVariableException);
  // Looks only for the start of the report, so it doesn't tie the test to one status for a cut
  // made after the scan.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("FITSIO status = "), std::string::npos);
}

// A header may declare far more rows than the file holds, even more than one
// array can index: the read says what is wrong before it refuses.
TEST(Tables, RowsPastTheFilesEndAreToldSoWhateverTheirCount) {
  // The first count is just too large for the file. The others don't fit 32 bits: cut down to
  // them, 2^31 + 5 would turn negative and 2^40 would become 0, which could pass for an empty
  // table.
  for (const long long rows : {3000LL, (1LL << 31) + 5, 1LL << 40}) {
    SCOPED_TRACE(rows);
    TempDir dir;
    const std::string path = dir.File("rows.fits");
    {
      FitsWriter writer(path);
      writer.Image(8, {});
      WriteTable(writer, BINARY_TBL, {{"FLUX", "1E", {}, {1, 2, 3}}}, 3, "BIG");
    }
    const std::string bytes = fixture::ReadFile(path);
    // The search starts at the extension so that it finds the table's own row count.
    const size_t card = bytes.find("NAXIS2  = ", bytes.find("XTENSION"));
    ASSERT_NE(card, std::string::npos);
    char field[21];
    // The card's first 10 characters are the keyword and its equals sign; the number fills the
    // next 20, right-aligned, as FITS fixes it. The array has one more place for the terminator,
    // and the patch keeps the card's length.
    std::snprintf(field, sizeof field, "%20lld", rows);
    fixture::Patch(path, static_cast<long long>(card) + 10, field);
    // Even the smallest count, 3000 rows of 4 bytes, needs 12000 bytes, so in each round the
    // declared rows run past the end.
    ASSERT_LT(std::filesystem::file_size(path), 10000u);

    const DBOptionsAttributes options = Options(true, false);
    avtFITSFileFormat reader(path.c_str(), &options);
    // The scan goes by the header and still offers the curve; only the read meets the missing
    // rows.
    EXPECT_EQ(Publish(reader).curves, (std::vector<std::string>{"BIG/FLUX"}));
    testing::internal::CaptureStderr();
    try {
      vtkSmartPointer<vtkDataArray>::Take(reader.GetVar("BIG/FLUX"));
      ADD_FAILURE() << "rows beyond the file were read";
    } catch (const InvalidVariableException& e) {
      EXPECT_EQ(e.Message(), "Invalid variable \"BIG/FLUX\".");
    }
    char text[FLEN_STATUS];
    ffgerr(END_OF_FILE, text);
    // The same report for each of the three counts, so an enormous one gets no different
    // explanation from one slightly too large.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nFITSIO status = " + std::to_string(END_OF_FILE) + ": " + text +
                  "\nThe table declares more data than the file holds.\n");
  }
}

} // namespace

// Tables and catalogs against bare CFITSIO column reads of the same data.
#include "TableBench.h"

#include "BenchFiles.h"
#include "CopyLimit.h"
#include "PairedTimes.h"

#include <CelestialConversion.h>
#include <DBOptionsAttributes.h>
#include <TableColumnReader.h>
#include <avtDatabaseMetaData.h>
#include <avtFITSFileFormat.h>

#include <benchmark/benchmark.h>
#include <fitsio.h>
#include <vtkDataArray.h>
#include <vtkDataSet.h>
#include <vtkSmartPointer.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Each benchmark asks a path function for its FITS file, opens the readers or CFITSIO handles it
// compares, and only then hands its contenders to PairedTimes::Run. The path functions write a
// file on the first request and keep its path in a static, so writing, opening and the metadata
// pass stay out of the timings, except in the scan benchmark, which times opening and metadata.
// TableGoals refers to results by benchmark name and contender label, so those strings must agree.
// This row count sizes the large files and also the buffers and checks that go with them.
const LONGLONG tableRows = 10000000;

// Once a status is above zero, most CFITSIO calls return at once and leave it unchanged. Callers
// can therefore run a chain of calls on one status and test it here at the end, and the message
// still describes the first failure.
void Check(int status, const std::string& what) {
  if (status == 0)
    return;
  char text[FLEN_STATUS];
  ffgerr(status, text);
  throw std::runtime_error("benchmark table: " + what + ": " + text);
}

// Big-endian bytes of a value, as a FITS table holds it.
template <typename T>
void PutBigEndian(T value, unsigned char* to) {
  // Reversing the bytes gives big-endian order on a little-endian host: the float 1.0 lies in
  // memory as 00 00 80 3F and goes out as 3F 80 00 00. The target is written byte by byte, so it
  // needs no alignment.
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  for (size_t i = 0; i < sizeof(T); ++i)
    to[i] = bytes[sizeof(T) - 1 - i];
}

// A binary table of `rows` rows whose column k (from 0) has the form
// forms[k]; row r, column k holds value(r, k). Rows go in as raw bytes, a
// block at a time, so that writing 800 MB takes seconds.
void WriteTable(const std::string& path, const std::vector<std::string>& names,
                const std::vector<std::string>& forms, LONGLONG rows,
                double (*value)(LONGLONG, size_t)) {
  int status = 0;
  fitsfile* file = nullptr;
  // This call takes the path as a plain file name, without CFITSIO's extended syntax for brackets
  // and the like.
  ffdkinit(&file, path.c_str(), &status);
  ffcrim(file, BYTE_IMG, 0, nullptr, &status);
  std::vector<char*> ttype, tform;
  size_t rowBytes = 0;
  for (size_t k = 0; k < names.size(); ++k) {
    ttype.push_back(const_cast<char*>(names[k].c_str()));
    tform.push_back(const_cast<char*>(forms[k].c_str()));
    // Any form other than "1D" counts as a 4-byte float, here and in the packing loop below, so a
    // new form has to be added in both places. The catalog's 1D, 1D, 1E give a row of 20 bytes.
    rowBytes += forms[k] == "1D" ? 8 : 4;
  }
  // The extension name "T" is what the benchmarks later ask for, as "T" for the mesh and "T/C1"
  // for a column.
  ffcrtb(file, BINARY_TBL, rows, static_cast<int>(names.size()), ttype.data(), tform.data(),
         nullptr, "T", &status);
  const LONGLONG block = 65536;
  std::vector<unsigned char> bytes(static_cast<size_t>(block) * rowBytes);
  for (LONGLONG first = 0; first < rows && status == 0; first += block) {
    // The last block is usually short: 10,000,000 rows make 152 full blocks of 65,536 and one of
    // 38,528. The buffer is sized for a full block and reused.
    const LONGLONG n = std::min(block, rows - first);
    unsigned char* at = bytes.data();
    for (LONGLONG r = first; r < first + n; ++r)
      for (size_t k = 0; k < names.size(); ++k) {
        if (forms[k] == "1D") {
          PutBigEndian(value(r, k), at);
          at += 8;
        } else {
          PutBigEndian(static_cast<float>(value(r, k)), at);
          at += 4;
        }
      }
    // CFITSIO counts rows and bytes from 1, hence first + 1. The bytes run on from one row into
    // the next and are stored without conversion, which is why they had to be packed in big-endian
    // order.
    ffptbb(file, first + 1, 1, static_cast<LONGLONG>(n * rowBytes), bytes.data(), &status);
  }
  // The file is closed before the status is tested, so a failed write does not leave the handle
  // open when Check throws.
  ffclos(file, &status);
  Check(status, path);
}

// Values are whole numbers from 0 to 65535, which a float holds exactly. Row 1 gives 31153 in
// column 0, and in column 1 it gives 31153 + 40503 - 65536 = 6120. The 64-bit product stays far
// from overflow at ten million rows.
double Noise(LONGLONG row, size_t column) {
  return static_cast<double>((row * 2654435761LL + static_cast<LONGLONG>(column) * 40503) % 65536);
}

// Positions within a degree of (150, 2), so that every row is placed.
double Position(LONGLONG row, size_t column) {
  // Both fractions lie in [0, 1), so the first column falls in [149, 151) and the second in [1,
  // 3). Row 0 gives (149, 1). Further columns take their values from Noise.
  const double u = static_cast<double>((row * 2654435761LL) % 1000003) / 1000003.0;
  const double v = static_cast<double>((row * 40503LL) % 999983) / 999983.0;
  return column == 0 ? 149.0 + 2.0 * u : column == 1 ? 1.0 + 2.0 * v : Noise(row, column);
}

// The caller owns the static path, and an empty one means that the file has not been written yet.
// The returned reference is to that same string, so it stays valid for the whole run.
const std::string& Table(std::string& path, const char* name, size_t columns) {
  if (path.empty()) {
    std::vector<std::string> names, forms;
    for (size_t k = 0; k < columns; ++k) {
      names.push_back("C" + std::to_string(k + 1));
      forms.push_back("1E");
    }
    path = BenchFiles::Instance().PathOf(name);
    WriteTable(path, names, forms, tableRows, Noise);
  }
  return path;
}

const std::string& OneColumnTable() {
  static std::string path;
  return Table(path, "table1x10M.fits", 1);
}

// A row here is 80 bytes, of which one column is 4, so reading C1 has to step over the other 76
// bytes of each row. In the one-column table the same values lie next to each other.
const std::string& TwentyColumnTable() {
  static std::string path;
  return Table(path, "table20x10M.fits", 20);
}

const std::string& Catalog() {
  static std::string path;
  if (path.empty()) {
    path = BenchFiles::Instance().PathOf("catalog10M.fits");
    WriteTable(path, {"RA", "DEC", "FLUX"}, {"1D", "1D", "1E"}, tableRows, Position);
  }
  return path;
}

// The same rows as galactic positions, about (150, 2) in galactic.
const std::string& GalacticCatalog() {
  static std::string path;
  if (path.empty()) {
    path = BenchFiles::Instance().PathOf("galactic10M.fits");
    WriteTable(path, {"GLON", "GLAT", "FLUX"}, {"1D", "1D", "1E"}, tableRows, Position);
  }
  return path;
}

// 200 tables of 12 columns and 100 rows each, behind an empty primary.
const std::string& ManyTables() {
  static std::string path;
  if (path.empty()) {
    path = BenchFiles::Instance().PathOf("tables200.fits");
    int status = 0;
    fitsfile* file = nullptr;
    ffdkinit(&file, path.c_str(), &status);
    ffcrim(file, BYTE_IMG, 0, nullptr, &status);
    std::vector<std::string> names;
    std::vector<char*> ttype, tform, tunit;
    for (int k = 0; k < 12; ++k)
      names.push_back("COLUMN" + std::to_string(k + 1));
    for (int k = 0; k < 12; ++k) {
      ttype.push_back(const_cast<char*>(names[static_cast<size_t>(k)].c_str()));
      // Columns 1, 4, 7 and 10 are doubles and the others floats. CFITSIO converts the double
      // values to the column's type when ffpcld writes them.
      tform.push_back(const_cast<char*>(k % 3 == 0 ? "1D" : "1E"));
      tunit.push_back(const_cast<char*>("adu"));
    }
    std::vector<double> values(100, 1.5);
    for (int t = 0; t < 200; ++t) {
      const std::string extName = "T" + std::to_string(t);
      ffcrtb(file, BINARY_TBL, 100, 12, ttype.data(), tform.data(), tunit.data(), extName.c_str(),
             &status);
      for (int k = 1; k <= 12; ++k)
        ffpcld(file, k, 1, 1, 100, values.data(), &status);
    }
    ffclos(file, &status);
    Check(status, path);
  }
  return path;
}

// An empty sky reference is passed on as it is; only the galactic benchmark supplies one.
DBOptionsAttributes Options(bool tables, bool world, const std::string& skyReference = "") {
  DBOptionsAttributes options;
  options.SetString("Tables", tables ? "Read" : "Listed");
  options.SetString("Coordinates", world ? "World" : "Pixel");
  options.SetString("Sky reference", skyReference);
  return options;
}

// A reader with its file open and scanned, so that the timed calls are reads.
std::unique_ptr<avtFITSFileFormat> OpenReader(const std::string& path, bool world,
                                              const std::string& skyReference = "") {
  const DBOptionsAttributes options = Options(true, world, skyReference);
  auto reader = std::make_unique<avtFITSFileFormat>(path.c_str(), &options);
  avtDatabaseMetaData md;
  reader->FillDatabaseMetaData(&md);
  return reader;
}

fitsfile* OpenTable(const std::string& path) {
  int status = 0, hduType = 0;
  fitsfile* file = nullptr;
  ffdkopn(&file, path.c_str(), READONLY, &status);
  // HDU 2 is the table, since the writers put an empty primary first. The caller has to close the
  // handle that is returned.
  ffmahd(file, 2, &hduType, &status);
  Check(status, path);
  return file;
}

// One ffgcv of the whole column into fresh plain memory, as a program would.
template <typename T>
void SerialColumn(fitsfile* file, int column, int type) {
  // The memory is allocated inside the timed call and left uninitialised, so the read pays for
  // touching new pages, as a fresh array from the plug-in would.
  std::unique_ptr<T[]> values(new T[tableRows]);
  int status = 0, anyNull = 0;
  // A nonzero null value makes CFITSIO look for nulls and replace them; zero would turn that check
  // off and make the serial read do less work. The type argument has to match T, since the buffer
  // is passed untyped.
  T nullValue = -1;
  ffgcv(file, type, column, 1, 1, tableRows, &nullValue, values.get(), &anyNull, &status);
  Check(status, "serial column read");
  benchmark::DoNotOptimize(values.get());
}

void BM_PairColumnRead(benchmark::State& state, const std::string& (*which)()) {
  // The file is written here, before any contender runs, if this is the first benchmark to need
  // it.
  const std::string& path = which();
  const auto reader = OpenReader(path, false);
  fitsfile* file = OpenTable(path);
  const CopyLimit copy(tableRows);
  PairedTimes::Run(state, {{"plug-in",
                            [&] {
                              // Take adopts the reference that GetVar hands over without adding
                              // one, so the array is released at the end of each turn and ten
                              // million floats do not pile up per turn.
                              const auto values =
                                  vtkSmartPointer<vtkDataArray>::Take(reader->GetVar("T/C1"));
                              benchmark::DoNotOptimize(values.GetPointer());
                            }},
                           {"vs_serial", [&] { SerialColumn<float>(file, 1, TFLOAT); }},
                           {"vs_limit", copy}});
  int status = 0;
  ffclos(file, &status);
}

void Scan(const std::string& path, bool tables) {
  const DBOptionsAttributes options = Options(tables, false);
  avtFITSFileFormat reader(path.c_str(), &options);
  avtDatabaseMetaData md;
  reader.FillDatabaseMetaData(&md);
  // A scan that skipped columns would look fast, so the "Read" case must show 200 x 12 = 2400
  // curves. The "Listed" case is not checked.
  if (tables && md.GetNumCurves() != 200 * 12)
    throw std::runtime_error("the scan did not publish every column");
}

void BM_PairScan200TablesReadVsListed(benchmark::State& state) {
  const std::string& path = ManyTables();
  PairedTimes::Run(state,
                   {{"read", [&] { Scan(path, true); }}, {"ratio", [&] { Scan(path, false); }}});
}

// The catalog's two position columns as the plug-in reads them, on the same
// pool into fresh memory: the least a point mesh can cost.
void PositionColumns(fitsfile* file) {
  std::unique_ptr<double[]> lon(new double[tableRows]), lat(new double[tableRows]);
  TableColumnReader reader(file);
  // The columns are read one after the other, each in full, and any nonzero return ends the
  // benchmark.
  for (const int column : {1, 2})
    if (reader.Read(TableColumnReader::Column{column, TDOUBLE, 1}, 0, tableRows,
                    column == 1 ? lon.get() : lat.get()) != 0)
      throw std::runtime_error("position columns could not be read");
  benchmark::DoNotOptimize(lon.get());
  benchmark::DoNotOptimize(lat.get());
}

void BM_PairCatalogMeshVsPositionColumns(benchmark::State& state) {
  const std::string& path = Catalog();
  const auto reader = OpenReader(path, true);
  fitsfile* file = OpenTable(path);
  PairedTimes::Run(state, {{"GetMesh",
                            [&] {
                              const auto mesh =
                                  vtkSmartPointer<vtkDataSet>::Take(reader->GetMesh("T"));
                              // A mesh with fewer points would have done less work than the column
                              // reads it is compared with, so the ratio would mean nothing.
                              if (mesh->GetNumberOfPoints() != tableRows)
                                throw std::runtime_error("the point mesh lost rows");
                            }},
                           {"vs_columns", [&] { PositionColumns(file); }},
                           {"vs_serial", [&] {
                              SerialColumn<double>(file, 1, TDOUBLE);
                              SerialColumn<double>(file, 2, TDOUBLE);
                            }}});
  int status = 0;
  ffclos(file, &status);
}

// The galactic catalog in an equatorial frame about its middle: each row is
// converted before it is placed.
void BM_PairGalacticCatalogMeshVsPositionColumns(benchmark::State& state) {
  const std::string& path = GalacticCatalog();
  double ra = 150.0, dec = 2.0;
  // Convert changes both arguments in place, so from here on they hold the equatorial position of
  // the catalog's middle, galactic (150, 2).
  CelestialConversion::Between("galactic", "equatorial")->Convert(ra, dec);
  char reference[64];
  // Seventeen significant digits are enough to get the same double back from the text.
  std::snprintf(reference, sizeof reference, "%.17g,%.17g", ra, dec);
  const auto reader = OpenReader(path, true, reference);
  // This reader works on the equatorial catalog, whose rows have the same numbers, so the two
  // meshes differ in the conversion and not in row count or file layout.
  const auto equatorial = OpenReader(Catalog(), true);
  fitsfile* file = OpenTable(path);
  const auto mesh = [](avtFITSFileFormat& from) {
    const auto points = vtkSmartPointer<vtkDataSet>::Take(from.GetMesh("T"));
    if (points->GetNumberOfPoints() != tableRows)
      throw std::runtime_error("the point mesh lost rows");
  };
  PairedTimes::Run(state, {{"GetMesh", [&] { mesh(*reader); }},
                           {"vs_columns", [&] { PositionColumns(file); }},
                           {"vs_equatorial", [&] { mesh(*equatorial); }}});
  int status = 0;
  ffclos(file, &status);
}

void Timed(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

// The path function is passed, not called, so registration writes no file. The second argument
// becomes part of the benchmark's name, as in "BM_PairColumnRead/OneColumn10M".
BENCHMARK_CAPTURE(BM_PairColumnRead, OneColumn10M, OneColumnTable)->Apply(Timed);
BENCHMARK_CAPTURE(BM_PairColumnRead, TwentyColumns10M, TwentyColumnTable)->Apply(Timed);
BENCHMARK(BM_PairScan200TablesReadVsListed)->Apply(Timed);
BENCHMARK(BM_PairCatalogMeshVsPositionColumns)->Apply(Timed);
BENCHMARK(BM_PairGalacticCatalogMeshVsPositionColumns)->Apply(Timed);

} // namespace

// Each entry holds a description, the registered benchmark name, the contender label that names
// the counter, and the figure to compare it with. Renaming a benchmark, a capture or a label means
// changing it here too. For vs_serial, 0.3 stands for a plug-in read taking 30% of the serial
// time.
std::vector<GoalReporter::Goal> TableGoals() {
  return {{"GetVar float column, 1-column table of 10M rows / one serial ffgcv",
           "BM_PairColumnRead/OneColumn10M", "vs_serial", 0.3},
          {"GetVar float column, 20-column table of 10M rows / one serial ffgcv",
           "BM_PairColumnRead/TwentyColumns10M", "vs_serial", 0.3},
          {"FillDatabaseMetaData 200 tables, \"Read\" / \"Listed\"",
           "BM_PairScan200TablesReadVsListed", "ratio", 1.2},
          {"GetMesh 10M-row catalog / reading its two position columns",
           "BM_PairCatalogMeshVsPositionColumns", "vs_columns", 2.0}};
}

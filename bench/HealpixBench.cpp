// HEALPix maps: the mesh of an NSIDE 1024 map on the sphere with its first
// column, beside the same workers writing its points.
#include "HealpixBench.h"

#include "PairedTimes.h"

#include <DBOptionsAttributes.h>
#include <FITSReadOptions.h>
#include <avtDatabaseMetaData.h>
#include <avtFITSFileFormat.h>

#include <benchmark/benchmark.h>
#include <fitsio.h>
#include <vtkDataArray.h>
#include <vtkDataSet.h>
#include <vtkDoubleArray.h>
#include <vtkSMPTools.h>
#include <vtkSmartPointer.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr long nside = 1024;
constexpr std::int64_t pixels = 12 * std::int64_t{nside} * nside;
// As healpy writes a map: 1024 pixels a row.
constexpr long perRow = 1024;

// NSIDE 1024 in RING order, pixel p holding p, written on first use into a
// folder removed at exit.
class MapFile {
public:
  static const std::string& Path() {
    static MapFile file;
    return file.path;
  }
  ~MapFile() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

private:
  MapFile() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tolmar-healpix-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      throw std::runtime_error("cannot make a folder for the benchmark file");
    folder = pattern;
    path = folder + "/map.fits";
    fitsfile* file = nullptr;
    int status = 0;
    char type[] = "SIGNAL", form[] = "1024E";
    char* types[] = {type};
    char* forms[] = {form};
    ffinit(&file, path.c_str(), &status);
    ffcrim(file, BYTE_IMG, 0, nullptr, &status);
    ffcrtb(file, BINARY_TBL, pixels / perRow, 1, types, forms, nullptr, "MAP", &status);
    ffpkys(file, "PIXTYPE", "HEALPIX", nullptr, &status);
    ffpkys(file, "ORDERING", "RING", nullptr, &status);
    ffpkyj(file, "NSIDE", nside, nullptr, &status);
    ffpkys(file, "INDXSCHM", "IMPLICIT", nullptr, &status);
    ffpkys(file, "COORDSYS", "G", nullptr, &status);
    std::vector<float> row(perRow);
    for (std::int64_t r = 0; r < pixels / perRow && status == 0; ++r) {
      for (long k = 0; k < perRow; ++k)
        row[static_cast<size_t>(k)] = static_cast<float>(r * perRow + k);
      ffpcle(file, 1, r + 1, 1, perRow, row.data(), &status);
    }
    ffclos(file, &status);
    if (status != 0)
      throw std::runtime_error("cannot write " + path);
  }
  std::string folder, path;
};

// A reader of the map on the sphere, its file scanned, so that the timed
// calls are the mesh and its variable.
struct MapReader {
  MapReader() : options(Options()), reader(MapFile::Path().c_str(), &options) {
    avtDatabaseMetaData md;
    reader.FillDatabaseMetaData(&md);
  }
  static DBOptionsAttributes Options() {
    DBOptionsAttributes options = FITSReadOptions::Declared();
    options.SetString("Tables", "Read");
    options.SetString("Sky frame", "Sphere");
    return options;
  }
  void MeshAndColumn() {
    const auto mesh = vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh("MAP"));
    const auto values = vtkSmartPointer<vtkDataArray>::Take(reader.GetVar("MAP/map/SIGNAL"));
    if (mesh->GetNumberOfCells() != pixels || values->GetNumberOfTuples() != pixels)
      throw std::runtime_error("the map mesh lacks pixels");
    benchmark::DoNotOptimize(mesh.Get());
    benchmark::DoNotOptimize(values.Get());
  }
  DBOptionsAttributes options;
  avtFITSFileFormat reader;
};

// The least the mesh costs: its four points per pixel, new, written by the
// same workers.
void WriteMapPoints() {
  auto points = vtkSmartPointer<vtkDoubleArray>::New();
  points->SetNumberOfComponents(3);
  points->SetNumberOfTuples(4 * pixels);
  double* to = points->GetPointer(0);
  vtkSMPTools::For(0, pixels, 16384, [&](vtkIdType begin, vtkIdType end) {
    for (vtkIdType p = begin; p < end; ++p)
      for (int k = 0; k < 12; ++k)
        to[12 * p + k] = static_cast<double>(p);
  });
  benchmark::DoNotOptimize(to);
}

void BM_PairHealpixMesh(benchmark::State& state) {
  MapReader reader;
  const std::vector<double> seconds = PairedTimes::Run(
      state, {{"plug-in", [&] { reader.MeshAndColumn(); }}, {"vs_points", WriteMapPoints}});
  state.counters["plug-in_s"] = seconds[0];
  state.counters["points_s"] = seconds[1];
}

BENCHMARK(BM_PairHealpixMesh)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Iterations(2);

} // namespace

std::vector<GoalReporter::Goal> HealpixGoals() {
  return {{"HEALPix GetMesh + GetVar NSIDE 1024 on the sphere / workers writing its points",
           "BM_PairHealpixMesh", "vs_points", 3.0}};
}

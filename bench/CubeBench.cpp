// Cubes: blocked reads beside the same workers reading the same bytes, and a
// cube's world mesh beside the same workers writing its points.
#include "CubeBench.h"

#include "PageCache.h"
#include "PairedTimes.h"
#include "PeakMemory.h"

#include <BlockGrid.h>
#include <BlockReader.h>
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

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// 4 GiB of floats: 2048 x 2048 x 256.
constexpr long cubeSide = 2048, cubePlanes = 256;
// The sky cube of the world mesh: 1024 x 1024 x 64, SIN.
constexpr long skySide = 1024, skyPlanes = 64;
constexpr std::int64_t skyNodes = std::int64_t{skySide + 1} * (skySide + 1) * (skyPlanes + 1);

void Check(int status, const std::string& what) {
  if (status != 0)
    throw std::runtime_error("cannot write " + what);
}

// The files, written on first use into a folder removed at exit.
class CubeFiles {
public:
  static CubeFiles& Instance() {
    static CubeFiles files;
    return files;
  }
  ~CubeFiles() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  // BITPIX -32, 2048 x 2048 x 256, every pixel 0.25 but every 97th NaN.
  const std::string& FloatCube() {
    if (floatCube.empty()) {
      const std::string path = folder + "/cube.fits";
      fitsfile* file = nullptr;
      int status = 0;
      long axes[3] = {cubeSide, cubeSide, cubePlanes};
      ffinit(&file, path.c_str(), &status);
      ffcrim(file, FLOAT_IMG, 3, axes, &status);
      std::vector<float> plane(static_cast<size_t>(cubeSide * cubeSide), 0.25f);
      for (size_t i = 0; i < plane.size(); i += 97)
        plane[i] = std::nanf("");
      for (long z = 0; z < cubePlanes && status == 0; ++z)
        ffppre(file, 0, 1 + z * static_cast<LONGLONG>(plane.size()),
               static_cast<LONGLONG>(plane.size()), plane.data(), &status);
      ffclos(file, &status);
      Check(status, path);
      floatCube = path;
    }
    return floatCube;
  }
  // BITPIX 8, 1024 x 1024 x 64, on the sky through SIN with a velocity axis.
  const std::string& SkyCube() {
    if (skyCube.empty()) {
      const std::string path = folder + "/sky.fits";
      fitsfile* file = nullptr;
      int status = 0;
      long axes[3] = {skySide, skySide, skyPlanes};
      ffinit(&file, path.c_str(), &status);
      ffcrim(file, BYTE_IMG, 3, axes, &status);
      const double angle = 30.0 * M_PI / 180.0;
      ffpkys(file, "CTYPE1", "RA---SIN", nullptr, &status);
      ffpkys(file, "CTYPE2", "DEC--SIN", nullptr, &status);
      ffpkys(file, "CTYPE3", "VRAD", nullptr, &status);
      ffpkys(file, "CUNIT3", "m/s", nullptr, &status);
      const std::pair<const char*, double> numbers[] = {
          {"CRVAL1", 150.0},           {"CRVAL2", 2.2},
          {"CRVAL3", 1000.0},          {"CRPIX1", 512.5},
          {"CRPIX2", 512.5},           {"CRPIX3", 1.0},
          {"CDELT1", -1e-4},           {"CDELT2", 1e-4},
          {"CDELT3", 2000.0},          {"PC1_1", std::cos(angle)},
          {"PC1_2", -std::sin(angle)}, {"PC2_1", std::sin(angle)},
          {"PC2_2", std::cos(angle)}};
      for (const auto& [name, value] : numbers)
        ffpkyd(file, name, value, -15, nullptr, &status);
      unsigned char zero = 0;
      ffpprb(file, 0, static_cast<LONGLONG>(skySide) * skySide * skyPlanes, 1, &zero, &status);
      ffclos(file, &status);
      Check(status, path);
      skyCube = path;
    }
    return skyCube;
  }

private:
  CubeFiles() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tolmar-cube-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      throw std::runtime_error("cannot make a folder for the benchmark files");
    folder = pattern;
  }
  std::string folder, floatCube, skyCube;
};

DBOptionsAttributes Options(const char* resolution, bool world) {
  DBOptionsAttributes options = FITSReadOptions::Declared();
  options.SetString("Resolution", resolution);
  options.SetEnum("Coordinates", world ? 1 : 0);
  return options;
}

// A reader with its file scanned, so that the timed calls are reads.
struct CubeReader {
  CubeReader(const std::string& path, const char* resolution, bool world = false)
      : options(Options(resolution, world)), reader(path.c_str(), &options) {
    avtDatabaseMetaData md;
    reader.FillDatabaseMetaData(&md);
  }
  vtkSmartPointer<vtkDataArray> Var() {
    return vtkSmartPointer<vtkDataArray>::Take(reader.GetVar("hdu1"));
  }
  vtkSmartPointer<vtkDataSet> Mesh(const char* name) {
    return vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh(name));
  }
  DBOptionsAttributes options;
  avtFITSFileFormat reader;
};

// The least a read of the file's pixels costs: the same workers, each taking
// its share of the data's bytes from the page cache in 1 MiB requests into a
// buffer of its own, without converting them.
class ReadBytes {
public:
  explicit ReadBytes(const std::string& path)
      : descriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    fitsfile* file = nullptr;
    int status = 0;
    LONGLONG headStart = 0, dataEnd = 0;
    ffdkopn(&file, path.c_str(), READONLY, &status);
    ffghadll(file, &headStart, &dataStart, &dataEnd, &status);
    ffclos(file, &status);
    if (descriptor < 0 || status != 0)
      throw std::runtime_error("cannot open " + path);
    bytes = dataEnd - dataStart;
  }
  ~ReadBytes() { close(descriptor); }
  ReadBytes(const ReadBytes&) = delete;
  ReadBytes& operator=(const ReadBytes&) = delete;

  void operator()() const {
    const std::int64_t request = std::int64_t{1} << 20;
    const std::int64_t requests = (bytes + request - 1) / request;
    vtkSMPTools::For(0, requests, [&](vtkIdType begin, vtkIdType end) {
      std::vector<char> buffer(static_cast<size_t>(request));
      for (vtkIdType r = begin; r < end; ++r) {
        const std::int64_t at = r * request;
        if (pread(descriptor, buffer.data(), static_cast<size_t>(std::min(request, bytes - at)),
                  dataStart + at) <= 0)
          throw std::runtime_error("the read failed");
      }
      benchmark::DoNotOptimize(buffer.data());
    });
  }

private:
  int descriptor;
  LONGLONG dataStart = 0;
  std::int64_t bytes = 0;
};

// What the disk gives one reader at best: the file from its start to its end
// in 1 MiB requests into one buffer.
class SequentialLoop {
public:
  explicit SequentialLoop(const std::string& path)
      : descriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (descriptor < 0)
      throw std::runtime_error("cannot open " + path);
  }
  ~SequentialLoop() { close(descriptor); }
  SequentialLoop(const SequentialLoop&) = delete;
  SequentialLoop& operator=(const SequentialLoop&) = delete;

  void operator()() const {
    std::vector<char> buffer(std::size_t{1} << 20);
    for (off_t at = 0;;) {
      const ssize_t got = pread(descriptor, buffer.data(), buffer.size(), at);
      if (got < 0)
        throw std::runtime_error("the sequential read failed");
      if (got == 0)
        break;
      at += got;
    }
    benchmark::DoNotOptimize(buffer.data());
  }

private:
  int descriptor;
};

// "Resolution" = "4" on the 4 GiB cube: beside the same workers reading its
// bytes, and beside the plug-in's full read of them.
void BM_PairBlockedRead(benchmark::State& state) {
  const std::string& path = CubeFiles::Instance().FloatCube();
  CubeReader blocked(path, "4"), full(path, "Full");
  const ReadBytes bytes(path);
  PairedTimes::Run(state, {{"blocked", [&] { benchmark::DoNotOptimize(blocked.Var().Get()); }},
                           {"vs_bytes", [&] { bytes(); }},
                           {"vs_full", [&] { benchmark::DoNotOptimize(full.Var().Get()); }}});
}

// The same blocked read from the disk, the page cache dropped before each
// turn, beside one sequential read of the file.
void BM_PairColdBlockedRead(benchmark::State& state) {
  const std::string& path = CubeFiles::Instance().FloatCube();
  CubeReader blocked(path, "4");
  const SequentialLoop sequential(path);
  const std::vector<double> seconds =
      PairedTimes::Run(state,
                       {{"blocked", [&] { benchmark::DoNotOptimize(blocked.Var().Get()); }},
                        {"vs_sequential", [&] { sequential(); }}},
                       DropPageCache);
  state.counters["ms_blocked"] = 1e3 * seconds[0];
  state.counters["ms_sequential"] = 1e3 * seconds[1];
}

// Peak resident memory of the blocked read in units of the blocked array; the
// workers' sums and buffers (at most buffers_MiB) are part of the rise.
void BM_PeakMemoryBlockedRead(benchmark::State& state) {
  CubeReader blocked(CubeFiles::Instance().FloatCube(), "4");
  BlockGrid grid({{cubeSide, cubeSide, cubePlanes}}, 1);
  grid.Block({{4, 4, 4}});
  const double array = static_cast<double>(grid.ValueCount()) * sizeof(float);
  const double buffers = static_cast<double>(BlockReader::WorkerBytes(grid));
  double worst = 0.0;
  for (auto _ : state) {
    const double rise = PeakMemory::RiseDuring([&] { blocked.Var(); });
    if (rise < 0) {
      state.SkipWithError("no peak memory from /proc/self");
      break;
    }
    worst = std::max(worst, rise);
  }
  state.counters["peak_MiB"] = worst / (1024.0 * 1024.0);
  state.counters["buffers_MiB"] = buffers / (1024.0 * 1024.0);
  state.counters["peak_per_array"] = worst / array;
}

// The least a curvilinear cube mesh costs: its points array, new, written by
// the same workers row by row.
void WriteCubePoints() {
  auto points = vtkSmartPointer<vtkDoubleArray>::New();
  points->SetNumberOfComponents(3);
  points->SetNumberOfTuples(skyNodes);
  double* to = points->GetPointer(0);
  const std::int64_t rowNodes = skySide + 1, rows = skyNodes / rowNodes;
  vtkSMPTools::For(0, rows, [&](vtkIdType begin, vtkIdType end) {
    for (vtkIdType row = begin; row < end; ++row) {
      double* p = to + 3 * row * rowNodes;
      for (std::int64_t i = 0; i < rowNodes; ++i, p += 3) {
        p[0] = static_cast<double>(i);
        p[1] = static_cast<double>(row);
        p[2] = 0.0;
      }
    }
  });
  benchmark::DoNotOptimize(to);
}

// A SIN cube's world GetMesh, its sky mapped once, beside writing its points.
void BM_PairCubeWorldMesh(benchmark::State& state) {
  CubeReader reader(CubeFiles::Instance().SkyCube(), "Full", true);
  const std::vector<double> seconds = PairedTimes::Run(
      state,
      {{"plug-in", [&] { benchmark::DoNotOptimize(reader.Mesh("image1024x1024x64_hdu1").Get()); }},
       {"vs_points", WriteCubePoints}});
  state.counters["plug-in_s"] = seconds[0];
}

void Repeated(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_PairBlockedRead)->Apply(Repeated);
BENCHMARK(BM_PeakMemoryBlockedRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PairCubeWorldMesh)->Apply(Repeated)->Iterations(2);

} // namespace

void RegisterColdCubeReads() {
  benchmark::RegisterBenchmark("BM_PairColdBlockedRead", BM_PairColdBlockedRead)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
}

std::vector<GoalReporter::Goal> ColdCubeGoals() {
  // At least 0.9 times the sequential rate: at most 1/0.9 of its time.
  return {{"cold GetVar 4 GiB cube, Resolution 4 / one 1 MiB sequential read of the file",
           "BM_PairColdBlockedRead", "vs_sequential", 1.0 / 0.9}};
}

std::vector<GoalReporter::Goal> CubeGoals() {
  return {{"GetVar 4 GiB cube, Resolution 4 / workers reading its bytes", "BM_PairBlockedRead",
           "vs_bytes", 1.5},
          {"GetVar 4 GiB cube, Resolution 4, peak with buffers / its array (64 MiB)",
           "BM_PeakMemoryBlockedRead", "peak_per_array", 1.05},
          {"World GetMesh 1024x1024x64 SIN cube / workers writing its points (1.6 GB)",
           "BM_PairCubeWorldMesh", "vs_points", 1.2}};
}

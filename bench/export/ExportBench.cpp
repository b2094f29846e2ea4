// fitsprobe's export of one 4096 x 4096 float image, run in process as the
// tool runs it, against what the same work needs at least: the plug-in's read
// of the image and one raw write of its bytes into the same folder.
#include "BenchFiles.h"
#include "GoalReporter.h"

#include <EvenGrid.h>
#include <PngEncoder.h>
#include <ProbeOptions.h>
#include <ProbeRunner.h>
#include <XmlGridWriter.h>
#include <avtFITSFileFormat.h>

#include <benchmark/benchmark.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkRectilinearGrid.h>
#include <vtkSMPTools.h>
#include <vtkSmartPointer.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace fs = std::filesystem;

// The tool's summary and progress line stay out of the benchmark's report.
class Silenced {
public:
  Silenced() : savedOut(std::cout.rdbuf(&sink)), savedErr(dup(STDERR_FILENO)) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    close(null);
  }
  ~Silenced() {
    std::cout.rdbuf(savedOut);
    dup2(savedErr, STDERR_FILENO);
    close(savedErr);
  }
  Silenced(const Silenced&) = delete;
  Silenced& operator=(const Silenced&) = delete;

private:
  struct Sink : std::streambuf {
    int overflow(int c) override { return c; }
  } sink;
  std::streambuf* savedOut;
  int savedErr;
};

const fs::path& OutFolder() {
  static const fs::path folder = [] {
    fs::path path = fs::path(BenchFiles::Instance().FloatImage()).parent_path() / "export";
    fs::create_directories(path);
    return path;
  }();
  return folder;
}

void Export(GridCompression compression, bool png) {
  ProbeOptions options;
  options.files = {BenchFiles::Instance().FloatImage()};
  options.exportDir = (OutFolder() / "probe").string();
  options.compression = compression;
  options.png = png;
  options.plugin = TOLMAR_PLUGIN_PATH;
  Silenced quiet;
  if (ProbeRunner(options).Run() != 0)
    throw std::runtime_error("the export failed");
}

// One write of `count` bytes to a fresh file in the export folder.
void RawWrite(const char* bytes, std::size_t count, const std::string& name) {
  const std::string path = (OutFolder() / name).string();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  while (fd >= 0 && count > 0) {
    const ssize_t written = write(fd, bytes, count);
    if (written <= 0)
      break;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  if (fd < 0 || close(fd) != 0 || count != 0)
    throw std::runtime_error("the raw write failed");
}

// The plug-in's read of the image, as the export makes it, and one write of its bytes.
void ReadAndWrite() {
  avtFITSFileFormat reader(BenchFiles::Instance().FloatImage().c_str());
  auto values = vtkSmartPointer<vtkDataArray>::Take(reader.GetVar("hdu1"));
  RawWrite(static_cast<const char*>(values->GetVoidPointer(0)),
           static_cast<std::size_t>(values->GetNumberOfValues()) * sizeof(float), "raw.bin");
}

// Every contender once per iteration, in turns that rotate, each into a
// folder emptied beforehand outside the clock. The first is measured; the
// counter is its time over the second's.
void Paired(benchmark::State& state, const std::function<void()>& measured,
            const std::function<void()>& limit, const char* counter = "vs_read_write") {
  using Clock = std::chrono::steady_clock;
  const std::function<void()>* contenders[] = {&measured, &limit};
  Clock::duration times[2] = {};
  int first = 0;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      const int c = (first + turn) % 2;
      fs::remove_all(OutFolder());
      fs::create_directories(OutFolder());
      const auto start = Clock::now();
      (*contenders[c])();
      times[c] += Clock::now() - start;
    }
    first = 1 - first;
  }
  state.counters[counter] = std::chrono::duration<double>(times[0]).count() /
                            std::chrono::duration<double>(times[1]).count();
}

void BM_Export(benchmark::State& state, GridCompression compression, bool png) {
  BenchFiles::Instance().FloatImage();
  Paired(
      state, [&] { Export(compression, png); }, ReadAndWrite);
}

// The encoder alone on the levels of a 4096 x 4096 preview: a sky of noise
// with flat runs, beside one raw write of those bytes.
void BM_EncodePng(benchmark::State& state) {
  std::vector<unsigned char> levels(4096 * 4096);
  unsigned seed = 12345;
  for (unsigned char& level : levels) {
    seed = seed * 1664525u + 1013904223u;
    level = static_cast<unsigned char>((seed >> 28) < 4 ? 12 : 40 + (seed >> 27));
  }
  const std::string path = (OutFolder() / "levels.png").string();
  Paired(
      state, [&] { PngEncoder::Write(levels.data(), 4096, 4096, 1, path); },
      [&] { RawWrite(reinterpret_cast<const char*>(levels.data()), levels.size(), "levels.raw"); },
      "vs_raw_write");
}

// A 256^3 float cube on a pixel mesh, as the export holds it.
vtkSmartPointer<vtkRectilinearGrid> PixelCube() {
  constexpr int cells = 256;
  auto grid = vtkSmartPointer<vtkRectilinearGrid>::New();
  grid->SetDimensions(cells + 1, cells + 1, cells + 1);
  vtkSmartPointer<vtkFloatArray> axes[3];
  for (auto& axis : axes) {
    axis = vtkSmartPointer<vtkFloatArray>::New();
    axis->SetNumberOfTuples(cells + 1);
    for (int i = 0; i <= cells; ++i)
      axis->SetValue(i, static_cast<float>(i));
  }
  grid->SetXCoordinates(axes[0]);
  grid->SetYCoordinates(axes[1]);
  grid->SetZCoordinates(axes[2]);
  vtkNew<vtkFloatArray> values;
  values->SetName("cube");
  values->SetNumberOfTuples(vtkIdType{cells} * cells * cells);
  for (vtkIdType i = 0; i < values->GetNumberOfTuples(); ++i)
    values->SetValue(i, static_cast<float>(i % 9973));
  grid->GetCellData()->AddArray(values);
  return grid;
}

// The cube written as image data (.vti), or as the rectilinear grid it
// was (.vtr), beside one raw write of its values' bytes.
void BM_WriteCube(benchmark::State& state, bool asImage) {
  static const vtkSmartPointer<vtkRectilinearGrid> grid = PixelCube();
  vtkSmartPointer<vtkDataSet> written = grid;
  if (asImage)
    written = EvenGrid::ImageDataOf(*grid);
  if (!written)
    throw std::runtime_error("the pixel cube is not evenly spaced");
  const XmlGridWriter writer(GridCompression::None);
  const std::string path = (OutFolder() / (asImage ? "cube.vti" : "cube.vtr")).string();
  vtkDataArray* values = grid->GetCellData()->GetArray(0);
  Paired(
      state, [&] { writer.Write(*written, path); },
      [&] {
        RawWrite(static_cast<const char*>(values->GetVoidPointer(0)),
                 static_cast<std::size_t>(values->GetNumberOfValues()) * sizeof(float), "cube.raw");
      },
      "vs_raw_write");
}

void BM_ReadAndWrite(benchmark::State& state) {
  BenchFiles::Instance().FloatImage();
  for (auto _ : state) {
    fs::remove_all(OutFolder());
    fs::create_directories(OutFolder());
    ReadAndWrite();
  }
}

void Timed(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_ReadAndWrite)->Apply(Timed);
BENCHMARK(BM_EncodePng)->Apply(Timed);
BENCHMARK_CAPTURE(BM_WriteCube, Vti256, true)->Apply(Timed);
BENCHMARK_CAPTURE(BM_WriteCube, Vtr256, false)->Apply(Timed);
BENCHMARK_CAPTURE(BM_Export, Float4096, GridCompression::None, false)->Apply(Timed);
BENCHMARK_CAPTURE(BM_Export, Float4096Png, GridCompression::None, true)->Apply(Timed);
BENCHMARK_CAPTURE(BM_Export, Float4096Lz4, GridCompression::Lz4, false)->Apply(Timed);
BENCHMARK_CAPTURE(BM_Export, Float4096Zlib, GridCompression::Zlib, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

int WorkersOption(int& argc, char** argv) {
  int workers = 8;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--workers=", 10) == 0)
      workers = std::atoi(argv[i] + 10);
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  return workers;
}
} // namespace

// --workers=N (default 8) sets VTK's thread pool, which the reads and the writes share.
int main(int argc, char** argv) {
  const int workers = WorkersOption(argc, argv);
  vtkSMPTools::Initialize(std::min(workers, vtkSMPTools::GetEstimatedNumberOfThreads()));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  std::cout << "Workers: " << vtkSMPTools::GetEstimatedNumberOfThreads() << " ("
            << vtkSMPTools::GetBackend() << "), cores: " << std::thread::hardware_concurrency()
            << "\n";
  GoalReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                              : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const bool met = reporter.PrintGoals(
      std::cout, {{"fitsprobe --export 4096x4096 BITPIX -32 / read + raw write",
                   "BM_Export/Float4096", "vs_read_write", 1.5},
                  {"fitsprobe --export --png 4096x4096 BITPIX -32 / read + raw write",
                   "BM_Export/Float4096Png", "vs_read_write", 2.0}});
  std::cout << (met ? "Every goal was met.\n" : "A goal was missed or not run; see above.\n");
  benchmark::Shutdown();
  return 0;
}

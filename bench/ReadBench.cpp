// The data reads and the scan against bare CFITSIO doing the same work.
#include "AstropyReader.h"
#include "BenchFiles.h"
#include "CopyLimit.h"
#include "CubeBench.h"
#include "GoalReporter.h"
#include "HealpixBench.h"
#include "PageCache.h"
#include "PairedTimes.h"
#include "PeakMemory.h"
#include "TableBench.h"
#include "WorldBench.h"

#include <BandReader.h>
#include <HugePageStorage.h>
#include <avtDatabaseMetaData.h>
#include <avtFITSFileFormat.h>

#include <benchmark/benchmark.h>
#include <fitsio.h>
#include <vtkDataArray.h>
#include <vtkDataSet.h>
#include <vtkFloatArray.h>
#include <vtkNew.h>
#include <vtkSMPTools.h>
#include <vtkSmartPointer.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

fitsfile* OpenBare(const std::string& path) {
  int status = 0;
  fitsfile* file = nullptr;
  if (ffdkopn(&file, path.c_str(), READONLY, &status) != 0)
    throw std::runtime_error("cannot open " + path);
  return file;
}

const LONGLONG imageValues = 4096LL * 4096LL;
const LONGLONG colorPlane = 2048LL * 2048LL;

// The plug-in must hand out a new array each time, so the bare read gets a
// fresh plain buffer each time too: both pay for first touching the pages.
// This is one ffgpv of `count` values, the way every read was made before
// reads were split into bands.
void SerialRead(fitsfile* file, int hdu, LONGLONG count) {
  std::unique_ptr<float[]> buffer(new float[count]);
  int status = 0, hduType = 0, anyNull = 0;
  float nullValue = -1.0f;
  ffmahd(file, hdu, &hduType, &status);
  ffgpv(file, TFLOAT, 1, count, &nullValue, buffer.get(), &anyNull, &status);
  if (status != 0)
    throw std::runtime_error("bare read failed");
  benchmark::DoNotOptimize(buffer.get());
}

// One of the four reads users make most: the file, its variable, whether it
// is a color vector, where a bare read finds it and how many values that reads.
struct Read {
  const std::string& path;
  const char* variable;
  bool vector;
  int hdu;
  LONGLONG fileValues;
};

Read FloatRead() {
  return {BenchFiles::Instance().FloatImage(), "hdu1", false, 1, imageValues};
}
Read ShortRead() {
  return {BenchFiles::Instance().ShortImage(), "hdu1", false, 1, imageValues};
}
Read RiceRead() {
  return {BenchFiles::Instance().RiceImage(), "hdu2", false, 2, imageValues};
}
Read ColorRead() {
  return {BenchFiles::Instance().ColorImage(), "hdu1", true, 1, 3 * colorPlane};
}

// A reader with its file open and scanned, so that the timed reads are reads.
std::unique_ptr<avtFITSFileFormat> OpenReader(const Read& read) {
  auto reader = std::make_unique<avtFITSFileFormat>(read.path.c_str());
  reader->GetMesh(read.vector ? "image2048x2048x3" : "image4096x4096")->Delete();
  return reader;
}

vtkSmartPointer<vtkDataArray> Fetch(avtFITSFileFormat& reader, const Read& read) {
  return vtkSmartPointer<vtkDataArray>::Take(read.vector ? reader.GetVectorVar(read.variable)
                                                         : reader.GetVar(read.variable));
}

void PlugInRead(avtFITSFileFormat& reader, const Read& read) {
  benchmark::DoNotOptimize(Fetch(reader, read).GetPointer());
}

void BM_PlugIn(benchmark::State& state, Read (*which)()) {
  const Read read = which();
  const auto reader = OpenReader(read);
  for (auto _ : state)
    PlugInRead(*reader, read);
}

void BM_SerialFfgpv(benchmark::State& state, Read (*which)()) {
  const Read read = which();
  fitsfile* file = OpenBare(read.path);
  for (auto _ : state)
    SerialRead(file, read.hdu, read.fileValues);
  int status = 0;
  ffclos(file, &status);
}

void BM_CopyLimit(benchmark::State& state) {
  const CopyLimit copy(imageValues);
  for (auto _ : state)
    copy();
}

// What the scan must read of every HDU, and nothing more; the number of HDUs.
int WalkHeaders(const std::string& path) {
  fitsfile* file = OpenBare(path);
  int status = 0, hduType = 0, n = 1;
  while (ffmahd(file, n, &hduType, &status) == 0) {
    int keyCount = 0, position = 0;
    ffghps(file, &keyCount, &position, &status);
    if (hduType == IMAGE_HDU) {
      char value[FLEN_VALUE], comment[FLEN_COMMENT], record[FLEN_CARD];
      int keyStatus = 0;
      ffgky(file, TSTRING, "BUNIT", value, comment, &keyStatus);
      keyStatus = 0;
      ffgky(file, TSTRING, "OBJECT", value, comment, &keyStatus);
      for (int k = 1; k <= keyCount; ++k)
        ffgrec(file, k, record, &status);
      int naxis = 0;
      long axes[8] = {0};
      ffgidm(file, &naxis, &status);
      ffgisz(file, std::min(naxis, 8), axes, &status);
    }
    ++n;
  }
  ffcmsg();
  status = 0;
  ffclos(file, &status);
  return n - 1;
}

void BM_BareWalk2000Hdus(benchmark::State& state) {
  const std::string& path = BenchFiles::Instance().ManyImages();
  for (auto _ : state)
    if (WalkHeaders(path) != 2001)
      state.SkipWithError("the walk did not see every HDU");
}

void BM_FillDatabaseMetaData2000Hdus(benchmark::State& state) {
  const std::string& path = BenchFiles::Instance().ManyImages();
  for (auto _ : state) {
    avtFITSFileFormat reader(path.c_str());
    avtDatabaseMetaData md;
    reader.FillDatabaseMetaData(&md);
    if (md.GetNumScalars() != 2000)
      state.SkipWithError("the scan did not publish every image");
  }
}

void BM_GetMesh8192(benchmark::State& state) {
  avtFITSFileFormat reader(BenchFiles::Instance().LargeImage().c_str());
  vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh("image8192x8192"));
  for (auto _ : state) {
    auto mesh = vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh("image8192x8192"));
    benchmark::DoNotOptimize(mesh.GetPointer());
  }
}

// Paired turns (see PairedTimes); cold reads vary with the disk, so with a
// `prepare` each contender's own time is shown too.
void Paired(benchmark::State& state, const PairedTimes::Contenders& contenders,
            const std::function<void()>& prepare = nullptr) {
  const std::vector<double> seconds = PairedTimes::Run(state, contenders, prepare);
  if (prepare)
    for (size_t c = 0; c < contenders.size(); ++c)
      state.counters["ms_" + contenders[c].first] = benchmark::Counter(1e3 * seconds[c]);
}

void BM_PairRead(benchmark::State& state, Read (*which)()) {
  const Read read = which();
  const auto reader = OpenReader(read);
  fitsfile* file = OpenBare(read.path);
  const CopyLimit copy(read.vector ? 4 * colorPlane : imageValues);
  Paired(state, {{"plug-in", [&] { PlugInRead(*reader, read); }},
                 {"vs_serial", [&] { SerialRead(file, read.hdu, read.fileValues); }},
                 {"vs_limit", copy}});
  int status = 0;
  ffclos(file, &status);
}

// What the disk can do at best for a file: one stream reading it whole from
// its start in 1 MiB requests, into fresh memory allocated as the plug-in
// allocates its arrays (the array's size, or the file's if that is larger).
class SequentialLimit {
public:
  SequentialLimit(const std::string& path, LONGLONG arrayValues)
      : descriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat info;
    if (descriptor < 0 || fstat(descriptor, &info) != 0)
      throw std::runtime_error("cannot open " + path);
    bytes = info.st_size;
    values = std::max<LONGLONG>(arrayValues, (bytes + 3) / 4);
  }
  ~SequentialLimit() { close(descriptor); }
  SequentialLimit(const SequentialLimit&) = delete;
  SequentialLimit& operator=(const SequentialLimit&) = delete;

  void operator()() const {
    const off_t request = off_t{1} << 20;
    vtkNew<vtkFloatArray> destination;
    if (!AllocateOnHugePages(destination, static_cast<vtkIdType>(values)))
      destination->SetNumberOfTuples(static_cast<vtkIdType>(values));
    char* to = reinterpret_cast<char*>(destination->GetPointer(0));
    for (off_t at = 0; at < bytes;) {
      const ssize_t got =
          pread(descriptor, to + at, static_cast<size_t>(std::min(request, bytes - at)), at);
      if (got <= 0)
        throw std::runtime_error("the sequential read failed");
      at += got;
    }
    benchmark::DoNotOptimize(to);
  }

private:
  int descriptor;
  off_t bytes = 0;
  LONGLONG values = 0;
};

// Writes back what is dirty, then drops the page cache: the next read comes
// from the disk. Root only.
// The two ways a band can take an uncompressed image's bytes, each followed
// by the same byte swap into fresh memory allocated as the plug-in's arrays,
// on the same workers over the same bands: pread in 256 KiB requests into a
// small buffer (what the direct read does), or a read-only mapping of the
// file (what astropy does). The float image, whose conversion is the swap.
class DirectSource {
public:
  DirectSource(const std::string& path, bool mapped)
      : mapped(mapped), descriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC)),
        edges(BandReader::Edges(imageValues, BandReader::pageOfValues,
                                vtkSMPTools::GetEstimatedNumberOfThreads())) {
    fitsfile* file = OpenBare(path);
    LONGLONG headStart = 0, dataEnd = 0;
    int status = 0;
    ffghadll(file, &headStart, &dataStart, &dataEnd, &status);
    ffclos(file, &status);
    if (descriptor < 0 || status != 0)
      throw std::runtime_error("cannot open " + path);
  }
  ~DirectSource() { close(descriptor); }
  DirectSource(const DirectSource&) = delete;
  DirectSource& operator=(const DirectSource&) = delete;

  void operator()() const {
    vtkNew<vtkFloatArray> destination;
    if (!AllocateOnHugePages(destination, static_cast<vtkIdType>(imageValues)))
      destination->SetNumberOfTuples(static_cast<vtkIdType>(imageValues));
    float* to = destination->GetPointer(0);
    const size_t mappedBytes = static_cast<size_t>(dataStart + 4 * imageValues);
    void* map = mapped ? mmap(nullptr, mappedBytes, PROT_READ, MAP_SHARED, descriptor, 0) : nullptr;
    if (map == MAP_FAILED)
      throw std::runtime_error("cannot map the file");
    const auto* image = static_cast<const unsigned char*>(map) + dataStart;
    vtkSMPTools::For(0, static_cast<vtkIdType>(edges.size()) - 1, 1,
                     [&](vtkIdType begin, vtkIdType end) {
                       for (vtkIdType b = begin; b < end; ++b)
                         mapped ? Swap(image + 4 * edges[b], edges[b + 1] - edges[b], to + edges[b])
                                : ReadBand(edges[b], edges[b + 1], to);
                     });
    if (map)
      munmap(map, mappedBytes);
    benchmark::DoNotOptimize(to);
  }

private:
  static void Swap(const unsigned char* from, std::int64_t count, float* to) {
    for (std::int64_t i = 0; i < count; ++i) {
      std::uint32_t bits;
      std::memcpy(&bits, from + 4 * i, 4);
      bits = __builtin_bswap32(bits);
      std::memcpy(to + i, &bits, 4);
    }
  }

  void ReadBand(std::int64_t first, std::int64_t last, float* to) const {
    const std::int64_t chunk = 65536;
    std::vector<unsigned char> buffer(4 * chunk);
    for (std::int64_t p = first; p < last; p += chunk) {
      const std::int64_t n = std::min(chunk, last - p);
      if (pread(descriptor, buffer.data(), static_cast<size_t>(4 * n), dataStart + 4 * p) != 4 * n)
        throw std::runtime_error("the band's read failed");
      Swap(buffer.data(), n, to + p);
    }
  }

  bool mapped;
  int descriptor;
  LONGLONG dataStart = 0;
  std::vector<std::int64_t> edges;
};

void BM_PairPreadVsMapped(benchmark::State& state, bool cold) {
  const std::string& path = BenchFiles::Instance().FloatImage();
  const DirectSource pread(path, false), mapped(path, true);
  Paired(state, {{"pread", [&] { pread(); }}, {"vs_mapped", [&] { mapped(); }}},
         cold ? std::function<void()>(DropPageCache) : nullptr);
}

// The four reads with the page cache dropped before each contender: beside
// one serial ffgpv, the disk's sequential limit, and astropy where it runs.
void BM_PairColdRead(benchmark::State& state, Read (*which)(), AstropyReader* astropy) {
  const Read read = which();
  const auto reader = OpenReader(read);
  fitsfile* file = OpenBare(read.path);
  const SequentialLimit sequential(read.path, read.vector ? 4 * colorPlane : imageValues);
  std::vector<std::pair<std::string, std::function<void()>>> contenders = {
      {"plug-in", [&] { PlugInRead(*reader, read); }},
      {"vs_serial", [&] { SerialRead(file, read.hdu, read.fileValues); }},
      {"vs_sequential", [&] { sequential(); }}};
  if (astropy->Available())
    contenders.push_back(
        {"vs_astropy", [&] { astropy->Read(read.path, read.hdu - 1, read.vector); }});
  Paired(state, contenders, DropPageCache);
  int status = 0;
  ffclos(file, &status);
}

// A color vector against a float image with as many pixels as the vector has
// values: the same array to fill, from a quarter fewer values in the file.
void BM_PairGetVectorVarVsGetVar(benchmark::State& state) {
  const Read color = ColorRead(), floats = FloatRead();
  const auto colorReader = OpenReader(color), floatReader = OpenReader(floats);
  Paired(state, {{"GetVectorVar", [&] { PlugInRead(*colorReader, color); }},
                 {"ratio", [&] { PlugInRead(*floatReader, floats); }}});
}

void BM_PairScanVsBareWalk(benchmark::State& state) {
  const std::string& path = BenchFiles::Instance().ManyImages();
  Paired(state, {{"scan",
                  [&] {
                    avtFITSFileFormat reader(path.c_str());
                    avtDatabaseMetaData md;
                    reader.FillDatabaseMetaData(&md);
                  }},
                 {"ratio", [&] { WalkHeaders(path); }}});
}

// Peak resident memory during one read, over what was resident before it,
// in units of the array the call returns.
void BM_PeakMemory(benchmark::State& state, Read (*which)()) {
  const Read read = which();
  const auto reader = OpenReader(read);
  const double arrayBytes = (read.vector ? 4.0 * colorPlane : imageValues) * 4.0;
  double worst = 0.0;
  for (auto _ : state) {
    const double rise = PeakMemory::RiseDuring([&] { Fetch(*reader, read); });
    if (rise < 0) {
      state.SkipWithError("no peak memory from /proc/self");
      break;
    }
    worst = std::max(worst, rise);
  }
  state.counters["peak_MiB"] = worst / (1024.0 * 1024.0);
  state.counters["peak_per_array"] = worst / arrayBytes;
}

// Ten repetitions; their minimum is shown too, since other load on the
// machine only ever adds time.
void Timed(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)
      ->Repetitions(10)
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics("min", [](const std::vector<double>& times) {
        return *std::min_element(times.begin(), times.end());
      });
}

BENCHMARK_CAPTURE(BM_PlugIn, GetVarFloat4096, FloatRead)->Apply(Timed);
BENCHMARK_CAPTURE(BM_PlugIn, GetVarShort4096, ShortRead)->Apply(Timed);
BENCHMARK_CAPTURE(BM_PlugIn, GetVarRice4096, RiceRead)->Apply(Timed);
BENCHMARK_CAPTURE(BM_PlugIn, GetVectorVarByte2048, ColorRead)->Apply(Timed);
BENCHMARK_CAPTURE(BM_SerialFfgpv, Float4096, FloatRead)->Apply(Timed);
BENCHMARK_CAPTURE(BM_SerialFfgpv, Short4096, ShortRead)->Apply(Timed);
BENCHMARK_CAPTURE(BM_SerialFfgpv, Rice4096, RiceRead)->Apply(Timed);
BENCHMARK_CAPTURE(BM_SerialFfgpv, Byte2048x3, ColorRead)->Apply(Timed);
BENCHMARK(BM_CopyLimit)->Apply(Timed);
BENCHMARK(BM_BareWalk2000Hdus)->Apply(Timed);
BENCHMARK(BM_FillDatabaseMetaData2000Hdus)->Apply(Timed);
BENCHMARK(BM_GetMesh8192)->Apply(Timed);
BENCHMARK_CAPTURE(BM_PairRead, GetVarFloat4096, FloatRead)->Apply(Timed);
BENCHMARK_CAPTURE(BM_PairRead, GetVarShort4096, ShortRead)->Apply(Timed);
BENCHMARK_CAPTURE(BM_PairRead, GetVarRice4096, RiceRead)->Apply(Timed);
BENCHMARK_CAPTURE(BM_PairRead, GetVectorVarByte2048, ColorRead)->Apply(Timed);
// Warm, the two sources come out about even; the cold run's pair decides.
BENCHMARK_CAPTURE(BM_PairPreadVsMapped, Float4096, false)->Apply(Timed);
BENCHMARK(BM_PairGetVectorVarVsGetVar)->Apply(Timed);
BENCHMARK(BM_PairScanVsBareWalk)->Apply(Timed);
BENCHMARK_CAPTURE(BM_PeakMemory, GetVarFloat4096, FloatRead)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_PeakMemory, GetVectorVarByte2048, ColorRead)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

// --workers=N (default 8) sets VTK's thread pool for the whole run, as a
// host would; --cold runs the reads from the disk instead of the warm set.
struct Options {
  int workers = 8;
  bool cold = false;
};

Options TakeOptions(int& argc, char** argv) {
  Options options;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--workers=", 10) == 0)
      options.workers = std::atoi(argv[i] + 10);
    else if (std::strcmp(argv[i], "--cold") == 0)
      options.cold = true;
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  return options;
}

// The cold pairs, registered only for a cold run: five repetitions of one
// read each, since every read pays for the drop before it.
void RegisterColdReads(AstropyReader& astropy) {
  const auto cold = [](const std::string& name, std::function<void(benchmark::State&)> run) {
    benchmark::RegisterBenchmark(("BM_PairColdRead/" + name).c_str(), std::move(run))
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  };
  const std::pair<const char*, Read (*)()> reads[] = {{"GetVarFloat4096", FloatRead},
                                                      {"GetVarShort4096", ShortRead},
                                                      {"GetVarRice4096", RiceRead},
                                                      {"GetVectorVarByte2048", ColorRead}};
  for (const auto& [name, which] : reads)
    cold(name, [which = which, &astropy](benchmark::State& state) {
      BM_PairColdRead(state, which, &astropy);
    });
  cold("PreadVsMappedFloat4096",
       [](benchmark::State& state) { BM_PairPreadVsMapped(state, true); });
  RegisterColdCubeReads();
}

std::vector<GoalReporter::Goal> WarmGoals() {
  std::vector<GoalReporter::Goal> goals = {
      {"GetVar 4096x4096 BITPIX -32 / one serial ffgpv", "BM_PairRead/GetVarFloat4096", "vs_serial",
       0.15},
      {"GetVar 4096x4096 BITPIX -32 / workers copying 64 MiB", "BM_PairRead/GetVarFloat4096",
       "vs_limit", 1.5},
      {"GetVar 4096x4096 BITPIX 16 / one serial ffgpv", "BM_PairRead/GetVarShort4096", "vs_serial",
       0.15},
      {"GetVar 4096x4096 BITPIX 16 / workers copying 64 MiB", "BM_PairRead/GetVarShort4096",
       "vs_limit", 1.5},
      {"GetVar 4096x4096 RICE_1 / one serial ffgpv", "BM_PairRead/GetVarRice4096", "vs_serial",
       0.2},
      {"GetVectorVar 2048x2048x3 / workers copying 64 MiB", "BM_PairRead/GetVectorVarByte2048",
       "vs_limit", 1.5},
      {"GetVectorVar 2048x2048x3 / GetVar of 4096x4096 floats", "BM_PairGetVectorVarVsGetVar",
       "ratio", 1.3},
      {"GetVectorVar peak memory / its array (64 MiB)", "BM_PeakMemory/GetVectorVarByte2048",
       "peak_per_array", 1.1},
      {"GetVar peak memory / its array (64 MiB)", "BM_PeakMemory/GetVarFloat4096", "peak_per_array",
       1.05},
      {"FillDatabaseMetaData 2000 HDUs / bare CFITSIO header walk", "BM_PairScanVsBareWalk",
       "ratio", 1.2},
      {"fitsprobe --png --export 20000x20000 RICE_1 peak / its float array (1.6 GB)",
       "BM_ProbePeakMemory", "peak_per_array", 1.15}};
  for (GoalReporter::Goal& goal : WorldGoals())
    goals.push_back(goal);
  for (GoalReporter::Goal& goal : TableGoals())
    goals.push_back(goal);
  for (GoalReporter::Goal& goal : CubeGoals())
    goals.push_back(goal);
  for (GoalReporter::Goal& goal : HealpixGoals())
    goals.push_back(goal);
  return goals;
}

std::vector<GoalReporter::Goal> ColdGoals() {
  std::vector<GoalReporter::Goal> goals = {{"cold direct source: pread bands / mapped bands",
                                            "BM_PairColdRead/PreadVsMappedFloat4096", "vs_mapped",
                                            1.0}};
  for (const char* read :
       {"GetVarFloat4096", "GetVarShort4096", "GetVarRice4096", "GetVectorVarByte2048"}) {
    const std::string measured = std::string("BM_PairColdRead/") + read;
    goals.push_back({std::string("cold ") + read + " / one 1 MiB sequential read of the file",
                     measured, "vs_sequential", 1.1});
    goals.push_back(
        {std::string("cold ") + read + " / astropy's read", measured, "vs_astropy", 1.0});
  }
  for (GoalReporter::Goal& goal : ColdCubeGoals())
    goals.push_back(goal);
  return goals;
}

int main(int argc, char** argv) {
  const Options options = TakeOptions(argc, argv);
  if (options.cold && geteuid() != 0) {
    std::cout << "--cold drops the page cache before each read, which needs root: skipped.\n";
    return 0;
  }
  // No more than the process may run on: TBB refuses more, with a warning.
  vtkSMPTools::Initialize(std::min(options.workers, vtkSMPTools::GetEstimatedNumberOfThreads()));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  std::cout << "Workers: " << vtkSMPTools::GetEstimatedNumberOfThreads() << " ("
            << vtkSMPTools::GetBackend() << "), cores: " << std::thread::hardware_concurrency()
            << "\n";
  std::unique_ptr<AstropyReader> astropy;
  std::string filter = benchmark::GetBenchmarkFilter();
  if (options.cold) {
    astropy = std::make_unique<AstropyReader>();
    if (!astropy->Available())
      std::cout << "astropy: " << astropy->Reason() << "; its cold reads are not measured.\n";
    RegisterColdReads(*astropy);
    std::cout << "Cold: the page cache is dropped before each read.\n";
    // Unless asked otherwise, a cold run is the cold reads alone.
    if (filter.empty() || filter == "." || filter == "all")
      filter = "BM_PairCold";
  }
  GoalReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                              : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter, filter);
  const bool met = reporter.PrintGoals(std::cout, options.cold ? ColdGoals() : WarmGoals());
  std::cout << (met ? "Every goal was met.\n" : "A goal was missed or not run; see above.\n");
  benchmark::Shutdown();
  return 0;
}

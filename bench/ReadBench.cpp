// The data reads and the scan against bare CFITSIO doing the same work.
#include "BenchFiles.h"
#include "GoalReporter.h"

#include <avtDatabaseMetaData.h>
#include <avtFITSFileFormat.h>

#include <benchmark/benchmark.h>
#include <fitsio.h>
#include <vtkDataArray.h>
#include <vtkDataSet.h>
#include <vtkSmartPointer.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

fitsfile* OpenBare(const std::string& path) {
  int status = 0;
  fitsfile* file = nullptr;
  if (ffdkopn(&file, path.c_str(), READONLY, &status) != 0)
    throw std::runtime_error("cannot open " + path);
  return file;
}

// The plug-in must hand out a new array each time, so the bare read gets a
// fresh plain buffer each time too: both pay for first touching the pages.
void BM_BareReadFloat4096(benchmark::State& state) {
  fitsfile* file = OpenBare(BenchFiles::Instance().FloatImage());
  const LONGLONG count = 4096LL * 4096LL;
  for (auto _ : state) {
    std::unique_ptr<float[]> buffer(new float[count]);
    int status = 0, hduType = 0, anyNull = 0;
    float nullValue = -1.0f;
    ffmahd(file, 1, &hduType, &status);
    ffgpv(file, TFLOAT, 1, count, &nullValue, buffer.get(), &anyNull, &status);
    if (status != 0)
      state.SkipWithError("bare read failed");
    benchmark::DoNotOptimize(buffer.get());
  }
  int status = 0;
  ffclos(file, &status);
  state.SetBytesProcessed(state.iterations() * count * 4);
}

void BM_GetVarFloat4096(benchmark::State& state) {
  avtFITSFileFormat reader(BenchFiles::Instance().FloatImage().c_str());
  vtkSmartPointer<vtkDataArray>::Take(reader.GetVar("hdu1")); // opens and scans
  for (auto _ : state) {
    auto values = vtkSmartPointer<vtkDataArray>::Take(reader.GetVar("hdu1"));
    benchmark::DoNotOptimize(values.GetPointer());
  }
  state.SetBytesProcessed(state.iterations() * 4096LL * 4096LL * 4);
}

void BM_GetVarColor2048(benchmark::State& state) {
  avtFITSFileFormat reader(BenchFiles::Instance().ColorImage().c_str());
  vtkSmartPointer<vtkDataArray>::Take(reader.GetVar("hdu1"));
  for (auto _ : state) {
    auto values = vtkSmartPointer<vtkDataArray>::Take(reader.GetVar("hdu1"));
    benchmark::DoNotOptimize(values.GetPointer());
  }
}

void BM_GetVectorVarColor2048(benchmark::State& state) {
  avtFITSFileFormat reader(BenchFiles::Instance().ColorImage().c_str());
  vtkSmartPointer<vtkDataArray>::Take(reader.GetVectorVar("hdu1"));
  for (auto _ : state) {
    auto colors = vtkSmartPointer<vtkDataArray>::Take(reader.GetVectorVar("hdu1"));
    benchmark::DoNotOptimize(colors.GetPointer());
  }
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

// Both reads in every iteration, alternating which goes first, so that load
// from elsewhere on the machine falls on both alike; `ratio` is the plug-in's
// time over the baseline's.
void Paired(benchmark::State& state, const std::function<void()>& plugIn,
            const std::function<void()>& baseline) {
  using Clock = std::chrono::steady_clock;
  Clock::duration plugInTime{}, baselineTime{};
  bool plugInFirst = false;
  for (auto _ : state) {
    plugInFirst = !plugInFirst;
    for (int turn = 0; turn < 2; ++turn) {
      const bool plugInTurn = (turn == 0) == plugInFirst;
      const auto start = Clock::now();
      (plugInTurn ? plugIn : baseline)();
      (plugInTurn ? plugInTime : baselineTime) += Clock::now() - start;
    }
  }
  state.counters["ratio"] = std::chrono::duration<double>(plugInTime).count() /
                            std::chrono::duration<double>(baselineTime).count();
}

void BM_PairGetVarVsBareRead(benchmark::State& state) {
  const std::string& path = BenchFiles::Instance().FloatImage();
  avtFITSFileFormat reader(path.c_str());
  vtkSmartPointer<vtkDataArray>::Take(reader.GetVar("hdu1"));
  fitsfile* file = OpenBare(path);
  const LONGLONG count = 4096LL * 4096LL;
  Paired(
      state,
      [&] {
        auto values = vtkSmartPointer<vtkDataArray>::Take(reader.GetVar("hdu1"));
        benchmark::DoNotOptimize(values.GetPointer());
      },
      [&] {
        std::unique_ptr<float[]> buffer(new float[count]);
        int status = 0, hduType = 0, anyNull = 0;
        float nullValue = -1.0f;
        ffmahd(file, 1, &hduType, &status);
        ffgpv(file, TFLOAT, 1, count, &nullValue, buffer.get(), &anyNull, &status);
        benchmark::DoNotOptimize(buffer.get());
      });
  int status = 0;
  ffclos(file, &status);
}

void BM_PairGetVectorVarVsGetVar(benchmark::State& state) {
  avtFITSFileFormat reader(BenchFiles::Instance().ColorImage().c_str());
  vtkSmartPointer<vtkDataArray>::Take(reader.GetVar("hdu1"));
  const auto read = [&](bool vector) {
    auto values = vtkSmartPointer<vtkDataArray>::Take(vector ? reader.GetVectorVar("hdu1")
                                                             : reader.GetVar("hdu1"));
    benchmark::DoNotOptimize(values.GetPointer());
  };
  Paired(
      state, [&] { read(true); }, [&] { read(false); });
}

void BM_PairScanVsBareWalk(benchmark::State& state) {
  const std::string& path = BenchFiles::Instance().ManyImages();
  Paired(
      state,
      [&] {
        avtFITSFileFormat reader(path.c_str());
        avtDatabaseMetaData md;
        reader.FillDatabaseMetaData(&md);
      },
      [&] { WalkHeaders(path); });
}

long StatusKilobytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, field.size() + 1, field + ":") == 0)
      return std::stol(line.substr(field.size() + 1));
  return -1;
}

// Peak resident memory during one GetVar, over what was resident before it,
// in units of the array the call returns.
void BM_GetVarPeakMemory(benchmark::State& state) {
  avtFITSFileFormat reader(BenchFiles::Instance().FloatImage().c_str());
  vtkSmartPointer<vtkDataArray>::Take(reader.GetVar("hdu1"));
  const double arrayBytes = 4096.0 * 4096.0 * 4.0;
  double worst = 0.0;
  for (auto _ : state) {
    // Resets the process's high-water mark to what is resident now; without
    // it the mark would still hold the earlier benchmarks' peaks.
    std::ofstream reset("/proc/self/clear_refs");
    if (!(reset << "5" << std::flush)) {
      state.SkipWithError("cannot reset the peak through /proc/self/clear_refs");
      break;
    }
    const long before = StatusKilobytes("VmRSS");
    long peak = 0;
    {
      auto values = vtkSmartPointer<vtkDataArray>::Take(reader.GetVar("hdu1"));
      peak = StatusKilobytes("VmHWM");
    }
    if (before < 0 || peak < 0) {
      state.SkipWithError("no VmRSS/VmHWM in /proc/self/status");
      break;
    }
    worst = std::max(worst, (peak - before) * 1024.0);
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

BENCHMARK(BM_BareReadFloat4096)->Apply(Timed);
BENCHMARK(BM_GetVarFloat4096)->Apply(Timed);
BENCHMARK(BM_GetVarColor2048)->Apply(Timed);
BENCHMARK(BM_GetVectorVarColor2048)->Apply(Timed);
BENCHMARK(BM_BareWalk2000Hdus)->Apply(Timed);
BENCHMARK(BM_FillDatabaseMetaData2000Hdus)->Apply(Timed);
BENCHMARK(BM_GetMesh8192)->Apply(Timed);
BENCHMARK(BM_PairGetVarVsBareRead)->Apply(Timed);
BENCHMARK(BM_PairGetVectorVarVsGetVar)->Apply(Timed);
BENCHMARK(BM_PairScanVsBareWalk)->Apply(Timed);
BENCHMARK(BM_GetVarPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  GoalReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                              : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const bool met =
      reporter.PrintGoals(std::cout, {{"GetVar 4096x4096 float / bare ffgpv into a plain buffer",
                                       "BM_PairGetVarVsBareRead", "ratio", 1.05},
                                      {"GetVectorVar 2048x2048x3 / GetVar of the same file",
                                       "BM_PairGetVectorVarVsGetVar", "ratio", 1.3},
                                      {"FillDatabaseMetaData 2000 HDUs / bare CFITSIO header walk",
                                       "BM_PairScanVsBareWalk", "ratio", 1.2},
                                      {"GetVar peak memory over baseline / one array (64 MiB)",
                                       "BM_GetVarPeakMemory", "peak_per_array", 1.05}});
  std::cout << (met ? "Every goal was met.\n" : "A goal was missed or not run; see above.\n");
  benchmark::Shutdown();
  return 0;
}

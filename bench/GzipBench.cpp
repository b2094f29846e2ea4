// Opening a gzip file: the plug-in's own bounded expansion against CFITSIO's,
// libdeflate's whole-buffer inflate and one worker copying as many bytes.
#include "BenchFiles.h"

#include <avtFITSFileFormat.h>

#include <benchmark/benchmark.h>
#include <fitsio.h>
#include <libdeflate.h>

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// The FITS file inside the gzip file: one block of header, 512 MiB of pixels
// padded to whole blocks.
const size_t expandedBytes = 2880 + (size_t{16384} * 8192 * 4 + 2879) / 2880 * 2880;

void PlugInOpen(const std::string& path) {
  avtFITSFileFormat reader(path.c_str());
  reader.Initialize(nullptr);
}

// CFITSIO expanding the file itself, as its disk driver does for .gz.
void CfitsioOpen(const std::string& path) {
  int status = 0;
  fitsfile* file = nullptr;
  if (ffdkopn(&file, path.c_str(), READONLY, &status) != 0)
    throw std::runtime_error("CFITSIO cannot open " + path);
  ffclos(file, &status);
}

struct Unmap {
  size_t bytes;
  void operator()(void* data) const { munmap(data, bytes); }
};

// Fresh memory, as each open maps its own.
std::unique_ptr<void, Unmap> FreshBytes(size_t bytes) {
  void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED)
    throw std::bad_alloc();
  madvise(data, bytes, MADV_HUGEPAGE);
  return {data, Unmap{bytes}};
}

// libdeflate, which inflates only whole buffers: the file read whole, then
// one call into an output of the known size.
void LibdeflateInflate(const std::string& path, libdeflate_decompressor* decompressor) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<char> packed(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(packed.data(), static_cast<std::streamsize>(packed.size()));
  const auto out = FreshBytes(expandedBytes);
  size_t written = 0;
  if (libdeflate_gzip_decompress(decompressor, packed.data(), packed.size(), out.get(),
                                 expandedBytes, &written) != LIBDEFLATE_SUCCESS ||
      written != expandedBytes)
    throw std::runtime_error("libdeflate cannot inflate " + path);
}

// The least the work can cost: one worker copying the expanded bytes into
// fresh memory.
class CopyLimit {
public:
  CopyLimit() : source(expandedBytes, 1) {}
  void operator()() const {
    const auto to = FreshBytes(source.size());
    std::memcpy(to.get(), source.data(), source.size());
    benchmark::DoNotOptimize(to.get());
  }

private:
  std::vector<char> source;
};

struct FreeDecompressor {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Every contender in every iteration, in turns that rotate; each other one's
// counter is the plug-in's time over that one's.
void BM_PairGzipOpen(benchmark::State& state) {
  const std::string& path = BenchFiles::Instance().GzipImage();
  const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor(
      libdeflate_alloc_decompressor());
  const CopyLimit copy;
  const std::vector<std::pair<std::string, std::function<void()>>> contenders = {
      {"plug-in", [&] { PlugInOpen(path); }},
      {"vs_cfitsio", [&] { CfitsioOpen(path); }},
      {"vs_libdeflate", [&] { LibdeflateInflate(path, decompressor.get()); }},
      {"vs_limit", copy}};
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::duration> times(contenders.size());
  size_t first = 0;
  for (auto _ : state) {
    for (size_t turn = 0; turn < contenders.size(); ++turn) {
      const size_t c = (first + turn) % contenders.size();
      const auto start = Clock::now();
      contenders[c].second();
      times[c] += Clock::now() - start;
    }
    first = (first + 1) % contenders.size();
  }
  const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  state.counters["plugin_s"] = seconds(times[0]) / static_cast<double>(state.iterations());
  for (size_t c = 1; c < contenders.size(); ++c)
    state.counters[contenders[c].first] = seconds(times[0]) / seconds(times[c]);
}

long StatusKilobytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, field.size() + 1, field + ":") == 0)
      return std::stol(line.substr(field.size() + 1));
  return -1;
}

// Peak resident memory while the reader opens the file (and holds its
// expansion), over what was resident before, in units of the expanded file.
void BM_GzipOpenPeakMemory(benchmark::State& state) {
  const std::string& path = BenchFiles::Instance().GzipImage();
  double worst = 0.0;
  for (auto _ : state) {
    std::ofstream reset("/proc/self/clear_refs");
    if (!(reset << "5" << std::flush)) {
      state.SkipWithError("cannot reset the peak through /proc/self/clear_refs");
      break;
    }
    const long before = StatusKilobytes("VmRSS");
    long peak = 0;
    {
      avtFITSFileFormat reader(path.c_str());
      reader.Initialize(nullptr);
      peak = StatusKilobytes("VmHWM");
    }
    worst = std::max(worst, (peak - before) * 1024.0);
  }
  state.counters["peak_MiB"] = worst / (1024.0 * 1024.0);
  state.counters["peak_per_file"] = worst / static_cast<double>(expandedBytes);
}

BENCHMARK(BM_PairGzipOpen)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_GzipOpenPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

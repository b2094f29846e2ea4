// Opening a gzip file: the plug-in's own bounded expansion against CFITSIO's,
// libdeflate's whole-buffer inflate and one worker copying as many bytes.
#include "BenchFiles.h"
#include "PairedTimes.h"
#include "PeakMemory.h"

#include <avtFITSFileFormat.h>

#include <benchmark/benchmark.h>
#include <fitsio.h>
#include <libdeflate.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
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

// The plug-in's open against the others, in paired turns.
void BM_PairGzipOpen(benchmark::State& state) {
  const std::string& path = BenchFiles::Instance().GzipImage();
  const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor(
      libdeflate_alloc_decompressor());
  const CopyLimit copy;
  state.counters["plugin_s"] = PairedTimes::Run(
      state, {{"plug-in", [&] { PlugInOpen(path); }},
              {"vs_cfitsio", [&] { CfitsioOpen(path); }},
              {"vs_libdeflate", [&] { LibdeflateInflate(path, decompressor.get()); }},
              {"vs_limit", copy}})[0];
}

// Peak resident memory while the reader opens the file (and holds its
// expansion), over what was resident before, in units of the expanded file.
void BM_GzipOpenPeakMemory(benchmark::State& state) {
  const std::string& path = BenchFiles::Instance().GzipImage();
  double worst = 0.0;
  for (auto _ : state) {
    const double rise = PeakMemory::RiseDuring([&] {
      avtFITSFileFormat reader(path.c_str());
      reader.Initialize(nullptr);
    });
    if (rise < 0) {
      state.SkipWithError("no peak memory from /proc/self");
      break;
    }
    worst = std::max(worst, rise);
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

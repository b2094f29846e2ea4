// fitsprobe's export of a whole database across 1, 2, 4 and 8 MPI ranks:
// 48 files of 2048 x 2048 floats as 12 timesteps of 4 blocks. Each rank count
// is set beside the ideal R-fold speed-up of the 1-rank time and beside the
// same ranks doing the bare work (one CFITSIO read and a raw write per file),
// and beside what only starting the ranks costs.
// Usage: fits_mpi_bench [REPEATS [RANKS...]]; the best of REPEATS runs counts.
#include <fitsio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace fs = std::filesystem;

constexpr int fileCount = 48;
constexpr int blocks = 4;
constexpr long side = 2048;
// Zones that reach the goal: speed-up over the 1-rank run of at least this times R.
constexpr double goalEfficiency = 0.7;

// A smooth sky with a faint source per file and pseudo-random noise, so that
// compression has about the work it has on real exposures.
void WriteExposure(const std::string& path, int index) {
  std::vector<float> pixels(static_cast<std::size_t>(side * side));
  unsigned state = 2463534242u + static_cast<unsigned>(index);
  for (long y = 0; y < side; ++y)
    for (long x = 0; x < side; ++x) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const double dx = x - 300.0 - 30 * index, dy = y - 900.0;
      pixels[static_cast<std::size_t>(y * side + x)] =
          static_cast<float>(1000.0 + 0.05 * x + 5000.0 * std::exp(-(dx * dx + dy * dy) / 800.0) +
                             (state % 1000) / 100.0);
    }
  int status = 0;
  fitsfile* file = nullptr;
  long axes[2] = {side, side};
  ffdkinit(&file, path.c_str(), &status);
  ffcrim(file, FLOAT_IMG, 2, axes, &status);
  ffppr(file, TFLOAT, 1, side * side, pixels.data(), &status);
  ffclos(file, &status);
  if (status != 0)
    throw std::runtime_error("cannot write " + path);
}

std::string Launch(int ranks) {
  std::string command = std::string(MPIEXEC_PATH) + " -n " + std::to_string(ranks);
  if (geteuid() == 0)
    command += " --allow-run-as-root";
  return command + " ";
}

// Wall time of the best of `repeats` runs, each into an empty output folder.
double BestSeconds(const std::string& command, const fs::path& out, int repeats) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    fs::remove_all(out);
    fs::create_directories(out);
    // What the previous run wrote is flushed first, so that its write-back is not timed here.
    std::system("sync");
    const auto start = std::chrono::steady_clock::now();
    if (std::system((command + " >/dev/null").c_str()) != 0)
      throw std::runtime_error("failed: " + command);
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  fs::remove_all(out);
  return best;
}

struct Row {
  int ranks;
  double probe, bare, launch;
};
} // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 3;
  std::vector<int> rankCounts;
  for (int i = 2; i < argc; ++i)
    rankCounts.push_back(std::atoi(argv[i]));
  if (rankCounts.empty())
    rankCounts = {1, 2, 4, 8};
  if (repeats < 1 || std::find(rankCounts.begin(), rankCounts.end(), 1) == rankCounts.end()) {
    std::cerr << "usage: fits_mpi_bench [REPEATS [RANKS...]]; RANKS must hold 1\n";
    return 2;
  }
  const fs::path folder =
      fs::temp_directory_path() / ("fits_mpi_bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  try {
    std::string files;
    for (int i = 0; i < fileCount; ++i) {
      const std::string path = (folder / ("exposure" + std::to_string(i) + ".fits")).string();
      WriteExposure(path, i);
      files += " " + path;
    }
    std::system("sync");
    const fs::path out = folder / "out";
    std::vector<Row> rows;
    for (int ranks : rankCounts) {
      const std::string probe = Launch(ranks) + FITSPROBE_PATH + " --blocks " +
                                std::to_string(blocks) + " --export " + out.string() + files;
      const std::string bare = Launch(ranks) + BARE_EXPORT_PATH + " " + out.string() + files;
      // The bare program with no files: what starting R ranks costs before any work.
      const std::string launch = Launch(ranks) + BARE_EXPORT_PATH + " " + out.string();
      rows.push_back({ranks, BestSeconds(probe, out, repeats), BestSeconds(bare, out, repeats),
                      BestSeconds(launch, out, repeats)});
    }
    const Row& one =
        *std::find_if(rows.begin(), rows.end(), [](const Row& r) { return r.ranks == 1; });
    std::printf("%d files of %ld x %ld floats as %d timesteps of %d blocks, best of %d; %u cores "
                "online\n\n",
                fileCount, side, side, fileCount / blocks, blocks, repeats,
                std::thread::hardware_concurrency());
    std::printf("ranks  export s  speed-up  ideal  goal  | bare s  bare speed-up  | launch s\n");
    bool met = true;
    for (const Row& row : rows) {
      const double speedUp = one.probe / row.probe;
      const bool reached = speedUp >= goalEfficiency * row.ranks;
      met = met && reached;
      std::printf("%5d  %8.2f  %8.2f  %5d  %s  | %6.2f  %13.2f  | %8.2f\n", row.ranks, row.probe,
                  speedUp, row.ranks, reached ? "met " : "MISS", row.bare, one.bare / row.bare,
                  row.launch);
    }
    std::printf("\nGoal: speed-up >= %.1f x ranks: %s\n", goalEfficiency,
                met ? "met at every rank count" : "missed; see above");
  } catch (const std::exception& e) {
    std::cerr << "fits_mpi_bench: " << e.what() << "\n";
    fs::remove_all(folder);
    return 1;
  }
  fs::remove_all(folder);
  return 0;
}

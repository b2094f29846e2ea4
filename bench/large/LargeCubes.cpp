// Cubes beyond one process's memory, with the page cache dropped before each
// run (root only), fitsprobe run as users run it:
//   larger: a cube larger than the machine's memory exported with
//           --resolution fit, beside one sequential read of the file and a
//           raw write of as many bytes as the export wrote;
//   ranks:  a 16 GiB cube exported under mpirun -n 4 with --pieces 4, beside
//           the same four ranks reading their slabs with CFITSIO and writing
//           them raw; each rank's peak memory beside its slab.
// Usage: fits_large_bench [larger|ranks|all] [REPEATS] [FOLDER]; the median of
// REPEATS runs counts. The cubes are written into FOLDER (default /var/tmp),
// one at a time, and removed.
#include "PageCache.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Request size of both the sequential read and the raw write. It is 64 bits wide, so it mixes with
// byte counts past 2 GiB without narrowing.
constexpr std::int64_t mib = std::int64_t{1} << 20;

// FITS header records are exactly 80 characters with no separator between them, so short text is
// filled with spaces; longer text would be cut.
std::string Card(const std::string& text) {
  std::string card = text;
  card.resize(80, ' ');
  return card;
}

// Puts a value in the FITS fixed format: 8 columns of key, "= ", then the value right-aligned in
// 20 columns, so that it ends in column 30.
std::string NumberCard(const char* key, const std::string& value) {
  char card[81];
  std::snprintf(card, sizeof card, "%-8s= %20s", key, value.c_str());
  return Card(card);
}

// A float cube on the sky (SIN, a velocity axis), its header written here and
// its planes by four threads straight to the file: at the disk's write rate.
// Each plane is a smooth field with a source that drifts through the cube.
void WriteCube(const std::string& path, std::int64_t nx, std::int64_t ny, std::int64_t nz) {
  // The order of the first cards is fixed by the FITS standard: SIMPLE, BITPIX, NAXIS, then each
  // NAXISn. END has to stay last.
  std::string header =
      Card("SIMPLE  =                    T") + NumberCard("BITPIX", "-32") +
      NumberCard("NAXIS", "3") + NumberCard("NAXIS1", std::to_string(nx)) +
      NumberCard("NAXIS2", std::to_string(ny)) + NumberCard("NAXIS3", std::to_string(nz)) +
      Card("CTYPE1  = 'RA---SIN'") + Card("CTYPE2  = 'DEC--SIN'") + Card("CTYPE3  = 'VRAD    '") +
      Card("CUNIT3  = 'm/s     '") + NumberCard("CRVAL1", "150.0") + NumberCard("CRVAL2", "2.2") +
      NumberCard("CRVAL3", "1000.0") + NumberCard("CRPIX1", std::to_string(nx / 2)) +
      NumberCard("CRPIX2", std::to_string(ny / 2)) + NumberCard("CRPIX3", "1.0") +
      NumberCard("CDELT1", "-0.0001") + NumberCard("CDELT2", "0.0001") +
      NumberCard("CDELT3", "2000.0") + Card("BUNIT   = 'Jy/beam '") + Card("END");
  // A FITS header fills whole blocks of 2880 bytes, padded with spaces. The 21 cards take 1680
  // bytes, and (1680 + 2879) / 2880 gives one block. From here on header.size() is also the offset
  // of the first plane.
  header.resize((header.size() + 2879) / 2880 * 2880, ' ');
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0)
    throw std::runtime_error("cannot write " + path);
  // A failure is only noted here; the throw waits until the threads are joined and the file is
  // closed.
  bool failed =
      pwrite(file, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size());
  const std::int64_t planeBytes = nx * ny * 4;
  const std::int64_t dataBytes = planeBytes * nz;
  const int writers = 4;
  std::vector<std::thread> threads;
  // One char per writer, not a vector<bool>, whose packed bits would make two threads write the
  // same byte. Each thread sets only its own element.
  std::vector<char> writerFailed(writers, 0);
  for (int w = 0; w < writers; ++w)
    threads.emplace_back([&, w] {
      // Each writer keeps one plane in memory, 64 MiB at 4096 x 4096. The elements are integers
      // because byte-swapped values must not pass through a float.
      std::vector<std::uint32_t> plane(static_cast<std::size_t>(nx * ny));
      // Writer w takes planes w, w + 4, w + 8 and so on. No plane has two writers, so the threads
      // need no lock.
      for (std::int64_t z = w; z < nz; z += writers) {
        // The source's centre moves along x from 0.3 nx towards 0.7 nx: with nx = 4096 and nz =
        // 256 it is at 1228.8 in plane 0 and at 2048 in plane 128. The product 0.4 * z comes
        // first, which keeps the division in floating point.
        const double cx = nx * (0.3 + 0.4 * z / nz), cy = ny * 0.5;
        for (std::int64_t y = 0; y < ny; ++y)
          for (std::int64_t x = 0; x < nx; ++x) {
            const double dx = (x - cx) / 40.0, dy = (y - cy) / 40.0;
            const float value =
                static_cast<float>(0.001 * (x + y) + 5.0 * std::exp(-(dx * dx + dy * dy)));
            // FITS stores floats with the high byte first, the reverse of a little-endian host.
            // The memcpy takes the bits without breaking the aliasing rules.
            std::uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            plane[static_cast<std::size_t>(y * nx + x)] = __builtin_bswap32(bits);
          }
        // The offset follows from z alone, so planes may land in any order: plane 2 of a 4096 x
        // 4096 cube starts at 2880 + 2 * 67108864 = 134220608.
        const off_t at = static_cast<off_t>(header.size() + z * planeBytes);
        const char* from = reinterpret_cast<const char*>(plane.data());
        // pwrite may store less than it was asked to, so the loop goes on from the bytes done. A
        // result of 0 counts as failure, or the loop might never end.
        for (std::int64_t done = 0; done < planeBytes;) {
          const ssize_t put = pwrite(file, from + done, static_cast<size_t>(planeBytes - done),
                                     at + static_cast<off_t>(done));
          if (put <= 0) {
            writerFailed[static_cast<std::size_t>(w)] = 1;
            return;
          }
          done += put;
        }
      }
    });
  // The threads use this function's locals by reference, and their flags may be read only once
  // they have all ended.
  for (std::thread& t : threads)
    t.join();
  // The data unit ends on a whole FITS block.
  const std::int64_t padded = (dataBytes + 2879) / 2880 * 2880;
  // Growing the file fills the gap with zeros. A cube of 4096 x 4096 x 256 floats ends 1024 bytes
  // into a block, so 1856 bytes are added.
  failed = failed || ftruncate(file, static_cast<off_t>(header.size() + padded)) != 0 ||
           std::count(writerFailed.begin(), writerFailed.end(), 1) > 0;
  // close comes first in the expression so that it runs even after an earlier failure.
  failed = close(file) != 0 || failed;
  if (failed)
    throw std::runtime_error("cannot write " + path);
}

// An exception from the work passes through, so a failed run never yields a time.
double Seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// What a command prints on standard output; throws when it fails.
std::string Run(const std::string& command) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    throw std::runtime_error("cannot run " + command);
  std::string output;
  char buffer[4096];
  // The pipe is read to its end before pclose; a command with more output than the pipe holds
  // would otherwise block.
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    output.append(buffer, got);
  // The wait status is nonzero for a failing exit code as well as for a death by signal.
  if (pclose(pipe) != 0)
    throw std::runtime_error("failed: " + command);
  return output;
}

// The peaks, in bytes, that fits_peak_rss printed: the lines that are a number alone.
std::vector<double> Peaks(const std::string& output) {
  std::vector<double> peaks;
  std::istringstream lines(output);
  // The test for an empty line is needed because find_first_not_of finds nothing there either. A
  // line "262144" becomes 268435456 bytes; one with a sign, a point or a space is passed over.
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
      peaks.push_back(std::stod(line) * 1024.0);
  return peaks;
}

// One stream reading the file from start to end in 1 MiB requests.
void ReadSequentially(const std::string& path) {
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0)
    throw std::runtime_error("cannot open " + path);
  std::vector<char> buffer(static_cast<size_t>(mib));
  // Declared outside the loop because its last value tells the end of the file (0) from a read
  // error (-1).
  ssize_t got = 0;
  for (off_t at = 0; (got = pread(file, buffer.data(), buffer.size(), at)) > 0; at += got) {
  }
  close(file);
  if (got < 0)
    throw std::runtime_error("cannot read " + path);
}

// One stream writing `bytes` in 1 MiB requests, as a raw copy of the output.
void WriteRaw(const std::string& path, std::int64_t bytes) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0)
    throw std::runtime_error("cannot write " + path);
  std::vector<char> buffer(static_cast<size_t>(mib), 1);
  bool failed = false;
  // The last request is cut to what remains: 2.5 MiB go out as 1, 1 and 0.5 MiB. Short writes are
  // counted as they come.
  for (std::int64_t done = 0; done < bytes && !failed;) {
    const ssize_t put =
        write(file, buffer.data(), static_cast<size_t>(std::min<std::int64_t>(mib, bytes - done)));
    failed = put <= 0;
    done += put;
  }
  // The file is closed and removed before any throw, so a failed write leaves nothing on the disk.
  failed = close(file) != 0 || failed;
  fs::remove(path);
  if (failed)
    throw std::runtime_error("cannot write " + path);
}

std::int64_t FolderBytes(const fs::path& folder) {
  std::int64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      bytes += static_cast<std::int64_t>(entry.file_size());
  return bytes;
}

// Takes a copy, since it sorts. It needs at least one value, which main ensures by refusing
// REPEATS below 1. The values 4, 1, 3, 2 give 2.5.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

std::int64_t MemoryBytes() {
  return static_cast<std::int64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGE_SIZE);
}

// Counts the blocks open to unprivileged users. A failed query gives 0, which makes the callers
// skip their benchmark.
std::int64_t FreeDisk(const fs::path& folder) {
  struct statvfs info;
  if (statvfs(folder.c_str(), &info) != 0)
    return 0;
  return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

// Open MPI's mpirun refuses to start as root without this flag. The trailing space lets callers
// append the program directly.
std::string Launch(int ranks) {
  std::string command = std::string(MPIEXEC_PATH) + " -n " + std::to_string(ranks);
  if (geteuid() == 0)
    command += " --allow-run-as-root";
  return command + " ";
}

void Fresh(const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
}

bool PrintGoal(const char* label, double value, double limit) {
  const bool met = value <= limit;
  std::printf("  %-72s %6.3fx  goal <= %.2fx  %s\n", label, value, limit, met ? "met" : "MISSED");
  return met;
}

// The cube of 4096 x 4096 x N floats that is larger than this machine's memory.
bool LargerThanMemory(const fs::path& folder, int repeats) {
  // A plane is 64 MiB, so the 16 extra planes put the cube at least 1 GiB past memory. With 32 GiB
  // of memory that is 512 + 16 = 528 planes; with 16 GiB the sum is 272 and the floor of 512
  // applies.
  const std::int64_t side = 4096, planeBytes = side * side * 4;
  const std::int64_t planes =
      std::max<std::int64_t>(512, (MemoryBytes() + planeBytes - 1) / planeBytes + 16);
  const std::int64_t bytes = planes * planeBytes;
  // The 4 GiB beyond the cube are room for the export and the raw copy. A skipped benchmark
  // returns true, so it does not count as a missed goal.
  if (FreeDisk(folder) < bytes + 4 * (std::int64_t{1} << 30)) {
    std::printf("larger: skipped, %s has less than %.1f GiB free\n", folder.c_str(),
                bytes / 1073741824.0 + 4);
    return true;
  }
  const std::string cube = (folder / "larger.fits").string();
  const fs::path out = folder / "larger-out";
  std::printf("larger: writing a %lld x %lld x %lld float cube (%.1f GiB; memory %.1f GiB)...\n",
              static_cast<long long>(side), static_cast<long long>(side),
              static_cast<long long>(planes), bytes / 1073741824.0, MemoryBytes() / 1073741824.0);
  std::fflush(stdout);
  WriteCube(cube, side, side, planes);
  std::vector<double> probe, read, write, peak;
  std::int64_t written = 0;
  const std::string command = std::string(PEAK_RSS_PATH) + " " + FITSPROBE_PATH +
                              " --resolution fit --export " + out.string() + " " + cube;
  for (int i = 0; i < repeats; ++i) {
    // Emptying the folder and dropping the cache both stay outside the clock.
    Fresh(out);
    DropPageCache();
    std::string output;
    probe.push_back(Seconds([&] { output = Run(command); }));
    const std::vector<double> peaks = Peaks(output);
    // One process was started, so exactly one line may be a bare number; any other count leaves
    // the peak unknown.
    if (peaks.size() != 1)
      throw std::runtime_error("fitsprobe's peak memory is missing");
    peak.push_back(peaks[0]);
    written = FolderBytes(out);
    // The export has just read the cube, so its pages must go again before the plain read is
    // timed.
    DropPageCache();
    read.push_back(Seconds([&] { ReadSequentially(cube); }));
    // Pending writes are flushed first, so that the raw write does not share the disk with them.
    sync();
    write.push_back(Seconds([&] { WriteRaw((folder / "raw.bin").string(), written); }));
    std::printf("  run %d: export %.1f s, peak %.0f MB; sequential read %.1f s + raw write of "
                "%.0f MB %.2f s\n",
                i + 1, probe.back(), peak.back() / 1e6, read.back(), written / 1e6, write.back());
    std::fflush(stdout);
  }
  fs::remove_all(out);
  fs::remove(cube);
  // The two medians are taken apart and then added. An export of 60 s against 50 s + 5 s gives
  // 1.09, within the goal.
  const double limit = Median(read) + Median(write);
  return PrintGoal("fitsprobe --resolution fit --export, cube > memory / read + raw write",
                   Median(probe) / limit, 1.2);
}

// A 16 GiB cube in four slabs across four ranks.
bool AcrossRanks(const fs::path& folder, int repeats) {
  const std::int64_t side = 4096, planes = 256, ranks = 4;
  const std::int64_t bytes = side * side * planes * 4, slab = bytes / ranks;
  // Room for the cube and one output of its size, 34 GiB with the margin. This holds because the
  // folder is emptied between the two exports of a run.
  if (FreeDisk(folder) < 2 * bytes + 2 * (std::int64_t{1} << 30)) {
    std::printf("ranks: skipped, %s has less than %.1f GiB free\n", folder.c_str(),
                2 * bytes / 1073741824.0 + 2);
    return true;
  }
  const std::string cube = (folder / "ranks.fits").string();
  const fs::path out = folder / "ranks-out";
  std::printf("ranks: writing a %lld x %lld x %lld float cube (%.1f GiB)...\n",
              static_cast<long long>(side), static_cast<long long>(side),
              static_cast<long long>(planes), bytes / 1073741824.0);
  std::fflush(stdout);
  WriteCube(cube, side, side, planes);
  const std::string peak = std::string(PEAK_RSS_PATH) + " ";
  // The memory probe stands after mpirun's own arguments, so each rank gets its own and four peaks
  // are printed.
  const std::string probe = Launch(ranks) + peak + FITSPROBE_PATH + " --pieces " +
                            std::to_string(ranks) + " --export " + out.string() + " " + cube;
  const std::string bare = Launch(ranks) + peak + BARE_SLAB_PATH + " " + out.string() + " " + cube;
  std::vector<double> probeSeconds, bareSeconds, probePeak, barePeak;
  for (int i = 0; i < repeats; ++i) {
    std::string output;
    Fresh(out);
    DropPageCache();
    probeSeconds.push_back(Seconds([&] { output = Run(probe); }));
    const std::vector<double> probePeaks = Peaks(output);
    Fresh(out);
    DropPageCache();
    bareSeconds.push_back(Seconds([&] { output = Run(bare); }));
    const std::vector<double> barePeaks = Peaks(output);
    if (probePeaks.size() != static_cast<size_t>(ranks) ||
        barePeaks.size() != static_cast<size_t>(ranks))
      throw std::runtime_error("a rank's peak memory is missing");
    // The largest rank counts, as one rank over its slab is enough to miss the goal.
    probePeak.push_back(*std::max_element(probePeaks.begin(), probePeaks.end()));
    barePeak.push_back(*std::max_element(barePeaks.begin(), barePeaks.end()));
    std::printf("  run %d: fitsprobe %.1f s, largest rank %.0f MB; bare %.1f s, largest rank "
                "%.0f MB; slab %.0f MB\n",
                i + 1, probeSeconds.back(), probePeak.back() / 1e6, bareSeconds.back(),
                barePeak.back() / 1e6, slab / 1e6);
    std::fflush(stdout);
  }
  fs::remove_all(out);
  fs::remove(cube);
  // Both goals are worked out before they are combined, so the second line is printed even when
  // the first goal is missed.
  const bool time = PrintGoal("mpirun -n 4 fitsprobe --pieces 4 --export, 16 GiB / bare slabs",
                              Median(probeSeconds) / Median(bareSeconds), 1.3);
  const bool memory =
      PrintGoal("mpirun -n 4 fitsprobe --pieces 4, largest rank's peak / its slab (4 GiB)",
                Median(probePeak) / static_cast<double>(slab), 1.1);
  return time && memory;
}
} // namespace

int main(int argc, char** argv) {
  const std::string which = argc > 1 ? argv[1] : "all";
  // atoi gives 0 for text that is not a number, which the check below turns into the usage
  // message.
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  const fs::path folder = argc > 3 ? argv[3] : "/var/tmp";
  if ((which != "larger" && which != "ranks" && which != "all") || repeats < 1) {
    std::cerr << "usage: fits_large_bench [larger|ranks|all] [REPEATS] [FOLDER]\n";
    return 2;
  }
  if (geteuid() != 0) {
    std::cout << "fits_large_bench drops the page cache before each run, which needs root: "
                 "skipped.\n";
    return 0;
  }
  // The process id keeps concurrent runs apart, and the cleanup removes only this folder, not the
  // one the user named.
  const fs::path work = folder / ("fits_large_bench-" + std::to_string(getpid()));
  bool met = true;
  try {
    fs::create_directories(work);
    std::printf("%u cores online; the median of %d runs, the page cache dropped before each\n",
                std::thread::hardware_concurrency(), repeats);
    // The call stands before "&& met", so a missed goal in the first benchmark does not keep the
    // second from running.
    if (which != "ranks")
      met = LargerThanMemory(work, repeats) && met;
    if (which != "larger")
      met = AcrossRanks(work, repeats) && met;
  } catch (const std::exception& e) {
    std::cerr << "fits_large_bench: " << e.what() << "\n";
    // A throw can leave a cube of many GiB behind, so the folder is removed on this path too.
    fs::remove_all(work);
    return 1;
  }
  fs::remove_all(work);
  std::printf("%s\n", met ? "Every goal was met." : "A goal was missed; see above.");
  // A missed goal shows only in the text above; the exit status reports errors and wrong usage.
  return 0;
}

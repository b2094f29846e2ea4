// fitsprobe's previews: the stretch's fit beside the same workers reading the
// same pixels once, and the tool's peak memory on an image far larger than its
// file, beside the float array that any reader of it must hold.
#include "BenchFiles.h"
#include "ImageStretch.h"

#include <benchmark/benchmark.h>
#include <vtkSMPThreadLocal.h>
#include <vtkSMPTools.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

// One pass of the workers over the values, the least any fit must do.
double ReadOnce(const std::vector<float>& values) {
  vtkSMPThreadLocal<double> sums(0.0);
  vtkSMPTools::For(0, static_cast<vtkIdType>(values.size()), vtkIdType{1} << 16,
                   [&](vtkIdType begin, vtkIdType end) {
                     double& sum = sums.Local();
                     for (vtkIdType i = begin; i < end; ++i)
                       sum += values[i];
                   });
  double total = 0.0;
  for (double sum : sums)
    total += sum;
  return total;
}

// The percentile fit of 8192 x 8192 noisy floats: two passes over them.
void BM_PairStretchFitVsOneRead(benchmark::State& state) {
  std::vector<float> values(std::size_t{8192} * 8192);
  unsigned seed = 12345;
  for (float& value : values) {
    seed = seed * 1664525u + 1013904223u;
    value = static_cast<float>(seed >> 8) * 1e-3f - 5000.0f;
  }
  const ImageStretch::Pixels pixels{values.data(), static_cast<std::int64_t>(values.size()), 1, 1};
  using Clock = std::chrono::steady_clock;
  Clock::duration fit{}, read{};
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(ImageStretch(StretchKind::Percentile, pixels).Low());
    const auto middle = Clock::now();
    benchmark::DoNotOptimize(ReadOnce(values));
    read += Clock::now() - middle;
    fit += middle - start;
  }
  state.counters["vs_one_read"] =
      std::chrono::duration<double>(fit).count() / std::chrono::duration<double>(read).count();
}

// The peak resident bytes of one fitsprobe run, its output thrown away,
// counted by a small go-between (see peak/PeakRss.cpp).
double PeakOfRun(std::vector<std::string> args) {
  args.insert(args.begin(), {PEAK_RSS_PATH, FITSPROBE_PATH});
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0)
    throw std::runtime_error("cannot make a pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  std::string output;
  char chunk[4096];
  for (ssize_t got; (got = read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
    output.append(chunk, static_cast<size_t>(got));
  close(pipeEnds[0]);
  if (spawned != 0)
    throw std::runtime_error("cannot start fitsprobe");
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("fitsprobe failed");
  // fitsprobe's own output comes first; the count is the last line.
  const size_t last = output.find_last_of('\n', output.size() - 2);
  return std::stod(output.substr(last == std::string::npos ? 0 : last + 1)) * 1024.0;
}

// The export and previews of 20000 x 20000 pixels, beside a run that only
// lists the file: that one is the process itself, with its libraries.
void BM_ProbePeakMemory(benchmark::State& state) {
  const std::string& path = BenchFiles::Instance().HugeTiledImage();
  const std::string out = path + ".export";
  const double arrayBytes = 20000.0 * 20000.0 * sizeof(float);
  double peak = 0.0, floor = 0.0;
  for (auto _ : state) {
    peak = PeakOfRun({"--png", "--export", out, path});
    floor = PeakOfRun({path});
    std::filesystem::remove_all(out);
  }
  state.counters["peak_GiB"] = peak / (1024.0 * 1024.0 * 1024.0);
  state.counters["peak_per_array"] = peak / arrayBytes;
  state.counters["process_per_array"] = floor / arrayBytes;
}

BENCHMARK(BM_PairStretchFitVsOneRead)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ProbePeakMemory)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

// fitsprobe's peak memory on an image far larger than its file, beside the
// float array that any reader of it must hold.
#include "BenchFiles.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The peak resident bytes of one fitsprobe run, its output thrown away.
double PeakOfRun(std::vector<std::string> args) {
  args.insert(args.begin(), FITSPROBE_PATH);
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    throw std::runtime_error("cannot start fitsprobe");
  int status = 0;
  struct rusage usage = {};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("fitsprobe failed");
  return static_cast<double>(usage.ru_maxrss) * 1024.0;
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

BENCHMARK(BM_ProbePeakMemory)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

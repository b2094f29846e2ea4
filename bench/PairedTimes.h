#ifndef BENCH_PAIRED_TIMES_H
#define BENCH_PAIRED_TIMES_H

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Every contender in every iteration, in turns that rotate, so that load from
// elsewhere on the machine falls on all alike. The first is the one measured;
// each other one's counter is the first's time over that one's.
class PairedTimes {
public:
  using Contenders = std::vector<std::pair<std::string, std::function<void()>>>;

  // `prepare`, untimed, runs before each contender's turn. Returns each
  // contender's mean seconds an iteration.
  static std::vector<double> Run(benchmark::State& state, const Contenders& contenders,
                                 const std::function<void()>& prepare = nullptr);
};

#endif

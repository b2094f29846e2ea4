#ifndef TOLMAR_BENCH_PAIRED_RUNS_H
#define TOLMAR_BENCH_PAIRED_RUNS_H

#include <benchmark/benchmark.h>
#include <fitsio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Every contender in every iteration, in turns that rotate, so that load from
// elsewhere on the machine falls on all alike. The first is the plug-in; each
// other one's counter is the plug-in's time over that one's.
// `prepare`, untimed, runs before each contender's turn.
void Paired(benchmark::State& state,
            const std::vector<std::pair<std::string, std::function<void()>>>& contenders,
            const std::function<void()>& prepare = nullptr);

// What the machine can do at best for an array of `count` floats: the same
// workers, over the same bands, copying that many bytes from memory already
// in use into fresh memory allocated as the plug-in allocates its arrays. No
// read and no conversion.
class CopyLimit {
public:
  explicit CopyLimit(LONGLONG count);
  void operator()() const;

private:
  std::vector<float> source;
  std::vector<std::int64_t> edges;
};

#endif

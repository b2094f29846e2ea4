/*
 * Adds up each contender's time over the whole loop, then publishes ratios of these totals and
 * returns means per iteration.
 */
#include "PairedTimes.h"

#include <chrono>

std::vector<double> PairedTimes::Run(benchmark::State& state, const Contenders& contenders,
                                     const std::function<void()>& prepare) {
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::duration> times(contenders.size());
  size_t first = 0;
  for (auto _ : state) {
    for (size_t turn = 0; turn < contenders.size(); ++turn) {
      const size_t c = (first + turn) % contenders.size();
      if (prepare) {
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
      }
      const auto start = Clock::now();
      contenders[c].second();
      times[c] += Clock::now() - start;
    }
    first = (first + 1) % contenders.size();
  }
  std::vector<double> seconds;
  for (const Clock::duration& time : times)
    seconds.push_back(std::chrono::duration<double>(time).count());
  // Totals serve as well as means here: both sides cover the same number of iterations.
  for (size_t c = 1; c < contenders.size(); ++c)
    state.counters[contenders[c].first] = seconds[0] / seconds[c];
  // The floor of 1 avoids dividing by zero iterations; 6 seconds over 2 iterations become 3.
  for (double& s : seconds)
    s /= static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  return seconds;
}

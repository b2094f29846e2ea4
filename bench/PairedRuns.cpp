/*
 * Times rival pieces of work side by side within one benchmark, and offers a parallel memory copy
 * as a yardstick. Paired sums each contender's clock time over the iterations and turns the sums
 * into counters only after the loop. CopyLimit prepares its source and band edges once, so that a
 * call pays only for allocating and filling a new destination.
 */
#include "PairedRuns.h"

#include <BandReader.h>
#include <HugePageStorage.h>

#include <vtkFloatArray.h>
#include <vtkNew.h>
#include <vtkSMPTools.h>

#include <chrono>
#include <cstring>

void Paired(benchmark::State& state,
            const std::vector<std::pair<std::string, std::function<void()>>>& contenders,
            const std::function<void()>& prepare) {
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::duration> times(contenders.size());
  size_t first = 0;
  for (auto _ : state) {
    for (size_t turn = 0; turn < contenders.size(); ++turn) {
      // With three contenders the first iteration runs 0, 1, 2, the second 1, 2, 0.
      const size_t c = (first + turn) % contenders.size();
      if (prepare) {
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
      }
      // The benchmark's own timer spans all contenders together, so each needs its own clock
      // reading.
      const auto start = Clock::now();
      contenders[c].second();
      times[c] += Clock::now() - start;
    }
    first = (first + 1) % contenders.size();
  }
  const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  for (size_t c = 1; c < contenders.size(); ++c)
    state.counters[contenders[c].first] = seconds(times[0]) / seconds(times[c]);
  // Cold reads vary with the disk: their own times are shown too.
  if (prepare)
    for (size_t c = 0; c < contenders.size(); ++c)
      state.counters["ms_" + contenders[c].first] =
          benchmark::Counter(1e3 * seconds(times[c]) / static_cast<double>(state.iterations()));
}

// Filling the source with ones touches its pages here, before the copies start.
CopyLimit::CopyLimit(LONGLONG count)
    : source(static_cast<size_t>(count), 1.0f),
      edges(BandReader::Edges(count, BandReader::pageOfValues,
                              vtkSMPTools::GetEstimatedNumberOfThreads())) {}

void CopyLimit::operator()() const {
  vtkNew<vtkFloatArray> destination;
  if (!AllocateOnHugePages(destination, static_cast<vtkIdType>(source.size())))
    destination->SetNumberOfTuples(static_cast<vtkIdType>(source.size()));
  float* to = destination->GetPointer(0);
  // Five edges bound four bands, hence one step fewer than there are edges.
  vtkSMPTools::For(0, static_cast<vtkIdType>(edges.size()) - 1, 1,
                   [&](vtkIdType begin, vtkIdType end) {
                     for (vtkIdType b = begin; b < end; ++b)
                       std::memcpy(to + edges[b], source.data() + edges[b],
                                   (edges[b + 1] - edges[b]) * sizeof(float));
                   });
  benchmark::DoNotOptimize(to);
}

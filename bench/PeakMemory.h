#ifndef BENCH_PEAK_MEMORY_H
#define BENCH_PEAK_MEMORY_H

#include <functional>

// How far the process's resident memory rises while `work` runs, from
// /proc/self: the high-water mark is reset to what is resident first, since
// it would otherwise still hold earlier benchmarks' peaks.
class PeakMemory {
public:
  // Bytes; negative when /proc cannot tell.
  static double RiseDuring(const std::function<void()>& work);
};

#endif

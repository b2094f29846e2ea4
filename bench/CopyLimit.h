#ifndef TOLMAR_BENCH_COPY_LIMIT_H
#define TOLMAR_BENCH_COPY_LIMIT_H

#include <fitsio.h>

#include <cstdint>
#include <vector>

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

#ifndef TOLMAR_BENCH_ASTROPY_READER_H
#define TOLMAR_BENCH_ASTROPY_READER_H

#include <string>
#include <sys/types.h>

// astropy, in a Python process of its own that stays up for the whole run,
// reading a file into float32 on each Read: the peer the cold reads are set
// beside. Available() is false, with Reason() saying why, when Debian's
// python3 or its astropy cannot be had.
class AstropyReader {
public:
  AstropyReader();
  ~AstropyReader();
  AstropyReader(const AstropyReader&) = delete;
  AstropyReader& operator=(const AstropyReader&) = delete;

  bool Available() const { return child > 0; }
  const std::string& Reason() const { return reason; }
  // Reads HDU `hdu` (0 for the primary) of `path` as a scalar array or as
  // color tuples; throws when astropy fails.
  void Read(const std::string& path, int hdu, bool color);

private:
  std::string Answer();
  void Stop();

  pid_t child = -1;
  int toChild = -1, fromChild = -1;
  std::string reason;
};

#endif

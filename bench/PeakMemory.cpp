/*
 * Takes the rise as VmHWM after the work minus VmRSS before it, both read from /proc/self/status.
 */
#include "PeakMemory.h"

#include <fstream>
#include <string>

namespace {
long StatusKilobytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The colon is matched too, so a longer field name with the same beginning is passed over.
  while (std::getline(status, line))
    if (line.compare(0, field.size() + 1, field + ":") == 0)
      return std::stol(line.substr(field.size() + 1));
  return -1;
}
} // namespace

double PeakMemory::RiseDuring(const std::function<void()>& work) {
  std::ofstream reset("/proc/self/clear_refs");
  if (!(reset << "5" << std::flush))
    return -1.0;
  const long before = StatusKilobytes("VmRSS");
  work();
  // The mark stays where it rose to after the work's memory is freed.
  const long peak = StatusKilobytes("VmHWM");
  if (before < 0 || peak < 0)
    return -1.0;
  // The fields are in KiB: a rise of 2048 returns 2097152.
  return static_cast<double>(peak - before) * 1024.0;
}

#ifndef PROCESS_MEMORY_H
#define PROCESS_MEMORY_H

#include <cstdint>
#include <string>

// Answers "can this process get N bytes now?": the system's available memory,
// lowered by the process's address-space and data limits and by the memory
// limit of every cgroup it runs in, as far up as it can see.
class ProcessMemory {
public:
  // Reads the running system.
  ProcessMemory();
  // Reads /proc and /sys below `root` instead; the process limits stay the
  // real ones.
  explicit ProcessMemory(const std::string& root);

  // Bytes the process can still allocate now.
  std::uint64_t Available() const;
  bool CanGet(std::uint64_t bytes) const { return bytes <= Available(); }

  // "needs 40.0 GB for 10000000000 values; 21.7 GB available", the refusal
  // of `bytes` for `values` values when only `available` can be had.
  static std::string Shortfall(std::uint64_t bytes, std::int64_t values, std::uint64_t available);
  // 40.0 GB, 3.2 MB, 512 bytes: decimal units, one decimal.
  static std::string Size(std::uint64_t bytes);

private:
  std::uint64_t SystemAvailable() const;
  std::uint64_t LimitsLeft() const;
  std::uint64_t CgroupsLeft() const;

  std::string root;
};

#endif

#ifndef MEMORY_REFUSAL_H
#define MEMORY_REFUSAL_H

#include <cstdint>
#include <string>

// The one refusal of an array the process cannot get: the host's
// InvalidVariableException, whose reason names the size, after a debug line
// of the exact counts. `operation` names the reader's call in that line.
class MemoryRefusal {
public:
  // Refuses `values` values of `bytes` bytes before anything is allocated,
  // when they cannot fit now.
  static void Require(const char* operation, const std::string& name, std::int64_t values,
                      std::uint64_t bytes);
  [[noreturn]] static void Refuse(const char* operation, const std::string& name,
                                  std::int64_t values, std::uint64_t bytes);
  // An allocation that failed although the memory seemed there.
  [[noreturn]] static void RefuseFailedAllocation(const char* operation, const std::string& name);
};

#endif

/*
 * Turns a memory shortfall into an exception, measured against what ProcessMemory reports at the
 * moment of the call. Require returns when the bytes fit; the other two calls never return.
 * Nothing is reserved, so an allocation can still fail after Require has passed it.
 */
#include "MemoryRefusal.h"

#include "HostExceptions.h"
#include "ProcessMemory.h"

#include <DebugStream.h>
#include <InvalidVariableException.h>

namespace {
// `available` comes from the caller, so the figure Require compared is also the one logged and
// reported.
[[noreturn]] void Throw(const char* operation, const std::string& name, std::int64_t values,
                        std::uint64_t bytes, std::uint64_t available) {
  if (debug4_real)
    debug4_real << "avtFITSFileFormat::" << operation << ": " << name << ": " << values
                << " values need " << bytes << " bytes; " << available << " bytes available"
                << std::endl;
  FITS_THROW(InvalidVariableException, name.c_str(),
             ProcessMemory::Shortfall(bytes, values, available));
}
} // namespace

void MemoryRefusal::Require(const char* operation, const std::string& name, std::int64_t values,
                            std::uint64_t bytes) {
  const std::uint64_t available = ProcessMemory().Available();
  // A request for exactly the available bytes passes.
  if (bytes > available)
    Throw(operation, name, values, bytes, available);
}

void MemoryRefusal::Refuse(const char* operation, const std::string& name, std::int64_t values,
                           std::uint64_t bytes) {
  // No comparison here: NewFloatArray calls this once malloc has failed, even if `available`
  // exceeds `bytes`.
  Throw(operation, name, values, bytes, ProcessMemory().Available());
}

void MemoryRefusal::RefuseFailedAllocation(const char* operation, const std::string& name) {
  const std::uint64_t available = ProcessMemory().Available();
  if (debug4_real)
    debug4_real << "avtFITSFileFormat::" << operation << ": " << name << ": an allocation failed; "
                << available << " bytes available" << std::endl;
  // The failed request's size isn't known here, so the reason gives only what is available.
  FITS_THROW(InvalidVariableException, name.c_str(),
             "needs more memory than it can get; " + ProcessMemory::Size(available) + " available");
}

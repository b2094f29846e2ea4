// libFuzzer entry for the WCS parsing alone: each input is header text, cut
// into headers at its END cards, each read by every WCS reader of the plug-in.

#include "ParseHeaders.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::ParseHeaders(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}

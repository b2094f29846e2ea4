// libFuzzer entry for the expanders alone: each input is a compressed file
// (gzip, zip, bzip2 or compress, as its first bytes say) that the plug-in
// expands, bounded, and whose expanded primary header it vets.

#include "ExpandedFile.h"
#include "FITSHeaderVetter.h"

#include <fitsio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Far below the fuzzer's memory limits: a bomb is refused at the bound, as it
// would be at what the process can get.
const std::uint64_t expansionLimit = std::uint64_t{256} << 20;

int input = -1;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  input = memfd_create("tolmar-expander-fuzz", MFD_CLOEXEC);
  if (input < 0) {
    perror("memfd_create");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (ftruncate(input, 0) != 0 || pwrite(input, data, size, 0) != static_cast<ssize_t>(size)) {
    perror("memfd");
    std::abort();
  }
  const ExpandedFile::Format format = ExpandedFile::Detect(input);
  if (format == ExpandedFile::Format::Plain)
    return 0;
  const std::unique_ptr<ExpandedFile> expanded =
      ExpandedFile::Expand(input, format, expansionLimit);
  if (expanded) {
    if (expanded->Size() == 0 || expanded->Size() > expansionLimit)
      std::abort();
    // Every byte is there to read.
    volatile unsigned char sum = 0;
    for (size_t i = 0; i < expanded->Size(); i += 4096)
      sum = sum + static_cast<unsigned char>(expanded->Data()[i]);
    sum = sum + static_cast<unsigned char>(expanded->Data()[expanded->Size() - 1]);
    FITSHeaderVetter::PrimaryIsSafe(expanded->Data(), expanded->Size());
  }
  ffcmsg();
  return 0;
}

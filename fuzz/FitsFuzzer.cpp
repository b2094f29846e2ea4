// libFuzzer entry: each input becomes a file that the plug-in reads in full.

#include "ReadEverything.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string inputPath;

void RemoveInput() {
  if (!inputPath.empty())
    unlink(inputPath.c_str());
}

// CFITSIO opens files by name, so every input goes through one scratch file;
// /dev/shm keeps that off the disk when it exists.
std::string MakeInputPath() {
  std::error_code ignored;
  std::filesystem::path folder = std::filesystem::is_directory("/dev/shm", ignored)
                                     ? "/dev/shm"
                                     : std::filesystem::temp_directory_path();
  std::string pattern = (folder / "tolmar-fuzz-XXXXXX").string();
  int fd = mkstemp(pattern.data());
  if (fd < 0) {
    perror("mkstemp");
    std::abort();
  }
  close(fd);
  return pattern;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  inputPath = MakeInputPath();
  std::atexit(RemoveInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* out = std::fopen(inputPath.c_str(), "wb");
  if (!out || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0) {
    perror(inputPath.c_str());
    std::abort();
  }
  fuzzing::ReadEverything(inputPath);
  return 0;
}

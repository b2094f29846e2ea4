// libFuzzer entry: each input becomes a file that the plug-in reads in full.

#include "ReadEverything.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string inputPath;
bool withTileCompression = false;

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

// CFITSIO 4.2's tile decompressors fault on damaged tiles in ways no check of
// the plug-in can foresee (reads past a tile, leaks, tile buffers sized from
// garbage; see tests/corpus/cfitsio/). Inputs that could hold one are left out unless
// FUZZ_TILE_COMPRESSION is set, so that a run finds the plug-in's own faults.
bool MayHoldCompressedImage(const uint8_t* data, size_t size) {
  static const std::string marker = "ZIMAGE";
  return std::search(data, data + size, marker.begin(), marker.end(),
                     [](uint8_t a, char b) { return std::toupper(a) == b; }) != data + size;
}

// Half of the inputs are read with world coordinates, NaN for undefined
// pixels and tables read, picked by the input's own bytes so that a finding
// replays alike.
bool WithReadOptions(const uint8_t* data, size_t size) {
  std::uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i)
    hash = (hash ^ data[i]) * 16777619u;
  return (hash & 1u) != 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  withTileCompression = std::getenv("FUZZ_TILE_COMPRESSION") != nullptr;
  inputPath = MakeInputPath();
  std::atexit(RemoveInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!withTileCompression && MayHoldCompressedImage(data, size))
    return 0;
  FILE* out = std::fopen(inputPath.c_str(), "wb");
  if (!out || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0) {
    perror(inputPath.c_str());
    std::abort();
  }
  fuzzing::ReadEverything(inputPath, WithReadOptions(data, size));
  return 0;
}

#include "StagedFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {
// Exported names never start with a dot, so a hidden name cannot be another
// export's; the process number keeps two runs into one folder apart.
std::string TemporaryName(const std::string& path) {
  const std::filesystem::path final(path);
  const std::string name =
      "." + final.filename().string() + "." + std::to_string(getpid()) + ".part";
  return (final.parent_path() / name).string();
}
} // namespace

StagedFile::StagedFile(const std::string& path) : path(path), temporary(TemporaryName(path)) {}

StagedFile::~StagedFile() {
  if (!committed)
    std::remove(temporary.c_str());
}

void StagedFile::Commit() {
  if (std::rename(temporary.c_str(), path.c_str()) != 0)
    throw std::runtime_error("Cannot write " + path + ": " +
                             std::error_code(errno, std::generic_category()).message());
  committed = true;
}

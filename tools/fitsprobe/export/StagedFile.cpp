#include "StagedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

namespace {
std::string Reason(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// Exported names never start with a dot, so a hidden name cannot be another
// export's; the process number keeps two runs into one folder apart, and the
// random part keeps anyone from planting something at the name beforehand.
std::string HiddenName(const std::string& finalName) {
  std::random_device device;
  const unsigned long long bits =
      static_cast<unsigned long long>(device()) << 32 | static_cast<unsigned long long>(device());
  char random[17];
  std::snprintf(random, sizeof random, "%016llx", bits);
  return "." + finalName + "." + std::to_string(getpid()) + "." + random + ".part";
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
} // namespace

StagedFile::StagedFile(const std::string& path) : path(path) {
  const std::filesystem::path final(path);
  finalName = final.filename().string();
  const std::string parent = final.has_parent_path() ? final.parent_path().string() : ".";
  // The temporary and the final name are looked up in this one folder,
  // whatever is renamed over its path meanwhile.
  folder = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0)
    throw std::runtime_error("Cannot write " + path + ": " + Reason(errno));
  // O_EXCL refuses any name that exists, a dangling link included.
  for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
    temporaryName = HiddenName(finalName);
    descriptor = openat(folder, temporaryName.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0 && errno != EEXIST)
      break;
  }
  if (descriptor < 0) {
    const int error = errno;
    close(folder);
    throw std::runtime_error("Cannot write " + path + ": " + Reason(error));
  }
  // The writers (VTK's among them) take a name; this one is the descriptor's
  // own file. Without /proc the temporary's name serves, which is still new.
  writePath = "/proc/self/fd/" + std::to_string(descriptor);
  struct stat viaProc {
  }, made{};
  if (stat(writePath.c_str(), &viaProc) != 0 || fstat(descriptor, &made) != 0 ||
      !SameFile(viaProc, made))
    writePath = (std::filesystem::path(parent) / temporaryName).string();
}

StagedFile::~StagedFile() {
  if (!committed)
    unlinkat(folder, temporaryName.c_str(), 0);
  close(descriptor);
  close(folder);
}

void StagedFile::Commit() {
  if (renameat(folder, temporaryName.c_str(), folder, finalName.c_str()) != 0)
    throw std::runtime_error("Cannot write " + path + ": " + Reason(errno));
  committed = true;
  // Had the temporary's name been taken over, the rename moved the intruder.
  struct stat placed {
  }, written{};
  if (fstatat(folder, finalName.c_str(), &placed, AT_SYMLINK_NOFOLLOW) != 0 ||
      fstat(descriptor, &written) != 0 || !SameFile(placed, written)) {
    unlinkat(folder, finalName.c_str(), 0);
    throw std::runtime_error("Cannot write " + path +
                             ": its temporary file was replaced while it was written");
  }
}

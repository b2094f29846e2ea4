#include "ReaderDescriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

// CFITSIO's disk driver (fitsio2.h, which declares it without C linkage).
extern "C" int file_seek(int driverHandle, LONGLONG offset);

namespace {

// Offsets far beyond any image but within what every Linux file system takes,
// on a 2 MiB boundary so that the C library seeks there without reading ahead.
const LONGLONG markBase = LONGLONG{1} << 39;
const LONGLONG markStep = LONGLONG{2} << 20;
const LONGLONG markChoices = LONGLONG{1} << 18;

LONGLONG FreshMark(LONGLONG avoid) {
  const auto seed =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      std::hash<std::thread::id>()(std::this_thread::get_id());
  LONGLONG mark = markBase + static_cast<LONGLONG>(seed % markChoices) * markStep;
  return mark == avoid ? mark + markStep : mark;
}

// The one descriptor of this process whose offset is `mark`, or -1.
int OnlyDescriptorAt(LONGLONG mark) {
  DIR* listing = opendir("/proc/self/fd");
  if (!listing)
    return -1;
  const int own = dirfd(listing);
  int found = -1, matches = 0;
  while (const dirent* entry = readdir(listing)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == own)
      continue;
    if (lseek(static_cast<int>(fd), 0, SEEK_CUR) == mark) {
      found = static_cast<int>(fd);
      ++matches;
    }
  }
  closedir(listing);
  return matches == 1 ? found : -1;
}

// CFITSIO's disk driver reads through a C stream that it does not expose.
// Moved to an offset no other descriptor stands at, the stream's descriptor
// is the one found there; moved to a second such offset, it must follow.
int FindDescriptor(int driverHandle) {
  const LONGLONG first = FreshMark(-1);
  if (file_seek(driverHandle, first) != 0)
    return -1;
  const int candidate = OnlyDescriptorAt(first);
  const LONGLONG second = FreshMark(first);
  if (candidate < 0 || file_seek(driverHandle, second) != 0 ||
      lseek(candidate, 0, SEEK_CUR) != second)
    return -1;
  struct stat info;
  if (fstat(candidate, &info) != 0 || !S_ISREG(info.st_mode))
    return -1;
  return fcntl(candidate, F_DUPFD_CLOEXEC, 0);
}

} // namespace

ReaderDescriptor::ReaderDescriptor(fitsfile* handle) {
  char url[FLEN_FILENAME] = "";
  int status = 0;
  if (ffurlt(handle, url, &status) != 0 || std::strcmp(url, "file://") != 0)
    return;
  FITSfile* file = handle->Fptr;
  descriptor = FindDescriptor(file->filehandle);
  // CFITSIO seeks only where its own record of the position differs from
  // where it wants to read: the stream goes back to that record, or the
  // record is spoilt so that the next read seeks.
  if (file_seek(file->filehandle, file->io_pos) != 0)
    file->io_pos = -1;
}

ReaderDescriptor::~ReaderDescriptor() {
  if (descriptor >= 0)
    close(descriptor);
}

std::string ReaderDescriptor::Path() const {
  return "/proc/self/fd/" + std::to_string(descriptor);
}

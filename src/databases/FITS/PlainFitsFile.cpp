#include "PlainFitsFile.h"

#include "FITSHeaderVetter.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// CFITSIO sizes its memory copy of a gzip or zip file by the size the file
// states (gzip's trailer, taken as 4 GiB more when below the file's own size;
// zip's first header), which a damaged file sets to anything. Deflate makes
// at most 1032 bytes of one, so a larger claim is refused before the open.
bool StatedSizeIsPlausible(const std::string& path, long long fileSize) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file)
    return true;
  unsigned char head[26] = {}, tail[4] = {};
  const size_t got = std::fread(head, 1, sizeof head, file);
  const auto little32 = [](const unsigned char* b) {
    return static_cast<long long>(b[3]) << 24 | b[2] << 16 | b[1] << 8 | b[0];
  };
  long long stated = -1;
  if (got >= 2 && head[0] == 0x1f && head[1] == 0x8b) {
    if (std::fseek(file, -4, SEEK_END) == 0 && std::fread(tail, 1, 4, file) == 4) {
      stated = little32(tail);
      if (stated < fileSize)
        stated += 1LL << 32;
    }
  } else if (got == sizeof head && head[0] == 'P' && head[1] == 'K') {
    stated = little32(head + 22);
  }
  std::fclose(file);
  return stated <= 1032 * fileSize;
}

} // namespace

// CFITSIO's ordinary open would parse extended names (filters, URLs, output
// copies), and even its disk-file open falls back to a compressed sibling when
// the file itself is missing.
int OpenPlainFile(const std::string& path, fitsfile** handle, int* status) {
  float running = 0.0f;
  ffvers(&running);
  const float built = static_cast<float>(CFITSIO_MAJOR) + static_cast<float>(.01 * CFITSIO_MINOR) +
                      static_cast<float>(.0001 * CFITSIO_MICRO);
  if (std::fabs(running - built) > 0.00005f) {
    ffpmsg("The CFITSIO library in use is not the version the FITS reader was built with.");
    return *status = FILE_NOT_OPENED;
  }
  struct stat info;
  const bool found = stat(path.c_str(), &info) == 0;
  if (!found || !S_ISREG(info.st_mode)) {
    const std::string what = found && S_ISDIR(info.st_mode) ? "A folder, not a file: "
                             : found                        ? "Not a regular file: "
                             : errno == ENOENT              ? "No such file: "
                                               : std::string(std::strerror(errno)) + ": ";
    ffpmsg((what + path).substr(0, FLEN_ERRMSG - 1).c_str());
    return *status = FILE_NOT_OPENED;
  }
  if (!StatedSizeIsPlausible(path, info.st_size)) {
    ffpmsg("The compressed file states a size it cannot expand to.");
    return *status = FILE_NOT_OPENED;
  }
  if (!FITSHeaderVetter::PrimaryIsSafe(path))
    return *status = FILE_NOT_OPENED;
  return ffdkopn(handle, path.c_str(), READONLY, status);
}

void FitsCloser::operator()(fitsfile* handle) const noexcept {
  int status = 0;
  ffclos(handle, &status);
}

#include "PlainFitsFile.h"

#include "ExpandedFile.h"
#include "FITSHeaderVetter.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// Expansions opened without an owner, each freed by FitsCloser after the
// close of its handle.
std::mutex unownedLock;
std::map<fitsfile*, std::unique_ptr<ExpandedFile>> unowned;

// Every format CFITSIO's disk driver would expand goes through the plug-in's
// own expansion, bounded and checked, and its header through the vetter.
int OpenExpanded(const std::string& path, ExpandedFile::Format format, fitsfile** handle,
                 int* status, std::unique_ptr<ExpandedFile>* expanded) {
  std::unique_ptr<ExpandedFile> file = ExpandedFile::Expand(path, format);
  if (!file || !FITSHeaderVetter::PrimaryIsSafe(file->Data(), file->Size()))
    return *status = FILE_NOT_OPENED;
  if (file->Open(handle, status) != 0)
    return *status;
  if (expanded) {
    *expanded = std::move(file);
  } else {
    const std::lock_guard<std::mutex> hold(unownedLock);
    unowned[*handle] = std::move(file);
  }
  return *status;
}

} // namespace

// CFITSIO's ordinary open would parse extended names (filters, URLs, output
// copies), and even its disk-file open falls back to a compressed sibling when
// the file itself is missing.
int OpenPlainFile(const std::string& path, fitsfile** handle, int* status,
                  std::unique_ptr<ExpandedFile>* expanded) {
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
  const ExpandedFile::Format format = ExpandedFile::Detect(path);
  if (format != ExpandedFile::Format::Plain)
    return OpenExpanded(path, format, handle, status, expanded);
  if (!FITSHeaderVetter::PrimaryIsSafe(path))
    return *status = FILE_NOT_OPENED;
  return ffdkopn(handle, path.c_str(), READONLY, status);
}

void FitsCloser::operator()(fitsfile* handle) const noexcept {
  int status = 0;
  ffclos(handle, &status);
  const std::lock_guard<std::mutex> hold(unownedLock);
  unowned.erase(handle);
}

FitsHandle ReopenUnchanged(const std::string& path, int hdu, LONGLONG headStart, LONGLONG dataStart,
                           LONGLONG fileSize) {
  fitsfile* opened = nullptr;
  int status = 0;
  OpenPlainFile(path, &opened, &status);
  FitsHandle own(status == 0 ? opened : nullptr);
  if (!own)
    return own;
  int hduType = 0;
  LONGLONG ownHeadStart = 0, ownDataStart = 0, ownDataEnd = 0;
  if (ffmahd(own.get(), hdu, &hduType, &status) != 0 ||
      ffghadll(own.get(), &ownHeadStart, &ownDataStart, &ownDataEnd, &status) != 0 ||
      ownHeadStart != headStart || ownDataStart != dataStart || own->Fptr->logfilesize != fileSize)
    own.reset();
  return own;
}

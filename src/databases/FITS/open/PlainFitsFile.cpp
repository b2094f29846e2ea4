#include "PlainFitsFile.h"

#include "ExpandedFile.h"
#include "FITSHeaderVetter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// Expansions opened without an owner, each freed by FitsCloser after the
// close of its handle.
std::mutex unownedLock;
std::map<fitsfile*, std::unique_ptr<ExpandedFile>> unowned;

struct DescriptorCloser {
  void operator()(const int* descriptor) const { close(*descriptor); }
};

bool Refuse(const std::string& why) {
  ffpmsg(why.substr(0, FLEN_ERRMSG - 1).c_str());
  return false;
}

// Every format CFITSIO's disk driver would expand goes through the plug-in's
// own expansion, bounded and checked, and its header through the vetter.
int OpenExpanded(int descriptor, ExpandedFile::Format format, fitsfile** handle, int* status,
                 std::unique_ptr<ExpandedFile>* expanded) {
  std::unique_ptr<ExpandedFile> file = ExpandedFile::Expand(descriptor, format);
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

// CFITSIO is given the vetted file itself, by a name of the descriptor: one
// renamed over the path since is not seen. The descriptor needs to stay open
// only through the open, since CFITSIO's stream holds the file from then on.
int OpenVetted(int descriptor, fitsfile** handle, int* status) {
  const std::string name = "/proc/self/fd/" + std::to_string(descriptor);
  if (ffdkopn(handle, name.c_str(), READONLY, status) != 0)
    return *status;
  // CFITSIO looks at the first bytes again to decide whether to expand the
  // file itself; they changed only if the file was written to in between.
  char url[FLEN_FILENAME] = "";
  int urlStatus = 0;
  if (ffurlt(*handle, url, &urlStatus) == 0 && std::strcmp(url, "file://") == 0)
    return *status;
  ffclos(*handle, &urlStatus);
  *handle = nullptr;
  Refuse("The file changed while it was opened.");
  return *status = FILE_NOT_OPENED;
}

} // namespace

// CFITSIO's ordinary open would parse extended names (filters, URLs, output
// copies), and even its disk-file open falls back to a compressed sibling when
// the file itself is missing. The path is opened once: what is checked, what
// is expanded and what CFITSIO parses are read from that one descriptor.
int OpenPlainFile(const std::string& path, fitsfile** handle, int* status,
                  std::unique_ptr<ExpandedFile>* expanded) {
  float running = 0.0f;
  ffvers(&running);
  const float built = static_cast<float>(CFITSIO_MAJOR) + static_cast<float>(.01 * CFITSIO_MINOR) +
                      static_cast<float>(.0001 * CFITSIO_MICRO);
  if (std::fabs(running - built) > 0.00005f) {
    Refuse("The CFITSIO library in use is not the version the FITS reader was built with.");
    return *status = FILE_NOT_OPENED;
  }
  // Looked at before it is opened, since opening a device or a pipe can do
  // something; whatever is at the path by the open itself is looked at again.
  struct stat info;
  bool found = stat(path.c_str(), &info) == 0;
  int descriptor = -1;
  if (found && S_ISREG(info.st_mode)) {
    descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    found = descriptor >= 0 && fstat(descriptor, &info) == 0;
  }
  const std::unique_ptr<const int, DescriptorCloser> opened(descriptor >= 0 ? &descriptor
                                                                            : nullptr);
  if (!found || !S_ISREG(info.st_mode)) {
    const std::string what = found && S_ISDIR(info.st_mode) ? "A folder, not a file: "
                             : found                        ? "Not a regular file: "
                             : errno == ENOENT              ? "No such file: "
                                               : std::string(std::strerror(errno)) + ": ";
    Refuse(what + path);
    return *status = FILE_NOT_OPENED;
  }
  const ExpandedFile::Format format = ExpandedFile::Detect(descriptor);
  if (format != ExpandedFile::Format::Plain)
    return OpenExpanded(descriptor, format, handle, status, expanded);
  if (!FITSHeaderVetter::PrimaryIsSafe(descriptor))
    return *status = FILE_NOT_OPENED;
  return OpenVetted(descriptor, handle, status);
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

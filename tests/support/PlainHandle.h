#ifndef TOLMAR_TESTS_PLAIN_HANDLE_H
#define TOLMAR_TESTS_PLAIN_HANDLE_H

// A handle of a test file opened as the reader opens it, for suites that link
// the reader.

#include <PlainFitsFile.h>

#include <stdexcept>
#include <string>

namespace fixture {

// `path` opened read-only at HDU `hdu`; throws when either fails.
inline FitsHandle OpenAt(const std::string& path, int hdu) {
  fitsfile* opened = nullptr;
  int status = 0, hduType = 0;
  OpenPlainFile(path, &opened, &status);
  FitsHandle handle(opened);
  ffmahd(handle.get(), hdu, &hduType, &status);
  if (status != 0)
    throw std::runtime_error("cannot open " + path);
  return handle;
}

} // namespace fixture

#endif

#ifndef PLAIN_FITS_FILE_H
#define PLAIN_FITS_FILE_H

#include <fitsio.h>

#include <memory>
#include <string>

class ExpandedFile;

// Opens `path` read-only as the plain file it names, with no extended-name
// parsing; CFITSIO's status convention (returns and sets *status). A file
// CFITSIO would expand (gzip, zip, bzip2, compress) is expanded by the
// plug-in into `expanded`, which must outlive the handle; without it, into
// memory that FitsCloser frees with the handle.
int OpenPlainFile(const std::string& path, fitsfile** handle, int* status,
                  std::unique_ptr<ExpandedFile>* expanded = nullptr);

// Owns a handle of its own; the close has its own status and is never
// reported, so it cannot mix with an earlier failure.
struct FitsCloser {
  void operator()(fitsfile* handle) const noexcept;
};
using FitsHandle = std::unique_ptr<fitsfile, FitsCloser>;

#endif

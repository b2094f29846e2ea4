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

// A read-only handle of `path` at HDU `hdu`, or null. The whole plain-path
// open runs again, header vetting included, since the file may have been
// written to since an earlier open; one whose HDU no longer starts at
// `headStart` with data at `dataStart` in a file of `fileSize` bytes is null
// too, so that reads stay with the earlier open's own handle.
FitsHandle ReopenUnchanged(const std::string& path, int hdu, LONGLONG headStart, LONGLONG dataStart,
                           LONGLONG fileSize);

#endif

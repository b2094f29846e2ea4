#ifndef EXPANDED_FILE_H
#define EXPANDED_FILE_H

#include <fitsio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// A compressed FITS file (gzip, the first entry of a zip archive, bzip2 or
// compress) expanded into memory of its own, with the format's checks (CRC
// and length for gzip, zip and bzip2), and never past what the process can
// get. CFITSIO reads it as a read-only memory file, which must be closed
// before the expansion is destroyed.
class ExpandedFile {
public:
  enum class Format { Plain, Gzip, Zip, Bzip2, Compress, Unread };
  // How CFITSIO's disk driver would take the file that starts with `magic`:
  // Plain when it would read it as it is; Unread for the pack and LZH formats
  // and anything else it would try to expand that the plug-in does not.
  static Format Detect(const unsigned char* magic, size_t got);
  // The same for the file open as `descriptor`, read from its start.
  static Format Detect(int descriptor);

  // Expands the file open as `descriptor`, from its start whatever the
  // descriptor's offset, of a format Detect gave, into at most `limit` bytes
  // and never past what the process can get; null, with the reason pushed
  // with ffpmsg, when it cannot be expanded whole.
  static std::unique_ptr<ExpandedFile> Expand(int descriptor, Format format,
                                              std::uint64_t limit = UINT64_MAX);

  ~ExpandedFile();
  ExpandedFile(const ExpandedFile&) = delete;
  ExpandedFile& operator=(const ExpandedFile&) = delete;

  const char* Data() const { return static_cast<const char*>(data); }
  size_t Size() const { return size; }
  // Opens the bytes read-only; CFITSIO's status convention.
  int Open(fitsfile** handle, int* status);

private:
  ExpandedFile(void* data, size_t size, size_t mapped);

  // CFITSIO keeps the addresses of these two for as long as the file is open.
  void* data;
  size_t size;
  size_t mapped;
};

#endif

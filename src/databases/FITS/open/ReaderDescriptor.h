#ifndef READER_DESCRIPTOR_H
#define READER_DESCRIPTOR_H

#include <fitsio.h>

#include <string>

// A descriptor of the very file a reader's CFITSIO handle has open, whatever
// has since been renamed over or removed from its path; bands read through it
// so that they read what the reader reads. Found only for CFITSIO's disk
// driver, whose handles keep a stream of their own open.
class ReaderDescriptor {
public:
  // Finds the descriptor of `handle`'s file; Get() is -1 when there is none.
  // The handle is left where it stood.
  explicit ReaderDescriptor(fitsfile* handle);
  ~ReaderDescriptor();
  ReaderDescriptor(const ReaderDescriptor&) = delete;
  ReaderDescriptor& operator=(const ReaderDescriptor&) = delete;

  int Get() const { return descriptor; }
  // A name that opens the same file again, for a band CFITSIO reads.
  std::string Path() const;

private:
  int descriptor = -1;
};

#endif

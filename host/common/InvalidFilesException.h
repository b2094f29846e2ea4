#ifndef INVALID_FILES_EXCEPTION_H
#define INVALID_FILES_EXCEPTION_H

#include "DatabaseException.h"

// A file that a reader could not open or does not understand.
class InvalidFilesException : public DatabaseException {
public:
  explicit InvalidFilesException(const char* filename);
  ~InvalidFilesException() override;
};

#endif

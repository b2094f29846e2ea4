/*
 * Builds the message for an unreadable file; a null filename shows as empty quotes.
 */
#include "InvalidFilesException.h"

#include <string>

InvalidFilesException::InvalidFilesException(const char* filename)
    : DatabaseException("Unable to open file \"" + std::string(filename ? filename : "") + "\".") {}

InvalidFilesException::~InvalidFilesException() = default;

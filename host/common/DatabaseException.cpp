/*
 * Hands a reader's message up to TolmarException, which stores it.
 */
#include "DatabaseException.h"

DatabaseException::DatabaseException() = default;

DatabaseException::DatabaseException(const std::string& message) : TolmarException(message) {}

DatabaseException::~DatabaseException() = default;

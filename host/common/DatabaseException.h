#ifndef DATABASE_EXCEPTION_H
#define DATABASE_EXCEPTION_H

#include "TolmarException.h"

// Base of the exceptions a database reader raises.
class DatabaseException : public TolmarException {
public:
  DatabaseException();
  explicit DatabaseException(const std::string& message);
  ~DatabaseException() override;
};

#endif

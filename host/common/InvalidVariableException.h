#ifndef INVALID_VARIABLE_EXCEPTION_H
#define INVALID_VARIABLE_EXCEPTION_H

#include "DatabaseException.h"

// A mesh or variable name that a reader cannot serve.
class InvalidVariableException : public DatabaseException {
public:
  explicit InvalidVariableException(const std::string& varName);
  // The message names the variable and says why it cannot be served:
  // "hdu2: needs 40.0 GB for 10000000000 values; 21.7 GB available".
  InvalidVariableException(const std::string& varName, const std::string& reason);
  ~InvalidVariableException() override;
};

#endif

#ifndef INVALID_VARIABLE_EXCEPTION_H
#define INVALID_VARIABLE_EXCEPTION_H

#include "DatabaseException.h"

// A mesh or variable name that a reader cannot serve.
class InvalidVariableException : public DatabaseException {
public:
  explicit InvalidVariableException(const std::string& varName);
  ~InvalidVariableException() override;
};

#endif

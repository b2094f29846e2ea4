/*
 * Builds the message in one of two forms: a fixed phrase with the name in quotes, or the name, a
 * colon and the reason.
 */
#include "InvalidVariableException.h"

InvalidVariableException::InvalidVariableException(const std::string& varName)
    : DatabaseException("Invalid variable \"" + varName + "\".") {}

InvalidVariableException::InvalidVariableException(const std::string& varName,
                                                   const std::string& reason)
    : DatabaseException(varName + ": " + reason) {}

InvalidVariableException::~InvalidVariableException() = default;

#include "InvalidVariableException.h"

InvalidVariableException::InvalidVariableException(const std::string& varName)
    : DatabaseException("Invalid variable \"" + varName + "\".") {}

InvalidVariableException::~InvalidVariableException() = default;

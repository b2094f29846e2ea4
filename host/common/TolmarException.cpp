/*
 * Carries a message, type and throw location; Log prints what is set by then, so the setters come
 * first.
 */
#include "TolmarException.h"

#include "DebugStream.h"

#include <ostream>

TolmarException::TolmarException() = default;

TolmarException::TolmarException(const std::string& message) : message(message) {}

TolmarException::~TolmarException() = default;

void TolmarException::SetType(const std::string& type) {
  this->type = type;
}

void TolmarException::SetThrowLocation(int line, const char* file) {
  throwLine = line;
  // __FILE__ carries the build's directory layout; the log wants only the source name.
  std::string path = file ? file : "";
  // The path "a/b/c.cpp" becomes "c.cpp"; one without a slash stays whole.
  std::string::size_type slash = path.find_last_of('/');
  throwFile = slash == std::string::npos ? path : path.substr(slash + 1);
}

void TolmarException::Log() const {
  // A level that is off tests false, so nothing gets formatted.
  if (!debug1_real)
    return;
  debug1_real << "Exception: (" << type << ") " << throwFile << ", line " << throwLine << ": "
              << message << std::endl;
}

#ifndef TOLMAR_EXCEPTION_H
#define TOLMAR_EXCEPTION_H

#include <exception>
#include <string>

// Root of the host's exceptions. A thrower stamps the class name and the throw
// location, logs the exception, then throws it by value.
class TolmarException : public std::exception {
public:
  TolmarException();
  explicit TolmarException(const std::string& message);
  ~TolmarException() override;

  void SetType(const std::string& type);
  void SetThrowLocation(int line, const char* file);
  // Writes type, message and throw location to the host's debug log.
  void Log() const;

  const std::string& Message() const { return message; }
  const std::string& GetExceptionType() const { return type; }
  const std::string& GetFilename() const { return throwFile; }
  int GetLine() const { return throwLine; }
  const char* what() const noexcept override { return message.c_str(); }

protected:
  std::string message;

private:
  std::string type;
  std::string throwFile;
  int throwLine = -1;
};

#endif

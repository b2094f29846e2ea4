#ifndef FITS_HOST_EXCEPTIONS_H
#define FITS_HOST_EXCEPTIONS_H

// Every exception the plug-in raises is stamped with its class name and throw
// site, logged, then thrown by value.
template <typename Exception, typename... Arguments>
[[noreturn]] void ThrowHostException(const char* type, const char* file, int line,
                                     const Arguments&... arguments) {
  Exception e(arguments...);
  e.SetType(type);
  e.SetThrowLocation(line, file);
  e.Log();
  throw e;
}

// A macro so that the location is the throw site.
#define FITS_THROW(Exception, ...)                                                                 \
  ThrowHostException<Exception>(#Exception, __FILE__, __LINE__, __VA_ARGS__)

#endif

#ifndef FITS_HOST_EXCEPTIONS_H
#define FITS_HOST_EXCEPTIONS_H

// Every exception the plug-in raises is stamped with its class name and throw
// site, logged, then thrown by value.
template <typename Exception, typename Argument>
[[noreturn]] void ThrowHostException(const char* type, const Argument& argument, const char* file,
                                     int line) {
  Exception e(argument);
  e.SetType(type);
  e.SetThrowLocation(line, file);
  e.Log();
  throw e;
}

// A macro so that the location is the throw site.
#define FITS_THROW(Exception, argument)                                                            \
  ThrowHostException<Exception>(#Exception, argument, __FILE__, __LINE__)

#endif

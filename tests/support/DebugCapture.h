#ifndef TOLMAR_TESTS_DEBUG_CAPTURE_H
#define TOLMAR_TESTS_DEBUG_CAPTURE_H

// The host's level-4 debug log, for suites that link the reader.

#include <DebugStream.h>

#include <sstream>
#include <string>

namespace fixture {

// Switches the level-4 log on into a buffer while it lives.
class DebugCapture {
public:
  DebugCapture() { debug4_real.Attach(text.rdbuf()); }
  ~DebugCapture() { debug4_real.Close(); }
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;
  std::string Text() const { return text.str(); }

private:
  std::ostringstream text;
};

} // namespace fixture

#endif

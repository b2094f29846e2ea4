#include "ScanLogCapture.h"

#include <DebugStream.h>

ScanLogCapture::ScanLogCapture() : next(debug4_real.rdbuf()) {
  // rdbuf() also clears the stream's state, so the plug-in writes while this lives.
  debug4_real.rdbuf(this);
}

ScanLogCapture::~ScanLogCapture() {
  debug4_real.flush();
  // A null buffer leaves the stream off again, as it was.
  debug4_real.rdbuf(next);
}

int ScanLogCapture::overflow(int c) {
  if (c == traits_type::eof())
    return traits_type::not_eof(c);
  text += traits_type::to_char_type(c);
  if (next)
    return next->sputc(traits_type::to_char_type(c));
  return c;
}

std::streamsize ScanLogCapture::xsputn(const char* bytes, std::streamsize count) {
  text.append(bytes, static_cast<std::size_t>(count));
  if (next)
    return next->sputn(bytes, count);
  return count;
}

int ScanLogCapture::sync() {
  return next ? next->pubsync() : 0;
}

/*
 * Escapes a string byte by byte, letting bytes from 0x80 up through so that UTF-8 names stay
 * readable.
 */
#include "TerminalText.h"

#include <cstdio>

std::string TerminalText(const std::string& text, bool keepLayout) {
  std::string shown;
  // As a signed char such bytes would be negative and fail the 0x20 test.
  for (unsigned char c : text) {
    if ((c >= 0x20 && c != 0x7f) || (keepLayout && (c == '\n' || c == '\t'))) {
      shown += static_cast<char>(c);
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
    shown += escaped;
  }
  return shown;
}

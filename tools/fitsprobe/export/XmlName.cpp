/*
 * Walks the name from left to right, copying each multi-byte character that CharacterLength
 * accepts as it stands and sending every other byte alone through Escaped. ASCII takes that second
 * path too, since CharacterLength answers 0 for it, and that is how markup characters are caught.
 */
#include "XmlName.h"

#include <cstdio>

namespace {
bool Continues(const std::string& text, std::size_t at) {
  return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 character of an XML document that
// starts at `at`, or 0: no overlong forms, surrogates, U+FFFE or U+FFFF.
std::size_t CharacterLength(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The second byte's bounds do the range checks: E0 80 would be overlong, and ED A0 would begin
    // a surrogate.
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  // Continues tests the end of the text first, so a character cut short there gives 0 before its
  // missing byte is read.
  if (!Continues(text, at + 1) || byte(1) < low || byte(1) > high)
    return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (!Continues(text, at + i))
      return 0;
  if (length == 3 && lead == 0xEF && byte(1) == 0xBF && byte(2) >= 0xBE)
    return 0;
  return length;
}

std::string Reference(unsigned code) {
  char text[16];
  std::snprintf(text, sizeof text, "&#x%X;", code);
  return text;
}

std::string Escaped(unsigned char c) {
  switch (c) {
  case '&':
    return "&amp;";
  case '<':
    return "&lt;";
  case '>':
    return "&gt;";
  case '"':
    return "&quot;";
  case '\'':
    return "&apos;";
  case '\t':
  case '\n':
  case '\r':
    // A parser turns these into spaces in an attribute unless they are references.
    return Reference(c);
  default:
    break;
  }
  // Tab, newline and carriage return have returned above; 0x01, for one, becomes &#x2401; here.
  if (c < 0x20)
    return Reference(0x2400 + c);
  if (c >= 0x80)
    return Reference(c);
  return std::string(1, static_cast<char>(c));
}
} // namespace

std::string XmlName(const std::string& name) {
  std::string written;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = CharacterLength(name, at);
    if (length > 0) {
      written.append(name, at, length);
      at += length;
    } else {
      // Only one byte is consumed, so a valid character right after a broken one is still found.
      written += Escaped(static_cast<unsigned char>(name[at++]));
    }
  }
  return written;
}

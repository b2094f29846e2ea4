/*
 * Redraws one row of standard error in place; the shown flag records whether a row is there to
 * erase.
 */
#include "ProgressLine.h"

#include <cstdio>
#include <unistd.h>

namespace {
// Long lines would wrap and leave the terminal's earlier rows behind.
constexpr std::size_t maxWidth = 78;
} // namespace

ProgressLine::ProgressLine(bool allowed, bool forced)
    : enabled(allowed && (forced || isatty(STDERR_FILENO) == 1)) {}

ProgressLine::~ProgressLine() {
  Clear();
}

void ProgressLine::Show(const std::string& text) {
  if (!enabled)
    return;
  std::string line = text.substr(0, maxWidth);
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
  shown = true;
}

void ProgressLine::Clear() {
  // With nothing on screen no escape sequence is sent, so a disabled line leaves the stream
  // untouched.
  if (!shown)
    return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown = false;
}

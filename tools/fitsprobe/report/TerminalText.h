#ifndef FITSPROBE_TERMINAL_TEXT_H
#define FITSPROBE_TERMINAL_TEXT_H

#include <string>

// Text from a FITS file made harmless for a terminal: control characters are
// shown as \xHH escapes. keepLayout spares newlines and tabs.
std::string TerminalText(const std::string& text, bool keepLayout = false);

#endif

#ifndef TOLMAR_FUZZ_PARSE_HEADERS_H
#define TOLMAR_FUZZ_PARSE_HEADERS_H

// Drives the plug-in's WCS readers over header text, for the WCS fuzzer and
// for the replay of the crash corpus alike.

#include <string>

namespace fuzzing {

// Cuts `text` into whole 80-character cards and those into headers at their
// END cards. Every header goes through both readers of an image's primary
// description (the common-keyword reader and wcspih), the column reader of
// binary tables (wcsbth), and a mesh plan over a few nodes.
void ParseHeaders(const std::string& text);

} // namespace fuzzing

#endif

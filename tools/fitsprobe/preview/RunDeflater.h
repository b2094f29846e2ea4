#ifndef FITSPROBE_RUN_DEFLATER_H
#define FITSPROBE_RUN_DEFLATER_H

#include <cstddef>
#include <string>

// A deflate encoder of one kind only: literals and runs of the previous byte
// (matches at distance 1), in one block with Huffman codes fitted to it. That
// is what zlib's fastest run-length strategy produces, at several times its
// speed, since no search is made. Previews are filtered rows, where runs are
// the only repeats that pay for the time spent looking.
class RunDeflater {
public:
  // Appends one block of `size` bytes to `out`. A block that is not the last
  // ends with an empty stored block, byte-aligned, so that the next block,
  // encoded apart, can follow it in the same stream.
  static void Deflate(const unsigned char* data, std::size_t size, bool last, std::string& out);
};

#endif

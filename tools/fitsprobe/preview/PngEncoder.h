#ifndef FITSPROBE_PNG_ENCODER_H
#define FITSPROBE_PNG_ENCODER_H

#include <functional>
#include <string>

// Encodes 8-bit gray or RGB pixels as a PNG file, chosen for speed over size:
// each row filtered by its left neighbour (which suits the smooth skies and
// noise of astronomical images as well as the adaptive choice does), deflated
// fast with run-length matches, in bands of rows deflated side by side on
// VTK's thread pool and joined into the one stream that PNG readers expect.
class PngEncoder {
public:
  // Fills `out` with the width x channels bytes of picture row `row`, 0 the
  // bottom; called from the pool's threads, each row once.
  using RowSource = std::function<void(int row, unsigned char* out)>;

  // channels is 1 or 3. Rows are asked for a few bands at a time and written
  // as their bands are deflated, so no whole copy of the picture is held.
  // std::runtime_error when the file cannot be written.
  static void Write(const RowSource& rows, int width, int height, int channels,
                    const std::string& path);
  // height rows of width x channels bytes, the first row the bottom of the
  // picture.
  static void Write(const unsigned char* pixels, int width, int height, int channels,
                    const std::string& path);
};

#endif

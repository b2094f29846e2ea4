#ifndef FITSPROBE_PNG_ENCODER_H
#define FITSPROBE_PNG_ENCODER_H

#include <string>

// Encodes 8-bit gray or RGB pixels as a PNG file, chosen for speed over size:
// each row filtered by its left neighbour (which suits the smooth skies and
// noise of astronomical images as well as the adaptive choice does), deflated
// fast with run-length matches, in bands of rows deflated side by side on
// VTK's thread pool and joined into the one stream that PNG readers expect.
class PngEncoder {
public:
  // height rows of width x channels bytes, the first row the bottom of the
  // picture; channels is 1 or 3. std::runtime_error when the file cannot be written.
  static void Write(const unsigned char* pixels, int width, int height, int channels,
                    const std::string& path);
};

#endif

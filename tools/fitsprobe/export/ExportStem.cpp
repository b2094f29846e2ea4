/*
 * Derives a folder name from a path by dropping its directories, at most one packing suffix in any
 * letter case, and then the last extension.
 */
#include "ExportStem.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {
bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size())
    return false;
  // Compares backwards from both ends; the size test above keeps this inside text.
  return std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}
} // namespace

std::string ExportStem(const std::string& file) {
  std::filesystem::path name = std::filesystem::path(file).filename();
  // These say how the FITS file is packed, not what it holds.
  for (const char* suffix : {".gz", ".fz", ".Z", ".zip", ".bz2"}) {
    const std::string text = name.string();
    if (text.size() > std::string(suffix).size() && EndsWithNoCase(text, suffix)) {
      name = text.substr(0, text.size() - std::string(suffix).size());
      // Only one comes off: a.fits.gz.bz2 gives a.fits.
      break;
    }
  }
  return name.stem().string();
}

#include "SafeNameMapper.h"

namespace {
// Letters, digits and a few punctuation marks are safe in a file name on every
// system and in every shell; everything else becomes '_'.
bool IsSafe(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '+';
}
} // namespace

std::string SafeNameMapper::Sanitize(const std::string& name) {
  std::string stem;
  for (char c : name.substr(0, maxLength))
    stem += IsSafe(c) ? c : '_';
  // A leading dot hides the file, and a run of dots could read as a parent folder.
  const std::string original = stem;
  for (std::size_t i = 0; i < original.size(); ++i) {
    if (original[i] != '.')
      continue;
    bool dotRun =
        (i > 0 && original[i - 1] == '.') || (i + 1 < original.size() && original[i + 1] == '.');
    if (i == 0 || dotRun)
      stem[i] = '_';
  }
  return stem.empty() ? "unnamed" : stem;
}

std::string SafeNameMapper::Map(const std::string& name,
                                const std::vector<std::string>& extensions) {
  std::string base = Sanitize(name);
  std::string stem = base;
  for (int suffix = 2; !IsFree(stem, extensions); ++suffix)
    stem = base + "-" + std::to_string(suffix);
  for (const std::string& extension : extensions)
    taken.insert(stem + extension);
  return stem;
}

bool SafeNameMapper::IsFree(const std::string& stem,
                            const std::vector<std::string>& extensions) const {
  for (const std::string& extension : extensions)
    if (taken.count(stem + extension) != 0)
      return false;
  return true;
}

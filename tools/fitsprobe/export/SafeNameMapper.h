#ifndef FITSPROBE_SAFE_NAME_MAPPER_H
#define FITSPROBE_SAFE_NAME_MAPPER_H

#include <set>
#include <string>
#include <vector>

// Turns names that come from FITS files, which may hold any text, into file
// names for one folder: no separators, no "..", no control characters, never
// empty, bounded, and never the same file name twice.
class SafeNameMapper {
public:
  static constexpr std::size_t maxLength = 64;

  // A stem such that stem + each extension is a file name that this mapper has
  // not given out before; those names are taken from now on.
  std::string Map(const std::string& name, const std::vector<std::string>& extensions);

  // The name with every unsafe character replaced, as a stem before de-duplication.
  static std::string Sanitize(const std::string& name);

private:
  bool IsFree(const std::string& stem, const std::vector<std::string>& extensions) const;

  std::set<std::string> taken;
};

#endif

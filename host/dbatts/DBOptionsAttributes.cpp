#include "DBOptionsAttributes.h"

std::vector<std::string> DBOptionsAttributes::GetNames() const {
  std::vector<std::string> names;
  names.reserve(options.size());
  for (const auto& option : options)
    names.push_back(option.first);
  return names;
}

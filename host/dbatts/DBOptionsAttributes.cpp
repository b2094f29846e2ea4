/*
 * Handles the enumerated options, whose value and choices must stay together, and answers queries
 * about the types and names of stored options.
 */
#include "DBOptionsAttributes.h"

void DBOptionsAttributes::SetEnumStrings(const std::string& name,
                                         const std::vector<std::string>& choices) {
  // Replaces an existing option of this name, whatever its type, and resets the index to 0.
  options[name] = Enum{0, choices};
}

void DBOptionsAttributes::SetEnum(const std::string& name, int value) {
  auto option = options.find(name);
  // An existing enumeration keeps its choices; an option of another type is replaced.
  if (option != options.end() && std::holds_alternative<Enum>(option->second))
    std::get<Enum>(option->second).value = value;
  else
    options[name] = Enum{value, {}};
}

DBOptionsAttributes::OptionType DBOptionsAttributes::GetType(const std::string& name) const {
  // Works because OptionType lists the types in the variant's order: a double is alternative 2,
  // which is Double.
  return static_cast<OptionType>(options.at(name).index());
}

std::vector<std::string> DBOptionsAttributes::GetNames() const {
  std::vector<std::string> names;
  names.reserve(options.size());
  for (const auto& option : options)
    names.push_back(option.first);
  return names;
}

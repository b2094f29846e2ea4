#ifndef DB_OPTIONS_ATTRIBUTES_H
#define DB_OPTIONS_ATTRIBUTES_H

#include <map>
#include <string>
#include <variant>
#include <vector>

// Named read or write options of a database plug-in. A plug-in declares its
// options with their defaults; the host hands back the record the user edited.
class DBOptionsAttributes {
public:
  // One of a fixed list of choices, kept as the index of the chosen one.
  struct Enum {
    int value = 0;
    std::vector<std::string> choices;
  };
  using Value = std::variant<bool, int, double, std::string, Enum>;
  enum OptionType { Bool = 0, Int, Double, String, Enumerated };

  void SetBool(const std::string& name, bool value) { options[name] = value; }
  void SetInt(const std::string& name, int value) { options[name] = value; }
  void SetDouble(const std::string& name, double value) { options[name] = value; }
  void SetString(const std::string& name, const std::string& value) { options[name] = value; }
  // Declares an enumerated option with its choices; its value becomes the first.
  void SetEnumStrings(const std::string& name, const std::vector<std::string>& choices);
  // Chooses an enumerated option's value by index; declares it without choices if new.
  void SetEnum(const std::string& name, int value);

  bool Has(const std::string& name) const { return options.count(name) != 0; }
  // Throws std::out_of_range for an unknown name, std::bad_variant_access for another type.
  OptionType GetType(const std::string& name) const;
  bool GetBool(const std::string& name) const { return std::get<bool>(options.at(name)); }
  int GetInt(const std::string& name) const { return std::get<int>(options.at(name)); }
  double GetDouble(const std::string& name) const { return std::get<double>(options.at(name)); }
  const std::string& GetString(const std::string& name) const {
    return std::get<std::string>(options.at(name));
  }
  int GetEnum(const std::string& name) const { return std::get<Enum>(options.at(name)).value; }
  const std::vector<std::string>& GetEnumStrings(const std::string& name) const {
    return std::get<Enum>(options.at(name)).choices;
  }

  int GetNumberOfOptions() const { return static_cast<int>(options.size()); }
  std::vector<std::string> GetNames() const;

private:
  std::map<std::string, Value> options;
};

#endif

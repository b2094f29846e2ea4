#ifndef DB_OPTIONS_ATTRIBUTES_H
#define DB_OPTIONS_ATTRIBUTES_H

#include <map>
#include <string>
#include <variant>
#include <vector>

// Named read or write options of a database plug-in.
class DBOptionsAttributes {
public:
  using Value = std::variant<bool, int, double, std::string>;

  void SetBool(const std::string& name, bool value) { options[name] = value; }
  void SetInt(const std::string& name, int value) { options[name] = value; }
  void SetDouble(const std::string& name, double value) { options[name] = value; }
  void SetString(const std::string& name, const std::string& value) { options[name] = value; }

  bool Has(const std::string& name) const { return options.count(name) != 0; }
  // Throws std::out_of_range for an unknown name, std::bad_variant_access for another type.
  bool GetBool(const std::string& name) const { return std::get<bool>(options.at(name)); }
  int GetInt(const std::string& name) const { return std::get<int>(options.at(name)); }
  double GetDouble(const std::string& name) const { return std::get<double>(options.at(name)); }
  const std::string& GetString(const std::string& name) const {
    return std::get<std::string>(options.at(name));
  }

  int GetNumberOfOptions() const { return static_cast<int>(options.size()); }
  std::vector<std::string> GetNames() const;

private:
  std::map<std::string, Value> options;
};

#endif

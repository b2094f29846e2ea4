#ifndef DATABASE_PLUGIN_LOADER_H
#define DATABASE_PLUGIN_LOADER_H

#include <memory>
#include <stdexcept>
#include <string>

class GeneralDatabasePluginInfo;
class MDServerDatabasePluginInfo;

// Why a plug-in library could not be used; the message names the library.
class PluginLoadError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// One database plug-in library opened by path. Objects made through it run the
// library's code, so they must be destroyed before the loader.
class DatabasePluginLoader {
public:
  // Opens the library, checks that it was built for this host release and
  // resolves its factories; PluginLoadError otherwise.
  explicit DatabasePluginLoader(const std::string& path);
  ~DatabasePluginLoader();
  DatabasePluginLoader(const DatabasePluginLoader&) = delete;
  DatabasePluginLoader& operator=(const DatabasePluginLoader&) = delete;

  const std::string& GetPath() const { return path; }
  // The release the library says it was built for.
  const char* GetPluginVersion() const { return pluginVersion; }

  std::unique_ptr<GeneralDatabasePluginInfo> GetGeneralInfo() const;
  std::unique_ptr<MDServerDatabasePluginInfo> GetMDServerInfo() const;

private:
  using GeneralFactory = GeneralDatabasePluginInfo* (*)();
  using MDServerFactory = MDServerDatabasePluginInfo* (*)();

  void* Resolve(const char* symbol) const;

  std::string path;
  void* handle = nullptr;
  const char* pluginVersion = nullptr;
  GeneralFactory generalFactory = nullptr;
  MDServerFactory mdServerFactory = nullptr;
};

#endif

/*
 * Opens a plug-in library with dlopen, refuses it unless its version string equals the host's, and
 * keeps the two factory addresses that later calls use to build info objects. Each symbol is
 * looked up through Resolve while the constructor runs, so a constructed loader has both factories
 * and the Get calls test nothing. The handle stays open until the destructor, because the
 * factories and the version text live inside the library.
 */
#include "DatabasePluginLoader.h"

#include "GeneralDatabasePluginInfo.h"
#include "MDServerDatabasePluginInfo.h"

#include <TolmarVersion.h>

#include <cstring>
#include <dlfcn.h>

DatabasePluginLoader::DatabasePluginLoader(const std::string& path) : path(path) {
  // RTLD_NOW makes an unresolved function reference fail here instead of at its first call.
  // RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded later.
  handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    throw PluginLoadError("Cannot load database plug-in " + path + ": " +
                          (reason ? reason : "unknown error"));
  }
  // The destructor does not run for a half-built loader, so the library is closed here.
  try {
    // The version comes first: a library built for another release may have
    // factories whose objects this host cannot use.
    auto version = static_cast<const char* const*>(Resolve("TolmarPluginVersion"));
    // The symbol is the address of a pointer variable, so one more dereference gives the text.
    pluginVersion = *version;
    if (!pluginVersion || std::strcmp(pluginVersion, TOLMAR_VERSION) != 0)
      throw PluginLoadError("Database plug-in " + path + " was built for Tolmar " +
                            (pluginVersion ? pluginVersion : "(unknown)") +
                            ", but this host is Tolmar " TOLMAR_VERSION);
    generalFactory = reinterpret_cast<GeneralFactory>(Resolve("GetGeneralInfo"));
    mdServerFactory = reinterpret_cast<MDServerFactory>(Resolve("GetMDServerInfo"));
  } catch (...) {
    dlclose(handle);
    throw;
  }
}

DatabasePluginLoader::~DatabasePluginLoader() {
  dlclose(handle);
}

void* DatabasePluginLoader::Resolve(const char* symbol) const {
  void* address = dlsym(handle, symbol);
  if (!address)
    throw PluginLoadError("Database plug-in " + path + " has no symbol " + symbol);
  return address;
}

std::unique_ptr<GeneralDatabasePluginInfo> DatabasePluginLoader::GetGeneralInfo() const {
  return std::unique_ptr<GeneralDatabasePluginInfo>(generalFactory());
}

std::unique_ptr<MDServerDatabasePluginInfo> DatabasePluginLoader::GetMDServerInfo() const {
  return std::unique_ptr<MDServerDatabasePluginInfo>(mdServerFactory());
}

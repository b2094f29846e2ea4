#include "PluginLibraryPath.h"

#include <dlfcn.h>

#include <filesystem>

std::string TolmarPluginLibraryPath() {
  Dl_info where{};
  // Without the library's own path the loader names the path it could not open.
  std::filesystem::path dir =
      dladdr(reinterpret_cast<void*>(&TolmarPluginLibraryPath), &where) && where.dli_fname
          ? std::filesystem::path(where.dli_fname).parent_path()
          : std::filesystem::path(".");
  return (dir / TOLMAR_PLUGIN_RELPATH).lexically_normal().string();
}

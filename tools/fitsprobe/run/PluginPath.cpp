#include "PluginPath.h"

#include <filesystem>

std::string DefaultPluginPath() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // Without /proc the working folder is the best guess left; the loader then names the path.
  std::filesystem::path dir = error ? std::filesystem::path(".") : exe.parent_path();
  return (dir / FITSPROBE_PLUGIN_RELPATH).lexically_normal().string();
}

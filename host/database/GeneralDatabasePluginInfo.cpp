/*
 * Supplies the answers of a plug-in that overrides nothing optional: enabled by default, no
 * writer, and empty lists of extensions and generated file names.
 */
#include "GeneralDatabasePluginInfo.h"

GeneralDatabasePluginInfo::GeneralDatabasePluginInfo() = default;

GeneralDatabasePluginInfo::~GeneralDatabasePluginInfo() = default;

bool GeneralDatabasePluginInfo::IsEnabledByDefault() {
  return true;
}

bool GeneralDatabasePluginInfo::ProvidesWriter() {
  return false;
}

std::vector<std::string> GeneralDatabasePluginInfo::GetFileExtensions() {
  return {};
}

std::vector<std::string> GeneralDatabasePluginInfo::GetFilenamesFromGen() const {
  return {};
}

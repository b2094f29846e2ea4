/*
 * Declares the overrides through which the host learns what the plug-in is; the virtual base lets
 * a class that combines several info interfaces share one copy.
 */
#ifndef FITS_GENERAL_PLUGIN_INFO_H
#define FITS_GENERAL_PLUGIN_INFO_H

#include <GeneralDatabasePluginInfo.h>

#include <string>
#include <vector>

// The FITS plug-in's identity and the extensions it claims.
class FITSGeneralPluginInfo : public virtual GeneralDatabasePluginInfo {
public:
  const char* GetPluginName() override;
  const char* GetPluginVersion() override;
  const char* GetPluginID() override;
  bool IsEnabledByDefault() override;
  bool ProvidesWriter() override;
  std::vector<std::string> GetFileExtensions() override;
};

#endif

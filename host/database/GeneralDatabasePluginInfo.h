#ifndef GENERAL_DATABASE_PLUGIN_INFO_H
#define GENERAL_DATABASE_PLUGIN_INFO_H

#include <string>
#include <vector>

// What every database plug-in tells about itself. Slot order is part of the
// plug-in contract.
class GeneralDatabasePluginInfo {
public:
  GeneralDatabasePluginInfo();
  virtual ~GeneralDatabasePluginInfo();

  virtual const char* GetPluginName() = 0;
  virtual const char* GetPluginVersion() = 0;
  virtual const char* GetPluginID() = 0;
  virtual bool IsEnabledByDefault();
  virtual bool ProvidesWriter();
  virtual std::vector<std::string> GetFileExtensions();
  // File names that a generator of this plug-in produces; the base knows none.
  virtual std::vector<std::string> GetFilenamesFromGen() const;
};

#endif

#ifndef MDSERVER_DATABASE_PLUGIN_INFO_H
#define MDSERVER_DATABASE_PLUGIN_INFO_H

#include "CommonDatabasePluginInfo.h"

// The metadata server's side of a database plug-in.
class MDServerDatabasePluginInfo : public virtual CommonDatabasePluginInfo {
public:
  MDServerDatabasePluginInfo();
  ~MDServerDatabasePluginInfo() override;

  virtual void PrepareMDServer() = 0;
};

#endif

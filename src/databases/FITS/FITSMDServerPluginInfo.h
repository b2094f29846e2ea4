#ifndef FITS_MDSERVER_PLUGIN_INFO_H
#define FITS_MDSERVER_PLUGIN_INFO_H

#include "FITSCommonPluginInfo.h"

#include <MDServerDatabasePluginInfo.h>

// The FITS plug-in as the metadata server sees it.
class FITSMDServerPluginInfo : public virtual MDServerDatabasePluginInfo,
                               public virtual FITSCommonPluginInfo {
public:
  void PrepareMDServer() override;
};

#endif

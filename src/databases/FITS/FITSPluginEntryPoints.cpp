// The plug-in's face to the host: two factories and the release it was built for.
#include "FITSGeneralPluginInfo.h"
#include "FITSMDServerPluginInfo.h"

#include <TolmarVersion.h>

#define FITS_PLUGIN_EXPORT __attribute__((visibility("default")))

extern "C" {

FITS_PLUGIN_EXPORT const char* TolmarPluginVersion = TOLMAR_VERSION;

// Each call makes a fresh object that the caller owns.
FITS_PLUGIN_EXPORT GeneralDatabasePluginInfo* GetGeneralInfo() {
  return new FITSGeneralPluginInfo;
}

FITS_PLUGIN_EXPORT MDServerDatabasePluginInfo* GetMDServerInfo() {
  return new FITSMDServerPluginInfo;
}
}

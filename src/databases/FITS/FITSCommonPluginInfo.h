#ifndef FITS_COMMON_PLUGIN_INFO_H
#define FITS_COMMON_PLUGIN_INFO_H

#include "FITSGeneralPluginInfo.h"

#include <CommonDatabasePluginInfo.h>

class avtDatabase;

// Builds FITS databases: one reader per file, timesteps by blocks.
class FITSCommonPluginInfo : public virtual CommonDatabasePluginInfo,
                             public virtual FITSGeneralPluginInfo {
public:
  int GetDatabaseKind() override;
  avtDatabase* BuildDatabase(const char* const* fileNames, int nFiles, int nBlocks) override;
  // The options set last, or the declared ones at their defaults.
  DBOptionsAttributes* GetReadOptions() const override;
};

#endif

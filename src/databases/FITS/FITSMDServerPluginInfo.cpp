/*
 * The metadata server needs no preparation, so this hook does nothing.
 */
#include "FITSMDServerPluginInfo.h"

void FITSMDServerPluginInfo::PrepareMDServer() {}

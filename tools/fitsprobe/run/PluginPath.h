#ifndef FITSPROBE_PLUGIN_PATH_H
#define FITSPROBE_PLUGIN_PATH_H

#include <string>

// The FITS plug-in beside this executable: <exe dir>/../lib/tolmar/plugins/databases,
// which is where both the build tree and an install put it.
std::string DefaultPluginPath();

#endif

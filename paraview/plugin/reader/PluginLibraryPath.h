#ifndef TOLMAR_PLUGIN_LIBRARY_PATH_H
#define TOLMAR_PLUGIN_LIBRARY_PATH_H

#include <string>

// libMFITSDatabase of this build flavour: where it lies relative to the
// library holding this code, the same in the build tree and the install.
std::string TolmarPluginLibraryPath();

#endif

#ifndef FITSPROBE_PLUGIN_IDENTITY_H
#define FITSPROBE_PLUGIN_IDENTITY_H

#include <string>

// Who answered: the loaded plug-in as it names itself.
struct PluginIdentity {
  std::string name;
  std::string version;
  std::string id;
  std::string hostRelease;
  std::string path;
};

#endif

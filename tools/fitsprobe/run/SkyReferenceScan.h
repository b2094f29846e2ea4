#ifndef FITSPROBE_SKY_REFERENCE_SCAN_H
#define FITSPROBE_SKY_REFERENCE_SCAN_H

#include <optional>
#include <string>

class MDServerDatabasePluginInfo;

// Each reader places its file about its own first celestial HDU; a database
// of several files is one sky, so every file takes the first one's. This
// scans that file alone, with the plug-in's current read options, for that
// reference as the "Sky reference" option writes it.
class SkyReferenceScan {
public:
  // Empty when the file has no celestial HDU or cannot be scanned; the file's
  // own scan reports why. Its warnings are dropped: they come again then.
  static std::optional<std::string> Of(MDServerDatabasePluginInfo& info, const std::string& file);
};

#endif

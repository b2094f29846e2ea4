// A complete plug-in, but built for an older release than the host.
class GeneralDatabasePluginInfo;
class MDServerDatabasePluginInfo;

extern "C" {
__attribute__((visibility("default"))) const char* TolmarPluginVersion = "0.9";

__attribute__((visibility("default"))) GeneralDatabasePluginInfo* GetGeneralInfo() {
  return nullptr;
}

__attribute__((visibility("default"))) MDServerDatabasePluginInfo* GetMDServerInfo() {
  return nullptr;
}
}

// A plug-in for the right release that lacks its metadata-server factory.
class GeneralDatabasePluginInfo;

extern "C" {
__attribute__((visibility("default"))) const char* TolmarPluginVersion = "1.10.1";

__attribute__((visibility("default"))) GeneralDatabasePluginInfo* GetGeneralInfo() {
  return nullptr;
}
}

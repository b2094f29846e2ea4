/*
 * Gives the host fixed answers about the plug-in: its name, version and ID, that it reads but does
 * not write, and its extensions without dots.
 */
#include "FITSGeneralPluginInfo.h"

const char* FITSGeneralPluginInfo::GetPluginName() {
  return "FITS";
}

const char* FITSGeneralPluginInfo::GetPluginVersion() {
  return "1.0";
}

const char* FITSGeneralPluginInfo::GetPluginID() {
  return "FITS_1.0";
}

bool FITSGeneralPluginInfo::IsEnabledByDefault() {
  return true;
}

bool FITSGeneralPluginInfo::ProvidesWriter() {
  return false;
}

std::vector<std::string> FITSGeneralPluginInfo::GetFileExtensions() {
  return {"fit", "fits", "imh"};
}

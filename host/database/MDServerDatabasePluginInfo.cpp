/*
 * Defines the defaulted constructor and destructor of the metadata server's info class.
 */
#include "MDServerDatabasePluginInfo.h"

MDServerDatabasePluginInfo::MDServerDatabasePluginInfo() = default;

MDServerDatabasePluginInfo::~MDServerDatabasePluginInfo() = default;

/*
 * Stores a plug-in's read and write options and gives out copies, so a caller's edits take effect
 * only once set again.
 */
#include "CommonDatabasePluginInfo.h"

#include <DBOptionsAttributes.h>

namespace {
// Before any options are set the pointer is null, and the caller gets a default-built record.
DBOptionsAttributes* CopyOrEmpty(const std::unique_ptr<DBOptionsAttributes>& options) {
  return options ? new DBOptionsAttributes(*options) : new DBOptionsAttributes;
}

// Passing null clears the stored record.
void TakeOver(std::unique_ptr<DBOptionsAttributes>& stored, DBOptionsAttributes* options) {
  // Setting the record already held must not free it.
  if (options != stored.get())
    stored.reset(options);
}
} // namespace

CommonDatabasePluginInfo::CommonDatabasePluginInfo() = default;

// Defined here because deleting the records needs the full DBOptionsAttributes type, which the
// header only declares.
CommonDatabasePluginInfo::~CommonDatabasePluginInfo() = default;

std::vector<std::string> CommonDatabasePluginInfo::GetDefaultExtensions() {
  return GetFileExtensions();
}

std::vector<std::string> CommonDatabasePluginInfo::GetFilenames() {
  return GetFilenamesFromGen();
}

DBOptionsAttributes* CommonDatabasePluginInfo::GetReadOptions() const {
  return CopyOrEmpty(readOptions);
}

DBOptionsAttributes* CommonDatabasePluginInfo::GetWriteOptions() const {
  return CopyOrEmpty(writeOptions);
}

void CommonDatabasePluginInfo::SetReadOptions(DBOptionsAttributes* options) {
  TakeOver(readOptions, options);
}

void CommonDatabasePluginInfo::SetWriteOptions(DBOptionsAttributes* options) {
  TakeOver(writeOptions, options);
}

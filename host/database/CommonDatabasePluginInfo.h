#ifndef COMMON_DATABASE_PLUGIN_INFO_H
#define COMMON_DATABASE_PLUGIN_INFO_H

#include "GeneralDatabasePluginInfo.h"

#include <memory>
#include <string>
#include <vector>

class DBOptionsAttributes;
class avtDatabase;

// Kinds of database, by how files map to timesteps and domains.
enum DatabaseKind { DB_TYPE_STSD = 0, DB_TYPE_STMD, DB_TYPE_MTSD, DB_TYPE_MTMD, DB_TYPE_CUSTOM };

// What both the metadata server and the engine ask of a database plug-in.
class CommonDatabasePluginInfo : public virtual GeneralDatabasePluginInfo {
public:
  CommonDatabasePluginInfo();
  ~CommonDatabasePluginInfo() override;

  virtual int GetDatabaseKind() = 0;
  // The base answers GetFileExtensions().
  virtual std::vector<std::string> GetDefaultExtensions();
  // The base answers GetFilenamesFromGen().
  virtual std::vector<std::string> GetFilenames();
  // The file names stay the caller's; the caller owns the database.
  virtual avtDatabase* BuildDatabase(const char* const* fileNames, int nFiles, int nBlocks) = 0;
  // A new copy of the options set last (empty at first); the caller owns it.
  virtual DBOptionsAttributes* GetReadOptions() const;
  virtual DBOptionsAttributes* GetWriteOptions() const;
  // Takes over the options record.
  virtual void SetReadOptions(DBOptionsAttributes* options);
  virtual void SetWriteOptions(DBOptionsAttributes* options);

protected:
  std::unique_ptr<DBOptionsAttributes> readOptions;
  std::unique_ptr<DBOptionsAttributes> writeOptions;
};

#endif

#include "FITSCommonPluginInfo.h"

#include "FITSReadOptions.h"
#include "HostExceptions.h"
#include "avtFITSFileFormat.h"

#include <DBOptionsAttributes.h>
#include <DatabaseException.h>
#include <avtGenericDatabase.h>
#include <avtSTSDFileFormatInterface.h>

#include <memory>
#include <string>
#include <vector>

int FITSCommonPluginInfo::GetDatabaseKind() {
  return DB_TYPE_STSD;
}

avtDatabase* FITSCommonPluginInfo::BuildDatabase(const char* const* fileNames, int nFiles,
                                                 int nBlocks) {
  // A zero or negative block count would divide by zero or make no sense of
  // the list; refuse it the way the host refuses a bad database.
  if (nBlocks < 1) {
    FITS_THROW(DatabaseException, "Cannot build a FITS database with " + std::to_string(nBlocks) +
                                      " blocks per timestep; at least 1 is needed.");
  }
  const int nTimesteps = nFiles / nBlocks;

  // Built in owning containers so that a throwing allocation or constructor
  // leaves nothing behind; the grid is handed over in raw form in one place.
  std::vector<std::unique_ptr<avtSTSDFileFormat*[]>> rows;
  std::vector<std::unique_ptr<avtFITSFileFormat>> readers;
  for (int t = 0; t < nTimesteps; ++t) {
    rows.emplace_back(new avtSTSDFileFormat*[nBlocks]);
    for (int b = 0; b < nBlocks; ++b) {
      readers.emplace_back(new avtFITSFileFormat(fileNames[t * nBlocks + b], readOptions.get()));
      rows.back()[b] = readers.back().get();
    }
  }
  std::unique_ptr<avtSTSDFileFormat**[]> grid(new avtSTSDFileFormat**[nTimesteps]);
  for (int t = 0; t < nTimesteps; ++t)
    grid[t] = rows[t].get();

  auto interface = std::make_unique<avtSTSDFileFormatInterface>(grid.get(), nTimesteps, nBlocks);
  grid.release();
  for (auto& row : rows)
    row.release();
  for (auto& reader : readers)
    reader.release();
  auto database = std::make_unique<avtGenericDatabase>(interface.get());
  interface.release();
  return database.release();
}

DBOptionsAttributes* FITSCommonPluginInfo::GetReadOptions() const {
  return readOptions ? new DBOptionsAttributes(*readOptions)
                     : new DBOptionsAttributes(FITSReadOptions::Declared());
}

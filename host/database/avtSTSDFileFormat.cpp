/*
 * Keeps the file name and metadata record for a single-file reader and supplies empty defaults for
 * its optional operations.
 */
#include "avtSTSDFileFormat.h"

avtSTSDFileFormat::avtSTSDFileFormat(const char* filename) : filename(filename ? filename : "") {}

avtSTSDFileFormat::~avtSTSDFileFormat() = default;

void avtSTSDFileFormat::ActivateTimestep() {}

void avtSTSDFileFormat::PopulateIOInformation(const std::string&) {}

void* avtSTSDFileFormat::GetAuxiliaryData(const char*, const char*, void*) {
  return nullptr;
}

vtkDataArray* avtSTSDFileFormat::GetVectorVar(const char*) {
  return nullptr;
}

void avtSTSDFileFormat::SetDatabaseMetaData(avtDatabaseMetaData* md) {
  // Stored before the call, so FillDatabaseMetaData can already use the member. The record is not
  // deleted here.
  metadata = md;
  FillDatabaseMetaData(md);
}

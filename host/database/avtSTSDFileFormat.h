#ifndef AVT_STSD_FILE_FORMAT_H
#define AVT_STSD_FILE_FORMAT_H

#include "avtFileFormat.h"

#include <string>

class avtDatabaseMetaData;
class vtkDataArray;
class vtkDataSet;

// Base of readers whose file holds one timestep of one domain.
class avtSTSDFileFormat : public avtFileFormat {
public:
  explicit avtSTSDFileFormat(const char* filename);
  ~avtSTSDFileFormat() override;

  void ActivateTimestep() override;
  void PopulateIOInformation(const std::string& meshName) override;
  const char* GetFilename() override { return filename.c_str(); }

  // Reader-specific extras; the base has none and returns null.
  virtual void* GetAuxiliaryData(const char* varName, const char* type, void* args);
  // Each returns a new object with one reference, owned by the caller.
  virtual vtkDataSet* GetMesh(const char* meshName) = 0;
  virtual vtkDataArray* GetVar(const char* varName) = 0;
  // The base has no vectors and returns null.
  virtual vtkDataArray* GetVectorVar(const char* varName);
  // Remembers the record and has the reader fill it.
  virtual void SetDatabaseMetaData(avtDatabaseMetaData* md);
  virtual void FillDatabaseMetaData(avtDatabaseMetaData* md) = 0;

protected:
  std::string filename;
  avtDatabaseMetaData* metadata = nullptr;
};

#endif

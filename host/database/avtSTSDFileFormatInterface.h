#ifndef AVT_STSD_FILE_FORMAT_INTERFACE_H
#define AVT_STSD_FILE_FORMAT_INTERFACE_H

#include "avtFileFormatInterface.h"

class avtSTSDFileFormat;

// A grid of single-timestep single-domain readers, timesteps by blocks.
class avtSTSDFileFormatInterface : public avtFileFormatInterface {
public:
  // Takes over the row array (new[] of nTimesteps rows), each row (new[] of
  // nBlocks readers) and every reader. Negative counts, or a null grid with
  // timesteps, throw std::invalid_argument and leave the grid the caller's.
  avtSTSDFileFormatInterface(avtSTSDFileFormat*** readers, int nTimesteps, int nBlocks);
  ~avtSTSDFileFormatInterface() override;
  avtSTSDFileFormatInterface(const avtSTSDFileFormatInterface&) = delete;
  avtSTSDFileFormatInterface& operator=(const avtSTSDFileFormatInterface&) = delete;

  int GetNumberOfTimesteps() const override { return nTimesteps; }
  int GetNumberOfBlocks() const override { return nBlocks; }
  avtFileFormat* GetFormat(int timestep, int block) const override;
  avtSTSDFileFormat* GetReader(int timestep, int block) const;

  void SetDatabaseMetaData(avtDatabaseMetaData* md, int timestep, int block) override;
  vtkDataSet* GetMesh(int timestep, int block, const char* meshName) override;
  vtkDataArray* GetVar(int timestep, int block, const char* varName) override;
  vtkDataArray* GetVectorVar(int timestep, int block, const char* varName) override;
  void FreeUpResources(int timestep, int block) override;

private:
  avtSTSDFileFormat& ReaderAt(int timestep, int block) const;

  avtSTSDFileFormat*** readers;
  int nTimesteps;
  int nBlocks;
};

#endif

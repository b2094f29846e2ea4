#ifndef AVT_FILE_FORMAT_INTERFACE_H
#define AVT_FILE_FORMAT_INTERFACE_H

class avtDatabaseMetaData;
class avtFileFormat;
class vtkDataArray;
class vtkDataSet;

// How a database reaches its readers, addressed by timestep and block.
class avtFileFormatInterface {
public:
  virtual ~avtFileFormatInterface();

  virtual int GetNumberOfTimesteps() const = 0;
  virtual int GetNumberOfBlocks() const = 0;
  // The reader at (timestep, block), still owned by the interface; null when out of range.
  virtual avtFileFormat* GetFormat(int timestep, int block) const = 0;

  // Each forwards to the reader at (timestep, block); std::out_of_range when there is none.
  virtual void SetDatabaseMetaData(avtDatabaseMetaData* md, int timestep, int block) = 0;
  virtual vtkDataSet* GetMesh(int timestep, int block, const char* meshName) = 0;
  virtual vtkDataArray* GetVar(int timestep, int block, const char* varName) = 0;
  virtual vtkDataArray* GetVectorVar(int timestep, int block, const char* varName) = 0;
  virtual void FreeUpResources(int timestep, int block) = 0;
};

#endif

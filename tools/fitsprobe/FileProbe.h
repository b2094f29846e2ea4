#ifndef FITSPROBE_FILE_PROBE_H
#define FITSPROBE_FILE_PROBE_H

#include <vtkDataArray.h>
#include <vtkDataSet.h>
#include <vtkRectilinearGrid.h>
#include <vtkSmartPointer.h>

#include <memory>

class avtDatabaseMetaData;
class avtFileFormatInterface;

// One reader of a database, reached as the host reaches it: through the
// file-format interface at its (timestep, block). Host exceptions pass through.
class FileProbe {
public:
  FileProbe(avtFileFormatInterface& interface, int timestep, int block);

  // A fresh record filled by the reader.
  std::unique_ptr<avtDatabaseMetaData> ReadMetaData();
  // std::runtime_error when the reader returns anything but a rectilinear grid.
  vtkSmartPointer<vtkRectilinearGrid> GetMesh(const std::string& meshName);
  // A mesh of any kind: a grid, or a catalog's point cloud.
  vtkSmartPointer<vtkDataSet> GetDataSet(const std::string& meshName);
  vtkSmartPointer<vtkDataArray> GetVar(const std::string& varName);
  vtkSmartPointer<vtkDataArray> GetVectorVar(const std::string& varName);
  void FreeUpResources();

private:
  avtFileFormatInterface& interface;
  int timestep;
  int block;
};

#endif

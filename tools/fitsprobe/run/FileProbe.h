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
  // A rectilinear grid, a structured one for a curvilinear mesh, or a
  // catalog's point cloud; std::runtime_error when the reader returns anything else.
  vtkSmartPointer<vtkDataSet> GetMesh(const std::string& meshName);
  // std::runtime_error when the reader returns anything but a rectilinear grid.
  vtkSmartPointer<vtkRectilinearGrid> GetCurve(const std::string& curveName);
  vtkSmartPointer<vtkDataArray> GetVar(const std::string& varName);
  vtkSmartPointer<vtkDataArray> GetVectorVar(const std::string& varName);
  void FreeUpResources();

private:
  avtFileFormatInterface& interface;
  int timestep;
  int block;
};

#endif

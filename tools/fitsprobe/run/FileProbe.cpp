/*
 * Fetches metadata, meshes, curves and variables from one reader, always at the timestep and block
 * fixed in the constructor. Each fetch of a mesh, curve or variable goes through TakeResult, which
 * turns a null into an exception and gives the caller ownership of the object. GetMesh and
 * GetCurve then check the concrete VTK type, so callers need not handle unexpected kinds of data
 * set.
 */
#include "FileProbe.h"

#include <avtDatabaseMetaData.h>
#include <avtFileFormatInterface.h>

#include <vtkDataSet.h>
#include <vtkPolyData.h>
#include <vtkStructuredGrid.h>
#include <vtkUnstructuredGrid.h>

#include <stdexcept>
#include <string>

namespace {
// The reader hands over its one reference; a null result is a broken reader, not an empty one.
template <typename T>
vtkSmartPointer<T> TakeResult(T* object, const std::string& what, const std::string& name) {
  if (!object)
    throw std::runtime_error("The reader returned nothing for " + what + " \"" + name + "\".");
  // Take adopts the existing reference; building the smart pointer from object directly would add
  // a second one and leak the object.
  return vtkSmartPointer<T>::Take(object);
}
} // namespace

FileProbe::FileProbe(avtFileFormatInterface& interface, int timestep, int block)
    : interface(interface), timestep(timestep), block(block) {}

std::unique_ptr<avtDatabaseMetaData> FileProbe::ReadMetaData() {
  auto md = std::make_unique<avtDatabaseMetaData>();
  // The interface fills the record through a raw pointer, while md keeps ownership and frees it if
  // the call throws.
  interface.SetDatabaseMetaData(md.get(), timestep, block);
  return md;
}

vtkSmartPointer<vtkDataSet> FileProbe::GetMesh(const std::string& meshName) {
  auto mesh = TakeResult(interface.GetMesh(timestep, block, meshName.c_str()), "mesh", meshName);
  if (!vtkRectilinearGrid::SafeDownCast(mesh) && !vtkStructuredGrid::SafeDownCast(mesh) &&
      !vtkPolyData::SafeDownCast(mesh) && !vtkUnstructuredGrid::SafeDownCast(mesh))
    throw std::runtime_error("The mesh \"" + meshName +
                             "\" is neither a grid, a point cloud nor quadrilaterals.");
  return mesh;
}

vtkSmartPointer<vtkRectilinearGrid> FileProbe::GetCurve(const std::string& curveName) {
  auto mesh = TakeResult(interface.GetMesh(timestep, block, curveName.c_str()), "curve", curveName);
  // A failed cast gives null, tested below. On success grid adds its own reference, so the object
  // survives when mesh goes out of scope.
  vtkSmartPointer<vtkRectilinearGrid> grid = vtkRectilinearGrid::SafeDownCast(mesh);
  if (!grid)
    throw std::runtime_error("The curve \"" + curveName + "\" is not a rectilinear grid.");
  return grid;
}

vtkSmartPointer<vtkDataArray> FileProbe::GetVar(const std::string& varName) {
  return TakeResult(interface.GetVar(timestep, block, varName.c_str()), "variable", varName);
}

vtkSmartPointer<vtkDataArray> FileProbe::GetVectorVar(const std::string& varName) {
  return TakeResult(interface.GetVectorVar(timestep, block, varName.c_str()), "vector", varName);
}

void FileProbe::FreeUpResources() {
  interface.FreeUpResources(timestep, block);
}

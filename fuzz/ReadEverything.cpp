/*
 * Opens one file through the plug-in's factory and requests everything its metadata publishes,
 * checking each returned object as it arrives. Driver builds the database, then Run fills the
 * metadata and makes two fetch passes with FreeUpResources after each. Each request goes through
 * Attempt, which counts it and swallows host exceptions. The Check functions compare array sizes
 * with the grid's shape before TouchValues reads the data. A failed check throws std::logic_error,
 * which Attempt doesn't catch, so it ends the run.
 */
#include "ReadEverything.h"

#include <DBOptionsAttributes.h>
#include <FITSMDServerPluginInfo.h>
#include <TolmarException.h>
#include <avtDatabaseMetaData.h>
#include <avtFileFormatInterface.h>
#include <avtGenericDatabase.h>

#include <vtkCellArray.h>
#include <vtkCellType.h>
#include <vtkDataArray.h>
#include <vtkDataSet.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkRectilinearGrid.h>
#include <vtkSmartPointer.h>
#include <vtkStructuredGrid.h>
#include <vtkUnstructuredGrid.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fuzzing {
namespace {

// Branches on every value, so that memcheck reports a value the reader never wrote.
void TouchValues(vtkDataArray* array) {
  long long nans = 0;
  // Float arrays are read straight from their buffer; other types go through GetComponent, which
  // converts each value to double.
  if (auto* floats = vtkFloatArray::SafeDownCast(array)) {
    const float* values = floats->GetPointer(0);
    for (vtkIdType i = 0; i < floats->GetNumberOfValues(); ++i)
      if (std::isnan(values[i]))
        ++nans;
  } else {
    for (vtkIdType t = 0; t < array->GetNumberOfTuples(); ++t)
      for (int c = 0; c < array->GetNumberOfComponents(); ++c)
        if (std::isnan(array->GetComponent(t, c)))
          ++nans;
  }
  // The volatile store uses the count, so the compiler can't drop the loops above as dead code.
  volatile long long sink = nans;
  (void)sink;
}

// std::logic_error doesn't derive from TolmarException, so a failed check isn't mistaken for a
// refusal.
void Require(bool condition, const std::string& what) {
  if (!condition)
    throw std::logic_error(what);
}

// A grid whose arrays disagree with its dimensions makes the host read past them.
void CheckRectilinear(vtkRectilinearGrid& grid, const std::string& name) {
  int dims[3];
  grid.GetDimensions(dims);
  vtkDataArray* coordinates[3] = {grid.GetXCoordinates(), grid.GetYCoordinates(),
                                  grid.GetZCoordinates()};
  for (int axis = 0; axis < 3; ++axis) {
    Require(coordinates[axis] != nullptr, "mesh " + name + " lacks a coordinate array");
    // Each axis has its own array: dimensions 5 x 3 x 1 need 5, 3 and 1 coordinates.
    Require(coordinates[axis]->GetNumberOfTuples() == dims[axis],
            "mesh " + name + " has coordinates that disagree with its dimensions");
    TouchValues(coordinates[axis]);
  }
}

void CheckCurvilinear(vtkStructuredGrid& grid, const std::string& name) {
  int dims[3];
  grid.GetDimensions(dims);
  vtkPoints* points = grid.GetPoints();
  Require(points != nullptr && points->GetData() != nullptr, "mesh " + name + " lacks points");
  // The dimensions are widened before multiplying so that a large grid doesn't overflow int. Here
  // every node has its own point, so 4 x 3 x 1 needs 12.
  Require(points->GetNumberOfPoints() ==
              static_cast<vtkIdType>(dims[0]) * static_cast<vtkIdType>(dims[1]) * dims[2],
          "mesh " + name + " has points that disagree with its dimensions");
  Require(points->GetData()->GetNumberOfComponents() == 3,
          "mesh " + name + " has points that are not three-dimensional");
  TouchValues(points->GetData());
}

// A catalog: one vertex per point, each naming a point it has.
void CheckPoints(vtkPolyData& cloud, const std::string& name) {
  const vtkIdType count = cloud.GetNumberOfPoints();
  // An empty cloud may have no points object at all, so GetPoints is used only when there is
  // something to read.
  if (count > 0) {
    Require(cloud.GetPoints()->GetData()->GetNumberOfComponents() == 3,
            "mesh " + name + " has points that are not three-dimensional");
    TouchValues(cloud.GetPoints()->GetData());
  }
  // Requiring both counts to match rules out lines and polygons, which would add cells that aren't
  // vertices.
  Require(cloud.GetNumberOfCells() == count && cloud.GetNumberOfVerts() == count,
          "mesh " + name + " has a cell count unlike its point count");
  vtkCellArray* vertices = cloud.GetVerts();
  Require(vertices->GetNumberOfConnectivityIds() == count,
          "mesh " + name + " has vertices of more than one point");
  vtkIdType size = 0;
  const vtkIdType* ids = nullptr;
  for (vtkIdType cell = 0; cell < count; ++cell) {
    vertices->GetCellAtId(cell, size, ids);
    // The total checked above could still hide a cell of two points beside an empty one, so each
    // size is tested before its id is read.
    Require(size == 1 && ids[0] >= 0 && ids[0] < count,
            "mesh " + name + " has a vertex outside its points");
  }
}

// A HEALPix map's mesh: quadrilaterals of four points each, every point its own.
void CheckQuadrilaterals(vtkUnstructuredGrid& quads, const std::string& name) {
  const vtkIdType cells = quads.GetNumberOfCells();
  Require(quads.GetNumberOfPoints() == 4 * cells,
          "mesh " + name + " has a point count unlike four per zone");
  if (cells > 0)
    TouchValues(quads.GetPoints()->GetData());
  vtkIdType size = 0;
  const vtkIdType* ids = nullptr;
  for (vtkIdType cell = 0; cell < cells; ++cell) {
    quads.GetCellPoints(cell, size, ids);
    // Zones must use consecutive points in order: cell 2 starts at point 8 and ends at point 11.
    // Only the first and last ids are compared.
    Require(quads.GetCellType(cell) == VTK_QUAD && size == 4 && ids[0] == 4 * cell &&
                ids[3] == 4 * cell + 3,
            "mesh " + name + " has a zone that is not its own quadrilateral");
  }
}

void CheckGrid(vtkDataSet* dataSet, const std::string& name) {
  // The casts try each supported type in turn; whatever remains must be rectilinear, or the check
  // fails.
  if (auto* quads = vtkUnstructuredGrid::SafeDownCast(dataSet)) {
    CheckQuadrilaterals(*quads, name);
  } else if (auto* curvilinear = vtkStructuredGrid::SafeDownCast(dataSet)) {
    CheckCurvilinear(*curvilinear, name);
  } else if (auto* cloud = vtkPolyData::SafeDownCast(dataSet)) {
    CheckPoints(*cloud, name);
  } else {
    auto* grid = vtkRectilinearGrid::SafeDownCast(dataSet);
    Require(grid != nullptr, "mesh " + name + " is neither a grid nor a point cloud");
    CheckRectilinear(*grid, name);
  }
  // Scalars on a mesh are optional, but when present they need one tuple per node.
  if (vtkDataArray* scalars = dataSet->GetPointData()->GetScalars()) {
    Require(scalars->GetNumberOfTuples() == dataSet->GetNumberOfPoints(),
            "mesh " + name + " carries a value count unlike its node count");
    TouchValues(scalars);
  }
}

class Driver {
public:
  // The options have to be stored in the plug-in info before BuildDatabase is called.
  // GetReadOptions returns a copy that the caller owns, so the edited copy must be handed back
  // with SetReadOptions, which takes ownership; hence the release.
  Driver(const std::string& path, bool withReadOptions) {
    FITSMDServerPluginInfo info;
    if (withReadOptions) {
      std::unique_ptr<DBOptionsAttributes> options(info.GetReadOptions());
      options->SetEnum("Coordinates", 1);
      options->SetEnum("Undefined pixels", 1);
      options->SetEnum("Tables", 1);
      info.SetReadOptions(options.release());
    }
    const char* names[] = {path.c_str()};
    database.reset(info.BuildDatabase(names, 1, 1));
    auto* generic = dynamic_cast<avtGenericDatabase*>(database.get());
    Require(generic != nullptr, "the factory did not build a generic database");
    // This is a borrowed pointer; the database member is kept for the Driver's whole life beside
    // it.
    formats = generic->GetFileFormatInterface();
  }

  ReadSummary Run() {
    // If the metadata request is refused, the passes go on with whatever the record holds by then.
    Attempt([&] { formats->SetDatabaseMetaData(&md, 0, 0); });
    FetchAll();
    formats->FreeUpResources(0, 0);
    // The rescan without a record must rebuild what the first scan published.
    FetchAll();
    formats->FreeUpResources(0, 0);
    return summary;
  }

private:
  // The request is counted before it runs, so a refused one is in both totals. For one published
  // scalar, each pass adds one to requests and one to crossRequests. Refusals of cross requests
  // aren't counted, since the reader is free to make them.
  void Attempt(const std::function<void()>& request, bool published = true) {
    ++(published ? summary.requests : summary.crossRequests);
    try {
      request();
    } catch (const TolmarException&) {
      if (published)
        ++summary.refused;
    }
  }

  void Mesh(const std::string& name) {
    Attempt([&] {
      vtkDataSet* mesh = formats->GetMesh(0, 0, name.c_str());
      // A null mesh passes as an answer: it counts as a request but not as a refusal.
      if (!mesh)
        return;
      // Released before any check can throw.
      vtkSmartPointer<vtkDataSet> owned;
      owned.TakeReference(mesh);
      CheckGrid(mesh, name);
    });
  }

  void Var(const std::string& name, bool vector, int components, bool published = true) {
    Attempt(
        [&] {
          vtkDataArray* array = vector ? formats->GetVectorVar(0, 0, name.c_str())
                                       : formats->GetVar(0, 0, name.c_str());
          if (!array)
            return;
          vtkSmartPointer<vtkDataArray> owned;
          // TakeReference adopts the reference the caller received without adding another, so the
          // array is released even when a check throws.
          owned.TakeReference(array);
          // Callers pass 1 component for a scalar or curve and 4 for a color vector; a cross
          // request that is answered must match too.
          Require(array->GetNumberOfComponents() == components,
                  "variable " + name + " has an unexpected component count");
          TouchValues(array);
        },
        published);
  }

  // Besides what each kind is published for, every variable is also asked for
  // as the other kind: the reader must refuse or answer, never read past its data.
  void FetchAll() {
    for (int i = 0; i < md.GetNumMeshes(); ++i)
      Mesh(md.GetMeshes(i).name);
    for (int i = 0; i < md.GetNumScalars(); ++i) {
      Var(md.GetScalars(i).name, false, 1);
      Var(md.GetScalars(i).name, true, 4, false);
    }
    for (int i = 0; i < md.GetNumVectors(); ++i) {
      Var(md.GetVectors(i).name, true, 4);
      Var(md.GetVectors(i).name, false, 1, false);
    }
    for (int i = 0; i < md.GetNumCurves(); ++i) {
      // A curve is requested under one name both as a mesh and as a variable.
      Mesh(md.GetCurves(i).name);
      Var(md.GetCurves(i).name, false, 1);
      Var(md.GetCurves(i).name, true, 4, false);
    }
  }

  std::unique_ptr<avtDatabase> database;
  avtFileFormatInterface* formats = nullptr;
  avtDatabaseMetaData md;
  ReadSummary summary;
};

} // namespace

ReadSummary ReadEverything(const std::string& path, bool withReadOptions) {
  // The Driver is a temporary, so the database is destroyed once the summary has been copied out.
  return Driver(path, withReadOptions).Run();
}

} // namespace fuzzing

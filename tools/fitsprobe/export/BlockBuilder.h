#ifndef FITSPROBE_BLOCK_BUILDER_H
#define FITSPROBE_BLOCK_BUILDER_H

#include "FileReport.h"
#include "NameUses.h"

#include <vtkSmartPointer.h>

#include <functional>
#include <string>
#include <vector>

class FileProbe;
class avtCurveMetaData;
class avtDatabaseMetaData;
class vtkDataArray;
class vtkDataSet;
class vtkRectilinearGrid;

// Reads what one reader publishes into one VTK dataset per mesh or curve, as
// the export holds them: a mesh with its scalars and color vectors as cell
// data (a catalog's as point data), a curve's grid with its values as point
// scalars, every coordinate array named. A failed read is noted in the report
// and the rest still read. A name that several HDUs share is read once, as
// the host reads it.
class BlockBuilder {
public:
  struct Grid {
    std::string name;
    bool isCurve = false;
  };
  // Shown before each read: "mesh NAME", "variable NAME", "curve NAME".
  using StepHook = std::function<void(const std::string& step)>;
  // Runs after a cell variable joins its mesh.
  using CellVariableHook =
      std::function<void(vtkDataSet& grid, vtkDataArray& values, const std::string& varName)>;

  BlockBuilder(FileProbe& probe, const NameUses& uses, StepHook onStep = {});

  // The meshes, then the curves the host reads, in the order the reader published them.
  static std::vector<Grid> GridsOf(const avtDatabaseMetaData& md, const NameUses& uses);

  // Every image's scalar goes under this name, one per mesh. Empty: each keeps its own.
  void SetArrayName(const std::string& name) { arrayName = name; }

  // Null when the mesh itself cannot be read. `label`, when given, becomes the
  // name of the variable whose array took the common name, else empty.
  vtkSmartPointer<vtkDataSet> Mesh(const avtDatabaseMetaData& md, const std::string& meshName,
                                   FileReport& report, const CellVariableHook& onCellVariable = {},
                                   std::string* label = nullptr);
  // Null when the curve cannot be read.
  vtkSmartPointer<vtkRectilinearGrid> Curve(const avtCurveMetaData& curve, FileReport& report);

  // VTK's writers name an unnamed array after its address, which would make
  // two exports of one file differ: the coordinates become X, Y and Z.
  static void NameCoordinates(vtkDataSet& grid);

private:
  // arrayName: the grid array's name; empty: the variable's. Whether it was attached.
  bool AttachVariable(vtkDataSet& grid, const std::string& varName, bool isVector,
                      FileReport& report, bool onNodes, const CellVariableHook& onCellVariable,
                      const std::string& arrayName = "");
  void Step(const std::string& text) const;

  FileProbe& probe;
  const NameUses& uses;
  StepHook onStep;
  std::string arrayName;
};

#endif

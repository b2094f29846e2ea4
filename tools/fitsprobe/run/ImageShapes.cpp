/*
 * Finds the images that a reader delivers in blocks and works out how finely each must be cut to
 * fit a memory limit. Read builds a Shape from the metadata and from field arrays attached to the
 * mesh. PiecesFitting and Described work on that Shape alone and need no reader.
 */
#include "ImageShapes.h"

#include "FileProbe.h"

#include <avtDatabaseMetaData.h>

#include <vtkDataSet.h>
#include <vtkFieldData.h>
#include <vtkIntArray.h>
#include <vtkStructuredGrid.h>

#include <algorithm>
#include <cmath>
#include <exception>

std::vector<ImageShapes::Shape> ImageShapes::Read(FileProbe& probe) {
  std::vector<Shape> shapes;
  const std::unique_ptr<avtDatabaseMetaData> md = probe.ReadMetaData();
  for (int m = 0; m < md->GetNumMeshes(); ++m) {
    const avtMeshMetaData& mesh = md->GetMeshes(m);
    if (mesh.meshType == AVT_POINT_MESH || mesh.meshType == AVT_UNSTRUCTURED_MESH)
      continue;
    Shape shape;
    shape.mesh = mesh.name;
    shape.axes = mesh.topologicalDimension;
    // A vector on the mesh raises the cost of a zone to four floats, 16 bytes; otherwise the
    // default of Shape stands.
    for (int v = 0; v < md->GetNumVectors(); ++v)
      if (md->GetVectors(v).meshName == mesh.name)
        shape.zoneBytes = 4 * sizeof(float);
    vtkSmartPointer<vtkDataSet> grid;
    try {
      grid = probe.GetMesh(mesh.name);
    } catch (const std::exception&) {
      // A mesh that cannot be read is left out, and the remaining ones are still examined.
      continue;
    }
    vtkFieldData* fields = grid->GetFieldData();
    auto* whole = vtkIntArray::SafeDownCast(fields->GetAbstractArray("WholeExtent"));
    // Later code indexes whole by axis, so it needs six values and one to three axes; meshes
    // without the array are passed over.
    if (!whole || whole->GetNumberOfValues() != 6 || shape.axes < 1 || shape.axes > 3)
      continue;
    for (int i = 0; i < 6; ++i)
      shape.whole[static_cast<std::size_t>(i)] = whole->GetValue(i);
    if (auto* factors = vtkIntArray::SafeDownCast(fields->GetAbstractArray("BlockFactors")))
      for (vtkIdType a = 0; a < factors->GetNumberOfValues(); ++a)
        shape.factors.push_back(factors->GetValue(a));
    shape.structured = vtkStructuredGrid::SafeDownCast(grid) != nullptr;
    shapes.push_back(std::move(shape));
  }
  return shapes;
}

// Cuts along the last axis and returns the smallest count whose thickest slab fits, for zone
// values and node coordinates taken separately. With 100 x 100 x 10 zones of 4 bytes, no stored
// points and a limit of 200000, one piece needs 400000 bytes and two need 200000, so the result is
// 2.
int ImageShapes::PiecesFitting(const Shape& shape, double limit) {
  const int slow = shape.axes - 1;
  const double pointBytes = shape.structured ? 3 * sizeof(double) : 0.0;
  double zonesPerPlane = 1.0, nodesPerPlane = 1.0;
  for (int a = 0; a < 3; ++a)
    if (a != slow) {
      const int zones = shape.whole[2 * a + 1] - shape.whole[2 * a];
      // An unused axis spans no zones but still counts as one, or the product would drop to zero.
      zonesPerPlane *= std::max(zones, 1);
      nodesPerPlane *= zones + 1;
    }
  const int planes = shape.whole[2 * slow + 1] - shape.whole[2 * slow];
  for (int n = 1; n < planes; ++n) {
    // Slabs differ by at most one plane, so the first is the thickest.
    const double thickest = std::ceil(static_cast<double>(planes) / n);
    if (std::max(thickest * zonesPerPlane * shape.zoneBytes,
                 (thickest + 1) * nodesPerPlane * pointBytes) <= limit)
      return n;
  }
  // No slab is thinner than one plane, so this is the finest cut, returned even if it exceeds the
  // limit.
  return std::max(planes, 1);
}

std::string ImageShapes::Described(const Shape& shape) {
  std::string blocks, pixels;
  for (int a = 0; a < shape.axes; ++a) {
    const std::string separator = a > 0 ? " x " : "";
    // An extent of 0 to 256 gives 256 blocks; an axis without a factor counts as 1 pixel per
    // block.
    blocks += separator + std::to_string(shape.whole[2 * a + 1] - shape.whole[2 * a]);
    pixels += separator + std::to_string(a < static_cast<int>(shape.factors.size())
                                             ? shape.factors[static_cast<std::size_t>(a)]
                                             : 1);
  }
  return "read as " + blocks + " blocks of " + pixels + " pixels";
}

/*
 * Stores what a reader says about a mesh and prints it as text, one indented line for each
 * property. The constructor takes the sizes, origins and kind; axis labels and units start empty
 * and are filled in afterwards through the public fields.
 */
#include "avtMeshMetaData.h"

avtMeshMetaData::avtMeshMetaData(const std::string& name, int numBlocks, int blockOrigin,
                                 int cellOrigin, int groupOrigin, int spatialDimension,
                                 int topologicalDimension, avtMeshType meshType)
    : name(name), numBlocks(numBlocks), blockOrigin(blockOrigin), cellOrigin(cellOrigin),
      groupOrigin(groupOrigin), spatialDimension(spatialDimension),
      topologicalDimension(topologicalDimension), meshType(meshType) {}

void avtMeshMetaData::Print(std::ostream& out) const {
  out << "Mesh \"" << name << "\"\n"
      << "  numBlocks = " << numBlocks << "\n"
      << "  blockOrigin = " << blockOrigin << "\n"
      << "  cellOrigin = " << cellOrigin << "\n"
      << "  groupOrigin = " << groupOrigin << "\n"
      << "  spatialDimension = " << spatialDimension << "\n"
      << "  topologicalDimension = " << topologicalDimension << "\n"
      << "  meshType = " << avtMeshTypeName(meshType) << "\n";
  // The two arrays run in parallel, so a value and its name must hold the same position, and the
  // loop bound must match their length.
  const std::string* labels[] = {&xLabel, &yLabel, &zLabel, &xUnits, &yUnits, &zUnits};
  const char* names[] = {"xLabel", "yLabel", "zLabel", "xUnits", "yUnits", "zUnits"};
  // Empty texts are left out: with just xLabel and xUnits set, two lines follow, from i = 0 and i
  // = 3.
  for (int i = 0; i < 6; ++i)
    if (!labels[i]->empty())
      out << "  " << names[i] << " = \"" << *labels[i] << "\"\n";
}

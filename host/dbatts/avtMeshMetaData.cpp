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
}

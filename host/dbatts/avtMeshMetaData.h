#ifndef AVT_MESH_METADATA_H
#define AVT_MESH_METADATA_H

#include "avtTypes.h"

#include <ostream>
#include <string>

// A mesh that a database publishes.
class avtMeshMetaData {
public:
  avtMeshMetaData(const std::string& name, int numBlocks, int blockOrigin, int cellOrigin,
                  int groupOrigin, int spatialDimension, int topologicalDimension,
                  avtMeshType meshType);

  void Print(std::ostream& out) const;

  std::string name;
  int numBlocks;
  int blockOrigin;
  int cellOrigin;
  int groupOrigin;
  int spatialDimension;
  int topologicalDimension;
  avtMeshType meshType;
  // What each axis shows and in what unit; empty for plain indices.
  std::string xUnits, yUnits, zUnits;
  std::string xLabel, yLabel, zLabel;
};

#endif

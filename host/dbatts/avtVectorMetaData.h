/*
 * Describes a multi-component variable by its name, mesh, centering and component count, with
 * optional units.
 */
#ifndef AVT_VECTOR_METADATA_H
#define AVT_VECTOR_METADATA_H

#include "avtTypes.h"

#include <ostream>
#include <string>

// A multi-component variable on a published mesh.
class avtVectorMetaData {
public:
  avtVectorMetaData(const std::string& name, const std::string& meshName, avtCentering centering,
                    int varDim);

  void Print(std::ostream& out) const;

  std::string name;
  std::string meshName;
  avtCentering centering;
  // Required at construction and stored as given, without a range check.
  int varDim;
  bool hasUnits = false;
  std::string units;
};

#endif

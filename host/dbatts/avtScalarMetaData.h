/*
 * Describes a scalar variable by its name, mesh and centering, with optional units.
 */
#ifndef AVT_SCALAR_METADATA_H
#define AVT_SCALAR_METADATA_H

#include "avtTypes.h"

#include <ostream>
#include <string>

// A one-component variable on a published mesh.
class avtScalarMetaData {
public:
  avtScalarMetaData(const std::string& name, const std::string& meshName, avtCentering centering);

  void Print(std::ostream& out) const;

  std::string name;
  // Ties the variable to its mesh by name alone; no lookup checks it here.
  std::string meshName;
  avtCentering centering;
  bool hasUnits = false;
  std::string units;
};

#endif

/*
 * Stores and prints the description of a scalar variable. Units are no constructor argument, so
 * they stay off and empty until the creator sets the public fields.
 */
#include "avtScalarMetaData.h"

avtScalarMetaData::avtScalarMetaData(const std::string& name, const std::string& meshName,
                                     avtCentering centering)
    : name(name), meshName(meshName), centering(centering) {}

void avtScalarMetaData::Print(std::ostream& out) const {
  out << "Scalar \"" << name << "\"\n"
      << "  meshName = \"" << meshName << "\"\n"
      << "  centering = " << avtCenteringName(centering) << "\n"
      << "  hasUnits = " << (hasUnits ? "true" : "false") << "\n"
      << "  units = \"" << units << "\"\n";
}

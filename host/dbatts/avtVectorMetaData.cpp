/*
 * Stores and prints the description of a vector variable. Unlike the scalar record it also carries
 * a component count, while units again stay off and empty until set through the fields.
 */
#include "avtVectorMetaData.h"

avtVectorMetaData::avtVectorMetaData(const std::string& name, const std::string& meshName,
                                     avtCentering centering, int varDim)
    : name(name), meshName(meshName), centering(centering), varDim(varDim) {}

void avtVectorMetaData::Print(std::ostream& out) const {
  out << "Vector \"" << name << "\"\n"
      << "  meshName = \"" << meshName << "\"\n"
      << "  centering = " << avtCenteringName(centering) << "\n"
      << "  varDim = " << varDim << "\n"
      << "  hasUnits = " << (hasUnits ? "true" : "false") << "\n"
      << "  units = \"" << units << "\"\n";
}

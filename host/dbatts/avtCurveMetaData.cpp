/*
 * Prints a curve's record as text; the X label and X unit lines appear together when either is
 * set.
 */
#include "avtCurveMetaData.h"

avtCurveMetaData::avtCurveMetaData() = default;

void avtCurveMetaData::Print(std::ostream& out) const {
  out << "Curve \"" << name << "\"\n"
      << "  hasUnits = " << (hasUnits ? "true" : "false") << "\n"
      << "  units = \"" << units << "\"\n";
  if (!xLabel.empty() || !xUnits.empty())
    out << "  xLabel = \"" << xLabel << "\"\n"
        << "  xUnits = \"" << xUnits << "\"\n";
}

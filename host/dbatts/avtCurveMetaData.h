#ifndef AVT_CURVE_METADATA_H
#define AVT_CURVE_METADATA_H

#include <ostream>
#include <string>

// A curve (values over a sample index) that a database publishes.
class avtCurveMetaData {
public:
  avtCurveMetaData();

  void Print(std::ostream& out) const;

  std::string name;
  bool hasUnits = false;
  std::string units;
  // What X shows and in what unit; empty for the sample index.
  std::string xLabel, xUnits;
};

#endif

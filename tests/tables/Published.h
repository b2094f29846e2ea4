#ifndef TOLMAR_TESTS_TABLES_PUBLISHED_H
#define TOLMAR_TESTS_TABLES_PUBLISHED_H

// What a reader publishes of its tables, and the warnings its scan raises.

#include <avtCallback.h>
#include <avtDatabaseMetaData.h>
#include <avtFITSFileFormat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct Published {
  std::vector<std::string> curves;
  // A curve's units, "-" for none.
  std::vector<std::string> units;
  // What a curve's X axis says, "label [units]".
  std::vector<std::string> xAxes;
  std::vector<std::string> pointMeshes;
  // "<mesh> <name>" of each node-centred scalar.
  std::vector<std::string> scalars;
  std::vector<std::string> warnings;
};

inline Published Publish(avtFITSFileFormat& reader) {
  Published published;
  avtCallback::SetWarningHandler(
      [&published](const char* text) { published.warnings.push_back(text); });
  avtDatabaseMetaData md;
  reader.FillDatabaseMetaData(&md);
  avtCallback::SetWarningHandler({});
  for (int i = 0; i < md.GetNumCurves(); ++i) {
    published.curves.push_back(md.GetCurves(i).name);
    published.units.push_back(md.GetCurves(i).hasUnits ? md.GetCurves(i).units : "-");
    published.xAxes.push_back(md.GetCurves(i).xLabel + " [" + md.GetCurves(i).xUnits + "]");
  }
  for (int i = 0; i < md.GetNumMeshes(); ++i)
    if (md.GetMeshes(i).meshType == AVT_POINT_MESH) {
      EXPECT_EQ(md.GetMeshes(i).topologicalDimension, 0);
      EXPECT_EQ(md.GetMeshes(i).xUnits, "deg");
      published.pointMeshes.push_back(md.GetMeshes(i).name);
    }
  for (int i = 0; i < md.GetNumScalars(); ++i)
    if (md.GetScalars(i).centering == AVT_NODECENT)
      published.scalars.push_back(md.GetScalars(i).meshName + " " + md.GetScalars(i).name);
  return published;
}

#endif

// World coordinates: meshes placed on the sky from each HDU's WCS header.
#include "FitsFixture.h"

#include <DBOptionsAttributes.h>
#include <FITSReadOptions.h>
#include <avtCallback.h>
#include <avtDatabaseMetaData.h>
#include <avtFITSFileFormat.h>

#include <gtest/gtest.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkRectilinearGrid.h>
#include <vtkSmartPointer.h>
#include <vtkStringArray.h>
#include <vtkStructuredGrid.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using fixture::FitsWriter;
using fixture::TempDir;

struct Card {
  const char* name;
  const char* text; // empty: the card holds `number`
  double number;
};

struct Node {
  int i, j, k;
  double x, y, z;
};

struct WorldCase {
  const char* name;
  std::vector<long> axes;
  char kind; // 'r' rectilinear, 'c' curvilinear, 'x' curve
  std::vector<Card> cards;
  std::vector<Node> nodes;
};

#include "wcs/ExpectedPositions.inc"

const double tolerance = 1e-6; // degrees, and display units off the sky

DBOptionsAttributes WorldOptions(const std::string& skyReference = "",
                                 const std::string& scale = "1") {
  DBOptionsAttributes options = FITSReadOptions::Declared();
  options.SetEnum("Coordinates", 1);
  options.SetString("Sky reference", skyReference);
  options.SetString("Spectral scale", scale);
  return options;
}

void WriteCards(FitsWriter& writer, const std::vector<Card>& cards) {
  for (const Card& card : cards) {
    if (card.text[0] != '\0')
      writer.Key(card.name, std::string(card.text));
    else
      writer.Key(card.name, card.number);
  }
}

// Collects the host's warnings while it lives.
class Warnings {
public:
  Warnings() {
    avtCallback::SetWarningHandler([this](const char* text) { texts.push_back(text); });
  }
  ~Warnings() { avtCallback::SetWarningHandler({}); }
  std::vector<std::string> texts;
};

// A reader over `path` with the options, its metadata read.
struct OpenedReader {
  OpenedReader(const std::string& path, const DBOptionsAttributes& options)
      : reader(path.c_str(), &options) {
    reader.FillDatabaseMetaData(&md);
  }
  const avtMeshMetaData* Mesh(const std::string& name) const {
    for (int i = 0; i < md.GetNumMeshes(); ++i)
      if (md.GetMeshes(i).name == name)
        return &md.GetMeshes(i);
    return nullptr;
  }
  vtkSmartPointer<vtkDataSet> GetMesh(const std::string& name) {
    return vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh(name.c_str()));
  }
  avtFITSFileFormat reader;
  avtDatabaseMetaData md;
};

// The position of node (i, j, k) of a world mesh, whatever its kind.
std::array<double, 3> NodePosition(vtkDataSet& mesh, int i, int j, int k) {
  int dims[3];
  if (auto* grid = vtkRectilinearGrid::SafeDownCast(&mesh)) {
    grid->GetDimensions(dims);
    return {grid->GetXCoordinates()->GetComponent(i, 0),
            grid->GetYCoordinates()->GetComponent(j, 0),
            grid->GetZCoordinates()->GetComponent(k, 0)};
  }
  auto* grid = vtkStructuredGrid::SafeDownCast(&mesh);
  grid->GetDimensions(dims);
  std::array<double, 3> p;
  grid->GetPoint(i + dims[0] * (j + static_cast<vtkIdType>(dims[1]) * k), p.data());
  return p;
}

std::string MeshNameOf(const WorldCase& c) {
  std::string name = "image" + std::to_string(c.axes[0]);
  for (size_t a = 1; a < c.axes.size(); ++a)
    name += "x" + std::to_string(c.axes[a]);
  return name;
}

class HeaderTable : public ::testing::TestWithParam<WorldCase> {};

TEST_P(HeaderTable, NodesLieWhereAstropyAndTheClosedFormsPutThem) {
  const WorldCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("case.fits");
  {
    FitsWriter writer(path);
    writer.Image(-32, c.axes);
    if (c.kind == 'x')
      writer.Key("OBJECT", std::string("Spectrum"));
    WriteCards(writer, c.cards);
    writer.Ramp();
  }
  Warnings warnings;
  OpenedReader opened(path, WorldOptions());
  EXPECT_EQ(warnings.texts, std::vector<std::string>{});
  if (c.kind == 'x') {
    const auto curve = opened.GetMesh("Spectrum");
    auto* grid = vtkRectilinearGrid::SafeDownCast(curve);
    ASSERT_NE(grid, nullptr);
    for (const Node& node : c.nodes)
      EXPECT_NEAR(grid->GetXCoordinates()->GetComponent(node.i, 0), node.x, tolerance)
          << "sample " << node.i;
    ASSERT_EQ(opened.md.GetNumCurves(), 1);
    EXPECT_EQ(opened.md.GetCurves(0).xLabel, "WAVE");
    EXPECT_EQ(opened.md.GetCurves(0).xUnits, "um");
    return;
  }
  const std::string meshName = MeshNameOf(c) + "_hdu1";
  const avtMeshMetaData* record = opened.Mesh(meshName);
  ASSERT_NE(record, nullptr) << meshName;
  EXPECT_EQ(record->meshType, c.kind == 'r' ? AVT_RECTILINEAR_MESH : AVT_CURVILINEAR_MESH);
  EXPECT_EQ(opened.Mesh(MeshNameOf(c)), nullptr);
  const auto mesh = opened.GetMesh(meshName);
  if (c.kind == 'r')
    ASSERT_NE(vtkRectilinearGrid::SafeDownCast(mesh), nullptr);
  else
    ASSERT_NE(vtkStructuredGrid::SafeDownCast(mesh), nullptr);
  for (const Node& node : c.nodes) {
    const std::array<double, 3> p = NodePosition(*mesh, node.i, node.j, node.k);
    EXPECT_NEAR(p[0], node.x, tolerance) << "node " << node.i << ", " << node.j << ", " << node.k;
    EXPECT_NEAR(p[1], node.y, tolerance) << "node " << node.i << ", " << node.j << ", " << node.k;
    EXPECT_NEAR(p[2], node.z, tolerance) << "node " << node.i << ", " << node.j << ", " << node.k;
  }
}

INSTANTIATE_TEST_SUITE_P(WorldCoordinates, HeaderTable, ::testing::ValuesIn(worldCases),
                         [](const ::testing::TestParamInfo<WorldCase>& info) {
                           return std::string(info.param.name);
                         });

} // namespace

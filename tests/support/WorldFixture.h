#ifndef TOLMAR_TESTS_WORLD_FIXTURE_H
#define TOLMAR_TESTS_WORLD_FIXTURE_H

// What the world-coordinate suites share: header cards written from a table,
// the host's warnings, and a reader with its metadata read.
#include "FitsFixture.h"

#include <DBOptionsAttributes.h>
#include <avtCallback.h>
#include <avtDatabaseMetaData.h>
#include <avtFITSFileFormat.h>

#include <vtkDataArray.h>
#include <vtkDataSet.h>
#include <vtkFieldData.h>
#include <vtkRectilinearGrid.h>
#include <vtkSmartPointer.h>
#include <vtkStringArray.h>
#include <vtkStructuredGrid.h>

#include <array>
#include <string>
#include <vector>

namespace fixture {

// One header card of a case table.
struct HeaderCard {
  const char* name;
  const char* text; // empty: the card holds `number`
  double number;
};

inline void WriteCards(FitsWriter& writer, const std::vector<HeaderCard>& cards) {
  for (const HeaderCard& card : cards) {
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
  Warnings(const Warnings&) = delete;
  Warnings& operator=(const Warnings&) = delete;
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

// The position of node (i, j, k) of a world mesh, rectilinear or curvilinear.
inline std::array<double, 3> NodePosition(vtkDataSet& mesh, int i, int j, int k) {
  if (auto* grid = vtkRectilinearGrid::SafeDownCast(&mesh))
    return {grid->GetXCoordinates()->GetComponent(i, 0),
            grid->GetYCoordinates()->GetComponent(j, 0),
            grid->GetZCoordinates()->GetComponent(k, 0)};
  auto* grid = vtkStructuredGrid::SafeDownCast(&mesh);
  int dims[3];
  grid->GetDimensions(dims);
  std::array<double, 3> p;
  grid->GetPoint(i + dims[0] * (j + static_cast<vtkIdType>(dims[1]) * k), p.data());
  return p;
}

// The text a mesh's field data holds under `name`; empty without it.
inline std::string FieldText(vtkDataSet& data, const char* name) {
  auto* text = vtkStringArray::SafeDownCast(data.GetFieldData()->GetAbstractArray(name));
  return text ? text->GetValue(0) : "";
}

} // namespace fixture

#endif

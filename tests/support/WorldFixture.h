#ifndef TOLMAR_TESTS_WORLD_FIXTURE_H
#define TOLMAR_TESTS_WORLD_FIXTURE_H

// What the world-coordinate suites share: header cards written from a table,
// the host's warnings, and a reader with its metadata read.
#include "FitsFixture.h"

#include <DBOptionsAttributes.h>
#include <avtCallback.h>
#include <avtDatabaseMetaData.h>
#include <avtFITSFileFormat.h>

#include <vtkDataSet.h>
#include <vtkSmartPointer.h>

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

} // namespace fixture

#endif

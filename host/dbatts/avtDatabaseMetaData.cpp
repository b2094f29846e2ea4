#include "avtDatabaseMetaData.h"

#include <utility>

namespace {
// A null record carries nothing to publish; keeping it would break every reader of the list.
template <typename Record>
void Keep(std::vector<std::unique_ptr<Record>>& records, Record* record) {
  if (record)
    records.emplace_back(record);
}

template <typename Record>
void PrintAll(std::ostream& out, const char* heading,
              const std::vector<std::unique_ptr<Record>>& records) {
  out << heading << ": " << records.size() << "\n";
  for (const auto& record : records)
    record->Print(out);
}
} // namespace

avtDatabaseMetaData::avtDatabaseMetaData() = default;

avtDatabaseMetaData::~avtDatabaseMetaData() = default;

void avtDatabaseMetaData::Add(avtMeshMetaData* mesh) {
  Keep(meshes, mesh);
}

void avtDatabaseMetaData::Add(avtScalarMetaData* scalar) {
  Keep(scalars, scalar);
}

void avtDatabaseMetaData::Add(avtVectorMetaData* vector) {
  Keep(vectors, vector);
}

void avtDatabaseMetaData::Add(avtCurveMetaData* curve) {
  Keep(curves, curve);
}

void avtDatabaseMetaData::SetDatabaseComment(std::string comment) {
  databaseComment = std::move(comment);
}

void avtDatabaseMetaData::Print(std::ostream& out) const {
  PrintAll(out, "Meshes", meshes);
  PrintAll(out, "Scalars", scalars);
  PrintAll(out, "Vectors", vectors);
  PrintAll(out, "Curves", curves);
  // The comment may span many lines (a FITS header listing), so it closes the dump.
  out << "Comment:\n" << databaseComment;
  if (!databaseComment.empty() && databaseComment.back() != '\n')
    out << "\n";
}

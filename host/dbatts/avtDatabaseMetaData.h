/*
 * Collects the records that describe an opened database, in one list per kind, and owns them until
 * it is destroyed. A reader fills it through the Add overloads, which pick the list from the
 * record's static type; consumers then walk each list from 0 up to its count. Records come back as
 * const references into this object, so they must not be used after it is gone.
 */
#ifndef AVT_DATABASE_METADATA_H
#define AVT_DATABASE_METADATA_H

#include "avtCurveMetaData.h"
#include "avtMeshMetaData.h"
#include "avtScalarMetaData.h"
#include "avtVectorMetaData.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

// What a database publishes: its meshes, variables, curves and a comment.
class avtDatabaseMetaData {
public:
  avtDatabaseMetaData();
  ~avtDatabaseMetaData();
  avtDatabaseMetaData(const avtDatabaseMetaData&) = delete;
  avtDatabaseMetaData& operator=(const avtDatabaseMetaData&) = delete;

  // Each Add takes over a record made with new.
  void Add(avtMeshMetaData* mesh);
  void Add(avtScalarMetaData* scalar);
  void Add(avtVectorMetaData* vector);
  void Add(avtCurveMetaData* curve);

  // Replaces the earlier comment; nothing is appended.
  void SetDatabaseComment(std::string comment);
  const std::string& GetDatabaseComment() const { return databaseComment; }

  int GetNumMeshes() const { return static_cast<int>(meshes.size()); }
  int GetNumScalars() const { return static_cast<int>(scalars.size()); }
  int GetNumVectors() const { return static_cast<int>(vectors.size()); }
  int GetNumCurves() const { return static_cast<int>(curves.size()); }
  // An index outside the list throws std::out_of_range. A negative one does too, since it converts
  // to a huge unsigned value.
  const avtMeshMetaData& GetMeshes(int i) const { return *meshes.at(i); }
  const avtScalarMetaData& GetScalars(int i) const { return *scalars.at(i); }
  const avtVectorMetaData& GetVectors(int i) const { return *vectors.at(i); }
  const avtCurveMetaData& GetCurves(int i) const { return *curves.at(i); }

  // A readable dump of every record and the comment.
  void Print(std::ostream& out) const;

private:
  // Holding pointers keeps each record at its address when the list grows, so references handed
  // out earlier survive a later Add.
  std::vector<std::unique_ptr<avtMeshMetaData>> meshes;
  std::vector<std::unique_ptr<avtScalarMetaData>> scalars;
  std::vector<std::unique_ptr<avtVectorMetaData>> vectors;
  std::vector<std::unique_ptr<avtCurveMetaData>> curves;
  std::string databaseComment;
};

#endif

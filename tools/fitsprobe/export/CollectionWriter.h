#ifndef FITSPROBE_COLLECTION_WRITER_H
#define FITSPROBE_COLLECTION_WRITER_H

#include "FileReport.h"

#include <string>
#include <vector>

// The whole database as one time-varying VTK dataset over the files' own
// exports: DIR/NAME.pvd lists one DIR/NAME_<t>.vtm per timestep (its timestep
// attribute the timestep's index), and each .vtm holds one block per mesh or
// curve name of the database, in the order the names first appear, whose
// child b is that timestep's block b (empty where that block has no such grid).
class CollectionWriter {
public:
  // name: the stem of the files, already safe as a file name.
  CollectionWriter(const std::string& folder, const std::string& name);

  // The reports of every file in list order; returns the paths written.
  // std::runtime_error when a file cannot be written.
  std::vector<std::string> Write(const std::vector<FileReport>& reports, int timesteps,
                                 int blocks) const;

private:
  std::string WriteTimestep(const std::vector<FileReport>& reports,
                            const std::vector<std::string>& gridNames, int timestep, int blocks,
                            int digits) const;

  std::string folder;
  std::string name;
};

#endif

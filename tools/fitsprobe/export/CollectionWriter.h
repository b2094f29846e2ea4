#ifndef FITSPROBE_COLLECTION_WRITER_H
#define FITSPROBE_COLLECTION_WRITER_H

#include "BlockLayout.h"
#include "FileReport.h"

#include <string>
#include <vector>

// The whole database as one time-varying VTK dataset over the files' own
// exports: DIR/NAME.pvd lists one DIR/NAME_<t>.vtm per timestep (its timestep
// attribute the timestep's time), and each .vtm holds one block per mesh or
// curve name of the database, in the order the names first appear, whose
// child b is that timestep's block b (empty where that block has no such grid).
//
// In world coordinates the .vtm holds two blocks of such blocks, "Sky" and
// "Pixels" (BlockLayout), and the curves go to a collection of their own,
// DIR/NAME_curves.pvd over DIR/NAME_curves_<t>.vtm.
class CollectionWriter {
public:
  // name: the stem of the files, already safe as a file name.
  CollectionWriter(const std::string& folder, const std::string& name, bool world);

  // The reports of every file in list order and each timestep's time; returns
  // the paths written. std::runtime_error when a file cannot be written.
  std::vector<std::string> Write(const std::vector<FileReport>& reports, int blocks,
                                 const std::vector<double>& times) const;

private:
  using Group = BlockLayout::Group;
  void WriteSeries(const std::string& stem, const std::vector<FileReport>& reports,
                   const std::vector<Group>& groups, int blocks, const std::vector<double>& times,
                   std::vector<std::string>& written) const;
  std::string WriteTimestep(const std::string& stem, const std::vector<FileReport>& reports,
                            const std::vector<Group>& groups, int timestep, int blocks,
                            int digits) const;

  std::string folder;
  std::string name;
  bool world;
};

#endif

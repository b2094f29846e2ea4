#ifndef FITSPROBE_WRITE_SCHEDULER_H
#define FITSPROBE_WRITE_SCHEDULER_H

#include "FileReport.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class ProgressLine;

// Decides when and where the export files are written. Files are gathered as
// they are read and written together on VTK's thread pool, each by its own
// task from data of its own, once the data held reaches a limit or on Run.
// Each file is written under a temporary name and renamed into place. The
// outcomes reach the reports in the order the files were added, so the
// reports are those of one file after another, whatever the workers.
class WriteScheduler {
public:
  struct Task {
    std::string path;
    // Writes the whole file at the path it is given; std::exception on failure.
    std::function<void(const std::string& path)> write;
    // The mesh or curve a grid file holds, for the collection; none for other files.
    std::optional<std::string> grid;
    // What the task's data holds in memory.
    std::size_t bytes = 0;
    // The name of the grid's block in the collection; empty: its file's folder.
    std::string label;
    // Set when the grid is one piece of an image.
    std::optional<FileReport::Piece> piece;
  };

  // heldLimit: the bytes of data held for writing beyond which the files are written.
  WriteScheduler(std::size_t heldLimit, ProgressLine& progress);

  // Takes the task for the report; may first write what was added before.
  void Add(FileReport& report, Task task);
  // Writes every file added and not yet written.
  void Run();
  // Whether a file of this report is still to be written.
  bool Holds(const FileReport& report) const;

private:
  struct Entry {
    FileReport* report;
    Task task;
    std::string error;
  };
  static void Execute(Entry& entry);

  std::size_t heldLimit;
  ProgressLine& progress;
  std::vector<Entry> entries;
  std::size_t held = 0;
};

#endif

#ifndef FITSPROBE_FILE_REPORT_H
#define FITSPROBE_FILE_REPORT_H

#include <avtDatabaseMetaData.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What fitsprobe learned about one file: its place in the database, what its
// reader published, and what went wrong.
struct FileReport {
  std::string file;
  // Empty when the database gave the file no reader.
  std::optional<int> timestep;
  std::optional<int> block;
  // Null when the metadata could not be read.
  std::unique_ptr<avtDatabaseMetaData> metadata;
  std::vector<std::string> warnings;
  // Host exception messages, first failure first.
  std::vector<std::string> errors;
  // Remarks for standard error that are neither warnings nor failures.
  std::vector<std::string> notes;
  // Files written by the export, in the order written.
  std::vector<std::string> written;
  // The VTK XML files among them, each with the mesh or curve it holds.
  struct Grid {
    std::string name;
    std::string path;
    // The block's name in the collection; empty: the file's folder.
    std::string label;
  };
  std::vector<Grid> grids;
  // The tables whose columns the reader publishes.
  struct Table {
    std::string name;
    int hdu = 0;
    std::int64_t rows = 0;
    int columns = 0;
  };
  std::vector<Table> tables;
};

#endif

#ifndef FITSPROBE_FILE_REPORT_H
#define FITSPROBE_FILE_REPORT_H

#include <avtDatabaseMetaData.h>

#include <array>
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
  // Each blocked image's mesh and the shape it reads as.
  std::vector<std::string> shapes;
  // Files written by the export, in the order written.
  std::vector<std::string> written;
  // One piece of an image exported in pieces: where it lies in the whole.
  struct Piece {
    int index = 0;
    int count = 1;
    // Node extents in VTK's order, end nodes included.
    std::array<int, 6> extent{};
    std::array<int, 6> whole{};
    // A piece written as image data: the whole's origin and spacing as it
    // gives them, which every piece must share.
    std::optional<std::array<double, 6>> frame;
    // The partitioned file that lists the pieces, and the arrays every piece holds
    // as it declares them.
    std::string partition;
    std::string layout;
  };
  // The VTK XML files among them, each with the mesh or curve it holds.
  struct Grid {
    std::string name;
    std::string path;
    // The block's name in the collection; empty: the file's folder.
    std::string label;
    // Set for one piece of an image, as its rank wrote it.
    std::optional<Piece> piece;
    // For an image in pieces, once all are written: `path` is the partitioned
    // file, and these its pieces in order, which the collection holds.
    std::vector<std::string> pieces;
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

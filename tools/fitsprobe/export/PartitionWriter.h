#ifndef FITSPROBE_PARTITION_WRITER_H
#define FITSPROBE_PARTITION_WRITER_H

#include "FileReport.h"

#include <string>
#include <vector>

class vtkDataSet;

// The VTK XML partitioned file over the pieces of one image (.pvtr, .pvts):
// the arrays every piece holds and each piece's extent in the whole, so that
// a parallel reader gives each rank its own pieces. Its pieces are written
// apart, each by whichever rank read it; this file is written once all are.
class PartitionWriter {
public:
  // ".pvtr" or ".pvts" for a piece of this kind; empty when VTK has no
  // partitioned format for it.
  static std::string ExtensionOf(vtkDataSet& piece);
  // What a partitioned file declares of one piece: the attributes of its
  // top element after the whole extent and image data's frame, then the
  // whole's field data and the piece's arrays, named as its XML names them.
  static std::string LayoutOf(vtkDataSet& piece);
  // The file at pieces' partition path; every piece has `piece` set and names
  // the same partition. Returns the pieces' paths in their order.
  // std::runtime_error when it cannot be written.
  static std::vector<std::string> Write(const std::vector<FileReport::Grid>& pieces);
};

#endif

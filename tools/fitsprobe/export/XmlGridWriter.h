#ifndef FITSPROBE_XML_GRID_WRITER_H
#define FITSPROBE_XML_GRID_WRITER_H

#include <string>

class vtkDataSet;

// How the arrays of an exported grid are packed; ParaView reads all three.
enum class GridCompression { None, Lz4, Zlib };

// Writes one dataset as the VTK XML file of its own type (a rectilinear grid as
// .vtr, a structured grid as .vts, ...): arrays appended as raw bytes after the
// XML, packed as chosen, names written so that VTK's readers take them back.
// The dataset is only read.
class XmlGridWriter {
public:
  explicit XmlGridWriter(GridCompression compression);

  // std::runtime_error with VTK's reason when the file cannot be written.
  void Write(vtkDataSet& grid, const std::string& path) const;

private:
  GridCompression compression;
};

#endif

/*
 * Builds the XML index that joins separately written pieces into one grid. LayoutOf renders what
 * one piece declares as text, and Write works from such texts in the `layout` of each piece,
 * without needing the datasets. Write sorts the pieces by index, checks that they agree with the
 * first, then wraps that first layout in the header and the list of piece extents and sources.
 * Agreement is judged on the text itself, so anything that differs from piece to piece must stay
 * out of LayoutOf.
 */
#include "PartitionWriter.h"

#include "StagedFile.h"
#include "XmlName.h"

#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkDataSet.h>
#include <vtkEndian.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkRectilinearGrid.h>
#include <vtkStringArray.h>
#include <vtkStructuredGrid.h>
#include <vtkType.h>

#include <vtkFieldData.h>
#include <vtkImageData.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace {
#ifdef VTK_WORDS_BIGENDIAN
const std::string byteOrder = "BigEndian";
#else
const std::string byteOrder = "LittleEndian";
#endif

// The type names VTK's XML writer gives arrays.
std::string WordType(vtkDataArray& array) {
  // The size comes in bytes and the XML names count bits: an 8-byte double gives Float64.
  const int size = array.GetDataTypeSize() * 8;
  switch (array.GetDataType()) {
  case VTK_FLOAT:
  case VTK_DOUBLE:
    return "Float" + std::to_string(size);
  case VTK_UNSIGNED_CHAR:
  case VTK_UNSIGNED_SHORT:
  case VTK_UNSIGNED_INT:
  case VTK_UNSIGNED_LONG:
  case VTK_UNSIGNED_LONG_LONG:
    return "UInt" + std::to_string(size);
  // Signed types end up here, vtkIdType among them, with their width taken from the array.
  default:
    return "Int" + std::to_string(size);
  }
}

std::string Declared(vtkDataArray& array, bool named) {
  std::string text = "<PDataArray type=\"" + WordType(array) + "\"";
  if (named && array.GetName())
    text += " Name=\"" + XmlName(array.GetName()) + "\"";
  // One component is the format's default, so a named scalar array leaves the count out. The
  // unnamed points array always states it.
  if (array.GetNumberOfComponents() > 1 || !named)
    text += " NumberOfComponents=\"" + std::to_string(array.GetNumberOfComponents()) + "\"";
  return text + "/>\n";
}

// The active attributes are named as the pieces name them.
std::string Section(const std::string& tag, vtkDataSetAttributes& data) {
  std::string text = "    <" + tag;
  const char* kinds[] = {"Scalars", "Vectors"};
  vtkDataArray* active[] = {data.GetScalars(), data.GetVectors()};
  for (int k = 0; k < 2; ++k)
    if (active[k] && active[k]->GetName())
      text += std::string(" ") + kinds[k] + "=\"" + XmlName(active[k]->GetName()) + "\"";
  text += ">\n";
  // GetArray returns null for an array that is not numeric, such as a string array, so those are
  // not declared.
  for (int i = 0; i < data.GetNumberOfArrays(); ++i)
    if (vtkDataArray* array = data.GetArray(i))
      text += "      " + Declared(*array, true);
  return text + "    </" + tag + ">\n";
}

// The whole's field data, written out in the partitioned file, where VTK's
// parallel readers take it from (ParaView takes its time from TimeValue); the
// piece's own place stays in its file.
std::string FieldSection(vtkFieldData& fields) {
  std::string text;
  for (int i = 0; i < fields.GetNumberOfArrays(); ++i) {
    vtkAbstractArray* any = fields.GetAbstractArray(i);
    // These two differ between pieces; if they were let through, the layouts would never compare
    // equal in Write. Nameless arrays are left out as well.
    if (!any || !any->GetName() || std::strcmp(any->GetName(), "Piece") == 0 ||
        std::strcmp(any->GetName(), "PieceExtent") == 0)
      continue;
    // VTK's ASCII form of text: each byte as a number, each value ended by a 0.
    if (auto* strings = vtkStringArray::SafeDownCast(any)) {
      std::string bytes;
      for (vtkIdType v = 0; v < strings->GetNumberOfValues(); ++v) {
        // Reading through unsigned char keeps bytes above 127 positive. "Hi" comes out as "72 105
        // 0 ".
        for (unsigned char c : strings->GetValue(v))
          bytes += std::to_string(static_cast<unsigned>(c)) + " ";
        bytes += "0 ";
      }
      text += "      <Array type=\"String\" Name=\"" + XmlName(any->GetName()) +
              "\" NumberOfTuples=\"" + std::to_string(strings->GetNumberOfTuples()) +
              "\" format=\"ascii\">" + bytes + "</Array>\n";
      continue;
    }
    vtkDataArray* array = vtkDataArray::SafeDownCast(any);
    if (!array)
      continue;
    std::ostringstream values;
    // 17 significant digits let a double be read back exactly.
    values.precision(std::numeric_limits<double>::max_digits10);
    // v counts through all components in tuple order: with 3 components, v = 4 is component 1 of
    // tuple 1.
    for (vtkIdType v = 0; v < array->GetNumberOfValues(); ++v)
      values << (v > 0 ? " " : "")
             << array->GetComponent(v / array->GetNumberOfComponents(),
                                    static_cast<int>(v % array->GetNumberOfComponents()));
    text += "      <DataArray type=\"" + WordType(*array) + "\" Name=\"" +
            XmlName(array->GetName()) + "\" NumberOfTuples=\"" +
            std::to_string(array->GetNumberOfTuples()) + "\"" +
            (array->GetNumberOfComponents() > 1
                 ? " NumberOfComponents=\"" + std::to_string(array->GetNumberOfComponents()) + "\""
                 : std::string()) +
            " format=\"ascii\">" + values.str() + "</DataArray>\n";
  }
  return text.empty() ? "" : "    <FieldData>\n" + text + "    </FieldData>\n";
}

// Image data's origin and spacing, which the pieces share: piece 0's.
std::string Frame(const FileReport::Piece& piece) {
  // Without a frame no attributes are added, and the header goes straight from the whole extent to
  // the layout.
  if (!piece.frame)
    return "";
  std::ostringstream text;
  text.precision(std::numeric_limits<double>::max_digits10);
  const std::array<double, 6>& frame = *piece.frame;
  text << " Origin=\"" << frame[0] << " " << frame[1] << " " << frame[2] << "\" Spacing=\""
       << frame[3] << " " << frame[4] << " " << frame[5] << "\"";
  return text.str();
}

// The extensions must match those ExtensionOf hands out; a new kind of grid needs an entry in
// both.
std::string TypeOf(const std::string& extension) {
  if (extension == ".pvtr")
    return "PRectilinearGrid";
  if (extension == ".pvts")
    return "PStructuredGrid";
  if (extension == ".pvti")
    return "PImageData";
  throw std::runtime_error("No partitioned format is known for " + extension + " files.");
}

std::string Extent(const std::array<int, 6>& extent) {
  std::string text;
  for (int value : extent)
    text += (text.empty() ? "" : " ") + std::to_string(value);
  return text;
}

// Source paths are relative to the partitioned file and safe names already;
// only markup could still upset the XML.
std::string Attribute(const std::string& text) {
  // Escaping character by character keeps an inserted "&amp;" from being escaped again. '>' and
  // the apostrophe may stand as they are in a double-quoted attribute.
  std::string escaped;
  for (char c : text)
    escaped += c == '&' ? "&amp;" : c == '"' ? "&quot;" : c == '<' ? "&lt;" : std::string(1, c);
  return escaped;
}
} // namespace

std::string PartitionWriter::ExtensionOf(vtkDataSet& piece) {
  if (vtkRectilinearGrid::SafeDownCast(&piece))
    return ".pvtr";
  if (vtkStructuredGrid::SafeDownCast(&piece))
    return ".pvts";
  if (vtkImageData::SafeDownCast(&piece))
    return ".pvti";
  return "";
}

std::string PartitionWriter::LayoutOf(vtkDataSet& piece) {
  // The text starts inside the top element's open tag and closes it, so Write must place the
  // extent and frame attributes before it.
  std::string text = " GhostLevel=\"0\">\n";
  if (piece.GetFieldData())
    text += FieldSection(*piece.GetFieldData());
  text += Section("PPointData", *piece.GetPointData());
  text += Section("PCellData", *piece.GetCellData());
  // Image data takes neither branch, since its geometry is wholly given by the extent, origin and
  // spacing.
  if (auto* rectilinear = vtkRectilinearGrid::SafeDownCast(&piece)) {
    text += "    <PCoordinates>\n";
    for (vtkDataArray* axis : {rectilinear->GetXCoordinates(), rectilinear->GetYCoordinates(),
                               rectilinear->GetZCoordinates()})
      text += "      " + Declared(*axis, true);
    text += "    </PCoordinates>\n";
  } else if (auto* structured = vtkStructuredGrid::SafeDownCast(&piece)) {
    text += "    <PPoints>\n      " + Declared(*structured->GetPoints()->GetData(), false) +
            "    </PPoints>\n";
  }
  return text;
}

std::vector<std::string> PartitionWriter::Write(const std::vector<FileReport::Grid>& pieces) {
  // No pieces means no file and no error.
  if (pieces.empty())
    return {};
  std::vector<std::pair<int, const FileReport::Grid*>> order;
  // `piece` is dereferenced unchecked, so it must be set on every grid. The pointers refer into
  // `pieces`, which outlives them here.
  for (const FileReport::Grid& grid : pieces)
    order.emplace_back(grid.piece->index, &grid);
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  const FileReport::Piece& first = *order.front().second->piece;
  // Image data pieces must lie on one lattice, which each piece only saw a part of.
  for (const auto& [index, grid] : order) {
    // The has_value comparison comes first, so the frames are dereferenced only when both exist;
    // two pieces without frames count as alike.
    const bool same =
        grid->piece->frame.has_value() == first.frame.has_value() &&
        (!first.frame ||
         std::equal(first.frame->begin(), first.frame->end(), grid->piece->frame->begin(),
                    [](double a, double b) {
                      // The tolerance is relative for large values and absolute below 1: an origin
                      // near 150 may differ by 1.5e-7, a spacing of 0.001 by 1e-9.
                      return std::abs(a - b) <= 1e-9 * std::max({std::abs(a), std::abs(b), 1.0});
                    }));
    // The layout also carries the field data values, so pieces with different TimeValue fields are
    // refused too, not just those with different arrays.
    if (!same || grid->piece->layout != first.layout)
      throw std::runtime_error("Cannot write " + first.partition + ": its pieces " +
                               (same ? "hold different arrays" : "are not evenly spaced alike"));
  }
  const std::filesystem::path path(first.partition);
  const std::string type = TypeOf(path.extension().string());
  std::string text = "<?xml version=\"1.0\"?>\n<VTKFile type=\"" + type +
                     "\" version=\"1.0\" byte_order=\"" + byteOrder +
                     "\" header_type=\"UInt64\">\n"
                     "  <" +
                     type + " WholeExtent=\"" + Extent(first.whole) + "\"" + Frame(first) +
                     first.layout;
  // Only the file name is kept, so "out/m_0.vtr" is listed as "m_0.vtr" and the pieces must lie in
  // the same folder as this file.
  for (const auto& [index, grid] : order)
    text += "    <Piece Extent=\"" + Extent(grid->piece->extent) + "\" Source=\"" +
            Attribute(std::filesystem::path(grid->path).filename().string()) + "\"/>\n";
  text += "  </" + type + ">\n</VTKFile>\n";
  StagedFile file(first.partition);
  std::ofstream out(file.TemporaryPath());
  out << text;
  // Closing flushes the buffer, so the one check after it catches a failed open, write or flush.
  // Commit is reached only when all three succeeded.
  out.close();
  if (!out)
    throw std::runtime_error("Cannot write " + first.partition);
  file.Commit();
  std::vector<std::string> paths;
  // These are the full paths, in index order rather than the order the pieces were passed in.
  for (const auto& [index, grid] : order)
    paths.push_back(grid->path);
  return paths;
}

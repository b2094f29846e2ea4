/*
 * Turns the reports of exported files into XML index files: a .vtm for each timestep and a .pvd
 * that lists them with their times. The grids themselves are only referred to by path. Write first
 * runs through the reports to settle one block layout, then hands its groups to WriteSeries, which
 * calls WriteTimestep once per time and collects the paths. In world coordinates a second series
 * carries the curves, if there are any. The reports must be ordered by timestep, then by block, as
 * they are found by position.
 */
#include "CollectionWriter.h"

#include "BlockLayout.h"
#include "StagedFile.h"
#include "TimestepTimes.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {
namespace fs = std::filesystem;

// Grid names come from FITS files; a label in the XML keeps only what any
// parser takes, and the grids themselves keep the real names.
std::string Attribute(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
    case '&':
      escaped += "&amp;";
      break;
    case '<':
      escaped += "&lt;";
      break;
    case '>':
      escaped += "&gt;";
      break;
    case '"':
      escaped += "&quot;";
      break;
    default:
      // Bytes outside printable ASCII become underscores one by one, so a two-byte UTF-8 letter
      // turns into two of them.
      escaped += c >= 0x20 && c < 0x7f ? c : '_';
    }
  }
  return escaped;
}

// Pads with zeros on the left: 7 in 3 digits gives 007. The sizes are compared before subtracting,
// as the unsigned difference would wrap for a text longer than digits.
std::string Padded(int value, int digits) {
  std::string text = std::to_string(value);
  return std::string(text.size() < static_cast<std::size_t>(digits) ? digits - text.size() : 0,
                     '0') +
         text;
}

void WriteText(const std::string& path, const std::string& text) {
  StagedFile file(path);
  std::ofstream out(file.TemporaryPath());
  out << text;
  // Closing flushes the buffer, so the test below also catches a write that fails only then; the
  // throw comes before the commit.
  out.close();
  if (!out)
    throw std::runtime_error("Cannot write " + path);
  file.Commit();
}

const FileReport::Grid* GridOf(const FileReport& report, const std::string& gridName) {
  for (const FileReport::Grid& grid : report.grids)
    if (grid.name == gridName)
      return &grid;
  return nullptr;
}

} // namespace

CollectionWriter::CollectionWriter(const std::string& folder, const std::string& name, bool world)
    : folder(folder), name(name), world(world) {}

std::vector<std::string> CollectionWriter::Write(const std::vector<FileReport>& reports, int blocks,
                                                 const std::vector<double>& times) const {
  // One block layout for every timestep, so a viewer sees the same blocks all along.
  BlockLayout layout(world);
  for (const FileReport& report : reports)
    for (const FileReport::Grid& grid : report.grids)
      layout.Add(report.metadata.get(), grid.name);
  std::vector<std::string> written;
  WriteSeries(name, reports, layout.Groups(), blocks, times, written);
  // Curves apart from the sky: a collection of their own, its blocks side by side.
  if (world && !layout.Curves().gridNames.empty())
    WriteSeries(name + "_curves", reports, {{"", layout.Curves().gridNames}}, blocks, times,
                written);
  return written;
}

void CollectionWriter::WriteSeries(const std::string& stem, const std::vector<FileReport>& reports,
                                   const std::vector<Group>& groups, int blocks,
                                   const std::vector<double>& times,
                                   std::vector<std::string>& written) const {
  const int timesteps = static_cast<int>(times.size());
  // The width of the highest index: 10 timesteps end at 9 and take one digit, 11 end at 10 and
  // take two, so file names sort in time order.
  const int digits = static_cast<int>(std::to_string(std::max(timesteps - 1, 0)).size());
  std::string collection = "<?xml version=\"1.0\"?>\n"
                           "<VTKFile type=\"Collection\" version=\"0.1\">\n"
                           "  <Collection>\n";
  for (int t = 0; t < timesteps; ++t) {
    const std::string file = WriteTimestep(stem, reports, groups, t, blocks, digits);
    collection += "    <DataSet timestep=\"" +
                  TimestepTimes::Text(times[static_cast<std::size_t>(t)]) +
                  "\" part=\"0\" file=\"" + Attribute(file) + "\"/>\n";
    written.push_back((fs::path(folder) / file).string());
  }
  collection += "  </Collection>\n</VTKFile>\n";
  // The list is written last, once the .vtm files it names have been written.
  const std::string path = (fs::path(folder) / (stem + ".pvd")).string();
  WriteText(path, collection);
  written.push_back(path);
}

std::string CollectionWriter::WriteTimestep(const std::string& stem,
                                            const std::vector<FileReport>& reports,
                                            const std::vector<Group>& groups, int timestep,
                                            int blocks, int digits) const {
  std::string text = "<?xml version=\"1.0\"?>\n"
                     "<VTKFile type=\"vtkMultiBlockDataSet\" version=\"1.0\">\n"
                     "  <vtkMultiBlockDataSet>\n";
  for (std::size_t k = 0; k < groups.size(); ++k) {
    const Group& group = groups[k];
    // Grids of an unnamed group sit at the top level with indices from 0, so such a group must be
    // the only one.
    const bool nested = !group.name.empty();
    const std::string indent = nested ? "      " : "    ";
    if (nested)
      text += "    <Block index=\"" + std::to_string(k) + "\" name=\"" + group.name + "\">\n";
    // A name gets its block even when this timestep lacks the grid, which keeps block indices
    // equal across timesteps.
    for (std::size_t g = 0; g < group.gridNames.size(); ++g) {
      const std::string& gridName = group.gridNames[g];
      text += indent + "<Block index=\"" + std::to_string(g) + "\" name=\"" + Attribute(gridName) +
              "\">\n";
      for (int b = 0; b < blocks; ++b) {
        // With 2 blocks, timestep 3 and b = 1 give report 7; at() throws std::out_of_range when
        // the list is too short.
        const FileReport& report = reports.at(static_cast<std::size_t>(timestep * blocks + b));
        const FileReport::Grid* grid = GridOf(report, gridName);
        // The index b is skipped, not reused, so later children still stand for their own block.
        if (!grid)
          continue;
        // Every grid lies in DIR/<file's folder>/; relative paths keep DIR movable as a whole.
        const fs::path path(grid->path);
        // The path out/dss/image.vtr gives dss here and is written as dss/image.vtr.
        const fs::path fileFolder = path.parent_path().filename();
        const std::string label =
            Attribute(grid->label.empty() ? fileFolder.string() : grid->label);
        if (grid->pieces.empty()) {
          text += indent + "  <DataSet index=\"" + std::to_string(b) + "\" name=\"" + label +
                  "\" file=\"" + Attribute((fileFolder / path.filename()).string()) + "\"/>\n";
          continue;
        }
        // VTK's readers of a multi-block take no partitioned file: its pieces
        // are a multi-piece block, whose pieces a parallel reader deals out.
        text += indent + "  <Piece index=\"" + std::to_string(b) + "\" name=\"" + label + "\">\n";
        for (std::size_t k = 0; k < grid->pieces.size(); ++k)
          text += indent + "    <DataSet index=\"" + std::to_string(k) + "\" file=\"" +
                  Attribute((fileFolder / fs::path(grid->pieces[k]).filename()).string()) +
                  "\"/>\n";
        text += indent + "  </Piece>\n";
      }
      text += indent + "</Block>\n";
    }
    if (nested)
      text += "    </Block>\n";
  }
  text += "  </vtkMultiBlockDataSet>\n</VTKFile>\n";
  const std::string file = stem + "_" + Padded(timestep, digits) + ".vtm";
  WriteText((fs::path(folder) / file).string(), text);
  return file;
}

/*
 * Writes the report of each file to a stream in a fixed order: heading, records, image shapes,
 * tables, messages and, on request, the database comment. PrintFile drives these steps and leaves
 * out the records and the comment when no metadata was read. Records and tables are gathered in a
 * TextTable before printing, because a column's width depends on every row. Text taken from a file
 * passes through TerminalText before it enters a cell, so widths are measured on the escaped form.
 */
#include "SummaryPrinter.h"

#include "MeshFrame.h"
#include "TerminalText.h"
#include "TextTable.h"

#include <optional>

namespace {
std::string Heading(const FileReport& report) {
  // Only timestep is tested, so block must be set whenever timestep is.
  if (!report.timestep)
    return TerminalText(report.file) + "  (no reader)";
  return TerminalText(report.file) + "  (timestep " + std::to_string(*report.timestep) +
         ", block " + std::to_string(*report.block) + ")";
}
} // namespace

SummaryPrinter::SummaryPrinter(std::ostream& out, bool withHeader)
    : out(out), withHeader(withHeader) {}

void SummaryPrinter::PrintIdentity(const PluginIdentity& identity) {
  TextTable table;
  table.AddRow({"Plug-in", identity.name + " " + identity.version + " (" + identity.id +
                               "), built for Tolmar " + identity.hostRelease});
  table.AddRow({"Library", TerminalText(identity.path)});
  table.Print(out, "");
}

void SummaryPrinter::PrintFile(const FileReport& report) {
  out << "\n" << Heading(report) << "\n";
  if (report.metadata)
    PrintRecords(*report.metadata);
  for (const std::string& shape : report.shapes)
    out << "  " << TerminalText(shape) << "\n";
  PrintTables(report);
  PrintMessages(report);
  if (withHeader && report.metadata)
    out << "\n" << TerminalText(report.metadata->GetDatabaseComment(), true) << "\n";
}

void SummaryPrinter::PrintRecords(const avtDatabaseMetaData& md) {
  // Files in pixel indices print as they always have.
  const bool world = MeshFrame::AnyWorld(md);
  // Meshes and curves show their frame; variables lie on their meshes.
  auto row = [world](std::vector<std::string> cells, std::optional<std::string> frame) {
    if (world) {
      // Rows may arrive short, a curve with two cells for instance; padding to five puts the frame
      // in the sixth column, under FRAME.
      cells.resize(5);
      // No frame at all leaves the cell blank, as for variables, while an empty frame name means
      // pixel indices.
      cells.push_back(!frame ? "" : frame->empty() ? "pixel" : TerminalText(*frame));
    }
    return cells;
  };
  TextTable table;
  table.AddRow(row({"KIND", "NAME", "MESH", "DIM", "UNITS"}, std::string("FRAME")));
  for (int i = 0; i < md.GetNumMeshes(); ++i) {
    const avtMeshMetaData& mesh = md.GetMeshes(i);
    table.AddRow(row({"mesh", TerminalText(mesh.name), "", std::to_string(mesh.spatialDimension)},
                     MeshFrame::Of(mesh)));
  }
  for (int i = 0; i < md.GetNumScalars(); ++i) {
    const avtScalarMetaData& scalar = md.GetScalars(i);
    // A dash marks a scalar without units; one that declares empty units gets a blank cell
    // instead.
    table.AddRow(row({"scalar", TerminalText(scalar.name), TerminalText(scalar.meshName), "",
                      scalar.hasUnits ? TerminalText(scalar.units) : "-"},
                     std::nullopt));
  }
  for (int i = 0; i < md.GetNumVectors(); ++i) {
    const avtVectorMetaData& vector = md.GetVectors(i);
    table.AddRow(
        row({"color", TerminalText(vector.name), TerminalText(vector.meshName)}, std::nullopt));
  }
  for (int i = 0; i < md.GetNumCurves(); ++i)
    table.AddRow(
        row({"curve", TerminalText(md.GetCurves(i).name)}, MeshFrame::Of(md.GetCurves(i))));
  // A header row alone says nothing; the warning below tells why there is nothing.
  if (md.GetNumMeshes() + md.GetNumCurves() > 0)
    table.Print(out, "  ");
}

void SummaryPrinter::PrintTables(const FileReport& report) {
  if (report.tables.empty())
    return;
  TextTable table;
  table.AddRow({"TABLE", "HDU", "ROWS", "COLUMNS"});
  for (const FileReport::Table& t : report.tables)
    table.AddRow({TerminalText(t.name), std::to_string(t.hdu), std::to_string(t.rows),
                  std::to_string(t.columns)});
  table.Print(out, "  ");
}

// The notes of the report are not printed here, since they are meant for standard error.
void SummaryPrinter::PrintMessages(const FileReport& report) {
  for (const std::string& warning : report.warnings)
    out << "  warning: " << TerminalText(warning) << "\n";
  for (const std::string& error : report.errors)
    out << "  error: " << TerminalText(error) << "\n";
  for (const std::string& path : report.written)
    out << "  wrote " << TerminalText(path) << "\n";
}

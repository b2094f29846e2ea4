#include "ProbeRunner.h"

#include "CollectionWriter.h"
#include "ExportStem.h"
#include "FileProbe.h"
#include "GridExporter.h"
#include "HeaderListing.h"
#include "ImageShapes.h"
#include "JsonReportWriter.h"
#include "MeshFrame.h"
#include "NameUses.h"
#include "PartitionWriter.h"
#include "PluginPath.h"
#include "PngPreviewer.h"
#include "SafeNameMapper.h"
#include "ScanLogCapture.h"
#include "SkyReferenceScan.h"
#include "SummaryPrinter.h"
#include "TableListing.h"
#include "TerminalText.h"
#include "WarningCapture.h"

#include <DBOptionsAttributes.h>
#include <DatabasePluginLoader.h>
#include <DebugStream.h>
#include <GeneralDatabasePluginInfo.h>
#include <MDServerDatabasePluginInfo.h>
#include <avtCallback.h>
#include <avtFileFormatInterface.h>
#include <avtGenericDatabase.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <set>

namespace {
PluginIdentity IdentityOf(const DatabasePluginLoader& loader, GeneralDatabasePluginInfo& info) {
  return {info.GetPluginName(), info.GetPluginVersion(), info.GetPluginID(),
          loader.GetPluginVersion(), loader.GetPath()};
}

bool TablesRead(const ProbeOptions& options) {
  const auto tables = options.readOptions.find("Tables");
  return tables != options.readOptions.end() && tables->second == "Read";
}

bool Failed(const std::vector<FileReport>& reports) {
  for (const FileReport& report : reports)
    if (!report.errors.empty())
      return true;
  return false;
}

std::string Counted(int count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Enough files to keep every worker busy, few enough to leave memory to the
// ranks of a whole node.
constexpr std::size_t heldForWriting = std::size_t(512) << 20;

std::vector<std::string> FolderNames(const std::vector<std::string>& files) {
  SafeNameMapper names;
  std::vector<std::string> folders;
  for (const std::string& file : files)
    folders.push_back(names.Map(ExportStem(file), {""}));
  return folders;
}
} // namespace

bool ProbeRunner::Blocked() const {
  const auto resolution = options.readOptions.find("Resolution");
  return resolution != options.readOptions.end() && resolution->second != "Full" &&
         resolution->second != "full" && resolution->second != "0";
}

std::vector<ProbeRunner::Unit> ProbeRunner::UnitsOf(const ProbeOptions& options) {
  const int pieces = options.exportDir.empty() ? 1 : std::max(options.pieces, 1);
  std::vector<Unit> units;
  for (std::size_t i = 0; i < options.files.size(); ++i)
    for (int k = 0; k < pieces; ++k)
      units.push_back({i, k, pieces});
  return units;
}

void ProbeRunner::SetUnits(const std::vector<int>& pieces) {
  units.clear();
  firstUnits.clear();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    firstUnits.push_back(units.size());
    for (int k = 0; k < pieces[i]; ++k)
      units.push_back({i, k, pieces[i]});
  }
  firstUnits.push_back(units.size());
  dealer.Expect(units.size());
}

ProbeRunner::ProbeRunner(const ProbeOptions& options)
    : options(options), units(UnitsOf(options)), dealer(units.size()),
      progress(dealer.Leads(), options.progress), gridWriter(options.compression),
      writes(heldForWriting, progress), folders(FolderNames(options.files)) {
  if (options.png)
    previewer.emplace(options.stretch);
  for (std::size_t u = 0; u < units.size(); ++u)
    if (units[u].piece == 0)
      firstUnits.push_back(u);
  firstUnits.push_back(units.size());
}

int ProbeRunner::Run() {
  std::optional<DatabasePluginLoader> loader;
  // No rank may go on alone: the others would wait for it forever.
  const int status = dealer.Worst(Start(loader));
  if (status != 0)
    return status;
  return RunWith(*loader);
}

int ProbeRunner::Start(std::optional<DatabasePluginLoader>& loader) {
  // Ranks writing one log would mix their lines; each gets FILE.<rank>.
  const std::string debugFile = dealer.Size() > 1 && !options.debugFile.empty()
                                    ? options.debugFile + "." + std::to_string(dealer.Rank())
                                    : options.debugFile;
  if (!debugFile.empty() && !DebugStream::OpenAll(debugFile)) {
    std::cerr << "fitsprobe: Cannot open the debug log " << debugFile << "\n";
    return 2;
  }
  const std::string path = options.plugin.empty() ? DefaultPluginPath() : options.plugin;
  try {
    loader.emplace(path);
  } catch (const PluginLoadError& e) {
    std::cerr << "fitsprobe: " << e.what() << "\n";
    return 2;
  }
  return 0;
}

int ProbeRunner::RunWith(const DatabasePluginLoader& loader) {
  // Everything made by the plug-in is destroyed here, before the loader closes it.
  std::unique_ptr<GeneralDatabasePluginInfo> general = loader.GetGeneralInfo();
  std::unique_ptr<MDServerDatabasePluginInfo> info = loader.GetMDServerInfo();
  info->PrepareMDServer();
  this->info = info.get();
  if (!options.readOptions.empty()) {
    std::unique_ptr<DBOptionsAttributes> readOptions(info->GetReadOptions());
    for (const auto& option : options.readOptions)
      readOptions->SetString(option.first, option.second);
    info->SetReadOptions(readOptions.release());
    ShareSkyReference(*info);
  }
  std::vector<const char*> names;
  for (const std::string& file : options.files)
    names.push_back(file.c_str());
  std::unique_ptr<avtDatabase> database;
  int status = 0;
  try {
    database.reset(
        info->BuildDatabase(names.data(), static_cast<int>(names.size()), options.blocks));
  } catch (const std::exception& e) {
    std::cerr << "fitsprobe: " << e.what() << "\n";
    status = 1;
  }
  auto* generic = dynamic_cast<avtGenericDatabase*>(database.get());
  if (status == 0 && (!generic || !generic->GetFileFormatInterface())) {
    std::cerr << "fitsprobe: The plug-in built no database with readers\n";
    status = 2;
  }
  if ((status = dealer.Worst(status)) != 0)
    return status;
  if (!options.json && dealer.Leads())
    SummaryPrinter(std::cout, options.header).PrintIdentity(IdentityOf(loader, *general));
  if (!options.exportDir.empty())
    ObserveTimes(*info, names);
  if (!options.exportDir.empty() && options.pieces == 0)
    SizePieces();
  ProbeAll(*generic->GetFileFormatInterface());
  if (dealer.Leads()) {
    std::vector<FileReport> reports = std::move(merged);
    if (options.json)
      JsonReportWriter::Write(std::cout, reports, TablesRead(options));
    status = Failed(reports) ? 1 : 0;
    if (!options.exportDir.empty())
      status = std::max(status, WriteCollection(reports));
  }
  return dealer.Worst(status);
}

// Each reader places its file about its own first celestial HDU; the
// database is one sky, so every file and every rank takes the first file's.
// Its warnings come again when the file itself is probed.
void ProbeRunner::ShareSkyReference(MDServerDatabasePluginInfo& info) const {
  const auto coordinates = options.readOptions.find("Coordinates");
  if (coordinates == options.readOptions.end() || coordinates->second != "World" ||
      options.readOptions.count("Sky reference") != 0)
    return;
  const std::optional<std::string> reference = SkyReferenceScan::Of(info, options.files.front());
  if (!reference)
    return;
  std::unique_ptr<DBOptionsAttributes> readOptions(info.GetReadOptions());
  readOptions->SetString("Sky reference", *reference);
  info.SetReadOptions(readOptions.release());
}

// The grids carry their timestep's time, which may come from another block's
// file and depends on every timestep's: each rank reads the headers of its
// own files first, and all share what they found.
void ProbeRunner::ObserveTimes(MDServerDatabasePluginInfo& info,
                               const std::vector<const char*>& names) {
  const double none = -std::numeric_limits<double>::infinity();
  std::vector<double> fileTimes(options.files.size(), none);
  const int timesteps = static_cast<int>(options.files.size()) / options.blocks;
  // The header listing is all that is wanted: no sky, no tables, no checks.
  std::unique_ptr<DBOptionsAttributes> readOptions(info.GetReadOptions());
  auto headers = std::make_unique<DBOptionsAttributes>(*readOptions);
  const std::pair<const char*, const char*> plain[] = {
      {"Coordinates", "Pixel"}, {"Tables", "Listed"}, {"Placement", "Exact"}};
  for (const auto& option : plain)
    if (headers->Has(option.first))
      headers->SetString(option.first, option.second);
  info.SetReadOptions(headers.release());
  std::unique_ptr<avtDatabase> database;
  try {
    database.reset(
        info.BuildDatabase(names.data(), static_cast<int>(names.size()), options.blocks));
  } catch (const std::exception&) {
    // The probe's own database reports it.
  }
  auto* generic = dynamic_cast<avtGenericDatabase*>(database.get());
  avtFileFormatInterface* found = generic ? generic->GetFileFormatInterface() : nullptr;
  for (std::size_t i = 0; found && i < options.files.size(); ++i) {
    avtFileFormatInterface& interface = *found;
    const int index = static_cast<int>(i);
    if (!dealer.Owns(i) ||
        index / options.blocks >= std::min(timesteps, interface.GetNumberOfTimesteps()))
      continue;
    progress.Show(TerminalText(options.files[i]) + ": observation time");
    // The file's own probe reports its warnings and failures.
    std::vector<std::string> ignored;
    WarningCapture capture(ignored);
    FileProbe probe(interface, index / options.blocks, index % options.blocks);
    try {
      const std::unique_ptr<avtDatabaseMetaData> md = probe.ReadMetaData();
      if (const auto mjd = HeaderListing(md->GetDatabaseComment()).FirstTime(options.files[i]))
        fileTimes[i] = *mjd;
    } catch (const std::exception&) {
    }
    // A file's handle is not held past its time.
    try {
      probe.FreeUpResources();
    } catch (const std::exception&) {
    }
  }
  database.reset();
  info.SetReadOptions(readOptions.release());
  fileTimes = dealer.Largest(std::move(fileTimes));
  std::vector<TimestepTimes::Timestep> steps;
  for (int t = 0; t < timesteps; ++t) {
    TimestepTimes::Timestep step;
    const std::size_t first = static_cast<std::size_t>(t * options.blocks);
    step.label = options.files[first];
    if (options.blocks > 1)
      step.label += " and " + Counted(options.blocks - 1, "other block");
    // The first HDU that has a time, over the timestep's files in block order.
    for (int b = 0; b < options.blocks && !step.mjd; ++b)
      if (fileTimes[first + static_cast<std::size_t>(b)] != none)
        step.mjd = fileTimes[first + static_cast<std::size_t>(b)];
    steps.push_back(std::move(step));
  }
  times.emplace(steps);
}

void ProbeRunner::ProbeAll(avtFileFormatInterface& interface) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (!dealer.Owns(i))
      continue;
    // The report stays where it is while its files are written.
    unsent.emplace_back(i, FileReport{});
    ProbeOne(interface, i, unsent.back().second);
    SubmitWritten(false);
    dealer.Collect(false);
    PublishReady();
  }
  SubmitWritten(true);
  PublishReady();
  const std::string total = std::to_string(units.size());
  dealer.Finish([&] {
    PublishReady();
    if (published < options.files.size())
      progress.Show("[" + std::to_string(dealer.Received()) + "/" + total +
                    "] waiting for the other ranks");
  });
}

void ProbeRunner::ProbeOne(avtFileFormatInterface& interface, std::size_t unitIndex,
                           FileReport& report) {
  const Unit& unit = units[unitIndex];
  const std::size_t index = unit.file;
  report.file = options.files[index];
  // The count is the whole run's: rank 0 has the reports of every rank so far,
  // and its own not yet sent, this one among them.
  const std::string label = "[" + std::to_string(dealer.Received() + unsent.size()) + "/" +
                            std::to_string(units.size()) + "] " + TerminalText(report.file) + ": " +
                            (unit.pieces > 1 ? "piece " + std::to_string(unit.piece) + "/" +
                                                   std::to_string(unit.pieces) + ": "
                                             : "");
  // Files in list order, block-fastest: that is how the database placed them.
  const int i = static_cast<int>(index);
  if (i / options.blocks < interface.GetNumberOfTimesteps()) {
    report.timestep = i / options.blocks;
    report.block = i % options.blocks;
    if (unit.pieces > 1) {
      ProbePiece(unit, report, label);
    } else {
      FileProbe probe(interface, *report.timestep, *report.block);
      ProbeFile(probe, report, folders[index], label, unit, Pass{});
    }
  } else {
    report.errors.push_back("Not read: the database holds whole timesteps of " +
                            std::to_string(options.blocks) + " blocks only.");
  }
}

// A piece is read by a reader of its own, which the plug-in builds for the
// file alone with "Piece" set; its records are those of the whole file.
std::unique_ptr<avtDatabase> ProbeRunner::OpenPiece(std::size_t file, const std::string& piece) {
  std::unique_ptr<DBOptionsAttributes> readOptions(info->GetReadOptions());
  readOptions->SetString("Piece", piece);
  info->SetReadOptions(readOptions.release());
  const char* names[] = {options.files[file].c_str()};
  std::unique_ptr<avtDatabase> database(info->BuildDatabase(names, 1, 1));
  auto* generic = dynamic_cast<avtGenericDatabase*>(database.get());
  if (!generic || !generic->GetFileFormatInterface())
    throw std::runtime_error("The plug-in built no reader for piece " + piece + " of " +
                             options.files[file]);
  return database;
}

// With a fixed count every image has its pieces from one reader; with auto,
// the images of one count share a reader, and piece 0 of a file also reads
// what goes whole (images of one piece, curves, catalogs).
void ProbeRunner::ProbePiece(const Unit& unit, FileReport& report, const std::string& label) {
  std::map<std::string, int> counts;
  std::set<int> readerCounts;
  if (options.pieces > 0) {
    readerCounts.insert(options.pieces);
  } else {
    counts = AutoCounts(unit.file);
    for (const auto& image : counts)
      if (image.second > unit.piece)
        readerCounts.insert(image.second);
    if (unit.piece == 0)
      readerCounts.insert(1);
  }
  bool first = true;
  for (int count : readerCounts) {
    std::unique_ptr<avtDatabase> database;
    try {
      database = OpenPiece(
          unit.file, count == 1 ? "0/1" : std::to_string(unit.piece) + "/" + std::to_string(count));
    } catch (const std::exception& e) {
      report.errors.push_back(e.what());
      return;
    }
    FileProbe probe(*dynamic_cast<avtGenericDatabase&>(*database).GetFileFormatInterface(), 0, 0);
    ProbeFile(probe, report, folders[unit.file], label, unit,
              Pass{count, counts, first && unit.piece == 0, first});
    first = false;
  }
}

void ProbeRunner::SizePieces() {
  std::vector<double> pieces(options.files.size(), 1.0);
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    if (!dealer.Owns(i))
      continue;
    progress.Show(TerminalText(options.files[i]) + ": sizing pieces");
    for (const auto& image : AutoCounts(i))
      pieces[i] = std::max(pieces[i], static_cast<double>(image.second));
  }
  pieces = dealer.Largest(std::move(pieces));
  std::vector<int> counts;
  for (double count : pieces)
    counts.push_back(static_cast<int>(count));
  SetUnits(counts);
}

const std::vector<ImageShapes::Shape>& ProbeRunner::ShapesOf(std::size_t file) {
  const auto known = shapes.find(file);
  if (known != shapes.end())
    return known->second;
  std::vector<ImageShapes::Shape>& found = shapes[file];
  std::vector<std::string> ignored;
  WarningCapture capture(ignored);
  try {
    const int most = std::numeric_limits<std::int32_t>::max();
    std::unique_ptr<avtDatabase> database =
        OpenPiece(file, std::to_string(most - 1) + "/" + std::to_string(most));
    FileProbe probe(*dynamic_cast<avtGenericDatabase&>(*database).GetFileFormatInterface(), 0, 0);
    found = ImageShapes::Read(probe);
    probe.FreeUpResources();
  } catch (const std::exception&) {
    // What cannot be read fails in the file's own probe, with its message.
  }
  return found;
}

std::map<std::string, int> ProbeRunner::AutoCounts(std::size_t file) {
  double limit = 1024e6;
  const auto largest = options.readOptions.find("Largest array (MB)");
  try {
    if (largest != options.readOptions.end())
      limit = std::stod(largest->second) * 1e6;
  } catch (const std::exception&) {
    // The plug-in refuses the value itself, in the file's report.
  }
  std::map<std::string, int> counts;
  for (const ImageShapes::Shape& shape : ShapesOf(file))
    counts[shape.mesh] = ImageShapes::PiecesFitting(shape, limit);
  return counts;
}

void ProbeRunner::ProbeFile(FileProbe& probe, FileReport& report, const std::string& folder,
                            const std::string& label, const Unit& unit, const Pass& pass) {
  progress.Show(label + "metadata");
  // Before the warnings are taken: the shapes' own reader repeats them.
  if (pass.first && Blocked())
    for (const ImageShapes::Shape& shape : ShapesOf(unit.file))
      if (!shape.factors.empty())
        report.shapes.push_back(shape.mesh + " " + ImageShapes::Described(shape));
  // A unit's later readers read the same records again: the first one's stand.
  std::vector<std::string> again;
  WarningCapture capture(pass.first ? report.warnings : again);
  std::unique_ptr<avtDatabaseMetaData> md;
  std::optional<NameUses> uses;
  try {
    // The records carry no HDU numbers; the scan's log lines do.
    ScanLogCapture scanLog;
    md = probe.ReadMetaData();
    uses.emplace(scanLog.Text(), *md);
    if (pass.first)
      report.tables = TableListing::Parse(scanLog.Text());
  } catch (const std::exception& e) {
    report.errors.push_back(e.what());
  }
  if (uses) {
    if (pass.first)
      for (std::string& warning : uses->Warnings())
        report.warnings.push_back(std::move(warning));
    if (!options.exportDir.empty())
      Export(probe, *uses, report, folder, label, unit, pass, *md);
  }
  if (pass.first)
    report.metadata = std::move(md);
  try {
    probe.FreeUpResources();
  } catch (const std::exception& e) {
    report.errors.push_back(e.what());
  }
}

void ProbeRunner::Export(FileProbe& probe, const NameUses& uses, FileReport& report,
                         const std::string& folder, const std::string& label, const Unit& unit,
                         const Pass& pass, const avtDatabaseMetaData& md) {
  const std::filesystem::path path = std::filesystem::path(options.exportDir) / folder;
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) {
    report.errors.push_back("Cannot create " + path.string() + ": " + error.message());
    return;
  }
  // A link planted in the export folder would take the file's exports out of it.
  if (std::filesystem::is_symlink(path, error)) {
    report.errors.push_back("Cannot create " + path.string() + ": a symbolic link is in its place");
    return;
  }
  GridExporter exporter(probe, uses, path.string(), gridWriter, previewer ? &*previewer : nullptr,
                        writes, progress, label);
  exporter.SetArrayName(options.arrayName);
  if (unit.pieces > 1)
    exporter.SetPieces(unit.piece, pass.readerCount, options.pieces > 0 ? options.pieces : 1,
                       pass.counts, pass.whole);
  if (times && static_cast<std::size_t>(*report.timestep) < times->Values().size())
    exporter.SetTimeValue(times->Values()[static_cast<std::size_t>(*report.timestep)]);
  exporter.Export(md, report);
}

void ProbeRunner::SubmitWritten(bool all) {
  if (all)
    writes.Run();
  // A report goes out once all its files are written, and never before an earlier one.
  while (!unsent.empty() && !writes.Holds(unsent.front().second)) {
    dealer.Submit(unsent.front().first, std::move(unsent.front().second));
    unsent.pop_front();
  }
}

void ProbeRunner::PublishReady() {
  if (!dealer.Leads())
    return;
  // In list order, each file as soon as its pieces and all files before it are in.
  for (; published < options.files.size(); ++published) {
    for (std::size_t u = firstUnits[published]; u < firstUnits[published + 1]; ++u)
      if (!dealer.Find(u))
        return;
    FileReport report = Merge(published);
    WritePartitions(report);
    ReportProblems(report);
    if (!options.json)
      SummaryPrinter(std::cout, options.header).PrintFile(report);
    merged.push_back(std::move(report));
  }
}

FileReport ProbeRunner::Merge(std::size_t file) {
  FileReport report = std::move(*dealer.Find(firstUnits[file]));
  // Every piece reads the file's records anew; their warnings are piece 0's
  // again, and a failure shared by all is told once.
  const auto addNew = [](std::vector<std::string>& to, const std::vector<std::string>& from) {
    for (const std::string& text : from)
      if (std::find(to.begin(), to.end(), text) == to.end())
        to.push_back(text);
  };
  for (std::size_t u = firstUnits[file] + 1; u < firstUnits[file + 1]; ++u) {
    FileReport& piece = *dealer.Find(u);
    addNew(report.errors, piece.errors);
    addNew(report.notes, piece.notes);
    report.written.insert(report.written.end(), piece.written.begin(), piece.written.end());
    for (FileReport::Grid& grid : piece.grids)
      report.grids.push_back(std::move(grid));
  }
  return report;
}

// An image's pieces become one grid of the report: its partitioned file, over
// the pieces in order, which the collection holds.
void ProbeRunner::WritePartitions(FileReport& report) {
  std::vector<FileReport::Grid> grids;
  std::map<std::string, std::vector<FileReport::Grid>> partitions;
  for (FileReport::Grid& grid : report.grids) {
    if (!grid.piece) {
      grids.push_back(std::move(grid));
      continue;
    }
    auto& pieces = partitions[grid.piece->partition];
    if (pieces.empty())
      grids.push_back({grid.name, grid.piece->partition, grid.label, std::nullopt, {}});
    pieces.push_back(std::move(grid));
  }
  report.grids.clear();
  // A mesh's pieces of two kinds would make two partitioned files, each partial.
  std::map<std::string, int> kinds;
  for (const auto& partition : partitions)
    ++kinds[std::filesystem::path(partition.first).replace_extension().string()];
  for (FileReport::Grid& grid : grids) {
    const auto pieces = partitions.find(grid.path);
    if (pieces == partitions.end()) {
      report.grids.push_back(std::move(grid));
      continue;
    }
    try {
      if (kinds[std::filesystem::path(grid.path).replace_extension().string()] > 1)
        throw std::runtime_error("Cannot write " + grid.path +
                                 ": its pieces are not all evenly spaced alike");
      grid.pieces = PartitionWriter::Write(pieces->second);
      report.written.push_back(grid.path);
      report.grids.push_back(std::move(grid));
    } catch (const std::exception& e) {
      report.errors.push_back(e.what());
    }
  }
}

void ProbeRunner::ReportProblems(const FileReport& report) {
  progress.Clear();
  const std::string prefix = "fitsprobe: " + TerminalText(report.file) + ": ";
  for (const std::string& note : report.notes)
    std::cerr << prefix << TerminalText(note) << "\n";
  for (const std::string& error : report.errors)
    std::cerr << prefix << TerminalText(error) << "\n";
}

int ProbeRunner::WriteCollection(const std::vector<FileReport>& reports) {
  progress.Clear();
  const std::string name = SafeNameMapper::Sanitize(
      options.name.empty() ? ExportStem(options.files.front()) : options.name);
  const int timesteps = static_cast<int>(reports.size()) / options.blocks;
  // Values the conventions cannot read, then what the times themselves need.
  std::vector<std::string> warnings;
  for (const FileReport& report : reports)
    if (report.metadata)
      HeaderListing(report.metadata->GetDatabaseComment()).FirstTime(report.file, &warnings);
  warnings.insert(warnings.end(), times->Warnings().begin(), times->Warnings().end());
  const auto coordinates = options.readOptions.find("Coordinates");
  const bool world = coordinates != options.readOptions.end() && coordinates->second == "World";
  try {
    std::filesystem::create_directories(options.exportDir);
    const std::vector<std::string> written = CollectionWriter(options.exportDir, name, world)
                                                 .Write(reports, options.blocks, times->Values());
    if (!options.json) {
      std::cout << "\n"
                << TerminalText(name) << ".pvd  (" << Counted(timesteps, "timestep") << " of "
                << Counted(options.blocks, "block") << ")\n";
      for (const std::string& warning : warnings)
        std::cout << "  warning: " << TerminalText(warning) << "\n";
      for (const std::string& path : written)
        std::cout << "  wrote " << TerminalText(path) << "\n";
    } else {
      for (const std::string& warning : warnings)
        std::cerr << "fitsprobe: " << TerminalText(name) << ".pvd: " << TerminalText(warning)
                  << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "fitsprobe: " << TerminalText(e.what()) << "\n";
    return 1;
  }
  return 0;
}

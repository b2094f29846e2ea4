/*
 * Drives a run from options to exit code. Run opens the debug log and loads the plug-in, RunWith
 * builds one database over all files, and ProbeAll takes the files in turn, with ProbeFile and
 * Export filling each FileReport. Failures while probing a file are collected in its report, so
 * the remaining files still get their turn; the errors decide the exit code at the end. Text
 * summaries appear after each file, JSON once after the last.
 */
#include "ProbeRunner.h"

#include "FileProbe.h"
#include "GridExporter.h"
#include "JsonReportWriter.h"
#include "PluginPath.h"
#include "PngPreviewer.h"
#include "SummaryPrinter.h"
#include "TerminalText.h"

#include <DatabasePluginLoader.h>
#include <DebugStream.h>
#include <GeneralDatabasePluginInfo.h>
#include <MDServerDatabasePluginInfo.h>
#include <avtCallback.h>
#include <avtFileFormatInterface.h>
#include <avtGenericDatabase.h>

#include <filesystem>
#include <iostream>
#include <optional>

namespace {
// Routes the host's warnings into one file's report while that file is probed.
class WarningCapture {
public:
  // The handler keeps a reference to the list, which must outlive this object.
  explicit WarningCapture(std::vector<std::string>& warnings) {
    avtCallback::SetWarningHandler([&warnings](const char* text) { warnings.push_back(text); });
  }
  ~WarningCapture() { avtCallback::SetWarningHandler({}); }
  // A copy's destructor would remove the handler while the first object still relies on it.
  WarningCapture(const WarningCapture&) = delete;
  WarningCapture& operator=(const WarningCapture&) = delete;
};

PluginIdentity IdentityOf(const DatabasePluginLoader& loader, GeneralDatabasePluginInfo& info) {
  return {info.GetPluginName(), info.GetPluginVersion(), info.GetPluginID(),
          loader.GetPluginVersion(), loader.GetPath()};
}

// Only errors count; warnings and notes leave the exit code at 0.
bool Failed(const std::vector<FileReport>& reports) {
  for (const FileReport& report : reports)
    if (!report.errors.empty())
      return true;
  return false;
}
} // namespace

// The options are kept by reference and must outlive the runner.
ProbeRunner::ProbeRunner(const ProbeOptions& options) : options(options) {}

int ProbeRunner::Run() {
  if (!options.debugFile.empty() && !DebugStream::OpenAll(options.debugFile)) {
    std::cerr << "fitsprobe: Cannot open the debug log " << options.debugFile << "\n";
    return 2;
  }
  const std::string path = options.plugin.empty() ? DefaultPluginPath() : options.plugin;
  try {
    DatabasePluginLoader loader(path);
    return RunWith(loader);
  } catch (const PluginLoadError& e) {
    std::cerr << "fitsprobe: " << e.what() << "\n";
    return 2;
  }
}

int ProbeRunner::RunWith(const DatabasePluginLoader& loader) {
  // Everything made by the plug-in is destroyed here, before the loader closes it.
  std::unique_ptr<GeneralDatabasePluginInfo> general = loader.GetGeneralInfo();
  std::unique_ptr<MDServerDatabasePluginInfo> info = loader.GetMDServerInfo();
  info->PrepareMDServer();
  // These pointers borrow from the strings in options.files, which stay unchanged during the run.
  std::vector<const char*> names;
  for (const std::string& file : options.files)
    names.push_back(file.c_str());
  // Declared after the plug-in's info objects, so it is destroyed before them.
  std::unique_ptr<avtDatabase> database;
  try {
    database.reset(
        info->BuildDatabase(names.data(), static_cast<int>(names.size()), options.blocks));
  } catch (const std::exception& e) {
    std::cerr << "fitsprobe: " << e.what() << "\n";
    return 1;
  }
  auto* generic = dynamic_cast<avtGenericDatabase*>(database.get());
  if (!generic || !generic->GetFileFormatInterface()) {
    std::cerr << "fitsprobe: The plug-in built no database with readers\n";
    return 2;
  }
  if (!options.json)
    SummaryPrinter(std::cout, options.header).PrintIdentity(IdentityOf(loader, *general));
  std::vector<FileReport> reports = ProbeAll(*generic->GetFileFormatInterface());
  if (options.json)
    JsonReportWriter::Write(std::cout, reports);
  return Failed(reports) ? 1 : 0;
}

std::vector<FileReport> ProbeRunner::ProbeAll(avtFileFormatInterface& interface) {
  // Sized once up front, so the references taken below stay valid and the reports keep the order
  // of the files.
  std::vector<FileReport> reports(options.files.size());
  const int total = static_cast<int>(reports.size());
  for (int i = 0; i < total; ++i) {
    FileReport& report = reports[i];
    report.file = options.files[i];
    const std::string label = "[" + std::to_string(i + 1) + "/" + std::to_string(total) + "] " +
                              TerminalText(report.file) + ": ";
    // Files in list order, block-fastest: that is how the database placed them.
    if (i / options.blocks < interface.GetNumberOfTimesteps()) {
      report.timestep = i / options.blocks;
      report.block = i % options.blocks;
      ProbeFile(interface, report, label);
    } else {
      report.errors.push_back("Not read: the database holds whole timesteps of " +
                              std::to_string(options.blocks) + " blocks only.");
    }
    // Goes first because it clears the progress line, which would otherwise mix with the summary.
    ReportProblems(report);
    if (!options.json)
      SummaryPrinter(std::cout, options.header).PrintFile(report);
  }
  return reports;
}

void ProbeRunner::ProbeFile(avtFileFormatInterface& interface, FileReport& report,
                            const std::string& label) {
  progress.Show(label + "metadata");
  // Set up before the first call to the reader and held to the end of the method, so warnings from
  // export and release land in this report too.
  WarningCapture capture(report.warnings);
  // Both optionals are dereferenced unchecked; ProbeAll sets them just before the call.
  FileProbe probe(interface, *report.timestep, *report.block);
  try {
    report.metadata = probe.ReadMetaData();
  } catch (const std::exception& e) {
    // The metadata stays null after a failure, which skips the export but not the release below.
    report.errors.push_back(e.what());
  }
  if (report.metadata && !options.exportDir.empty())
    Export(probe, report, label);
  // A separate try, so a failed release adds its error without losing what was read.
  try {
    probe.FreeUpResources();
  } catch (const std::exception& e) {
    report.errors.push_back(e.what());
  }
}

void ProbeRunner::Export(FileProbe& probe, FileReport& report, const std::string& label) {
  // The mapper is a member, not a local, so it serves the file stems of the whole run.
  const std::string stem = folders.Map(std::filesystem::path(report.file).stem().string(), {""});
  const std::filesystem::path folder = std::filesystem::path(options.exportDir) / stem;
  std::error_code error;
  // The error_code overload reports failure instead of throwing, and a folder that already exists
  // is no error.
  std::filesystem::create_directories(folder, error);
  if (error) {
    report.errors.push_back("Cannot create " + folder.string() + ": " + error.message());
    return;
  }
  // Declared before the exporter, which receives a pointer to it, so it outlives the exporter.
  // Without PNG output that pointer is null.
  std::optional<PngPreviewer> previewer;
  if (options.png)
    previewer.emplace(options.stretch);
  GridExporter exporter(probe, folder.string(), previewer ? &*previewer : nullptr, progress, label);
  exporter.Export(*report.metadata, report);
}

void ProbeRunner::ReportProblems(const FileReport& report) {
  progress.Clear();
  // File names and messages pass through TerminalText before they reach the terminal.
  const std::string prefix = "fitsprobe: " + TerminalText(report.file) + ": ";
  for (const std::string& note : report.notes)
    std::cerr << prefix << TerminalText(note) << "\n";
  for (const std::string& error : report.errors)
    std::cerr << prefix << TerminalText(error) << "\n";
}

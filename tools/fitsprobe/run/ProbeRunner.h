#ifndef FITSPROBE_PROBE_RUNNER_H
#define FITSPROBE_PROBE_RUNNER_H

#include "DomainDealer.h"
#include "FileReport.h"
#include "PngPreviewer.h"
#include "ProbeOptions.h"
#include "ProgressLine.h"
#include "TimestepTimes.h"
#include "WriteScheduler.h"
#include "XmlGridWriter.h"

#include <deque>
#include <optional>
#include <vector>

class DatabasePluginLoader;
class FileProbe;
class MDServerDatabasePluginInfo;
class NameUses;
class avtFileFormatInterface;

// One run of fitsprobe, alone or as one rank of an MPI job: loads the plug-in
// as the host does, builds one database over all files, asks the readers of
// its own domains what they publish, exports on request; rank 0 reports on
// every file in list order and writes the collection over all exports.
class ProbeRunner {
public:
  explicit ProbeRunner(const ProbeOptions& options);

  // 0 when all went well, 1 when a file or variable failed (after all files),
  // 2 when the plug-in or the debug log cannot be used: the worst of all ranks.
  int Run();

private:
  int Start(std::optional<DatabasePluginLoader>& loader);
  int RunWith(const DatabasePluginLoader& loader);
  void ShareSkyReference(MDServerDatabasePluginInfo& info) const;
  // Reads every owned file's time from a database of its headers alone, so
  // the probe's own scan is not done twice.
  void ObserveTimes(MDServerDatabasePluginInfo& info, const std::vector<const char*>& names);
  void ProbeAll(avtFileFormatInterface& interface);
  void ProbeOne(avtFileFormatInterface& interface, std::size_t index, FileReport& report);
  void ProbeFile(avtFileFormatInterface& interface, FileReport& report, const std::string& folder,
                 const std::string& label);
  void Export(FileProbe& probe, const NameUses& uses, FileReport& report, const std::string& folder,
              const std::string& label);
  void SubmitWritten(bool all);
  void PublishReady();
  void ReportProblems(const FileReport& report);
  int WriteCollection(const std::vector<FileReport>& reports);

  const ProbeOptions& options;
  DomainDealer dealer;
  ProgressLine progress;
  XmlGridWriter gridWriter;
  std::optional<PngPreviewer> previewer;
  WriteScheduler writes;
  // This rank's reports whose files are still being written, in list order.
  std::deque<std::pair<std::size_t, FileReport>> unsent;
  // Every file's export folder, decided alike on every rank.
  std::vector<std::string> folders;
  std::size_t published = 0;
  // With an export, each timestep's time, the same on every rank.
  std::optional<TimestepTimes> times;
};

#endif

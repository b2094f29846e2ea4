#ifndef FITSPROBE_PROBE_RUNNER_H
#define FITSPROBE_PROBE_RUNNER_H

#include "DomainDealer.h"
#include "FileReport.h"
#include "ImageShapes.h"
#include "PngPreviewer.h"
#include "ProbeOptions.h"
#include "ProgressLine.h"
#include "TimestepTimes.h"
#include "WriteScheduler.h"
#include "XmlGridWriter.h"

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class DatabasePluginLoader;
class FileProbe;
class MDServerDatabasePluginInfo;
class NameUses;
class avtDatabase;
class avtDatabaseMetaData;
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
  // What one rank is dealt: a piece of a file's images (all of them, unpieced).
  struct Unit {
    std::size_t file = 0;
    int piece = 0;
    int pieces = 1;
  };
  // How one reader of a unit is read: its "Piece" count, each image's piece
  // count (absent: the run's), and whether curves and catalogs go with it.
  struct Pass {
    int readerCount = 1;
    std::map<std::string, int> counts;
    bool whole = true;
    // The unit's first reader, whose records and warnings the report keeps.
    bool first = true;
  };
  static std::vector<Unit> UnitsOf(const ProbeOptions& options);
  void SetUnits(const std::vector<int>& pieces);
  // --pieces auto: each rank sizes its own files' images, and all share the counts.
  void SizePieces();
  // Each image's fewest pieces whose arrays fit "Largest array (MB)".
  std::map<std::string, int> AutoCounts(std::size_t file);
  const std::vector<ImageShapes::Shape>& ShapesOf(std::size_t file);
  // Whether "Resolution" blocks images.
  bool Blocked() const;
  std::unique_ptr<avtDatabase> OpenPiece(std::size_t file, const std::string& piece);
  void ProbeOne(avtFileFormatInterface& interface, std::size_t index, FileReport& report);
  void ProbePiece(const Unit& unit, FileReport& report, const std::string& label);
  void ProbeFile(FileProbe& probe, FileReport& report, const std::string& folder,
                 const std::string& label, const Unit& unit, const Pass& pass);
  void Export(FileProbe& probe, const NameUses& uses, FileReport& report, const std::string& folder,
              const std::string& label, const Unit& unit, const Pass& pass,
              const avtDatabaseMetaData& md);
  // Rank 0: the reports of a file's units as one, its partitioned files written.
  FileReport Merge(std::size_t file);
  void WritePartitions(FileReport& report);
  void SubmitWritten(bool all);
  void PublishReady();
  void ReportProblems(const FileReport& report);
  int WriteCollection(const std::vector<FileReport>& reports);

  const ProbeOptions& options;
  // In list order, each file's pieces in order.
  std::vector<Unit> units;
  // Each file's first unit, and one past the last file's.
  std::vector<std::size_t> firstUnits;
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
  // Rank 0: the files' reports, merged from their units, in list order.
  std::vector<FileReport> merged;
  // Builds the readers of single pieces; the plug-in's, set in RunWith.
  MDServerDatabasePluginInfo* info = nullptr;
  std::map<std::size_t, std::vector<ImageShapes::Shape>> shapes;
  // With an export, each timestep's time, the same on every rank.
  std::optional<TimestepTimes> times;
};

#endif

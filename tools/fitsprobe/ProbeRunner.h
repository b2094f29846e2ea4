#ifndef FITSPROBE_PROBE_RUNNER_H
#define FITSPROBE_PROBE_RUNNER_H

#include "FileReport.h"
#include "ProbeOptions.h"
#include "ProgressLine.h"
#include "SafeNameMapper.h"

#include <vector>

class DatabasePluginLoader;
class FileProbe;
class avtFileFormatInterface;

// One run of fitsprobe: loads the plug-in as the host does, builds one
// database over all files, asks each file's reader what it publishes,
// exports on request and reports.
class ProbeRunner {
public:
  explicit ProbeRunner(const ProbeOptions& options);

  // 0 when all went well, 1 when a file or variable failed (after all files),
  // 2 when the plug-in or the debug log cannot be used.
  int Run();

private:
  int RunWith(const DatabasePluginLoader& loader);
  std::vector<FileReport> ProbeAll(avtFileFormatInterface& interface);
  void ProbeFile(avtFileFormatInterface& interface, FileReport& report, const std::string& label);
  void Export(FileProbe& probe, FileReport& report, const std::string& label);
  void ReportProblems(const FileReport& report);

  const ProbeOptions& options;
  ProgressLine progress;
  SafeNameMapper folders;
};

#endif

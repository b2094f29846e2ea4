#include "WriteScheduler.h"

#include "ProgressLine.h"
#include "StagedFile.h"

#include <vtkSMPTools.h>

#include <exception>

namespace {
// A failure names the file the user asked for, never the temporary one.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}
} // namespace

WriteScheduler::WriteScheduler(std::size_t heldLimit, ProgressLine& progress)
    : heldLimit(heldLimit), progress(progress) {}

void WriteScheduler::Add(FileReport& report, Task task) {
  if (!entries.empty() && held + task.bytes > heldLimit)
    Run();
  held += task.bytes;
  entries.push_back({&report, std::move(task), {}});
}

void WriteScheduler::Run() {
  if (entries.empty())
    return;
  progress.Show("writing " + std::to_string(entries.size()) +
                (entries.size() == 1 ? " file" : " files"));
  // One file per task: the files differ in size, so the pool balances them. A
  // writer that splits its own work (the PNG encoder) may use idle workers too.
  const vtkSMPTools::Config nested(vtkSMPTools::GetEstimatedNumberOfThreads(),
                                   vtkSMPTools::GetBackend(), true);
  vtkSMPTools::LocalScope(nested, [this] {
    vtkSMPTools::For(0, static_cast<vtkIdType>(entries.size()), 1,
                     [this](vtkIdType begin, vtkIdType end) {
                       for (vtkIdType i = begin; i < end; ++i)
                         Execute(entries[static_cast<std::size_t>(i)]);
                     });
  });
  for (Entry& entry : entries) {
    FileReport& report = *entry.report;
    if (!entry.error.empty()) {
      report.errors.push_back(entry.error);
      continue;
    }
    report.written.push_back(entry.task.path);
    if (entry.task.grid)
      report.grids.push_back(
          {*entry.task.grid, entry.task.path, entry.task.label, std::move(entry.task.piece), {}});
  }
  entries.clear();
  held = 0;
}

void WriteScheduler::Execute(Entry& entry) {
  std::string temporary;
  try {
    StagedFile file(entry.task.path);
    temporary = file.TemporaryPath();
    entry.task.write(temporary);
    file.Commit();
  } catch (const std::exception& e) {
    entry.error = temporary.empty() ? e.what() : Replaced(e.what(), temporary, entry.task.path);
  }
  // The data goes with the task, on this worker, as soon as it is written.
  entry.task.write = nullptr;
}

bool WriteScheduler::Holds(const FileReport& report) const {
  for (const Entry& entry : entries)
    if (entry.report == &report)
      return true;
  return false;
}

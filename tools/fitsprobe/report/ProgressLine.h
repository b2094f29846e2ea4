#ifndef FITSPROBE_PROGRESS_LINE_H
#define FITSPROBE_PROGRESS_LINE_H

#include <string>

// One self-overwriting status line on standard error, shown only when standard
// error is a terminal, so logs and pipes never see it.
class ProgressLine {
public:
  // Never shown unless allowed; forced shows it on standard error of any kind.
  ProgressLine(bool allowed, bool forced);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Show(const std::string& text);
  // Removes the line, before other output or at the end.
  void Clear();

private:
  bool enabled;
  bool shown = false;
};

#endif

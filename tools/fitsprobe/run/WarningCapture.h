#ifndef FITSPROBE_WARNING_CAPTURE_H
#define FITSPROBE_WARNING_CAPTURE_H

#include <string>
#include <vector>

// Routes the host's warnings into a list while it lives. The host has one
// handler for the process: one capture at a time, on the thread that reads.
class WarningCapture {
public:
  explicit WarningCapture(std::vector<std::string>& warnings);
  ~WarningCapture();
  WarningCapture(const WarningCapture&) = delete;
  WarningCapture& operator=(const WarningCapture&) = delete;
};

#endif

#ifndef FITSPROBE_SCAN_LOG_CAPTURE_H
#define FITSPROBE_SCAN_LOG_CAPTURE_H

#include <streambuf>
#include <string>

// Keeps a copy of what is written to the host's level-4 debug log while it
// lives, and still passes it on when that log is switched on.
class ScanLogCapture : private std::streambuf {
public:
  ScanLogCapture();
  ~ScanLogCapture() override;
  ScanLogCapture(const ScanLogCapture&) = delete;
  ScanLogCapture& operator=(const ScanLogCapture&) = delete;

  const std::string& Text() const { return text; }

private:
  int overflow(int c) override;
  std::streamsize xsputn(const char* bytes, std::streamsize count) override;
  int sync() override;

  std::streambuf* next;
  std::string text;
};

#endif

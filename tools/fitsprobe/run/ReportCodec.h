#ifndef FITSPROBE_REPORT_CODEC_H
#define FITSPROBE_REPORT_CODEC_H

#include "FileReport.h"

#include <string>

// A file's report as bytes, so that one process can hand it to another: every
// field and record kept exactly, whatever bytes its names hold.
class ReportCodec {
public:
  static std::string Encode(const FileReport& report);
  // std::runtime_error on bytes that Encode did not make.
  static FileReport Decode(const std::string& bytes);
};

#endif

#ifndef FITSPROBE_EXPORT_STEM_H
#define FITSPROBE_EXPORT_STEM_H

#include <string>

// The name of a file's export folder before it is made safe: the file name
// without its compression suffix (.gz, .fz, .Z, .zip, .bz2) and then without
// its last extension, so dss.fits.gz and dss.fits both give dss.
std::string ExportStem(const std::string& file);

#endif

#ifndef FITSPROBE_PROBE_OPTIONS_H
#define FITSPROBE_PROBE_OPTIONS_H

#include "ImageStretch.h"
#include "XmlGridWriter.h"

#include <map>
#include <string>
#include <vector>

// The command line, parsed.
struct ProbeOptions {
  std::vector<std::string> files;
  bool header = false;
  bool json = false;
  std::string exportDir;
  // The stem of the collection files written with exportDir; empty: the first file's.
  std::string name;
  GridCompression compression = GridCompression::None;
  bool png = false;
  // With exportDir, the one name of every image's scalar; empty: each its own.
  std::string arrayName;
  StretchKind stretch = StretchKind::Percentile;
  int blocks = 1;
  std::string plugin;
  std::string debugFile;
  // Shows the progress line even when standard error is not a terminal.
  bool progress = false;
  // With exportDir, the pieces each image is exported in; 0: as few as fit
  // the plug-in's "Largest array (MB)", image by image.
  int pieces = 1;
  // Read options for the plug-in, by name, in the text of their choice.
  std::map<std::string, std::string> readOptions;
};

#endif

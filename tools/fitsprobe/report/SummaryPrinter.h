#ifndef FITSPROBE_SUMMARY_PRINTER_H
#define FITSPROBE_SUMMARY_PRINTER_H

#include "FileReport.h"
#include "PluginIdentity.h"

#include <ostream>

// The readable report: the plug-in's identity, then per file a table of its
// meshes, scalars, color vectors and curves, its warnings and failures.
// Names are shown with control characters escaped, since a FITS file may
// carry any bytes in them.
class SummaryPrinter {
public:
  // withHeader also prints each file's database comment, the header listing.
  SummaryPrinter(std::ostream& out, bool withHeader);

  void PrintIdentity(const PluginIdentity& identity);
  void PrintFile(const FileReport& report);

private:
  void PrintRecords(const avtDatabaseMetaData& md);
  void PrintTables(const FileReport& report);
  void PrintMessages(const FileReport& report);

  std::ostream& out;
  bool withHeader;
};

#endif

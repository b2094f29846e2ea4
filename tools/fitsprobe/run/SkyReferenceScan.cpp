/*
 * Opens one file through the plug-in under temporary read options, asks MeshFrame for the
 * equatorial reference in its metadata, and then puts the earlier options back. A std::exception
 * during the scan leaves the result empty.
 */
#include "SkyReferenceScan.h"

#include "FileProbe.h"
#include "MeshFrame.h"
#include "WarningCapture.h"

#include <DBOptionsAttributes.h>
#include <MDServerDatabasePluginInfo.h>
#include <avtDatabase.h>
#include <avtDatabaseMetaData.h>
#include <avtGenericDatabase.h>

#include <memory>
#include <stdexcept>
#include <vector>

std::optional<std::string> SkyReferenceScan::Of(MDServerDatabasePluginInfo& info,
                                                const std::string& file) {
  std::vector<std::string> ignored;
  // Declared after the list it fills, so it is destroyed first and its handler never outlives the
  // list.
  WarningCapture capture(ignored);
  std::unique_ptr<DBOptionsAttributes> readOptions(info.GetReadOptions());
  // Only the frame is wanted here: no placement check, which maps a plane of
  // nodes that the file's own scan maps again.
  auto exact = std::make_unique<DBOptionsAttributes>(*readOptions);
  if (exact->Has("Placement"))
    exact->SetString("Placement", "Exact");
  info.SetReadOptions(exact.release());
  std::optional<std::string> reference;
  try {
    const char* names[] = {file.c_str()};
    std::unique_ptr<avtDatabase> first(info.BuildDatabase(names, 1, 1));
    auto* generic = dynamic_cast<avtGenericDatabase*>(first.get());
    if (generic && generic->GetFileFormatInterface()) {
      FileProbe probe(*generic->GetFileFormatInterface(), 0, 0);
      reference = MeshFrame::EquatorialReference(*probe.ReadMetaData());
    }
  } catch (const std::exception&) {
  }
  // Placed after the catch, so the options return after a failed scan too.
  info.SetReadOptions(readOptions.release());
  return reference;
}

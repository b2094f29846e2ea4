/*
 * Turns axis labels and units into short frame descriptions and answers yes-or-no questions about
 * them. All of it rests on matching label text: `skyLabel` splits a sky label into direction and
 * frame, and `equatorial` picks out one kind of frame. A change in how the labels are worded must
 * therefore be followed in these constants and in the literals in OnSky and AnyWorld.
 */
#include "MeshFrame.h"

#include <avtDatabaseMetaData.h>

#include <cstdio>
#include <cstdlib>

namespace {
// A sky label is "<direction>, TAN about <frame>"; x grows to the west on the
// sky, and the direction is told only where it is another.
const std::string skyLabel = ", TAN about ";
const std::string equatorial = "equatorial (";

std::string AxisText(const std::string& label, const std::string& units) {
  return units.empty() ? label : label + " [" + units + "]";
}

// The frame's description with its reference rounded for reading: the plug-in
// writes every digit so that tools can read it back.
std::string Rounded(const std::string& description) {
  // Only text ending in "(number, number)" form is rewritten, and whatever does not parse is
  // returned as it came. Ten significant digits are kept, so "equatorial (150.11632130001, 2.2)"
  // becomes "equatorial (150.1163213, 2.2)".
  const std::size_t open = description.rfind('(');
  if (open == std::string::npos)
    return description;
  const char* start = description.c_str() + open + 1;
  char* end = nullptr;
  const double lon = std::strtod(start, &end);
  if (end == start || *end != ',')
    return description;
  // strtod skips the blank after the comma by itself.
  const char* second = end + 1;
  const double lat = std::strtod(second, &end);
  if (end == second || *end != ')')
    return description;
  char text[64];
  std::snprintf(text, sizeof text, "(%.10g, %.10g)", lon, lat);
  return description.substr(0, open) + text;
}
} // namespace

std::string MeshFrame::Of(const avtMeshMetaData& mesh) {
  if (mesh.xLabel.empty())
    return "";
  const bool volume = mesh.spatialDimension == 3;
  const std::size_t about = mesh.xLabel.find(skyLabel);
  // "West, TAN about equatorial (150.1, 2.2)" gives "TAN about equatorial (150.1, 2.2)"; with
  // "East" in front, ", X to East" follows. The Y label is not used here, and Z is added for
  // volumes only.
  if (about != std::string::npos) {
    const std::string direction = mesh.xLabel.substr(0, about);
    return "TAN about " + Rounded(mesh.xLabel.substr(about + skyLabel.size())) +
           (direction == "West" ? "" : ", X to " + direction) +
           (volume ? "; Z " + AxisText(mesh.zLabel, mesh.zUnits) : "");
  }
  std::string text = "X " + AxisText(mesh.xLabel, mesh.xUnits);
  if (mesh.spatialDimension >= 2)
    text += "; Y " + AxisText(mesh.yLabel, mesh.yUnits);
  if (volume)
    text += "; Z " + AxisText(mesh.zLabel, mesh.zUnits);
  return text;
}

std::string MeshFrame::Of(const avtCurveMetaData& curve) {
  return curve.xLabel.empty() ? "" : AxisText(curve.xLabel, curve.xUnits);
}

bool MeshFrame::OnSky(const avtMeshMetaData& mesh) {
  return mesh.xLabel.find(skyLabel) != std::string::npos ||
         mesh.xLabel.find(", unit sphere, ") != std::string::npos;
}

bool MeshFrame::AnyWorld(const avtDatabaseMetaData& md) {
  for (int i = 0; i < md.GetNumMeshes(); ++i)
    if (!md.GetMeshes(i).xLabel.empty())
      return true;
  // A curve labelled "row" without units is a plain row index and does not count; "row" with a
  // unit does.
  for (int i = 0; i < md.GetNumCurves(); ++i)
    if (!md.GetCurves(i).xLabel.empty() &&
        !(md.GetCurves(i).xLabel == "row" && md.GetCurves(i).xUnits.empty()))
      return true;
  return false;
}

std::optional<std::string> MeshFrame::EquatorialReference(const avtDatabaseMetaData& md) {
  // The label must begin with this text, so a sky mesh whose x runs in another direction is
  // skipped.
  const std::string prefix = "West" + skyLabel + equatorial;
  for (int i = 0; i < md.GetNumMeshes(); ++i) {
    const std::string& label = md.GetMeshes(i).xLabel;
    if (label.compare(0, prefix.size(), prefix) != 0)
      continue;
    const std::size_t close = label.find(')', prefix.size());
    // A matching label without a closing parenthesis ends the search; later meshes are not tried.
    if (close == std::string::npos)
      return std::nullopt;
    // The text between the parentheses is handed back unrounded, unlike in Of.
    return label.substr(prefix.size(), close - prefix.size());
  }
  return std::nullopt;
}

/*
 * Cuts fuzzer text into FITS headers and sends each one through the WCS readers. ParseHeaders
 * splits at END cards, and ParseOne reads each piece as a primary header in two modes and as table
 * columns. A primary description that parses goes on to PlanMesh, which moves a subimage of at
 * most three axes into a mesh plan. Parse results are dropped, since the run itself is the test.
 */
#include "ParseHeaders.h"

#include "FITSSkyFrame.h"
#include "WcsStructure.h"
#include "WorldMeshPlan.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fuzzing {
namespace {

// The image's axis lengths as its NAXISn cards give them, each at most
// `longest`: the node checks are bounded elsewhere, and the fuzzer is after
// the parsers.
std::vector<long> AxesOf(const std::string& header, long longest) {
  std::vector<long> axes;
  for (size_t card = 0; card + 80 <= header.size(); card += 80) {
    // The NAXIS card itself also matches, but its blank number field converts to 0 and is skipped
    // below.
    if (header.compare(card, 5, "NAXIS") != 0 || header[card + 8] != '=')
      continue;
    const int axis = std::atoi(header.substr(card + 5, 3).c_str());
    if (axis < 1 || axis > 9)
      continue;
    const long length = std::strtol(header.substr(card + 10, 20).c_str(), nullptr, 10);
    // Gaps get length 1: a lone NAXIS3 = 50 with a limit of 24 gives 1, 1, 24.
    if (axes.size() < static_cast<size_t>(axis))
      axes.resize(static_cast<size_t>(axis), 1);
    axes[static_cast<size_t>(axis) - 1] = std::clamp(length, 1L, longest);
  }
  return axes;
}

void PlanMesh(std::unique_ptr<WcsStructure> wcs, const std::vector<long>& axes) {
  const int meshAxes = static_cast<int>(std::min<size_t>(axes.size(), 3));
  if (!wcs || meshAxes < 1)
    return;
  std::string reason;
  std::unique_ptr<WcsStructure> sub = wcs->Subimage(std::min(meshAxes, wcs->Get().naxis), reason);
  if (!sub)
    return;
  // The limit of 24 from ParseOne makes the narrowing to 32 bits lossless.
  const std::vector<std::int32_t> lengths(axes.begin(),
                                          axes.begin() + std::min(meshAxes, sub->Get().naxis));
  std::optional<FITSSkyFrame> frame;
  std::int64_t checkBudget = WorldMeshPlan::CheckBudget(0);
  WorldMeshPlan::Make(std::move(sub), lengths, frame, std::nullopt, std::nullopt, checkBudget,
                      reason);
}

void ParseOne(const std::string& header) {
  const std::vector<long> axes = AxesOf(header, 24);
  for (const bool common : {true, false}) {
    std::string reason;
    PlanMesh(WcsStructure::ParsePrimary(header, axes, reason, common), axes);
  }
  std::string reason;
  std::unique_ptr<WcsStructure> columns = WcsStructure::ParseColumns(header, reason);
  if (columns && columns->Get().naxis >= 2)
    columns->Subimage(2, reason);
}

} // namespace

void ParseHeaders(const std::string& whole) {
  // Whole cards only, as CFITSIO hands them over.
  const std::string text = whole.substr(0, whole.size() - whole.size() % 80);
  size_t start = 0;
  for (size_t card = 0; card + 80 <= text.size(); card += 80)
    if (text.compare(card, 8, "END     ") == 0) {
      ParseOne(text.substr(start, card - start));
      start = card + 80;
    }
  // Cards after the last END, or text without one, still form a header.
  if (start < text.size())
    ParseOne(text.substr(start));
}

} // namespace fuzzing

#include "FITSWorldCoordinates.h"

#include "HostExceptions.h"
#include "MemoryRefusal.h"
#include "PlacementCheck.h"
#include "WcsStructure.h"
#include "WorldMeshPlan.h"

#include <DebugStream.h>
#include <InvalidVariableException.h>
#include <avtCallback.h>
#include <avtCurveMetaData.h>
#include <avtMeshMetaData.h>

#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkPoints.h>
#include <vtkRectilinearGrid.h>
#include <vtkSMPThreadLocal.h>
#include <vtkSMPTools.h>
#include <vtkStringArray.h>
#include <vtkStructuredGrid.h>

#include <algorithm>
#include <atomic>
#include <limits>

namespace {

// The mesh axes of an image: a curve's one, a flat image's (and a color
// image's) two, else the first three.
size_t MeshAxisCount(const std::vector<std::int32_t>& axes) {
  if (axes.size() <= 2 || axes[2] == 3)
    return std::min<size_t>(axes.size(), 2);
  return 3;
}

// What the doubles of a mesh or curve need, refused before VTK tries, which
// would print its failure. Once a call: asking costs a tenth of a millisecond.
void RequireDoubles(const std::string& meshName, std::int64_t values) {
  MemoryRefusal::Require("GetMesh", meshName, values,
                         static_cast<std::uint64_t>(values) * sizeof(double));
}

// Every array of a world mesh goes through here, after RequireDoubles; VTK
// reports a failed allocation by leaving the array short.
vtkSmartPointer<vtkDoubleArray> NewDoubles(int components, std::int64_t tuples,
                                           const std::string& meshName) {
  auto array = vtkSmartPointer<vtkDoubleArray>::New();
  array->SetNumberOfComponents(components);
  array->SetNumberOfTuples(tuples);
  if (array->GetNumberOfTuples() != tuples)
    FITS_THROW(InvalidVariableException, meshName);
  return array;
}

void AddText(vtkFieldData& data, const char* name, const std::string& value) {
  vtkNew<vtkStringArray> text;
  text->SetName(name);
  text->InsertNextValue(value);
  data.AddArray(text);
}

// A placement check maps at most one node for each byte of its file (no
// pixel is smaller), and at least this many: a header of a few cards cannot
// make the scan map the planes of axes it declares but does not hold.
constexpr std::int64_t leastNodesPlacedPerFile = std::int64_t{1} << 22;

// What a tool needs to turn positions back into sky and spectral coordinates.
void AddFrame(const WorldMeshPlan& plan, vtkDataSet& grid) {
  vtkFieldData& data = *grid.GetFieldData();
  if (plan.PlacementError()) {
    vtkNew<vtkDoubleArray> error;
    error->SetName("PlacementError");
    error->InsertNextValue(*plan.PlacementError());
    data.AddArray(error);
  }
  if (plan.Celestial())
    FITSWorldCoordinates::AddSkyFrame(plan.Frame(), grid);
  if (!plan.SpectralType().empty()) {
    AddText(data, "SpectralType", plan.SpectralType());
    AddText(data, "SpectralUnit", plan.SpectralUnit());
  }
  if (plan.Dimension() == 3) {
    vtkNew<vtkDoubleArray> scale;
    scale->SetName("SpectralScale");
    scale->InsertNextValue(plan.ZScale());
    data.AddArray(scale);
  }
}

// Fills a curvilinear mesh's points row by row, each worker with its own
// copy of the description, as wcslib's are not to be shared between threads.
class PointFiller {
public:
  PointFiller(const WorldMeshPlan& plan, double* points) : plan(plan), points(points) {}

  void Initialize() {}
  void operator()(vtkIdType begin, vtkIdType end) {
    Worker& worker = workers.Local();
    if (plan.NeedsWcs() && !worker.wcs)
      worker.wcs = plan.Wcs().Copy();
    if (plan.NeedsWcs() && !worker.wcs)
      Unplaced(begin, end);
    else
      FillRows(worker.wcs.get(), worker.scratch, begin, end);
  }
  void Reduce() {}

  // The whole mesh on the calling thread, with `wcs` (null when no copy of the
  // description could be made).
  void FillAll(WcsStructure* wcs) {
    const vtkIdType rows = plan.NodeCount(1) * plan.NodeCount(2);
    WorldMeshPlan::Scratch scratch;
    if (plan.NeedsWcs() && !wcs)
      Unplaced(0, rows);
    else
      FillRows(wcs, scratch, 0, rows);
  }

  std::int64_t Failures() const { return failures; }

private:
  // Copyable, as the thread-local store wants; each copy is still one worker's.
  struct Worker {
    std::shared_ptr<WcsStructure> wcs;
    WorldMeshPlan::Scratch scratch;
  };

  // Rows without a description to place them: NaN, as nodes wcslib cannot place.
  void Unplaced(vtkIdType begin, vtkIdType end) {
    const std::int64_t rowNodes = plan.NodeCount(0);
    std::fill(points + 3 * begin * rowNodes, points + 3 * end * rowNodes,
              std::numeric_limits<double>::quiet_NaN());
    failures += (end - begin) * rowNodes;
  }

  void FillRows(WcsStructure* wcs, WorldMeshPlan::Scratch& scratch, vtkIdType begin,
                vtkIdType end) {
    const std::int64_t rowNodes = plan.NodeCount(0), ny = plan.NodeCount(1);
    std::int64_t failed = 0;
    for (vtkIdType row = begin; row < end; ++row)
      failed += plan.MapLine(wcs, 0, {0, row % ny, row / ny}, points + 3 * row * rowNodes, scratch);
    failures += failed;
  }

  const WorldMeshPlan& plan;
  double* points;
  vtkSMPThreadLocal<Worker> workers;
  std::atomic<std::int64_t> failures{0};
};

} // namespace

FITSWorldCoordinates::FITSWorldCoordinates(const FITSReadOptions& options)
    : enabled(options.WorldCoordinates()), spectralScale(options.SpectralScale()),
      placementTolerance(options.PlacementTolerance()) {
  if (options.SkyReference())
    reference = std::array<double, 2>{{options.SkyReference()->ra, options.SkyReference()->dec}};
}

FITSWorldCoordinates::~FITSWorldCoordinates() = default;

void FITSWorldCoordinates::AddSkyFrame(const FITSSkyFrame& frame, vtkDataSet& data) {
  vtkFieldData& fields = *data.GetFieldData();
  vtkNew<vtkDoubleArray> reference;
  reference->SetName("SkyReference");
  reference->SetNumberOfComponents(2);
  reference->InsertNextTuple2(frame.ReferenceLongitude(), frame.ReferenceLatitude());
  fields.AddArray(reference);
  AddText(fields, "CelestialSystem", frame.CelestialSystem());
  AddText(fields, "SkyProjection", "TAN");
}

std::optional<FITSSkyFrame> FITSWorldCoordinates::KnownFrame() const {
  if (frame)
    return frame;
  if (reference)
    return FITSSkyFrame((*reference)[0], (*reference)[1], "equatorial");
  return std::nullopt;
}

const FITSSkyFrame*
FITSWorldCoordinates::SettleFrame(const std::function<std::optional<FITSSkyFrame>()>& aboutRows) {
  if (!frame)
    frame = KnownFrame();
  if (!frame)
    frame = aboutRows();
  return frame ? &*frame : nullptr;
}

void FITSWorldCoordinates::Clear() {
  placed.clear();
  curveNames.clear();
  checkBudgets.clear();
  placementBudgets.clear();
  frame.reset();
}

std::string FITSWorldCoordinates::Describe(fitsfile* handle, const std::string& fileName, int hdu,
                                           const std::vector<std::int32_t>& axes,
                                           const std::string& pixelMeshName) {
  if (!enabled)
    return pixelMeshName;
  // A curve name that recurs is the first HDU's, as the scan has it: a later
  // HDU's WCS must not place the first one's samples.
  if (axes.size() == 1 && !curveNames.insert(pixelMeshName).second)
    return pixelMeshName;
  // No pixel to place (an AIPS "UV data in tables" primary, 777777701 x 0):
  // its WCS, if any, describes nothing, and its axes need not fit a plan.
  if (std::find(axes.begin(), axes.end(), 0) != axes.end()) {
    if (debug4_real)
      debug4_real << "FITSWorldCoordinates::Describe: HDU " << hdu
                  << " holds no pixels; its mesh stays in pixel indices" << std::endl;
    return pixelMeshName;
  }
  std::string reason;
  std::vector<std::string> notes;
  // The file's size as CFITSIO sees it: the expanded bytes of a compressed file.
  std::int64_t& checkBudget =
      checkBudgets.emplace(fileName, WorldMeshPlan::CheckBudget(handle->Fptr->logfilesize))
          .first->second;
  std::unique_ptr<WorldMeshPlan> plan = Plan(handle, axes, checkBudget, reason, notes);
  if (plan && placementTolerance)
    Place(*plan,
          placementBudgets
              .emplace(fileName,
                       std::max(leastNodesPlacedPerFile, std::int64_t{handle->Fptr->logfilesize}))
              .first->second,
          notes);
  if (debug4_real)
    for (const std::string& note : notes)
      debug4_real << "FITSWorldCoordinates::Describe: HDU " << hdu << " of " << fileName << ": "
                  << note << "." << std::endl;
  if (!plan) {
    if (!reason.empty()) {
      const std::string warning = "HDU " + std::to_string(hdu) + " of " + fileName +
                                  " keeps pixel coordinates: " + reason + ".";
      if (debug4_real)
        debug4_real << "FITSWorldCoordinates::Describe: " << warning << std::endl;
      avtCallback::IssueWarning(warning.c_str());
    }
    return pixelMeshName;
  }
  const std::string name =
      axes.size() == 1 ? pixelMeshName : pixelMeshName + "_hdu" + std::to_string(hdu);
  placed.emplace(name, Placed{hdu, fileName, std::move(plan)});
  return name;
}

std::unique_ptr<WorldMeshPlan> FITSWorldCoordinates::Plan(fitsfile* handle,
                                                          const std::vector<std::int32_t>& axes,
                                                          std::int64_t& checkBudget,
                                                          std::string& reason,
                                                          std::vector<std::string>& notes) {
  const std::vector<long> imageAxes(axes.begin(), axes.end());
  std::unique_ptr<WcsStructure> wcs =
      WcsStructure::ParsePrimary(WcsStructure::HeaderText(handle), imageAxes, reason);
  if (!wcs)
    return nullptr;
  notes = wcs->Notes();
  const size_t meshAxes = MeshAxisCount(axes);
  std::unique_ptr<WcsStructure> sub = wcs->Subimage(static_cast<int>(meshAxes), reason);
  if (!sub)
    return nullptr;
  const std::vector<std::int32_t> lengths(axes.begin(), axes.begin() + meshAxes);
  return WorldMeshPlan::Make(std::move(sub), lengths, frame, reference, spectralScale, checkBudget,
                             reason);
}

void FITSWorldCoordinates::Place(WorldMeshPlan& plan, std::int64_t& budget,
                                 std::vector<std::string>& notes) const {
  const std::int64_t cost = PlacementCheck::Cost(plan);
  if (cost > budget) {
    notes.push_back("placement not checked: it maps " + std::to_string(cost) +
                    " nodes, more than the " + std::to_string(budget) +
                    " left to the file's checks; its nodes stay exact");
    plan.Place({}, 0.0);
    return;
  }
  budget -= cost;
  PlacementCheck::Result result = PlacementCheck::Run(plan, *placementTolerance);
  if (!result.note.empty())
    notes.push_back("placement: " + result.note);
  plan.Place(std::move(result.coordinates), result.error);
}

bool FITSWorldCoordinates::Has(const std::string& meshName) const {
  return placed.count(meshName) != 0;
}

const FITSWorldCoordinates::Placed& FITSWorldCoordinates::Find(const std::string& meshName) const {
  const auto entry = placed.find(meshName);
  if (entry == placed.end())
    FITS_THROW(InvalidVariableException, meshName);
  return entry->second;
}

void FITSWorldCoordinates::Label(const std::string& meshName, avtMeshMetaData& record) const {
  const auto entry = placed.find(meshName);
  if (entry == placed.end())
    return;
  const WorldMeshPlan& plan = *entry->second.plan;
  record.meshType = plan.Rectilinear() ? AVT_RECTILINEAR_MESH : AVT_CURVILINEAR_MESH;
  std::string* labels[3] = {&record.xLabel, &record.yLabel, &record.zLabel};
  std::string* units[3] = {&record.xUnits, &record.yUnits, &record.zUnits};
  for (int o = 0; o < plan.Dimension(); ++o) {
    *labels[o] = plan.AxisOf(o).label;
    *units[o] = plan.AxisOf(o).units;
  }
}

void FITSWorldCoordinates::Label(const std::string& curveName, avtCurveMetaData& record) const {
  const auto entry = placed.find(curveName);
  if (entry == placed.end())
    return;
  record.xLabel = entry->second.plan->AxisOf(0).label;
  record.xUnits = entry->second.plan->AxisOf(0).units;
}

vtkSmartPointer<vtkDataSet> FITSWorldCoordinates::GetMesh(const std::string& meshName) const {
  const Placed& entry = Find(meshName);
  vtkSmartPointer<vtkDataSet> grid = entry.plan->Rectilinear()
                                         ? RectilinearMesh(*entry.plan, meshName)
                                         : CurvilinearMesh(entry, meshName);
  AddFrame(*entry.plan, *grid);
  return grid;
}

vtkSmartPointer<vtkDataSet>
FITSWorldCoordinates::RectilinearMesh(const WorldMeshPlan& plan,
                                      const std::string& meshName) const {
  auto grid = vtkSmartPointer<vtkRectilinearGrid>::New();
  vtkSmartPointer<vtkDoubleArray> coordinates[3];
  WorldMeshPlan::Scratch scratch;
  std::vector<double> line;
  RequireDoubles(meshName, plan.NodeCount(0) + plan.NodeCount(1) + plan.NodeCount(2));
  for (int axis = 0; axis < 3; ++axis) {
    const std::int64_t count = plan.NodeCount(axis);
    coordinates[axis] = NewDoubles(1, count, meshName);
    // A grid chosen under a placement tolerance is kept whole in the plan.
    const std::vector<double>& placedAxis = plan.PlacedCoordinates(axis);
    if (!placedAxis.empty()) {
      std::copy(placedAxis.begin(), placedAxis.end(), coordinates[axis]->GetPointer(0));
      continue;
    }
    if (axis >= plan.Dimension()) {
      coordinates[axis]->SetValue(0, 0.0);
      continue;
    }
    // Separable: any line along the axis gives its coordinates.
    line.resize(static_cast<size_t>(count) * 3);
    std::unique_ptr<WcsStructure> wcs = plan.NeedsWcs() ? plan.Wcs().Copy() : nullptr;
    if (plan.NeedsWcs() && !wcs)
      FITS_THROW(InvalidVariableException, meshName.c_str());
    plan.MapLine(wcs.get(), axis, {0, 0, 0}, line.data(), scratch);
    for (std::int64_t node = 0; node < count; ++node)
      coordinates[axis]->SetValue(node, line[static_cast<size_t>(3 * node + axis)]);
  }
  grid->SetDimensions(static_cast<int>(plan.NodeCount(0)), static_cast<int>(plan.NodeCount(1)),
                      static_cast<int>(plan.NodeCount(2)));
  grid->SetXCoordinates(coordinates[0]);
  grid->SetYCoordinates(coordinates[1]);
  grid->SetZCoordinates(coordinates[2]);
  return grid;
}

vtkSmartPointer<vtkDataSet>
FITSWorldCoordinates::CurvilinearMesh(const Placed& entry, const std::string& meshName) const {
  const WorldMeshPlan& plan = *entry.plan;
  const std::int64_t nodes = plan.NodeCount(0) * plan.NodeCount(1) * plan.NodeCount(2);
  RequireDoubles(meshName, 3 * nodes);
  const vtkSmartPointer<vtkDoubleArray> points = NewDoubles(3, nodes, meshName);
  PointFiller filler(plan, points->GetPointer(0));
  if (plan.Distorted()) {
    // This wcslib's distortion routines are not safe on several threads.
    std::unique_ptr<WcsStructure> wcs = plan.Wcs().Copy();
    filler.FillAll(wcs.get());
  } else {
    vtkSMPTools::For(0, plan.NodeCount(1) * plan.NodeCount(2), filler);
  }
  if (filler.Failures() > 0)
    avtCallback::IssueWarning(("HDU " + std::to_string(entry.hdu) + " of " + entry.fileName + ": " +
                               std::to_string(filler.Failures()) +
                               " nodes have no world position and are NaN.")
                                  .c_str());
  vtkNew<vtkPoints> pointSet;
  pointSet->SetData(points);
  auto grid = vtkSmartPointer<vtkStructuredGrid>::New();
  grid->SetDimensions(static_cast<int>(plan.NodeCount(0)), static_cast<int>(plan.NodeCount(1)),
                      static_cast<int>(plan.NodeCount(2)));
  grid->SetPoints(pointSet);
  return grid;
}

void FITSWorldCoordinates::PlaceCurve(const std::string& curveName,
                                      vtkRectilinearGrid& grid) const {
  const auto entry = placed.find(curveName);
  if (entry == placed.end())
    return;
  const std::int64_t count = grid.GetDimensions()[0];
  RequireDoubles(curveName, count);
  const auto x = NewDoubles(1, count, curveName);
  if (!entry->second.plan->MapSamples(x->GetPointer(0)))
    FITS_THROW(InvalidVariableException, curveName);
  grid.SetXCoordinates(x);
}

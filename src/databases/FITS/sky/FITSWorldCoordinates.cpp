#include "FITSWorldCoordinates.h"

#include "HostExceptions.h"
#include "MemoryRefusal.h"
#include "PlacementCheck.h"
#include "SkySphere.h"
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
#include <cmath>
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
    FITSWorldCoordinates::AddSkyFrame(plan.Frame(), grid, plan.OnSphere(),
                                      plan.Conversion() ? plan.Conversion()->From()
                                                        : std::string());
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
  if (plan.Dimension() == 3 && plan.OnSphere()) {
    vtkNew<vtkDoubleArray> origin;
    origin->SetName("SpectralOrigin");
    origin->InsertNextValue(plan.SpectralOrigin());
    data.AddArray(origin);
  }
}

// Fills a curvilinear mesh's points row by row, each worker with its own
// copy of the description, as wcslib's are not to be shared between threads.
class PointFiller {
public:
  PointFiller(const WorldMeshPlan& plan, double* points,
              const FITSWorldCoordinates::MeshNodes* nodes)
      : plan(plan), points(points), nodes(nodes) {}

  // Nodes of the mesh filled along `axis`.
  std::int64_t Count(int axis) const {
    return nodes ? static_cast<std::int64_t>((*nodes)[static_cast<size_t>(axis)].size())
                 : plan.NodeCount(axis);
  }

  void SetPoints(double* filled) { points = filled; }

  void Initialize() {}
  void operator()(vtkIdType begin, vtkIdType end) {
    Worker& worker = workers.Local();
    if (plan.NeedsWcs() && !worker.wcs)
      worker.wcs = plan.Wcs().Copy();
    if (plan.NeedsWcs() && !worker.wcs)
      Unplaced(begin, end);
    else if (skyPlane >= 0)
      FillSkyRows(worker.wcs.get(), worker.scratch, begin, end);
    else
      FillRows(worker.wcs.get(), worker.scratch, begin, end);
  }

  // A cube whose sky is the same in every plane: the spectral nodes once, the
  // sky of one plane on the workers into the first plane, then every plane
  // from it. Each node gets the bits MapLine gives it.
  void FillSkyOnce() {
    const std::int64_t nx = Count(0), ny = Count(1), nz = Count(2);
    if (nx * ny * nz == 0)
      return;
    std::vector<double> line(static_cast<size_t>(3 * nz));
    {
      std::unique_ptr<WcsStructure> wcs = plan.NeedsWcs() ? plan.Wcs().Copy() : nullptr;
      if (plan.NeedsWcs() && !wcs) {
        Unplaced(0, ny * nz);
        return;
      }
      WorldMeshPlan::Scratch scratch;
      plan.MapSpectralLine(wcs.get(), {{NodeAt(0, 0), NodeAt(1, 0), 0}}, line.data(), scratch,
                           nodes ? &(*nodes)[2] : nullptr);
    }
    std::int64_t spectralFailures = 0, placedPlane = -1;
    for (std::int64_t k = 0; k < nz; ++k) {
      const bool placed = !std::isnan(line[static_cast<size_t>(3 * k + 2)]);
      spectralFailures += placed ? 0 : 1;
      if (placed && placedPlane < 0)
        placedPlane = k;
    }
    // The sky of a plane whose spectral nodes are placed, so that no
    // spectral failure can hide in it.
    skyPlane = NodeAt(2, std::max<std::int64_t>(placedPlane, 0));
    vtkSMPTools::For(0, ny, *this);
    skyPlane = -1;
    const std::int64_t skyFailures = failures;
    const bool whole = plan.WholeNodesFail(), radial = plan.OnSphere();
    const auto copyRows = [&](vtkIdType begin, vtkIdType end) {
      for (vtkIdType row = begin; row < end; ++row)
        CopyRow(points + 3 * (row % ny) * nx, points + 3 * row * nx, nx,
                line[static_cast<size_t>(3 * (row / ny) + 2)], whole, radial);
    };
    vtkSMPTools::For(ny, ny * nz, copyRows);
    // The first plane last, in place: the others are copied from it.
    vtkSMPTools::For(0, ny, copyRows);
    failures = whole
                   ? skyFailures * nz + spectralFailures * nx * ny - skyFailures * spectralFailures
                   : skyFailures * nz;
  }
  void Reduce() {}

  // The whole mesh on the calling thread, with `wcs` (null when no copy of the
  // description could be made).
  void FillAll(WcsStructure* wcs) {
    const vtkIdType rows = Count(1) * Count(2);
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
    const std::int64_t rowNodes = Count(0);
    std::fill(points + 3 * begin * rowNodes, points + 3 * end * rowNodes,
              std::numeric_limits<double>::quiet_NaN());
    failures += (end - begin) * rowNodes;
  }

  void FillRows(WcsStructure* wcs, WorldMeshPlan::Scratch& scratch, vtkIdType begin,
                vtkIdType end) {
    const std::int64_t rowNodes = Count(0), ny = Count(1);
    std::int64_t failed = 0;
    for (vtkIdType row = begin; row < end; ++row) {
      std::array<std::int64_t, 3> fixed{{0, row % ny, row / ny}};
      if (nodes)
        fixed = {{0, (*nodes)[1][static_cast<size_t>(fixed[1])],
                  (*nodes)[2][static_cast<size_t>(fixed[2])]}};
      failed += plan.MapLine(wcs, 0, fixed, points + 3 * row * rowNodes, scratch,
                             nodes ? &(*nodes)[0] : nullptr);
    }
    failures += failed;
  }

  std::int64_t NodeAt(int axis, std::int64_t index) const {
    return nodes ? (*nodes)[static_cast<size_t>(axis)][static_cast<size_t>(index)] : index;
  }

  void FillSkyRows(WcsStructure* wcs, WorldMeshPlan::Scratch& scratch, vtkIdType begin,
                   vtkIdType end) {
    const std::int64_t rowNodes = Count(0);
    std::int64_t failed = 0;
    for (vtkIdType row = begin; row < end; ++row)
      failed += plan.MapSkyLine(wcs, {{0, NodeAt(1, row), skyPlane}}, points + 3 * row * rowNodes,
                                scratch, nodes ? &(*nodes)[0] : nullptr);
    failures += failed;
  }

  // A row of the first plane's sky with spectral Z `z`, or on the sphere its
  // directions at radius `z`; through wcslib a node without either is wholly
  // NaN, as MapLine leaves it.
  static void CopyRow(const double* sky, double* out, std::int64_t count, double z, bool whole,
                      bool radial) {
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    if (whole && std::isnan(z)) {
      std::fill(out, out + 3 * count, notANumber);
      return;
    }
    if (radial) {
      for (std::int64_t i = 0; i < 3 * count; ++i)
        out[i] = sky[i] * z;
      return;
    }
    for (std::int64_t i = 0; i < count; ++i) {
      const double x = sky[3 * i], y = sky[3 * i + 1];
      out[3 * i] = x;
      out[3 * i + 1] = y;
      out[3 * i + 2] = whole && std::isnan(x) ? notANumber : z;
    }
  }

  const WorldMeshPlan& plan;
  double* points;
  const FITSWorldCoordinates::MeshNodes* nodes;
  // The plane whose sky the workers map, or -1 while they map whole rows.
  std::int64_t skyPlane = -1;
  vtkSMPThreadLocal<Worker> workers;
  std::atomic<std::int64_t> failures{0};
};

} // namespace

FITSWorldCoordinates::FITSWorldCoordinates(const FITSReadOptions& options)
    : enabled(options.WorldCoordinates()), sphere(options.SkyOnSphere()),
      spectralScale(options.SpectralScale()), placementTolerance(options.PlacementTolerance()) {
  if (options.SkyReference())
    reference = std::array<double, 2>{{options.SkyReference()->ra, options.SkyReference()->dec}};
}

FITSWorldCoordinates::~FITSWorldCoordinates() = default;

void FITSWorldCoordinates::AddSkyFrame(const FITSSkyFrame& frame, vtkDataSet& data, bool sphere,
                                       const std::string& convertedFrom) {
  vtkFieldData& fields = *data.GetFieldData();
  vtkNew<vtkDoubleArray> reference;
  reference->SetName("SkyReference");
  reference->SetNumberOfComponents(2);
  reference->InsertNextTuple2(frame.ReferenceLongitude(), frame.ReferenceLatitude());
  fields.AddArray(reference);
  AddText(fields, "CelestialSystem", frame.CelestialSystem());
  AddText(fields, "SkyProjection", sphere ? "Sphere" : "TAN");
  if (!convertedFrom.empty())
    AddText(fields, "ConvertedFrom", convertedFrom);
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
  // The tolerance puts plane meshes on grids; the sphere has none.
  if (plan && placementTolerance && !plan->OnSphere())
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
                             reason, sphere);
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
  // A flat image on the sphere is a surface in space.
  if (plan.OnSphere())
    record.spatialDimension = 3;
  for (int o = 0; o < record.spatialDimension; ++o) {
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

bool FITSWorldCoordinates::Curvilinear(const std::string& meshName) const {
  const auto entry = placed.find(meshName);
  return entry != placed.end() && entry->second.plan->Dimension() >= 2 &&
         !entry->second.plan->Rectilinear();
}

vtkSmartPointer<vtkDataSet> FITSWorldCoordinates::GetMesh(const std::string& meshName,
                                                          const MeshNodes* nodes) const {
  const Placed& entry = Find(meshName);
  vtkSmartPointer<vtkDataSet> grid = entry.plan->Rectilinear()
                                         ? RectilinearMesh(*entry.plan, meshName, nodes)
                                         : CurvilinearMesh(entry, meshName, nodes);
  AddFrame(*entry.plan, *grid);
  return grid;
}

vtkSmartPointer<vtkDataSet> FITSWorldCoordinates::RectilinearMesh(const WorldMeshPlan& plan,
                                                                  const std::string& meshName,
                                                                  const MeshNodes* nodes) const {
  auto grid = vtkSmartPointer<vtkRectilinearGrid>::New();
  vtkSmartPointer<vtkDoubleArray> coordinates[3];
  WorldMeshPlan::Scratch scratch;
  std::vector<double> line;
  std::int64_t counts[3];
  for (int axis = 0; axis < 3; ++axis)
    counts[axis] = nodes ? static_cast<std::int64_t>((*nodes)[static_cast<size_t>(axis)].size())
                         : plan.NodeCount(axis);
  RequireDoubles(meshName, counts[0] + counts[1] + counts[2]);
  for (int axis = 0; axis < 3; ++axis) {
    const std::int64_t count = counts[axis];
    coordinates[axis] = NewDoubles(1, count, meshName);
    // A grid chosen under a placement tolerance is kept whole in the plan; a
    // blocked mesh or a piece takes its nodes at their full-mesh indices.
    const std::vector<double>& placedAxis = plan.PlacedCoordinates(axis);
    if (!placedAxis.empty()) {
      double* values = coordinates[axis]->GetPointer(0);
      for (std::int64_t node = 0; node < count; ++node) {
        const std::int64_t index = nodes ? (*nodes)[static_cast<size_t>(axis)][node] : node;
        if (index < 0 || static_cast<std::uint64_t>(index) >= placedAxis.size())
          FITS_THROW(InvalidVariableException, meshName.c_str());
        values[node] = placedAxis[static_cast<size_t>(index)];
      }
      continue;
    }
    if (axis >= plan.Dimension()) {
      if (count > 0)
        coordinates[axis]->SetValue(0, 0.0);
      continue;
    }
    // Separable: any line along the axis gives its coordinates.
    line.resize(static_cast<size_t>(count) * 3);
    std::unique_ptr<WcsStructure> wcs = plan.NeedsWcs() ? plan.Wcs().Copy() : nullptr;
    if (plan.NeedsWcs() && !wcs)
      FITS_THROW(InvalidVariableException, meshName.c_str());
    plan.MapLine(wcs.get(), axis, {0, 0, 0}, line.data(), scratch,
                 nodes ? &(*nodes)[static_cast<size_t>(axis)] : nullptr);
    for (std::int64_t node = 0; node < count; ++node)
      coordinates[axis]->SetValue(node, line[static_cast<size_t>(3 * node + axis)]);
  }
  grid->SetDimensions(static_cast<int>(counts[0]), static_cast<int>(counts[1]),
                      static_cast<int>(counts[2]));
  grid->SetXCoordinates(coordinates[0]);
  grid->SetYCoordinates(coordinates[1]);
  grid->SetZCoordinates(coordinates[2]);
  return grid;
}

vtkSmartPointer<vtkDataSet> FITSWorldCoordinates::CurvilinearMesh(const Placed& entry,
                                                                  const std::string& meshName,
                                                                  const MeshNodes* kept) const {
  const WorldMeshPlan& plan = *entry.plan;
  PointFiller filler(plan, nullptr, kept);
  const std::int64_t nodes = filler.Count(0) * filler.Count(1) * filler.Count(2);
  RequireDoubles(meshName, 3 * nodes);
  const vtkSmartPointer<vtkDoubleArray> points = NewDoubles(3, nodes, meshName);
  filler.SetPoints(points->GetPointer(0));
  if (plan.Distorted()) {
    // This wcslib's distortion routines are not safe on several threads.
    std::unique_ptr<WcsStructure> wcs = plan.Wcs().Copy();
    filler.FillAll(wcs.get());
  } else if (plan.SkyApartFromSpectrum()) {
    filler.FillSkyOnce();
  } else {
    vtkSMPTools::For(0, filler.Count(1) * filler.Count(2), filler);
  }
  vtkNew<vtkPoints> pointSet;
  pointSet->SetData(points);
  auto grid = vtkSmartPointer<vtkStructuredGrid>::New();
  grid->SetDimensions(static_cast<int>(filler.Count(0)), static_cast<int>(filler.Count(1)),
                      static_cast<int>(filler.Count(2)));
  grid->SetPoints(pointSet);
  // On the sphere the scan let nodes without a position through (an all-sky
  // map's corners outside its projection): their zones are hidden, as
  // planned, not warned about.
  if (plan.OnSphere() && filler.Failures() > 0) {
    const std::int64_t hidden = SkySphere::HideUnplaced(*grid);
    if (debug4_real)
      debug4_real << "FITSWorldCoordinates::GetMesh: HDU " << entry.hdu << " of " << entry.fileName
                  << ": " << hidden
                  << " nodes have no sky position; the zones around them are hidden." << std::endl;
    return grid;
  }
  if (filler.Failures() > 0)
    avtCallback::IssueWarning(("HDU " + std::to_string(entry.hdu) + " of " + entry.fileName + ": " +
                               std::to_string(filler.Failures()) +
                               " nodes have no world position and are NaN.")
                                  .c_str());
  return grid;
}

void FITSWorldCoordinates::PlaceCurve(const std::string& curveName, vtkRectilinearGrid& grid,
                                      const std::vector<double>* samples) const {
  const auto entry = placed.find(curveName);
  if (entry == placed.end())
    return;
  const std::int64_t count = grid.GetDimensions()[0];
  RequireDoubles(curveName, count);
  const auto x = NewDoubles(1, count, curveName);
  const bool mapped =
      samples ? entry->second.plan->MapSamplesAt(samples->data(), count, x->GetPointer(0))
              : entry->second.plan->MapSamples(x->GetPointer(0));
  if (!mapped)
    FITS_THROW(InvalidVariableException, curveName);
  grid.SetXCoordinates(x);
}

#include "WorldMeshPlan.h"

#include "ProcessMemory.h"
#include "SkySphere.h"

#include <wcslib/sph.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();
// Nodes given to wcslib at once: its buffers stay small whatever the axis
// lengths a header declares, and each count fits its int.
constexpr std::int64_t wcsChunk = std::int64_t{1} << 16;
// The longest axis placed; a line of it through wcslib takes a second or two.
constexpr std::int64_t mostNodesPerAxis = std::int64_t{1} << 24;
// A line of nodes this small is held without asking what the process can get.
constexpr std::uint64_t unaskedLineBytes = std::uint64_t{64} << 20;
// Beyond this many nodes, an HDU that falls back is not counted node by node:
// on one thread through wcslib that would take hours for a hostile header.
constexpr std::int64_t mostNodesCounted = std::int64_t{1} << 20;
// The nodes the scan maps through wcslib, in all, to check the meshes of one
// file: a header of a few cards may declare axes of millions of pixels in a
// file that holds none, and a small file may hold many such headers (tile-
// compressed images take a few bytes each); their lines alone would take
// minutes and gigabytes. The checks of real images grow with their pixels, so
// a file holds one node's check for each eight of its bytes, and at least this.
// A mesh beyond what is left is not placed, as it could not be checked.
constexpr std::int64_t leastNodesCheckedPerFile = std::int64_t{1} << 20;
constexpr std::int64_t fileBytesPerCheckedNode = 8;
// A node of a TAN mesh without distortion costs an eighth of wcslib's.
constexpr std::int64_t homographyNodesPerWcsNode = 8;

std::string Trimmed(const char* text, size_t size) {
  std::string value(text, strnlen(text, size));
  value.erase(value.find_last_not_of(' ') + 1);
  return value;
}

std::string SpectralCode(const wcsprm& wcs, int axis) {
  return Trimmed(wcs.ctype[axis], 4);
}

// The display unit of a spectral type and its factor from wcslib's SI unit.
void DisplayUnit(const std::string& type, const std::string& siUnit, std::string& unit,
                 double& factor) {
  struct Display {
    const char* type;
    const char* unit;
    double factor;
  };
  static const Display displays[] = {{"FREQ", "GHz", 1e-9},  {"AFRQ", "GHz", 1e-9},
                                     {"WAVE", "um", 1e6},    {"AWAV", "um", 1e6},
                                     {"VRAD", "km/s", 1e-3}, {"VOPT", "km/s", 1e-3},
                                     {"VELO", "km/s", 1e-3}, {"ENER", "eV", 1.0 / 1.602176634e-19}};
  for (const Display& display : displays)
    if (type == display.type) {
      unit = display.unit;
      factor = display.factor;
      return;
    }
  unit = siUnit;
  factor = 1.0;
}

// The pixel-to-intermediate matrix, CDELTi times PCi_j: wcslib forms its own
// copy only when PC is not unity.
double PixelMatrix(const wcsprm& wcs, int i, int j) {
  return wcs.lin.cdelt[i] * wcs.lin.pc[i * wcs.naxis + j];
}

// Whether the n x n pixel-to-intermediate matrix is singular, to rounding:
// wcsset takes such a matrix, and only the way back from the sky fails.
bool SingularMatrix(const wcsprm& wcs) {
  const int n = wcs.naxis;
  std::vector<std::vector<double>> m(static_cast<size_t>(n),
                                     std::vector<double>(static_cast<size_t>(n)));
  for (int i = 0; i < n; ++i) {
    double largest = 0.0;
    for (int j = 0; j < n; ++j)
      largest = std::max(largest, std::abs(PixelMatrix(wcs, i, j)));
    if (largest == 0.0)
      return true;
    for (int j = 0; j < n; ++j)
      m[i][j] = PixelMatrix(wcs, i, j) / largest;
  }
  for (int c = 0; c < n; ++c) {
    int pivot = c;
    for (int r = c + 1; r < n; ++r)
      if (std::abs(m[r][c]) > std::abs(m[pivot][c]))
        pivot = r;
    if (std::abs(m[pivot][c]) <= 1e-12)
      return true;
    std::swap(m[c], m[pivot]);
    for (int r = c + 1; r < n; ++r) {
      const double f = m[r][c] / m[c][c];
      for (int j = c; j < n; ++j)
        m[r][j] -= f * m[c][j];
    }
  }
  return false;
}

bool Negligible(double term, double reference) {
  return std::abs(term) <= 1e-12 * std::abs(reference);
}

// Node indices spread over [0, last]: both ends and, when `inner`, evenly between.
std::vector<std::int64_t> Spread(std::int64_t last, bool inner) {
  std::vector<std::int64_t> indices{0};
  const std::int64_t steps = inner ? 16 : 1;
  for (std::int64_t s = 1; s <= steps; ++s) {
    const std::int64_t index = last * s / steps;
    if (index != indices.back())
      indices.push_back(index);
  }
  return indices;
}

} // namespace

std::unique_ptr<WorldMeshPlan>
WorldMeshPlan::Make(std::unique_ptr<WcsStructure> wcs, const std::vector<std::int32_t>& lengths,
                    std::optional<FITSSkyFrame>& frame,
                    const std::optional<std::array<double, 2>>& reference,
                    const std::optional<double>& scale, std::int64_t& checkBudget,
                    std::string& reason, bool sphere) {
  // Placing and checking an HDU maps and holds lines of nodes of its longest
  // axis (positions and one axis's values), through wcslib for most
  // projections; a header may declare axes of 2^31, which no detector has.
  std::int64_t longest = 0;
  for (const std::int32_t length : lengths)
    longest = std::max<std::int64_t>(longest, std::int64_t{length} + 1);
  if (longest > mostNodesPerAxis) {
    reason = "an axis of " + std::to_string(longest) + " nodes is longer than the " +
             std::to_string(mostNodesPerAxis) + " that world coordinates place";
    return nullptr;
  }
  // Asking the system costs a tenth of a millisecond, too much for every HDU
  // of a scan; any machine the host runs on holds a line below the floor.
  const std::uint64_t lineBytes = static_cast<std::uint64_t>(longest) * 4 * sizeof(double);
  const std::uint64_t available =
      lineBytes > unaskedLineBytes ? ProcessMemory().Available() : lineBytes;
  if (lineBytes > available) {
    reason = "placing it needs " + ProcessMemory::Size(lineBytes) + " for a line of " +
             std::to_string(longest) + " nodes; " + ProcessMemory::Size(available) + " available";
    return nullptr;
  }
  std::unique_ptr<WorldMeshPlan> plan(new WorldMeshPlan);
  plan->wcs = std::move(wcs);
  plan->lengths = lengths;
  plan->sphere = sphere;
  std::optional<FITSSkyFrame> candidate = frame;
  if (!plan->Prepare(candidate, reference, reason))
    return nullptr;
  // The check sees every node at radius 1; the scale comes from what it saw.
  if (plan->OnSphere())
    plan->zScale = 0.0;
  if (!plan->CheckNodes(checkBudget, reason))
    return nullptr;
  plan->DecideShape();
  plan->DecideScale(scale);
  // Only a placed HDU fixes the database's frame.
  frame = candidate;
  return plan;
}

std::int64_t WorldMeshPlan::NodeCount(int axis) const {
  if (axis >= Dimension())
    return 1;
  return lengths.size() == 1 ? lengths[0] : std::int64_t{lengths[static_cast<size_t>(axis)]} + 1;
}

bool WorldMeshPlan::Distorted() const {
  return wcs->Get().lin.dispre || wcs->Get().lin.disseq;
}

bool WorldMeshPlan::Prepare(std::optional<FITSSkyFrame>& databaseFrame,
                            const std::optional<std::array<double, 2>>& reference,
                            std::string& reason) {
  if (!wcs->Set(reason))
    return false;
  const wcsprm& w = wcs->Get();
  const int n = w.naxis;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (!std::isfinite(w.crpix[i]) || !std::isfinite(w.crval[i]) ||
          !std::isfinite(PixelMatrix(w, i, j))) {
        reason = "a WCS value is not finite";
        return false;
      }
  if (SingularMatrix(w)) {
    reason = "its PC or CD matrix is singular";
    return false;
  }
  // Tabular axes need their table, which is not read; wcsset passes them
  // with a celestial axis and no partner.
  for (int i = 0; i < n; ++i)
    if (std::strstr(w.ctype[i], "-TAB")) {
      reason = "its tabular (-TAB) coordinates are not read";
      return false;
    }
  if ((w.lng >= 0) != (w.lat >= 0) || w.lng >= n || w.lat >= n) {
    reason = "a celestial axis has no partner";
    return false;
  }
  if (w.spec >= 0) {
    const std::string type = SpectralCode(w, w.spec);
    const bool velocity = type == "VOPT" || type == "VELO";
    // wcslib may leave a description it could not translate half done: try a copy.
    if (type != "VRAD" && (w.restfrq != 0.0 || w.restwav != 0.0 || velocity)) {
      std::unique_ptr<WcsStructure> radio = wcs->Copy();
      if (radio && radio->ToRadioVelocity())
        wcs = std::move(radio);
    }
  }
  return PrepareAxes(databaseFrame, reference, reason);
}

// Decides each output axis of the final description; Prepare may have swapped it.
bool WorldMeshPlan::PrepareAxes(std::optional<FITSSkyFrame>& databaseFrame,
                                const std::optional<std::array<double, 2>>& reference,
                                std::string& reason) {
  const wcsprm& w = wcs->Get();
  const int n = w.naxis;
  int output = 0;
  if (w.lng >= 0) {
    if (!PrepareCelestial(databaseFrame, reference, reason))
      return false;
    output = 2;
  }
  for (int world = 0; world < n && output < 3; ++world)
    if (world != w.lng && world != w.lat)
      PrepareOther(world, output++);
  if (OnSphere())
    LabelSphere();
  // FK4's E-terms bend the plane: its nodes are converted one by one.
  if (celestial && !sphere && (!conversion || conversion->Rotation()) &&
      std::strncmp(w.cel.prj.code, "TAN", 3) == 0 && !Distorted() && !w.cel.offset &&
      w.cel.prj.x0 == 0.0 && w.cel.prj.y0 == 0.0 &&
      (Dimension() < 3 || SeparableWorld(worldOf[2], extraPixel)))
    PrepareHomography();
  return true;
}

bool WorldMeshPlan::PrepareCelestial(std::optional<FITSSkyFrame>& databaseFrame,
                                     const std::optional<std::array<double, 2>>& reference,
                                     std::string& reason) {
  const wcsprm& w = wcs->Get();
  const std::string system = wcs->CelestialSystem();
  if (!databaseFrame)
    databaseFrame = reference ? FITSSkyFrame((*reference)[0], (*reference)[1], "equatorial")
                              : FITSSkyFrame(w.crval[w.lng], w.crval[w.lat], system);
  if (databaseFrame->CelestialSystem() != system) {
    // The Sun's and the planets' frames are no systems of the sky.
    if (FITSSkyFrame::KindOf(system) == FITSSkyFrame::Kind::Celestial &&
        databaseFrame->FrameKind() == FITSSkyFrame::Kind::Celestial)
      conversion = CelestialConversion::Between(system, databaseFrame->CelestialSystem());
    if (!conversion) {
      reason = "its " + system + " axes are not converted into the " +
               databaseFrame->CelestialSystem() + " frame";
      return false;
    }
  }
  frame = databaseFrame;
  celestial = true;
  if (conversion && conversion->Rotation()) {
    const auto& turn = frame->Rotation();
    const auto& rotation = conversion->RotationMatrix();
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k)
          framedRotation[r][c] += turn[r][k] * rotation[k][c];
  }
  const std::string about = ", TAN about " + frame->Description() +
                            (conversion ? ", from " + conversion->From() : std::string());
  axes[0] = {frame->XDirection() + about, "deg"};
  axes[1] = {frame->YDirection() + about, "deg"};
  return true;
}

void WorldMeshPlan::PrepareOther(int world, int output) {
  const wcsprm& w = wcs->Get();
  worldOf[static_cast<size_t>(output)] = world;
  Axis& axis = axes[static_cast<size_t>(output)];
  const std::string siUnit = Trimmed(w.cunit[world], sizeof w.cunit[world]);
  if (world == w.spec) {
    spectralType = SpectralCode(w, world);
    DisplayUnit(spectralType, siUnit, spectralUnit, factor[static_cast<size_t>(output)]);
    axis = {spectralType, spectralUnit};
    return;
  }
  axis = {Trimmed(w.ctype[world], sizeof w.ctype[world]), siUnit};
  // A linear axis may go unnamed; the record still tells it from a pixel index.
  if (axis.label.empty())
    axis.label = "Axis " + std::to_string(world + 1);
}

bool WorldMeshPlan::SkyToPlane(double lon, double lat, double& x, double& y) const {
  if (!conversion)
    return frame->ToPlane(lon, lat, x, y);
  if (!std::isfinite(lon) || !std::isfinite(lat))
    return false;
  const std::array<double, 3> v = FITSSkyFrame::UnitVector(lon, lat);
  if (!conversion->Rotation())
    return frame->VectorToPlane(conversion->Convert(v), x, y);
  std::array<double, 3> framed;
  for (int r = 0; r < 3; ++r)
    framed[r] =
        framedRotation[r][0] * v[0] + framedRotation[r][1] * v[1] + framedRotation[r][2] * v[2];
  return frame->FramedToPlane(framed, x, y);
}

bool WorldMeshPlan::SkyToSphere(double lon, double lat, double radius, double* out) const {
  if (conversion)
    conversion->Convert(lon, lat);
  return SkySphere::Place(lon, lat, radius, out);
}

// Whether world axis `world` depends on one pixel axis alone that drives nothing else.
bool WorldMeshPlan::SeparableWorld(int world, int& pixel) const {
  const wcsprm& w = wcs->Get();
  const int n = w.naxis;
  if (world < 0 || Distorted())
    return false;
  pixel = -1;
  for (int j = 0; j < n; ++j)
    if (PixelMatrix(w, world, j) != 0.0) {
      if (pixel >= 0)
        return false;
      pixel = j;
    }
  if (pixel < 0)
    return false;
  for (int i = 0; i < n; ++i)
    if (i != world && PixelMatrix(w, i, pixel) != 0.0)
      return false;
  return true;
}

// Between two gnomonic planes the map is projective: the native direction of
// a TAN intermediate position (x, y) is (-y, x, r0), a rotation takes it to
// the sky and another into the frame.
void WorldMeshPlan::PrepareHomography() {
  const wcsprm& w = wcs->Get();
  const int n = w.naxis;
  // The sky directions of the native axes, from wcslib's own rotation.
  const double phi[3] = {0.0, 90.0, 0.0}, theta[3] = {0.0, 0.0, 90.0};
  double lng[3], lat[3];
  sphx2s(w.cel.euler, 3, 0, 1, 1, phi, theta, lng, lat);
  std::array<std::array<double, 3>, 3> native{};
  for (int c = 0; c < 3; ++c) {
    const std::array<double, 3> u = FITSSkyFrame::UnitVector(lng[c], lat[c]);
    for (int r = 0; r < 3; ++r)
      native[r][c] = u[r];
  }
  const double r0 = w.cel.prj.r0;
  const double tangent[3][3] = {{0.0, -1.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, r0}};
  const auto& rotation = conversion ? framedRotation : frame->Rotation();
  double g[3][3] = {};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
          g[r][c] += rotation[r][a] * native[a][b] * tangent[b][c];
  const int rows[2] = {w.lng, w.lat};
  for (int r = 0; r < 3; ++r) {
    offset[r] = g[r][2];
    for (int j = 0; j < n && j < 3; ++j) {
      matrix[r][j] = g[r][0] * PixelMatrix(w, rows[0], j) + g[r][1] * PixelMatrix(w, rows[1], j);
      offset[r] -= matrix[r][j] * w.crpix[j];
    }
  }
  homography = true;
  if (Dimension() == 3)
    extraValues = WorldAlong(extraPixel, worldOf[2], factor[2]);
}

// The values of one world axis along a line of nodes through pixel 0.5 of the
// other axes, for an axis that depends on that pixel axis alone.
std::vector<double> WorldMeshPlan::WorldAlong(int pixelAxis, int worldAxis, double scale) const {
  const int m = Dimension();
  const std::int64_t count = NodeCount(pixelAxis);
  const std::int64_t chunk = std::min(count, wcsChunk);
  std::vector<double> pixel(static_cast<size_t>(chunk * m), 0.5), image(pixel.size()),
      phi(pixel.size()), theta(pixel.size()), world(pixel.size());
  std::vector<int> status(static_cast<size_t>(chunk));
  std::vector<double> values(static_cast<size_t>(count), notANumber);
  for (std::int64_t first = 0; first < count; first += chunk) {
    const std::int64_t n = std::min(chunk, count - first);
    for (std::int64_t i = 0; i < n; ++i)
      pixel[static_cast<size_t>(i * m + pixelAxis)] = static_cast<double>(first + i) + 0.5;
    const int result = wcsp2s(&wcs->Get(), static_cast<int>(n), m, pixel.data(), image.data(),
                              phi.data(), theta.data(), world.data(), status.data());
    if (result != 0)
      wcs->ClearErrors();
    for (std::int64_t i = 0; i < n; ++i)
      if ((result == 0 || result == 8) && status[static_cast<size_t>(i)] == 0)
        values[static_cast<size_t>(first + i)] =
            world[static_cast<size_t>(i * m + worldAxis)] * scale;
  }
  return values;
}

// The lines of nodes that show whether a mesh fits the frame: its edges, and
// through wcslib, whose projections can have holes, a lattice across the sky.
std::vector<WorldMeshPlan::Line> WorldMeshPlan::SampleLines() const {
  const int m = Dimension();
  std::vector<Line> lines;
  for (int axis = 0; axis < m; ++axis) {
    const int b = (axis + 1) % m, c = (axis + 2) % m;
    const bool inner = !homography && axis < 2;
    for (std::int64_t i : Spread(NodeCount(b) - 1, inner && b < 2))
      for (std::int64_t j :
           m == 3 ? Spread(NodeCount(c) - 1, inner && c < 2) : std::vector<std::int64_t>{0}) {
        Line line{axis, {0, 0, 0}};
        line.fixed[static_cast<size_t>(b)] = i;
        if (m == 3)
          line.fixed[static_cast<size_t>(c)] = j;
        lines.push_back(line);
      }
  }
  return lines;
}

// Every line along the first axis: all nodes.
std::vector<WorldMeshPlan::Line> WorldMeshPlan::AllLines() const {
  std::vector<Line> lines;
  for (std::int64_t k = 0; k < NodeCount(2); ++k)
    for (std::int64_t j = 0; j < NodeCount(1); ++j)
      lines.push_back({0, {0, j, k}});
  return lines;
}

std::int64_t WorldMeshPlan::MapLines(const std::vector<Line>& lines, Scratch& scratch) {
  std::int64_t failures = 0;
  std::vector<double> out;
  for (const Line& line : lines) {
    out.resize(static_cast<size_t>(NodeCount(line.axis)) * 3);
    failures += MapLine(wcs.get(), line.axis, line.fixed, out.data(), scratch);
    for (size_t node = 0; node < out.size(); node += 3)
      for (size_t o = 0; o < 3; ++o)
        if (std::isfinite(out[node + o])) {
          low[o] = std::min(low[o], out[node + o]);
          high[o] = std::max(high[o], out[node + o]);
        }
  }
  spectralLow = std::min(spectralLow, scratch.spectralLow);
  spectralHigh = std::max(spectralHigh, scratch.spectralHigh);
  return failures;
}

std::int64_t WorldMeshPlan::CheckBudget(std::int64_t fileBytes) {
  return std::max(leastNodesCheckedPerFile, fileBytes / fileBytesPerCheckedNode);
}

// Whether the nodes that CheckNodes maps fit in what is left of the file's
// budget, which they then take; the reason when not.
bool WorldMeshPlan::CheckableNodes(const std::vector<Line>& lines, std::int64_t& checkBudget,
                                   std::string& reason) const {
  std::int64_t sampled = 0;
  for (const Line& line : lines)
    sampled += NodeCount(line.axis);
  if (Dimension() == 1)
    sampled = lengths[0];
  const std::int64_t nodesPerUnit = homography ? homographyNodesPerWcsNode : 1;
  const std::int64_t cost = (sampled + nodesPerUnit - 1) / nodesPerUnit;
  if (cost <= checkBudget) {
    checkBudget -= cost;
    return true;
  }
  std::string shape;
  for (int axis = 0; axis < Dimension(); ++axis)
    shape += (axis > 0 ? " x " : "") + std::to_string(NodeCount(axis));
  reason = "checking its " + shape + (Dimension() == 1 ? " samples" : " nodes") + " maps " +
           std::to_string(sampled) + " of them, more than the " +
           std::to_string(checkBudget * nodesPerUnit) + " that world coordinates check";
  return false;
}

bool WorldMeshPlan::CheckNodes(std::int64_t& checkBudget, std::string& reason) {
  const std::vector<Line> lines = Dimension() == 1 ? std::vector<Line>{} : SampleLines();
  if (!CheckableNodes(lines, checkBudget, reason))
    return false;
  if (Dimension() == 1) {
    std::vector<double> samples(static_cast<size_t>(lengths[0]));
    if (!MapSamples(samples.data())) {
      reason = "a sample has no world coordinate";
      return false;
    }
    return true;
  }
  Scratch scratch;
  const std::int64_t failures = MapLines(lines, scratch);
  if (failures == 0)
    return true;
  // The sphere has room for the whole sky: nodes without a position (the
  // corners of an all-sky map outside its projection) only hide their zones.
  if (OnSphere()) {
    std::int64_t sampled = 0;
    for (const Line& line : lines)
      sampled += NodeCount(line.axis);
    if (failures < sampled)
      return true;
    reason = "none of its nodes has a sky position in its projection";
    return false;
  }
  if (scratch.noPosition == 0) {
    reason = "it reaches " + std::to_string(static_cast<int>(FITSSkyFrame::limitDegrees)) +
             " degrees or more from the frame's reference point";
    return false;
  }
  const std::string what = celestial ? "sky position in its projection" : "world coordinates";
  const double nodes = static_cast<double>(NodeCount(0)) * static_cast<double>(NodeCount(1)) *
                       static_cast<double>(NodeCount(2));
  if (nodes > static_cast<double>(mostNodesCounted) || nodes > static_cast<double>(checkBudget)) {
    reason = "some of its nodes have no " + what;
    return false;
  }
  // Only an HDU that falls back pays for counting all its nodes.
  checkBudget -= static_cast<std::int64_t>(nodes);
  Scratch all;
  MapLines(AllLines(), all);
  reason = std::to_string(all.noPosition) + " of its nodes have no " + what;
  return false;
}

void WorldMeshPlan::DecideShape() {
  const int m = Dimension();
  if (!celestial) {
    rectilinear = true;
    for (int o = 0; o < m; ++o) {
      int pixel = -1;
      rectilinear =
          rectilinear && SeparableWorld(worldOf[static_cast<size_t>(o)], pixel) && pixel == o;
    }
    return;
  }
  if (!homography || (m == 3 && extraPixel != 2))
    return;
  const double lx = static_cast<double>(NodeCount(0)), ly = static_cast<double>(NodeCount(1));
  const double lz = static_cast<double>(NodeCount(2));
  const double depth = std::abs(matrix[2][0] + matrix[2][1] + matrix[2][2] + offset[2]);
  rectilinear = Negligible(matrix[0][1] * ly, matrix[0][0] * lx) &&
                Negligible(matrix[1][0] * lx, matrix[1][1] * ly) &&
                Negligible(std::abs(matrix[2][0]) * lx + std::abs(matrix[2][1]) * ly, depth) &&
                Negligible(matrix[0][2] * lz, matrix[0][0] * lx) &&
                Negligible(matrix[1][2] * lz, matrix[1][1] * ly) &&
                Negligible(matrix[2][2] * lz, depth);
}

bool WorldMeshPlan::PlanesShareSky() const {
  if (!celestial || Dimension() < 2)
    return false;
  if (Dimension() == 2)
    return true;
  if (homography)
    return extraPixel == 2 && matrix[0][2] == 0.0 && matrix[1][2] == 0.0 && matrix[2][2] == 0.0;
  // A third output that depends on the third pixel axis alone leaves that
  // axis nothing else to drive.
  int pixel = -1;
  return SeparableWorld(worldOf[2], pixel) && pixel == 2;
}

void WorldMeshPlan::Place(std::array<std::vector<double>, 3> coordinates, double error) {
  placementError = error;
  if (coordinates[0].empty())
    return;
  placedCoordinates = std::move(coordinates);
  rectilinear = true;
}

void WorldMeshPlan::DecideScale(const std::optional<double>& scale) {
  if (Dimension() < 3)
    return;
  if (OnSphere()) {
    DecideSphereScale(scale);
    return;
  }
  if (scale) {
    zScale = *scale;
  } else {
    const double sky = std::max(high[0] - low[0], high[1] - low[1]);
    const double spectral = high[2] - low[2];
    if (sky > 0.0 && spectral > 0.0 && std::isfinite(sky / spectral))
      zScale = sky / spectral;
  }
  if (zScale != 1.0) {
    char text[48];
    std::snprintf(text, sizeof text, " x %.6g", zScale);
    axes[2].label += text;
  }
}

// A given scale applies to the world value itself, so that cubes side by side
// keep their order; "auto" measures from the middle of the cube's range, and
// gives it a depth of its extent on the sky (as the plane's auto does), at
// most a tenth of the radius: visible, and still close to the sphere.
void WorldMeshPlan::DecideSphereScale(const std::optional<double>& scale) {
  const double mostDepth = 0.1;
  if (scale) {
    zScale = *scale;
  } else if (spectralHigh > spectralLow && std::isfinite(spectralHigh - spectralLow)) {
    const double sky = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
    const double depth = std::min(mostDepth, sky > 0.0 ? sky : mostDepth);
    spectralOrigin = 0.5 * (spectralLow + spectralHigh);
    zScale = depth / (spectralHigh - spectralLow);
  }
  LabelSphere();
}

// X, Y and Z on the sphere, and what the radius is.
void WorldMeshPlan::LabelSphere() {
  std::string radius = "radius 1";
  if (Dimension() == 3 && zScale != 0.0) {
    const wcsprm& w = wcs->Get();
    const int world = worldOf[2];
    const std::string name =
        spectralType.empty() ? Trimmed(w.ctype[world], sizeof w.ctype[world]) : spectralType;
    const std::string unit =
        spectralType.empty() ? Trimmed(w.cunit[world], sizeof w.cunit[world]) : spectralUnit;
    char text[160];
    std::snprintf(text, sizeof text, " + %.6g x (%s %c %.6g%s%s)", zScale,
                  name.empty() ? "v" : name.c_str(), spectralOrigin < 0.0 ? '+' : '-',
                  std::abs(spectralOrigin), unit.empty() ? "" : " ", unit.c_str());
    radius += text;
  }
  if (conversion)
    radius += ", from " + conversion->From();
  for (int o = 0; o < 3; ++o)
    axes[static_cast<size_t>(o)] = {SkySphere::AxisLabel(o, frame->CelestialSystem()), radius};
}

// One part of a node's outputs, each as the whole node's outputs give it:
// the frame plane, or the spectral Z; the other part is 0, and NaN marks a
// node without the part.
void WorldMeshPlan::MapPart(Part part, bool placed, const double* world, double* out) const {
  const wcsprm& w = wcs->Get();
  if (part == Part::Sky && OnSphere()) {
    // The direction alone; the spectral part gives its radius.
    if (!(placed && SkyToSphere(world[w.lng], world[w.lat], 1.0, out)))
      out[0] = out[1] = out[2] = notANumber;
    return;
  }
  if (part == Part::Sky) {
    placed = placed && SkyToPlane(world[w.lng], world[w.lat], out[0], out[1]);
    if (!placed)
      out[0] = out[1] = notANumber;
    out[2] = 0.0;
    return;
  }
  out[0] = out[1] = 0.0;
  out[2] = world[worldOf[2]] * factor[2];
  placed = placed && std::isfinite(out[2]);
  out[2] = OnSphere() ? SphereRadius(out[2]) : out[2] * zScale;
  if (!placed || (OnSphere() && !(out[2] > 0.0)))
    out[2] = notANumber;
}

double WorldMeshPlan::SphereRadius(double value) const {
  return 1.0 + zScale * (value - spectralOrigin);
}

bool WorldMeshPlan::SkyApartFromSpectrum() const {
  int pixel = -1;
  return Dimension() == 3 && celestial && !Distorted() && SeparableWorld(worldOf[2], pixel) &&
         pixel == 2;
}

std::int64_t WorldMeshPlan::MapSkyLine(WcsStructure* worker,
                                       const std::array<std::int64_t, 3>& fixed, double* out,
                                       Scratch& scratch,
                                       const std::vector<std::int64_t>* along) const {
  if (homography)
    return MapLine(worker, 0, fixed, out, scratch, along);
  return MapThroughWcs(*worker, 0, fixed, out, scratch, along, Part::Sky);
}

std::int64_t WorldMeshPlan::MapSpectralLine(WcsStructure* worker,
                                            const std::array<std::int64_t, 3>& fixed, double* out,
                                            Scratch& scratch,
                                            const std::vector<std::int64_t>* along) const {
  if (homography) {
    MapThroughHomography(2, fixed, out, along);
    const std::int64_t count = along ? static_cast<std::int64_t>(along->size()) : NodeCount(2);
    std::int64_t failures = 0;
    for (std::int64_t node = 0; node < count; ++node)
      failures += std::isnan(out[3 * node + 2]) ? 1 : 0;
    return failures;
  }
  return MapThroughWcs(*worker, 2, fixed, out, scratch, along, Part::Spectrum);
}

std::int64_t WorldMeshPlan::MapLine(WcsStructure* worker, int axis,
                                    const std::array<std::int64_t, 3>& fixed, double* out,
                                    Scratch& scratch,
                                    const std::vector<std::int64_t>* along) const {
  if (homography) {
    MapThroughHomography(axis, fixed, out, along);
    const std::int64_t count = along ? static_cast<std::int64_t>(along->size()) : NodeCount(axis);
    std::int64_t failures = 0;
    for (std::int64_t node = 0; node < count; ++node)
      failures += std::isnan(out[3 * node]) ? 1 : 0;
    return failures;
  }
  return MapThroughWcs(*worker, axis, fixed, out, scratch, along);
}

void WorldMeshPlan::MapThroughHomography(int axis, const std::array<std::int64_t, 3>& fixed,
                                         double* out,
                                         const std::vector<std::int64_t>* along) const {
  std::array<double, 3> p{};
  for (int a = 0; a < 3; ++a)
    p[static_cast<size_t>(a)] = static_cast<double>(fixed[static_cast<size_t>(a)]) + 0.5;
  const std::int64_t count = along ? static_cast<std::int64_t>(along->size()) : NodeCount(axis);
  const bool cube = Dimension() == 3;
  for (std::int64_t i = 0; i < count; ++i, out += 3) {
    const std::int64_t node = along ? (*along)[static_cast<size_t>(i)] : i;
    p[static_cast<size_t>(axis)] = static_cast<double>(node) + 0.5;
    std::array<double, 3> v;
    for (int r = 0; r < 3; ++r)
      v[r] = matrix[r][0] * p[0] + matrix[r][1] * p[1] + matrix[r][2] * p[2] + offset[r];
    if (!frame->FramedToPlane(v, out[0], out[1]))
      out[0] = out[1] = notANumber;
    const std::int64_t k =
        axis == extraPixel ? node : fixed[static_cast<size_t>(std::max(extraPixel, 0))];
    out[2] = cube ? extraValues[static_cast<size_t>(k)] * zScale : 0.0;
  }
}

std::int64_t WorldMeshPlan::MapThroughWcs(WcsStructure& worker, int axis,
                                          const std::array<std::int64_t, 3>& fixed, double* out,
                                          Scratch& scratch, const std::vector<std::int64_t>* along,
                                          Part part) const {
  const int m = Dimension();
  const std::int64_t count = along ? static_cast<std::int64_t>(along->size()) : NodeCount(axis);
  const std::int64_t chunk = std::min(count, wcsChunk);
  const size_t values = static_cast<size_t>(chunk) * static_cast<size_t>(m);
  for (std::vector<double>* buffer :
       {&scratch.pixel, &scratch.image, &scratch.phi, &scratch.theta, &scratch.world})
    buffer->resize(values);
  scratch.status.resize(static_cast<size_t>(chunk));
  wcsprm& w = worker.Get();
  // wcslib marks a node's failed celestial conversion in the bits of its two
  // celestial axes, a failed spectral one in the spectral axis's bit.
  const int celestialBits = celestial ? (1 << w.lng) | (1 << w.lat) : 0;
  const int partBits = part == Part::Sky        ? celestialBits
                       : part == Part::Spectrum ? ~celestialBits
                                                : ~0;
  std::int64_t failures = 0;
  for (std::int64_t first = 0; first < count; first += chunk) {
    const std::int64_t n = std::min(chunk, count - first);
    for (std::int64_t i = 0; i < n; ++i) {
      const std::int64_t node = along ? (*along)[static_cast<size_t>(first + i)] : first + i;
      for (int a = 0; a < m; ++a)
        scratch.pixel[static_cast<size_t>(i * m + a)] =
            static_cast<double>(a == axis ? node : fixed[static_cast<size_t>(a)]) + 0.5;
    }
    const int status = wcsp2s(&w, static_cast<int>(n), m, scratch.pixel.data(),
                              scratch.image.data(), scratch.phi.data(), scratch.theta.data(),
                              scratch.world.data(), scratch.status.data());
    if (status != 0)
      worker.ClearErrors();
    for (std::int64_t i = 0; i < n; ++i, out += 3) {
      const double* world = &scratch.world[static_cast<size_t>(i * m)];
      const int nodeStatus = scratch.status[static_cast<size_t>(i)];
      bool placed = (status == 0 || status == 8) && (nodeStatus & partBits) == 0;
      if (part != Part::All) {
        MapPart(part, placed, world, out);
        failures += std::isnan(out[part == Part::Sky ? 0 : 2]) ? 1 : 0;
        continue;
      }
      scratch.noPosition += placed ? 0 : 1;
      if (OnSphere()) {
        MapToSphere(placed, world, out, scratch);
        failures += std::isnan(out[0]) ? 1 : 0;
        continue;
      }
      placed = placed && (!celestial || SkyToPlane(world[w.lng], world[w.lat], out[0], out[1]));
      for (int o = celestial ? 2 : 0; o < 3; ++o) {
        const int source = worldOf[static_cast<size_t>(o)];
        out[o] = source < 0 ? 0.0 : world[source] * factor[static_cast<size_t>(o)];
        placed = placed && std::isfinite(out[o]);
      }
      out[2] *= zScale;
      if (!placed) {
        out[0] = out[1] = out[2] = notANumber;
        ++failures;
      }
    }
  }
  return failures;
}

// A node on the sphere, wholly NaN without a position; a cube's third world
// value sets its radius.
void WorldMeshPlan::MapToSphere(bool placed, const double* world, double* out,
                                Scratch& scratch) const {
  const wcsprm& w = wcs->Get();
  double radius = 1.0;
  if (Dimension() == 3) {
    const double value = world[worldOf[2]] * factor[2];
    placed = placed && std::isfinite(value);
    if (placed) {
      scratch.spectralLow = std::min(scratch.spectralLow, value);
      scratch.spectralHigh = std::max(scratch.spectralHigh, value);
      radius = SphereRadius(value);
    }
  }
  if (!(placed && SkyToSphere(world[w.lng], world[w.lat], radius, out)))
    out[0] = out[1] = out[2] = notANumber;
}

bool WorldMeshPlan::MapSamples(double* out) const {
  return MapSamplesAt(nullptr, lengths[0], out);
}

bool WorldMeshPlan::MapSamplesAt(const double* samples, std::int64_t count, double* out) const {
  const size_t chunk = static_cast<size_t>(std::min(count, wcsChunk));
  std::vector<double> pixel(chunk), image(chunk), phi(chunk), theta(chunk), world(chunk);
  std::vector<int> status(chunk);
  for (std::int64_t first = 0; first < count; first += wcsChunk) {
    const std::int64_t n = std::min(wcsChunk, count - first);
    for (std::int64_t i = 0; i < n; ++i)
      pixel[static_cast<size_t>(i)] =
          (samples ? samples[first + i] : static_cast<double>(first + i)) + 1.0;
    if (wcsp2s(&wcs->Get(), static_cast<int>(n), 1, pixel.data(), image.data(), phi.data(),
               theta.data(), world.data(), status.data()) != 0) {
      wcs->ClearErrors();
      return false;
    }
    for (std::int64_t i = 0; i < n; ++i) {
      out[first + i] = world[static_cast<size_t>(i)] * factor[0];
      if (!std::isfinite(out[first + i]))
        return false;
    }
  }
  return true;
}

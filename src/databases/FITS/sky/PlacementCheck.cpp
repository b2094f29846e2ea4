/*
 * Decides whether a mesh's nodes can be published on a simpler grid within a tolerance measured in
 * zone widths, called pixels here. Run sends an already rectilinear plan to EvenAxes, which tests
 * each axis against even spacing. For other plans whose planes share their sky it builds a
 * rectilinear grid from sample lines, fits an even grid to that, and lets DeviationPass measure
 * both at every node of the first plane. The even grid is preferred, then the rectilinear one;
 * otherwise the result carries only a note. Cost bounds the nodes that Run maps, so the two must
 * change together.
 */
#include "PlacementCheck.h"

#include "WcsStructure.h"
#include "WorldMeshPlan.h"

#include <vtkSMPThreadLocal.h>
#include <vtkSMPTools.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

using Axes = std::array<std::vector<double>, 3>;

// Lines of samples across each sky axis: the grid comes from these, before
// the pass over every node measures it.
constexpr std::int64_t sampleSteps = 16;

double Square(double value) {
  return value * value;
}

std::string Pixels(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

// Node indices from 0 to `last`: both ends and evenly between.
std::vector<std::int64_t> Samples(std::int64_t last) {
  // The indices never decrease, so comparing with the last one is enough to drop repeats. With
  // `last` 160 this gives 0, 10, ... 160; with `last` 5 the steps collapse to 0 to 5; with 0 only
  // node 0 remains.
  std::vector<std::int64_t> indices{0};
  for (std::int64_t s = 1; s <= sampleSteps; ++s)
    if (last * s / sampleSteps != indices.back())
      indices.push_back(last * s / sampleSteps);
  return indices;
}

// Output `output` of the nodes along `axis` through `fixed`; empty when a
// node has no position.
std::vector<double> Along(const WorldMeshPlan& plan, WcsStructure* wcs, int axis,
                          const std::array<std::int64_t, 3>& fixed, int output,
                          WorldMeshPlan::Scratch& scratch) {
  const std::int64_t count = plan.NodeCount(axis);
  // MapLine fills three outputs per node, interleaved, so output `output` of a node sits at 3 *
  // node + output.
  std::vector<double> line(static_cast<size_t>(count) * 3);
  if (plan.MapLine(wcs, axis, fixed, line.data(), scratch) != 0)
    return {};
  std::vector<double> values(static_cast<size_t>(count));
  for (std::int64_t node = 0; node < count; ++node)
    values[static_cast<size_t>(node)] = line[static_cast<size_t>(3 * node + output)];
  return values;
}

// The grid's zone width at each node: the mean of the zones beside it.
std::vector<double> Widths(const std::vector<double>& c) {
  const size_t n = c.size();
  // A lone node has no zone beside it; a width of 1 keeps the later divisions defined.
  std::vector<double> widths(n, 1.0);
  if (n < 2)
    return widths;
  for (size_t i = 0; i < n; ++i) {
    // An end node has one neighbouring zone and uses it for both sides: {0, 1, 3} gives widths 1,
    // 1.5 and 2.
    const double left = i > 0 ? std::abs(c[i] - c[i - 1]) : std::abs(c[1] - c[0]);
    const double right = i + 1 < n ? std::abs(c[i + 1] - c[i]) : left;
    widths[i] = (left + right) / 2;
  }
  return widths;
}

// Equal neighbours fail both directions, and so does a NaN. One value passes.
bool StrictlyMonotone(const std::vector<double>& c) {
  bool rising = true, falling = true;
  for (size_t i = 1; i < c.size(); ++i) {
    rising = rising && c[i] > c[i - 1];
    falling = falling && c[i] < c[i - 1];
  }
  return rising || falling;
}

// The evenly spaced values nearest `c` at the step from its first to its
// last: their offset centres the residuals.
std::vector<double> EvenFit(const std::vector<double>& c) {
  const size_t n = c.size();
  if (n < 2)
    return c;
  // For {0, 1.2, 2} the step is 1 and the residuals are 0, 0.2 and 0. Moving the origin by their
  // middle, 0.1, gives {0.1, 1.1, 2.1}, which halves the largest deviation from 0.2 to 0.1.
  const double step = (c[n - 1] - c[0]) / static_cast<double>(n - 1);
  double low = HUGE_VAL, high = -HUGE_VAL;
  for (size_t i = 0; i < n; ++i) {
    const double residual = c[i] - (c[0] + step * static_cast<double>(i));
    low = std::min(low, residual);
    high = std::max(high, residual);
  }
  const double origin = c[0] + (low + high) / 2;
  std::vector<double> even(n);
  for (size_t i = 0; i < n; ++i)
    even[i] = origin + step * static_cast<double>(i);
  return even;
}

double Step(const std::vector<double>& even) {
  // The sign is dropped because an axis may fall; a lone value counts as one unit wide, as in
  // Widths.
  return even.size() < 2 ? 1.0 : std::abs(even[1] - even[0]);
}

// The largest squared deviation, in zone widths, of one separable axis.
double AxisDeviation(const std::vector<double>& exact, const std::vector<double>& grid,
                     const std::vector<double>& widths) {
  double largest = 0.0;
  for (size_t i = 0; i < exact.size(); ++i)
    largest = std::max(largest, Square((exact[i] - grid[i]) / widths[i]));
  return largest;
}

// Every node of one plane against both candidate grids, row by row, each
// worker with its own copy of the description.
class DeviationPass {
public:
  // Keeps references to the plan and both grids, so they must outlive the pass. The widths are
  // computed once here and only read by the workers.
  DeviationPass(const WorldMeshPlan& plan, const Axes& rectilinear, const Axes& even)
      : plan(plan), rectilinear(rectilinear), even(even), widthX(Widths(rectilinear[0])),
        widthY(Widths(rectilinear[1])), stepX(Step(even[0])), stepY(Step(even[1])) {}

  // Has nothing to set up, but vtkSMPTools calls Reduce only on a functor that also has
  // Initialize.
  void Initialize() {}
  void operator()(std::int64_t begin, std::int64_t end) {
    // The worker outlives one range of rows, so each thread copies the description once and its
    // maxima carry over from range to range.
    Worker& worker = workers.Local();
    if (plan.NeedsWcs() && !worker.wcs)
      worker.wcs = plan.Wcs().Copy();
    if (plan.NeedsWcs() && !worker.wcs) {
      worker.failed = true;
      return;
    }
    const std::int64_t nx = plan.NodeCount(0);
    worker.line.resize(static_cast<size_t>(nx) * 3);
    for (std::int64_t j = begin; j < end && !worker.failed; ++j) {
      // One row without positions fails the whole pass. This worker stops at once; others may
      // finish their rows before Reduce gathers the flag.
      if (plan.MapLine(worker.wcs.get(), 0, {0, j, 0}, worker.line.data(), worker.scratch) != 0) {
        worker.failed = true;
        break;
      }
      const size_t row = static_cast<size_t>(j);
      for (size_t i = 0; i < static_cast<size_t>(nx); ++i) {
        const double x = worker.line[3 * i], y = worker.line[3 * i + 1];
        // Both axes' squares are added at the same node before the maximum is taken: 0.3 zones in
        // X and 0.4 in Y give 0.25, a distance of 0.5. The root is left to the caller.
        worker.rectilinear =
            std::max(worker.rectilinear, Square((x - rectilinear[0][i]) / widthX[i]) +
                                             Square((y - rectilinear[1][row]) / widthY[row]));
        worker.even = std::max(worker.even, Square((x - even[0][i]) / stepX) +
                                                Square((y - even[1][row]) / stepY));
      }
    }
  }
  // Runs after all rows are done, on one thread, and merges the workers into the public members;
  // those hold nothing useful before it.
  void Reduce() {
    for (const Worker& worker : workers) {
      failed = failed || worker.failed;
      largestRectilinear = std::max(largestRectilinear, worker.rectilinear);
      largestEven = std::max(largestEven, worker.even);
    }
  }

  bool failed = false;
  // Squared, in pixels.
  double largestRectilinear = 0.0, largestEven = 0.0;

private:
  struct Worker {
    std::shared_ptr<WcsStructure> wcs;
    WorldMeshPlan::Scratch scratch;
    std::vector<double> line;
    double rectilinear = 0.0, even = 0.0;
    bool failed = false;
  };

  const WorldMeshPlan& plan;
  const Axes& rectilinear;
  const Axes& even;
  std::vector<double> widthX, widthY;
  double stepX, stepY;
  vtkSMPThreadLocal<Worker> workers;
};

// Sets nothing but the note, so the caller finds no replacement coordinates and keeps the nodes as
// they are.
PlacementCheck::Result Exact(const std::string& note) {
  PlacementCheck::Result result;
  result.note = note;
  return result;
}

PlacementCheck::Result Chosen(Axes coordinates, bool even, double error, double tolerance) {
  PlacementCheck::Result result;
  result.coordinates = std::move(coordinates);
  result.even = even;
  result.error = error;
  result.note = std::string("published on ") + (even ? "an evenly spaced" : "a rectilinear") +
                " grid; its nodes lie within " + Pixels(error) +
                " pixels of their exact positions (tolerance " + Pixels(tolerance) + ")";
  return result;
}

// An exact rectilinear mesh: its axes are separable, so the largest
// deviation from even spacing is that of each axis, added in squares.
PlacementCheck::Result EvenAxes(const WorldMeshPlan& plan, WcsStructure* wcs, double tolerance) {
  // An axis beyond the plan's dimension gets the single value 0, which EvenFit returns unchanged,
  // so it adds no deviation.
  Axes exact, even;
  WorldMeshPlan::Scratch scratch;
  double squares = 0.0;
  for (int axis = 0; axis < 3; ++axis) {
    exact[axis] = axis < plan.Dimension() ? Along(plan, wcs, axis, {0, 0, 0}, axis, scratch)
                                          : std::vector<double>{0.0};
    if (exact[axis].empty())
      return Exact("some of its nodes have no position; its nodes stay exact");
    even[axis] = EvenFit(exact[axis]);
    // Summing each axis's maximum is exact here, since some node combines the worst index of every
    // axis. Maxima of 0.3, 0.4 and 0 zones give an error of 0.5.
    squares += AxisDeviation(exact[axis], even[axis],
                             std::vector<double>(exact[axis].size(), Step(even[axis])));
  }
  const double error = std::sqrt(squares);
  if (error <= tolerance)
    return Chosen(std::move(even), true, error, tolerance);
  return Exact("rectilinear; its axes lie up to " + Pixels(error) +
               " pixels from even spacing (tolerance " + Pixels(tolerance) +
               "), so its nodes stay exact");
}

} // namespace

// Returns 0 where Run gives up before mapping a node.
std::int64_t PlacementCheck::Cost(const WorldMeshPlan& plan) {
  if (plan.Dimension() < 2)
    return 0;
  const std::int64_t nx = plan.NodeCount(0), ny = plan.NodeCount(1), nz = plan.NodeCount(2);
  if (plan.Rectilinear())
    return nx + ny + nz;
  if (!plan.PlanesShareSky())
    return 0;
  // At most 17 sample lines cross each sky axis, then come the third axis and every node of one
  // plane. For 1000 x 1000 x 10 nodes that is 34,000 + 10 + 1,000,000.
  return (sampleSteps + 1) * (nx + ny) + nz + nx * ny;
}

PlacementCheck::Result PlacementCheck::Run(const WorldMeshPlan& plan, double tolerance) {
  if (plan.Dimension() < 2)
    return Exact("");
  // MapLine gets a private copy instead of the plan's own description; a plan that needs none
  // passes null.
  std::unique_ptr<WcsStructure> wcs = plan.NeedsWcs() ? plan.Wcs().Copy() : nullptr;
  if (plan.NeedsWcs() && !wcs)
    return Exact("no copy of its description could be made; its nodes stay exact");
  if (plan.Rectilinear())
    return EvenAxes(plan, wcs.get(), tolerance);
  if (!plan.PlanesShareSky())
    return Exact("its sky changes along its third axis; it stays curvilinear");

  // The grid: each column's X and each row's Y at the middle of its range
  // over the sample lines, and the third axis as it is.
  const std::int64_t nx = plan.NodeCount(0), ny = plan.NodeCount(1);
  Axes grid{std::vector<double>(static_cast<size_t>(nx)),
            std::vector<double>(static_cast<size_t>(ny)),
            {0.0}};
  WorldMeshPlan::Scratch scratch;
  for (int axis = 0; axis < 2; ++axis) {
    std::vector<double> low(grid[axis].size(), HUGE_VAL), high(grid[axis].size(), -HUGE_VAL);
    // For X the samples are rows, for Y they are columns: `1 - axis` is the axis being crossed,
    // and the third index stays 0.
    for (std::int64_t across : Samples(plan.NodeCount(1 - axis) - 1)) {
      std::array<std::int64_t, 3> fixed{0, 0, 0};
      fixed[static_cast<size_t>(1 - axis)] = across;
      const std::vector<double> values = Along(plan, wcs.get(), axis, fixed, axis, scratch);
      if (values.empty())
        return Exact("some of its nodes have no position; it stays curvilinear");
      for (size_t i = 0; i < values.size(); ++i) {
        low[i] = std::min(low[i], values[i]);
        high[i] = std::max(high[i], values[i]);
      }
    }
    // The middle of the range keeps the largest sampled deviation smallest: a column ranging from
    // 10.0 to 10.4 is put at 10.2, 0.2 from either end.
    for (size_t i = 0; i < grid[axis].size(); ++i)
      grid[axis][i] = (low[i] + high[i]) / 2;
    // Must come before the pass: strict order also guarantees that no zone width it divides by is
    // zero.
    if (!StrictlyMonotone(grid[axis]))
      return Exact("its sky axes turn back on themselves; it stays curvilinear");
  }
  if (plan.Dimension() == 3) {
    grid[2] = Along(plan, wcs.get(), 2, {0, 0, 0}, 2, scratch);
    if (grid[2].empty())
      return Exact("some of its nodes have no position; it stays curvilinear");
  }
  // Fitted to the averaged axes, not to single nodes; the pass then measures both grids against
  // the exact positions. In two dimensions the third axis is the lone 0 and stays so.
  const Axes even{EvenFit(grid[0]), EvenFit(grid[1]), EvenFit(grid[2])};

  DeviationPass pass(plan, grid, even);
  // This wcslib's distortion routines are not safe on several threads.
  if (plan.Distorted()) {
    // A direct call handles all rows on this thread. Reduce has to be called by hand here, whereas
    // vtkSMPTools::For calls it itself.
    pass(0, ny);
    pass.Reduce();
  } else {
    vtkSMPTools::For(0, ny, pass);
  }
  if (pass.failed)
    return Exact("some of its nodes have no position; it stays curvilinear");
  // The third axis is separable: its deviation adds to the plane's at every node.
  const double evenError = std::sqrt(
      pass.largestEven +
      AxisDeviation(grid[2], even[2], std::vector<double>(grid[2].size(), Step(even[2]))));
  // The third axis adds nothing here, because this grid keeps its exact values.
  const double rectilinearError = std::sqrt(pass.largestRectilinear);
  // Even spacing wins whenever it fits, even if the rectilinear grid lies closer: with tolerance
  // 0.5, an even error of 0.4 is taken over a rectilinear error of 0.1.
  if (evenError <= tolerance)
    return Chosen(even, true, evenError, tolerance);
  if (rectilinearError <= tolerance)
    return Chosen(std::move(grid), false, rectilinearError, tolerance);
  return Exact("its nodes lie up to " + Pixels(rectilinearError) +
               " pixels from a rectilinear grid (tolerance " + Pixels(tolerance) +
               "); it stays curvilinear");
}

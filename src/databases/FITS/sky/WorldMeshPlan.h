#ifndef WORLD_MESH_PLAN_H
#define WORLD_MESH_PLAN_H

#include "CelestialConversion.h"
#include "FITSSkyFrame.h"
#include "WcsStructure.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// How the nodes of one HDU's mesh land in the database's frame: decided once
// from the HDU's WCS at the scan, then used by every mesh request. Node k of a
// mesh axis sits at FITS pixel k + 0.5, the pixel edge; a curve's sample i at
// pixel i + 1. Output X and Y are the frame plane where the HDU has celestial
// axes, and the remaining (or every) output is a spectral or linear world
// coordinate in its display unit, Z times the spectral scale. On the sphere
// the three outputs are a celestial node's direction instead, scaled by a
// cube's third output.
class WorldMeshPlan {
public:
  struct Axis {
    std::string label;
    std::string units;
  };
  // Per-worker scratch of the nodes that go through wcslib.
  struct Scratch {
    std::vector<double> pixel, image, phi, theta, world;
    std::vector<int> status;
    // Nodes that wcslib gave no position.
    std::int64_t noPosition = 0;
    // On the sphere, the range of the third output's world values.
    double spectralLow = HUGE_VAL, spectralHigh = -HUGE_VAL;
  };

  // Null, with the reason, when the HDU keeps pixels. `frame` is the
  // database's frame; a celestial HDU sets it when it is still unset, about
  // `reference` (equatorial) when given and otherwise about its own CRVAL.
  // `scale` empty: "auto". The nodes it maps to check the mesh come out of
  // `checkBudget`, what is left of its file's CheckBudget. With `sphere`, sky
  // nodes go on the celestial sphere (SkySphere) rather than the plane.
  static std::unique_ptr<WorldMeshPlan>
  Make(std::unique_ptr<WcsStructure> wcs, const std::vector<std::int32_t>& lengths,
       std::optional<FITSSkyFrame>& frame, const std::optional<std::array<double, 2>>& reference,
       const std::optional<double>& scale, std::int64_t& checkBudget, std::string& reason,
       bool sphere = false);
  // The nodes (through wcslib) that the checks of a file of `fileBytes` may map in all.
  static std::int64_t CheckBudget(std::int64_t fileBytes);

  int Dimension() const { return static_cast<int>(lengths.size()); }
  std::int64_t NodeCount(int axis) const;
  bool Rectilinear() const { return rectilinear; }
  bool Celestial() const { return celestial; }
  // Whether its nodes lie on the sphere: X, Y and Z a direction in the
  // frame's system, a cube's radius 1 + ZScale() * (v - SpectralOrigin()).
  bool OnSphere() const { return sphere && celestial; }
  double SpectralOrigin() const { return spectralOrigin; }
  const Axis& AxisOf(int output) const { return axes[static_cast<size_t>(output)]; }
  double ZScale() const { return zScale; }
  const std::string& SpectralType() const { return spectralType; }
  const std::string& SpectralUnit() const { return spectralUnit; }
  const FITSSkyFrame& Frame() const { return *frame; }
  // The HDU's own celestial system where it is converted into the frame's.
  const std::optional<CelestialConversion>& Conversion() const { return conversion; }
  // wcslib's distortion routines of this version keep state between calls:
  // such meshes are computed on one thread.
  bool Distorted() const;
  // Whether nodes go through wcslib, which wants a description per worker.
  bool NeedsWcs() const { return !homography; }
  const WcsStructure& Wcs() const { return *wcs; }

  // Output positions (x, y, z per node) of the nodes along `axis` whose other
  // node indices are `fixed`; returns how many nodes have no position (their
  // outputs are NaN). `worker` is a description of the caller's own, unused
  // by TAN meshes. `along`, when given, lists the node indices to map along
  // the axis (a blocked mesh's block edges); each lands exactly where it
  // lands in the whole line.
  std::int64_t MapLine(WcsStructure* worker, int axis, const std::array<std::int64_t, 3>& fixed,
                       double* out, Scratch& scratch,
                       const std::vector<std::int64_t>* along = nullptr) const;
  // Whether the frame plane of a node depends on its place in its plane
  // alone, and its spectral Z on its plane alone, as in nearly every cube:
  // a mesh then maps one plane's sky and one line of spectral nodes.
  bool SkyApartFromSpectrum() const;
  // For such a mesh, the nodes along the first axis as MapLine places them,
  // X and Y only (Z is 0, X and Y NaN where the node has no sky position);
  // returns how many have none.
  std::int64_t MapSkyLine(WcsStructure* worker, const std::array<std::int64_t, 3>& fixed,
                          double* out, Scratch& scratch,
                          const std::vector<std::int64_t>* along = nullptr) const;
  // For such a mesh, the nodes along the third axis, Z only (NaN where the
  // node has none as MapLine places it); returns how many have none.
  std::int64_t MapSpectralLine(WcsStructure* worker, const std::array<std::int64_t, 3>& fixed,
                               double* out, Scratch& scratch,
                               const std::vector<std::int64_t>* along = nullptr) const;
  // Whether MapLine marks a node without a sky or spectral position wholly
  // NaN (through wcslib) or only in the part it lacks (TAN).
  bool WholeNodesFail() const { return !homography; }
  // The world coordinate of each sample of a curve.
  bool MapSamples(double* out) const;
  // The world coordinate at each of `count` sample positions (sample i at
  // i, fractions between), as MapSamples gives it at whole ones.
  bool MapSamplesAt(const double* samples, std::int64_t count, double* out) const;

  // Whether the plane outputs depend on the first two pixel axes alone and a
  // cube's third output on its third alone: one plane's sky is every plane's.
  bool PlanesShareSky() const;
  // Under a placement tolerance: the mesh is published rectilinear over these
  // node coordinates (one array per mesh axis, a collapsed axis's one node
  // included), which lie within `error` pixels of every node's exact position.
  // Without coordinates the nodes stay exact, and the error is 0.
  void Place(std::array<std::vector<double>, 3> coordinates, double error);
  // Set once the mesh went through a placement tolerance.
  const std::optional<double>& PlacementError() const { return placementError; }
  // Empty while the nodes are exact.
  const std::vector<double>& PlacedCoordinates(int axis) const {
    return placedCoordinates[static_cast<size_t>(axis)];
  }

private:
  WorldMeshPlan() = default;
  bool Prepare(std::optional<FITSSkyFrame>& databaseFrame,
               const std::optional<std::array<double, 2>>& reference, std::string& reason);
  bool PrepareAxes(std::optional<FITSSkyFrame>& databaseFrame,
                   const std::optional<std::array<double, 2>>& reference, std::string& reason);
  bool PrepareCelestial(std::optional<FITSSkyFrame>& databaseFrame,
                        const std::optional<std::array<double, 2>>& reference, std::string& reason);
  void PrepareOther(int world, int output);
  // A sky point of the HDU's system in the frame plane, converted.
  bool SkyToPlane(double lon, double lat, double& x, double& y) const;
  // The same on the sphere at `radius` (SkySphere::Place).
  bool SkyToSphere(double lon, double lat, double radius, double* out) const;
  void PrepareHomography();
  bool SeparableWorld(int world, int& pixel) const;
  std::vector<double> WorldAlong(int pixelAxis, int worldAxis, double scale) const;
  bool CheckNodes(std::int64_t& checkBudget, std::string& reason);
  void DecideShape();
  void DecideScale(const std::optional<double>& scale);
  void DecideSphereScale(const std::optional<double>& scale);
  void LabelSphere();
  enum class Part { All, Sky, Spectrum };
  std::int64_t MapThroughWcs(WcsStructure& worker, int axis,
                             const std::array<std::int64_t, 3>& fixed, double* out,
                             Scratch& scratch, const std::vector<std::int64_t>* along,
                             Part part = Part::All) const;
  void MapPart(Part part, bool placed, const double* world, double* out) const;
  void MapToSphere(bool placed, const double* world, double* out, Scratch& scratch) const;
  double SphereRadius(double value) const;
  void MapThroughHomography(int axis, const std::array<std::int64_t, 3>& fixed, double* out,
                            const std::vector<std::int64_t>* along) const;
  struct Line {
    int axis;
    std::array<std::int64_t, 3> fixed;
  };
  std::vector<Line> SampleLines() const;
  bool CheckableNodes(const std::vector<Line>& lines, std::int64_t& checkBudget,
                      std::string& reason) const;
  std::vector<Line> AllLines() const;
  // Maps the lines with the plan's own description, widening the extents.
  std::int64_t MapLines(const std::vector<Line>& lines, Scratch& scratch);

  std::unique_ptr<WcsStructure> wcs;
  std::vector<std::int32_t> lengths;
  std::optional<FITSSkyFrame> frame;
  bool celestial = false;
  bool sphere = false;
  std::optional<CelestialConversion> conversion;
  // A rotation's conversion and the frame's turn in one.
  std::array<std::array<double, 3>, 3> framedRotation{};
  // Which world axis each non-plane output shows, and its factor to display units.
  std::array<int, 3> worldOf{{-1, -1, -1}};
  std::array<double, 3> factor{{1.0, 1.0, 1.0}};
  std::array<Axis, 3> axes;
  std::string spectralType, spectralUnit;
  double zScale = 1.0;
  double spectralOrigin = 0.0;
  // On the sphere, the range of the third output's world values the scan saw.
  double spectralLow = HUGE_VAL, spectralHigh = -HUGE_VAL;
  bool rectilinear = false;
  // TAN without distortion: the frame vector of pixel p is matrix * p + offset.
  bool homography = false;
  std::array<std::array<double, 3>, 3> matrix{};
  std::array<double, 3> offset{};
  // With the homography, the separable non-celestial output's values by node index.
  int extraPixel = -1;
  std::vector<double> extraValues;
  std::optional<double> placementError;
  std::array<std::vector<double>, 3> placedCoordinates;
  // The range of each output over the nodes the scan looked at.
  std::array<double, 3> low{{HUGE_VAL, HUGE_VAL, HUGE_VAL}};
  std::array<double, 3> high{{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}};
};

#endif

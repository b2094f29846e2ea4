#ifndef FITS_WORLD_COORDINATES_H
#define FITS_WORLD_COORDINATES_H

#include "FITSReadOptions.h"
#include "FITSSkyFrame.h"

#include <fitsio.h>

#include <vtkSmartPointer.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class WorldMeshPlan;
class avtCurveMetaData;
class avtMeshMetaData;
class vtkDataSet;
class vtkRectilinearGrid;

// World coordinates of one file's meshes, from each image HDU's WCS header:
// the reader describes each HDU to it during the scan, then asks it for the
// meshes of the HDUs it placed. All of them share one sky frame
// (FITSSkyFrame). An HDU whose WCS cannot be placed keeps its pixel mesh,
// with a warning; nothing here is fatal.
class FITSWorldCoordinates {
public:
  // Per output axis, the node indices of the full mesh that a mesh keeps (a
  // blocked mesh's block edges, a piece's slab of them), in order.
  using MeshNodes = std::array<std::vector<std::int64_t>, 3>;

  explicit FITSWorldCoordinates(const FITSReadOptions& options);
  ~FITSWorldCoordinates();
  FITSWorldCoordinates(const FITSWorldCoordinates&) = delete;
  FITSWorldCoordinates& operator=(const FITSWorldCoordinates&) = delete;

  // The mesh name for the current HDU of `handle`: its own world mesh
  // (`pixelMeshName` + "_hdu" + number; a curve keeps its name), or
  // `pixelMeshName` when it keeps pixels. `axes` are the image's lengths.
  std::string Describe(fitsfile* handle, const std::string& fileName, int hdu,
                       const std::vector<std::int32_t>& axes, const std::string& pixelMeshName);
  bool Has(const std::string& meshName) const;
  // Axis labels, units and mesh type of a world mesh or curve.
  void Label(const std::string& meshName, avtMeshMetaData& record) const;
  void Label(const std::string& curveName, avtCurveMetaData& record) const;

  // A new grid of a world mesh: rectilinear or curvilinear, with the frame in
  // its field data. InvalidVariableException when memory cannot be had.
  // With `nodes`, only those nodes, each placed as in the full mesh.
  vtkSmartPointer<vtkDataSet> GetMesh(const std::string& meshName,
                                      const MeshNodes* nodes = nullptr) const;
  // Whether a world mesh holds a position per node rather than per axis.
  bool Curvilinear(const std::string& meshName) const;
  // Replaces a curve grid's X coordinates by each sample's world coordinate;
  // with `samples`, by the world coordinate at those sample positions.
  void PlaceCurve(const std::string& curveName, vtkRectilinearGrid& grid,
                  const std::vector<double>* samples = nullptr) const;

  bool Enabled() const { return enabled; }
  // Whether sky positions go on the celestial sphere (SkySphere).
  bool OnSphere() const { return sphere; }
  // The frame catalog rows go into: the one the images set, else one about
  // the sky reference; empty while neither is there.
  std::optional<FITSSkyFrame> KnownFrame() const;
  // Fixes the database's frame when no image did: KnownFrame(), else what
  // `aboutRows` gives. Null while there is none.
  const FITSSkyFrame* SettleFrame(const std::function<std::optional<FITSSkyFrame>()>& aboutRows);
  // The frame's reference, system and projection (or the sphere) in the
  // field data of `data`, and the system the positions were converted from,
  // when they were.
  static void AddSkyFrame(const FITSSkyFrame& frame, vtkDataSet& data, bool sphere = false,
                          const std::string& convertedFrom = std::string());

  // Forgets every HDU and the frame, for a rescan.
  void Clear();

private:
  struct Placed {
    int hdu;
    std::string fileName;
    std::unique_ptr<WorldMeshPlan> plan;
  };
  // `notes`: what the reading changed, for the debug log.
  std::unique_ptr<WorldMeshPlan> Plan(fitsfile* handle, const std::vector<std::int32_t>& axes,
                                      std::int64_t& checkBudget, std::string& reason,
                                      std::vector<std::string>& notes);
  // Under a placement tolerance, puts the plan on a grid where its nodes allow.
  void Place(WorldMeshPlan& plan, std::int64_t& budget, std::vector<std::string>& notes) const;
  vtkSmartPointer<vtkDataSet> RectilinearMesh(const WorldMeshPlan& plan,
                                              const std::string& meshName,
                                              const MeshNodes* nodes) const;
  vtkSmartPointer<vtkDataSet> CurvilinearMesh(const Placed& placed, const std::string& meshName,
                                              const MeshNodes* nodes) const;
  const Placed& Find(const std::string& meshName) const;

  bool enabled;
  bool sphere;
  std::optional<std::array<double, 2>> reference;
  std::optional<double> spectralScale;
  std::optional<double> placementTolerance;
  std::optional<FITSSkyFrame> frame;
  std::map<std::string, Placed> placed;
  std::set<std::string> curveNames;
  // What is left, per file, of the nodes its checks may map.
  std::map<std::string, std::int64_t> checkBudgets;
  // What is left, per file, of the nodes its placement checks may map.
  std::map<std::string, std::int64_t> placementBudgets;
};

#endif

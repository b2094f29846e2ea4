#ifndef FITSPROBE_MESH_FRAME_H
#define FITSPROBE_MESH_FRAME_H

#include <optional>
#include <string>

class avtCurveMetaData;
class avtDatabaseMetaData;
class avtMeshMetaData;

// What a mesh's or curve's record says of the coordinates it lies in, read
// from the axis labels and units the plug-in gives world meshes. A record
// without labels lies in pixel indices.
class MeshFrame {
public:
  // "TAN about equatorial (150.1, 2.2); Z VRAD [km/s]", "Sphere, galactic;
  // radius 1", "WAVE [um]", ...; empty for pixel indices.
  static std::string Of(const avtMeshMetaData& mesh);
  static std::string Of(const avtCurveMetaData& curve);
  // Whether the mesh lies in the database's sky frame.
  static bool OnSky(const avtMeshMetaData& mesh);
  // Whether any record of the file lies in world coordinates (a table's
  // curves lie along its rows in either).
  static bool AnyWorld(const avtDatabaseMetaData& md);
  // "RA,DEC" of the first mesh placed in an equatorial sky frame, exactly as
  // the plug-in wrote them, for its "Sky reference" option; empty when none is.
  static std::optional<std::string> EquatorialReference(const avtDatabaseMetaData& md);
};

#endif

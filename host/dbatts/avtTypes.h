#ifndef AVT_TYPES_H
#define AVT_TYPES_H

// Kinds of mesh a database can publish; the codes are part of the plug-in contract.
enum avtMeshType {
  AVT_RECTILINEAR_MESH = 0,
  AVT_CURVILINEAR_MESH,
  AVT_UNSTRUCTURED_MESH,
  AVT_POINT_MESH,
  AVT_SURFACE_MESH,
  AVT_CSG_MESH,
  AVT_AMR_MESH,
  AVT_UNKNOWN_MESH
};

// Where a variable's values live on its mesh.
enum avtCentering { AVT_NODECENT = 0, AVT_ZONECENT, AVT_NO_VARIABLE, AVT_UNKNOWN_CENT };

const char* avtMeshTypeName(avtMeshType type);
const char* avtCenteringName(avtCentering centering);

#endif

/*
 * Turns mesh-type and centering codes into their enumerator names for the metadata dumps. The
 * results are string literals, so callers must not free them.
 */
#include "avtTypes.h"

const char* avtMeshTypeName(avtMeshType type) {
  // With no default label, compilers can warn when a new enumerator lacks a case.
  switch (type) {
  case AVT_RECTILINEAR_MESH:
    return "AVT_RECTILINEAR_MESH";
  case AVT_CURVILINEAR_MESH:
    return "AVT_CURVILINEAR_MESH";
  case AVT_UNSTRUCTURED_MESH:
    return "AVT_UNSTRUCTURED_MESH";
  case AVT_POINT_MESH:
    return "AVT_POINT_MESH";
  case AVT_SURFACE_MESH:
    return "AVT_SURFACE_MESH";
  case AVT_CSG_MESH:
    return "AVT_CSG_MESH";
  case AVT_AMR_MESH:
    return "AVT_AMR_MESH";
  case AVT_UNKNOWN_MESH:
    return "AVT_UNKNOWN_MESH";
  }
  // A code outside the enumeration can still arrive from a plug-in built elsewhere.
  return "AVT_UNKNOWN_MESH";
}

const char* avtCenteringName(avtCentering centering) {
  switch (centering) {
  case AVT_NODECENT:
    return "AVT_NODECENT";
  case AVT_ZONECENT:
    return "AVT_ZONECENT";
  case AVT_NO_VARIABLE:
    return "AVT_NO_VARIABLE";
  case AVT_UNKNOWN_CENT:
    return "AVT_UNKNOWN_CENT";
  }
  // Reached for a code outside the enumeration, so the result is never null.
  return "AVT_UNKNOWN_CENT";
}

/*
 * Turns file reports into JSON objects and prints them as one array, indented by two spaces.
 * ToJson builds the object of one report by handing its metadata to a helper for each kind of
 * record; the helper walks the records in index order and returns an array, so a kind with no
 * records prints as [] rather than vanishing. The JSON type is the ordered one, so keys print in
 * the order they are inserted here, and moving an insertion changes the output.
 */
#include "JsonReportWriter.h"

#include "MeshFrame.h"

using json = nlohmann::ordered_json;

namespace {
template <typename T>
json OrNull(const std::optional<T>& value) {
  // Both arms are spelled as json because the conditional needs one common type. An absent value
  // prints as null, which keeps it apart from a value of 0.
  return value ? json(*value) : json(nullptr);
}

json Axis(const std::string& label, const std::string& units) {
  return {{"label", label}, {"units", units}};
}

// Only meshes in world coordinates have a frame; pixel meshes print as before.
json Frame(const avtMeshMetaData& mesh) {
  json axes = json::array();
  const std::string* labels[] = {&mesh.xLabel, &mesh.yLabel, &mesh.zLabel};
  const std::string* units[] = {&mesh.xUnits, &mesh.yUnits, &mesh.zUnits};
  // A mesh of two dimensions lists x and y; the second test keeps the index inside the three-entry
  // arrays whatever dimension the metadata gives.
  for (int axis = 0; axis < mesh.spatialDimension && axis < 3; ++axis)
    axes.push_back(Axis(*labels[axis], *units[axis]));
  return {{"summary", MeshFrame::Of(mesh)},
          {"type", mesh.meshType == AVT_CURVILINEAR_MESH    ? "curvilinear"
                   : mesh.meshType == AVT_POINT_MESH        ? "points"
                   : mesh.meshType == AVT_UNSTRUCTURED_MESH ? "quadrilaterals"
                                                            : "rectilinear"},
          {"axes", axes}};
}

json Meshes(const avtDatabaseMetaData& md) {
  json meshes = json::array();
  for (int i = 0; i < md.GetNumMeshes(); ++i) {
    const avtMeshMetaData& mesh = md.GetMeshes(i);
    json record = {{"name", mesh.name},
                   {"spatialDimension", mesh.spatialDimension},
                   {"topologicalDimension", mesh.topologicalDimension}};
    // An empty x label marks a mesh without a frame; its key is left out, not set to null.
    if (!mesh.xLabel.empty())
      record["frame"] = Frame(mesh);
    meshes.push_back(record);
  }
  return meshes;
}

json Scalars(const avtDatabaseMetaData& md) {
  json scalars = json::array();
  for (int i = 0; i < md.GetNumScalars(); ++i) {
    const avtScalarMetaData& scalar = md.GetScalars(i);
    // The flag decides, not the text: units that are set but empty print as "", unset ones as
    // null.
    scalars.push_back({{"name", scalar.name},
                       {"mesh", scalar.meshName},
                       {"units", scalar.hasUnits ? json(scalar.units) : json(nullptr)}});
  }
  return scalars;
}

json Vectors(const avtDatabaseMetaData& md) {
  json vectors = json::array();
  for (int i = 0; i < md.GetNumVectors(); ++i) {
    const avtVectorMetaData& vector = md.GetVectors(i);
    vectors.push_back(
        {{"name", vector.name}, {"mesh", vector.meshName}, {"components", vector.varDim}});
  }
  return vectors;
}

json Curves(const avtDatabaseMetaData& md) {
  json curves = json::array();
  for (int i = 0; i < md.GetNumCurves(); ++i) {
    const avtCurveMetaData& curve = md.GetCurves(i);
    json record = {{"name", curve.name}};
    // The one axis is wrapped with json::array because braces around a single value may be taken
    // as a copy of it, and "axes" has to be a list as it is for meshes.
    if (!curve.xLabel.empty())
      record["frame"] = {{"summary", MeshFrame::Of(curve)},
                         {"axes", json::array({Axis(curve.xLabel, curve.xUnits)})}};
    curves.push_back(record);
  }
  return curves;
}
json Tables(const FileReport& report) {
  json tables = json::array();
  for (const FileReport::Table& table : report.tables)
    tables.push_back({{"name", table.name},
                      {"hdu", table.hdu},
                      {"rows", table.rows},
                      {"columns", table.columns}});
  return tables;
}
} // namespace

json JsonReportWriter::ToJson(const FileReport& report, bool withTables) {
  // A file whose metadata could not be read still has every key, with empty lists.
  avtDatabaseMetaData empty;
  const avtDatabaseMetaData& md = report.metadata ? *report.metadata : empty;
  json object = {{"file", report.file},           {"timestep", OrNull(report.timestep)},
                 {"block", OrNull(report.block)}, {"meshes", Meshes(md)},
                 {"scalars", Scalars(md)},        {"vectors", Vectors(md)},
                 {"curves", Curves(md)}};
  // Listed tables publish nothing, and the report stays as it was without them.
  if (withTables)
    object["tables"] = Tables(report);
  object["comment"] = report.metadata ? json(md.GetDatabaseComment()) : json(nullptr);
  object["warnings"] = report.warnings;
  object["error"] = report.errors.empty() ? json(nullptr) : json(report.errors.front());
  return object;
}

void JsonReportWriter::Write(std::ostream& out, const std::vector<FileReport>& reports,
                             bool withTables) {
  json all = json::array();
  for (const FileReport& report : reports)
    all.push_back(ToJson(report, withTables));
  // The false keeps non-ASCII text as UTF-8 instead of escaping it. With the default error handler
  // one bad byte would throw, and no report at all would be printed, as dump builds the whole text
  // first.
  out << all.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
}

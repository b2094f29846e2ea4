/*
 * Packs a FileReport into one string of bytes and unpacks it again. The bytes carry no field names
 * or tags, so Encode and Decode, and the two metadata functions they call, must handle the same
 * fields in the same order; a change to one needs its twin changed too. Texts and lists are
 * preceded by their length. Reader checks sizes against the bytes left and throws on a mismatch.
 */
#include "ReportCodec.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {
// Appends to one growing string that Encode moves out at the end.
class Writer {
public:
  void Int(std::int64_t value) {
    // The eight bytes go out in the machine's own order, so both ends must agree on byte order.
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void Text(const std::string& text) {
    // With the size in front a text may hold any byte, even a zero. "ab" takes 10 bytes: 8 for the
    // size and 2 for the letters.
    Int(static_cast<std::int64_t>(text.size()));
    bytes += text;
  }
  void Texts(const std::vector<std::string>& texts) {
    Int(static_cast<std::int64_t>(texts.size()));
    for (const std::string& text : texts)
      Text(text);
  }
  void OptionalInt(const std::optional<int>& value) {
    // The flag tells an absent value from a stored 0: absent takes 8 bytes, present 16.
    Int(value ? 1 : 0);
    if (value)
      Int(*value);
  }
  std::string bytes;
};

// Walks the bytes from front to back. The position never passes the end, so the subtractions of it
// from the size cannot wrap. The string is held by reference and must outlive the reader.
class Reader {
public:
  explicit Reader(const std::string& bytes) : bytes(bytes) {}
  std::int64_t Int() {
    std::int64_t value = 0;
    Need(sizeof value);
    // Copied rather than cast, because the position need not be aligned: after the text "ab" at
    // the start it is 10.
    std::memcpy(&value, bytes.data() + at, sizeof value);
    at += sizeof value;
    return value;
  }
  int Small() { return static_cast<int>(Int()); }
  std::string Text() {
    const std::int64_t size = Int();
    // Tested before the cast, which would turn a negative size into a huge one.
    if (size < 0)
      throw std::runtime_error("A report holds a negative length.");
    Need(static_cast<std::size_t>(size));
    std::string text = bytes.substr(at, static_cast<std::size_t>(size));
    at += static_cast<std::size_t>(size);
    return text;
  }
  std::vector<std::string> Texts() {
    // The count is only an upper bound check: with 20 bytes left a count of 20 passes, and Need
    // then stops at the first text that does not fit.
    std::vector<std::string> texts(Count());
    for (std::string& text : texts)
      text = Text();
    return texts;
  }
  std::optional<int> OptionalInt() {
    if (Int() == 0)
      return std::nullopt;
    return Small();
  }
  // A count can be no larger than the bytes left, which keeps a bad one from allocating.
  std::size_t Count() {
    const std::int64_t count = Int();
    if (count < 0 || static_cast<std::uint64_t>(count) > bytes.size() - at)
      throw std::runtime_error("A report holds a count beyond its size.");
    return static_cast<std::size_t>(count);
  }
  // Leftover bytes mean that the two sides disagree on the layout, even if each single read
  // succeeded.
  void End() const {
    if (at != bytes.size())
      throw std::runtime_error("A report has bytes after its end.");
  }

private:
  void Need(std::size_t size) const {
    // Compared with the bytes left, since adding a large size to the position could overflow.
    if (size > bytes.size() - at)
      throw std::runtime_error("A report ends early.");
  }
  const std::string& bytes;
  std::size_t at = 0;
};

// Writes four counted lists, meshes, scalars, vectors and curves, and then the comment. A field
// not written here comes back with whatever value its constructor gives it.
void EncodeMetaData(Writer& out, const avtDatabaseMetaData& md) {
  out.Int(md.GetNumMeshes());
  for (int i = 0; i < md.GetNumMeshes(); ++i) {
    const avtMeshMetaData& mesh = md.GetMeshes(i);
    out.Text(mesh.name);
    // These seven values return as values[0] to values[6] in DecodeMetaData, which passes them to
    // the constructor by position.
    for (int value :
         {mesh.numBlocks, mesh.blockOrigin, mesh.cellOrigin, mesh.groupOrigin,
          mesh.spatialDimension, mesh.topologicalDimension, static_cast<int>(mesh.meshType)})
      out.Int(value);
  }
  out.Int(md.GetNumScalars());
  for (int i = 0; i < md.GetNumScalars(); ++i) {
    const avtScalarMetaData& scalar = md.GetScalars(i);
    // The three texts go out as one counted list, so Texts must read them back, not three calls of
    // Text.
    out.Texts({scalar.name, scalar.meshName, scalar.units});
    out.Int(scalar.centering);
    out.Int(scalar.hasUnits);
  }
  out.Int(md.GetNumVectors());
  for (int i = 0; i < md.GetNumVectors(); ++i) {
    const avtVectorMetaData& vector = md.GetVectors(i);
    out.Texts({vector.name, vector.meshName, vector.units});
    out.Int(vector.centering);
    out.Int(vector.varDim);
    out.Int(vector.hasUnits);
  }
  out.Int(md.GetNumCurves());
  for (int i = 0; i < md.GetNumCurves(); ++i) {
    out.Texts({md.GetCurves(i).name, md.GetCurves(i).units});
    out.Int(md.GetCurves(i).hasUnits);
  }
  out.Text(md.GetDatabaseComment());
}

std::unique_ptr<avtDatabaseMetaData> DecodeMetaData(Reader& in) {
  auto md = std::make_unique<avtDatabaseMetaData>();
  // Count runs once, in the loop's initializer; calling it in the condition would consume further
  // bytes on each pass.
  for (std::size_t i = in.Count(); i > 0; --i) {
    const std::string name = in.Text();
    int values[7];
    for (int& value : values)
      value = in.Small();
    md->Add(std::make_unique<avtMeshMetaData>(name, values[0], values[1], values[2], values[3],
                                              values[4], values[5],
                                              static_cast<avtMeshType>(values[6]))
                .release());
  }
  for (std::size_t i = in.Count(); i > 0; --i) {
    const std::vector<std::string> texts = in.Texts();
    // A list with too few texts makes at throw std::out_of_range instead of reading past its end.
    auto scalar = std::make_unique<avtScalarMetaData>(texts.at(0), texts.at(1),
                                                      static_cast<avtCentering>(in.Small()));
    scalar->units = texts.at(2);
    scalar->hasUnits = in.Int() != 0;
    md->Add(scalar.release());
  }
  for (std::size_t i = in.Count(); i > 0; --i) {
    const std::vector<std::string> texts = in.Texts();
    // Read in a statement of its own: the dimension is read inside the call below, and the order
    // in which a call's arguments are evaluated is not fixed.
    const auto centering = static_cast<avtCentering>(in.Small());
    auto vector =
        std::make_unique<avtVectorMetaData>(texts.at(0), texts.at(1), centering, in.Small());
    vector->units = texts.at(2);
    vector->hasUnits = in.Int() != 0;
    md->Add(vector.release());
  }
  for (std::size_t i = in.Count(); i > 0; --i) {
    const std::vector<std::string> texts = in.Texts();
    auto curve = std::make_unique<avtCurveMetaData>();
    curve->name = texts.at(0);
    curve->units = texts.at(1);
    curve->hasUnits = in.Int() != 0;
    md->Add(curve.release());
  }
  md->SetDatabaseComment(in.Text());
  return md;
}
} // namespace

std::string ReportCodec::Encode(const FileReport& report) {
  Writer out;
  out.Text(report.file);
  out.OptionalInt(report.timestep);
  out.OptionalInt(report.block);
  // The flag keeps a report without metadata, as a failed read leaves it, distinct from one whose
  // metadata is empty.
  out.Int(report.metadata ? 1 : 0);
  if (report.metadata)
    EncodeMetaData(out, *report.metadata);
  // The four lists have the same type, so swapping two of them here but not in Decode would go
  // unnoticed by Reader's checks.
  for (const std::vector<std::string>* texts :
       {&report.warnings, &report.errors, &report.notes, &report.written})
    out.Texts(*texts);
  out.Int(static_cast<std::int64_t>(report.grids.size()));
  for (const FileReport::Grid& grid : report.grids)
    out.Texts({grid.name, grid.path});
  out.Int(static_cast<std::int64_t>(report.tables.size()));
  for (const FileReport::Table& table : report.tables) {
    out.Text(table.name);
    // Widened to one type so that the braces form a single list; Decode narrows the HDU and the
    // column count again.
    for (std::int64_t value : {std::int64_t{table.hdu}, table.rows, std::int64_t{table.columns}})
      out.Int(value);
  }
  // A member of a local object is not moved implicitly on return, so the move is spelled out to
  // avoid a copy.
  return std::move(out.bytes);
}

FileReport ReportCodec::Decode(const std::string& bytes) {
  Reader in(bytes);
  FileReport report;
  report.file = in.Text();
  report.timestep = in.OptionalInt();
  report.block = in.OptionalInt();
  // When the flag is 0 the metadata pointer stays null and no metadata bytes follow.
  if (in.Int() != 0)
    report.metadata = DecodeMetaData(in);
  for (std::vector<std::string>* texts :
       {&report.warnings, &report.errors, &report.notes, &report.written})
    *texts = in.Texts();
  for (std::size_t i = in.Count(); i > 0; --i) {
    const std::vector<std::string> texts = in.Texts();
    report.grids.push_back({texts.at(0), texts.at(1)});
  }
  for (std::size_t i = in.Count(); i > 0; --i) {
    FileReport::Table table;
    table.name = in.Text();
    table.hdu = in.Small();
    // Read with Int, not Small, so row counts beyond the range of int survive.
    table.rows = in.Int();
    table.columns = in.Small();
    report.tables.push_back(std::move(table));
  }
  // Must come after the last field, as it demands that every byte has been used.
  in.End();
  return report;
}

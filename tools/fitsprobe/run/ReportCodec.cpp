/*
 * Flattens a FileReport into one byte string and rebuilds it from that string. Writer appends
 * 8-byte integers and length-prefixed texts; Reader walks the same bytes with a position that
 * moves past each value, and throws std::runtime_error when a value cannot fit. The bytes carry no
 * field names or tags, so a field is known only by its place: Encode and Decode, like
 * EncodeMetaData and DecodeMetaData, must handle the same fields in the same order, and a change
 * to one needs the same change in the other.
 */
#include "ReportCodec.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {
class Writer {
public:
  void Int(std::int64_t value) {
    // The integer goes out in the machine's own byte order, so the writing and the reading process
    // must agree on it.
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void Text(const std::string& text) {
    // The length comes first, so a text may hold zero bytes or line breaks: "abc" takes 11 bytes,
    // 8 for the length 3 and 3 for its letters.
    Int(static_cast<std::int64_t>(text.size()));
    bytes += text;
  }
  void Texts(const std::vector<std::string>& texts) {
    Int(static_cast<std::int64_t>(texts.size()));
    for (const std::string& text : texts)
      Text(text);
  }
  void OptionalInt(const std::optional<int>& value) {
    Int(value ? 1 : 0);
    if (value)
      Int(*value);
  }
  std::string bytes;
};

// Keeps a reference to the bytes, so the string must outlive the reader. The position never passes
// the end, because Int and Text call Need before they move it.
class Reader {
public:
  explicit Reader(const std::string& bytes) : bytes(bytes) {}
  std::int64_t Int() {
    std::int64_t value = 0;
    Need(sizeof value);
    std::memcpy(&value, bytes.data() + at, sizeof value);
    at += sizeof value;
    return value;
  }
  int Small() {
    const std::int64_t value = Int();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
      throw std::runtime_error("A report holds a number beyond an int.");
    return static_cast<int>(value);
  }
  bool Flag() {
    const std::int64_t value = Int();
    if (value != 0 && value != 1)
      throw std::runtime_error("A report holds a flag that is neither 0 nor 1.");
    return value == 1;
  }
  // A host enumeration, whose values run from 0 to last.
  template <typename Enum>
  Enum Member(Enum last) {
    const std::int64_t value = Int();
    if (value < 0 || value > static_cast<std::int64_t>(last))
      throw std::runtime_error("A report holds an unknown kind of record.");
    return static_cast<Enum>(value);
  }
  std::string Text() {
    const std::int64_t size = Int();
    if (size < 0)
      throw std::runtime_error("A report holds a negative length.");
    // Need runs before the casts below, so the size is known to fit in a std::size_t and substr
    // cannot return a shortened text.
    Need(static_cast<std::uint64_t>(size));
    std::string text = bytes.substr(at, static_cast<std::size_t>(size));
    at += static_cast<std::size_t>(size);
    return text;
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts(Count());
    for (std::string& text : texts)
      text = Text();
    return texts;
  }
  // A record's texts, which are always `count` of them.
  std::vector<std::string> Texts(std::size_t count) {
    // Callers index the result by fixed positions, so a wrong number of texts has to stop here.
    std::vector<std::string> texts = Texts();
    if (texts.size() != count)
      throw std::runtime_error("A report holds a record with " + std::to_string(texts.size()) +
                               " texts for " + std::to_string(count) + ".");
    return texts;
  }
  std::optional<int> OptionalInt() {
    if (!Flag())
      return std::nullopt;
    return Small();
  }
  // Every item takes at least one number's bytes, which keeps a bad count from allocating.
  std::size_t Count() {
    const std::int64_t count = Int();
    // Dividing the bytes left avoids the overflow that multiplying the count could bring. With 20
    // bytes left, 20 / 8 gives 2, so a count of 2 passes and 3 throws.
    if (count < 0 || static_cast<std::uint64_t>(count) > (bytes.size() - at) / sizeof count)
      throw std::runtime_error("A report holds a count beyond its size.");
    return static_cast<std::size_t>(count);
  }
  void End() const {
    if (at != bytes.size())
      throw std::runtime_error("A report has bytes after its end.");
  }

private:
  void Need(std::uint64_t size) const {
    // Compared by subtraction, since at + size could wrap for a huge size; at is at most
    // bytes.size(), so the difference cannot.
    if (size > bytes.size() - at)
      throw std::runtime_error("A report ends early.");
  }
  const std::string& bytes;
  std::size_t at = 0;
};

void EncodeMetaData(Writer& out, const avtDatabaseMetaData& md) {
  out.Int(md.GetNumMeshes());
  for (int i = 0; i < md.GetNumMeshes(); ++i) {
    const avtMeshMetaData& mesh = md.GetMeshes(i);
    out.Text(mesh.name);
    // DecodeMetaData passes the first six to the mesh constructor in this order and range-checks
    // the seventh as an avtMeshType.
    for (int value :
         {mesh.numBlocks, mesh.blockOrigin, mesh.cellOrigin, mesh.groupOrigin,
          mesh.spatialDimension, mesh.topologicalDimension, static_cast<int>(mesh.meshType)})
      out.Int(value);
    out.Texts({mesh.xLabel, mesh.yLabel, mesh.zLabel, mesh.xUnits, mesh.yUnits, mesh.zUnits});
  }
  out.Int(md.GetNumScalars());
  for (int i = 0; i < md.GetNumScalars(); ++i) {
    const avtScalarMetaData& scalar = md.GetScalars(i);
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
    const avtCurveMetaData& curve = md.GetCurves(i);
    out.Texts({curve.name, curve.units, curve.xLabel, curve.xUnits});
    out.Int(curve.hasUnits);
  }
  out.Text(md.GetDatabaseComment());
}

std::unique_ptr<avtDatabaseMetaData> DecodeMetaData(Reader& in) {
  auto md = std::make_unique<avtDatabaseMetaData>();
  for (std::size_t i = in.Count(); i > 0; --i) {
    const std::string name = in.Text();
    int values[6];
    for (int& value : values)
      value = in.Small();
    const avtMeshType type = in.Member(AVT_UNKNOWN_MESH);
    // The unique_ptr frees the mesh if reading its axis texts throws; release() gives it up only
    // when Add receives the finished mesh.
    auto mesh = std::make_unique<avtMeshMetaData>(name, values[0], values[1], values[2], values[3],
                                                  values[4], values[5], type);
    const std::vector<std::string> axes = in.Texts(6);
    mesh->xLabel = axes[0];
    mesh->yLabel = axes[1];
    mesh->zLabel = axes[2];
    mesh->xUnits = axes[3];
    mesh->yUnits = axes[4];
    mesh->zUnits = axes[5];
    md->Add(mesh.release());
  }
  for (std::size_t i = in.Count(); i > 0; --i) {
    const std::vector<std::string> texts = in.Texts(3);
    auto scalar =
        std::make_unique<avtScalarMetaData>(texts[0], texts[1], in.Member(AVT_UNKNOWN_CENT));
    scalar->units = texts[2];
    scalar->hasUnits = in.Flag();
    md->Add(scalar.release());
  }
  for (std::size_t i = in.Count(); i > 0; --i) {
    const std::vector<std::string> texts = in.Texts(3);
    // Read in its own statement: C++ does not fix the order in which a call's arguments are
    // evaluated, so two reads inside the call below could swap the centering and the dimension.
    const avtCentering centering = in.Member(AVT_UNKNOWN_CENT);
    auto vector = std::make_unique<avtVectorMetaData>(texts[0], texts[1], centering, in.Small());
    vector->units = texts[2];
    vector->hasUnits = in.Flag();
    md->Add(vector.release());
  }
  for (std::size_t i = in.Count(); i > 0; --i) {
    const std::vector<std::string> texts = in.Texts(4);
    auto curve = std::make_unique<avtCurveMetaData>();
    curve->name = texts[0];
    curve->units = texts[1];
    curve->xLabel = texts[2];
    curve->xUnits = texts[3];
    curve->hasUnits = in.Flag();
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
  out.Int(report.metadata ? 1 : 0);
  if (report.metadata)
    EncodeMetaData(out, *report.metadata);
  for (const std::vector<std::string>* texts :
       {&report.warnings, &report.errors, &report.notes, &report.shapes, &report.written})
    out.Texts(*texts);
  out.Int(static_cast<std::int64_t>(report.grids.size()));
  for (const FileReport::Grid& grid : report.grids) {
    out.Texts({grid.name, grid.path, grid.label});
    out.Texts(grid.pieces);
    // A grid without a piece ends with this 0, and Decode reads nothing more for it.
    out.Int(grid.piece ? 1 : 0);
    if (!grid.piece)
      continue;
    out.Int(grid.piece->index);
    out.Int(grid.piece->count);
    for (const std::array<int, 6>* extent : {&grid.piece->extent, &grid.piece->whole})
      for (int value : *extent)
        out.Int(value);
    out.Int(grid.piece->frame ? 1 : 0);
    if (grid.piece->frame)
      for (double value : *grid.piece->frame) {
        // The double travels as its bit pattern, not as a converted number, so fractions,
        // infinities and NaN keep their bits: 1.0 goes out as 0x3FF0000000000000.
        std::int64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        out.Int(bits);
      }
    out.Texts({grid.piece->partition, grid.piece->layout});
  }
  out.Int(static_cast<std::int64_t>(report.tables.size()));
  for (const FileReport::Table& table : report.tables) {
    out.Text(table.name);
    // All three go out as 64 bits, but Decode narrows hdu and columns back to int and keeps rows
    // at full width.
    for (std::int64_t value : {std::int64_t{table.hdu}, table.rows, std::int64_t{table.columns}})
      out.Int(value);
  }
  // bytes is a member of out, so a plain return would copy it.
  return std::move(out.bytes);
}

// Fills a local report, so an exception part way leaves the caller with no half-read result.
FileReport ReportCodec::Decode(const std::string& bytes) {
  Reader in(bytes);
  FileReport report;
  report.file = in.Text();
  report.timestep = in.OptionalInt();
  report.block = in.OptionalInt();
  if (in.Flag())
    report.metadata = DecodeMetaData(in);
  for (std::vector<std::string>* texts :
       {&report.warnings, &report.errors, &report.notes, &report.shapes, &report.written})
    *texts = in.Texts();
  for (std::size_t i = in.Count(); i > 0; --i) {
    const std::vector<std::string> texts = in.Texts(3);
    // The pieces directly follow the three texts in the bytes, so they are read here, before the
    // flag that tells whether a piece record comes.
    FileReport::Grid grid{texts[0], texts[1], texts[2], std::nullopt, in.Texts()};
    if (in.Flag()) {
      FileReport::Piece piece;
      piece.index = in.Small();
      piece.count = in.Small();
      for (std::array<int, 6>* extent : {&piece.extent, &piece.whole})
        for (int& value : *extent)
          value = in.Small();
      if (in.Flag()) {
        std::array<double, 6> frame{};
        for (double& value : frame) {
          const std::int64_t bits = in.Int();
          std::memcpy(&value, &bits, sizeof value);
        }
        piece.frame = frame;
      }
      const std::vector<std::string> files = in.Texts(2);
      piece.partition = files[0];
      piece.layout = files[1];
      grid.piece = std::move(piece);
    }
    report.grids.push_back(std::move(grid));
  }
  for (std::size_t i = in.Count(); i > 0; --i) {
    FileReport::Table table;
    table.name = in.Text();
    table.hdu = in.Small();
    table.rows = in.Int();
    table.columns = in.Small();
    report.tables.push_back(std::move(table));
  }
  // Left-over bytes mean that the two sides disagree on the layout, even when every field was
  // readable.
  in.End();
  return report;
}

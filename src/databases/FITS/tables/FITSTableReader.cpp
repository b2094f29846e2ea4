/*
 * Serves the columns of FITS tables as curves over the row number, the rows of catalogs as point
 * meshes and the entries of HEALPix maps as meshes of quadrilaterals, with their columns as
 * scalars. Scan adds one HDU's table at a time; Publish then settles names and celestial systems
 * and fills the lookups that GetMesh and GetVar go by, so it has to run between the two. The sky
 * meshes share one frame, which `world` keeps. The rows or entries that a mesh keeps are
 * remembered as runs in its table, and variables are cut by the same runs so that values and mesh
 * stay in step.
 */
#include "FITSTableReader.h"

#include "CelestialConversion.h"
#include "FITSSkyFrame.h"
#include "FITSWorldCoordinates.h"
#include "HealpixMap.h"
#include "HostExceptions.h"
#include "HugePageStorage.h"
#include "MemoryRefusal.h"
#include "SkySphere.h"

#include <DebugStream.h>
#include <InvalidVariableException.h>
#include <avtCallback.h>
#include <avtDatabaseMetaData.h>
#include <vtkTolmarUtility.h>

// CFITSIO's raw reads and card converters; its internal header lacks C linkage.
extern "C" {
#include <fitsio2.h>
}

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkFieldData.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkRectilinearGrid.h>
#include <vtkSMPTools.h>
#include <vtkStringArray.h>
#include <vtkTypeInt32Array.h>
#include <vtkTypeInt64Array.h>
#include <vtkUnstructuredGrid.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <set>

namespace {

const char* const scanPrefix = "FITSTableReader::Scan: ";
const char* const publishPrefix = "FITSTableReader::Publish: ";

// Rows of positions converted by one task of the pool at a time.
const vtkIdType convertGrain = 65536;

// Positions of `system` into the frame's system, in place, on VTK's pool;
// CheckCatalogSystems kept only catalogs that convert.
void IntoFrameSystem(const std::string& system, const FITSSkyFrame& frame, double* lon, double* lat,
                     std::int64_t rows) {
  // Without a conversion the positions stay as they are, which is right for a catalog already in
  // the frame's system.
  const std::optional<CelestialConversion> conversion =
      CelestialConversion::Between(system, frame.CelestialSystem());
  if (!conversion)
    return;
  vtkSMPTools::For(0, rows, convertGrain, [&](vtkIdType begin, vtkIdType end) {
    for (vtkIdType i = begin; i < end; ++i)
      conversion->Convert(lon[i], lat[i]);
  });
}

// What the scan takes of a table's header, in one pass over its bytes:
// CFITSIO's keyword lookups search the header anew each time, and even one
// pass through its card reader costs as much as the walk itself.
struct TableKeywords {
  std::string extName, extVer;
  // By column number; empty where the header has none.
  std::vector<std::string> names, units;
  // The cards' texts as they stand; HealpixMap judges what they mean.
  HealpixMap::Keywords healpix;
};

// The value of an 80-character card as text: a string without its quotes
// and trailing blanks, '' as one quote (as CFITSIO's ffc2s has it), or the
// value's token as it stands.
std::string CardValue(const char* card) {
  // The value begins after the eight characters of the keyword and the "= " that follows it.
  size_t at = 10;
  while (at < 80 && card[at] == ' ')
    ++at;
  std::string text;
  // A quote within a string is written twice: 'it''s  ' gives it's, without the trailing blanks.
  if (at < 80 && card[at] == '\'') {
    for (++at; at < 80; ++at) {
      // A quote ends the string unless another follows it on the card; the bound is tested first
      // so that the last column does not look past the card.
      if (card[at] == '\'' && (at + 1 >= 80 || card[at + 1] != '\''))
        break;
      // Skips the first quote of a doubled pair, so the second is the one appended.
      if (card[at] == '\'')
        ++at;
      text += card[at];
    }
    // For a string of blanks alone the search gives npos, and npos + 1 wraps to 0, which erases
    // the whole text.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  // The value ends at a blank or at the slash of a comment, so "3 / version" gives "3".
  while (at < 80 && card[at] != ' ' && card[at] != '/')
    text += card[at++];
  return text;
}

// The column number of a TTYPEn or TUNITn keyword after its stem; 0 when it is none.
int ColumnNumber(const std::string& key, size_t stem, int columns) {
  // With a stem of 5, a keyword of at most 8 characters leaves three digits, so n stays below 1000
  // and cannot overflow. "TTYPE" alone has no number and gives 0.
  if (key.size() <= stem || key.size() > 8)
    return 0;
  int n = 0;
  for (size_t i = stem; i < key.size(); ++i) {
    if (key[i] < '0' || key[i] > '9')
      return 0;
    n = n * 10 + (key[i] - '0');
  }
  // The upper bound keeps a card for a column that the table lacks from indexing past the names
  // and units.
  return n >= 1 && n <= columns ? n : 0;
}

// The header's bytes as the file holds them, read once; CFITSIO has read and
// checked them on the move to the HDU.
std::string HeaderBytes(fitsfile* handle) {
  LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
  int status = 0;
  std::string bytes;
  // An empty result stands for a failure; ReadKeywords then finds no cards and the table goes
  // without names and units.
  if (ffghadll(handle, &headStart, &dataStart, &dataEnd, &status) != 0 || dataStart <= headStart)
    return bytes;
  // Everything up to the data belongs to the header, including the padding behind the END card.
  bytes.resize(static_cast<size_t>(dataStart - headStart));
  // The mark lets ffcmrk drop the messages of a failed read from CFITSIO's error stack while older
  // ones stay.
  ffpmrk();
  if (ffmbyt(handle, headStart, REPORT_EOF, &status) != 0 ||
      ffgbyt(handle, static_cast<LONGLONG>(bytes.size()), &bytes[0], &status) != 0)
    bytes.clear();
  ffcmrk();
  return bytes;
}

// Walks the header's 80-byte cards once and sends each wanted value to its field by way of the
// pointer `into`.
TableKeywords ReadKeywords(fitsfile* handle, int columns) {
  TableKeywords keywords;
  // One place more than there are columns, so a column number from 1 is the index itself; place 0
  // stays empty.
  keywords.names.resize(static_cast<size_t>(columns) + 1);
  keywords.units.resize(static_cast<size_t>(columns) + 1);
  const std::string header = HeaderBytes(handle);
  // A last piece shorter than a card is not read.
  for (size_t at = 0; at + 80 <= header.size(); at += 80) {
    const char* record = header.data() + at;
    if (std::memcmp(record, "END     ", 8) == 0)
      break;
    // Only EXTNAME, EXTVER, TTYPEn and TUNITn matter here, and the cards of
    // a HEALPix map.
    if (record[8] != '=' || !std::memchr("ETPONIC", record[0], 7) ||
        (record[0] == 'T' && record[1] != 'T' && record[1] != 'U'))
      continue;
    // Keywords are padded with blanks to eight characters; "NSIDE   " has to become "NSIDE" before
    // it is compared.
    std::string key(record, 8);
    key.erase(key.find_last_not_of(' ') + 1);
    // Stays null for a card that passed the quick test above but is not wanted. NAXIS2, for one,
    // has five letters and a valid number like TTYPE2, and falls through to the null at the end of
    // the chain.
    std::string* into = nullptr;
    if (key == "EXTNAME")
      into = &keywords.extName;
    else if (key == "EXTVER")
      into = &keywords.extVer;
    else if (key == "PIXTYPE")
      into = &keywords.healpix.pixType;
    else if (key == "ORDERING")
      into = &keywords.healpix.ordering;
    else if (key == "NSIDE")
      into = &keywords.healpix.nside;
    else if (key == "INDXSCHM")
      into = &keywords.healpix.indexScheme;
    else if (key == "COORDSYS")
      into = &keywords.healpix.coordSys;
    else if (const int n = ColumnNumber(key, 5, columns))
      into = key.compare(0, 5, "TTYPE") == 0   ? &keywords.names[static_cast<size_t>(n)]
             : key.compare(0, 5, "TUNIT") == 0 ? &keywords.units[static_cast<size_t>(n)]
                                               : nullptr;
    // The first card of a keyword counts, as for CFITSIO's lookups.
    if (into && into->empty())
      *into = CardValue(record);
  }
  return keywords;
}

// What a column holds that is not read as curves; empty when it is read.
std::string WhySkipped(int typecode, LONGLONG repeat) {
  // CFITSIO gives variable-length columns the negative of their element's type code, so this test
  // comes before the switch, which knows the positive codes.
  if (typecode < 0)
    return "variable-length arrays";
  switch (typecode) {
  case TSTRING:
    return "text";
  case TBIT:
    return "bits";
  case TCOMPLEX:
  case TDBLCOMPLEX:
    return "complex numbers";
  default:
    break;
  }
  // FITS allows a column of repeat 0, which takes no bytes and has nothing to draw.
  if (repeat < 1)
    return "no elements";
  // Up to four elements become a curve each. A longer vector may still belong to a HEALPix map,
  // which PublishTable asks about before it warns.
  if (repeat > 4)
    return "vectors of " + std::to_string(repeat);
  return "";
}

// Printable ASCII without the host's menu separator, trimmed; `fallback`
// when nothing is left.
std::string SafeName(const std::string& text, const std::string& fallback) {
  std::string name = text;
  // Keeps the characters from blank to '~' except '/', so "flux/err" becomes "flux_err". Bytes
  // above 0x7F are replaced whether char is signed or not.
  for (char& c : name)
    c = c > ' ' - 1 && c < 0x7f && c != '/' ? c : '_';
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos)
    return fallback;
  return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The names a column's curves take: its own, or one per element of a vector.
std::vector<std::string> ElementNames(const std::string& name, std::int64_t elements) {
  // A vector `x` of three gives x[0], x[1] and x[2], spelled as PublishTable spells its curves, so
  // that MakeUnique compares the names that will be in use.
  if (elements <= 1)
    return {name};
  std::vector<std::string> names;
  for (std::int64_t k = 0; k < elements; ++k)
    names.push_back(name + "[" + std::to_string(k) + "]");
  return names;
}

// Column names are one name whatever their case, as in FITS, and so are the
// element names of vectors: `x[0]` of a vector `x` is a column `x[0]` too.
// Every column with a name that recurs gets its position appended until none does.
void MakeUnique(std::vector<std::string>& names, const std::vector<int>& positions,
                const std::vector<std::int64_t>& elements) {
  // One renaming can cause another clash, hence the rounds; their number is bounded so that the
  // loop ends for whatever names a file has.
  for (size_t round = 0; round <= names.size(); ++round) {
    std::vector<std::pair<std::string, size_t>> published;
    for (size_t i = 0; i < names.size(); ++i)
      for (const std::string& name : ElementNames(names[i], elements[i]))
        published.emplace_back(Lower(name), i);
    // Sorting puts equal names side by side, so comparing neighbours finds each clash.
    std::sort(published.begin(), published.end());
    std::vector<bool> recurs(names.size(), false);
    bool any = false;
    for (size_t j = 1; j < published.size(); ++j)
      if (published[j].first == published[j - 1].first) {
        // Both owners are marked, not just the later one, so no column keeps the bare name and
        // passes for the other.
        recurs[published[j].second] = recurs[published[j - 1].second] = true;
        any = true;
      }
    // Most tables name every column once; they are done after one look.
    if (!any)
      return;
    // Columns 1 to 3 named a, a and a_2 become a_1, a_2 and a_2 in the first round; the second
    // round finds the new clash and makes them a_1, a_2_2 and a_2_3.
    for (size_t i = 0; i < names.size(); ++i)
      if (recurs[i])
        names[i] += "_" + std::to_string(positions[i]);
  }
}

// Prints the status and CFITSIO's pending messages to stderr before throwing, as the exception
// carries just the variable's name.
[[noreturn]] void Refuse(int status, const std::string& name) {
  ffrprt(stderr, status);
  FITS_THROW(InvalidVariableException, name.c_str());
}

// Moves the values of the rows in `runs` to the front, in order; returns how many.
template <typename T>
std::int64_t Compact(T* values, int components,
                     const std::vector<std::pair<std::int64_t, std::int64_t>>& runs) {
  // The runs have to be ascending and disjoint, as RunsOf makes them; then the target never passes
  // the source and no value is overwritten before it has moved. Runs {2, 5} and {7, 8} put rows 2,
  // 3, 4 and 7 at 0 to 3 and return 4.
  std::int64_t kept = 0;
  for (const auto& run : runs) {
    const std::int64_t length = run.second - run.first;
    // A run already at its place is not moved, so an array of which nothing was left out costs no
    // copy. The others may overlap their target, hence memmove.
    if (kept != run.first)
      std::memmove(values + kept * components, values + run.first * components,
                   static_cast<size_t>(length * components) * sizeof(T));
    kept += length;
  }
  return kept;
}

// The runs of rows that `placed` marks.
std::vector<std::pair<std::int64_t, std::int64_t>> RunsOf(const unsigned char* placed,
                                                          std::int64_t rows) {
  // Searches in turn for the next 1 and the next 0 after it, so the marks have to be exactly 0 or
  // 1. The marks 0 1 1 0 1 give the runs {1, 3} and {4, 5}, each end being one past its last row.
  std::vector<std::pair<std::int64_t, std::int64_t>> runs;
  for (std::int64_t row = 0; row < rows;) {
    const unsigned char* start = static_cast<const unsigned char*>(
        std::memchr(placed + row, 1, static_cast<size_t>(rows - row)));
    if (!start)
      break;
    const std::int64_t first = start - placed;
    const unsigned char* stop = static_cast<const unsigned char*>(
        std::memchr(placed + first, 0, static_cast<size_t>(rows - first)));
    // Without a further 0 the run reaches to the last row, and the loop ends.
    row = stop ? stop - placed : rows;
    runs.emplace_back(first, row);
  }
  return runs;
}

// One vertex per point, as host point meshes have; 32-bit storage where it
// holds the count, which halves the cells' memory.
template <typename IdArray>
vtkSmartPointer<vtkCellArray> VerticesOf(std::int64_t count) {
  // Cell i has the one point i, so both arrays count upwards; three points need the offsets 0 1 2
  // 3 and the connectivity 0 1 2.
  vtkNew<IdArray> offsets, connectivity;
  offsets->SetNumberOfValues(count + 1);
  connectivity->SetNumberOfValues(count);
  auto* offset = offsets->GetPointer(0);
  auto* point = connectivity->GetPointer(0);
  // The range has one step more than there are points, for the closing offset; the test on `i`
  // keeps that step out of the shorter connectivity.
  vtkSMPTools::For(0, count + 1, 65536, [&](vtkIdType begin, vtkIdType end) {
    for (vtkIdType i = begin; i < end; ++i) {
      offset[i] = static_cast<typename IdArray::ValueType>(i);
      if (i < count)
        point[i] = static_cast<typename IdArray::ValueType>(i);
    }
  });
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  cells->SetData(offsets, connectivity);
  return cells;
}

vtkSmartPointer<vtkCellArray> Vertices(std::int64_t count) {
  // The largest number stored is the closing offset, which equals the count itself.
  if (count < std::numeric_limits<std::int32_t>::max())
    return VerticesOf<vtkTypeInt32Array>(count);
  return VerticesOf<vtkTypeInt64Array>(count);
}

// A catalog on the sphere: points in space, each a direction in `system`.
void LabelOnSphere(avtMeshMetaData& mesh, const std::string& system) {
  // PublishCatalog creates its mesh with two dimensions, so the third is declared here together
  // with its label.
  mesh.spatialDimension = 3;
  std::string* labels[3] = {&mesh.xLabel, &mesh.yLabel, &mesh.zLabel};
  std::string* units[3] = {&mesh.xUnits, &mesh.yUnits, &mesh.zUnits};
  for (int o = 0; o < 3; ++o) {
    *labels[o] = SkySphere::AxisLabel(o, system);
    *units[o] = "radius 1";
  }
}

} // namespace

FITSTableReader::FITSTableReader(const std::string& path, float undefinedValue,
                                 FITSWorldCoordinates& world, bool skyOnSphere)
    : path(path), undefinedValue(undefinedValue), world(world), skyOnSphere(skyOnSphere) {}

// The lookups by name hold indices into `tables`, so they have to go together with it. The runs of
// placed rows and entries go with their tables.
void FITSTableReader::Clear() {
  tables.clear();
  curves.clear();
  catalogs.clear();
  pointVariables.clear();
  maps.clear();
  zoneVariables.clear();
}

// Expects `handle` to stand at the table's HDU. A failure is reported on stderr and not thrown,
// and leaves `tables` as it was, so the other HDUs of the file can still be scanned.
void FITSTableReader::Scan(fitsfile* handle, int hdu) {
  Table table;
  table.hdu = hdu;
  int status = 0, columnCount = 0;
  LONGLONG rows = 0;
  if (ffgnrwll(handle, &rows, &status) != 0 || ffgncl(handle, &columnCount, &status) != 0) {
    ffrprt(stderr, status);
    return;
  }
  const TableKeywords keywords = ReadKeywords(handle, columnCount);
  table.columns.reserve(static_cast<size_t>(std::max(columnCount, 0)));
  table.extName = keywords.extName;
  // Without an EXTVER the member keeps its initial value. strtol turns a text that does not start
  // with a number into 0.
  if (!keywords.extVer.empty())
    table.extVer = std::strtol(keywords.extVer.c_str(), nullptr, 10);
  table.rows = rows;
  for (int n = 1; n <= columnCount; ++n) {
    Column column;
    LONGLONG repeat = 0, width = 0;
    if (ffgtclll(handle, n, &column.layout.typecode, &repeat, &width, &status) != 0) {
      ffrprt(stderr, status);
      return;
    }
    // The layout keeps the number from 1, which is one more than the column's index in
    // `table.columns`.
    column.layout.number = n;
    column.layout.repeat = repeat;
    column.name = keywords.names[static_cast<size_t>(n)];
    column.units = keywords.units[static_cast<size_t>(n)];
    column.skipped = WhySkipped(column.layout.typecode, repeat);
    table.columns.push_back(std::move(column));
  }
  // A table that declares itself a HEALPix map is not searched for positions as well, even when
  // Describe then finds it unusable and says why in notMap.
  if (HealpixMap::Declared(keywords.healpix)) {
    std::vector<HealpixMap::Column> described;
    for (const Column& column : table.columns)
      described.push_back({column.name, column.layout.typecode, column.layout.repeat});
    table.map =
        HealpixMap::Describe(keywords.healpix, rows, described, table.notMap, table.mapWarning);
  } else if (world.Enabled()) {
    // The descriptions keep the order of the columns, so column n is at n - 1 as Find expects.
    // Logical columns can be curves but not positions, hence the extra test.
    std::vector<CatalogColumns::Column> described;
    for (const Column& column : table.columns)
      described.push_back({column.name, column.units,
                           column.skipped.empty() && column.layout.repeat == 1 &&
                               column.layout.typecode != TLOGICAL});
    table.catalog = CatalogColumns::Find(handle, described, table.notCatalog);
  }
  if (debug4_real)
    debug4_real << scanPrefix << "HDU " << hdu << " holds a table of " << rows << " rows and "
                << columnCount << " columns" << std::endl;
  tables.push_back(std::move(table));
}

// With a null `md` the lookups are filled all the same, and no metadata is added and no warning
// given. The names come first because the lookups are keyed by them, and the systems next because
// that step may take a table's catalog or map away.
void FITSTableReader::Publish(avtDatabaseMetaData* md,
                              const std::function<bool(const std::string&)>& taken) {
  NameTables(taken);
  CheckCatalogSystems();
  for (size_t t = 0; t < tables.size(); ++t) {
    // An empty table publishes nothing, though it has taken part in the naming.
    if (tables[t].rows == 0)
      continue;
    const std::vector<std::string> names = ColumnNames(tables[t]);
    PublishTable(md, t, names);
    PublishCatalog(md, t, names);
    PublishMap(md, t, names);
  }
}

// Every catalog goes into the database's one frame: the images' frame, or
// one about the sky reference, or else one about the first catalog's rows.
// Catalogs of another system than that frame's are converted into it; those
// that cannot be (the Sun's and the planets' frames) stay tables.
void FITSTableReader::CheckCatalogSystems() {
  std::string system;
  // A frame that is already known decides the system; otherwise `system` stays empty until the
  // first map or catalog with rows fills it.
  if (const std::optional<FITSSkyFrame> known = world.KnownFrame())
    system = known->CelestialSystem();
  for (Table& table : tables) {
    if (table.map && table.rows > 0) {
      if (system.empty())
        system = table.map->System();
      KeepMapInFrame(table, system);
      continue;
    }
    if (!table.catalog || table.rows == 0)
      continue;
    if (system.empty())
      system = table.catalog->System();
    // Equal systems need no conversion, so the conversion is asked for just when the names differ.
    // With an equatorial frame a galactic catalog is kept if Between can convert it.
    if (table.catalog->System() != system &&
        !CelestialConversion::Between(table.catalog->System(), system)) {
      // The text quotes the catalog's system, so it has to be made before the reset.
      // PublishCatalog shows it as a warning.
      table.notCatalog = "its " + table.catalog->System() +
                         " positions are not converted into the " + system + " frame";
      table.catalog.reset();
    }
  }
}

// EXTNAME, else "table" and the HDU number; a name that recurs takes its
// EXTVER, and one that still recurs or that an image took takes its HDU number.
void FITSTableReader::NameTables(const std::function<bool(const std::string&)>& taken) {
  // The counts have to be complete before the first name changes, hence separate passes. Two
  // tables SRC with EXTVER 1 and 2 become SRC_1 and SRC_2; if both have EXTVER 1, they become
  // SRC_1 twice and the last pass makes them SRC_hdu2 and SRC_hdu3, given those HDUs.
  std::map<std::string, int> uses;
  for (Table& table : tables)
    ++uses[table.name = SafeName(table.extName, "table" + std::to_string(table.hdu))];
  // Counted anew, because a versioned name can meet another table's plain one: SRC_1 may also be
  // an EXTNAME.
  std::map<std::string, int> versioned;
  for (Table& table : tables) {
    if (uses[table.name] > 1 && table.extVer >= 0)
      table.name += "_" + std::to_string(table.extVer);
    ++versioned[table.name];
  }
  // Starts again from EXTNAME, so the version is dropped and not followed by the HDU number.
  for (Table& table : tables)
    if (versioned[table.name] > 1 || taken(table.name))
      table.name = SafeName(table.extName, "table") + "_hdu" + std::to_string(table.hdu);
}

// Gives one name for each column, skipped ones included, so that names[c] belongs to
// table.columns[c] for all the callers.
std::vector<std::string> FITSTableReader::ColumnNames(const Table& table) const {
  std::vector<std::string> names;
  std::vector<int> positions;
  std::vector<std::int64_t> elements;
  for (const Column& column : table.columns) {
    positions.push_back(column.layout.number);
    names.push_back(SafeName(column.name, "col" + std::to_string(column.layout.number)));
    // A skipped column has no curves for its elements, so it claims just its own name; a long
    // vector is not spelled out element by element.
    elements.push_back(column.skipped.empty() ? column.layout.repeat : 1);
  }
  MakeUnique(names, positions, elements);
  return names;
}

void FITSTableReader::PublishTable(avtDatabaseMetaData* md, size_t t,
                                   const std::vector<std::string>& names) {
  const Table& table = tables[t];
  if (md && debug4_real)
    debug4_real << publishPrefix << "Table " << table.name << " of HDU " << table.hdu << " has "
                << table.rows << " rows and " << table.columns.size() << " columns" << std::endl;
  for (size_t c = 0; c < table.columns.size(); ++c) {
    const Column& column = table.columns[c];
    if (!column.skipped.empty()) {
      // A column that the map holds is read as a variable on its pixels, so a warning that it is
      // not read would be wrong.
      if (md && !(table.map && table.map->Holds(column.layout.number)))
        avtCallback::IssueWarning(("The table \"" + table.name + "\" (HDU " +
                                   std::to_string(table.hdu) + ") does not read its column \"" +
                                   names[c] + "\": it holds " + column.skipped + ".")
                                      .c_str());
      continue;
    }
    // Table names have no '/' of their own, as SafeName replaces it, so the first one in a curve's
    // name ends the table's part.
    const std::string stem = table.name + "/" + names[c];
    if (column.layout.repeat == 1) {
      AddCurve(md, stem, {t, c, 0});
      continue;
    }
    // A column `mag` of three elements in a table SRC gives the curves SRC/mag[0], SRC/mag[1] and
    // SRC/mag[2]; k tells ReadCurve which element to take.
    for (std::int64_t k = 0; k < column.layout.repeat; ++k)
      AddCurve(md, stem + "[" + std::to_string(k) + "]", {t, c, k});
  }
}

void FITSTableReader::PublishCatalog(avtDatabaseMetaData* md, size_t t,
                                     const std::vector<std::string>& names) {
  const Table& table = tables[t];
  const std::string about = " (HDU " + std::to_string(table.hdu) + ")";
  // A table without positions is passed over in silence; one whose positions cannot be used has a
  // reason, which is shown.
  if (!table.catalog) {
    if (md && !table.notCatalog.empty())
      avtCallback::IssueWarning(("The table \"" + table.name + "\"" + about +
                                 " has no point mesh: " + table.notCatalog + ".")
                                    .c_str());
    return;
  }
  // Registered even without metadata, since GetMesh finds the table by this entry.
  catalogs.emplace(table.name, t);
  if (md) {
    if (debug4_real)
      debug4_real << publishPrefix << "Adding a point mesh called " << table.name << " for HDU "
                  << table.hdu << std::endl;
    auto mesh = std::make_unique<avtMeshMetaData>(table.name, 1, 0, 0, 0, 2, 0, AVT_POINT_MESH);
    // PublishedFrame may fill `system` and still return no frame, when the frame is to be laid
    // about rows that have not been read yet. The labels then name plain directions.
    std::string system;
    const std::optional<FITSSkyFrame> known = PublishedFrame(system);
    // Tells the user of a conversion: a galactic catalog in an equatorial frame gets ", from
    // galactic" after its labels.
    const std::string from = !system.empty() && system != table.catalog->System()
                                 ? ", from " + table.catalog->System()
                                 : std::string();
    const std::string frame = known ? ", TAN about " + known->Description() + from : "";
    mesh->xLabel = (known ? known->XDirection() : "West") + frame;
    mesh->yLabel = (known ? known->YDirection() : "North") + frame;
    mesh->xUnits = mesh->yUnits = "deg";
    // On the sphere the labels and units set above for the plane are replaced.
    if (world.OnSphere()) {
      LabelOnSphere(*mesh, system.empty() ? table.catalog->System() : system);
      mesh->xUnits = mesh->yUnits = mesh->zUnits = "radius 1" + from;
    }
    md->Add(mesh.release());
  }
  for (size_t c = 0; c < table.columns.size(); ++c) {
    const Column& column = table.columns[c];
    // A point takes one value, so vectors are left out here; their elements remain curves.
    if (!column.skipped.empty() || column.layout.repeat != 1)
      continue;
    // The "/sky/" part keeps the scalar apart from the curve of the same column: SRC/sky/mag lies
    // on the points and SRC/mag over the rows.
    const std::string name = table.name + "/sky/" + names[c];
    pointVariables.emplace(name, PointVariable{t, c});
    if (!md)
      continue;
    AddScalar(*md, name, table, column, AVT_NODECENT);
  }
}

// Ties the scalar to the mesh by the table's name, so that name has to be final. Catalogs and maps
// both use it and differ in the centering.
void FITSTableReader::AddScalar(avtDatabaseMetaData& md, const std::string& name,
                                const Table& table, const Column& column,
                                avtCentering centering) const {
  if (debug4_real)
    debug4_real << publishPrefix << "Adding a scalar called " << name << " for HDU " << table.hdu
                << std::endl;
  auto scalar = std::make_unique<avtScalarMetaData>(name, table.name, centering);
  scalar->hasUnits = !column.units.empty();
  scalar->units = column.units;
  md.Add(scalar.release());
}

// The entry for GetMesh and GetVar is made before `md` is looked at, so curves can be read where
// no metadata is wanted. emplace keeps the first of two equal names, which is why MakeUnique has
// to come first.
void FITSTableReader::AddCurve(avtDatabaseMetaData* md, const std::string& name,
                               const Curve& curve) {
  curves.emplace(name, curve);
  if (!md)
    return;
  const int hdu = tables[curve.table].hdu;
  if (debug4_real)
    debug4_real << publishPrefix << "Adding a curve called " << name << " for HDU " << hdu
                << std::endl;
  const std::string& units = tables[curve.table].columns[curve.column].units;
  auto record = std::make_unique<avtCurveMetaData>();
  record->name = name;
  record->hasUnits = !units.empty();
  record->units = units;
  // X is the row number, a count without a unit.
  record->xLabel = "row";
  md->Add(record.release());
}

// Looks for a curve, then a catalog, then a map, and returns null for an unknown name. Curves have
// a '/' in their names and the meshes' table names have none, so the order hides nothing.
vtkSmartPointer<vtkDataSet> FITSTableReader::GetMesh(fitsfile* handle, const std::string& name) {
  const auto curve = curves.find(name);
  if (curve == curves.end()) {
    const auto catalog = catalogs.find(name);
    if (catalog != catalogs.end())
      return CatalogMesh(handle, name, catalog->second);
    const auto map = maps.find(name);
    return map == maps.end() ? nullptr : MapMesh(handle, name, map->second);
  }
  const auto values = ReadCurve(handle, name, curve->second);
  const vtkIdType rows = values->GetNumberOfTuples();
  // Row numbers past 2^24 are not all floats.
  const int type = rows > (vtkIdType{1} << 24) ? VTK_DOUBLE : VTK_FLOAT;
  // The cast to int holds because ReadCurve, through MoveToTable, has refused tables with more
  // rows than an int counts. With 2^24 + 1 rows, 16777217 would round to its neighbour as a float,
  // and two points would share one X.
  const auto grid = vtkSmartPointer<vtkRectilinearGrid>::Take(
      vtkTolmarUtility::Create1DRGrid(static_cast<int>(rows), type));
  vtkDataArray* x = grid->GetXCoordinates();
  // SetTuple1 does not check its index, so the length is checked before the loop writes.
  if (x->GetNumberOfTuples() != rows)
    FITS_THROW(InvalidVariableException, name.c_str());
  // FITS numbers rows from 1.
  for (vtkIdType i = 0; i < rows; ++i)
    x->SetTuple1(i, static_cast<double>(i + 1));
  // The values travel with the grid as its point scalars: a curve's Y over its X.
  grid->GetPointData()->SetScalars(values);
  return grid;
}

// Finds curves, then point variables, then zone variables; a name that none of them has gives
// null.
vtkSmartPointer<vtkFloatArray> FITSTableReader::GetVar(fitsfile* handle, const std::string& name) {
  const auto curve = curves.find(name);
  if (curve == curves.end()) {
    const auto variable = pointVariables.find(name);
    if (variable != pointVariables.end())
      return ReadPointVariable(handle, name, variable->second);
    const auto zones = zoneVariables.find(name);
    return zones == zoneVariables.end() ? nullptr : ReadMapVariable(handle, name, zones->second);
  }
  return ReadCurve(handle, name, curve->second);
}

vtkSmartPointer<vtkFloatArray> FITSTableReader::ReadCurve(fitsfile* handle, const std::string& name,
                                                          const Curve& curve) {
  const Table& table = tables[curve.table];
  // Goes before the memory request and the allocation, so that a header which declares more rows
  // than the file holds is refused as such and not as a lack of memory.
  MoveToTable(handle, name, table);
  MemoryRefusal::Require("GetVar", name, table.rows,
                         static_cast<std::uint64_t>(table.rows) * sizeof(float));
  const auto values = NewFloatArray(1, table.rows, name);
  TableColumnReader reader(handle);
  reader.SetUndefinedValue(undefinedValue);
  // `component` selects one element of each row, so one float a row comes back even from a vector
  // column.
  const int status = reader.Read(table.columns[curve.column].layout, curve.component, table.rows,
                                 values->GetPointer(0));
  if (status != 0)
    Refuse(status, name);
  return values;
}

// Moves to the table and refuses it when the file cannot hold its rows (it
// was cut, or its header declares more than it holds) or a VTK array could
// not index them.
void FITSTableReader::MoveToTable(fitsfile* handle, const std::string& name, const Table& table) {
  int status = 0, hduType = 0;
  // The handle may stand at another HDU, since Frame reads other tables through it; each read
  // therefore starts by moving.
  if (ffmahd(handle, table.hdu, &hduType, &status) != 0)
    Refuse(status, name);
  LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
  if (ffghadll(handle, &headStart, &dataStart, &dataEnd, &status) != 0)
    Refuse(status, name);
  // Both numbers come from the header, so their product may pass 64 bits: 100 bytes times 2^60
  // rows does. An overflow counts as more than the file holds. With data at byte 5760, 1000 rows
  // of 24 bytes end at 29760, which the file has to reach.
  std::int64_t bytes = 0, end = 0;
  if (__builtin_mul_overflow(static_cast<std::int64_t>(handle->Fptr->rowlength), table.rows,
                             &bytes) ||
      __builtin_add_overflow(bytes, static_cast<std::int64_t>(dataStart), &end) ||
      end > handle->Fptr->logfilesize) {
    // Put on CFITSIO's error stack so that Refuse prints it along with the status.
    ffpmsg("The table declares more data than the file holds.");
    Refuse(END_OF_FILE, name);
  }
  // After the file's own check: a header that declares 2^40 rows in a small
  // file is told so, not only refused.
  if (table.rows > std::numeric_limits<int>::max())
    FITS_THROW(InvalidVariableException, name.c_str());
}

vtkSmartPointer<vtkDataSet> FITSTableReader::CatalogMesh(fitsfile* handle, const std::string& name,
                                                         size_t t) {
  Table& table = tables[t];
  // Read before the frame is asked for, so that a frame to be laid about this catalog can use
  // these rows without reading them again.
  const Positions positions = ReadPositions(handle, name, t);
  // Has to come before IntoFrameSystem: Frame tells AboutPoints that the positions are in the
  // catalog's own system.
  const FITSSkyFrame* frame = Frame(handle, name, t, positions);
  const std::int64_t rows = table.rows;
  MemoryRefusal::Require("GetMesh", name, rows,
                         static_cast<std::uint64_t>(rows) * (3 * sizeof(double) + 9));
  // Huge pages are tried first, and an ordinary allocation follows when they are refused; the
  // tuple count then shows whether either gave all the rows.
  vtkNew<vtkDoubleArray> xyz;
  xyz->SetNumberOfComponents(3);
  if (!AllocateOnHugePages(xyz, rows))
    xyz->SetNumberOfTuples(rows);
  if (xyz->GetNumberOfTuples() != rows)
    FITS_THROW(InvalidVariableException, name.c_str());
  // The closing parentheses set all marks to 0, so when there is neither a sphere nor a frame no
  // row is placed and the mesh is empty.
  const std::unique_ptr<unsigned char[]> placed(new unsigned char[static_cast<size_t>(rows)]());
  if (frame)
    IntoFrameSystem(table.catalog->System(), *frame, positions.lon.get(), positions.lat.get(),
                    rows);
  // The sphere needs no reference point, so it places rows even without a frame; they then stay in
  // the catalog's own system.
  if (world.OnSphere()) {
    SkySphere::PlacePoints(positions.lon.get(), positions.lat.get(), rows, xyz->GetPointer(0),
                           placed.get());
  } else if (frame) {
    frame->PlacePoints(positions.lon.get(), positions.lat.get(), rows, xyz->GetPointer(0),
                       placed.get());
  }
  // Kept for ReadPointVariable, which drops the same rows from its values.
  table.placedRows = RunsOf(placed.get(), rows);
  // Three components a row, so whole points move; the array is then cut to those that were placed.
  const std::int64_t kept = Compact(xyz->GetPointer(0), 3, *table.placedRows);
  xyz->SetNumberOfTuples(kept);
  WarnLeftOut(table, kept);

  vtkNew<vtkPoints> points;
  points->SetData(xyz);
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  mesh->SetPoints(points);
  mesh->SetVerts(Vertices(kept));
  // The catalog's own system is passed on just when it was converted; an empty text says that it
  // was not.
  if (frame)
    FITSWorldCoordinates::AddSkyFrame(*frame, *mesh, world.OnSphere(),
                                      frame->CelestialSystem() != table.catalog->System()
                                          ? table.catalog->System()
                                          : std::string());
  return mesh;
}

vtkSmartPointer<vtkFloatArray> FITSTableReader::ReadPointVariable(fitsfile* handle,
                                                                  const std::string& name,
                                                                  const PointVariable& variable) {
  // The runs come before the values because PlacedRows may read positions, here or in another
  // table. ReadCurve moves the handle back to this one.
  const RowRuns& runs = PlacedRows(handle, name, variable.table);
  const auto values = ReadCurve(handle, name, {variable.table, variable.column, 0});
  // The values end up in the order of the mesh's points: value i belongs to point i.
  values->SetNumberOfTuples(Compact(values->GetPointer(0), 1, runs));
  return values;
}

// Returns the rows' longitudes and latitudes in degrees, in the catalog's own system; the callers
// convert them into the frame's.
FITSTableReader::Positions FITSTableReader::ReadPositions(fitsfile* handle, const std::string& name,
                                                          size_t t) {
  const Table& table = tables[t];
  MoveToTable(handle, name, table);
  // Two doubles a row: a million rows ask for 16 MB.
  MemoryRefusal::Require("GetMesh", name, 2 * table.rows,
                         static_cast<std::uint64_t>(table.rows) * 2 * sizeof(double));
  Positions positions;
  positions.lon = AllocateHugePageDoubles(static_cast<size_t>(table.rows));
  positions.lat = AllocateHugePageDoubles(static_cast<size_t>(table.rows));
  if (!positions.lon || !positions.lat)
    throw std::bad_alloc();
  TableColumnReader reader(handle);
  // An undefined position is none, whatever undefined values read as.
  reader.SetUndefinedValue(std::numeric_limits<double>::quiet_NaN());
  // Column numbers count from 1, hence the - 1 where they index the layouts.
  const int numbers[] = {table.catalog->LongitudeColumn(), table.catalog->LatitudeColumn()};
  double* into[] = {positions.lon.get(), positions.lat.get()};
  for (int k = 0; k < 2; ++k)
    if (const int status = reader.Read(table.columns[static_cast<size_t>(numbers[k]) - 1].layout, 0,
                                       table.rows, into[k]))
      Refuse(status, name);
  table.catalog->ToDegrees(into[0], into[1], table.rows);
  return positions;
}

// The frame that no image or reference fixed is about the rows of the first
// catalog with positions, whichever catalog is asked for first, or about
// (0, 0) of the first HEALPix map's system when a map comes first.
const FITSSkyFrame* FITSTableReader::Frame(fitsfile* handle, const std::string& name, size_t t,
                                           const Positions& own) {
  // The lambda works out a frame from the tables. It may read another table's positions, which
  // leaves the handle at that table's HDU, so a caller has to move back before it reads more.
  return world.SettleFrame([&]() -> std::optional<FITSSkyFrame> {
    for (size_t f = 0; f < tables.size(); ++f) {
      const Table& table = tables[f];
      // A map settles the frame without any reading. This is also why the map callers can pass
      // empty positions: for their own table the loop ends here and never looks at `own`.
      if (table.map && table.rows > 0)
        return FITSSkyFrame(0.0, 0.0, table.map->System());
      if (!table.catalog || table.rows == 0)
        continue;
      // The asking catalog's rows are at hand already; another catalog's are read for this purpose
      // and dropped at the end of the turn.
      const Positions other = f == t ? Positions{} : ReadPositions(handle, name, f);
      const Positions& rows = f == t ? own : other;
      // A catalog from whose rows no frame can be made gives way to the next table.
      if (auto about = FITSSkyFrame::AboutPoints(rows.lon.get(), rows.lat.get(), table.rows,
                                                 table.catalog->System()))
        return about;
    }
    return std::nullopt;
  });
}

// Lets a variable be read before its mesh: the runs are taken from CatalogMesh when it has run, or
// worked out here and kept.
const FITSTableReader::RowRuns& FITSTableReader::PlacedRows(fitsfile* handle,
                                                            const std::string& name, size_t t) {
  Table& table = tables[t];
  if (table.placedRows)
    return *table.placedRows;
  // The same steps as in CatalogMesh, in the same order. A change to one has to be made in the
  // other, or the values would no longer match the points.
  const Positions positions = ReadPositions(handle, name, t);
  const FITSSkyFrame* frame = Frame(handle, name, t, positions);
  const std::unique_ptr<unsigned char[]> placed(
      new unsigned char[static_cast<size_t>(table.rows)]());
  if (frame)
    IntoFrameSystem(table.catalog->System(), *frame, positions.lon.get(), positions.lat.get(),
                    table.rows);
  // Null in place of the coordinates: just the marks are wanted here.
  if (world.OnSphere()) {
    SkySphere::PlacePoints(positions.lon.get(), positions.lat.get(), table.rows, nullptr,
                           placed.get());
  } else if (frame) {
    frame->PlacePoints(positions.lon.get(), positions.lat.get(), table.rows, nullptr, placed.get());
  }
  table.placedRows = RunsOf(placed.get(), table.rows);
  return *table.placedRows;
}

// CatalogMesh calls this and PlacedRows does not, so reading a variable by itself gives no
// warning.
void FITSTableReader::WarnLeftOut(const Table& table, std::int64_t placed) const {
  if (placed == table.rows)
    return;
  avtCallback::IssueWarning(("The table \"" + table.name + "\" (HDU " + std::to_string(table.hdu) +
                             ") leaves " + std::to_string(table.rows - placed) + " of its " +
                             std::to_string(table.rows) +
                             " rows out of its point mesh: they have no position in the sky "
                             "frame.")
                                .c_str());
}

// The one place where a map meets the frame's system: a map of another system
// stays a table, as catalogs do, while its pixels are not converted.
void FITSTableReader::KeepMapInFrame(Table& table, const std::string& frameSystem) {
  if (table.map->System() == frameSystem ||
      CelestialConversion::Between(table.map->System(), frameSystem))
    return;
  // Made before the reset, as it quotes the map's system. PublishMap shows it, and the table's
  // readable columns remain as curves.
  table.notMap =
      "its " + table.map->System() + " pixels are not converted into the " + frameSystem + " frame";
  table.map.reset();
}

// Has three outcomes: a frame and its system; a system without a frame, when a catalog comes
// first; or neither, with `system` empty. It reads no rows, so publishing stays cheap.
std::optional<FITSSkyFrame> FITSTableReader::PublishedFrame(std::string& system) const {
  std::optional<FITSSkyFrame> known = world.KnownFrame();
  if (known) {
    system = known->CelestialSystem();
    return known;
  }
  // The first map or catalog with rows sets the frame, as Frame() finds it.
  for (size_t f = 0; f < tables.size(); ++f) {
    const Table& table = tables[f];
    if (table.map && table.rows > 0) {
      system = table.map->System();
      // The same frame that Frame makes for a map, so the labels agree with the mesh.
      return FITSSkyFrame(0.0, 0.0, system);
    }
    if (table.catalog && table.rows > 0) {
      system = table.catalog->System();
      // The frame will be about this catalog's rows, which have not been read at this point; just
      // its system is certain.
      return std::nullopt;
    }
  }
  system.clear();
  return std::nullopt;
}

void FITSTableReader::PublishMap(avtDatabaseMetaData* md, size_t t,
                                 const std::vector<std::string>& names) {
  const Table& table = tables[t];
  const std::string about = " (HDU " + std::to_string(table.hdu) + ")";
  // As for catalogs, a table that is no map is passed over, and one that declares a map which
  // cannot be used has its reason shown.
  if (!table.map) {
    if (md && !table.notMap.empty())
      avtCallback::IssueWarning(("The table \"" + table.name + "\"" + about +
                                 " has no HEALPix mesh: " + table.notMap + ".")
                                    .c_str());
    return;
  }
  if (md && !table.mapWarning.empty())
    avtCallback::IssueWarning(
        ("The HEALPix map \"" + table.name + "\"" + about + ": " + table.mapWarning + ".").c_str());
  maps.emplace(table.name, t);
  const HealpixMap& map = *table.map;
  if (md) {
    if (debug4_real)
      debug4_real << publishPrefix << "Adding a HEALPix mesh called " << table.name << " for HDU "
                  << table.hdu << ": NSIDE " << map.Nside() << ", "
                  << (map.Nested() ? "NESTED" : "RING") << ", " << map.Entries() << " entries"
                  << std::endl;
    // Cells of two dimensions, lying in the plane or in space on the sphere.
    auto mesh = std::make_unique<avtMeshMetaData>(table.name, 1, 0, 0, 0, skyOnSphere ? 3 : 2, 2,
                                                  AVT_UNSTRUCTURED_MESH);
    std::string system;
    const std::optional<FITSSkyFrame> known = PublishedFrame(system);
    const std::string from =
        !system.empty() && system != map.System() ? ", from " + map.System() : std::string();
    // On the sphere the note about a conversion goes with the units, in the plane with the axis
    // labels.
    if (skyOnSphere) {
      if (system.empty())
        system = map.System();
      mesh->xLabel = SkySphere::AxisLabel(0, system);
      mesh->yLabel = SkySphere::AxisLabel(1, system);
      mesh->zLabel = SkySphere::AxisLabel(2, system);
      mesh->xUnits = mesh->yUnits = mesh->zUnits = "radius 1" + from;
    } else {
      const std::string frame = known ? ", TAN about " + known->Description() + from : "";
      mesh->xLabel = (known ? known->XDirection() : "West") + frame;
      mesh->yLabel = (known ? known->YDirection() : "North") + frame;
      mesh->xUnits = mesh->yUnits = "deg";
    }
    md->Add(mesh.release());
  }
  for (size_t c = 0; c < table.columns.size(); ++c) {
    const Column& column = table.columns[c];
    // A column that the map does not hold has no value for each pixel. One that it does hold may
    // also appear as curves, when it has at most four elements a row.
    if (!map.Holds(column.layout.number))
      continue;
    // "/map/" sets the pixel variable apart from the curves of the same column, as "/sky/" does
    // for catalogs.
    const std::string name = table.name + "/map/" + names[c];
    zoneVariables.emplace(name, ZoneVariable{t, c});
    if (!md)
      continue;
    AddScalar(*md, name, table, column, AVT_ZONECENT);
  }
}

vtkSmartPointer<vtkDataSet> FITSTableReader::MapMesh(fitsfile* handle, const std::string& name,
                                                     size_t t) {
  Table& table = tables[t];
  const HealpixMap& map = *table.map;
  MoveToTable(handle, name, table);
  // The file holds every entry, so their count is far from overflowing here.
  const std::int64_t entries = map.Entries();
  // Four corners of three doubles take 96 bytes, and the other terms 42, so an entry needs 138, or
  // 146 with a pixel number. A map of 3145728 entries, NSIDE 512 in full, asks for about 434 MB.
  const std::uint64_t perEntry = 4 * 3 * sizeof(double) + 4 * sizeof(std::int64_t) +
                                 sizeof(std::int64_t) + 2 +
                                 (map.PixelColumn() ? sizeof(long long) : 0);
  MemoryRefusal::Require("GetMesh", name, 12 * entries,
                         static_cast<std::uint64_t>(entries) * perEntry);
  // Null for a map without a column of pixel numbers.
  const std::unique_ptr<long long[]> pixels =
      map.PixelColumn() ? ReadMapPixels(handle, name, t) : nullptr;
  const FITSSkyFrame* frame = Frame(handle, name, t, Positions{});
  // The plane cannot be drawn without a frame, while the sphere can: the map then stays in its own
  // system.
  if (!skyOnSphere && !frame)
    FITS_THROW(InvalidVariableException, name.c_str());
  const FITSSkyFrame* plane = skyOnSphere ? nullptr : frame;
  // Empty when there is no frame or Between offers no conversion; the corners are then placed in
  // the map's own system.
  const std::optional<CelestialConversion> conversion =
      frame ? CelestialConversion::Between(map.System(), frame->CelestialSystem()) : std::nullopt;
  auto xyz = vtkSmartPointer<vtkDoubleArray>::New();
  xyz->SetNumberOfComponents(3);
  // Each entry has four points of its own, shared with no neighbour, so entries can be left out
  // without renumbering the rest.
  if (!AllocateOnHugePages(xyz, 4 * entries))
    xyz->SetNumberOfTuples(4 * entries);
  if (xyz->GetNumberOfTuples() != 4 * entries)
    FITS_THROW(InvalidVariableException, name.c_str());
  // Unlike in CatalogMesh the marks start uninitialised, so PlaceCorners has to write one for each
  // entry.
  const std::unique_ptr<unsigned char[]> placed(new unsigned char[static_cast<size_t>(entries)]);
  map.PlaceCorners(pixels.get(), entries, plane, conversion ? &*conversion : nullptr,
                   xyz->GetPointer(0), placed.get());
  table.placedEntries = RunsOf(placed.get(), entries);
  // Twelve doubles an entry, four corners of three, so a quadrilateral moves as a whole. If entry
  // 0 alone is left out, entry 1's corners go to points 0 to 3.
  const std::int64_t kept = Compact(xyz->GetPointer(0), 12, *table.placedEntries);
  xyz->SetNumberOfTuples(4 * kept);
  if (kept != entries) {
    // Names just the causes that can apply: the distance limit in the plane, and the pixel numbers
    // where the map has a column of them.
    std::string why = plane ? "their pixels are not wholly within " +
                                  std::to_string(static_cast<int>(FITSSkyFrame::limitDegrees)) +
                                  " degrees of the frame's reference"
                            : "";
    if (map.PixelColumn())
      why += (why.empty() ? "" : ", or ") +
             std::string("their pixel numbers are not between 0 and ") +
             std::to_string(map.PixelCount() - 1);
    avtCallback::IssueWarning(("The HEALPix map \"" + table.name + "\" (HDU " +
                               std::to_string(table.hdu) + ") leaves " +
                               std::to_string(entries - kept) + " of its " +
                               std::to_string(entries) + " entries out of its mesh: " + why + ".")
                                  .c_str());
  }
  const vtkSmartPointer<vtkUnstructuredGrid> mesh = HealpixMap::Quadrilaterals(xyz, kept);
  const std::string from = conversion ? conversion->From() : std::string();
  // The test above lets a missing frame through on the sphere alone. The mesh then carries its
  // system's name by itself, as there is no frame to say it.
  if (frame) {
    FITSWorldCoordinates::AddSkyFrame(*frame, *mesh, skyOnSphere, from);
  } else {
    vtkNew<vtkStringArray> system;
    system->SetName("CelestialSystem");
    system->InsertNextValue(map.System());
    mesh->GetFieldData()->AddArray(system);
  }
  return mesh;
}

vtkSmartPointer<vtkFloatArray> FITSTableReader::ReadMapVariable(fitsfile* handle,
                                                                const std::string& name,
                                                                const ZoneVariable& variable) {
  // Asked for first, since working out the runs may move the handle to another HDU; the move below
  // brings it back.
  const RowRuns& runs = PlacedEntries(handle, name, variable.table);
  const Table& table = tables[variable.table];
  MoveToTable(handle, name, table);
  const std::int64_t entries = table.map->Entries();
  MemoryRefusal::Require("GetVar", name, entries,
                         static_cast<std::uint64_t>(entries) * sizeof(float));
  const auto values = NewFloatArray(1, entries, name);
  TableColumnReader reader(handle);
  reader.SetUndefinedValue(undefinedValue);
  // Reads all elements of each row in sequence, so 3072 rows of 1024 elements fill 3145728
  // entries.
  if (const int status =
          reader.Read(table.columns[variable.column].layout, TableColumnReader::everyElement,
                      table.rows, values->GetPointer(0)))
    Refuse(status, name);
  // HEALPix marks pixels without data by a number of its own, which the reader passes on like a
  // measurement; here it becomes the undefined value.
  HealpixMap::MarkUnseen(values->GetPointer(0), entries, undefinedValue);
  // The runs by which MapMesh cuts its corners, here with one value an entry, so value i belongs
  // to quadrilateral i.
  values->SetNumberOfTuples(Compact(values->GetPointer(0), 1, runs));
  return values;
}

// Gives one pixel number for each entry; call it just for a map with a pixel column, whose number
// from 1 is the index of the layout plus one.
std::unique_ptr<long long[]> FITSTableReader::ReadMapPixels(fitsfile* handle,
                                                            const std::string& name, size_t t) {
  const Table& table = tables[t];
  MoveToTable(handle, name, table);
  const std::int64_t entries = table.map->Entries();
  MemoryRefusal::Require("GetMesh", name, entries,
                         static_cast<std::uint64_t>(entries) * sizeof(long long));
  std::unique_ptr<long long[]> pixels(new long long[static_cast<size_t>(entries)]);
  TableColumnReader reader(handle);
  // An undefined pixel number is out of range, so its entry is left out.
  reader.SetUndefinedValue(-1.0);
  if (const int status =
          reader.Read(table.columns[static_cast<size_t>(table.map->PixelColumn()) - 1].layout,
                      TableColumnReader::everyElement, table.rows, pixels.get()))
    Refuse(status, name);
  return pixels;
}

const FITSTableReader::RowRuns& FITSTableReader::PlacedEntries(fitsfile* handle,
                                                               const std::string& name, size_t t) {
  Table& table = tables[t];
  // Found by MapMesh or by an earlier variable of this map; both leave the runs here.
  if (table.placedEntries)
    return *table.placedEntries;
  const HealpixMap& map = *table.map;
  const std::int64_t entries = map.Entries();
  // Every pixel of a whole map lies on the sphere.
  if (skyOnSphere && !map.PixelColumn()) {
    // A single run over all entries; Compact finds it in place and moves nothing.
    table.placedEntries = RowRuns{{0, entries}};
    return *table.placedEntries;
  }
  const std::unique_ptr<long long[]> pixels =
      map.PixelColumn() ? ReadMapPixels(handle, name, t) : nullptr;
  // Which entries lie on the sphere does not depend on its system.
  const FITSSkyFrame* plane = skyOnSphere ? nullptr : Frame(handle, name, t, Positions{});
  if (!skyOnSphere && !plane)
    FITS_THROW(InvalidVariableException, name.c_str());
  // Needed in the plane alone, where a pixel's distance from the reference decides whether it is
  // kept. It has to match MapMesh's conversion, or the values would go to other cells.
  const std::optional<CelestialConversion> conversion =
      plane ? CelestialConversion::Between(map.System(), plane->CelestialSystem()) : std::nullopt;
  MemoryRefusal::Require("GetVar", name, entries, static_cast<std::uint64_t>(entries));
  const std::unique_ptr<unsigned char[]> placed(new unsigned char[static_cast<size_t>(entries)]);
  // Null in place of the corners, as just the marks are wanted; they too start uninitialised and
  // are written here.
  map.PlaceCorners(pixels.get(), entries, plane, conversion ? &*conversion : nullptr, nullptr,
                   placed.get());
  table.placedEntries = RunsOf(placed.get(), entries);
  return *table.placedEntries;
}

/*
 * Turns the columns of a file's FITS tables into named curves over the row number. Scan collects
 * the shape of one table per call, and Publish then names the tables and fills the curve map,
 * whose entries are indices into the scanned tables. GetMesh and GetVar look a name up there and
 * read the column afresh through ReadCurve, which first moves the handle and checks the table
 * against the file size. Scan must therefore come before Publish, and Publish before a request can
 * find a curve.
 */
#include "FITSTableReader.h"

#include "HostExceptions.h"
#include "HugePageStorage.h"

#include <DebugStream.h>
#include <InvalidVariableException.h>
#include <avtCallback.h>
#include <avtDatabaseMetaData.h>
#include <vtkTolmarUtility.h>

#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkRectilinearGrid.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <memory>
#include <set>

namespace {

const char* const scanPrefix = "FITSTableReader::Scan: ";
const char* const publishPrefix = "FITSTableReader::Publish: ";

// A string keyword of the current HDU; empty when absent. A missing keyword
// is ordinary, so its message is kept off the error stack.
std::string Keyword(fitsfile* handle, const std::string& name) {
  char value[FLEN_VALUE] = "";
  int status = 0;
  ffpmrk();
  ffgky(handle, TSTRING, name.c_str(), value, nullptr, &status);
  if (status != 0) {
    // Drops the messages this lookup pushed, back to the mark. The local status keeps the failure
    // from reaching the caller.
    ffcmrk();
    return "";
  }
  return value;
}

// What a column holds that is not read as curves; empty when it is read.
std::string WhySkipped(int typecode, LONGLONG repeat) {
  if (typecode < 0)
    return "variable-length arrays";
  switch (typecode) {
  // Tested ahead of the repeat, since a text column's repeat counts characters: a 20A column is
  // text, not a vector of 20.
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
  if (repeat < 1)
    return "no elements";
  if (repeat > 4)
    return "vectors of " + std::to_string(repeat);
  return "";
}

// Printable ASCII without the host's menu separator, trimmed; `fallback`
// when nothing is left.
std::string SafeName(const std::string& text, const std::string& fallback) {
  // Bytes from 0x80 up fail one of the two bounds whether char is signed or not. The text " a/b "
  // becomes "a_b".
  std::string name;
  for (char c : text)
    name += c > ' ' - 1 && c < 0x7f && c != '/' ? c : '_';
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

// Column names are one name whatever their case, as in FITS. Every name that
// recurs gets its column's position appended until none does.
void MakeUnique(std::vector<std::string>& names, const std::vector<int>& positions) {
  // One round may create a new clash: a, a, a_1 at positions 1, 2, 3 become a_1, a_2, a_1, and the
  // next round gives a_1_1, a_2, a_1_3. The bound on rounds ensures that the loop ends.
  for (size_t round = 0; round <= names.size(); ++round) {
    std::map<std::string, int> uses;
    for (const std::string& name : names)
      ++uses[Lower(name)];
    bool recurred = false;
    for (size_t i = 0; i < names.size(); ++i)
      if (uses[Lower(names[i])] > 1) {
        names[i] += "_" + std::to_string(positions[i]);
        recurred = true;
      }
    if (!recurred)
      return;
  }
}

// A new float array of `tuples` values; a short one (a failed allocation) is refused.
vtkSmartPointer<vtkFloatArray> SizedArray(std::int64_t tuples, const std::string& name) {
  auto array = vtkSmartPointer<vtkFloatArray>::New();
  // Arrays under 2 MiB, 524288 floats, are declined here and get VTK's ordinary allocation.
  if (!AllocateOnHugePages(array, tuples))
    array->SetNumberOfTuples(tuples);
  if (array->GetNumberOfTuples() != tuples)
    FITS_THROW(InvalidVariableException, name.c_str());
  return array;
}

// ffrprt prints and empties CFITSIO's message stack, so it runs before the throw.
[[noreturn]] void Refuse(int status, const std::string& name) {
  ffrprt(stderr, status);
  FITS_THROW(InvalidVariableException, name.c_str());
}

} // namespace

FITSTableReader::FITSTableReader(const std::string& path, float undefinedValue)
    : path(path), undefinedValue(undefinedValue) {}

// Both go together, because a Curve is only indices into tables.
void FITSTableReader::Clear() {
  tables.clear();
  curves.clear();
}

// The table is stored in the last step, so a failure on one column leaves nothing of it behind.
// The status is local, so the caller's walk over the HDUs is not stopped by it.
void FITSTableReader::Scan(fitsfile* handle, int hdu) {
  Table table;
  table.hdu = hdu;
  table.extName = Keyword(handle, "EXTNAME");
  const std::string extVer = Keyword(handle, "EXTVER");
  // extVer stays -1 without the keyword, which NameTables reads as no version; text without digits
  // gives 0.
  if (!extVer.empty())
    table.extVer = std::strtol(extVer.c_str(), nullptr, 10);
  int status = 0, columnCount = 0;
  LONGLONG rows = 0;
  if (ffgnrwll(handle, &rows, &status) != 0 || ffgncl(handle, &columnCount, &status) != 0) {
    ffrprt(stderr, status);
    return;
  }
  table.rows = rows;
  for (int n = 1; n <= columnCount; ++n) {
    Column column;
    LONGLONG repeat = 0, width = 0;
    if (ffgtclll(handle, n, &column.layout.typecode, &repeat, &width, &status) != 0) {
      ffrprt(stderr, status);
      return;
    }
    column.layout.number = n;
    column.layout.repeat = repeat;
    column.name = Keyword(handle, "TTYPE" + std::to_string(n));
    column.units = Keyword(handle, "TUNIT" + std::to_string(n));
    column.skipped = WhySkipped(column.layout.typecode, repeat);
    table.columns.push_back(std::move(column));
  }
  if (debug4_real)
    debug4_real << scanPrefix << "HDU " << hdu << " holds a table of " << rows << " rows and "
                << columnCount << " columns" << std::endl;
  tables.push_back(std::move(table));
}

// Without md the curves are still registered, so reads work after an open that needs no metadata.
void FITSTableReader::Publish(avtDatabaseMetaData* md,
                              const std::function<bool(const std::string&)>& taken) {
  // Tables without rows are named too and so can force a suffix on one that is published.
  NameTables(taken);
  for (size_t t = 0; t < tables.size(); ++t)
    if (tables[t].rows > 0)
      PublishTable(md, t);
}

// EXTNAME, else "table" and the HDU number; a name that recurs takes its
// EXTVER, and one that still recurs or that an image took takes its HDU number.
void FITSTableReader::NameTables(const std::function<bool(const std::string&)>& taken) {
  std::map<std::string, int> uses;
  // Two tables EVENTS with EXTVER 1 and 2 become EVENTS_1 and EVENTS_2. Without EXTVER, in HDUs 2
  // and 3, both stay EVENTS until the last loop makes them EVENTS_hdu2 and EVENTS_hdu3.
  for (Table& table : tables)
    ++uses[table.name = SafeName(table.extName, "table" + std::to_string(table.hdu))];
  std::map<std::string, int> versioned;
  for (Table& table : tables) {
    if (uses[table.name] > 1 && table.extVer >= 0)
      table.name += "_" + std::to_string(table.extVer);
    ++versioned[table.name];
  }
  // The counts are complete before this loop renames anything, so every member of a clash gets its
  // HDU number, the first included.
  for (Table& table : tables)
    if (versioned[table.name] > 1 || taken(table.name))
      table.name = SafeName(table.extName, "table") + "_hdu" + std::to_string(table.hdu);
}

void FITSTableReader::PublishTable(avtDatabaseMetaData* md, size_t t) {
  const Table& table = tables[t];
  if (md && debug4_real)
    debug4_real << publishPrefix << "Table " << table.name << " of HDU " << table.hdu << " has "
                << table.rows << " rows and " << table.columns.size() << " columns" << std::endl;
  std::vector<std::string> names;
  std::vector<int> positions;
  // Skipped columns are named as well, which keeps names and table.columns on the same index and
  // lets the warning show the final name.
  for (const Column& column : table.columns) {
    positions.push_back(column.layout.number);
    names.push_back(SafeName(column.name, "col" + std::to_string(column.layout.number)));
  }
  MakeUnique(names, positions);
  for (size_t c = 0; c < table.columns.size(); ++c) {
    const Column& column = table.columns[c];
    if (!column.skipped.empty()) {
      if (md)
        avtCallback::IssueWarning(("The table \"" + table.name + "\" (HDU " +
                                   std::to_string(table.hdu) + ") does not read its column \"" +
                                   names[c] + "\": it holds " + column.skipped + ".")
                                      .c_str());
      continue;
    }
    const std::string stem = table.name + "/" + names[c];
    // A column pos of three elements in EVENTS gives EVENTS/pos[0] to EVENTS/pos[2], while a
    // single element takes the bare name.
    if (column.layout.repeat == 1) {
      AddCurve(md, stem, {t, c, 0});
      continue;
    }
    for (std::int64_t k = 0; k < column.layout.repeat; ++k)
      AddCurve(md, stem + "[" + std::to_string(k) + "]", {t, c, k});
  }
}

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
  md->Add(record.release());
}

vtkSmartPointer<vtkDataSet> FITSTableReader::GetMesh(fitsfile* handle, const std::string& name) {
  const auto curve = curves.find(name);
  if (curve == curves.end())
    return nullptr;
  // Reading first means MoveToTable has already refused more rows than an int holds, so the cast
  // below cannot truncate.
  const auto values = ReadCurve(handle, name, curve->second);
  const vtkIdType rows = values->GetNumberOfTuples();
  // Row numbers past 2^24 are not all floats.
  const int type = rows > (vtkIdType{1} << 24) ? VTK_DOUBLE : VTK_FLOAT;
  const auto grid = vtkSmartPointer<vtkRectilinearGrid>::Take(
      vtkTolmarUtility::Create1DRGrid(static_cast<int>(rows), type));
  vtkDataArray* x = grid->GetXCoordinates();
  if (x->GetNumberOfTuples() != rows)
    FITS_THROW(InvalidVariableException, name.c_str());
  // FITS numbers rows from 1.
  for (vtkIdType i = 0; i < rows; ++i)
    x->SetTuple1(i, static_cast<double>(i + 1));
  grid->GetPointData()->SetScalars(values);
  return grid;
}

// Nothing is cached: asking for both the mesh and the variable reads the column twice.
vtkSmartPointer<vtkFloatArray> FITSTableReader::GetVar(fitsfile* handle, const std::string& name) {
  const auto curve = curves.find(name);
  if (curve == curves.end())
    return nullptr;
  return ReadCurve(handle, name, curve->second);
}

vtkSmartPointer<vtkFloatArray> FITSTableReader::ReadCurve(fitsfile* handle, const std::string& name,
                                                          const Curve& curve) {
  const Table& table = tables[curve.table];
  // Comes before the allocation, so that a header declaring more rows than the file holds is
  // refused before memory is taken for them.
  MoveToTable(handle, name, table);
  const auto values = SizedArray(table.rows, name);
  TableColumnReader reader(path, handle);
  reader.SetUndefinedValue(undefinedValue);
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
  if (ffmahd(handle, table.hdu, &hduType, &status) != 0)
    Refuse(status, name);
  LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
  if (ffghadll(handle, &headStart, &dataStart, &dataEnd, &status) != 0)
    Refuse(status, name);
  // GetMesh passes the row count to Create1DRGrid as an int.
  if (table.rows > std::numeric_limits<int>::max())
    FITS_THROW(InvalidVariableException, name.c_str());
  // Only the rows count, not padding after them: 1000 rows of 12 bytes from offset 5760 end at
  // 17760, which the file size must reach. A product or sum beyond 64 bits counts as too long.
  std::int64_t bytes = 0, end = 0;
  if (__builtin_mul_overflow(static_cast<std::int64_t>(handle->Fptr->rowlength), table.rows,
                             &bytes) ||
      __builtin_add_overflow(bytes, static_cast<std::int64_t>(dataStart), &end) ||
      end > handle->Fptr->logfilesize) {
    ffpmsg("The table declares more data than the file holds.");
    Refuse(END_OF_FILE, name);
  }
}

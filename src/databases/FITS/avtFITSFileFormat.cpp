#include "avtFITSFileFormat.h"

#include "BandReader.h"
#include "BlockReader.h"
#include "CompressedTiles.h"
#include "ExpandedFile.h"
#include "FITSHeaderVetter.h"
#include "FitsMessageLock.h"
#include "HostExceptions.h"
#include "HugePageStorage.h"
#include "MemoryRefusal.h"
#include "PlainFitsFile.h"

#include <DebugStream.h>
#include <InvalidFilesException.h>
#include <InvalidVariableException.h>
#include <avtCallback.h>
#include <avtDatabaseMetaData.h>
#include <vtkTolmarUtility.h>

#include <vtkFieldData.h>
#include <vtkFloatArray.h>
#include <vtkIntArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkRectilinearGrid.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const initializePrefix = "avtFITSFileFormat::Initialize: ";
const char* const vectorPrefix = "avtFITSFileFormat::GetVectorVar: ";
const char* const nothingToPlot =
    "The file was opened but did not contain any image HDU's that Tolmar can plot.";

void ReportFitsStatus(int status) {
  ffrprt(stderr, status);
}

// A failed close is ignored, and so are the messages it leaves.
void CloseQuietly(fitsfile* handle) {
  const FitsMessageLock lock;
  int status = 0;
  ffpmrk();
  ffclos(handle, &status);
  ffcmrk();
}

// The caller receives the only reference.
template <typename T>
T* HandOver(const vtkSmartPointer<T>& object) {
  object->Register(nullptr);
  return object.GetPointer();
}

// Appends header record `number` of the current HDU and its newline to `text`;
// a record that cannot be read counts as empty.
void AppendRecord(fitsfile* handle, int number, int* status, std::string& text) {
  char record[FLEN_CARD] = "";
  if (ffgrec(handle, number, record, status) != 0) {
    ReportFitsStatus(*status);
    record[0] = '\0';
  }
  const size_t length = std::strlen(record);
  text.append(record, length);
  if (length == 0 || record[length - 1] != '\n')
    text += '\n';
}

bool IsColorImage(const std::vector<std::int32_t>& axes) {
  return axes.size() >= 3 && axes[2] == 3;
}

// Axes a mesh spans: a curve's one, a plane's or a color image's two, else three.
int MeshAxisCount(const std::vector<std::int32_t>& axes) {
  if (axes.size() == 1)
    return 1;
  return axes.size() == 2 || IsColorImage(axes) ? 2 : 3;
}

// What tells a blocked mesh or a piece from the full mesh: the block factors
// along its axes and, for a piece, which one it is and the node extents of
// it and of the whole mesh, in VTK's order (x first, end nodes included).
void AddBlocking(const BlockGrid& grid, int meshAxes, const FITSReadOptions::Piece& piece,
                 vtkDataSet& mesh) {
  vtkFieldData& fields = *mesh.GetFieldData();
  if (grid.Blocked()) {
    vtkNew<vtkIntArray> factors;
    factors->SetName("BlockFactors");
    for (int a = 0; a < meshAxes; ++a)
      factors->InsertNextValue(static_cast<int>(grid.Factor(a)));
    fields.AddArray(factors);
  }
  if (piece.count > 1) {
    vtkNew<vtkIntArray> which, extent, whole;
    which->SetName("Piece");
    which->InsertNextValue(static_cast<int>(piece.index));
    which->InsertNextValue(static_cast<int>(piece.count));
    extent->SetName("PieceExtent");
    whole->SetName("WholeExtent");
    for (int a = 0; a < 3; ++a) {
      const bool spanned = a < meshAxes;
      extent->InsertNextValue(spanned ? static_cast<int>(grid.FirstBlock(a)) : 0);
      extent->InsertNextValue(spanned ? static_cast<int>(grid.EndBlock(a)) : 0);
      whole->InsertNextValue(0);
      whole->InsertNextValue(spanned ? static_cast<int>(grid.AllBlocks(a)) : 0);
    }
    fields.AddArray(which);
    fields.AddArray(extent);
    fields.AddArray(whole);
  }
}

// The grid of a curve that a later piece leaves out: no node, no value.
vtkSmartPointer<vtkRectilinearGrid> EmptyCurve(const char* name) {
  auto grid = vtkSmartPointer<vtkRectilinearGrid>::New();
  const auto x = NewFloatArray(1, 0, name), y = NewFloatArray(1, 1, name),
             z = NewFloatArray(1, 1, name);
  y->SetValue(0, 0.0f);
  z->SetValue(0, 0.0f);
  grid->SetDimensions(0, 1, 1);
  grid->SetXCoordinates(x);
  grid->SetYCoordinates(y);
  grid->SetZCoordinates(z);
  grid->GetPointData()->SetScalars(NewFloatArray(1, 0, name));
  return grid;
}

std::string MeshName(const std::vector<long>& lengths) {
  std::string name = "image";
  for (size_t i = 0; i < lengths.size(); ++i) {
    if (i > 0)
      name += 'x';
    name += std::to_string(lengths[i]);
  }
  return name;
}

// Where the current HDU's header starts, or -1. A data size that CFITSIO
// works out as negative (from a negative GCOUNT, say) puts the next HDU where
// the current one starts, and every further move then succeeds in place.
LONGLONG HeaderStart(fitsfile* handle) {
  LONGLONG headStart = -1, dataStart = 0, dataEnd = 0;
  int status = 0;
  ffghadll(handle, &headStart, &dataStart, &dataEnd, &status);
  return status == 0 ? headStart : -1;
}

// Product of the lengths, or -1 when it leaves what a VTK array can index.
std::int64_t ElementCount(const std::vector<std::int32_t>& axes, size_t axisCount) {
  const std::int64_t limit = std::numeric_limits<vtkIdType>::max() / 4;
  std::int64_t count = 1;
  for (size_t i = 0; i < axisCount; ++i) {
    if (__builtin_mul_overflow(count, static_cast<std::int64_t>(axes[i]), &count) || count > limit)
      return -1;
  }
  return count;
}

// Whether the current HDU's file can hold `count` pixels. A header may declare
// far more data than the file has; refuse before allocating for it. Compressed
// images hold their pixels in a table, so only their read can tell, once its
// tiles are known to lie in it.
bool FileHoldsPixels(fitsfile* handle, std::int64_t count, int* status) {
  if (fits_is_compressed_image(handle, status) || *status != 0)
    return *status == 0 && CompressedTiles::InsideHeap(handle, status);
  LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
  int bitpix = 0;
  if (ffghadll(handle, &headStart, &dataStart, &dataEnd, status) != 0 ||
      ffgidt(handle, &bitpix, status) != 0)
    return false;
  std::int64_t bytes = 0, end = 0;
  if (__builtin_mul_overflow(count, static_cast<std::int64_t>(std::abs(bitpix) / 8), &bytes) ||
      __builtin_add_overflow(bytes, static_cast<std::int64_t>(dataStart), &end) ||
      end > handle->Fptr->logfilesize) {
    ffpmsg("The image declares more data than the file holds.");
    *status = END_OF_FILE;
    return false;
  }
  return true;
}

// Floats hold every whole number only up to 2^24; past it neighbouring nodes
// would merge. The cap also keeps a header that declares a 2^31 pixel axis
// from taking 8 GiB of coordinates for a mesh.
const std::int64_t mostNodesPerDirection = (std::int64_t{1} << 24) + 1;

// The coordinates 0, 1, ... length of a spanned direction, or the single 0 of
// a collapsed one (length < 0).
vtkSmartPointer<vtkFloatArray> Coordinates(std::int64_t length, const char* meshName) {
  const std::int64_t nodes = length < 0 ? 1 : length + 1;
  if (nodes > mostNodesPerDirection)
    FITS_THROW(InvalidVariableException, meshName);
  const auto coordinates = NewFloatArray(1, nodes, meshName);
  float* values = coordinates->GetPointer(0);
  for (std::int64_t j = 0; j < nodes; ++j)
    values[j] = static_cast<float>(j);
  return coordinates;
}

} // namespace

avtFITSFileFormat::avtFITSFileFormat(const char* fileName, const DBOptionsAttributes* readOptions)
    : avtSTSDFileFormat(fileName), meshAxisLengths(), variableHDU(), variableMesh(),
      readOptions(readOptions), worldCoordinates(this->readOptions),
      tables(fileName, this->readOptions.UndefinedValue(), worldCoordinates,
             this->readOptions.SkyOnSphere()) {
  fitsHandle = nullptr;
}

avtFITSFileFormat::~avtFITSFileFormat() {
  if (fitsHandle)
    CloseQuietly(fitsHandle);
  expandedFile.reset();
}

void avtFITSFileFormat::FreeUpResources() {
  if (!fitsHandle)
    return;
  CloseQuietly(fitsHandle);
  fitsHandle = nullptr;
  expandedFile.reset();
  meshAxisLengths.clear();
  variableHDU.clear();
  variableMesh.clear();
  tables.Clear();
  worldCoordinates.Clear();
}

const char* avtFITSFileFormat::GetFormatType() {
  return "FITS";
}

bool avtFITSFileFormat::ReadStringKeyword(const char* keyword, char* value) {
  if (std::strlen(keyword) >= 72)
    return false;
  int status = 0;
  char comment[FLEN_COMMENT];
  // A missing keyword is ordinary; keep its message off the error stack so
  // that a later report shows only real failures. A mark left behind would
  // let a later clear take messages pushed after it.
  ffpmrk();
  ffgky(fitsHandle, TSTRING, keyword, value, comment, &status);
  ffcmrk();
  return status == 0;
}

void avtFITSFileFormat::FillDatabaseMetaData(avtDatabaseMetaData* md) {
  Initialize(md);
  if (meshAxisLengths.empty() && tables.Empty()) {
    avtCallback::IssueWarning(nothingToPlot);
    md->SetDatabaseComment(nothingToPlot);
  }
}

void avtFITSFileFormat::Initialize(avtDatabaseMetaData* md) {
  if (fitsHandle)
    return;
  if (debug4_real)
    debug4_real << initializePrefix << "Opening " << filename << std::endl;

  const FitsMessageLock lock;
  int status = 0;
  if (OpenPlainFile(filename, &fitsHandle, &status, &expandedFile) != 0) {
    ReportFitsStatus(status);
    fitsHandle = nullptr;
    FITS_THROW(InvalidFilesException, filename.c_str());
  }
  // What the walk pushes is cleared back to here at its end (or wholly, once
  // a report in the walk has emptied the stack, mark and all).
  ffpmrk();

  // The headers are part of the file, so its size bounds the listing; sizing
  // it once spares a many-HDU file the copies of a growing string.
  std::string listing;
  if (md)
    listing.reserve(
        static_cast<size_t>(std::min<LONGLONG>(fitsHandle->Fptr->logfilesize, LONGLONG{16} << 20)));
  int n = 1;
  int hduType = IMAGE_HDU;
  if (ffmahd(fitsHandle, n, &hduType, &status) == 0) {
    LONGLONG start = HeaderStart(fitsHandle);
    LONGLONG previousStart = -1;
    do {
      if (debug4_real)
        debug4_real << initializePrefix << "Looking at HDU " << n << std::endl;
      int keyCount = 0, position = 0;
      if (ffghps(fitsHandle, &keyCount, &position, &status) != 0)
        ReportFitsStatus(status);
      if (hduType == IMAGE_HDU) {
        ScanImage(md, n, keyCount, status, listing);
      } else if (hduType == ASCII_TBL) {
        if (debug4_real)
          debug4_real << initializePrefix << "HDU " << n << " contains an ascii table" << std::endl;
      } else if (hduType == BINARY_TBL) {
        LogBinaryTable(n, keyCount, status);
      }
      if (readOptions.ReadTables() && (hduType == ASCII_TBL || hduType == BINARY_TBL))
        tables.Scan(fitsHandle, n);
      ++n;
      previousStart = start;
      // An HDU that does not start past the one before ends the walk like the file's end.
    } while (FITSHeaderVetter::NextIsSafe(fitsHandle, n) &&
             ffmahd(fitsHandle, n, &hduType, &status) == 0 &&
             (start = HeaderStart(fitsHandle)) > previousStart);
  }
  // Moving past the last HDU is how every walk ends, not an error to show later.
  ffcmrk();
  if (readOptions.ReadTables())
    tables.Publish(md, [this](const std::string& name) {
      return meshAxisLengths.count(name) > 0 || variableHDU.count(name) > 0;
    });

  if (md) {
    // Most files are mostly pixels: give back what the size bound overshot.
    if (listing.capacity() > 2 * listing.size())
      listing.shrink_to_fit();
    md->SetDatabaseComment(std::move(listing));
  }
}

void avtFITSFileFormat::ScanImage(avtDatabaseMetaData* md, int n, int keyCount, int& status,
                                  std::string& listing) {
  if (debug4_real)
    debug4_real << initializePrefix << "HDU " << n << " contains an image" << std::endl;

  char value[FLEN_VALUE];
  std::string bunit, object;
  if (ReadStringKeyword("BUNIT", value)) {
    bunit = value;
    if (debug4_real)
      debug4_real << "\tBUNIT=" << bunit << std::endl;
  }
  if (ReadStringKeyword("OBJECT", value)) {
    object = value;
    if (debug4_real)
      debug4_real << "\tOBJECT=" << object << std::endl;
  }

  listing += "Header listing for HDU #";
  listing += std::to_string(n);
  listing += ":\n";
  for (int record = 1; record <= keyCount; ++record)
    AppendRecord(fitsHandle, record, &status, listing);
  listing += "\n\n";

  const std::vector<long> lengths = ReadAxisLengths(status);
  if (lengths.empty()) {
    if (debug4_real)
      debug4_real << initializePrefix << "The image has no dimensions. Skip it." << std::endl;
    return;
  }
  if (debug4_real) {
    debug4_real << initializePrefix << "Image dimensions: ";
    for (long length : lengths)
      debug4_real << length << ", ";
    debug4_real << std::endl;
  }

  bool anyNonZero = false, allFit = true;
  std::vector<std::int32_t> axes;
  axes.reserve(lengths.size());
  for (long length : lengths) {
    anyNonZero = anyNonZero || length != 0;
    allFit = allFit && length >= 0 && length <= std::numeric_limits<std::int32_t>::max();
    axes.push_back(static_cast<std::int32_t>(length));
  }
  if (!anyNonZero) {
    if (debug4_real)
      debug4_real << initializePrefix << "All dimensions were zero. skip." << std::endl;
    return;
  }
  // The tables hold 32-bit lengths; a cut-down length would describe another image.
  if (!allFit) {
    if (debug4_real)
      debug4_real << initializePrefix << "An image dimension does not fit 32 bits. Skip it."
                  << std::endl;
    return;
  }

  std::string meshName = MeshName(lengths);
  if (axes.size() == 1 && !object.empty())
    meshName = object;
  meshName = worldCoordinates.Describe(fitsHandle, filename, n, axes, meshName);
  if (meshAxisLengths.count(meshName) == 0)
    PublishShape(md, n, meshName, axes);
  if (axes.size() >= 2)
    PublishVariable(md, n, object.empty() ? "hdu" + std::to_string(n) : object, meshName, axes,
                    bunit);
}

std::vector<long> avtFITSFileFormat::ReadAxisLengths(int& status) {
  int naxis = 0;
  if (ffgidm(fitsHandle, &naxis, &status) != 0)
    ReportFitsStatus(status);
  if (debug4_real)
    debug4_real << initializePrefix << "Num dimensions: " << naxis << ", status=" << status
                << std::endl;
  std::vector<long> lengths(static_cast<size_t>(std::max(naxis, 0)), 0L);
  if (ffgisz(fitsHandle, naxis, lengths.data(), &status) != 0) {
    ReportFitsStatus(status);
    // The library leaves its output as it was; count a failed read as zeros.
    std::fill(lengths.begin(), lengths.end(), 0L);
  }
  return lengths;
}

void avtFITSFileFormat::PublishShape(avtDatabaseMetaData* md, int n, const std::string& meshName,
                                     const std::vector<std::int32_t>& axes) {
  meshAxisLengths[meshName] = axes;
  if (axes.size() == 1) {
    if (md) {
      if (debug4_real)
        debug4_real << initializePrefix << "Adding a curve called " << meshName << " for HDU " << n
                    << std::endl;
      auto curve = std::make_unique<avtCurveMetaData>();
      curve->name = meshName;
      worldCoordinates.Label(meshName, *curve);
      md->Add(curve.release());
    }
    variableHDU[meshName] = n;
    variableMesh[meshName] = meshName;
    return;
  }
  if (!md)
    return;
  // Only the first three axes count: a color image is flat whatever follows.
  const int dimension = axes.size() == 2 || IsColorImage(axes) ? 2 : 3;
  if (debug4_real)
    debug4_real << initializePrefix << "Adding a " << dimension << " dimensional mesh called "
                << meshName << " for HDU " << n << std::endl;
  auto mesh = std::make_unique<avtMeshMetaData>(meshName, 1, 1, 1, 0, dimension, dimension,
                                                AVT_RECTILINEAR_MESH);
  worldCoordinates.Label(meshName, *mesh);
  md->Add(mesh.release());
}

void avtFITSFileFormat::PublishVariable(avtDatabaseMetaData* md, int n, const std::string& varName,
                                        const std::string& meshName,
                                        const std::vector<std::int32_t>& axes,
                                        const std::string& bunit) {
  variableHDU[varName] = n;
  variableMesh[varName] = meshName;
  if (!md)
    return;
  if (IsColorImage(axes)) {
    if (debug4_real)
      debug4_real << initializePrefix << "Adding a color vector called " << varName << " for HDU "
                  << n << std::endl;
    md->Add(std::make_unique<avtVectorMetaData>(varName, meshName, AVT_ZONECENT, 4).release());
    return;
  }
  if (debug4_real)
    debug4_real << initializePrefix << "Adding a scalar called " << varName << " for HDU " << n
                << std::endl;
  auto scalar = std::make_unique<avtScalarMetaData>(varName, meshName, AVT_ZONECENT);
  scalar->hasUnits = !bunit.empty();
  scalar->units = bunit;
  md->Add(scalar.release());
}

void avtFITSFileFormat::LogBinaryTable(int n, int keyCount, int& status) {
  if (debug4_real) {
    debug4_real << initializePrefix << "HDU " << n << " contains a binary table" << std::endl;
    debug4_real << "Header listing for HDU #" << n << ":\n";
  }
  for (int record = 1; record <= keyCount; ++record) {
    std::string text;
    AppendRecord(fitsHandle, record, &status, text);
    if (debug4_real)
      debug4_real << "\t" << text;
  }
}

const std::vector<std::int32_t>& avtFITSFileFormat::LookUpAxes(const char* varName) {
  const auto hdu = variableHDU.find(varName);
  if (hdu == variableHDU.end())
    FITS_THROW(InvalidVariableException, varName);
  int status = 0, hduType = 0;
  if (ffmahd(fitsHandle, hdu->second, &hduType, &status) != 0) {
    ReportFitsStatus(status);
    FITS_THROW(InvalidVariableException, varName);
  }
  const auto mesh = variableMesh.find(varName);
  if (mesh == variableMesh.end())
    FITS_THROW(InvalidVariableException, varName);
  const auto axes = meshAxisLengths.find(mesh->second);
  if (axes == meshAxisLengths.end())
    FITS_THROW(InvalidVariableException, varName);
  return axes->second;
}

void avtFITSFileFormat::CheckRead(const char* varName, int status) {
  if (status != 0) {
    ReportFitsStatus(status);
    FITS_THROW(InvalidVariableException, varName);
  }
}

void avtFITSFileFormat::CheckPixelsExist(const char* varName, std::int64_t count) {
  int status = 0;
  if (count < 0 || !FileHoldsPixels(fitsHandle, count, &status)) {
    if (status != 0)
      ReportFitsStatus(status);
    FITS_THROW(InvalidVariableException, varName);
  }
}

vtkDataArray* avtFITSFileFormat::GetVar(const char* varName) try {
  Initialize(nullptr);
  const FitsMessageLock lock;
  if (LaterPiece() && tables.Has(varName))
    return HandOver(NewFloatArray(1, 0, varName));
  if (const auto column = tables.GetVar(fitsHandle, varName))
    return HandOver(column);
  const std::vector<std::int32_t>& axes = LookUpAxes(varName);
  if (axes.size() == 1 && LaterPiece())
    return HandOver(NewFloatArray(1, 0, varName));
  const BlockGrid grid = GridOf(variableMesh.find(varName)->second, axes);
  if (!grid.Whole())
    return GetBlockedVar(varName, axes, grid);
  const std::int64_t count = ElementCount(axes, axes.size());
  CheckPixelsExist(varName, count);
  MemoryRefusal::Require("GetVar", varName, count,
                         static_cast<std::uint64_t>(count) * sizeof(float));

  const auto values = NewFloatArray(1, count, varName);
  CheckRead(varName, Bands().ReadValues(count, values->GetPointer(0)));
  return HandOver(values);
} catch (const std::bad_alloc&) {
  MemoryRefusal::RefuseFailedAllocation("GetVar", varName);
}

vtkDataArray* avtFITSFileFormat::GetVectorVar(const char* varName) try {
  Initialize(nullptr);
  const FitsMessageLock lock;
  const std::vector<std::int32_t>& axes = LookUpAxes(varName);
  if (!IsColorImage(axes))
    FITS_THROW(InvalidVariableException, varName);
  // Three planes along the third axis; with more axes, only the first three
  // planes exist for the two-dimensional mesh.
  const std::int64_t xyCount = ElementCount(axes, 2);
  const std::int64_t elementCount = xyCount < 0 ? -1 : ElementCount(axes, 3);
  if (debug4_real) {
    debug4_real << vectorPrefix << "Number of elements: " << elementCount << std::endl;
    debug4_real << vectorPrefix << "Number of XY elements: " << xyCount << std::endl;
  }
  CheckPixelsExist(varName, elementCount);
  const BlockGrid grid = GridOf(variableMesh.find(varName)->second, axes, true);
  if (!grid.Whole())
    return GetBlockedColors(varName, grid);
  // The tuples, and the three planes a read in one call takes first.
  MemoryRefusal::Require("GetVectorVar", varName, 4 * xyCount,
                         static_cast<std::uint64_t>(xyCount) * 7 * sizeof(float));

  const auto colors = NewFloatArray(4, xyCount, varName);
  if (debug4_real)
    debug4_real << vectorPrefix << "Allocated VTK memory. Reading data." << std::endl;

  CheckRead(varName, Bands().ReadColors(xyCount, colors->GetPointer(0)));
  if (debug4_real)
    debug4_real << "Data has been read. Reorder it into 4-components" << std::endl;
  return HandOver(colors);
} catch (const std::bad_alloc&) {
  MemoryRefusal::RefuseFailedAllocation("GetVectorVar", varName);
}

BandReader avtFITSFileFormat::Bands() const {
  BandReader reader(filename, fitsHandle);
  reader.SetUndefinedValue(readOptions.UndefinedValue());
  return reader;
}

vtkDataSet* avtFITSFileFormat::GetMesh(const char* meshName) try {
  Initialize(nullptr);
  {
    const FitsMessageLock lock;
    if (LaterPiece() && tables.Has(meshName)) {
      if (tables.HasPoints(meshName))
        return HandOver(vtkSmartPointer<vtkPolyData>::New());
      if (tables.HasZones(meshName))
        return HandOver(vtkSmartPointer<vtkUnstructuredGrid>::New());
      return HandOver(EmptyCurve(meshName));
    }
    if (const auto table = tables.GetMesh(fitsHandle, meshName))
      return HandOver(table);
  }
  const auto entry = meshAxisLengths.find(meshName);
  if (entry == meshAxisLengths.end())
    FITS_THROW(InvalidVariableException, meshName);
  const std::vector<std::int32_t> axes = entry->second;
  if (axes.size() == 1)
    return GetCurveMesh(meshName, axes[0]);
  const BlockGrid blocks = GridOf(meshName, axes);
  if (!blocks.Whole())
    return GetBlockedMesh(meshName, axes, blocks);
  if (worldCoordinates.Has(meshName))
    return HandOver(worldCoordinates.GetMesh(meshName));

  std::int64_t lengths[3] = {axes[0], axes[1], axes.size() >= 3 && axes[2] != 3 ? axes[2] : -1};
  // An image without pixels has no zone anywhere, so a direction too long to
  // span (AIPS writes its "UV data in tables" primary as 777777701 x 0) is
  // collapsed rather than refused: the mesh carries nothing along it.
  if (std::find(axes.begin(), axes.end(), 0) != axes.end())
    for (std::int64_t& length : lengths)
      if (length + 1 > mostNodesPerDirection)
        length = -1;
  const std::int64_t nodes = std::max<std::int64_t>(lengths[0], 0) +
                             std::max<std::int64_t>(lengths[1], 0) +
                             std::max<std::int64_t>(lengths[2], 0) + 3;
  MemoryRefusal::Require("GetMesh", meshName, nodes,
                         static_cast<std::uint64_t>(nodes) * sizeof(float));
  vtkSmartPointer<vtkFloatArray> coordinates[3] = {Coordinates(lengths[0], meshName),
                                                   Coordinates(lengths[1], meshName),
                                                   Coordinates(lengths[2], meshName)};
  auto grid = vtkSmartPointer<vtkRectilinearGrid>::New();
  grid->SetDimensions(static_cast<int>(coordinates[0]->GetNumberOfTuples()),
                      static_cast<int>(coordinates[1]->GetNumberOfTuples()),
                      static_cast<int>(coordinates[2]->GetNumberOfTuples()));
  grid->SetXCoordinates(coordinates[0]);
  grid->SetYCoordinates(coordinates[1]);
  grid->SetZCoordinates(coordinates[2]);
  return HandOver(grid);
} catch (const std::bad_alloc&) {
  MemoryRefusal::RefuseFailedAllocation("GetMesh", meshName);
}

vtkDataSet* avtFITSFileFormat::GetCurveMesh(const char* meshName, std::int32_t count) {
  // A later image variable may have taken the curve's name; its values would
  // not be the curve's.
  const auto mesh = variableMesh.find(meshName);
  if (mesh == variableMesh.end() || mesh->second != meshName)
    FITS_THROW(InvalidVariableException, meshName);
  if (LaterPiece())
    return HandOver(EmptyCurve(meshName));
  const BlockGrid blocks = GridOf(meshName, {count});
  if (!blocks.Whole()) {
    const std::int64_t samples = blocks.ValueCount();
    MemoryRefusal::Require("GetMesh", meshName, samples,
                           static_cast<std::uint64_t>(samples) * 2 * sizeof(float));
    const auto values = vtkSmartPointer<vtkDataArray>::Take(GetVar(meshName));
    const auto grid = vtkSmartPointer<vtkRectilinearGrid>::Take(
        vtkTolmarUtility::Create1DRGrid(static_cast<int>(samples), VTK_FLOAT));
    vtkFloatArray* x = vtkFloatArray::SafeDownCast(grid ? grid->GetXCoordinates() : nullptr);
    if (!x || x->GetNumberOfTuples() != samples || values->GetNumberOfTuples() != samples)
      FITS_THROW(InvalidVariableException, meshName);
    // A block of samples sits at the mean of their indices.
    std::vector<double> centres(static_cast<size_t>(samples));
    for (std::int64_t b = 0; b < samples; ++b)
      centres[static_cast<size_t>(b)] =
          0.5 * static_cast<double>(blocks.Edge(0, b) + blocks.Edge(0, b + 1) - 1);
    float* nodes = x->GetPointer(0);
    for (std::int64_t b = 0; b < samples; ++b)
      nodes[b] = static_cast<float>(centres[static_cast<size_t>(b)]);
    worldCoordinates.PlaceCurve(meshName, *grid, &centres);
    grid->GetPointData()->SetScalars(values);
    AddBlocking(blocks, 1, FITSReadOptions::Piece{}, *grid);
    return HandOver(grid);
  }
  // The values and the grid's coordinates beside them.
  MemoryRefusal::Require("GetMesh", meshName, count,
                         static_cast<std::uint64_t>(count) * 2 * sizeof(float));
  const auto values = vtkSmartPointer<vtkDataArray>::Take(GetVar(meshName));

  const auto grid =
      vtkSmartPointer<vtkRectilinearGrid>::Take(vtkTolmarUtility::Create1DRGrid(count, VTK_FLOAT));
  vtkFloatArray* x = vtkFloatArray::SafeDownCast(grid ? grid->GetXCoordinates() : nullptr);
  if (!x || x->GetNumberOfTuples() != count || values->GetNumberOfTuples() != count)
    FITS_THROW(InvalidVariableException, meshName);
  float* nodes = x->GetPointer(0);
  for (std::int32_t i = 0; i < count; ++i)
    nodes[i] = static_cast<float>(i);
  worldCoordinates.PlaceCurve(meshName, *grid);
  grid->GetPointData()->SetScalars(values);
  return HandOver(grid);
}

std::array<std::int64_t, 3>
avtFITSFileFormat::FactorsOf(const std::string& meshName,
                             const std::vector<std::int32_t>& axes) const {
  const FITSReadOptions::Resolution& resolution = readOptions.Blocks();
  const int meshAxes = MeshAxisCount(axes);
  std::array<std::int64_t, 3> factors{{1, 1, 1}};
  if (resolution.kind == FITSReadOptions::Resolution::Full)
    return factors;
  if (resolution.kind == FITSReadOptions::Resolution::Factors) {
    for (int a = 0; a < meshAxes; ++a)
      factors[a] = resolution.factors[a];
    return factors;
  }
  // "Fit": the variable's array, a world curve's coordinates and a
  // curvilinear mesh's points must all fit; the planes beyond the mesh's
  // axes ride along unblocked.
  std::int64_t most = 1;
  for (int a = 0; a < meshAxes; ++a)
    most = std::max<std::int64_t>(most, axes[a]);
  double perBlock = IsColorImage(axes) ? 4.0 * sizeof(float) : sizeof(float);
  double unblocked = 1.0;
  for (size_t a = static_cast<size_t>(meshAxes); a < axes.size(); ++a)
    unblocked *= axes[a];
  perBlock = std::max(perBlock, unblocked * sizeof(float));
  const bool worldCurve = meshAxes == 1 && worldCoordinates.Has(meshName);
  const bool curvilinear = worldCoordinates.Curvilinear(meshName);
  const double limit = static_cast<double>(readOptions.LargestArray());
  const auto fits = [&](std::int64_t factor) {
    double blocks = 1.0, nodes = 1.0;
    for (int a = 0; a < meshAxes; ++a) {
      const double count =
          static_cast<double>(BlockGrid::BlockCount(axes[a], axes[a] > 1 ? factor : 1));
      blocks *= count;
      nodes *= count + 1.0;
    }
    double largest = blocks * perBlock;
    if (worldCurve)
      largest = std::max(largest, blocks * sizeof(double));
    if (curvilinear)
      largest = std::max(largest, nodes * 3 * sizeof(double));
    return largest <= limit;
  };
  const std::int64_t factor = BlockGrid::SmallestFactor(most, fits);
  for (int a = 0; a < meshAxes; ++a)
    factors[a] = axes[a] > 1 ? factor : 1;
  return factors;
}

BlockGrid avtFITSFileFormat::GridOf(const std::string& meshName,
                                    const std::vector<std::int32_t>& axes, bool planes) const {
  std::array<std::int64_t, 3> lengths{{1, 1, 1}};
  for (size_t a = 0; a < 3 && a < axes.size(); ++a)
    lengths[a] = axes[a];
  std::int64_t outer = 1;
  if (planes)
    lengths[2] = 3;
  else
    for (size_t a = 3; a < axes.size(); ++a)
      if (__builtin_mul_overflow(outer, static_cast<std::int64_t>(axes[a]), &outer))
        outer = std::numeric_limits<std::int64_t>::max();
  BlockGrid grid(lengths, outer);
  grid.Block(FactorsOf(meshName, axes));
  const FITSReadOptions::Piece& piece = readOptions.Slab();
  const int meshAxes = MeshAxisCount(axes);
  if (piece.count > 1 && meshAxes >= 2)
    grid.KeepSlab(meshAxes - 1, piece.index, piece.count);
  return grid;
}

void avtFITSFileFormat::LogGrid(const char* operation, const std::string& name,
                                const BlockGrid& grid) const {
  if (!debug4_real)
    return;
  debug4_real << "avtFITSFileFormat::" << operation << ": " << name << ": blocks of "
              << grid.Factor(0) << " x " << grid.Factor(1) << " x " << grid.Factor(2)
              << " pixels; reads " << grid.Blocks(0) << " x " << grid.Blocks(1) << " x "
              << grid.Blocks(2) << " blocks of " << grid.AllBlocks(0) << " x " << grid.AllBlocks(1)
              << " x " << grid.AllBlocks(2);
  if (readOptions.Slab().count > 1)
    debug4_real << ", piece " << readOptions.Slab().index << " of " << readOptions.Slab().count;
  debug4_real << std::endl;
}

vtkDataArray* avtFITSFileFormat::GetBlockedVar(const char* varName,
                                               const std::vector<std::int32_t>& axes,
                                               const BlockGrid& grid) {
  CheckPixelsExist(varName, ElementCount(axes, axes.size()));
  const std::int64_t count = grid.ValueCount();
  LogGrid("GetVar", varName, grid);
  // The workers' few megabytes of sums and buffers are left to their own
  // allocations, which fall back to one worker and then fail the read.
  MemoryRefusal::Require("GetVar", varName, count,
                         static_cast<std::uint64_t>(count) * sizeof(float));
  const auto values = NewFloatArray(1, count, varName);
  BlockReader reader(fitsHandle);
  reader.SetUndefinedValue(readOptions.UndefinedValue());
  CheckRead(varName, reader.ReadValues(grid, values->GetPointer(0)));
  return HandOver(values);
}

vtkDataArray* avtFITSFileFormat::GetBlockedColors(const char* varName, const BlockGrid& grid) {
  const std::int64_t tuples = grid.ValueCount() / 3;
  LogGrid("GetVectorVar", varName, grid);
  MemoryRefusal::Require("GetVectorVar", varName, 4 * tuples,
                         static_cast<std::uint64_t>(tuples) * 4 * sizeof(float));
  const auto colors = NewFloatArray(4, tuples, varName);
  if (debug4_real)
    debug4_real << vectorPrefix << "Allocated VTK memory. Reading data." << std::endl;
  BlockReader reader(fitsHandle);
  reader.SetUndefinedValue(readOptions.UndefinedValue());
  CheckRead(varName, reader.ReadColors(grid, colors->GetPointer(0)));
  if (debug4_real)
    debug4_real << "Data has been read. Reorder it into 4-components" << std::endl;
  return HandOver(colors);
}

vtkDataSet* avtFITSFileFormat::GetBlockedMesh(const char* meshName,
                                              const std::vector<std::int32_t>& axes,
                                              const BlockGrid& grid) {
  const int meshAxes = MeshAxisCount(axes);
  FITSWorldCoordinates::MeshNodes nodes;
  for (int a = 0; a < 3; ++a)
    nodes[a] = a < meshAxes ? grid.Nodes(a) : std::vector<std::int64_t>{0};
  LogGrid("GetMesh", meshName, grid);
  vtkSmartPointer<vtkDataSet> mesh;
  if (worldCoordinates.Has(meshName)) {
    mesh = worldCoordinates.GetMesh(meshName, &nodes);
  } else {
    const std::int64_t count =
        static_cast<std::int64_t>(nodes[0].size() + nodes[1].size() + nodes[2].size());
    MemoryRefusal::Require("GetMesh", meshName, count,
                           static_cast<std::uint64_t>(count) * sizeof(float));
    auto rectilinear = vtkSmartPointer<vtkRectilinearGrid>::New();
    vtkSmartPointer<vtkFloatArray> coordinates[3];
    for (int a = 0; a < 3; ++a) {
      coordinates[a] = NewFloatArray(1, static_cast<std::int64_t>(nodes[a].size()), meshName);
      float* values = coordinates[a]->GetPointer(0);
      for (size_t i = 0; i < nodes[a].size(); ++i) {
        values[i] = static_cast<float>(nodes[a][i]);
        // Past 2^24 a float may not hold a block edge; it would move the block.
        if (static_cast<std::int64_t>(values[i]) != nodes[a][i])
          FITS_THROW(InvalidVariableException, meshName);
      }
    }
    rectilinear->SetDimensions(static_cast<int>(nodes[0].size()), static_cast<int>(nodes[1].size()),
                               static_cast<int>(nodes[2].size()));
    rectilinear->SetXCoordinates(coordinates[0]);
    rectilinear->SetYCoordinates(coordinates[1]);
    rectilinear->SetZCoordinates(coordinates[2]);
    mesh = rectilinear;
  }
  AddBlocking(grid, meshAxes, readOptions.Slab(), *mesh);
  return HandOver(mesh);
}

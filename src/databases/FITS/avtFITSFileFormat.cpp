#include "avtFITSFileFormat.h"

#include "BandReader.h"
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

#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkRectilinearGrid.h>
#include <vtkSmartPointer.h>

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
      tables(fileName, this->readOptions.UndefinedValue(), worldCoordinates) {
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
  if (const auto column = tables.GetVar(fitsHandle, varName))
    return HandOver(column);
  const std::vector<std::int32_t>& axes = LookUpAxes(varName);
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
    if (const auto table = tables.GetMesh(fitsHandle, meshName))
      return HandOver(table);
  }
  const auto entry = meshAxisLengths.find(meshName);
  if (entry == meshAxisLengths.end())
    FITS_THROW(InvalidVariableException, meshName);
  const std::vector<std::int32_t> axes = entry->second;
  if (axes.size() == 1)
    return GetCurveMesh(meshName, axes[0]);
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

#include "XmlGridWriter.h"

#include "XmlName.h"

#include <vtkCallbackCommand.h>
#include <vtkCellData.h>
#include <vtkCommand.h>
#include <vtkDataArray.h>
#include <vtkDataSet.h>
#include <vtkDataSetAttributes.h>
#include <vtkErrorCode.h>
#include <vtkExecutive.h>
#include <vtkFieldData.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkRectilinearGrid.h>
#include <vtkSmartPointer.h>
#include <vtkXMLDataObjectWriter.h>
#include <vtkXMLWriter.h>

#include <stdexcept>
#include <type_traits>

namespace {
constexpr std::size_t blockBytes = std::size_t(16) << 20;

void Share(vtkAbstractArray& view, vtkAbstractArray& array) {
  auto* values = vtkDataArray::SafeDownCast(&array);
  if (values)
    vtkDataArray::SafeDownCast(&view)->ShallowCopy(values);
  else
    view.DeepCopy(&array);
}

// The same values under the name the XML must hold; numbers are shared, not copied.
template <typename Array>
vtkSmartPointer<Array> Renamed(Array* array) {
  if (!array)
    return nullptr;
  auto view = vtkSmartPointer<Array>::Take(array->NewInstance());
  Share(*view, *array);
  if (array->GetName())
    view->SetName(XmlName(array->GetName()).c_str());
  return view;
}

template <typename Data>
void RenameArrays(Data& data) {
  vtkNew<Data> written;
  for (int i = 0; i < data.GetNumberOfArrays(); ++i)
    written->AddArray(Renamed(data.GetAbstractArray(i)));
  if constexpr (std::is_base_of_v<vtkDataSetAttributes, Data>) {
    // The active scalars and the like are named in the XML too.
    int active[vtkDataSetAttributes::NUM_ATTRIBUTES];
    data.GetAttributeIndices(active);
    for (int type = 0; type < vtkDataSetAttributes::NUM_ATTRIBUTES; ++type)
      if (active[type] >= 0)
        written->SetActiveAttribute(active[type], type);
  }
  data.ShallowCopy(written);
}

// The dataset as written: its own structure and attribute objects over the
// caller's values, so that renaming leaves the caller's dataset as it was.
vtkSmartPointer<vtkDataSet> WrittenForm(vtkDataSet& grid) {
  auto copy = vtkSmartPointer<vtkDataSet>::Take(grid.NewInstance());
  copy->ShallowCopy(&grid);
  RenameArrays(*copy->GetPointData());
  RenameArrays(*copy->GetCellData());
  if (copy->GetFieldData())
    RenameArrays(*copy->GetFieldData());
  if (auto* rectilinear = vtkRectilinearGrid::SafeDownCast(copy)) {
    rectilinear->SetXCoordinates(Renamed(rectilinear->GetXCoordinates()));
    rectilinear->SetYCoordinates(Renamed(rectilinear->GetYCoordinates()));
    rectilinear->SetZCoordinates(Renamed(rectilinear->GetZCoordinates()));
  }
  return copy;
}

void KeepMessage(vtkObject*, unsigned long, void* reason, void* message) {
  auto& text = *static_cast<std::string*>(reason);
  if (text.empty() && message)
    text = static_cast<const char*>(message);
}

// The pipeline's own complaint only repeats that the writer failed.
void DropMessage(vtkObject*, unsigned long, void*, void*) {}

int CompressorType(GridCompression compression) {
  switch (compression) {
  case GridCompression::Lz4:
    return vtkXMLWriter::LZ4;
  case GridCompression::Zlib:
    return vtkXMLWriter::ZLIB;
  case GridCompression::None:
    break;
  }
  return vtkXMLWriter::NONE;
}

// VTK's own words, without the source line and the object's address that precede them.
std::string Reason(const std::string& message) {
  const std::size_t end = message.find_last_not_of("\n ");
  const std::string text = message.substr(0, end == std::string::npos ? 0 : end + 1);
  const std::size_t start =
      text.find("): ", text.rfind("\n") == std::string::npos ? 0 : text.rfind("\n"));
  return start == std::string::npos ? text : text.substr(start + 3);
}
} // namespace

XmlGridWriter::XmlGridWriter(GridCompression compression) : compression(compression) {}

void XmlGridWriter::Write(vtkDataSet& grid, const std::string& path) const {
  vtkSmartPointer<vtkDataSet> written = WrittenForm(grid);
  auto writer = vtkSmartPointer<vtkXMLWriter>::Take(
      vtkXMLDataObjectWriter::NewWriter(written->GetDataObjectType()));
  if (!writer)
    throw std::runtime_error("Cannot write " + path + ": VTK has no XML format for this grid");
  // The reason goes into the report rather than to VTK's output window.
  std::string reason;
  vtkNew<vtkCallbackCommand> onError;
  onError->SetCallback(KeepMessage);
  onError->SetClientData(&reason);
  writer->AddObserver(vtkCommand::ErrorEvent, onError);
  vtkNew<vtkCallbackCommand> quiet;
  quiet->SetCallback(DropMessage);
  writer->GetExecutive()->AddObserver(vtkCommand::ErrorEvent, quiet);
  writer->SetInputDataObject(written);
  writer->SetFileName(path.c_str());
  writer->SetDataModeToAppended();
  // Base64 would add a third to the bytes and cost more than the raw write.
  writer->EncodeAppendedDataOff();
  writer->SetCompressorType(CompressorType(compression));
  // VTK copies each block on its way out: few large blocks cost no more than
  // one raw write, where its small default doubles the time.
  writer->SetBlockSize(blockBytes);
  // Sizes of 4 GiB and more need 64-bit headers.
  writer->SetHeaderTypeToUInt64();
  if (writer->Write() != 1 || writer->GetErrorCode() != 0)
    throw std::runtime_error("Cannot write " + path +
                             (reason.empty() ? "" : ": " + Reason(reason)));
}

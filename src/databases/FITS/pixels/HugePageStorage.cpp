#include "HugePageStorage.h"

#include "MemoryRefusal.h"

#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

const std::size_t hugePage = std::size_t{2} << 20;

// Whole huge pages, so that the last one is not left to 4 KiB pages; null
// when the memory cannot be had.
void* HugePageBlock(std::size_t bytes) {
  bytes = (bytes + hugePage - 1) / hugePage * hugePage;
  void* storage = nullptr;
  if (posix_memalign(&storage, hugePage, bytes) != 0)
    return nullptr;
  // Faulting in 4 KiB pages costs as much as the read itself; a kernel that
  // declines leaves ordinary pages, which serve as well.
  madvise(storage, bytes, MADV_HUGEPAGE);
  return storage;
}

template <typename Array>
bool Allocate(Array* array, vtkIdType tuples) {
  using Value = typename Array::ValueType;
  const vtkIdType values = tuples * array->GetNumberOfComponents();
  if (tuples < 0 || values < static_cast<vtkIdType>(hugePage / sizeof(Value)))
    return false;
  void* storage = HugePageBlock(static_cast<std::size_t>(values) * sizeof(Value));
  if (!storage)
    return false;
  array->SetArray(static_cast<Value*>(storage), values, 0, Array::VTK_DATA_ARRAY_FREE);
  return true;
}

} // namespace

bool AllocateOnHugePages(vtkFloatArray* array, vtkIdType tuples) {
  return Allocate(array, tuples);
}

bool AllocateOnHugePages(vtkDoubleArray* array, vtkIdType tuples) {
  return Allocate(array, tuples);
}

HugePageDoubles AllocateHugePageDoubles(std::size_t count) {
  if (count < hugePage / sizeof(double))
    return HugePageDoubles(static_cast<double*>(std::malloc(count * sizeof(double) + 1)));
  return HugePageDoubles(static_cast<double*>(HugePageBlock(count * sizeof(double))));
}

vtkSmartPointer<vtkFloatArray> NewFloatArray(int components, std::int64_t tuples,
                                             const std::string& name) {
  auto array = vtkSmartPointer<vtkFloatArray>::New();
  array->SetNumberOfComponents(components);
  if (AllocateOnHugePages(array, tuples))
    return array;
  const std::int64_t values = tuples * components;
  const std::uint64_t bytes = static_cast<std::uint64_t>(values) * sizeof(float);
  void* storage = std::malloc(std::max<std::uint64_t>(bytes, sizeof(float)));
  if (!storage)
    MemoryRefusal::Refuse("NewFloatArray", name, values, bytes);
  array->SetArray(static_cast<float*>(storage), values, 0, vtkFloatArray::VTK_DATA_ARRAY_FREE);
  return array;
}

#include "HugePageStorage.h"

#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace {

const std::size_t hugePage = std::size_t{2} << 20;

template <typename Array>
bool Allocate(Array* array, vtkIdType tuples) {
  using Value = typename Array::ValueType;
  const vtkIdType values = tuples * array->GetNumberOfComponents();
  if (tuples < 0 || values < static_cast<vtkIdType>(hugePage / sizeof(Value)))
    return false;
  // Whole huge pages, so that the last one is not left to 4 KiB pages.
  const std::size_t bytes =
      (static_cast<std::size_t>(values) * sizeof(Value) + hugePage - 1) / hugePage * hugePage;
  void* storage = nullptr;
  if (posix_memalign(&storage, hugePage, bytes) != 0)
    return false;
  // Faulting in 4 KiB pages costs as much as the read itself; a kernel that
  // declines leaves ordinary pages, which serve as well.
  madvise(storage, bytes, MADV_HUGEPAGE);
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

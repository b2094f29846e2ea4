#include "HugePageStorage.h"

#include <vtkFloatArray.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace {

const std::size_t hugePage = std::size_t{2} << 20;

} // namespace

bool AllocateOnHugePages(vtkFloatArray* array, vtkIdType tuples) {
  const vtkIdType values = tuples * array->GetNumberOfComponents();
  if (tuples < 0 || values < static_cast<vtkIdType>(hugePage / sizeof(float)))
    return false;
  // Whole huge pages, so that the last one is not left to 4 KiB pages.
  const std::size_t bytes =
      (static_cast<std::size_t>(values) * sizeof(float) + hugePage - 1) / hugePage * hugePage;
  void* storage = nullptr;
  if (posix_memalign(&storage, hugePage, bytes) != 0)
    return false;
  // Faulting in 4 KiB pages costs as much as the read itself; a kernel that
  // declines leaves ordinary pages, which serve as well.
  madvise(storage, bytes, MADV_HUGEPAGE);
  array->SetArray(static_cast<float*>(storage), values, 0, vtkFloatArray::VTK_DATA_ARRAY_FREE);
  return true;
}

#ifndef HUGE_PAGE_STORAGE_H
#define HUGE_PAGE_STORAGE_H

#include <vtkSmartPointer.h>
#include <vtkType.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

class vtkDoubleArray;
class vtkFloatArray;

// Sizes `array` (its component count already set) to `tuples` tuples on
// storage that starts on a 2 MiB boundary and asks for transparent huge pages.
// The storage is malloc's, so VTK frees and reallocates it as its own. False,
// with the array untouched, when the array is too small to gain or the memory
// cannot be had.
bool AllocateOnHugePages(vtkFloatArray* array, vtkIdType tuples);
bool AllocateOnHugePages(vtkDoubleArray* array, vtkIdType tuples);

// A new float array of `tuples` tuples of `components`, on huge pages where
// it gains. Its storage is allocated here rather than by VTK, which prints a
// failed allocation on standard error; storage that cannot be had is refused
// as `name`'s, with the host's exception (MemoryRefusal).
vtkSmartPointer<vtkFloatArray> NewFloatArray(int components, std::int64_t tuples,
                                             const std::string& name);

struct FreeStorage {
  void operator()(void* storage) const { std::free(storage); }
};
using HugePageDoubles = std::unique_ptr<double[], FreeStorage>;
// Room for `count` doubles, not set, on huge pages where it is large enough
// to gain; null when the memory cannot be had.
HugePageDoubles AllocateHugePageDoubles(std::size_t count);

#endif

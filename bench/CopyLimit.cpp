/*
 * Copies a prefilled array into a newly allocated one, in parallel bands whose edges the
 * constructor works out once, so that a call costs only allocation and copying.
 */
#include "CopyLimit.h"

#include <BandReader.h>
#include <HugePageStorage.h>

#include <vtkFloatArray.h>
#include <vtkNew.h>
#include <vtkSMPTools.h>

#include <benchmark/benchmark.h>

#include <cstring>

CopyLimit::CopyLimit(LONGLONG count)
    : source(static_cast<size_t>(count), 1.0f),
      edges(BandReader::Edges(count, BandReader::pageOfValues,
                              vtkSMPTools::GetEstimatedNumberOfThreads())) {}

void CopyLimit::operator()() const {
  vtkNew<vtkFloatArray> destination;
  if (!AllocateOnHugePages(destination, static_cast<vtkIdType>(source.size())))
    destination->SetNumberOfTuples(static_cast<vtkIdType>(source.size()));
  float* to = destination->GetPointer(0);
  // Neighboring edges bound a band, so n edges make n - 1 bands; they do not overlap, and the
  // workers need no locking.
  vtkSMPTools::For(0, static_cast<vtkIdType>(edges.size()) - 1, 1,
                   [&](vtkIdType begin, vtkIdType end) {
                     for (vtkIdType b = begin; b < end; ++b)
                       std::memcpy(to + edges[b], source.data() + edges[b],
                                   (edges[b + 1] - edges[b]) * sizeof(float));
                   });
  // Keeps the compiler from dropping a copy whose result is never read.
  benchmark::DoNotOptimize(to);
}

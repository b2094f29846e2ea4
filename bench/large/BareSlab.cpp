// The least a slab export of one cube can cost: rank K of R reads planes
// [K*N/R, (K+1)*N/R) of the primary image with one CFITSIO call and writes
// the floats as they are.
// Usage: mpirun -n R fits_bare_slab OUTDIR FILE
#include "BareValues.h"

#include <mpi.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0, size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  int failed = 0;
  if (argc != 3 || !ExportBareValues(argv[2], rank, size,
                                     std::string(argv[1]) + "/" + std::to_string(rank) + ".raw")) {
    std::fprintf(stderr, "fits_bare_slab: cannot export slab %d\n", rank);
    failed = 1;
  }
  int anyFailed = 0;
  MPI_Allreduce(&failed, &anyFailed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  MPI_Finalize();
  return anyFailed;
}

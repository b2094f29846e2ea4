// The least an export of FITS images can cost: each rank reads the primary
// image of its files with one CFITSIO call and writes the floats as they are.
// Usage: mpirun -n R fits_bare_export OUTDIR FILE...
#include "BareValues.h"

#include <mpi.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0, size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  int failed = 0;
  // The same dealing as fitsprobe's: file i to rank i mod R.
  for (int i = 2; i < argc; ++i)
    if ((i - 2) % size == rank &&
        !ExportBareValues(argv[i], 0, 1,
                          std::string(argv[1]) + "/" + std::to_string(i - 2) + ".raw")) {
      std::fprintf(stderr, "fits_bare_export: cannot export %s\n", argv[i]);
      failed = 1;
    }
  int anyFailed = 0;
  MPI_Allreduce(&failed, &anyFailed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  MPI_Finalize();
  return anyFailed;
}

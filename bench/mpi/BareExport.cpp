// The least an export of FITS images can cost: each rank reads the primary
// image of its files with one CFITSIO call and writes the floats as they are.
// Usage: mpirun -n R fits_bare_export OUTDIR FILE...
#include <fitsio.h>
#include <mpi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {
bool Export(const char* path, const std::string& out) {
  int status = 0, naxis = 0, anyNull = 0;
  fitsfile* file = nullptr;
  long axes[2] = {0, 0};
  if (ffdkopn(&file, path, READONLY, &status) != 0)
    return false;
  ffgidm(file, &naxis, &status);
  ffgisz(file, 2, axes, &status);
  std::vector<float> values(static_cast<std::size_t>(axes[0] * axes[1]));
  float nullValue = -1.0f;
  ffgpv(file, TFLOAT, 1, static_cast<LONGLONG>(values.size()), &nullValue, values.data(), &anyNull,
        &status);
  ffclos(file, &status);
  if (status != 0)
    return false;
  std::FILE* raw = std::fopen(out.c_str(), "wb");
  if (!raw)
    return false;
  const bool written =
      std::fwrite(values.data(), sizeof(float), values.size(), raw) == values.size();
  return std::fclose(raw) == 0 && written;
}
} // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0, size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  int failed = 0;
  // The same dealing as fitsprobe's: file i to rank i mod R.
  for (int i = 2; i < argc; ++i)
    if ((i - 2) % size == rank &&
        !Export(argv[i], std::string(argv[1]) + "/" + std::to_string(i - 2) + ".raw")) {
      std::fprintf(stderr, "fits_bare_export: cannot export %s\n", argv[i]);
      failed = 1;
    }
  int anyFailed = 0;
  MPI_Allreduce(&failed, &anyFailed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  MPI_Finalize();
  return anyFailed;
}

// The least a slab export of one cube can cost: rank K of R reads planes
// [K*N/R, (K+1)*N/R) of the primary image with one CFITSIO call and writes
// the floats as they are.
// Usage: mpirun -n R fits_bare_slab OUTDIR FILE
#include <fitsio.h>
#include <mpi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {
bool Export(const char* path, int rank, int ranks, const std::string& out) {
  int status = 0, naxis = 0, anyNull = 0;
  fitsfile* file = nullptr;
  long axes[3] = {1, 1, 1};
  if (ffdkopn(&file, path, READONLY, &status) != 0)
    return false;
  ffgidm(file, &naxis, &status);
  ffgisz(file, 3, axes, &status);
  const long long plane = static_cast<long long>(axes[0]) * axes[1];
  const long long first = axes[2] * rank / ranks, end = axes[2] * (rank + 1) / ranks;
  std::vector<float> values(static_cast<std::size_t>(plane * (end - first)));
  float nullValue = -1.0f;
  ffgpv(file, TFLOAT, 1 + first * plane, static_cast<LONGLONG>(values.size()), &nullValue,
        values.data(), &anyNull, &status);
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
  if (argc != 3 ||
      !Export(argv[2], rank, size, std::string(argv[1]) + "/" + std::to_string(rank) + ".raw")) {
    std::fprintf(stderr, "fits_bare_slab: cannot export slab %d\n", rank);
    failed = 1;
  }
  int anyFailed = 0;
  MPI_Allreduce(&failed, &anyFailed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  MPI_Finalize();
  return anyFailed;
}

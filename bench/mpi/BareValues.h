#ifndef TOLMAR_BENCH_BARE_VALUES_H
#define TOLMAR_BENCH_BARE_VALUES_H

// The least an export of image values can cost: slab `slab` of `slabs` of
// the primary image of `path` along its slowest axis (the whole image for
// 0 of 1), read with one CFITSIO call, its floats written to `out` as they are.
#include <fitsio.h>

#include <cstdio>
#include <string>
#include <vector>

inline bool ExportBareValues(const char* path, int slab, int slabs, const std::string& out) {
  int status = 0, naxis = 0, anyNull = 0;
  fitsfile* file = nullptr;
  long axes[3] = {1, 1, 1};
  if (ffdkopn(&file, path, READONLY, &status) != 0)
    return false;
  ffgidm(file, &naxis, &status);
  ffgisz(file, 3, axes, &status);
  const int slowest = naxis >= 3 ? 2 : 1;
  long long inner = 1;
  for (int a = 0; a < slowest; ++a)
    inner *= axes[a];
  const long long first = axes[slowest] * slab / slabs, end = axes[slowest] * (slab + 1) / slabs;
  std::vector<float> values(static_cast<std::size_t>(inner * (end - first)));
  float nullValue = -1.0f;
  ffgpv(file, TFLOAT, 1 + first * inner, static_cast<LONGLONG>(values.size()), &nullValue,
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

#endif

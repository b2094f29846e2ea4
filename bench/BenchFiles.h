#ifndef TOLMAR_BENCH_BENCH_FILES_H
#define TOLMAR_BENCH_BENCH_FILES_H

#include <string>
#include <vector>

// The benchmarks' FITS files, written with CFITSIO into a temporary folder on
// first use and removed with it at exit.
class BenchFiles {
public:
  static BenchFiles& Instance();
  ~BenchFiles();
  BenchFiles(const BenchFiles&) = delete;
  BenchFiles& operator=(const BenchFiles&) = delete;

  // 4096 x 4096, BITPIX -32: variable hdu1.
  const std::string& FloatImage();
  // 4096 x 4096, BITPIX 16: variable hdu1.
  const std::string& ShortImage();
  // 4096 x 4096, BITPIX 16, RICE_1 tiles of one row: variable hdu2.
  const std::string& RiceImage();
  // 2048 x 2048 x 3, BITPIX 8: color vector hdu1.
  const std::string& ColorImage();
  // An empty primary and 2000 small images of 40 shapes.
  const std::string& ManyImages();
  // 8192 x 8192, BITPIX 8: mesh image8192x8192.
  const std::string& LargeImage();
  // 20000 x 20000, BITPIX 16, RICE_1 tiles of one row of smooth gradients,
  // small on disk: variable hdu2.
  const std::string& HugeTiledImage();
  // 16384 x 8192, BITPIX -32 (512 MiB of pixels), compressed with gzip -1:
  // variable hdu1.
  const std::string& GzipImage();

  // Where a benchmark of its own writes `name`, removed with the rest.
  std::string PathOf(const std::string& name) const { return folder + "/" + name; }

private:
  BenchFiles();
  // `path`, written as `name` with `compression` (0: none) on first use.
  const std::string& Image(std::string& path, const char* name, int bitpix,
                           const std::vector<long>& axes, int compression = 0);

  std::string folder;
  std::string floatImage, shortImage, riceImage, colorImage, manyImages, largeImage, hugeTiled,
      gzipImage;
};

#endif

#include "PngEncoder.h"

#include "RunDeflater.h"

#include <vtkSMPTools.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace {
// Large enough that a band's deflate start costs nothing beside it, small
// enough that the bands of one picture spread over every worker.
constexpr std::size_t bandBytes = std::size_t(256) << 10;

struct Band {
  int firstRow = 0, rows = 0;
  // One IDAT chunk, whole: its length, type, deflated rows and check.
  std::string chunk;
  uLong adler = 0;
  uLong length = 0;
};

void PutUint32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out += static_cast<char>((value >> shift) & 0xFF);
}

// The length, then the type and data, then the check of both.
std::string Chunk(const char* type, const std::string& data) {
  std::string chunk;
  chunk.reserve(data.size() + 12);
  PutUint32(chunk, static_cast<std::uint32_t>(data.size()));
  chunk.append(type, 4);
  chunk += data;
  const auto* checked = reinterpret_cast<const Bytef*>(chunk.data()) + 4;
  PutUint32(chunk,
            static_cast<std::uint32_t>(crc32(0, checked, static_cast<uInt>(chunk.size() - 4))));
  return chunk;
}

// The rows of one band, top row first, each after its filter byte: "sub",
// applied in place from the right so that each byte still sees its
// unfiltered neighbour.
std::vector<Bytef> Filtered(const PngEncoder::RowSource& rows, int width, int height, int channels,
                            const Band& band) {
  const std::size_t stride = static_cast<std::size_t>(width) * channels;
  std::vector<Bytef> filtered((stride + 1) * band.rows);
  Bytef* out = filtered.data();
  for (int r = band.firstRow; r < band.firstRow + band.rows; ++r, out += stride + 1) {
    out[0] = 1;
    Bytef* row = out + 1;
    rows(height - 1 - r, row);
    for (std::size_t i = stride; i-- > static_cast<std::size_t>(channels);)
      row[i] = static_cast<Bytef>(row[i] - row[i - channels]);
  }
  return filtered;
}

// A raw deflate stream of the band's bytes that the next band's can follow:
// every band but the last ends on a byte boundary without the final mark.
void Deflate(Band& band, const std::vector<Bytef>& input, bool last) {
  band.adler = adler32(1, input.data(), static_cast<uInt>(input.size()));
  band.length = static_cast<uLong>(input.size());
  std::string deflated;
  RunDeflater::Deflate(input.data(), input.size(), last, deflated);
  band.chunk = Chunk("IDAT", deflated);
}

std::string Header(int width, int height, int channels) {
  std::string header;
  PutUint32(header, static_cast<std::uint32_t>(width));
  PutUint32(header, static_cast<std::uint32_t>(height));
  const char rest[] = {8, static_cast<char>(channels == 3 ? 2 : 0), 0, 0, 0};
  header.append(rest, sizeof rest);
  return header;
}
} // namespace

void PngEncoder::Write(const RowSource& rows, int width, int height, int channels,
                       const std::string& path) {
  if (width <= 0 || height <= 0 || (channels != 1 && channels != 3))
    throw std::runtime_error("No picture to write to " + path);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * channels + 1;
  const int rowsPerBand = static_cast<int>(std::max<std::size_t>(1, bandBytes / rowBytes));
  const int bandCount =
      static_cast<int>((static_cast<std::int64_t>(height) + rowsPerBand - 1) / rowsPerBand);

  std::ofstream out(path, std::ios::binary);
  out << std::string("\x89PNG\r\n\x1a\n", 8) << Chunk("IHDR", Header(width, height, channels))
      << Chunk("IDAT", std::string("\x78\x01", 2));
  // The zlib stream over the IDAT chunks: its header above, for a 32 KiB
  // window at the fastest level, then the bands, then the check of all the
  // bands' bytes. A batch of bands is in memory at a time, enough to keep
  // every worker busy.
  const int batch = std::max(1, 4 * vtkSMPTools::GetEstimatedNumberOfThreads());
  uLong adler = 1;
  std::vector<Band> bands;
  for (int first = 0; first < bandCount && out; first += batch) {
    bands.clear();
    for (int b = first; b < std::min(bandCount, first + batch); ++b) {
      const int row = b * rowsPerBand;
      bands.push_back({row, std::min(rowsPerBand, height - row), {}, 0, 0});
    }
    vtkSMPTools::For(
        0, static_cast<vtkIdType>(bands.size()), 1, [&](vtkIdType begin, vtkIdType end) {
          for (vtkIdType b = begin; b < end; ++b) {
            std::vector<Bytef> input = Filtered(rows, width, height, channels, bands[b]);
            Deflate(bands[b], input, first + b + 1 == bandCount);
          }
        });
    for (const Band& band : bands) {
      adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.length));
      out.write(band.chunk.data(), static_cast<std::streamsize>(band.chunk.size()));
    }
  }
  std::string check;
  PutUint32(check, static_cast<std::uint32_t>(adler));
  out << Chunk("IDAT", check) << Chunk("IEND", "");
  out.close();
  if (!out)
    throw std::runtime_error("Cannot write " + path);
}

void PngEncoder::Write(const unsigned char* pixels, int width, int height, int channels,
                       const std::string& path) {
  const std::size_t stride = static_cast<std::size_t>(width) * channels;
  Write(
      [&](int row, unsigned char* out) {
        std::copy_n(pixels + static_cast<std::size_t>(row) * stride, stride, out);
      },
      width, height, channels, path);
}

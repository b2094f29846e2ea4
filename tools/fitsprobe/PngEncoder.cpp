/*
 * Cuts the picture into bands of rows, filters and deflates them independently, and joins the
 * results in row order into one zlib stream. Each worker fills only its own Band; the joining, the
 * checksum and the file output happen afterwards on the calling thread. The stream is then cut
 * into IDAT chunks between the header and end chunks.
 */
#include "PngEncoder.h"

#include <vtkSMPTools.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace {
// Large enough that a band's deflate start costs nothing beside it.
constexpr std::size_t bandBytes = std::size_t(1) << 20;
constexpr std::size_t idatBytes = std::size_t(1) << 30;

// Write sets the rows; Deflate sets the rest. The checksum and length are those of the filtered
// bytes before compression, which is what joining checksums needs.
struct Band {
  int firstRow = 0, rows = 0;
  std::string deflated;
  uLong adler = 0;
  uLong length = 0;
};

// Most significant byte first, as both PNG and zlib want it: 258 becomes 00 00 01 02.
void PutUint32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out += static_cast<char>((value >> shift) & 0xFF);
}

// The length counts the data alone, while the CRC covers the four type letters too.
std::string Chunk(const char* type, const std::string& data) {
  std::string chunk;
  PutUint32(chunk, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  chunk += body;
  PutUint32(chunk, static_cast<std::uint32_t>(
                       crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  return chunk;
}

// The rows of one band, top row first, each after its filter byte: "sub".
std::vector<Bytef> Filtered(const unsigned char* pixels, int width, int height, int channels,
                            const Band& band) {
  const std::size_t stride = static_cast<std::size_t>(width) * channels;
  std::vector<Bytef> filtered((stride + 1) * band.rows);
  Bytef* out = filtered.data();
  for (int r = band.firstRow; r < band.firstRow + band.rows; ++r) {
    // Pixels start at the bottom and PNG at the top: with 100 rows, output row 0 reads input row
    // 99.
    const unsigned char* row = pixels + static_cast<std::size_t>(height - 1 - r) * stride;
    *out++ = 1;
    // The first pixel has no left neighbour and is stored as it is. Differences wrap modulo 256:
    // 10 after 250 gives 16. No other row is needed, so bands stay independent.
    for (std::size_t i = 0; i < stride; ++i)
      *out++ = static_cast<Bytef>(
          row[i] - (i >= static_cast<std::size_t>(channels) ? row[i - channels] : 0));
  }
  return filtered;
}

// A raw deflate stream of the band's bytes that the next band's can follow:
// every band but the last ends on a byte boundary without the final mark.
void Deflate(Band& band, std::vector<Bytef>& input, bool last) {
  z_stream stream{};
  // The negative window size asks for raw deflate, without a zlib header or trailer that would
  // break the joined stream.
  if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK)
    throw std::runtime_error("zlib cannot start");
  band.adler = adler32(1, input.data(), static_cast<uInt>(input.size()));
  band.length = static_cast<uLong>(input.size());
  // The spare bytes leave room for the flush marker, since deflate is called only once.
  band.deflated.resize(deflateBound(&stream, band.length) + 16);
  stream.next_in = input.data();
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = reinterpret_cast<Bytef*>(band.deflated.data());
  stream.avail_out = static_cast<uInt>(band.deflated.size());
  const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
  band.deflated.resize(stream.total_out);
  deflateEnd(&stream);
  // Z_OK alone does not prove that all input was consumed, so the bytes left are checked as well.
  if (result != (last ? Z_STREAM_END : Z_OK) || stream.avail_in != 0)
    throw std::runtime_error("zlib cannot deflate a band");
}

std::string Header(int width, int height, int channels) {
  std::string header;
  PutUint32(header, static_cast<std::uint32_t>(width));
  PutUint32(header, static_cast<std::uint32_t>(height));
  // Bit depth 8, color type 2 for RGB or 0 for gray, then the standard compression and filter
  // methods and no interlacing.
  const char rest[] = {8, static_cast<char>(channels == 3 ? 2 : 0), 0, 0, 0};
  header.append(rest, sizeof rest);
  return header;
}
} // namespace

void PngEncoder::Write(const unsigned char* pixels, int width, int height, int channels,
                       const std::string& path) {
  if (width <= 0 || height <= 0 || (channels != 1 && channels != 3))
    throw std::runtime_error("No picture to write to " + path);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * channels + 1;
  // A row wider than a band still gets a band of its own. An RGB picture 1000 pixels wide has 3001
  // bytes a row, hence 349 rows a band.
  const int rowsPerBand = static_cast<int>(std::max<std::size_t>(1, bandBytes / rowBytes));
  std::vector<Band> bands;
  for (int row = 0; row < height; row += rowsPerBand)
    bands.push_back({row, std::min(rowsPerBand, height - row), {}, 0, 0});
  vtkSMPTools::For(0, static_cast<vtkIdType>(bands.size()), 1, [&](vtkIdType begin, vtkIdType end) {
    for (vtkIdType b = begin; b < end; ++b) {
      std::vector<Bytef> input = Filtered(pixels, width, height, channels, bands[b]);
      Deflate(bands[b], input, b + 1 == static_cast<vtkIdType>(bands.size()));
    }
  });

  // zlib's header for a 32 KiB window at the fastest level, then the bands.
  std::string stream = "\x78\x01";
  // 1 is the Adler-32 of no bytes. The bands must be combined in row order, because the checksum
  // depends on it.
  uLong adler = 1;
  for (const Band& band : bands) {
    stream += band.deflated;
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.length));
  }
  PutUint32(stream, static_cast<std::uint32_t>(adler));

  std::ofstream out(path, std::ios::binary);
  out << std::string("\x89PNG\r\n\x1a\n", 8) << Chunk("IHDR", Header(width, height, channels));
  // A chunk holds less than 2 GiB.
  for (std::size_t at = 0; at < stream.size(); at += idatBytes)
    out << Chunk("IDAT", stream.substr(at, idatBytes));
  out << Chunk("IEND", "");
  // Closing flushes the buffer, so a late write error also shows in the test below, as does a
  // failed open.
  out.close();
  if (!out)
    throw std::runtime_error("Cannot write " + path);
}

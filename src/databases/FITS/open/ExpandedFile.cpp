#include "ExpandedFile.h"

#include "ProcessMemory.h"

#include <bzlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

const size_t inputChunk = size_t{1} << 20;

bool Refuse(const std::string& why) {
  ffpmsg(why.substr(0, FLEN_ERRMSG - 1).c_str());
  return false;
}

size_t PageSize() {
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The compressed bytes, a chunk at a time, read at offsets of their own so
// that the descriptor's offset does not matter.
class Input {
public:
  explicit Input(int descriptor) : descriptor(descriptor), buffer(inputChunk) {}
  // At least `count` bytes ahead in next; false when the file has fewer.
  bool Ensure(size_t count) {
    if (left >= count)
      return true;
    if (left > 0)
      std::memmove(buffer.data(), next, left);
    next = buffer.data();
    while (left < count && error == 0) {
      const ssize_t got = ReadAt(offset, buffer.data() + left, buffer.size() - left);
      if (got <= 0)
        break;
      left += static_cast<size_t>(got);
      offset += got;
    }
    return left >= count;
  }
  void Skip(size_t count) {
    next += count;
    left -= count;
  }
  // Whether the file ends here, or holds only zeros from here (padding to a
  // block, as tape archives leave); consumes them.
  bool OnlyZerosFollow() {
    while (Ensure(1)) {
      if (std::any_of(next, next + left, [](unsigned char b) { return b != 0; }))
        return false;
      Skip(left);
    }
    return true;
  }
  // Up to `count` bytes at `at`, apart from the stream; -1 on a read error.
  ssize_t ReadAt(off_t at, unsigned char* to, size_t count) {
    ssize_t got;
    do
      got = pread(descriptor, to, count, at);
    while (got < 0 && errno == EINTR);
    if (got < 0)
      error = errno;
    return got;
  }
  // The errno of a failed read, or 0.
  int Error() const { return error; }
  // The file's length, or -1.
  off_t Length() const {
    struct stat info;
    return fstat(descriptor, &info) == 0 ? info.st_size : -1;
  }

  const unsigned char* next = nullptr;
  size_t left = 0;

private:
  int descriptor;
  off_t offset = 0;
  int error = 0;
  std::vector<unsigned char> buffer;
};

// The expanded bytes, in a mapping that grows in place: mremap moves pages
// instead of copying them, so the peak is the output itself.
class Output {
public:
  explicit Output(std::uint64_t limit)
      : limit(std::max<std::uint64_t>(limit / PageSize() * PageSize(), PageSize())),
        available(limit) {}
  ~Output() {
    if (data)
      munmap(data, mapped);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Room for more; false, with the reason pushed, past what the process can get.
  bool Grow(std::uint64_t hint = 0) {
    if (size < mapped)
      return true;
    const std::uint64_t page = PageSize();
    std::uint64_t wanted = std::max<std::uint64_t>({2 * mapped, hint, std::uint64_t{1} << 20});
    wanted = std::min((wanted + page - 1) / page * page, limit);
    void* grown = MAP_FAILED;
    if (wanted > mapped)
      grown =
          data ? mremap(data, mapped, wanted, MREMAP_MAYMOVE)
               : mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown == MAP_FAILED)
      return Refuse("Expanding the file takes more than the " + ProcessMemory::Size(available) +
                    " the process can get.");
    data = static_cast<unsigned char*>(grown);
    mapped = wanted;
    // Faulting in a large output page by page costs as much as inflating it.
    madvise(data, mapped, MADV_HUGEPAGE);
    return true;
  }
  unsigned char* Free() { return data + size; }
  size_t Room() const { return mapped - size; }
  void Wrote(size_t count) { size += count; }
  size_t Size() const { return size; }
  // Gives up the mapping, trimmed to the output.
  void* Release(size_t& outSize, size_t& outMapped) {
    const size_t page = PageSize();
    const size_t trimmed = (size + page - 1) / page * page;
    if (data && trimmed < mapped && mremap(data, mapped, trimmed, 0) != MAP_FAILED)
      mapped = trimmed;
    void* released = data;
    outSize = size;
    outMapped = mapped;
    data = nullptr;
    return released;
  }

private:
  std::uint64_t limit;
  std::uint64_t available;
  unsigned char* data = nullptr;
  size_t mapped = 0;
  size_t size = 0;
};

std::uint32_t Little(const unsigned char* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i)
    value = value << 8 | bytes[i];
  return value;
}

std::uint64_t Little64(const unsigned char* bytes) {
  return static_cast<std::uint64_t>(Little(bytes + 4, 4)) << 32 | Little(bytes, 4);
}

struct InflateEnd {
  void operator()(z_stream* stream) const { inflateEnd(stream); }
};

// Inflates one deflate stream (a gzip member with `windowBits` of 31, raw
// with -15) into `out`; `crc`, when given, follows the bytes written.
bool Inflate(Input& in, Output& out, int windowBits, const char* format, uLong* crc) {
  z_stream stream{};
  if (inflateInit2(&stream, windowBits) != Z_OK)
    return Refuse("zlib cannot start.");
  const std::unique_ptr<z_stream, InflateEnd> end(&stream);
  for (;;) {
    if (in.left == 0 && !in.Ensure(1))
      return Refuse(std::string("The ") + format + " data is cut short.");
    if (!out.Grow())
      return false;
    stream.next_in = const_cast<Bytef*>(in.next);
    stream.avail_in = static_cast<uInt>(std::min<size_t>(in.left, UINT_MAX));
    unsigned char* start = out.Free();
    stream.next_out = start;
    stream.avail_out = static_cast<uInt>(std::min<size_t>(out.Room(), UINT_MAX));
    const int result = inflate(&stream, Z_NO_FLUSH);
    const size_t written = static_cast<size_t>(stream.next_out - start);
    out.Wrote(written);
    if (crc)
      *crc = crc32_z(*crc, start, written);
    in.Skip(static_cast<size_t>(stream.next_in - in.next));
    if (result == Z_STREAM_END)
      return true;
    if (result != Z_OK && result != Z_BUF_ERROR)
      return Refuse(std::string("The ") + format + " data is damaged: " +
                    (stream.msg ? stream.msg : "zlib error " + std::to_string(result)) + ".");
  }
}

// gzip members until the file ends; zlib checks each member's CRC and length.
bool ExpandGzip(Input& in, Output& out) {
  do {
    if (!Inflate(in, out, MAX_WBITS + 16, "gzip", nullptr))
      return false;
    if (!in.Ensure(2))
      break;
  } while (in.next[0] == 0x1f && in.next[1] == 0x8b);
  return in.OnlyZerosFollow() || Refuse("The gzip file has bytes after its compressed data.");
}

// What the central directory states of the archive's first entry: the only
// record of the sizes of a stored entry whose local header defers them to a
// data descriptor, as zip writers streaming to a pipe leave it.
struct CentralRecord {
  unsigned method = 0;
  std::uint64_t crc = 0, packed = 0, length = 0;
};

bool ReadCentralRecord(Input& in, CentralRecord& record) {
  const char* const lost = "The zip archive's central directory does not describe its first entry.";
  const off_t fileLength = in.Length();
  // The end record, with a comment of at most 65535 bytes, ends the file.
  const size_t endLength = 22,
               tailLength =
                   static_cast<size_t>(std::min<off_t>(std::max<off_t>(fileLength, 0), 65535 + 22));
  std::vector<unsigned char> tail(tailLength);
  if (tailLength < endLength || in.ReadAt(fileLength - static_cast<off_t>(tailLength), tail.data(),
                                          tailLength) != static_cast<ssize_t>(tailLength))
    return Refuse(lost);
  size_t end = tailLength - endLength + 1;
  do
    --end;
  while (end > 0 && !(Little(tail.data() + end, 4) == 0x06054b50 &&
                      end + endLength + Little(tail.data() + end + 20, 2) <= tailLength));
  if (Little(tail.data() + end, 4) != 0x06054b50)
    return Refuse(lost);
  std::uint64_t directory = Little(tail.data() + end + 16, 4);
  if (directory == 0xffffffff) {
    // The zip64 end record, found through its locator just before the end record.
    unsigned char zip64End[56];
    if (end < 20 || Little(tail.data() + end - 20, 4) != 0x07064b50)
      return Refuse(lost);
    const std::uint64_t at = Little64(tail.data() + end - 12);
    if (at > static_cast<std::uint64_t>(fileLength) ||
        in.ReadAt(static_cast<off_t>(at), zip64End, sizeof zip64End) !=
            static_cast<ssize_t>(sizeof zip64End) ||
        Little(zip64End, 4) != 0x06064b50)
      return Refuse(lost);
    directory = Little64(zip64End + 48);
  }
  unsigned char header[46];
  if (directory > static_cast<std::uint64_t>(fileLength) ||
      in.ReadAt(static_cast<off_t>(directory), header, sizeof header) !=
          static_cast<ssize_t>(sizeof header) ||
      Little(header, 4) != 0x02014b50)
    return Refuse(lost);
  record.method = Little(header + 10, 2);
  record.crc = Little(header + 16, 4);
  record.packed = Little(header + 20, 4);
  record.length = Little(header + 24, 4);
  std::uint64_t localAt = Little(header + 42, 4);
  const size_t nameLength = Little(header + 28, 2), extraLength = Little(header + 30, 2);
  std::vector<unsigned char> extra(extraLength);
  if (in.ReadAt(static_cast<off_t>(directory + sizeof header + nameLength), extra.data(),
                extraLength) != static_cast<ssize_t>(extraLength))
    return Refuse(lost);
  // The zip64 field holds, in this order, those of the three left at 0xffffffff.
  for (size_t field = 0; field + 4 <= extraLength; field += 4 + Little(&extra[field + 2], 2)) {
    if (Little(&extra[field], 2) != 1)
      continue;
    size_t value = field + 4;
    const size_t valuesEnd = std::min<size_t>(value + Little(&extra[field + 2], 2), extraLength);
    for (std::uint64_t* size : {&record.length, &record.packed, &localAt})
      if (*size == 0xffffffff && value + 8 <= valuesEnd) {
        *size = Little64(&extra[value]);
        value += 8;
      }
  }
  return localAt == 0 || Refuse(lost);
}

// The first entry of a zip archive, deflated or stored, as CFITSIO would take it.
bool ExpandZip(Input& in, Output& out) {
  if (!in.Ensure(30) || Little(in.next, 4) != 0x04034b50)
    return Refuse("The zip file does not start with an entry.");
  const unsigned flags = Little(in.next + 6, 2), method = Little(in.next + 8, 2);
  std::uint64_t crc = Little(in.next + 14, 4), packed = Little(in.next + 18, 4),
                length = Little(in.next + 22, 4);
  const size_t nameLength = Little(in.next + 26, 2), extraLength = Little(in.next + 28, 2);
  in.Skip(30);
  if (!in.Ensure(nameLength + extraLength))
    return Refuse("The zip entry's header is cut short.");
  bool zip64 = false;
  // The zip64 field holds the sizes that the header leaves at 0xffffffff.
  const unsigned char* extra = in.next + nameLength;
  for (size_t field = 0; field + 4 <= extraLength; field += 4 + Little(extra + field + 2, 2))
    if (Little(extra + field, 2) == 1 && Little(extra + field + 2, 2) >= 16 &&
        field + 20 <= extraLength) {
      zip64 = true;
      length = Little64(extra + field + 4);
      packed = Little64(extra + field + 12);
    }
  in.Skip(nameLength + extraLength);
  if (flags & 1)
    return Refuse("The zip entry is encrypted.");
  uLong actual = crc32_z(0, nullptr, 0);
  if (method == 8) {
    if (!out.Grow((flags & 8) == 0 ? length : 0) || !Inflate(in, out, -MAX_WBITS, "zip", &actual))
      return false;
  } else if (method == 0) {
    // Stored bytes carry no end of their own: with a data descriptor, the
    // central directory alone says where they end.
    if (flags & 8) {
      CentralRecord record;
      if (!ReadCentralRecord(in, record))
        return false;
      if (record.method != 0 || record.packed != record.length)
        return Refuse("The zip archive's central directory does not describe its first entry.");
      packed = record.packed;
      length = record.length;
      crc = record.crc;
    }
    for (std::uint64_t left = packed; left > 0;) {
      if (!in.Ensure(1))
        return Refuse("The zip data is cut short.");
      if (!out.Grow(length))
        return false;
      const size_t count =
          static_cast<size_t>(std::min<std::uint64_t>({left, in.left, out.Room()}));
      std::memcpy(out.Free(), in.next, count);
      actual = crc32_z(actual, out.Free(), count);
      out.Wrote(count);
      in.Skip(count);
      left -= count;
    }
  } else {
    return Refuse("The zip entry is compressed with method " + std::to_string(method) +
                  ", which is not read.");
  }
  if (flags & 8) {
    // The data descriptor, with or without its signature; a stored entry's
    // must agree with the central directory.
    const size_t sizes = zip64 ? 16 : 8;
    if (in.Ensure(4) && Little(in.next, 4) == 0x08074b50)
      in.Skip(4);
    if (!in.Ensure(4 + sizes))
      return Refuse("The zip entry's data descriptor is cut short.");
    const std::uint64_t statedCrc = Little(in.next, 4),
                        statedLength = zip64 ? Little64(in.next + 12) : Little(in.next + 8, 4);
    if (method == 0 && (statedCrc != crc || statedLength != length))
      return Refuse("The zip entry's data descriptor and central directory disagree.");
    crc = statedCrc;
    length = statedLength;
  }
  if (actual != crc)
    return Refuse("The zip entry fails its CRC check.");
  if (out.Size() != length)
    return Refuse("The zip entry expands to another length than it states.");
  return true;
}

struct BzipEnd {
  void operator()(bz_stream* stream) const { BZ2_bzDecompressEnd(stream); }
};

// One bzip2 stream; libbz2 checks each block's CRC and the stream's.
bool ExpandBzip2Stream(Input& in, Output& out) {
  bz_stream stream{};
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
    return Refuse("libbz2 cannot start.");
  const std::unique_ptr<bz_stream, BzipEnd> end(&stream);
  for (;;) {
    if (in.left == 0 && !in.Ensure(1))
      return Refuse("The bzip2 data is cut short.");
    if (!out.Grow())
      return false;
    stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.next));
    stream.avail_in = static_cast<unsigned>(std::min<size_t>(in.left, UINT_MAX));
    char* start = reinterpret_cast<char*>(out.Free());
    stream.next_out = start;
    stream.avail_out = static_cast<unsigned>(std::min<size_t>(out.Room(), UINT_MAX));
    const int result = BZ2_bzDecompress(&stream);
    out.Wrote(static_cast<size_t>(stream.next_out - start));
    in.Skip(static_cast<size_t>(reinterpret_cast<const unsigned char*>(stream.next_in) - in.next));
    if (result == BZ_STREAM_END)
      return true;
    if (result == BZ_DATA_ERROR_MAGIC)
      return Refuse("The file is not bzip2 data.");
    if (result != BZ_OK)
      return Refuse("The bzip2 data is damaged (libbz2 error " + std::to_string(result) + ").");
  }
}

// bzip2 streams until the file ends, as pbzip2 writes them.
bool ExpandBzip2(Input& in, Output& out) {
  do {
    if (!ExpandBzip2Stream(in, out))
      return false;
    if (!in.Ensure(3))
      break;
  } while (std::memcmp(in.next, "BZh", 3) == 0);
  return in.OnlyZerosFollow() || Refuse("The bzip2 file has bytes after its compressed data.");
}

// Codes of the compress format, read least significant bit first. A code
// width holds in groups of 8 codes: a change of width, or a table reset,
// skips the rest of the group, as compress wrote it.
class CodeReader {
public:
  explicit CodeReader(Input& in) : in(in) {}
  // False when fewer than `width` bits are left.
  bool Read(int width, unsigned& code) {
    while (count < width) {
      if (!in.Ensure(1))
        return false;
      bits |= static_cast<std::uint32_t>(*in.next) << count;
      in.Skip(1);
      count += 8;
    }
    code = bits & ((1u << width) - 1);
    bits >>= width;
    count -= width;
    inGroup += width;
    return true;
  }
  void EndGroup(int width) {
    const std::uint64_t group = 8 * static_cast<std::uint64_t>(width);
    std::uint64_t skip = (group - inGroup % group) % group;
    const int dropped = static_cast<int>(std::min<std::uint64_t>(skip, count));
    bits = dropped >= 32 ? 0 : bits >> dropped;
    count -= dropped;
    for (skip -= dropped; skip >= 8 && in.Ensure(1); skip -= 8)
      in.Skip(1);
    inGroup = 0;
  }

private:
  Input& in;
  std::uint32_t bits = 0;
  int count = 0;
  std::uint64_t inGroup = 0;
};

// The LZW of compress (.Z): a header of 1f 9d and the flags byte, then codes
// of 9 bits up to the flags' maximum.
bool ExpandCompress(Input& in, Output& out) {
  if (!in.Ensure(3))
    return Refuse("The compress data is cut short.");
  const int maxBits = in.next[2] & 0x1f;
  const bool blockMode = (in.next[2] & 0x80) != 0;
  in.Skip(3);
  if (maxBits < 9 || maxBits > 16)
    return Refuse("The compress data uses " + std::to_string(maxBits) +
                  "-bit codes, which compress never writes.");
  const unsigned clear = 256, maxMaxCode = 1u << maxBits;
  std::vector<std::uint16_t> prefix(maxMaxCode, 0);
  std::vector<unsigned char> suffix(maxMaxCode), stack(maxMaxCode);
  for (unsigned c = 0; c < 256; ++c)
    suffix[c] = static_cast<unsigned char>(c);
  CodeReader reader(in);
  int width = 9;
  unsigned maxCode = (1u << width) - 1, next = blockMode ? 257 : 256, code = 0;
  int previous = -1;
  unsigned char last = 0;
  for (;;) {
    if (next > maxCode) {
      reader.EndGroup(width);
      ++width;
      maxCode = width == maxBits ? maxMaxCode : (1u << width) - 1;
    }
    if (!reader.Read(width, code))
      return true;
    if (previous < 0) {
      if (code >= 256)
        return Refuse("The compress data is damaged: its first code is not a byte.");
      previous = static_cast<int>(code);
      last = static_cast<unsigned char>(code);
      if (!out.Grow())
        return false;
      *out.Free() = last;
      out.Wrote(1);
      continue;
    }
    if (code == clear && blockMode) {
      reader.EndGroup(width);
      std::fill(prefix.begin(), prefix.begin() + 256, 0);
      next = 256;
      width = 9;
      maxCode = (1u << width) - 1;
      continue;
    }
    const unsigned incoming = code;
    size_t depth = stack.size();
    if (code >= next) {
      // A full 9-bit table still widens the codes to 10 bits, as compress
      // reads them, so the code past the table can come twice running; the
      // second names a string the table never held.
      if (code > next || static_cast<unsigned>(previous) >= maxMaxCode)
        return Refuse("The compress data is damaged: a code names no string yet.");
      stack[--depth] = last;
      code = static_cast<unsigned>(previous);
    }
    for (; code >= 256; code = prefix[code]) {
      if (depth == 0)
        return Refuse("The compress data is damaged: a string loops.");
      stack[--depth] = suffix[code];
    }
    if (depth == 0)
      return Refuse("The compress data is damaged: a string loops.");
    last = suffix[code];
    stack[--depth] = last;
    for (size_t at = depth; at < stack.size();) {
      if (!out.Grow())
        return false;
      const size_t count = std::min(stack.size() - at, out.Room());
      std::memcpy(out.Free(), stack.data() + at, count);
      out.Wrote(count);
      at += count;
    }
    if (next < maxMaxCode) {
      prefix[next] = static_cast<std::uint16_t>(previous);
      suffix[next] = last;
      ++next;
    }
    previous = static_cast<int>(incoming);
  }
}

bool Decode(ExpandedFile::Format format, Input& in, Output& out) {
  switch (format) {
  case ExpandedFile::Format::Gzip:
    return ExpandGzip(in, out);
  case ExpandedFile::Format::Zip:
    return ExpandZip(in, out);
  case ExpandedFile::Format::Bzip2:
    return ExpandBzip2(in, out);
  case ExpandedFile::Format::Compress:
    return ExpandCompress(in, out);
  default:
    return Refuse("The file is packed in a format the reader does not expand (pack or LZH).");
  }
}

// What a gzip file states it expands to (modulo 2^32), as the first size to
// map; deflate makes at most 1032 bytes of one, whatever the trailer says.
std::uint64_t GzipSizeHint(Input& in) {
  unsigned char tail[4];
  const off_t fileLength = in.Length();
  if (fileLength < 4 || in.ReadAt(fileLength - 4, tail, 4) != 4)
    return 0;
  const std::uint64_t most = static_cast<std::uint64_t>(fileLength) < UINT64_MAX / 1032
                                 ? 1032 * static_cast<std::uint64_t>(fileLength)
                                 : UINT64_MAX;
  return std::min<std::uint64_t>(Little(tail, 4), most);
}

} // namespace

ExpandedFile::Format ExpandedFile::Detect(const unsigned char* magic, size_t got) {
  if (got < 2)
    return Format::Plain;
  if (magic[0] == 0x1f)
    return magic[1] == 0x8b ? Format::Gzip : magic[1] == 0x9d ? Format::Compress : Format::Unread;
  if (magic[0] == 'P' && magic[1] == 'K')
    return Format::Zip;
  if (magic[0] == 'B' && magic[1] == 'Z')
    return Format::Bzip2;
  return Format::Plain;
}

ExpandedFile::Format ExpandedFile::Detect(int descriptor) {
  unsigned char magic[2] = {};
  ssize_t got;
  do
    got = pread(descriptor, magic, sizeof magic, 0);
  while (got < 0 && errno == EINTR);
  return Detect(magic, got > 0 ? static_cast<size_t>(got) : 0);
}

std::unique_ptr<ExpandedFile> ExpandedFile::Expand(int descriptor, Format format,
                                                   std::uint64_t limit) {
  Input in(descriptor);
  // The decoders' own buffers, and what the caller allocates next, need a
  // little of what the process can get.
  const std::uint64_t available = ProcessMemory().Available();
  Output out(
      std::min(limit, available - std::min<std::uint64_t>(available / 8, std::uint64_t{64} << 20)));
  bool expanded = false;
  try {
    expanded = (format != Format::Gzip || out.Grow(GzipSizeHint(in))) && Decode(format, in, out);
  } catch (const std::bad_alloc&) {
    expanded = Refuse("The memory ran out while expanding the file.");
  }
  if (expanded && in.Error() != 0)
    expanded = Refuse(std::string("The compressed file cannot be read: ") +
                      std::strerror(in.Error()) + ".");
  if (expanded && out.Size() == 0)
    expanded = Refuse("The compressed file expands to nothing.");
  if (!expanded)
    return nullptr;
  size_t size = 0, mapped = 0;
  void* data = out.Release(size, mapped);
  return std::unique_ptr<ExpandedFile>(new ExpandedFile(data, size, mapped));
}

ExpandedFile::ExpandedFile(void* data, size_t size, size_t mapped)
    : data(data), size(size), mapped(mapped) {}

ExpandedFile::~ExpandedFile() {
  if (data)
    munmap(data, mapped);
}

int ExpandedFile::Open(fitsfile** handle, int* status) {
  // A fixed name: CFITSIO would read a file name's brackets as an extension to move to.
  return ffomem(handle, "expanded", READONLY, &data, &size, 0, nullptr, status);
}

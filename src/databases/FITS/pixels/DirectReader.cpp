#include "DirectReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>

namespace {

using Conversion = DirectReader::Conversion;
using Converter = void (*)(const unsigned char*, std::int64_t, const Conversion&, float*);

// Bytes a band asks the file for at a time: few requests, and a buffer that
// stays in cache until it is converted.
const std::int64_t requestBytes = std::int64_t{256} << 10;
// The value CFITSIO holds for an integer image without BLANK.
const long long noBlank = 1234554321;
const double unsignedLongZero = 9223372036854775808.0;

template <typename Stored>
Stored Load(const unsigned char* stored) {
  Stored value;
  std::memcpy(&value, stored, sizeof value);
  if constexpr (sizeof value == 2)
    return static_cast<Stored>(__builtin_bswap16(static_cast<std::uint16_t>(value)));
  else if constexpr (sizeof value == 4)
    return static_cast<Stored>(__builtin_bswap32(static_cast<std::uint32_t>(value)));
  else if constexpr (sizeof value == 8)
    return static_cast<Stored>(__builtin_bswap64(static_cast<std::uint64_t>(value)));
  return value;
}

std::uint32_t BitsOf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float FloatOf(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Each loop below is the matching loop of CFITSIO's conversion to float
// (fffi1r4 ... fffr8r4), one case per loop. They vectorise as written: every
// value is converted before the undefined ones are picked out by their bits
// (the build lets the compiler convert values it then discards). The loops
// are inlined into two functions per disk type, one built for AVX2, picked
// when the image is: an ifunc would be resolved while the program is still
// being loaded, before a sanitizer's runtime is up.
#define LOOPS inline __attribute__((always_inline))

template <typename Stored>
LOOPS void FromInteger(const unsigned char* __restrict stored, std::int64_t count,
                       const Conversion& c, float* __restrict values) {
  // Narrow types compare as int, in lanes as wide as the floats they become.
  using Wide = std::conditional_t<(sizeof(Stored) < sizeof(int)), int, Stored>;
  const Wide blank = static_cast<Stored>(c.blank);
  const std::uint32_t undefined = BitsOf(c.undefinedValue);
  const double scale = c.scale, zero = c.zero;
  if (!c.scaled && !c.checkNull)
    for (std::int64_t i = 0; i < count; ++i)
      values[i] = static_cast<float>(Load<Stored>(stored + i * sizeof(Stored)));
  else if (!c.scaled)
    for (std::int64_t i = 0; i < count; ++i) {
      const Wide v = Load<Stored>(stored + i * sizeof(Stored));
      const std::uint32_t converted = BitsOf(static_cast<float>(v));
      values[i] = FloatOf(v == blank ? undefined : converted);
    }
  else if (!c.checkNull)
    for (std::int64_t i = 0; i < count; ++i)
      values[i] = static_cast<float>(Load<Stored>(stored + i * sizeof(Stored)) * scale + zero);
  else
    for (std::int64_t i = 0; i < count; ++i) {
      const Wide v = Load<Stored>(stored + i * sizeof(Stored));
      const std::uint32_t converted = BitsOf(static_cast<float>(v * scale + zero));
      values[i] = FloatOf(v == blank ? undefined : converted);
    }
}

// CFITSIO reads unsigned 64-bit integers by flipping the sign bit rather than
// adding BZERO in double, which would round twice.
LOOPS void FromUnsignedLong(const unsigned char* __restrict stored, std::int64_t count,
                            const Conversion& c, float* __restrict values) {
  const long long blank = c.blank;
  const std::uint32_t undefined = BitsOf(c.undefinedValue);
  const auto flipped = [](long long v) {
    return static_cast<float>(static_cast<unsigned long long>(v) ^ 0x8000000000000000ull);
  };
  if (!c.checkNull)
    for (std::int64_t i = 0; i < count; ++i)
      values[i] = flipped(Load<long long>(stored + 8 * i));
  else
    for (std::int64_t i = 0; i < count; ++i) {
      const long long v = Load<long long>(stored + 8 * i);
      const std::uint32_t converted = BitsOf(flipped(v));
      values[i] = FloatOf(v == blank ? undefined : converted);
    }
}

// CFITSIO tests the exponent of a stored float or double: all ones (NaN or
// infinity) is undefined, all zeros (zero or denormal) reads as BZERO.
template <typename Stored, typename Bits, Bits exponent>
LOOPS void FromReal(const unsigned char* __restrict stored, std::int64_t count, const Conversion& c,
                    float* __restrict values) {
  const std::uint32_t undefined = BitsOf(c.undefinedValue);
  const double scale = c.scale, zero = c.zero;
  const std::uint32_t underflow = BitsOf(c.scaled ? static_cast<float>(zero) : 0.0f);
  const auto real = [](Bits bits) {
    Stored value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  };
  if (!c.scaled && !c.checkNull)
    for (std::int64_t i = 0; i < count; ++i)
      values[i] = static_cast<float>(real(Load<Bits>(stored + i * sizeof(Bits))));
  else if (!c.checkNull)
    for (std::int64_t i = 0; i < count; ++i)
      values[i] = static_cast<float>(real(Load<Bits>(stored + i * sizeof(Bits))) * scale + zero);
  else if (!c.scaled)
    for (std::int64_t i = 0; i < count; ++i) {
      const Bits bits = Load<Bits>(stored + i * sizeof(Bits));
      const Bits e = bits & exponent;
      const std::uint32_t v = BitsOf(static_cast<float>(real(bits)));
      values[i] = FloatOf(e == exponent ? undefined : e == 0 ? underflow : v);
    }
  else
    for (std::int64_t i = 0; i < count; ++i) {
      const Bits bits = Load<Bits>(stored + i * sizeof(Bits));
      const Bits e = bits & exponent;
      const std::uint32_t v = BitsOf(static_cast<float>(real(bits) * scale + zero));
      values[i] = FloatOf(e == exponent ? undefined : e == 0 ? underflow : v);
    }
}

// The conversion of one disk type, for the baseline and for AVX2.
struct Converters {
  Converter baseline, avx2;
};

#if defined(__x86_64__)
#define DISK_TYPE(name, loops)                                                                     \
  void name(const unsigned char* stored, std::int64_t count, const Conversion& c, float* values) { \
    loops(stored, count, c, values);                                                               \
  }                                                                                                \
  __attribute__((target("avx2"))) void name##Avx2(const unsigned char* stored, std::int64_t count, \
                                                  const Conversion& c, float* values) {            \
    loops(stored, count, c, values);                                                               \
  }                                                                                                \
  const Converters name##Both = {name, name##Avx2};
#else
#define DISK_TYPE(name, loops)                                                                     \
  void name(const unsigned char* stored, std::int64_t count, const Conversion& c, float* values) { \
    loops(stored, count, c, values);                                                               \
  }                                                                                                \
  const Converters name##Both = {name, nullptr};
#endif
DISK_TYPE(FromBytes, FromInteger<unsigned char>)
DISK_TYPE(FromShorts, FromInteger<short>)
DISK_TYPE(FromInts, FromInteger<int>)
DISK_TYPE(FromLongLongs, FromInteger<long long>)
DISK_TYPE(FromUnsignedLongLongs, FromUnsignedLong)
DISK_TYPE(FromFloats, (FromReal<float, std::uint32_t, 0x7f800000u>))
DISK_TYPE(FromDoubles, (FromReal<double, std::uint64_t, 0x7ff0000000000000ull>))
#undef DISK_TYPE
#undef LOOPS

// The disk types CFITSIO gives an image, with their widths and conversions.
struct DiskType {
  int code;
  long width;
  const Converters* convert;
  long long lowestBlank, highestBlank;
};

Converter ForThisMachine(const Converters& both, bool baseline) {
#if defined(__x86_64__)
  return !baseline && __builtin_cpu_supports("avx2") ? both.avx2 : both.baseline;
#else
  static_cast<void>(baseline);
  return both.baseline;
#endif
}

const DiskType diskTypes[] = {
    {TBYTE, 1, &FromBytesBoth, 0, 255},
    {TSHORT, 2, &FromShortsBoth, SHRT_MIN, SHRT_MAX},
    {TLONG, 4, &FromIntsBoth, INT_MIN, INT_MAX},
    {TLONGLONG, 8, &FromLongLongsBoth, LLONG_MIN, LLONG_MAX},
    {TFLOAT, 4, &FromFloatsBoth, 0, 0},
    {TDOUBLE, 8, &FromDoublesBoth, 0, 0},
};

bool ReadFully(int descriptor, unsigned char* to, std::int64_t bytes, std::int64_t at) {
  while (bytes > 0) {
    const ssize_t got = pread(descriptor, to, static_cast<size_t>(bytes), at);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    to += got, bytes -= got, at += got;
  }
  return true;
}

} // namespace

DirectReader::DirectReader(fitsfile* handle, float undefinedValue, bool baseline) {
  conversion.undefinedValue = undefinedValue;
  if (!Choose(handle, baseline))
    convert = nullptr;
}

// The one place that decides what this path reads, and how it converts it.
bool DirectReader::Choose(fitsfile* handle, bool baseline) {
  if (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__)
    return false;
  int status = 0;
  LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
  // Both bring the handle's file to its HDU, its header parsed.
  if (fits_is_compressed_image(handle, &status) != 0 ||
      ffghadll(handle, &headStart, &dataStart, &dataEnd, &status) != 0)
    return false;
  const FITSfile* file = handle->Fptr;
  if (file->hdutype != IMAGE_HDU || file->tfield != 2 || !file->tableptr || file->numrows < 1)
    return false;
  // The image is the second column of CFITSIO's table, behind a random
  // group's parameters; ffgpv reads the first group.
  const tcolumn& image = file->tableptr[1];
  const auto type = std::find_if(std::begin(diskTypes), std::end(diskTypes),
                                 [&](const DiskType& t) { return t.code == image.tdatatype; });
  if (type == std::end(diskTypes) || type->width != image.twidth || image.trepeat < 0)
    return false;
  conversion.scale = image.tscale;
  conversion.zero = image.tzero;
  if (!std::isfinite(conversion.scale) || !std::isfinite(conversion.zero))
    return false;
  conversion.scaled = !(conversion.scale == 1.0 && conversion.zero == 0.0);
  // CFITSIO checks for undefined pixels unless asked for 0 in their place,
  // and, in integer images, unless BLANK is absent or out of the type's range.
  conversion.checkNull = !(conversion.undefinedValue == 0.0f);
  conversion.blank = image.tnull;
  const bool integer = type->code % 10 == 1;
  if (integer && (image.tnull == noBlank || image.tnull < type->lowestBlank ||
                  image.tnull > type->highestBlank)) {
    // A 32-bit image's BLANK out of range is not a case to guess at.
    if (type->code == TLONG && image.tnull != noBlank)
      return false;
    conversion.checkNull = false;
  }
  const bool unsignedLong =
      type->code == TLONGLONG && conversion.scale == 1.0 && conversion.zero == unsignedLongZero;
  convert = ForThisMachine(unsignedLong ? FromUnsignedLongLongsBoth : *type->convert, baseline);
  width = type->width;
  dataOffset = file->datastart + image.tbcol;
  elements = image.trepeat;
  fileSize = file->logfilesize;
  return true;
}

bool DirectReader::Covers(std::int64_t count) const {
  return convert && count <= elements && count <= (fileSize - dataOffset) / width;
}

bool DirectReader::Read(int descriptor, std::int64_t first, std::int64_t count,
                        float* values) const {
  const std::int64_t chunk = requestBytes / width;
  const std::unique_ptr<unsigned char[]> stored(
      new (std::nothrow) unsigned char[static_cast<size_t>(std::min(chunk, count) * width)]);
  if (!stored)
    return false;
  for (std::int64_t done = 0; done < count; done += chunk) {
    const std::int64_t n = std::min(chunk, count - done);
    if (!ReadFully(descriptor, stored.get(), n * width, dataOffset + (first + done) * width))
      return false;
    convert(stored.get(), n, conversion, values + done);
  }
  return true;
}

// Compressed files: each format CFITSIO would expand is expanded by the
// plug-in itself, checked and bounded, and its header vetted; what a good
// file publishes and reads is what the plain file does.
#include "ExpandedFile.h"
#include "FitsFixture.h"

#include <InvalidFilesException.h>
#include <avtDatabaseMetaData.h>
#include <avtFITSFileFormat.h>

extern "C" {
#include <fitsio2.h>
}

#include <bzlib.h>
#include <gtest/gtest.h>
#include <vtkDataArray.h>
#include <vtkSmartPointer.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using fixture::FitsWriter;
using fixture::TempDir;
using fixture::Values;

// What a reader publishes and reads: the variable names with their values.
struct Contents {
  std::vector<std::string> names;
  // Runs parallel to `names`: `values[i]` holds what `GetVar` returned for `names[i]`, so
  // comparing two `Contents` also compares their order.
  std::vector<std::vector<double>> values;
  std::string comment;
};

// Opens the file through the plug-in as a host would: metadata first, then each variable under its
// published name. Scalars are listed before curves, and both go through the same `GetVar` call.
Contents ReadAll(const std::string& path) {
  avtFITSFileFormat reader(path.c_str());
  avtDatabaseMetaData md;
  reader.FillDatabaseMetaData(&md);
  Contents contents;
  contents.comment = md.GetDatabaseComment();
  for (int i = 0; i < md.GetNumScalars(); ++i)
    contents.names.push_back(md.GetScalars(i).name);
  for (int i = 0; i < md.GetNumCurves(); ++i)
    contents.names.push_back(md.GetCurves(i).name);
  for (const std::string& name : contents.names) {
    // `Take` adopts the reference that `GetVar` hands over without adding one of its own, so the
    // array is freed at the end of each pass.
    const auto values = vtkSmartPointer<vtkDataArray>::Take(reader.GetVar(name.c_str()));
    contents.values.push_back(Values(values));
  }
  return contents;
}

// What a refused open prints on standard error.
std::string RefusalReport(const std::string& message) {
  // `FLEN_ERRMSG` counts the terminating null, so the report holds at most 80 characters of the
  // message. Expected reasons can therefore be written out in full by the callers and are cut here
  // the same way.
  return "\nFITSIO status = 104: could not open the named file\n" +
         message.substr(0, FLEN_ERRMSG - 1) + "\n";
}

// The report of an open that must fail, and that it left the reader closed.
std::string Refusal(const std::string& path) {
  avtFITSFileFormat reader(path.c_str());
  avtDatabaseMetaData md;
  // The capture starts after the reader is built, so the returned text is only what
  // `FillDatabaseMetaData` prints. An `ADD_FAILURE` does not leave the function, so the capture is
  // still ended on the last line when the file opens after all.
  testing::internal::CaptureStderr();
  try {
    reader.FillDatabaseMetaData(&md);
    ADD_FAILURE() << path << " opened";
  } catch (const InvalidFilesException&) {
  }
  // Neither count can be negative, so a sum of 0 means that neither a mesh nor a curve was
  // published before the refusal.
  EXPECT_EQ(md.GetNumMeshes() + md.GetNumCurves(), 0);
  return testing::internal::GetCapturedStderr();
}

// A descriptor of `path`, closed with the object.
class OpenFile {
public:
  // A throw from here means the object was never built and its destructor does not run, so `close`
  // is never called with a negative descriptor.
  explicit OpenFile(const std::string& path) : descriptor(open(path.c_str(), O_RDONLY)) {
    if (descriptor < 0)
      throw std::runtime_error("cannot open " + path);
  }
  ~OpenFile() { close(descriptor); }
  // A copy would close the same descriptor a second time, possibly after the number had been given
  // to another file.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int Get() const { return descriptor; }

private:
  int descriptor;
};

// `std::system` gives 0 only when the command ran and exited with 0, so a missing program is
// reported here and not later as a puzzling empty copy.
void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

// Compresses the whole string in one call. `windowBits` also picks the wrapping: `-MAX_WBITS`
// gives the bare deflate stream a zip entry holds, `MAX_WBITS + 16` a full gzip member with its
// header and trailer.
std::string Deflated(const std::string& bytes, int windowBits) {
  z_stream stream{};
  if (deflateInit2(&stream, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // The bound depends on the settings just made, so it is asked for after `deflateInit2`. With
  // that much room a single `Z_FINISH` call reaches `Z_STREAM_END`; a smaller buffer would make it
  // stop early and throw.
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
    throw std::runtime_error("deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Lowest byte first, as zip and gzip store numbers: `Little(20, 2)` gives the bytes 14 00 in hex.
// Bits above the requested width are dropped, and `bytes` may be at most 8, the width of `value`.
std::string Little(std::uint64_t value, int bytes) {
  std::string text;
  for (int i = 0; i < bytes; ++i)
    text += static_cast<char>(value >> (8 * i) & 0xff);
  return text;
}

// A zip archive of one deflated entry, with its central directory.
std::string ZipCopy(const std::string& path) {
  const std::string bytes = fixture::ReadFile(path), data = Deflated(bytes, -MAX_WBITS);
  const std::string name = "entry.fits";
  const std::uint32_t crc =
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  // In order: version needed, flags, method 8 (deflate), time and date, CRC, packed size, full
  // size, name length, extra length. Behind the 4-byte signature of the local header this puts the
  // CRC at offset 14 and the full size at 22, the two bytes that `ZipBadCrc` and `ZipWrongLength`
  // change.
  const std::string fields = Little(20, 2) + Little(0, 2) + Little(8, 2) + Little(0, 4) +
                             Little(crc, 4) + Little(static_cast<std::uint32_t>(data.size()), 4) +
                             Little(static_cast<std::uint32_t>(bytes.size()), 4) +
                             Little(static_cast<std::uint32_t>(name.size()), 2) + Little(0, 2);
  const std::string local = "PK\x03\x04" + fields + name + data;
  const std::string central =
      "PK\x01\x02" + Little(20, 2) + fields + Little(0, 8) + Little(0, 4) + Little(0, 4) + name;
  const std::string end = std::string("PK\x05\x06", 4) + Little(0, 4) + Little(1, 2) +
                          Little(1, 2) + Little(static_cast<std::uint32_t>(central.size()), 4) +
                          Little(static_cast<std::uint32_t>(local.size()), 4) + Little(0, 2);
  fixture::WriteFile(path + ".zip", local + central + end);
  return path + ".zip";
}

// A zip archive of one stored entry whose sizes and CRC follow its data in
// a data descriptor, the local header leaving them at 0, as zip writers
// streaming to a pipe write it; the central directory has them.
std::string StoredZipWithDataDescriptor(const std::string& bytes, bool descriptorSignature) {
  const std::string name = "entry.fits";
  const std::uint32_t crc =
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  const std::string size = Little(static_cast<std::uint32_t>(bytes.size()), 4);
  // Version needed, flags, method, time and date. Here the 8 is in the flags, where bit 3
  // announces a data descriptor, and the method is 0, stored; in `ZipCopy` the 8 is the method.
  const std::string start = Little(20, 2) + Little(8, 2) + Little(0, 2) + Little(0, 4);
  // The three zero fields are the CRC and both sizes, which come after the data instead. The
  // header is 30 bytes and the name 10, so the data starts at offset 40. The descriptor takes 16
  // bytes with its signature and 12 without, since the signature is optional.
  const std::string local = "PK\x03\x04" + start + Little(0, 4) + Little(0, 4) + Little(0, 4) +
                            Little(static_cast<std::uint32_t>(name.size()), 2) + Little(0, 2) +
                            name + bytes +
                            (descriptorSignature ? std::string("PK\x07\x08") : std::string()) +
                            Little(crc, 4) + size + size;
  // Counted from its signature, this record has the CRC at offset 16, the packed size at 20 and
  // the full size at 24; the broken-stream cases edit it at these places. Both sizes are equal
  // because a stored entry is not compressed.
  const std::string central = "PK\x01\x02" + Little(20, 2) + start + Little(crc, 4) + size + size +
                              Little(static_cast<std::uint32_t>(name.size()), 2) + Little(0, 8) +
                              Little(0, 4) + Little(0, 4) + name;
  // The directory follows the local part directly, so its offset in the archive is `local.size()`.
  // A change that puts anything before or between the two must change this number too.
  const std::string end = std::string("PK\x05\x06", 4) + Little(0, 4) + Little(1, 2) +
                          Little(1, 2) + Little(static_cast<std::uint32_t>(central.size()), 4) +
                          Little(static_cast<std::uint32_t>(local.size()), 4) + Little(0, 2);
  return local + central + end;
}

std::string StoredZipWithDescriptorCopy(const std::string& path) {
  fixture::WriteFile(path + ".zip", StoredZipWithDataDescriptor(fixture::ReadFile(path), true));
  return path + ".zip";
}

std::string StoredZipWithUnsignedDescriptorCopy(const std::string& path) {
  fixture::WriteFile(path + ".zip", StoredZipWithDataDescriptor(fixture::ReadFile(path), false));
  return path + ".zip";
}

std::string Bzip2Copy(const std::string& path) {
  std::string bytes = fixture::ReadFile(path);
  // One percent more than the input plus 600 bytes is the room libbz2 asks for to be sure that the
  // result fits, even when the data does not shrink.
  std::vector<char> out(bytes.size() + bytes.size() / 100 + 600);
  // Goes in as the capacity of `out` and comes back as the bytes written, which is why only
  // `length` bytes are saved below.
  unsigned length = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffCompress(out.data(), &length, bytes.data(),
                               static_cast<unsigned>(bytes.size()), 9, 0, 0) != BZ_OK)
    throw std::runtime_error("bzip2 failed on " + path);
  fixture::WriteFile(path + ".bz2", std::string(out.data(), length));
  return path + ".bz2";
}

std::string CompressCopy(const std::string& path) {
  // Needs the `compress` program on the machine. `-c` leaves the plain file in place for the
  // comparison, and `-f` makes it write output even where compression does not pay. The path is
  // put between single quotes, so it must not contain one.
  Run("compress -f -c '" + path + "' > '" + path + ".Z'");
  return path + ".Z";
}

// Two gzip members, cut inside the file, as `cat a.gz b.gz` makes them.
std::string TwoMemberGzipCopy(const std::string& path) {
  const std::string bytes = fixture::ReadFile(path);
  const size_t half = bytes.size() / 2;
  // Each half becomes a complete member with its own header, CRC and length, so a reader that
  // stops at the first trailer would return only half of the file.
  fixture::WriteFile(path + ".gz", Deflated(bytes.substr(0, half), MAX_WBITS + 16) +
                                       Deflated(bytes.substr(half), MAX_WBITS + 16));
  return path + ".gz";
}

// A gzip copy padded with zeros to a whole 10240-byte block, as tar pads.
std::string PaddedGzipCopy(const std::string& path) {
  std::string bytes = fixture::ReadFile(fixture::GzipCopy(path));
  // Adds at least one zero: 3000 bytes become 10240, and exactly 10240 become 20480. The case thus
  // always has padding to skip, in contrast to `GzipTrailingGarbage`, where the extra bytes are
  // not zero and the file is refused.
  bytes.resize((bytes.size() / 10240 + 1) * 10240, '\0');
  fixture::WriteFile(path + ".gz", bytes);
  return path + ".gz";
}

// Writes images of two, three and one dimensions in two pixel types. `CompressedTwin` expects
// exactly three names from them, so adding an image here means changing that count.
void WriteSample(const std::string& path) {
  FitsWriter(path)
      .Image(-32, {30, 20})
      .Key("BUNIT", std::string("Jy"))
      .Ramp()
      .Image(16, {7, 5, 4})
      .Ramp()
      .Image(-32, {9})
      .Key("OBJECT", std::string("spectrum"))
      .Ramp()
      .Close();
}

struct Format {
  const char* name;
  // Takes the path of a plain file, writes a packed copy and returns the path of that copy.
  // `Breakage` uses the same functions.
  std::string (*copy)(const std::string& path);
  // What `Detect` must say of the copy. It names the container only, so the three gzip variants
  // share one value, as do the three zip variants.
  ExpandedFile::Format detected;
};

const Format formats[] = {
    {"Gzip", fixture::GzipCopy, ExpandedFile::Format::Gzip},
    {"GzipOfTwoMembers", TwoMemberGzipCopy, ExpandedFile::Format::Gzip},
    {"GzipPaddedWithZeros", PaddedGzipCopy, ExpandedFile::Format::Gzip},
    {"Zip", ZipCopy, ExpandedFile::Format::Zip},
    {"ZipStoredWithDataDescriptor", StoredZipWithDescriptorCopy, ExpandedFile::Format::Zip},
    {"ZipStoredWithUnsignedDataDescriptor", StoredZipWithUnsignedDescriptorCopy,
     ExpandedFile::Format::Zip},
    {"Bzip2", Bzip2Copy, ExpandedFile::Format::Bzip2},
    {"Compress", CompressCopy, ExpandedFile::Format::Compress},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `Format`. Without it, a failure would show the parameter as raw bytes.
void PrintTo(const Format& c, std::ostream* out) {
  *out << c.name;
}

class CompressedTwin : public testing::TestWithParam<Format> {};

TEST_P(CompressedTwin, PublishesAndReadsAsThePlainFile) {
  TempDir dir;
  const std::string plain = dir.File("sample.fits");
  WriteSample(plain);
  const std::string packed = GetParam().copy(plain);
  // The temporary `OpenFile` lives to the end of the full expression, so the descriptor is still
  // open while `Detect` reads from it.
  ASSERT_EQ(ExpandedFile::Detect(OpenFile(packed).Get()), GetParam().detected);
  const Contents expected = ReadAll(plain);
  // Two readers that publish nothing would agree with each other; this keeps the comparisons below
  // from passing on empty contents.
  ASSERT_EQ(expected.names.size(), 3u);
  // Only the packed read is captured: expanding a good file must not print anything on standard
  // error.
  testing::internal::CaptureStderr();
  const Contents contents = ReadAll(packed);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(contents.names, expected.names);
  // Compared exactly, without a tolerance, since expansion must give back the same bytes and so
  // the same numbers.
  EXPECT_EQ(contents.values, expected.values);
  EXPECT_EQ(contents.comment, expected.comment);
}

// The vetter reads the expanded header, whatever the packing.
TEST_P(CompressedTwin, WithAHostileHeaderIsRefusedWithTheVettersReason) {
  TempDir dir;
  const std::string plain = dir.File("naxis200.fits");
  {
    FitsWriter writer(plain);
    writer.Image(8, {1, 1});
    int status = 0;
    // The image already has NAXIS1 and NAXIS2 as its fourth and fifth cards, so NAXIS3 goes in at
    // position 6, which is `axis + 3`, and NAXIS200 at 203. The header then really has all the
    // axes it is about to claim.
    for (int axis = 3; axis <= 200; ++axis) {
      char card[FLEN_CARD];
      std::snprintf(card, sizeof card, "NAXIS%-3d= %20d", axis, 1);
      ffirec(writer.Handle(), axis + 3, card, &status);
    }
    ASSERT_EQ(status, 0);
  }
  // Done on disk once the writer is gone. NAXIS is the third card, so its value field starts at 80
  // * 2 + 10 = 170; 17 blanks and "200" fill its 20 columns, right-aligned as a fixed-format
  // integer must be.
  fixture::Patch(plain, 80 * 2 + 10, std::string(17, ' ') + "200");
  const std::string packed = GetParam().copy(plain);
  EXPECT_EQ(Refusal(packed),
            RefusalReport("HDU 1: NAXIS = 200 is more axes than CFITSIO holds (99)"));
}

INSTANTIATE_TEST_SUITE_P(Compressed, CompressedTwin, testing::ValuesIn(formats),
                         [](const testing::TestParamInfo<Format>& info) {
                           // Becomes part of the test's name, so each `name` in the table has to
                           // be unique and made of letters and digits.
                           return std::string(info.param.name);
                         });

// Every two-byte start that CFITSIO's disk driver would take for a compressed
// file is one the plug-in expands or refuses itself.
TEST(Detect, CoversEveryStartCfitsioWouldExpand) {
  TempDir dir;
  const std::string path = dir.File("start");
  fixture::WriteFile(path, std::string(2880, ' '));
  int compressed = 0;
  // Tries all 65536 pairs, high byte first: 0x1f8b is written as 1f 8b. The rest of the file stays
  // blank, so only the start can influence the answer.
  for (unsigned start = 0; start < 65536; ++start) {
    const unsigned char magic[2] = {static_cast<unsigned char>(start >> 8),
                                    static_cast<unsigned char>(start & 0xff)};
    fixture::Patch(path, 0, std::string(reinterpret_cast<const char*>(magic), 2));
    // `file_is_compressed` takes a writable name and may append a suffix to it, so it gets a
    // fresh, full-sized buffer on each pass.
    char name[FLEN_FILENAME];
    std::snprintf(name, sizeof name, "%s", path.c_str());
    if (file_is_compressed(name) == 0)
      continue;
    ++compressed;
    // Checked in one direction only: `Detect` may also recognize starts that CFITSIO would leave
    // alone.
    EXPECT_NE(ExpandedFile::Detect(magic, 2), ExpandedFile::Format::Plain) << std::hex << start;
  }
  // Guards against an empty pass: if CFITSIO called nothing compressed, for instance because it
  // could not open the file, the loop would check nothing.
  EXPECT_GE(compressed, 5);
  EXPECT_EQ(ExpandedFile::Detect(reinterpret_cast<const unsigned char*>("SIMPLE"), 6),
            ExpandedFile::Format::Plain);
}

// ---------------------------------------------------------------------------
// Broken streams, each refused with its own reason.

struct Breakage {
  const char* name;
  std::string (*copy)(const std::string& path);
  // Edits the packed bytes in memory; the test writes them back under the same name before the
  // file is opened.
  void (*apply)(std::string& bytes);
  const char* why;
};

// The last four bytes of a gzip member state the expanded length, lowest byte first. The loop
// reads them from the top down: 40 38 00 00 is 0x3840, or 14400, and a `delta` of -1 stores 3f 38
// 00 00. The sum is reduced to 32 bits, and `bytes` must hold at least four.
void SetTrailerLength(std::string& bytes, long delta) {
  const size_t at = bytes.size() - 4;
  std::uint32_t length = 0;
  for (int i = 3; i >= 0; --i)
    length = length << 8 | static_cast<unsigned char>(bytes[at + i]);
  bytes.replace(at, 4, Little(static_cast<std::uint32_t>(length + delta), 4));
}

// Each edit hits one known field. A gzip file ends with a 4-byte CRC and a 4-byte length, so
// `size() - 8` is the first CRC byte. In a bzip2 file the first block's CRC starts at offset 10,
// after a 4-byte header and a 6-byte block mark. Offset 100 in the stored zip is byte 60 of the
// data. In a compress file the low five bits of the third byte give the widest code, and 0x91
// makes that 17. An XOR with a nonzero value always changes the byte, whatever it held.
const Breakage breakages[] = {
    {"GzipTrailerLiesLow", fixture::GzipCopy, [](std::string& b) { SetTrailerLength(b, -1); },
     "The gzip data is damaged: incorrect length check."},
    {"GzipTrailerLiesHigh", fixture::GzipCopy, [](std::string& b) { SetTrailerLength(b, 1 << 30); },
     "The gzip data is damaged: incorrect length check."},
    {"GzipBadCrc", fixture::GzipCopy, [](std::string& b) { b[b.size() - 8] ^= 0x55; },
     "The gzip data is damaged: incorrect data check."},
    {"GzipCut", fixture::GzipCopy, [](std::string& b) { b.resize(b.size() / 2); },
     "The gzip data is cut short."},
    {"GzipTrailingGarbage", fixture::GzipCopy, [](std::string& b) { b += "garbage"; },
     "The gzip file has bytes after its compressed data."},
    {"ZipBadCrc", ZipCopy, [](std::string& b) { b[14] ^= 0x55; },
     "The zip entry fails its CRC check."},
    {"ZipWrongLength", ZipCopy, [](std::string& b) { b[22] ^= 0x01; },
     "The zip entry expands to another length than it states."},
    {"ZipCut", ZipCopy, [](std::string& b) { b.resize(200); }, "The zip data is cut short."},
    // The stored entry's end is where the central directory says: without
    // one, or with one that disagrees with the data descriptor, it is refused.
    {"ZipStoredWithoutCentralDirectory", StoredZipWithDescriptorCopy,
     [](std::string& b) { b.resize(b.rfind("PK\x01\x02")); },
     "The zip archive's central directory does not describe its first entry."},
    {"ZipStoredCentralSizesDiffer", StoredZipWithDescriptorCopy,
     [](std::string& b) { b[b.rfind("PK\x01\x02") + 24] ^= 0x01; },
     "The zip archive's central directory does not describe its first entry."},
    {"ZipStoredDescriptorBadCrc", StoredZipWithDescriptorCopy,
     [](std::string& b) { b[b.rfind("PK\x07\x08") + 4] ^= 0x55; },
     "The zip entry's data descriptor and central directory disagree."},
    {"ZipStoredDataBadCrc", StoredZipWithDescriptorCopy, [](std::string& b) { b[100] ^= 0x55; },
     "The zip entry fails its CRC check."},
    {"ZipStoredCentralSizePastTheFile", StoredZipWithDescriptorCopy,
     [](std::string& b) {
       // Searching from the end finds the directory's own signature even if the stored data
       // happens to contain the same bytes.
       const size_t central = b.rfind("PK\x01\x02");
       // Replaces the packed and the full size together. They must stay equal, because a stored
       // entry whose two sizes differ is refused with another reason, as
       // `ZipStoredCentralSizesDiffer` shows.
       b.replace(central + 20, 8, Little(0x7fffffff, 4) + Little(0x7fffffff, 4));
     },
     "The zip data is cut short."},
    {"Bzip2BadCrc", Bzip2Copy, [](std::string& b) { b[10] ^= 0x55; },
     "The bzip2 data is damaged (libbz2 error -4)."},
    {"Bzip2Cut", Bzip2Copy, [](std::string& b) { b.resize(b.size() / 2); },
     "The bzip2 data is cut short."},
    {"Bzip2TrailingGarbage", Bzip2Copy, [](std::string& b) { b += "garbage"; },
     "The bzip2 file has bytes after its compressed data."},
    {"CompressTooWide", CompressCopy, [](std::string& b) { b[2] = '\x91'; },
     "The compress data uses 17-bit codes, which compress never writes."},
    {"CompressCodeAhead", CompressCopy,
     [](std::string& b) {
       // Codes start at byte 3, 9 bits each, lowest bit first. The second one takes the upper
       // seven bits of byte 4 and the lower two of byte 5; setting them all makes it 511. After a
       // single code the table cannot reach beyond 257, so 511 names nothing.
       b[4] = static_cast<char>(b[4] | 0xfe);
       b[5] = static_cast<char>(b[5] | 0x03);
     },
     "The compress data is damaged: a code names no string yet."},
    {"Pack", CompressCopy, [](std::string& b) { b[1] = '\x1e'; },
     "The file is packed in a format the reader does not expand (pack or LZH)."},
};

void PrintTo(const Breakage& c, std::ostream* out) {
  *out << c.name;
}

class BrokenStream : public testing::TestWithParam<Breakage> {};

TEST_P(BrokenStream, IsRefusedWithItsReason) {
  TempDir dir;
  const std::string plain = dir.File("sample.fits");
  WriteSample(plain);
  const std::string packed = GetParam().copy(plain);
  std::string bytes = fixture::ReadFile(packed);
  GetParam().apply(bytes);
  fixture::WriteFile(packed, bytes);
  EXPECT_EQ(Refusal(packed), RefusalReport(GetParam().why));
}

INSTANTIATE_TEST_SUITE_P(Compressed, BrokenStream, testing::ValuesIn(breakages),
                         [](const testing::TestParamInfo<Breakage>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// An expansion past what the process can get.

std::uint64_t StatusBytes(const char* field) {
  // A line such as "VmSize:   12345 kB" gives 12345 * 1024 = 12641280: `stoull` skips the blanks
  // and stops at the unit. The colon in `name` keeps a field from matching a longer one with the
  // same beginning. The result is 0 when the field is absent.
  std::ifstream status("/proc/self/status");
  const std::string name = std::string(field) + ":";
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, name.size(), name) == 0)
      return std::stoull(line.substr(name.size())) * 1024;
  return 0;
}

// 67108864 bytes. It serves both as the address space left to the child and as the bound on its
// measured peak.
const std::uint64_t headroom = 64 << 20;

// In the child: the address space cut to 64 MiB more than it has mapped, a
// gzip file of 256 MiB opened. Exit 0 when refused with the reason and a
// peak near the limit but not past it.
[[noreturn]] void ExpandUnderLimit(const std::string* path) {
  // `RLIMIT_AS` counts everything already mapped, the program and its libraries included, so the
  // allowance is added to the present size.
  const rlim_t limit = StatusBytes("VmSize") + headroom;
  const struct rlimit value = {limit, limit};
  if (setrlimit(RLIMIT_AS, &value) != 0)
    std::exit(3);
  const std::uint64_t before = StatusBytes("VmRSS");
  std::string report;
  try {
    report = Refusal(*path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "threw %s\n", e.what());
    std::exit(5);
  }
  // `VmHWM` is the highest resident size so far, so the difference is the memory that the attempt
  // added at its peak, even if it has been released since.
  const std::uint64_t peak = StatusBytes("VmHWM") - before;
  std::fprintf(stderr, "%s; peak %llu MiB\n", report.c_str(),
               static_cast<unsigned long long>(peak >> 20));
  const bool named = report.find("Expanding the file takes more than the ") != std::string::npos;
  // The lower bound, about 21 MiB, fails a reader that gives up long before memory is short; the
  // upper one fails a reader that uses the whole allowance. Exit code 1 means a wrong reason or
  // peak, 3 that the limit could not be set, 5 an exception other than the expected refusal.
  std::exit(named && peak > headroom / 3 && peak < headroom ? 0 : 1);
}

TEST(ExpansionBound, StopsWithItsReasonNearTheLimitUnderAnAddressLimit) {
  TempDir dir;
  const std::string path = dir.File("zeros.fits.gz");
  gzFile out = gzopen(path.c_str(), "wb1");
  ASSERT_NE(out, nullptr);
  // 256 blocks of 1 MiB expand to four times the headroom, while zeros pack so well that the file
  // on disk stays small.
  const std::string block(1 << 20, '\0');
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(gzwrite(out, block.data(), static_cast<unsigned>(block.size())), 1 << 20);
  ASSERT_EQ(gzclose(out), Z_OK);
  // In this style the child is a new run of the test program that repeats the test up to
  // `EXPECT_EXIT`. Its memory figures are therefore its own and not inherited from the tests that
  // ran before.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty pattern accepts any output, so the exit code alone decides; the text the child
  // prints is there to explain a failure.
  EXPECT_EXIT(ExpandUnderLimit(&path), testing::ExitedWithCode(0), "");
}

} // namespace

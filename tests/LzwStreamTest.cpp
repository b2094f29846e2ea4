// The .Z decoder against compress itself (ncompress) and gzip: over a table
// of streams written here, of every code width compress allows, with and
// without block mode and CLEAR codes, and over damaged copies of them, it
// gives what they give or refuses; what they refuse, it refuses.
#include "ExpandedFile.h"
#include "FitsFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using fixture::TempDir;

// Codes written least significant bit first. A change of width, or a CLEAR,
// pads to the end of the current group of 8 codes, as compress writes them.
class CodeWriter {
public:
  void Write(unsigned code, int width) {
    bits |= static_cast<std::uint64_t>(code) << count;
    count += width;
    inGroup += width;
    while (count >= 8) {
      bytes += static_cast<char>(bits & 0xff);
      bits >>= 8;
      count -= 8;
    }
  }
  void EndGroup(int width) {
    const long group = 8L * width;
    for (long pad = (group - inGroup % group) % group; pad > 0; pad -= 8)
      Write(0, static_cast<int>(std::min<long>(pad, 8)));
    inGroup = 0;
  }
  std::string Finish() {
    if (count > 0)
      bytes += static_cast<char>(bits & 0xff);
    return bytes;
  }

private:
  std::string bytes;
  std::uint64_t bits = 0;
  int count = 0;
  long inGroup = 0;
};

struct StreamShape {
  int maxBits;
  bool blockMode;
  // A CLEAR after every this many codes (block mode only); 0 for none.
  int clearEvery;
};

// An LZW encoder whose code widths follow the decoder's count of the table,
// which lags the encoder's by one code: the width grows before the code read
// once that count passes the width's last code. A full 9-bit table so still
// widens the codes to 10 bits, as compress and gzip read them.
std::string Encode(const std::string& data, const StreamShape& shape) {
  CodeWriter out;
  const unsigned maxMaxCode = 1u << shape.maxBits, first = shape.blockMode ? 257 : 256;
  std::unordered_map<std::uint32_t, unsigned> table;
  unsigned encoderNext = first, decoderNext = first, maxCode = 511;
  int width = 9;
  bool started = false;
  int sinceClear = 0;
  const auto emit = [&](unsigned code) {
    if (decoderNext > maxCode) {
      out.EndGroup(width);
      ++width;
      maxCode = width == shape.maxBits ? maxMaxCode : (1u << width) - 1;
    }
    out.Write(code, width);
    if (started && decoderNext < maxMaxCode)
      ++decoderNext;
    started = true;
    ++sinceClear;
  };
  unsigned string = static_cast<unsigned char>(data[0]);
  for (size_t i = 1; i < data.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    const auto found = table.find(string << 8 | c);
    if (found != table.end()) {
      string = found->second;
      continue;
    }
    emit(string);
    if (encoderNext < maxMaxCode)
      table[string << 8 | c] = encoderNext++;
    string = c;
    if (shape.blockMode && shape.clearEvery > 0 && sinceClear >= shape.clearEvery) {
      if (decoderNext > maxCode) {
        out.EndGroup(width);
        ++width;
        maxCode = width == shape.maxBits ? maxMaxCode : (1u << width) - 1;
      }
      out.Write(256, width);
      out.EndGroup(width);
      width = 9;
      maxCode = 511;
      table.clear();
      encoderNext = 257;
      decoderNext = 256;
      sinceClear = 0;
    }
  }
  emit(string);
  const char flags = static_cast<char>(shape.maxBits | (shape.blockMode ? 0x80 : 0));
  return std::string("\x1f\x9d", 2) + flags + out.Finish();
}

// Bytes of three kinds: few symbols in long repeats (deep strings and the
// code that names itself), short runs of one byte, and noise (a table that
// fills at once and widths that grow to the last).
std::string Data(const std::string& kind, size_t size) {
  std::mt19937 random(12345);
  std::string data;
  while (data.size() < size) {
    if (kind == "text") {
      static const char* const words[] = {"SIMPLE", "NAXIS", "  ", "= ", "T", "END", "aaaa"};
      data += words[random() % 7];
    } else if (kind == "runs") {
      data.append(1 + random() % 600, static_cast<char>('A' + random() % 3));
    } else {
      data += static_cast<char>(random() & 0xff);
    }
  }
  data.resize(size);
  return data;
}

// What a command-line decoder made of `path`; ok is false when it failed.
struct Decoded {
  bool ok = false;
  std::string bytes;
};

Decoded RunDecoder(const std::string& command, const std::string& path, const TempDir& dir) {
  const std::string out = dir.File("reference.out");
  const int status =
      std::system((command + " < '" + path + "' > '" + out + "' 2>/dev/null").c_str());
  Decoded decoded;
  decoded.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  decoded.bytes = fixture::ReadFile(out);
  return decoded;
}

Decoded ExpandOwn(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDONLY);
  if (descriptor < 0)
    throw std::runtime_error("cannot open " + path);
  Decoded decoded;
  const std::unique_ptr<ExpandedFile> expanded =
      ExpandedFile::Expand(descriptor, ExpandedFile::Format::Compress);
  close(descriptor);
  ffcmsg();
  if (expanded) {
    decoded.ok = true;
    decoded.bytes.assign(expanded->Data(), expanded->Size());
  }
  return decoded;
}

struct Reference {
  const char* name;
  const char* command;
};

const Reference references[] = {{"ncompress", "compress -dc"}, {"gzip", "gzip -dc"}};

bool HaveReferences() {
  return std::system("command -v compress >/dev/null && command -v gzip >/dev/null") == 0;
}

struct StreamCase {
  std::string name;
  StreamShape shape;
  std::string kind;
};

void PrintTo(const StreamCase& c, std::ostream* out) {
  *out << c.name;
}

std::vector<StreamCase> StreamCases() {
  std::vector<StreamCase> cases;
  for (int bits = 9; bits <= 16; ++bits)
    for (const bool block : {true, false})
      for (const int clearEvery : {0, 700, 20000}) {
        if (!block && clearEvery > 0)
          continue;
        for (const char* kind : {"text", "runs", "noise"})
          cases.push_back({"b" + std::to_string(bits) + (block ? "_block" : "_plain") +
                               (clearEvery ? "_clear" + std::to_string(clearEvery) : "") + "_" +
                               kind,
                           {bits, block, clearEvery},
                           kind});
      }
  return cases;
}

class LzwStream : public testing::TestWithParam<StreamCase> {
protected:
  void SetUp() override {
    if (!HaveReferences())
      GTEST_SKIP() << "compress (ncompress) or gzip is not installed";
  }
};

// A sound stream reads back whole, byte for byte as the references read it.
TEST_P(LzwStream, ExpandsAsCompressAndGzipDo) {
  TempDir dir;
  const std::string data = Data(GetParam().kind, 150000);
  const std::string path = dir.File("stream.Z");
  fixture::WriteFile(path, Encode(data, GetParam().shape));
  const Decoded own = ExpandOwn(path);
  ASSERT_TRUE(own.ok);
  EXPECT_TRUE(own.bytes == data) << "own expansion differs from the input";
  for (const Reference& reference : references) {
    const Decoded theirs = RunDecoder(reference.command, path, dir);
    EXPECT_TRUE(theirs.ok && theirs.bytes == data) << reference.name << " reads it otherwise";
  }
}

// Damaged copies (bytes changed after the header, or the stream cut): where
// a reference reads one, the decoder gives the same or refuses; where a
// reference refuses, so does the decoder.
TEST_P(LzwStream, DamagedCopiesAreReadAsTheReferencesReadThemOrRefused) {
  TempDir dir;
  const std::string stream = Encode(Data(GetParam().kind, 20000), GetParam().shape);
  std::mt19937 random(std::hash<std::string>()(GetParam().name) & 0xffffffff);
  int agreed = 0;
  for (int copy = 0; copy < 6; ++copy) {
    std::string damaged = stream;
    if (copy == 5) {
      damaged.resize(3 + random() % (damaged.size() - 3));
    } else {
      for (int change = 0; change <= copy; ++change)
        damaged[3 + random() % (damaged.size() - 3)] = static_cast<char>(random() & 0xff);
    }
    const std::string path = dir.File("damaged.Z");
    fixture::WriteFile(path, damaged);
    const Decoded own = ExpandOwn(path);
    for (const Reference& reference : references) {
      const Decoded theirs = RunDecoder(reference.command, path, dir);
      if (!theirs.ok) {
        EXPECT_FALSE(own.ok) << "copy " << copy << ": " << reference.name
                             << " refuses what the decoder reads";
      } else if (own.ok) {
        EXPECT_TRUE(own.bytes == theirs.bytes)
            << "copy " << copy << ": " << reference.name << " reads it otherwise";
      }
      agreed += own.ok == theirs.ok;
    }
  }
  // Refusing everything would pass the checks above; most copies are judged alike.
  EXPECT_GE(agreed, 6);
}

INSTANTIATE_TEST_SUITE_P(Compress, LzwStream, testing::ValuesIn(StreamCases()),
                         [](const testing::TestParamInfo<StreamCase>& info) {
                           return info.param.name;
                         });

// A full 9-bit table widens the codes to 10 bits; the code past the table,
// twice running, names a string the table never held. compress and gzip
// read whatever their tables hold there; the decoder refuses.
TEST(LzwNineBits, TheCodePastAFullTableTwiceIsRefused) {
  TempDir dir;
  // 256 codes of 'a' fill a block-mode table (entries 257 to 511) and the
  // width grows; 512 then comes twice.
  CodeWriter out;
  int width = 9;
  out.Write('a', width);
  unsigned decoderNext = 257;
  while (decoderNext <= 511) {
    out.Write('a', width);
    ++decoderNext;
  }
  out.EndGroup(width);
  width = 10;
  out.Write(512, width);
  out.Write(512, width);
  const std::string path = dir.File("overrun.Z");
  fixture::WriteFile(path, std::string("\x1f\x9d\x89", 3) + out.Finish());
  EXPECT_FALSE(ExpandOwn(path).ok);
  // One 512 alone repeats the string before it, as the references read it.
  CodeWriter once;
  once.Write('a', 9);
  for (unsigned next = 257; next <= 511; ++next)
    once.Write('a', 9);
  once.EndGroup(9);
  once.Write(512, 10);
  fixture::WriteFile(path, std::string("\x1f\x9d\x89", 3) + once.Finish());
  const Decoded own = ExpandOwn(path);
  ASSERT_TRUE(own.ok);
  EXPECT_EQ(own.bytes, std::string(258, 'a'));
  if (HaveReferences()) {
    for (const Reference& reference : references) {
      EXPECT_EQ(RunDecoder(reference.command, path, dir).bytes, own.bytes) << reference.name;
    }
  }
}

} // namespace

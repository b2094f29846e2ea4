#include "RunDeflater.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

namespace {
constexpr int endOfBlock = 256;
constexpr int longestRun = 258;

constexpr std::array<int, 29> lengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                            15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                            67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> lengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The order in which a block's header gives the code lengths' own lengths.
constexpr std::array<int, 19> codeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                 11, 4,  12, 3, 13, 2, 14, 1, 15};

// For each run length, its length code (0 for 257) and the extra bits' value.
struct LengthCodes {
  LengthCodes() {
    for (int code = 0; code < 29; ++code) {
      const int last = code + 1 < 29 ? lengthBase[code + 1] - 1 : 258;
      for (int length = lengthBase[code]; length <= last && length <= longestRun; ++length) {
        this->code[length] = static_cast<std::uint8_t>(code);
        extra[length] = static_cast<std::uint16_t>(length - lengthBase[code]);
      }
    }
  }
  std::array<std::uint8_t, longestRun + 1> code{};
  std::array<std::uint16_t, longestRun + 1> extra{};
};
const LengthCodes lengthCodes;

// Huffman code lengths no longer than `maxBits` for `freq`; at least two
// symbols get a code, so that every code is complete, as inflate wants.
std::vector<std::uint8_t> CodeLengths(std::vector<std::uint32_t> freq, int maxBits) {
  const int symbols = static_cast<int>(freq.size());
  int used =
      static_cast<int>(std::count_if(freq.begin(), freq.end(), [](auto f) { return f > 0; }));
  for (int s = 0; used < 2 && s < symbols; ++s)
    if (freq[s] == 0) {
      freq[s] = 1;
      ++used;
    }
  std::vector<std::uint8_t> lengths(symbols, 0);
  for (;;) {
    using Node = std::pair<std::uint64_t, int>;
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
    std::vector<int> parent;
    std::vector<int> leaf;
    for (int s = 0; s < symbols; ++s)
      if (freq[s] > 0) {
        queue.push({freq[s], static_cast<int>(parent.size())});
        parent.push_back(-1);
        leaf.push_back(s);
      }
    while (queue.size() > 1) {
      const Node a = queue.top();
      queue.pop();
      const Node b = queue.top();
      queue.pop();
      const int joined = static_cast<int>(parent.size());
      parent.push_back(-1);
      parent[a.second] = parent[b.second] = joined;
      queue.push({a.first + b.first, joined});
    }
    // Parents come after their children, so one pass from the root down.
    std::vector<int> depth(parent.size(), 0);
    for (int n = static_cast<int>(parent.size()) - 2; n >= 0; --n)
      depth[n] = depth[parent[n]] + 1;
    const int deepest = *std::max_element(depth.begin(), depth.begin() + leaf.size());
    if (deepest <= maxBits) {
      for (std::size_t l = 0; l < leaf.size(); ++l)
        lengths[leaf[l]] = static_cast<std::uint8_t>(depth[l]);
      return lengths;
    }
    // Too deep for deflate: flatten the counts and build again.
    for (std::uint32_t& f : freq)
      if (f > 0)
        f = (f >> 1) | 1;
  }
}

// Canonical codes for `lengths`, bit-reversed as deflate sends them.
std::vector<std::uint16_t> Codes(const std::vector<std::uint8_t>& lengths) {
  std::array<int, 16> count{};
  for (std::uint8_t l : lengths)
    ++count[l];
  count[0] = 0;
  std::array<int, 16> next{};
  for (int bits = 1, code = 0; bits < 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<std::uint16_t> codes(lengths.size(), 0);
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    const int l = lengths[s];
    if (l == 0)
      continue;
    int code = next[l]++, reversed = 0;
    for (int b = 0; b < l; ++b, code >>= 1)
      reversed = (reversed << 1) | (code & 1);
    codes[s] = static_cast<std::uint16_t>(reversed);
  }
  return codes;
}

// Bits least significant first, into memory sized beforehand.
class BitWriter {
public:
  explicit BitWriter(unsigned char* out) : out(out) {}
  void Put(std::uint32_t value, int bits) {
    buffer |= static_cast<std::uint64_t>(value) << count;
    count += bits;
    if (count >= 32) {
      for (int b = 0; b < 4; ++b)
        *out++ = static_cast<unsigned char>(buffer >> (8 * b));
      buffer >>= 32;
      count -= 32;
    }
  }
  // Pads with zero bits to a whole byte and writes what is left.
  unsigned char* Align() {
    for (; count > 0; count -= std::min(count, 8), buffer >>= 8)
      *out++ = static_cast<unsigned char>(buffer);
    count = 0;
    buffer = 0;
    return out;
  }

private:
  unsigned char* out;
  std::uint64_t buffer = 0;
  int count = 0;
};

struct Code {
  std::vector<std::uint8_t> lengths;
  // Each symbol's code and, above bit 16, its length: one load a symbol.
  std::vector<std::uint32_t> packed;
  void Put(BitWriter& writer, int symbol) const {
    writer.Put(packed[symbol] & 0xFFFF, static_cast<int>(packed[symbol] >> 16));
  }
};

Code Fitted(const std::vector<std::uint32_t>& freq, int maxBits) {
  Code code;
  code.lengths = CodeLengths(freq, maxBits);
  const std::vector<std::uint16_t> codes = Codes(code.lengths);
  code.packed.resize(codes.size());
  for (std::size_t s = 0; s < codes.size(); ++s)
    code.packed[s] = codes[s] | static_cast<std::uint32_t>(code.lengths[s]) << 16;
  return code;
}

// The number of leading entries up to the last nonzero, at least `least`.
int Used(const std::vector<std::uint8_t>& lengths, int least) {
  int used = static_cast<int>(lengths.size());
  while (used > least && lengths[used - 1] == 0)
    --used;
  return used;
}
} // namespace

void RunDeflater::Deflate(const unsigned char* data, std::size_t size, bool last,
                          std::string& out) {
  // Tokens: a byte, or 256 + the length of a run of the byte before it.
  std::vector<std::uint16_t> tokens;
  tokens.reserve(size);
  std::vector<std::uint32_t> literalFreq(286, 0), distanceFreq(30, 0);
  for (std::size_t i = 0; i < size;) {
    if (i > 0 && data[i] == data[i - 1]) {
      const unsigned char repeated = data[i - 1];
      std::size_t run = 1;
      const std::size_t most = std::min<std::size_t>(longestRun, size - i);
      while (run < most && data[i + run] == repeated)
        ++run;
      if (run >= 3) {
        tokens.push_back(static_cast<std::uint16_t>(256 + run));
        ++literalFreq[257 + lengthCodes.code[run]];
        ++distanceFreq[0];
        i += run;
        continue;
      }
    }
    tokens.push_back(data[i]);
    ++literalFreq[data[i]];
    ++i;
  }
  literalFreq[endOfBlock] = 1;
  const Code literals = Fitted(literalFreq, 15), distances = Fitted(distanceFreq, 15);
  const int literalCount = Used(literals.lengths, 257), distanceCount = Used(distances.lengths, 1);

  // The code lengths of both codes in one sequence, zero runs shortened.
  std::vector<std::uint8_t> all(literals.lengths.begin(), literals.lengths.begin() + literalCount);
  all.insert(all.end(), distances.lengths.begin(), distances.lengths.begin() + distanceCount);
  std::vector<std::pair<std::uint8_t, std::uint8_t>> header; // symbol, extra value
  std::vector<std::uint32_t> headerFreq(19, 0);
  for (std::size_t i = 0; i < all.size();) {
    std::size_t zeros = 0;
    while (all[i] == 0 && i + zeros < all.size() && all[i + zeros] == 0 && zeros < 138)
      ++zeros;
    if (zeros >= 11) {
      header.push_back({18, static_cast<std::uint8_t>(zeros - 11)});
      i += zeros;
    } else if (zeros >= 3) {
      header.push_back({17, static_cast<std::uint8_t>(zeros - 3)});
      i += zeros;
    } else {
      header.push_back({all[i], 0});
      ++i;
    }
    ++headerFreq[header.back().first];
  }
  const Code lengthsCode = Fitted(headerFreq, 7);
  int headerCount = 19;
  while (headerCount > 4 && lengthsCode.lengths[codeLengthOrder[headerCount - 1]] == 0)
    --headerCount;

  // No token takes more than 15 bits a byte; the header fits in a kilobyte.
  const std::size_t start = out.size();
  out.resize(start + size * 2 + 1024);
  BitWriter writer(reinterpret_cast<unsigned char*>(&out[start]));
  writer.Put(last ? 1 : 0, 1);
  writer.Put(2, 2);
  writer.Put(static_cast<std::uint32_t>(literalCount - 257), 5);
  writer.Put(static_cast<std::uint32_t>(distanceCount - 1), 5);
  writer.Put(static_cast<std::uint32_t>(headerCount - 4), 4);
  for (int i = 0; i < headerCount; ++i)
    writer.Put(lengthsCode.lengths[codeLengthOrder[i]], 3);
  for (const auto& [symbol, extra] : header) {
    lengthsCode.Put(writer, symbol);
    if (symbol == 17)
      writer.Put(extra, 3);
    else if (symbol == 18)
      writer.Put(extra, 7);
  }
  for (const std::uint16_t token : tokens) {
    if (token < 256) {
      literals.Put(writer, token);
      continue;
    }
    const int run = token - 256, code = lengthCodes.code[run];
    literals.Put(writer, 257 + code);
    writer.Put(lengthCodes.extra[run], lengthExtra[code]);
    distances.Put(writer, 0);
  }
  literals.Put(writer, endOfBlock);
  if (!last) {
    writer.Put(0, 3);
    unsigned char* end = writer.Align();
    const unsigned char empty[4] = {0, 0, 0xFF, 0xFF};
    end = std::copy(empty, empty + 4, end);
    out.resize(static_cast<std::size_t>(end - reinterpret_cast<unsigned char*>(&out[0])));
  } else {
    unsigned char* end = writer.Align();
    out.resize(static_cast<std::size_t>(end - reinterpret_cast<unsigned char*>(&out[0])));
  }
}

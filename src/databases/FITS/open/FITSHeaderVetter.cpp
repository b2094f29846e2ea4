#include "FITSHeaderVetter.h"

#include <DebugStream.h>

// The card converters CFITSIO uses itself; its internal header lacks C linkage.
extern "C" {
#include <fitsio2.h>
}

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const size_t recordBytes = 80;
const size_t blockBytes = 2880;
// CFITSIO keeps the axis lengths of the current image in a fixed array.
const long cachedAxes = sizeof(static_cast<FITSfile*>(nullptr)->imgnaxis) / sizeof(LONGLONG);
// Column names are copied whole into tcolumn's buffer, terminator included.
const size_t columnNameBytes = sizeof(static_cast<tcolumn*>(nullptr)->ttype);

// Feeds the vetter block by block from `read` (which fills a block and gives
// the bytes it got) until END, or until the bytes run out.
template <typename Read>
void TakeBlocks(FITSHeaderVetter& vetter, Read read) {
  char block[blockBytes];
  size_t got = 0;
  while ((got = read(block)) > 0 && !vetter.Take(block, got - got % recordBytes) &&
         got == blockBytes) {
  }
}

bool Named(const char* name, const char* wanted) {
  return std::strcmp(name, wanted) == 0;
}

enum class Conversion { Converts, NotANumber, OutOfRange };

// A value as ffc2j converts it for ffgky's integer reads, without calling it:
// ffc2j reports a failure in a message buffer that a value of 29 or more
// characters overflows, and glibc's fortify check aborts the process.
Conversion IntegerValue(const char* value, LONGLONG& result) {
  char type = 0, text[FLEN_VALUE] = "";
  int logical = 0, status = 0;
  double real = 0.0;
  if (ffc2xx(value, &type, &result, &logical, text, &real, &status) != 0)
    return Conversion::NotANumber;
  if (type == 'L')
    result = logical;
  if (type == 'C' && ffc2dd(text, &real, &status) != 0)
    return Conversion::NotANumber;
  if (type == 'F' || type == 'C') {
    // CFITSIO's own bound, DLONGLONG_MAX, rounds up to 2^63 as a double and
    // lets 2^63 through to an overflowing cast; NaN fails both comparisons.
    if (!(real >= -0x1p63 && real < 0x1p63))
      return Conversion::OutOfRange;
    result = static_cast<LONGLONG>(real);
  }
  return type == 'X' ? Conversion::NotANumber : Conversion::Converts;
}

// The cards of a tile-compressed header that CFITSIO reads through ffc2j
// while it moves to the HDU.
bool ReadAsInteger(const char* name) {
  return std::strncmp(name, "ZNAXIS", 6) == 0 || std::strncmp(name, "ZTILE", 5) == 0 ||
         std::strncmp(name, "ZVAL", 4) == 0 || Named(name, "ZBITPIX") || Named(name, "ZBLANK") ||
         Named(name, "ZDITHER0") || Named(name, "BLANK");
}

} // namespace

bool FITSHeaderVetter::PrimaryIsSafe(int descriptor) {
  FITSHeaderVetter vetter(1);
  off_t at = 0;
  TakeBlocks(vetter, [&](char* block) -> size_t {
    size_t got = 0;
    while (got < blockBytes) {
      const ssize_t read = pread(descriptor, block + got, blockBytes - got, at);
      if (read < 0 && errno == EINTR)
        continue;
      if (read <= 0)
        break;
      got += static_cast<size_t>(read);
      at += read;
    }
    return got;
  });
  return vetter.Pushed();
}

bool FITSHeaderVetter::PrimaryIsSafe(const char* bytes, size_t size) {
  FITSHeaderVetter vetter(1);
  size_t at = 0;
  TakeBlocks(vetter, [&](char* block) {
    const size_t got = std::min(blockBytes, size - at);
    std::memcpy(block, bytes + at, got);
    at += got;
    return got;
  });
  return vetter.Pushed();
}

bool FITSHeaderVetter::Pushed() const {
  const std::string why = Problem();
  if (why.empty())
    return true;
  ffpmsg(why.substr(0, FLEN_ERRMSG - 1).c_str());
  return false;
}

bool FITSHeaderVetter::NextIsSafe(fitsfile* handle, int hdu) {
  FITSHeaderVetter vetter(hdu);
  LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
  int status = 0;
  // A header that cannot be read is left to the move, which fails on it;
  // the messages of a read past the end are not the walk's to show.
  ffpmrk();
  // Whole blocks only: CFITSIO refuses a header cut inside a block, but
  // would take the block from its buffer once read (or moved into) from here.
  // A damaged header can put the data's end anywhere, as far as -2^63.
  LONGLONG left = 0;
  if (ffghadll(handle, &headStart, &dataStart, &dataEnd, &status) == 0 && dataEnd >= 0 &&
      !__builtin_sub_overflow(handle->Fptr->logfilesize, dataEnd, &left) &&
      left >= static_cast<LONGLONG>(blockBytes) &&
      ffmbyt(handle, dataEnd, REPORT_EOF, &status) == 0) {
    TakeBlocks(vetter, [&](char* block) -> size_t {
      if (left < static_cast<LONGLONG>(blockBytes) || ffgbyt(handle, blockBytes, block, &status))
        return 0;
      left -= blockBytes;
      return blockBytes;
    });
  }
  ffcmrk();
  const std::string problem = vetter.Problem();
  if (problem.empty())
    return true;
  if (debug4_real)
    debug4_real << "avtFITSFileFormat::Initialize: " << problem << ". End the walk before it."
                << std::endl;
  return false;
}

FITSHeaderVetter::FITSHeaderVetter(int hdu) : hdu(hdu) {}

bool FITSHeaderVetter::Take(const char* records, size_t bytes) {
  for (size_t at = 0; at + recordBytes <= bytes; at += recordBytes) {
    const char* record = records + at;
    ++recordNumber;
    // CFITSIO ends a header at a card named END, whatever follows the name.
    if (std::strncmp(record, "END ", 4) == 0)
      return true;
    if (problem.empty())
      Vet(record);
  }
  return false;
}

void FITSHeaderVetter::Vet(const char* record) {
  char card[FLEN_CARD], name[FLEN_KEYWORD], value[FLEN_VALUE], comment[FLEN_COMMENT];
  std::memcpy(card, record, recordBytes);
  card[recordBytes] = '\0';
  int length = 0, status = 0;
  const bool sizeRecord = isTable && recordNumber >= 2 && recordNumber <= 8;
  // CFITSIO goes on from such a size record, too, with the sizes unset.
  if (sizeRecord &&
      std::any_of(record, record + recordBytes, [](char c) { return c < ' ' || c > '~'; })) {
    Refuse("record " + std::to_string(recordNumber) + " holds bytes that are not text");
    return;
  }
  const bool parsed = ffgknm(card, name, &length, &status) == 0;
  if (parsed && !Matters(name))
    return;
  if (!parsed || ffpsvc(card, value, comment, &status) != 0) {
    // A table's sizes that CFITSIO cannot parse leave them unset, and it goes
    // on to size the table from whatever they hold.
    if (sizeRecord)
      Refuse("record " + std::to_string(recordNumber) + " cannot be parsed");
    return;
  }
  if (recordNumber == 1 && Named(name, "XTENSION")) {
    char type[FLEN_VALUE];
    if (ffc2s(value, type, &status) == 0) {
      isBinaryTable = Named(type, "BINTABLE") || Named(type, "A3DTABLE") || Named(type, "3DTABLE");
      isTable = isBinaryTable || Named(type, "TABLE");
    }
  } else if (recordNumber == 3 && Named(name, "NAXIS")) {
    // CFITSIO refuses more than 999 axes itself, but caches all of up to 999.
    long axes = 0;
    if (ffc2ii(value, &axes, &status) == 0 && axes > cachedAxes && axes <= 999)
      Refuse("NAXIS = " + std::to_string(axes) + " is more axes than CFITSIO holds (" +
             std::to_string(cachedAxes) + ")");
  } else if (isTable) {
    VetTableCard(name, value);
  }
}

// Whether a card of this name can be one that CFITSIO faults on; most are
// not, and their values need not be parsed.
bool FITSHeaderVetter::Matters(const char* name) const {
  if (recordNumber <= 3)
    return true;
  if (!isTable)
    return false;
  return recordNumber <= 8 || std::strncmp(name, "TTYPE", 5) == 0 ||
         (isBinaryTable && (ReadAsInteger(name) || Named(name, "ZIMAGE")));
}

void FITSHeaderVetter::VetTableCard(const char* name, const char* value) {
  int status = 0;
  if ((recordNumber == 4 && Named(name, "NAXIS1")) ||
      (recordNumber == 5 && Named(name, "NAXIS2"))) {
    // The same for a row length or count that is not a count.
    LONGLONG count = 0;
    if (ffc2jj(value, &count, &status) != 0 || count < 0)
      Refuse(std::string(name) + " is not a count");
  } else if (recordNumber == 8 && Named(name, "TFIELDS")) {
    ffc2ii(value, &fieldCount, &status);
  } else if (std::strncmp(name, "TTYPE", 5) == 0) {
    long column = 0;
    char text[FLEN_VALUE];
    if (ffc2ii(name + 5, &column, &status) == 0 && column >= 1 && column <= fieldCount &&
        ffc2s(value, text, &status) == 0 && std::strlen(text) >= columnNameBytes)
      Refuse(std::string(name) + " is longer than the " + std::to_string(columnNameBytes - 1) +
             " characters CFITSIO holds");
  } else if (isBinaryTable && Named(name, "ZIMAGE")) {
    int logical = 0;
    isTileCompressed = ffc2l(value, &logical, &status) == 0 && logical;
  } else if (isBinaryTable && ReadAsInteger(name)) {
    VetCompressionCard(name, value);
  }
}

// Kept until END, since only ZIMAGE = T makes CFITSIO read these cards.
void FITSHeaderVetter::VetCompressionCard(const char* name, const char* value) {
  if (!compressionProblem.empty())
    return;
  LONGLONG number = 0;
  const Conversion conversion = IntegerValue(value, number);
  if (conversion == Conversion::OutOfRange) {
    compressionProblem = std::string(name) + " is beyond the range of a 64-bit integer";
    return;
  }
  const bool converts = conversion == Conversion::Converts;
  if (!converts && std::strlen(value) >= 29) {
    compressionProblem = std::string(name) + " is not a number, and too long for CFITSIO to report";
    return;
  }
  VetTileSize(name, converts, number);
}

// CFITSIO divides by each tile size. A size of zero faults wherever the card
// stands, and a repeated card is read again later, when a value that is not
// a number gives no size at all.
void FITSHeaderVetter::VetTileSize(const char* name, bool converts, LONGLONG size) {
  long axis = 0;
  int status = 0;
  if (std::strncmp(name, "ZTILE", 5) != 0 || ffc2ii(name + 5, &axis, &status) != 0 || axis < 1 ||
      axis > MAX_COMPRESS_DIM)
    return;
  const unsigned bit = 1u << axis;
  const bool repeated = (tileSizesSeen & bit) != 0;
  tileSizesSeen |= bit;
  if (converts && size == 0)
    compressionProblem = std::string(name) + " gives a tile size of zero";
  else if (repeated && !converts)
    compressionProblem = std::string(name) + " is repeated with a value that is not a number";
}

std::string FITSHeaderVetter::Problem() const {
  if (problem.empty() && isTileCompressed && !compressionProblem.empty())
    return Described(compressionProblem);
  return problem;
}

void FITSHeaderVetter::Refuse(const std::string& why) {
  problem = Described(why);
}

std::string FITSHeaderVetter::Described(const std::string& why) const {
  return "HDU " + std::to_string(hdu) + ": " + why;
}

/*
 * Builds FITS files through CFITSIO in a temporary folder and offers helpers that cut, patch or
 * gzip the finished bytes. The writer works on the HDU that CFITSIO has current, so an image comes
 * first, then its keys, then its pixels. A CFITSIO call handed a nonzero status normally returns
 * at once, which lets a method run several calls and check once for the first failure. Close the
 * writer before reading or damaging its file, because CFITSIO buffers output.
 */
#include "FitsFixture.h"

#include <vtkDataArray.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fixture {

TempDir::TempDir() {
  // mkdtemp overwrites the X's in this buffer with the unique part, so the folder's name is known
  // only after the call.
  std::string pattern = (std::filesystem::temp_directory_path() / "tolmar-XXXXXX").string();
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("cannot make a temporary folder");
  path = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

FitsWriter::FitsWriter(const std::string& path) : path(path) {
  // ffdkinit fails when the file exists, so an old one goes first; a missing one is no error.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  int status = 0;
  // ffdkinit takes the name as a plain path, like the reader's open.
  ffdkinit(&file, path.c_str(), &status);
  Check(status, "create");
}

FitsWriter::~FitsWriter() {
  // A failure here is dropped, since a destructor must not throw; call Close to learn of it.
  int status = 0;
  if (file)
    ffclos(file, &status);
}

void FitsWriter::Close() {
  if (!file)
    return;
  int status = 0;
  ffclos(file, &status);
  // Cleared before the check, so that if Check throws, the destructor does not close the same
  // handle again.
  file = nullptr;
  Check(status, "close");
}

void FitsWriter::Check(int status, const char* what) const {
  if (status == 0)
    return;
  char text[FLEN_STATUS];
  ffgerr(status, text);
  std::string message = "fixture " + path + ": " + what + " failed: " + text;
  char pending[FLEN_ERRMSG];
  // Each ffgmsg call takes the oldest message off CFITSIO's stack, so none is left to turn up in
  // the text of a later failure.
  while (ffgmsg(pending) > 0)
    message += std::string("; ") + pending;
  throw std::runtime_error(message);
}

FitsWriter& FitsWriter::Image(int bitpix, const std::vector<long>& axes) {
  int status = 0;
  // ffcrim wants a non-const pointer. The first axis varies fastest: {4, 3} means three rows of
  // four pixels.
  std::vector<long> lengths(axes);
  ffcrim(file, bitpix, static_cast<int>(lengths.size()), lengths.data(), &status);
  Check(status, "create image");
  return *this;
}

FitsWriter& FitsWriter::Key(const std::string& name, const std::string& value) {
  int status = 0;
  // Replaces a card of this name or appends one, so a repeated key keeps only its last value.
  ffukys(file, name.c_str(), value.c_str(), nullptr, &status);
  Check(status, "write string keyword");
  return *this;
}

FitsWriter& FitsWriter::Key(const std::string& name, long value) {
  int status = 0;
  ffukyj(file, name.c_str(), value, nullptr, &status);
  Check(status, "write integer keyword");
  return *this;
}

FitsWriter& FitsWriter::Key(const std::string& name, double value) {
  int status = 0;
  // Negative decimals select the G format, here with 15 significant digits.
  ffukyd(file, name.c_str(), value, -15, nullptr, &status);
  Check(status, "write real keyword");
  return *this;
}

long long FitsWriter::CurrentSize() {
  int status = 0;
  int naxis = 0;
  ffgidm(file, &naxis, &status);
  std::vector<LONGLONG> lengths(naxis);
  ffgiszll(file, naxis, lengths.data(), &status);
  Check(status, "read image size");
  // Without axes there are no pixels, so the product starts at 0; axes {4, 3} give 12.
  long long n = naxis > 0 ? 1 : 0;
  for (LONGLONG length : lengths)
    n *= length;
  return n;
}

FitsWriter& FitsWriter::Pixels(const std::vector<double>& values) {
  int status = 0;
  // Picks up BSCALE, BZERO and BLANK written since the image was made.
  ffrdef(file, &status);
  std::vector<double> copy(values);
  // The values are physical ones: with BSCALE 2 and BZERO 10, the value 14 is stored as (14 - 10)
  // / 2 = 2.
  ffpprd(file, 0, 1, static_cast<LONGLONG>(copy.size()), copy.data(), &status);
  Check(status, "write pixels");
  return *this;
}

FitsWriter& FitsWriter::PixelsWithNull(const std::vector<double>& values, double nullValue) {
  int status = 0;
  // Makes a newly written BLANK count: an integer image needs it to store a null, while a
  // floating-point image stores NaN.
  ffrdef(file, &status);
  std::vector<double> copy(values);
  ffppnd(file, 0, 1, static_cast<LONGLONG>(copy.size()), copy.data(), nullValue, &status);
  Check(status, "write pixels with nulls");
  return *this;
}

FitsWriter& FitsWriter::Ramp() {
  // The qualifier is needed because the member hides the free function of the same name.
  return Pixels(fixture::Ramp(static_cast<size_t>(CurrentSize())));
}

FitsWriter& FitsWriter::TileBomb(long width, long height, long depth) {
  int status = 0;
  // Only one row is created and compressed; the rest are added to the table below.
  long axes[3] = {width, 1, 1};
  fits_set_compression_type(file, RICE_1, &status);
  ffcrim(file, LONG_IMG, depth > 1 ? 3 : 2, axes, &status);
  // The setting stays with the handle, so it is switched off for images created later.
  fits_set_compression_type(file, 0, &status);
  Check(status, "create compressed image");
  std::vector<int> row(static_cast<size_t>(width));
  for (long x = 0; x < width; ++x)
    row[static_cast<size_t>(x)] = static_cast<int>(x);
  ffppr(file, TINT, 1, width, row.data(), &status);
  Check(status, "write the first tile");
  // The image's table: one row of tile bytes per image row.
  LONGLONG length = 0, offset = 0;
  ffgdesll(file, 1, 1, &length, &offset, &status);
  // Height 3 and depth 2 need six rows: five are inserted after row 1, then rows 2 to 6 get its
  // descriptor. The offset counts from the heap's start, so it holds although the heap moves.
  ffirow(file, 1, height * depth - 1, &status);
  for (long tileRow = 2; tileRow <= height * depth; ++tileRow)
    ffpdes(file, 1, tileRow, length, offset, &status);
  ffukyj(file, "ZNAXIS2", height, nullptr, &status);
  if (depth > 1)
    ffukyj(file, "ZNAXIS3", depth, nullptr, &status);
  Check(status, "point every row at the first tile");
  return *this;
}

namespace {
void CreateTable(fitsfile* file, int tableType, const std::vector<std::string>& columns, long rows,
                 int& status) {
  std::vector<std::string> forms(columns.size(), tableType == BINARY_TBL ? "1E" : "F12.4");
  std::vector<char*> names, formPointers;
  // The pointers lead into namesCopy and forms, so neither may be resized before ffcrtb returns.
  std::vector<std::string> namesCopy(columns);
  for (size_t i = 0; i < columns.size(); ++i) {
    names.push_back(namesCopy[i].data());
    formPointers.push_back(forms[i].data());
  }
  ffcrtb(file, tableType, rows, static_cast<int>(columns.size()), names.data(), formPointers.data(),
         nullptr, nullptr, &status);
}
} // namespace

FitsWriter& FitsWriter::BinaryTable(const std::vector<std::string>& columns, long rows) {
  int status = 0;
  CreateTable(file, BINARY_TBL, columns, rows, status);
  Check(status, "create binary table");
  return *this;
}

FitsWriter& FitsWriter::AsciiTable(const std::vector<std::string>& columns, long rows) {
  int status = 0;
  CreateTable(file, ASCII_TBL, columns, rows, status);
  Check(status, "create ascii table");
  return *this;
}

std::vector<double> Values(vtkDataArray* array) {
  std::vector<double> values;
  if (!array)
    return values;
  for (vtkIdType t = 0; t < array->GetNumberOfTuples(); ++t)
    for (int c = 0; c < array->GetNumberOfComponents(); ++c)
      values.push_back(array->GetComponent(t, c));
  return values;
}

std::vector<double> Ramp(size_t n) {
  std::vector<double> values(n);
  for (size_t i = 0; i < n; ++i)
    values[i] = static_cast<double>(i);
  return values;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    throw std::runtime_error("cannot write " + path);
}

void Truncate(const std::string& path, long long size) {
  std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size));
}

void Patch(const std::string& path, long long offset, const std::string& bytes) {
  // Opening for both input and output keeps the existing bytes and does not create a missing file,
  // which ends in the throw below.
  std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
  io.seekp(offset);
  io.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!io)
    throw std::runtime_error("cannot patch " + path);
}

std::string GzipCopy(const std::string& path) {
  // -k keeps the original, and -f replaces an older .gz.
  const std::string command = "gzip -k -f '" + path + "'";
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("gzip failed on " + path);
  return path + ".gz";
}

} // namespace fixture

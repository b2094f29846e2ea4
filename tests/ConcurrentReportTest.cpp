// Readers in different threads share CFITSIO's one message stack; the report
// each prints on standard error must stay its own.
#include "FitsFixture.h"

#include <InvalidFilesException.h>
#include <InvalidVariableException.h>
#include <avtDatabaseMetaData.h>
#include <avtFITSFileFormat.h>

#include <gtest/gtest.h>
#include <vtkDataArray.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using fixture::FitsWriter;
using fixture::TempDir;

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// Whether the call threw the host exception it should.
template <typename Exception>
bool Throws(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception&) {
    return true;
  }
  return false;
}

bool OpenFails(const std::string& path) {
  return Throws<InvalidFilesException>([&] {
    avtFITSFileFormat reader(path.c_str());
    avtDatabaseMetaData md;
    reader.FillDatabaseMetaData(&md);
  });
}

// The image is HDU 2: CFITSIO writes a tile-compressed image after an empty primary.
bool ReadFails(const std::string& path) {
  return Throws<InvalidVariableException>([&] {
    avtFITSFileFormat reader(path.c_str());
    vtkSmartPointer<vtkDataArray>::Take(reader.GetVar("hdu2"));
  });
}

// A scan that meets missing keywords, a table and the walk's end, and a read:
// every kind of message the plug-in pushes and clears on a good file.
void ScanAndRead(const std::string& path) {
  avtFITSFileFormat reader(path.c_str());
  avtDatabaseMetaData md;
  reader.FillDatabaseMetaData(&md);
  vtkSmartPointer<vtkDataArray>::Take(reader.GetVar("M51"));
}

void WriteGood(const std::string& path) {
  FitsWriter(path)
      .Image(16, {4, 3})
      .Ramp()
      .Image(-32, {5, 2})
      .Key("OBJECT", "M51")
      .Key("BUNIT", "ADU")
      .Ramp()
      .BinaryTable({"FLUX"}, 2)
      .Image(-32, {6});
}

// NAXIS = 200, more axes than CFITSIO holds: the header check refuses it,
// with a message of the plug-in's own.
void WriteRefused(const std::string& path) {
  FitsWriter(path).Image(16, {2, 2}).Ramp();
  fixture::Patch(path, 2 * 80 + 10, std::string(17, ' ') + "200");
}

// A tile-compressed image cut inside its tiles: CFITSIO's decoder pushes the
// messages of the failed read.
void WriteCutTiles(const std::string& path) {
  {
    FitsWriter writer(path);
    int status = 0;
    fits_set_compression_type(writer.Handle(), RICE_1, &status);
    std::vector<double> noise;
    for (int i = 0; i < 64 * 64; ++i)
      noise.push_back((i * 7919) % 1000 + 0.37 * i);
    writer.Image(-32, {64, 64}).Pixels(noise);
  }
  fixture::Truncate(path, static_cast<long long>(std::filesystem::file_size(path)) - 2880);
}

struct Failure {
  const char* name;
  void (*write)(const std::string& path);
  bool (*fails)(const std::string& path);
  // A line that each report must hold once.
  const char* reason;
};

void PrintTo(const Failure& failure, std::ostream* out) {
  *out << failure.name;
}

class ConcurrentReports : public testing::TestWithParam<Failure> {};

TEST_P(ConcurrentReports, EachFailureKeepsItsWholeReportWhileAnotherThreadScansAndReads) {
  const Failure& failure = GetParam();
  TempDir dir;
  const std::string good = dir.File("good.fits"), bad = dir.File("bad.fits");
  WriteGood(good);
  failure.write(bad);

  testing::internal::CaptureStderr();
  ASSERT_TRUE(failure.fails(bad));
  const std::string alone = testing::internal::GetCapturedStderr();
  ASSERT_EQ(Count(alone, failure.reason), 1) << alone;

  const int failures = 1000;
  std::atomic<bool> done{false};
  std::atomic<int> scans{0};
  testing::internal::CaptureStderr();
  std::thread scanner([&] {
    while (!done) {
      ScanAndRead(good);
      ++scans;
    }
  });
  int failed = 0;
  for (int i = 0; i < failures; ++i)
    failed += failure.fails(bad);
  done = true;
  scanner.join();
  const std::string together = testing::internal::GetCapturedStderr();

  EXPECT_EQ(failed, failures);
  EXPECT_GT(scans, 0);
  EXPECT_EQ(Count(together, failure.reason), failures);
  // Nothing of the scanner's own messages, no report cut or mixed with another.
  std::string expected;
  for (int i = 0; i < failures; ++i)
    expected += alone;
  const auto differ =
      std::mismatch(expected.begin(), expected.end(), together.begin(), together.end());
  EXPECT_TRUE(together == expected) << "from byte " << differ.first - expected.begin() << ": "
                                    << std::string(differ.second, together.end()).substr(0, 300);
}

const Failure failures[] = {
    {"RefusedOpen", WriteRefused, OpenFails,
     "HDU 1: NAXIS = 200 is more axes than CFITSIO holds (99)\n"},
    {"CutTiles", WriteCutTiles, ReadFails, "failed to gunzip the image tile\n"},
};

INSTANTIATE_TEST_SUITE_P(Readers, ConcurrentReports, testing::ValuesIn(failures),
                         [](const testing::TestParamInfo<Failure>& info) {
                           return std::string(info.param.name);
                         });

} // namespace

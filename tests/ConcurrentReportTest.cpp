// Readers in different threads share CFITSIO's one message stack; the report
// each prints on standard error must stay its own.
#include "FitsFixture.h"

#include <InvalidFilesException.h>
#include <avtDatabaseMetaData.h>
#include <avtFITSFileFormat.h>

#include <gtest/gtest.h>
#include <vtkDataArray.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

namespace {

using fixture::FitsWriter;
using fixture::TempDir;

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

bool Refuses(const std::string& path) {
  avtFITSFileFormat reader(path.c_str());
  avtDatabaseMetaData md;
  try {
    reader.FillDatabaseMetaData(&md);
  } catch (const InvalidFilesException&) {
    return true;
  }
  return false;
}

// A scan that meets missing keywords, a table and the walk's end, and a read:
// every kind of message the plug-in pushes and clears on a good file.
void ScanAndRead(const std::string& path) {
  avtFITSFileFormat reader(path.c_str());
  avtDatabaseMetaData md;
  reader.FillDatabaseMetaData(&md);
  vtkSmartPointer<vtkDataArray>::Take(reader.GetVar("M51"));
}

TEST(ConcurrentReaders, EveryRefusalKeepsItsWholeReportWhileAnotherThreadScans) {
  TempDir dir;
  const std::string good = dir.File("good.fits");
  FitsWriter(good)
      .Image(16, {4, 3})
      .Ramp()
      .Image(-32, {5, 2})
      .Key("OBJECT", "M51")
      .Key("BUNIT", "ADU")
      .Ramp()
      .BinaryTable({"FLUX"}, 2)
      .Image(-32, {6});
  const std::string refused = dir.File("refused.fits");
  FitsWriter(refused).Image(16, {2, 2}).Ramp();
  // NAXIS = 200, more axes than CFITSIO holds: the header check refuses it.
  fixture::Patch(refused, 2 * 80 + 10, std::string(17, ' ') + "200");

  testing::internal::CaptureStderr();
  ASSERT_TRUE(Refuses(refused));
  const std::string alone = testing::internal::GetCapturedStderr();
  const std::string reason = "HDU 1: NAXIS = 200 is more axes than CFITSIO holds (99)\n";
  ASSERT_EQ(Count(alone, reason), 1) << alone;

  const int opens = 1000;
  std::atomic<bool> done{false};
  std::atomic<int> scans{0};
  testing::internal::CaptureStderr();
  std::thread scanner([&] {
    while (!done) {
      ScanAndRead(good);
      ++scans;
    }
  });
  int refusals = 0;
  for (int i = 0; i < opens; ++i)
    refusals += Refuses(refused);
  done = true;
  scanner.join();
  const std::string together = testing::internal::GetCapturedStderr();

  EXPECT_EQ(refusals, opens);
  EXPECT_GT(scans, 0);
  EXPECT_EQ(Count(together, reason), opens);
  // Nothing of the scanner's own messages, no report cut or mixed with another.
  std::string expected;
  for (int i = 0; i < opens; ++i)
    expected += alone;
  const auto differ =
      std::mismatch(expected.begin(), expected.end(), together.begin(), together.end());
  EXPECT_TRUE(together == expected) << "from byte " << differ.first - expected.begin() << ": "
                                    << std::string(differ.second, together.end()).substr(0, 300);
}

} // namespace

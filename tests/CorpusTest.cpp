// Replays every file under tests/corpus/, each an input that once crashed,
// leaked, hung or over-allocated in the fuzzer: reading it in full may give
// host exceptions and nothing else. The sanitizer and memcheck runs of CI
// replay them too, which is where a returning memory fault shows.

#include "FitsFixture.h"
#include "ParseHeaders.h"
#include "ReadEverything.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(TOLMAR_CORPUS_DIR))
    if (entry.is_regular_file())
      files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

std::string TestName(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
      '_');
  return name;
}

class CorpusReplay : public testing::TestWithParam<std::string> {};

// Every way the fuzzers read their inputs: as a file, with and without the
// read options, and as header text straight into the WCS readers.
TEST_P(CorpusReplay, GivesOnlyHostExceptions) {
  const std::string path = std::string(TOLMAR_CORPUS_DIR) + "/" + GetParam();
  EXPECT_NO_THROW(fuzzing::ReadEverything(path));
  EXPECT_NO_THROW(fuzzing::ReadEverything(path, true));
  EXPECT_NO_THROW(fuzzing::ParseHeaders(fixture::ReadFile(path)));
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusReplay, testing::ValuesIn(CorpusFiles()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusReplay);

// The replay proves something only if the driver reaches every published item.
TEST(ReadEverything, FetchesEveryPublishedItemOfAValidFileTwice) {
  fixture::TempDir dir;
  const std::string path = dir.File("all-kinds.fits");
  fixture::FitsWriter(path)
      .Image(-32, {4, 3})
      .Ramp()
      .Image(16, {4, 2, 3})
      .Ramp()
      .Image(-32, {7})
      .Key("OBJECT", "spectrum")
      .Ramp();
  const fuzzing::ReadSummary summary = fuzzing::ReadEverything(path);
  // The metadata, then per pass: two meshes, the scalar, the color vector,
  // and the curve's mesh and values.
  EXPECT_EQ(summary.requests, 1 + 2 * 6);
  EXPECT_EQ(summary.refused, 0);
  // Per pass the scalar and the curve as color vectors, the color vector as a scalar.
  EXPECT_EQ(summary.crossRequests, 2 * 3);
}

// With world coordinates the driver checks curvilinear meshes too.
TEST(ReadEverything, ReachesWorldMeshesWithTheOptions) {
  fixture::TempDir dir;
  const std::string path = dir.File("rotated.fits");
  fixture::FitsWriter(path)
      .Image(-32, {6, 5})
      .Key("CTYPE1", "RA---TAN")
      .Key("CTYPE2", "DEC--TAN")
      .Key("CRVAL1", 30.0)
      .Key("CRVAL2", -10.0)
      .Key("CD1_1", -0.001)
      .Key("CD1_2", 0.0005)
      .Key("CD2_1", 0.0005)
      .Key("CD2_2", 0.001)
      .Ramp();
  const fuzzing::ReadSummary summary = fuzzing::ReadEverything(path, true);
  // The metadata, then per pass the world mesh and the scalar.
  EXPECT_EQ(summary.requests, 1 + 2 * 2);
  EXPECT_EQ(summary.refused, 0);
}

TEST(ReadEverything, CountsHostExceptionsAsRefusals) {
  fixture::TempDir dir;
  const std::string path = dir.File("cut.fits");
  fixture::FitsWriter(path).Image(-32, {100, 100}).Ramp().Close();
  // The header survives, the pixels do not.
  fixture::Truncate(path, 2880);
  fuzzing::ReadSummary summary;
  ASSERT_NO_THROW(summary = fuzzing::ReadEverything(path));
  // The metadata and the meshes stand; the scalar is refused in both passes.
  EXPECT_EQ(summary.requests, 1 + 2 * 2);
  EXPECT_EQ(summary.refused, 2);
}

} // namespace

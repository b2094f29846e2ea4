// The file the reader checks is the file CFITSIO parses. This suite stands
// between the plug-in and CFITSIO's open: when armed, it renames another file
// over the reader's path just before CFITSIO opens it, the latest moment an
// attacker could, and the reader must still read the file it checked.
#include "FitsFixture.h"

#include <InvalidFilesException.h>
#include <avtDatabaseMetaData.h>
#include <avtFITSFileFormat.h>

#include <dlfcn.h>
#include <fitsio.h>
#include <gtest/gtest.h>
#include <vtkDataArray.h>
#include <vtkSmartPointer.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// What is renamed over what at the next open, once.
std::string swapFrom, swapTo;
int swaps = 0;

} // namespace

// Every open of this program passes here; the plug-in's own is the one armed.
extern "C" int ffdkopn(fitsfile** handle, const char* name, int mode, int* status) {
  using Open = int (*)(fitsfile**, const char*, int, int*);
  static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "ffdkopn"));
  if (!swapFrom.empty()) {
    if (std::rename(swapFrom.c_str(), swapTo.c_str()) == 0)
      ++swaps;
    swapFrom.clear();
  }
  return real(handle, name, mode, status);
}

namespace {

using fixture::FitsWriter;
using fixture::TempDir;
using fixture::Values;

struct Contents {
  std::vector<std::string> meshes;
  std::vector<std::vector<double>> values;
};

Contents ReadAll(const std::string& path) {
  avtFITSFileFormat reader(path.c_str());
  avtDatabaseMetaData md;
  reader.FillDatabaseMetaData(&md);
  Contents contents;
  for (int i = 0; i < md.GetNumMeshes(); ++i)
    contents.meshes.push_back(md.GetMeshes(i).name);
  for (int i = 0; i < md.GetNumScalars(); ++i) {
    const auto values =
        vtkSmartPointer<vtkDataArray>::Take(reader.GetVar(md.GetScalars(i).name.c_str()));
    contents.values.push_back(Values(values));
  }
  return contents;
}

// The file swapped in, written at `path`.
struct Intruder {
  const char* name;
  void (*write)(const std::string& path);
  // What a fresh open of the path finds once the intruder is there; null
  // when the open is refused.
  const char* laterMesh;
};

void OtherImage(const std::string& path) {
  FitsWriter(path).Image(16, {5, 6}).Ramp().Close();
}

// 200 axes: CFITSIO writes past its axis array while it opens such a file.
void HostileHeader(const std::string& path) {
  {
    FitsWriter writer(path);
    writer.Image(8, {1, 1});
    int status = 0;
    for (int axis = 3; axis <= 200; ++axis) {
      char card[FLEN_CARD];
      std::snprintf(card, sizeof card, "NAXIS%-3d= %20d", axis, 1);
      ffirec(writer.Handle(), axis + 3, card, &status);
    }
    if (status != 0)
      throw std::runtime_error("cannot write the hostile header");
  }
  fixture::Patch(path, 80 * 2 + 10, std::string(17, ' ') + "200");
}

// CFITSIO would expand it itself, past any bound of the plug-in's.
void CompressedImage(const std::string& path) {
  OtherImage(path + ".plain");
  std::rename(fixture::GzipCopy(path + ".plain").c_str(), path.c_str());
}

const Intruder intruders[] = {
    {"AnotherImage", OtherImage, "image5x6"},
    {"AHostileHeader", HostileHeader, nullptr},
    {"ACompressedFile", CompressedImage, "image5x6"},
};

void PrintTo(const Intruder& c, std::ostream* out) {
  *out << c.name;
}

class RenamedBeforeCfitsioOpens : public testing::TestWithParam<Intruder> {};

TEST_P(RenamedBeforeCfitsioOpens, TheCheckedFileIsRead) {
  TempDir dir;
  const std::string path = dir.File("target.fits"), intruder = dir.File("intruder.fits");
  FitsWriter(path).Image(-32, {3, 4}).Ramp().Close();
  const Contents expected = ReadAll(path);
  ASSERT_EQ(expected.meshes, std::vector<std::string>{"image3x4"});
  GetParam().write(intruder);

  swapFrom = intruder;
  swapTo = path;
  swaps = 0;
  const Contents contents = ReadAll(path);
  swapFrom.clear();
  ASSERT_EQ(swaps, 1) << "the open did not reach CFITSIO's disk open";
  EXPECT_EQ(contents.meshes, expected.meshes);
  EXPECT_EQ(contents.values, expected.values);
  // The intruder is at the path now, and a fresh open meets it, checked.
  if (GetParam().laterMesh) {
    EXPECT_EQ(ReadAll(path).meshes, std::vector<std::string>{GetParam().laterMesh});
  } else {
    testing::internal::CaptureStderr();
    EXPECT_THROW(ReadAll(path), InvalidFilesException);
    testing::internal::GetCapturedStderr();
  }
}

INSTANTIATE_TEST_SUITE_P(Open, RenamedBeforeCfitsioOpens, testing::ValuesIn(intruders),
                         [](const testing::TestParamInfo<Intruder>& info) {
                           return std::string(info.param.name);
                         });

} // namespace

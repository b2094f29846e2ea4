// Bounded memory: what ProcessMemory finds the process can get, and the data
// reads refused before they allocate what it cannot, with the size named.
#include "DebugCapture.h"
#include "FitsFixture.h"
#include "ProcessMemory.h"
#include "TableFixture.h"

#include <DBOptionsAttributes.h>
#include <InvalidVariableException.h>
#include <avtDatabaseMetaData.h>
#include <avtFITSFileFormat.h>

#include <gtest/gtest.h>
#include <vtkDataArray.h>
#include <vtkDataSet.h>
#include <vtkFloatArray.h>
#include <vtkSmartPointer.h>

#include <vtkSMPTools.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

using fixture::DebugCapture;
using fixture::FitsWriter;
using fixture::TempDir;

// ---------------------------------------------------------------------------
// ProcessMemory on a made-up /proc and /sys.

struct MemoryCase {
  // Becomes the test's name suffix through the suite's name generator, so it has to be unique and
  // made of letters, digits and underscores only.
  const char* name;
  // Keyed by path relative to the made-up root, with no leading slash; a file left out of the map
  // does not exist for that case.
  std::map<std::string, std::string> files;
  // In bytes, and exact: the test also asks for one byte more and expects a refusal.
  std::uint64_t available;
};

// The kernel writes kB but counts in units of 1024 bytes, so 1000000 kB gives the 1024000000 bytes
// of the cases where the system is the tightest bound. MemTotal is the larger figure and must not
// be the one picked.
const std::string meminfo = "MemTotal: 4000000 kB\nMemAvailable:  1000000 kB\n";
// In a mountinfo line the fourth field is the root within the mounted file system and the fifth
// the mount point. Optional fields such as shared:4 may stand before the lone dash, so the file
// system type has to be found from the dash and not by counting fields.
const std::string unifiedMount = "30 1 0:26 / /sys/fs/cgroup rw shared:4 - cgroup2 cgroup2 rw\n";
// With one hierarchy per controller the type is cgroup on both lines; only the options at the end
// tell the memory mount from the cpu one, which is listed first.
const std::string version1Mount =
    "30 1 0:26 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"
    "31 1 0:27 / /sys/fs/cgroup/memory rw shared:9 - cgroup cgroup rw,memory\n";

// What a group leaves is its limit less its usage, plus the file pages the kernel can drop:
// 500000000 - 100000000 + 10000000 + 20000000 = 430000000 in the unified case, and 300000000 -
// 120000000 + 20000000 = 200000000 with the memory controller, where the cache line is not
// counted. Parent groups bound it too: "max" sets no limit, so the parent's 200000000 - 150000000
// decides. Usage above the limit gives 0 and must not wrap round in unsigned arithmetic.
const MemoryCase memoryCases[] = {
    {"SystemAlone", {{"proc/meminfo", meminfo}}, 1024000000},
    {"UnifiedLimitCountsPageCacheAsFree",
     {{"proc/meminfo", meminfo},
      {"proc/self/cgroup", "0::/app/job\n"},
      {"proc/self/mountinfo", unifiedMount},
      {"sys/fs/cgroup/app/job/memory.max", "500000000\n"},
      {"sys/fs/cgroup/app/job/memory.current", "100000000\n"},
      {"sys/fs/cgroup/app/job/memory.stat", "anon 70000000\nactive_file 10000000\n"
                                            "inactive_file 20000000\n"}},
     430000000},
    {"ParentGroupIsTighter",
     {{"proc/meminfo", meminfo},
      {"proc/self/cgroup", "0::/app/job\n"},
      {"proc/self/mountinfo", unifiedMount},
      {"sys/fs/cgroup/app/job/memory.max", "max\n"},
      {"sys/fs/cgroup/app/job/memory.current", "100000000\n"},
      {"sys/fs/cgroup/app/memory.max", "200000000\n"},
      {"sys/fs/cgroup/app/memory.current", "150000000\n"}},
     50000000},
    {"GroupAboveItsLimitLeavesNothing",
     {{"proc/meminfo", meminfo},
      {"proc/self/cgroup", "0::/job\n"},
      {"proc/self/mountinfo", unifiedMount},
      {"sys/fs/cgroup/job/memory.max", "1000\n"},
      {"sys/fs/cgroup/job/memory.current", "5000\n"}},
     0},
    {"ContainerSeesItsGroupAsTheMountRoot",
     {{"proc/meminfo", meminfo},
      {"proc/self/cgroup", "0::/docker/abc\n"},
      {"proc/self/mountinfo", "30 1 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
      {"sys/fs/cgroup/memory.max", "300000000\n"},
      {"sys/fs/cgroup/memory.current", "0\n"}},
     300000000},
    {"Version1MemoryController",
     {{"proc/meminfo", meminfo},
      {"proc/self/cgroup", "5:cpu:/other\n4:memory:/box\n"},
      {"proc/self/mountinfo", version1Mount},
      {"sys/fs/cgroup/memory/box/memory.limit_in_bytes", "300000000\n"},
      {"sys/fs/cgroup/memory/box/memory.usage_in_bytes", "120000000\n"},
      {"sys/fs/cgroup/memory/box/memory.stat", "cache 5\ntotal_inactive_file 20000000\n"},
      {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
      {"sys/fs/cgroup/memory/memory.usage_in_bytes", "9000000000\n"}},
     200000000},
    {"LimitAboveTheSystemLeavesTheSystem",
     {{"proc/meminfo", meminfo},
      {"proc/self/cgroup", "0::/job\n"},
      {"proc/self/mountinfo", unifiedMount},
      {"sys/fs/cgroup/job/memory.max", "9000000000\n"},
      {"sys/fs/cgroup/job/memory.current", "0\n"}},
     1024000000},
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const MemoryCase& c, std::ostream* out) {
  *out << c.name;
}

class Availability : public testing::TestWithParam<MemoryCase> {};

// Builds the case's files below a temporary directory that stands for the root of the file system,
// then checks the figure and the boundary of CanGet on both sides.
TEST_P(Availability, IsTheTightestOfSystemAndCgroups) {
  // A limit on the address space lowers the figure as well, as the AddressLimit tests show, and it
  // comes from the running process and not from the made-up files. The expected numbers hold only
  // without one.
  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
  if (limit.rlim_cur != RLIM_INFINITY)
    GTEST_SKIP() << "the test process has an address-space limit of its own";
  TempDir root;
  for (const auto& file : GetParam().files) {
    // The nested folders, such as sys/fs/cgroup/app/job, must exist before a file can be written
    // in them.
    const std::string path = root.File(file.first);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    fixture::WriteFile(path, file.second);
  }
  const ProcessMemory memory(root.Path());
  EXPECT_EQ(memory.Available(), GetParam().available);
  // The boundary is inclusive: exactly the available amount can be had, one byte more cannot. In
  // the case that leaves nothing, a request for 0 bytes still succeeds and one for 1 byte fails.
  EXPECT_TRUE(memory.CanGet(GetParam().available));
  EXPECT_FALSE(memory.CanGet(GetParam().available + 1));
}

INSTANTIATE_TEST_SUITE_P(Memory, Availability, testing::ValuesIn(memoryCases),
                         [](const testing::TestParamInfo<MemoryCase>& info) {
                           return std::string(info.param.name);
                         });

// Shortfall takes the bytes needed, the number of values and the bytes available, in that order.
// Units step by 1000, not 1024: 999 stays in bytes, 1500 is 1.5 kB, and 3249999 rounds to 3.2 MB
// at one decimal.
TEST(ProcessMemory, NamesSizesInDecimalUnits) {
  EXPECT_EQ(ProcessMemory::Shortfall(40000000000, 10000000000, 21700000000),
            "needs 40.0 GB for 10000000000 values; 21.7 GB available");
  EXPECT_EQ(ProcessMemory::Size(0), "0 bytes");
  EXPECT_EQ(ProcessMemory::Size(999), "999 bytes");
  EXPECT_EQ(ProcessMemory::Size(1500), "1.5 kB");
  EXPECT_EQ(ProcessMemory::Size(3249999), "3.2 MB");
  EXPECT_EQ(ProcessMemory::Size(1000000000), "1.0 GB");
}

TEST(ProcessMemory, OnThisSystemIsAtMostWhatTheKernelCallsAvailable) {
  std::ifstream in("/proc/meminfo");
  std::uint64_t kernel = 0;
  // Reads word by word, so the number wanted is the word right after the label; the labels and
  // units in between are skipped.
  for (std::string name; in >> name;) {
    if (name == "MemAvailable:") {
      in >> kernel;
      break;
    }
  }
  // Zero means the label was not found, and the upper bound below would then compare against
  // nothing.
  ASSERT_GT(kernel, 0u);
  // Only an upper bound can be checked on a real system, since a cgroup or an address-space limit
  // may lower the figure by an amount the test does not know.
  const std::uint64_t available = ProcessMemory().Available();
  EXPECT_GT(available, 0u);
  // The kernel's figure moves between the two reads; allow it 5%.
  EXPECT_LE(available, kernel * 1024 / 100 * 105);
}

// ---------------------------------------------------------------------------
// The reads.

vtkSmartPointer<vtkDataArray> Take(vtkDataArray* array) {
  // Adopts the reference the reader hands over without adding another, so the array is freed when
  // the smart pointer goes. An ordinary assignment would add a reference and leak the array.
  return vtkSmartPointer<vtkDataArray>::Take(array);
}

// The counterpart of the refusals below: a file under 100 kB that unpacks to 3000000 floats, 12
// MB, is still read in full when the memory is there.
TEST(TileBomb, ThatFitsIsReadExactly) {
  TempDir dir;
  const std::string path = dir.File("fits.fits");
  FitsWriter(path).Image(8, {}).TileBomb(1000, 3000).Close();
  ASSERT_LT(std::filesystem::file_size(path), 100000u);
  avtFITSFileFormat reader(path.c_str());
  testing::internal::CaptureStderr();
  const auto values = Take(reader.GetVar("hdu2"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(values->GetNumberOfTuples(), 3000000);
  // The cast gives null for an array of another type, so the loop relies on the reader returning
  // floats. A pixel's value is its column: with rows of 1000, pixel 2500 reads 500.
  const float* pixels = vtkFloatArray::SafeDownCast(values)->GetPointer(0);
  for (vtkIdType i = 0; i < values->GetNumberOfTuples(); ++i)
    ASSERT_EQ(pixels[i], static_cast<float>(i % 1000)) << "pixel " << i;
}

// 10^11 values: 400 GB, more than any machine this runs on can give.
const long bombWidth = 1000000, bombHeight = 100000;

// The amount available differs from machine to machine, so the message is compared only at its
// start and its end, and the log line only up to that amount.
TEST(TileBomb, ThatCannotFitIsRefusedBeforeAnythingIsAllocated) {
  TempDir dir;
  const std::string path = dir.File("bomb.fits");
  FitsWriter(path).Image(8, {}).TileBomb(bombWidth, bombHeight).Close();
  avtFITSFileFormat reader(path.c_str());
  // The mesh is small: 1000001 x 100001 nodes.
  vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh("image1000000x100000"));

  // Opened after the mesh has been read, so the log line looked for further down comes from
  // GetVar.
  DebugCapture log;
  testing::internal::CaptureStderr();
  try {
    Take(reader.GetVar("hdu2"));
    // Reached only if the read returns; without it a read that threw nothing would pass.
    ADD_FAILURE() << "no exception";
  } catch (const InvalidVariableException& e) {
    EXPECT_EQ(e.GetExceptionType(), "InvalidVariableException");
    // 1000000 x 100000 is 10^11 values, at 4 bytes a float 400.0 GB.
    const std::string start = "hdu2: needs 400.0 GB for 100000000000 values; ";
    EXPECT_EQ(e.Message().substr(0, start.size()), start) << e.Message();
    // The 10 characters are the leading space and the nine letters of the word.
    EXPECT_EQ(e.Message().substr(e.Message().size() - 10), " available") << e.Message();
  }
  // Neither CFITSIO nor VTK had anything to say.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The log keeps the exact byte count where the message for the user rounds it to a decimal unit.
  const std::string line =
      "avtFITSFileFormat::GetVar: hdu2: 100000000000 values need 400000000000 bytes; ";
  EXPECT_NE(log.Text().find(line), std::string::npos) << log.Text();
}

// Blocked by 2 the bomb still needs 100 GB: refused as the full read is, with
// the blocked array's sizes.
TEST(TileBomb, WhoseBlockedArrayCannotFitIsRefusedWithItsSizes) {
  TempDir dir;
  const std::string path = dir.File("bomb.fits");
  FitsWriter(path).Image(8, {}).TileBomb(bombWidth, bombHeight).Close();
  DBOptionsAttributes options;
  // Blocks of 2 along both axes leave 500000 x 50000 = 25000000000 values, a quarter of the full
  // read, and 4 bytes each make 100.0 GB. The image has no third axis, so the block's depth is
  // logged as 1.
  options.SetString("Resolution", "2");
  avtFITSFileFormat reader(path.c_str(), &options);
  DebugCapture log;
  testing::internal::CaptureStderr();
  try {
    Take(reader.GetVar("hdu2"));
    ADD_FAILURE() << "no exception";
  } catch (const InvalidVariableException& e) {
    const std::string start = "hdu2: needs 100.0 GB for 25000000000 values; ";
    EXPECT_EQ(e.Message().substr(0, start.size()), start) << e.Message();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(log.Text().find("avtFITSFileFormat::GetVar: hdu2: 25000000000 values need "),
            std::string::npos)
      << log.Text();
  EXPECT_NE(log.Text().find("blocks of 2 x 2 x 1 pixels"), std::string::npos) << log.Text();
}

// In world coordinates, a rotated sky makes the bomb's mesh curvilinear:
// 1000001 x 100001 nodes of three doubles, 2.4 TB of points.
TEST(TileBomb, WhoseWorldMeshCannotFitIsRefusedBeforeAnythingIsAllocated) {
  TempDir dir;
  const std::string path = dir.File("sky-bomb.fits");
  FitsWriter writer(path);
  writer.Image(8, {}).TileBomb(bombWidth, bombHeight);
  writer.Key("CTYPE1", "RA---TAN").Key("CTYPE2", "DEC--TAN");
  writer.Key("CRVAL1", 150.0).Key("CRVAL2", 2.0).Key("CRPIX1", 1.0).Key("CRPIX2", 1.0);
  // The matrix is a pixel scale of 1e-7 degrees turned by 30 degrees: 8.66e-8 is its cosine part
  // and 5e-8 its sine part. The terms off the diagonal make both sky coordinates depend on both
  // pixel axes, so separate coordinate lists per axis cannot hold the nodes.
  writer.Key("CD1_1", -8.66e-8).Key("CD1_2", 5e-8).Key("CD2_1", 5e-8).Key("CD2_2", 8.66e-8);
  writer.Close();
  DBOptionsAttributes options;
  options.SetString("Coordinates", "World");
  avtFITSFileFormat reader(path.c_str(), &options);
  avtDatabaseMetaData md;
  reader.FillDatabaseMetaData(&md);
  // With world coordinates the mesh name carries the HDU as a suffix, unlike the plain name in the
  // pixel-coordinate test above. The metadata is checked first so that a changed name is not
  // mistaken for a refused mesh.
  const std::string mesh = "image1000000x100000_hdu2";
  ASSERT_EQ(md.GetNumMeshes(), 1);
  ASSERT_EQ(md.GetMeshes(0).name, mesh);

  DebugCapture log;
  testing::internal::CaptureStderr();
  try {
    vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh(mesh.c_str()));
    ADD_FAILURE() << "no exception";
  } catch (const InvalidVariableException& e) {
    // 1000001 x 100001 is 100001100001 nodes, times 3 coordinates 300003300003 values, times 8
    // bytes 2400026400024. The message still gives it in GB, as 2400.0.
    const std::string start = mesh + ": needs 2400.0 GB for 300003300003 values; ";
    EXPECT_EQ(e.Message().substr(0, start.size()), start) << e.Message();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::string line =
      "avtFITSFileFormat::GetMesh: " + mesh + ": 300003300003 values need 2400026400024 bytes; ";
  EXPECT_NE(log.Text().find(line), std::string::npos) << log.Text();
}

// The address space mapped now, in bytes. The label is 7 characters long; stoull skips the blanks
// after it and stops at the unit, which is 1024 bytes. Gives 0 if the line is not found.
std::uint64_t MappedBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, 7, "VmSize:") == 0)
      return std::stoull(line.substr(7)) * 1024;
  return 0;
}

// In a child, whose address space may then be cut down to a little more
// than it has mapped.
[[noreturn]] void RunLimited(std::uint64_t headroom, void (*body)()) {
  // Measured just before the limit is set, so the headroom is what may still be mapped on top of
  // the program and its libraries. Soft and hard limit are the same, which keeps an unprivileged
  // process from raising it again.
  const rlim_t limit = MappedBytes() + headroom;
  const struct rlimit value = {limit, limit};
  if (setrlimit(RLIMIT_AS, &value) != 0)
    std::exit(3);
  // The body has to end the process itself, with 0 for success. Code 4 means that it returned,
  // code 3 that the limit could not be set; neither can pass for a success.
  body();
  std::exit(4);
}

// The "threadsafe" style starts the test program again for the child instead of only forking, so
// threads already running in the parent do no harm. The empty pattern accepts whatever the child
// prints. The body is a plain function pointer, so the lambdas passed here cannot capture.
void UnderAddressLimit(std::uint64_t headroom, void (*body)()) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunLimited(headroom, body), testing::ExitedWithCode(0), "");
}

TEST(AddressLimit, LowersWhatTheProcessCanGet) {
  UnderAddressLimit(64 << 20, [] {
    const std::uint64_t available = ProcessMemory().Available();
    // The headroom is the most that can still be mapped, so a larger answer would mean that the
    // limit was not taken into account.
    std::exit(available > 0 && available <= (64 << 20) ? 0 : 1);
  });
}

TEST(AddressLimit, RefusesAnImageBeyondItWithTheSameMessage) {
  // 48 MiB is about 50.3 MB, short of the 80 MB that 1000 x 20000 floats take.
  UnderAddressLimit(48 << 20, [] {
    TempDir dir;
    const std::string path = dir.File("image.fits");
    // 80 MB of floats.
    FitsWriter(path).Image(8, {}).TileBomb(1000, 20000).Close();
    avtFITSFileFormat reader(path.c_str());
    try {
      Take(reader.GetVar("hdu2"));
    } catch (const InvalidVariableException& e) {
      // Printed so that the whole message shows up in the parent's report if the code is not 0.
      // Code 1 means a different message, code 2 that the read threw nothing.
      std::fprintf(stderr, "%s\n", e.what());
      const std::string start = "hdu2: needs 80.0 MB for 20000000 values; ";
      std::exit(e.Message().compare(0, start.size(), start) == 0 ? 0 : 1);
    }
    std::exit(2);
  });
}

// The full cube, 160 MB of floats, is far past the limit; blocked by 4 it
// is 2.5 MB, read with no full-resolution copy held.
TEST(AddressLimit, ReadsABlockedCubeWhoseFullArrayIsBeyondIt) {
  UnderAddressLimit(48 << 20, [] {
    // Each thread's malloc arena would reserve 64 MiB of address space.
    mallopt(M_ARENA_MAX, 1);
    // Each further thread also maps a stack within the limit. A fixed count keeps that share the
    // same whatever the number of cores.
    vtkSMPTools::Initialize(2);
    TempDir dir;
    const std::string path = dir.File("cube.fits");
    FitsWriter(path).Image(8, {}).TileBomb(1000, 400, 100).Close();
    DBOptionsAttributes full;
    avtFITSFileFormat fullReader(path.c_str(), &full);
    try {
      // The codes tell the failures apart: 5 if the full read went through, 6 if it was refused
      // with other words, 7 for a wrong number of blocks, 8 for a wrong block value.
      Take(fullReader.GetVar("hdu2"));
      std::exit(5);
    } catch (const InvalidVariableException& e) {
      const std::string start = "hdu2: needs 160.0 MB for 40000000 values; ";
      if (e.Message().compare(0, start.size(), start) != 0)
        std::exit(6);
    }
    DBOptionsAttributes options;
    options.SetString("Resolution", "4");
    avtFITSFileFormat reader(path.c_str(), &options);
    // 1000 x 400 x 100 pixels in blocks of 4 become 250 x 100 x 25 = 625000 values, 2.5 MB as
    // floats.
    const auto values = Take(reader.GetVar("hdu2"));
    if (values->GetNumberOfTuples() != 250 * 100 * 25)
      std::exit(7);
    // Pixel (x, y, z) reads x: block i holds 4i ... 4i + 3.
    const float* blocks = vtkFloatArray::SafeDownCast(values)->GetPointer(0);
    // A block holds the mean of its pixels. Block 3 of a row covers columns 12 to 15, whose mean
    // is 13.5 = 4 x 3 + 1.5; averaging along y and z changes nothing because the value depends on
    // x alone. These numbers are exact in a float, so plain comparison will do.
    for (vtkIdType b = 0; b < values->GetNumberOfTuples(); ++b)
      if (blocks[b] != static_cast<float>(4 * (b % 250)) + 1.5f)
        std::exit(8);
    std::exit(0);
  });
}

// NSIDE 256: a file of 3 MB whose mesh of four corners per pixel takes 108 MB.
TEST(AddressLimit, RefusesAHealpixMeshBeyondItWithTheSameMessage) {
  UnderAddressLimit(48 << 20, [] {
    TempDir dir;
    const std::string path = dir.File("map.fits");
    {
      // The inner block ends the writer's life before the reader opens the file.
      FitsWriter writer(path);
      writer.Image(8, {});
      // 768 rows of 1024 floats hold the 12 x 256 x 256 = 786432 pixels that NSIDE 256 calls for.
      fixture::WriteTable(writer, BINARY_TBL, {{"SIGNAL", "1024E", {}, {}}}, 768, "MAP");
      writer.Key("PIXTYPE", "HEALPIX").Key("ORDERING", "RING").Key("NSIDE", 256L);
    }
    DBOptionsAttributes options;
    options.SetString("Tables", "Read");
    options.SetString("Sky frame", "Sphere");
    avtFITSFileFormat reader(path.c_str(), &options);
    avtDatabaseMetaData md;
    reader.FillDatabaseMetaData(&md);
    try {
      vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh("MAP"));
    } catch (const InvalidVariableException& e) {
      std::fprintf(stderr, "%s\n", e.what());
      // Four corners of three coordinates for 786432 pixels are 9437184 values. Even at 8 bytes
      // each these would be 75.5 MB, so the size named counts more than the coordinates.
      const std::string start = "MAP: needs 108.5 MB for 9437184 values; ";
      std::exit(e.Message().compare(0, start.size(), start) == 0 ? 0 : 1);
    }
    std::exit(2);
  });
}

} // namespace

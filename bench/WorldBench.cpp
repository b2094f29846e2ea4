// World meshes against what the machine can do for the same nodes: the same
// workers writing the points into fresh memory, or calling wcslib per node.
#include "WorldBench.h"

#include "PairedTimes.h"
#include "PeakMemory.h"

#include <DBOptionsAttributes.h>
#include <FITSReadOptions.h>
#include <WcsStructure.h>
#include <avtDatabaseMetaData.h>
#include <avtFITSFileFormat.h>

#include <benchmark/benchmark.h>
#include <fitsio.h>
#include <vtkDataSet.h>
#include <vtkDoubleArray.h>
#include <vtkNew.h>
#include <vtkSMPThreadLocal.h>
#include <vtkSMPTools.h>
#include <vtkSmartPointer.h>
#include <wcslib/wcs.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// WorldFiles writes FITS images from lists of header cards, WorldReader opens and scans one of
// them, and the benchmarks time its mesh requests in turns with a lower bound or a simpler mesh.
// The bounds are WritePoints, which just fills an array of the same size, and WcsLimit, which adds
// the wcslib calls. Two further benchmarks work alone, one timing a single mesh kind and one
// measuring memory. WorldGoals looks results up by benchmark and counter name. An image of 4096
// pixels a side has 4097 nodes a side, and mesh names and goal texts repeat that size literally.
constexpr long side = 4096;
constexpr std::int64_t nodesPerRow = side + 1, rows = side + 1;
constexpr std::int64_t nodes = nodesPerRow * rows;

// A card with a non-empty text is a string keyword and its number is ignored; an empty text makes
// it a numeric one. WriteCards and Parsed both rely on this.
struct Card {
  const char* name;
  std::string text;
  double number;
};

// The reference pixel 2048.5 is the image's middle, as FITS pixel centres run from 1 to 4096. At
// 1e-4 degrees a pixel the field is 0.4096 degrees wide, and the negative CDELT1 makes right
// ascension grow to the left. Without rotation the PC matrix is the identity. SkyIn and ManyImages
// change cards by position, so the first four must keep their order.
std::vector<Card> Sky(const char* projection, bool rotated) {
  const double angle = rotated ? 30.0 * M_PI / 180.0 : 0.0;
  return {{"CTYPE1", std::string("RA---") + projection, 0.0},
          {"CTYPE2", std::string("DEC--") + projection, 0.0},
          {"CRVAL1", "", 150.0},
          {"CRVAL2", "", 2.2},
          {"CRPIX1", "", side / 2 + 0.5},
          {"CRPIX2", "", side / 2 + 0.5},
          {"CDELT1", "", -1e-4},
          {"CDELT2", "", 1e-4},
          {"PC1_1", "", std::cos(angle)},
          {"PC1_2", "", -std::sin(angle)},
          {"PC2_1", "", std::sin(angle)},
          {"PC2_2", "", std::cos(angle)}};
}

// The rotated SIN sky of Sky() about the same field in another celestial
// system: "galactic", or "FK4" B1950 (the E-terms go node by node).
std::vector<Card> SkyIn(const std::string& system) {
  // Cards 0 to 3 are CTYPE1, CTYPE2, CRVAL1 and CRVAL2. Scale and rotation stay as in Sky(), so
  // the images differ in celestial system and reference position alone. Any system other than
  // "galactic" gets the FK4 cards.
  std::vector<Card> cards = Sky("SIN", true);
  if (system == "galactic") {
    cards[0].text = "GLON-SIN";
    cards[1].text = "GLAT-SIN";
    cards[2].number = 236.82;
    cards[3].number = 42.09;
    return cards;
  }
  cards[2].number = 149.46;
  cards[3].number = 2.45;
  cards.push_back({"RADESYS", "FK4", 0.0});
  cards.push_back({"EQUINOX", "", 1950.0});
  return cards;
}

void Check(int status, const std::string& what) {
  if (status != 0)
    throw std::runtime_error("cannot write " + what);
}

void WriteCards(fitsfile* file, const std::vector<Card>& cards, const std::string& what) {
  int status = 0;
  for (const Card& card : cards) {
    if (!card.text.empty())
      ffpkys(file, card.name, card.text.c_str(), nullptr, &status);
    else
      ffpkyd(file, card.name, card.number, -15, nullptr, &status);
  }
  Check(status, what);
}

// The benchmarks' files, written on first use into a folder removed at exit.
class WorldFiles {
public:
  static WorldFiles& Instance() {
    static WorldFiles files;
    return files;
  }
  ~WorldFiles() {
    std::error_code ignored;
    // The overload with an error code does not throw for file system errors, which matters because
    // an exception leaving a destructor would end the program.
    std::filesystem::remove_all(folder, ignored);
  }
  // 4096 x 4096 BITPIX 8 images; only their headers matter to a mesh.
  const std::string& Image(const char* projection, bool rotated) {
    return Image(std::string(projection) + (rotated ? "-rotated" : "") + ".fits",
                 Sky(projection, rotated));
  }
  // The file name is the cache key: a second request under the same name returns the first file
  // even if its cards differ, so different cards need different names. References to map values
  // survive later insertions, so callers may keep the returned path.
  const std::string& Image(const std::string& name, const std::vector<Card>& cards) {
    std::string& path = images[name];
    if (path.empty()) {
      path = folder + "/" + name;
      fitsfile* file = nullptr;
      int status = 0;
      long axes[2] = {side, side};
      ffinit(&file, path.c_str(), &status);
      ffcrim(file, BYTE_IMG, 2, axes, &status);
      Check(status, path);
      WriteCards(file, cards, path);
      unsigned char zero = 0;
      // Only the last pixel, number 16,777,216, is written. That is enough to give the data unit
      // its full length without preparing 16 MB of pixels.
      ffpprb(file, 0, static_cast<LONGLONG>(side) * side, 1, &zero, &status);
      ffclos(file, &status);
      Check(status, path);
    }
    return path;
  }
  // A 4096 x 4096 BITPIX 8 CAR map about (0, 0): of the whole sky, or of a
  // field 0.4 degrees across.
  const std::string& Car(bool allSky) {
    // The all-sky map spans 360 by 180 degrees, so its pixels are about 0.088 degrees wide and
    // 0.044 high. The field keeps 1e-4 degrees, which makes 0.4096 across.
    return Image(allSky ? "car-all-sky.fits" : "car-field.fits",
                 {{"CTYPE1", "RA---CAR", 0.0},
                  {"CTYPE2", "DEC--CAR", 0.0},
                  {"CRVAL1", "", 0.0},
                  {"CRVAL2", "", 0.0},
                  {"CRPIX1", "", side / 2 + 0.5},
                  {"CRPIX2", "", side / 2 + 0.5},
                  {"CDELT1", "", allSky ? -360.0 / side : -1e-4},
                  {"CDELT2", "", allSky ? 180.0 / side : 1e-4}});
  }
  // An empty primary and 2000 small TAN images of 40 shapes, a little apart.
  const std::string& ManyImages() {
    std::string& path = images["many.fits"];
    if (path.empty()) {
      path = folder + "/many.fits";
      fitsfile* file = nullptr;
      int status = 0;
      ffinit(&file, path.c_str(), &status);
      ffcrim(file, BYTE_IMG, 0, nullptr, &status);
      for (int i = 0; i < 2000; ++i) {
        // Widths run from 8 to 47 at a fixed height of 8, which gives the 40 shapes that Scan
        // expects as pixel meshes. Image 41, for example, is 9 x 8, rotated, and has CRVAL1
        // 150.041.
        long axes[2] = {8 + i % 40, 8};
        ffcrim(file, FLOAT_IMG, 2, axes, &status);
        std::vector<Card> cards = Sky("TAN", i % 2 == 1);
        cards[2].number += 0.001 * (i % 50);
        WriteCards(file, cards, path);
      }
      ffclos(file, &status);
      Check(status, path);
    }
    return path;
  }

private:
  WorldFiles() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tolmar-wcs-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so after success the pattern holds the real
    // folder name. The folder is new for each run, so files from an earlier run are not met.
    if (!mkdtemp(pattern.data()))
      throw std::runtime_error("cannot make a folder for the benchmark files");
    folder = pattern;
  }
  std::string folder;
  std::map<std::string, std::string> images;
};

DBOptionsAttributes Options(bool world, const std::string& skyReference = "", bool sphere = false) {
  // Starting from the declared options gives the enum options their lists of choices, and the
  // calls below only select an index.
  DBOptionsAttributes options = FITSReadOptions::Declared();
  options.SetEnum("Coordinates", world ? 1 : 0);
  options.SetString("Sky reference", skyReference);
  options.SetEnum("Sky frame", sphere ? 1 : 0);
  return options;
}

// A reader with its file scanned, so that the timed calls are mesh requests.
struct WorldReader {
  explicit WorldReader(const std::string& path, const std::string& skyReference = "",
                       bool sphere = false)
      : options(Options(true, skyReference, sphere)), reader(path.c_str(), &options) {
    avtDatabaseMetaData md;
    reader.FillDatabaseMetaData(&md);
    // Both the count and the name are checked, so that a file published in some other way stops
    // the benchmark here and not inside a timed call.
    if (md.GetNumMeshes() != 1 || md.GetMeshes(0).name != "image4096x4096_hdu1")
      throw std::runtime_error(path + " is not placed");
  }
  vtkSmartPointer<vtkDataSet> Mesh() {
    return vtkSmartPointer<vtkDataSet>::Take(reader.GetMesh("image4096x4096_hdu1"));
  }
  // The options must stay declared before the reader: members are built in this order, and the
  // reader's constructor is given the address of the options. They are also destroyed after the
  // reader.
  DBOptionsAttributes options;
  avtFITSFileFormat reader;
};

// SetNumberOfTuples allocates without filling, so the 403 MB are first touched by the workers that
// write them. That cost belongs to every contender that makes a new mesh.
vtkSmartPointer<vtkDoubleArray> FreshPoints() {
  auto points = vtkSmartPointer<vtkDoubleArray>::New();
  points->SetNumberOfComponents(3);
  points->SetNumberOfTuples(nodes);
  return points;
}

// The least a curvilinear mesh costs: its points array, new, written by the
// same workers row by row.
void WritePoints() {
  const auto points = FreshPoints();
  double* to = points->GetPointer(0);
  vtkSMPTools::For(0, rows, [&](vtkIdType begin, vtkIdType end) {
    for (vtkIdType row = begin; row < end; ++row) {
      // Each row starts at its own offset, row 2 at double 3 * 2 * 4097 = 24582, so workers with
      // separate row ranges never write to the same element and need no lock.
      double* p = to + 3 * row * nodesPerRow;
      for (std::int64_t i = 0; i < nodesPerRow; ++i, p += 3) {
        p[0] = static_cast<double>(i);
        p[1] = static_cast<double>(row);
        p[2] = 0.0;
      }
    }
  });
  benchmark::DoNotOptimize(to);
}

std::unique_ptr<WcsStructure> Parsed(const std::vector<Card>& cards) {
  std::string header;
  for (const Card& card : cards) {
    // A FITS header card is exactly 80 characters; the extra one is for the terminating zero. The
    // padding below matters because cards follow one another without separators, so a short one
    // would shift all that come after it.
    char text[81];
    if (!card.text.empty())
      std::snprintf(text, sizeof text, "%-8s= '%s'", card.name, card.text.c_str());
    else
      std::snprintf(text, sizeof text, "%-8s= %.17g", card.name, card.number);
    std::string line = text;
    line.resize(80, ' ');
    header += line;
  }
  std::string reason;
  auto wcs = WcsStructure::ParsePrimary(header, {side, side}, reason);
  // Set has to succeed before the structure is used for coordinates. Failure in either step throws
  // with the reason that was filled in.
  if (!wcs || !wcs->Set(reason))
    throw std::runtime_error("wcslib refuses the benchmark's header: " + reason);
  return wcs;
}

// What wcslib alone costs for a SIN mesh: the same workers, each with its own
// copies, turning each row's pixels into sky positions with wcsp2s and those
// into the TAN frame with wcss2p, into a fresh points array.
class WcsLimit {
public:
  // The frame has no CRPIX cards, and their default is 0, so its pixel coordinates are plain
  // offsets in degrees from (150, 2.2). With CDELT1 at -1 the first one grows towards smaller
  // right ascension.
  WcsLimit()
      : image(Parsed(Sky("SIN", true))), frame(Parsed({{"CTYPE1", "RA---TAN", 0.0},
                                                       {"CTYPE2", "DEC--TAN", 0.0},
                                                       {"CRVAL1", "", 150.0},
                                                       {"CRVAL2", "", 2.2},
                                                       {"CDELT1", "", -1.0},
                                                       {"CDELT2", "", 1.0}})) {}

  void operator()() {
    const auto points = FreshPoints();
    double* to = points->GetPointer(0);
    vtkSMPTools::For(0, rows, [&](vtkIdType begin, vtkIdType end) {
      Worker& worker = workers.Local();
      // An empty image pointer marks a thread's first use. Copies and buffers then stay in the
      // thread local storage for later rows and later turns, so their cost falls mainly on the
      // first turn.
      if (!worker.image) {
        worker.image = image->Copy();
        worker.frame = frame->Copy();
        // Coordinates come in pairs, so the buffers hold 2 x 4097 values. The two angles need one
        // per node and simply share the size.
        for (std::vector<double>* buffer :
             {&worker.pixel, &worker.imageXY, &worker.phi, &worker.theta, &worker.world})
          buffer->resize(2 * nodesPerRow);
        worker.status.resize(nodesPerRow);
      }
      for (vtkIdType row = begin; row < end; ++row) {
        for (std::int64_t i = 0; i < nodesPerRow; ++i) {
          // Nodes are pixel corners, and FITS puts pixel centres on whole numbers, so node 0 lies
          // at 0.5 and node 4096 at 4096.5. The buffer is filled again for each row because wcss2p
          // below overwrites it.
          worker.pixel[2 * i] = static_cast<double>(i) + 0.5;
          worker.pixel[2 * i + 1] = static_cast<double>(row) + 0.5;
        }
        wcsp2s(&worker.image->Get(), nodesPerRow, 2, worker.pixel.data(), worker.imageXY.data(),
               worker.phi.data(), worker.theta.data(), worker.world.data(), worker.status.data());
        // The sky positions from wcsp2s go in and the frame's coordinates come out in the pixel
        // buffer. The angles and intermediate coordinates of the first call are no longer needed,
        // so their buffers are reused.
        wcss2p(&worker.frame->Get(), nodesPerRow, 2, worker.world.data(), worker.phi.data(),
               worker.theta.data(), worker.imageXY.data(), worker.pixel.data(),
               worker.status.data());
        double* p = to + 3 * row * nodesPerRow;
        for (std::int64_t i = 0; i < nodesPerRow; ++i, p += 3) {
          p[0] = worker.pixel[2 * i];
          p[1] = worker.pixel[2 * i + 1];
          p[2] = 0.0;
        }
      }
    });
    benchmark::DoNotOptimize(to);
  }

private:
  // wcslib takes its parameter structure through a non-const pointer, so threads do not share one.
  struct Worker {
    std::shared_ptr<WcsStructure> image, frame;
    std::vector<double> pixel, imageXY, phi, theta, world;
    std::vector<int> status;
  };
  std::unique_ptr<WcsStructure> image, frame;
  vtkSMPThreadLocal<Worker> workers;
};

// Two contenders in paired turns; the counter is the first one's time over
// the second's.
void Paired(benchmark::State& state, const std::string& counter, const std::function<void()>& first,
            const std::function<void()>& second) {
  // The name passed as counter labels the second contender, and the goal looks for its ratio under
  // that name.
  PairedTimes::Run(state, {{"first", first}, {counter, second}});
}

// Each contender's own time per node of a 4096 x 4096 mesh, the plug-in's first.
void PairedPerNode(benchmark::State& state, const std::function<void()>& plugIn,
                   const std::function<void()>& limit) {
  // The times come back in the order of the contenders. A mesh of 0.1 seconds over 16,785,409
  // nodes makes about 6 ns per node.
  const std::vector<double> seconds =
      PairedTimes::Run(state, {{"plug-in", plugIn}, {"vs_limit", limit}});
  state.counters["plug-in_ns_per_node"] = seconds[0] * 1e9 / static_cast<double>(nodes);
  state.counters["limit_ns_per_node"] = seconds[1] * 1e9 / static_cast<double>(nodes);
}

void BM_PairWorldMeshTanRotated(benchmark::State& state) {
  // The rotation keeps the image's axes from lining up with the frame's, so the nodes cannot be
  // described by one coordinate list per axis and a full points array is needed.
  WorldReader reader(WorldFiles::Instance().Image("TAN", true));
  PairedPerNode(
      state, [&] { benchmark::DoNotOptimize(reader.Mesh().GetPointer()); }, WritePoints);
}

void BM_PairWorldMeshSin(benchmark::State& state) {
  WorldReader reader(WorldFiles::Instance().Image("SIN", true));
  WcsLimit limit;
  // WcsLimit holds unique pointers and cannot be copied into a std::function, so a lambda refers
  // to it. It must outlive the timed turns, which it does as a local here.
  PairedPerNode(
      state, [&] { benchmark::DoNotOptimize(reader.Mesh().GetPointer()); }, [&] { limit(); });
}

// The all-sky CAR map on the sphere against a CAR field of the same size and
// reference in the plane (the all-sky map has no plane mesh), and against the
// workers writing its points.
void BM_PairSphereMeshCarAllSky(benchmark::State& state) {
  // Only the first reader asks for the sphere; the second keeps the default plane frame.
  WorldReader sphere(WorldFiles::Instance().Car(true), "", true);
  WorldReader plane(WorldFiles::Instance().Car(false));
  const std::vector<double> seconds = PairedTimes::Run(
      state, {{"sphere", [&] { benchmark::DoNotOptimize(sphere.Mesh().GetPointer()); }},
              {"vs_plane", [&] { benchmark::DoNotOptimize(plane.Mesh().GetPointer()); }},
              {"vs_limit", WritePoints}});
  state.counters["sphere_ns_per_node"] = seconds[0] * 1e9 / static_cast<double>(nodes);
  state.counters["plane_ns_per_node"] = seconds[1] * 1e9 / static_cast<double>(nodes);
  state.counters["limit_ns_per_node"] = seconds[2] * 1e9 / static_cast<double>(nodes);
}

// A SIN mesh of another celestial system converted into an equatorial frame
// about the field, against the same mesh of an equatorial image there.
void BM_PairWorldMeshConverted(benchmark::State& state, const std::string& system) {
  // The system is part of the file name, so each variant gets its own file beside
  // "SIN-rotated.fits". Both readers get the same reference, so the meshes lie in the same frame
  // and differ in the conversion.
  WorldReader converted(WorldFiles::Instance().Image("SIN-" + system + ".fits", SkyIn(system)),
                        "150,2.2");
  WorldReader equatorial(WorldFiles::Instance().Image("SIN", true), "150,2.2");
  // An empty mesh would be produced almost for free and give a flattering ratio, so it is ruled
  // out before timing starts.
  if (!converted.Mesh())
    throw std::runtime_error("the converted mesh is not placed");
  const std::vector<double> seconds = PairedTimes::Run(
      state, {{"converted", [&] { benchmark::DoNotOptimize(converted.Mesh()); }},
              {"vs_equatorial", [&] { benchmark::DoNotOptimize(equatorial.Mesh()); }}});
  state.counters["converted_ns_per_node"] = seconds[0] * 1e9 / static_cast<double>(nodes);
  state.counters["equatorial_ns_per_node"] = seconds[1] * 1e9 / static_cast<double>(nodes);
}

void BM_WorldMeshRectilinear(benchmark::State& state) {
  // Without rotation the image's axes stay parallel to those of the frame, in contrast to the
  // other TAN benchmark.
  WorldReader reader(WorldFiles::Instance().Image("TAN", false));
  using Clock = std::chrono::steady_clock;
  Clock::duration total{};
  for (auto _ : state) {
    const auto start = Clock::now();
    // The temporary mesh is destroyed at the end of this statement, before the clock is read
    // again, so releasing it counts as part of the time.
    benchmark::DoNotOptimize(reader.Mesh().GetPointer());
    total += Clock::now() - start;
  }
  // The mean is published as a counter because the goals refer to counters; the loop's own time
  // would not be found under a counter name.
  state.counters["ms"] = std::chrono::duration<double, std::milli>(total).count() /
                         static_cast<double>(state.iterations());
}

void Scan(const std::string& path, bool world) {
  const DBOptionsAttributes options = Options(world);
  avtFITSFileFormat reader(path.c_str(), &options);
  avtDatabaseMetaData md;
  reader.FillDatabaseMetaData(&md);
  // In world coordinates each of the 2000 images has a mesh of its own. In pixel coordinates
  // images of equal shape share one, which leaves 40.
  if (md.GetNumMeshes() != (world ? 2000 : 40))
    throw std::runtime_error("the scan did not publish every mesh");
}

void BM_PairScanWorldVsPixel2000Hdus(benchmark::State& state) {
  const std::string& path = WorldFiles::Instance().ManyImages();
  Paired(
      state, "ratio", [&] { Scan(path, true); }, [&] { Scan(path, false); });
}

// Peak resident memory during one curvilinear GetMesh, over what was resident
// before it, in units of its points array.
void BM_PeakMemoryWorldMesh(benchmark::State& state) {
  WorldReader reader(WorldFiles::Instance().Image("TAN", true));
  double worst = 0.0;
  for (auto _ : state) {
    // The mesh is dropped inside the measured call, so each iteration starts without the previous
    // one's points. A negative result means that the reading failed.
    const double rise = PeakMemory::RiseDuring([&] { reader.Mesh(); });
    if (rise < 0) {
      // SkipWithError does not leave the loop by itself, hence the break.
      state.SkipWithError("no peak memory from /proc/self");
      break;
    }
    worst = std::max(worst, rise);
  }
  state.counters["peak_MiB"] = worst / (1024.0 * 1024.0);
  // The divisor is 16,785,409 x 3 x 8 = 402,849,816 bytes. The goal of 1.05 thus leaves about 20
  // MB for everything besides the points.
  state.counters["peak_per_array"] = worst / (static_cast<double>(nodes) * 3 * sizeof(double));
}

void Repeated(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_PairWorldMeshTanRotated)->Apply(Repeated);
// A fixed iteration count keeps the library from searching for one with extra runs of these slow
// meshes.
BENCHMARK(BM_PairWorldMeshSin)->Apply(Repeated)->Iterations(2);
BENCHMARK(BM_PairSphereMeshCarAllSky)->Apply(Repeated)->Iterations(3);
BENCHMARK_CAPTURE(BM_PairWorldMeshConverted, galactic, std::string("galactic"))
    ->Apply(Repeated)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_PairWorldMeshConverted, fk4, std::string("FK4"))
    ->Apply(Repeated)
    ->Iterations(2);
BENCHMARK(BM_WorldMeshRectilinear)->Apply(Repeated);
BENCHMARK(BM_PairScanWorldVsPixel2000Hdus)->Apply(Repeated);
// Memory is kept as the worst of three iterations, so this one does without the repetitions and
// aggregates that suit timings.
BENCHMARK(BM_PeakMemoryWorldMesh)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// Names and counters must match the registrations above, with captures written as "name/capture".
// Most figures are ratios of the first contender's time to the named one's, but "ms" is in
// milliseconds and "peak_per_array" is a ratio of memory sizes. The 1.25 for SIN means that
// wcslib's share should be at least 1 / 1.25 = 80% of the plug-in's time.
std::vector<GoalReporter::Goal> WorldGoals() {
  return {
      {"World GetMesh 4096x4096 TAN rotated / workers writing its points",
       "BM_PairWorldMeshTanRotated", "vs_limit", 4.0},
      {"World GetMesh 4096x4096 SIN / workers' wcsp2s+wcss2p (1/0.8)", "BM_PairWorldMeshSin",
       "vs_limit", 1.25},
      {"Sphere GetMesh 4096x4096 CAR all-sky / plane GetMesh of a CAR field",
       "BM_PairSphereMeshCarAllSky", "vs_plane", 1.5},
      {"World GetMesh 4096x4096 SIN from galactic / the same from equatorial",
       "BM_PairWorldMeshConverted/galactic", "vs_equatorial", 1.1},
      {"World GetMesh 4096x4096 SIN from FK4 B1950 / the same from equatorial",
       "BM_PairWorldMeshConverted/fk4", "vs_equatorial", 1.5},
      {"World GetMesh 4096x4096 rectilinear, milliseconds", "BM_WorldMeshRectilinear", "ms", 1.0},
      {"FillDatabaseMetaData 2000 WCS HDUs, World / Pixel", "BM_PairScanWorldVsPixel2000Hdus",
       "ratio", 1.5},
      {"World GetMesh curvilinear peak memory / its points (403 MB)", "BM_PeakMemoryWorldMesh",
       "peak_per_array", 1.05}};
}

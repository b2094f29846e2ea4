// fitsprobe end to end: the built tool runs on fixtures written here; its
// JSON, exit codes, messages and exported files are checked against what the
// plug-in itself returns through the host's interfaces.

#include "FitsFixture.h"
#include "SafeNameMapper.h"

#include <DatabasePluginLoader.h>
#include <MDServerDatabasePluginInfo.h>
#include <avtDatabase.h>
#include <avtDatabaseMetaData.h>
#include <avtFileFormatInterface.h>
#include <avtGenericDatabase.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkDataSet.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPNGReader.h>
#include <vtkPointData.h>
#include <vtkRectilinearGrid.h>
#include <vtkSmartPointer.h>
#include <vtkXMLRectilinearGridReader.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {
namespace fs = std::filesystem;
using fixture::FitsWriter;
using fixture::TempDir;
using nlohmann::json;

const std::string noPlotWarning =
    "The file was opened but did not contain any image HDU's that Tolmar can plot.";

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

std::string Quoted(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

RunResult RunProbe(const std::vector<std::string>& args) {
  TempDir capture;
  std::string command = Quoted(FITSPROBE_PATH);
  for (const std::string& arg : args)
    command += " " + Quoted(arg);
  command += " >" + Quoted(capture.File("out")) + " 2>" + Quoted(capture.File("err"));
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, fixture::ReadFile(capture.File("out")),
          fixture::ReadFile(capture.File("err"))};
}

bool HasLine(const std::string& text, const std::string& line) {
  std::istringstream lines(text);
  for (std::string current; std::getline(lines, current);)
    if (current == line)
      return true;
  return false;
}

// The plug-in as the host sees one file, for what the tool should have found.
class HostView {
public:
  explicit HostView(const std::string& file)
      : loader(TOLMAR_PLUGIN_PATH), info(loader.GetMDServerInfo()) {
    const char* names[] = {file.c_str()};
    database.reset(info->BuildDatabase(names, 1, 1));
    interface = dynamic_cast<avtGenericDatabase&>(*database).GetFileFormatInterface();
    interface->SetDatabaseMetaData(&md, 0, 0);
  }

  const avtDatabaseMetaData& MetaData() const { return md; }
  vtkSmartPointer<vtkRectilinearGrid> Mesh(const std::string& name) {
    auto mesh = vtkSmartPointer<vtkDataSet>::Take(interface->GetMesh(0, 0, name.c_str()));
    return vtkRectilinearGrid::SafeDownCast(mesh);
  }
  vtkSmartPointer<vtkDataArray> Var(const std::string& name) {
    return vtkSmartPointer<vtkDataArray>::Take(interface->GetVar(0, 0, name.c_str()));
  }
  vtkSmartPointer<vtkDataArray> VectorVar(const std::string& name) {
    return vtkSmartPointer<vtkDataArray>::Take(interface->GetVectorVar(0, 0, name.c_str()));
  }

private:
  DatabasePluginLoader loader;
  std::unique_ptr<MDServerDatabasePluginInfo> info;
  std::unique_ptr<avtDatabase> database;
  avtFileFormatInterface* interface = nullptr;
  avtDatabaseMetaData md;
};

vtkSmartPointer<vtkRectilinearGrid> ReadGrid(const std::string& path) {
  EXPECT_TRUE(fs::is_regular_file(path)) << path;
  vtkNew<vtkXMLRectilinearGridReader> reader;
  reader->SetFileName(path.c_str());
  reader->Update();
  return reader->GetOutput();
}

vtkSmartPointer<vtkImageData> ReadPng(const std::string& path) {
  EXPECT_TRUE(fs::is_regular_file(path)) << path;
  vtkNew<vtkPNGReader> reader;
  reader->SetFileName(path.c_str());
  reader->Update();
  return reader->GetOutput();
}

void ExpectSameValues(vtkDataArray* expected, vtkDataArray* actual, const std::string& what) {
  ASSERT_NE(expected, nullptr) << what;
  ASSERT_NE(actual, nullptr) << what;
  ASSERT_EQ(actual->GetNumberOfComponents(), expected->GetNumberOfComponents()) << what;
  ASSERT_EQ(actual->GetNumberOfTuples(), expected->GetNumberOfTuples()) << what;
  for (vtkIdType t = 0; t < expected->GetNumberOfTuples(); ++t)
    for (int c = 0; c < expected->GetNumberOfComponents(); ++c)
      ASSERT_EQ(actual->GetComponent(t, c), expected->GetComponent(t, c))
          << what << " tuple " << t << " component " << c;
}

void ExpectSameGeometry(vtkRectilinearGrid* expected, vtkRectilinearGrid* actual,
                        const std::string& what) {
  ASSERT_NE(actual, nullptr) << what;
  int expectedNodes[3], actualNodes[3];
  expected->GetDimensions(expectedNodes);
  actual->GetDimensions(actualNodes);
  EXPECT_EQ(std::vector<int>(actualNodes, actualNodes + 3),
            std::vector<int>(expectedNodes, expectedNodes + 3))
      << what;
  ExpectSameValues(expected->GetXCoordinates(), actual->GetXCoordinates(), what + " X");
  ExpectSameValues(expected->GetYCoordinates(), actual->GetYCoordinates(), what + " Y");
  ExpectSameValues(expected->GetZCoordinates(), actual->GetZCoordinates(), what + " Z");
}

std::set<std::string> FilesUnder(const std::string& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files.insert(fs::relative(entry.path(), root).string());
  return files;
}

// The 8-bit level of a PNG pixel; VTK's row 0 is the bottom row of the picture.
int Level(vtkImageData* image, int x, int y, int component = 0) {
  return static_cast<int>(image->GetScalarComponentAsDouble(x, y, 0, component));
}

// A primary, a scalar with units, a scalar without, a color image, a curve, a
// cube and a table: one of every kind of record.
void WriteMixed(const std::string& path) {
  FitsWriter(path)
      .Image(8, {})
      .Image(-32, {3, 2})
      .Key("BUNIT", "K")
      .Key("OBJECT", "temperature")
      .Pixels({-1.5, 0.25, 2, 3, 4e6, 5})
      .Image(16, {3, 2})
      .Ramp()
      .Image(-32, {4, 2, 3})
      .Key("OBJECT", "rgb")
      .Ramp()
      .Image(-32, {5})
      .Key("OBJECT", "line")
      .Pixels({0.5, -2, 3.25, 0.1, 1000000})
      .Image(-32, {2, 3, 4})
      .Ramp()
      .BinaryTable({"FLUX"}, 2);
}

TEST(FitsprobeJson, ListsEveryRecordOfEachFileWithItsCommentAndWarnings) {
  TempDir dir;
  WriteMixed(dir.File("mixed.fits"));
  FitsWriter(dir.File("table.fits")).Image(8, {}).BinaryTable({"A", "B"}, 3);

  RunResult run = RunProbe({"--json", dir.File("mixed.fits"), dir.File("table.fits")});

  ASSERT_EQ(run.status, 0) << run.err;
  json reports = json::parse(run.out);
  ASSERT_EQ(reports.size(), 2u);
  json mixed = reports[0];
  EXPECT_EQ(mixed["comment"], HostView(dir.File("mixed.fits")).MetaData().GetDatabaseComment());
  mixed.erase("comment");
  EXPECT_EQ(mixed, json::parse(R"({
    "file": ")" + dir.File("mixed.fits") +
                               R"(", "timestep": 0, "block": 0,
    "meshes": [{"name": "image3x2", "spatialDimension": 2, "topologicalDimension": 2},
               {"name": "image4x2x3", "spatialDimension": 2, "topologicalDimension": 2},
               {"name": "image2x3x4", "spatialDimension": 3, "topologicalDimension": 3}],
    "scalars": [{"name": "temperature", "mesh": "image3x2", "units": "K"},
                {"name": "hdu3", "mesh": "image3x2", "units": null},
                {"name": "hdu6", "mesh": "image2x3x4", "units": null}],
    "vectors": [{"name": "rgb", "mesh": "image4x2x3", "components": 4}],
    "curves": [{"name": "line"}],
    "warnings": [], "error": null})"));
  EXPECT_EQ(reports[1]["warnings"], json::array({noPlotWarning}));
  EXPECT_EQ(reports[1]["comment"], noPlotWarning);
  EXPECT_EQ(reports[1]["meshes"], json::array());
  EXPECT_EQ(reports[1]["error"], nullptr);
}

TEST(FitsprobeJson, GivesEachFileOfABlockedDatabaseItsOwnReader) {
  TempDir dir;
  for (int size : {2, 3, 4})
    FitsWriter(dir.File(std::to_string(size) + ".fits")).Image(-32, {size, size}).Ramp();

  RunResult run = RunProbe(
      {"--json", "--blocks", "2", dir.File("2.fits"), dir.File("3.fits"), dir.File("4.fits")});

  EXPECT_EQ(run.status, 1);
  json reports = json::parse(run.out);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0]["block"], 0);
  EXPECT_EQ(reports[0]["meshes"][0]["name"], "image2x2");
  EXPECT_EQ(reports[1]["timestep"], 0);
  EXPECT_EQ(reports[1]["block"], 1);
  EXPECT_EQ(reports[1]["meshes"][0]["name"], "image3x3");
  // The third file would start a second timestep that the database cannot fill.
  EXPECT_EQ(reports[2]["timestep"], nullptr);
  EXPECT_EQ(reports[2]["block"], nullptr);
  const std::string error = "Not read: the database holds whole timesteps of 2 blocks only.";
  EXPECT_EQ(reports[2]["error"], error);
  EXPECT_TRUE(HasLine(run.err, "fitsprobe: " + dir.File("4.fits") + ": " + error)) << run.err;
}

TEST(FitsprobeBadInput, AFileThatCannotBeOpenedFailsAloneAndTheRunEndsWithStatus1) {
  TempDir dir;
  FitsWriter(dir.File("good.fits")).Image(-32, {2, 2}).Ramp();
  const std::string missing = dir.File("missing.fits");

  RunResult run = RunProbe({"--json", dir.File("good.fits"), missing, dir.File("good.fits")});

  EXPECT_EQ(run.status, 1);
  const std::string message = "Unable to open file \"" + missing + "\".";
  EXPECT_TRUE(HasLine(run.err, "fitsprobe: " + missing + ": " + message)) << run.err;
  json reports = json::parse(run.out);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[1]["error"], message);
  EXPECT_EQ(reports[1]["comment"], nullptr);
  for (int i : {0, 2}) {
    EXPECT_EQ(reports[i]["error"], nullptr);
    EXPECT_EQ(reports[i]["meshes"].size(), 1u);
  }
}

TEST(FitsprobeBadInput, AnUnreadableVariableFailsItsFileButTheRestIsExported) {
  TempDir dir;
  const std::string file = dir.File("cut.fits");
  FitsWriter(file)
      .Image(8, {})
      .Image(-32, {2, 2})
      .Key("OBJECT", "good")
      .Ramp()
      .Image(-32, {100, 100})
      .Ramp()
      .Close();
  // The last image loses half its pixels: its header still promises them all.
  fixture::Truncate(file, static_cast<long long>(fs::file_size(file)) - 20000);

  RunResult run = RunProbe({"--json", "--export", dir.File("out"), file});

  EXPECT_EQ(run.status, 1);
  const std::string message = "Invalid variable \"hdu3\".";
  EXPECT_TRUE(HasLine(run.err, "fitsprobe: " + file + ": " + message)) << run.err;
  EXPECT_EQ(json::parse(run.out)[0]["error"], message);
  auto good = ReadGrid(dir.File("out/cut/image2x2.vtr"));
  EXPECT_NE(good->GetCellData()->GetArray("good"), nullptr);
  auto cut = ReadGrid(dir.File("out/cut/image100x100.vtr"));
  EXPECT_EQ(cut->GetCellData()->GetNumberOfArrays(), 0);
}

TEST(FitsprobeBadInput, AnUnusablePlugInStopsTheRunWithOneLineAndStatus2) {
  TempDir dir;
  FitsWriter(dir.File("good.fits")).Image(-32, {2, 2}).Ramp();
  const std::string absent = dir.File("libNone.so");
  const struct {
    std::string plugin;
    std::string line;
  } cases[] = {
      {absent, "fitsprobe: Cannot load database plug-in " + absent + ": " + absent +
                   ": cannot open shared object file: No such file or directory"},
      {NO_MDSERVER_PLUGIN_PATH,
       "fitsprobe: Database plug-in " NO_MDSERVER_PLUGIN_PATH " has no symbol GetMDServerInfo"},
      {OLD_VERSION_PLUGIN_PATH, "fitsprobe: Database plug-in " OLD_VERSION_PLUGIN_PATH
                                " was built for Tolmar 0.9, but this host is Tolmar 1.10.1"},
  };
  for (const auto& c : cases) {
    RunResult run = RunProbe({"--plugin", c.plugin, dir.File("good.fits")});
    EXPECT_EQ(run.status, 2) << c.plugin;
    EXPECT_EQ(run.err, c.line + "\n");
    EXPECT_EQ(run.out, "") << c.plugin;
  }
}

TEST(FitsprobeExport, GridsReadBackWithExactlyThePlugInsValues) {
  TempDir dir;
  const std::string file = dir.File("mixed.fits");
  WriteMixed(file);

  RunResult run = RunProbe({"--export", dir.File("out"), file});

  ASSERT_EQ(run.status, 0) << run.err;
  HostView host(file);
  const struct {
    std::string mesh;
    std::vector<std::string> scalars;
    std::vector<std::string> vectors;
  } meshes[] = {{"image3x2", {"temperature", "hdu3"}, {}},
                {"image4x2x3", {}, {"rgb"}},
                {"image2x3x4", {"hdu6"}, {}}};
  for (const auto& m : meshes) {
    auto grid = ReadGrid(dir.File("out/mixed/" + m.mesh + ".vtr"));
    ExpectSameGeometry(host.Mesh(m.mesh), grid, m.mesh);
    EXPECT_EQ(grid->GetCellData()->GetNumberOfArrays(),
              static_cast<int>(m.scalars.size() + m.vectors.size()));
    for (const std::string& name : m.scalars)
      ExpectSameValues(host.Var(name), grid->GetCellData()->GetArray(name.c_str()), name);
    for (const std::string& name : m.vectors)
      ExpectSameValues(host.VectorVar(name), grid->GetCellData()->GetArray(name.c_str()), name);
  }
  auto curve = ReadGrid(dir.File("out/mixed/line.vtr"));
  ExpectSameGeometry(host.Mesh("line"), curve, "line");
  ExpectSameValues(host.Var("line"), curve->GetPointData()->GetArray("line"), "line");
  EXPECT_EQ(fixture::ReadFile(dir.File("out/mixed/line.csv")),
            "index,value\n0,0.5\n1,-2\n2,3.25\n3,0.100000001\n4,1000000\n");
}

TEST(FitsprobeExport, ExtraAxesKeepTheFirstVolumeAndEmptyImagesOnlyTheirMesh) {
  TempDir dir;
  const std::string file = dir.File("odd.fits");
  FitsWriter(file).Image(-32, {2, 2, 2, 2}).Ramp().Image(-32, {0, 5});

  RunResult run = RunProbe({"--export", dir.File("out"), file});

  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "fitsprobe: " + file + ": \"hdu1\" has 2 volumes; exported the first.\n" +
                         "fitsprobe: " + file +
                         ": \"hdu2\" has no pixels; exported its mesh only.\n");
  auto grid = ReadGrid(dir.File("out/odd/image2x2x2x2.vtr"));
  vtkDataArray* first = grid->GetCellData()->GetArray("hdu1");
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->GetNumberOfTuples(), 8);
  for (vtkIdType i = 0; i < 8; ++i)
    EXPECT_EQ(first->GetComponent(i, 0), static_cast<double>(i));
  EXPECT_EQ(ReadGrid(dir.File("out/odd/image0x5.vtr"))->GetCellData()->GetNumberOfArrays(), 0);
}

TEST(FitsprobeExport, HostileObjectNamesStayInsideTheFolderAndNeverOverwrite) {
  TempDir dir;
  fs::create_directories(dir.File("one"));
  fs::create_directories(dir.File("two"));
  FitsWriter(dir.File("one/hostile.fits"))
      .Image(8, {})
      .Image(-32, {2, 2})
      .Key("OBJECT", "../../evil")
      .Ramp()
      .Image(-32, {2, 2})
      .Key("OBJECT", "a/b")
      .Pixels({9, 9, 0, 0})
      .Image(-32, {2, 2})
      .Key("OBJECT", "a_b")
      .Pixels({0, 0, 9, 9})
      .Image(-32, {2, 2})
      .Key("OBJECT", "..")
      .Ramp()
      .Image(-32, {3})
      .Key("OBJECT", "x/y")
      .Ramp()
      .Image(-32, {4})
      .Key("OBJECT", "x_y")
      .Ramp();
  FitsWriter(dir.File("two/hostile.fits")).Image(-32, {2, 2}).Ramp();
  FitsWriter(dir.File("..fits")).Image(-32, {2, 2}).Ramp();

  RunResult run = RunProbe({"--export", dir.File("out"), "--png", dir.File("one/hostile.fits"),
                            dir.File("two/hostile.fits"), dir.File("..fits")});

  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FilesUnder(dir.Path()), (std::set<std::string>{"one/hostile.fits",
                                                           "two/hostile.fits",
                                                           "..fits",
                                                           "out/hostile/______evil.png",
                                                           "out/hostile/a_b.png",
                                                           "out/hostile/a_b-2.png",
                                                           "out/hostile/__.png",
                                                           "out/hostile/image2x2.vtr",
                                                           "out/hostile/x_y.vtr",
                                                           "out/hostile/x_y.csv",
                                                           "out/hostile/x_y-2.vtr",
                                                           "out/hostile/x_y-2.csv",
                                                           "out/hostile-2/hdu1.png",
                                                           "out/hostile-2/image2x2.vtr",
                                                           "out/_/hdu1.png",
                                                           "out/_/image2x2.vtr",
                                                           "out/hostile.pvd",
                                                           "out/hostile_0.vtm",
                                                           "out/hostile_1.vtm",
                                                           "out/hostile_2.vtm"}));
  // The grid keeps the names as they are; only file names are made safe.
  auto grid = ReadGrid(dir.File("out/hostile/image2x2.vtr"));
  for (const char* name : {"../../evil", "a/b", "a_b", ".."})
    EXPECT_NE(grid->GetCellData()->GetArray(name), nullptr) << name;
  auto second = ReadGrid(dir.File("out/hostile/x_y-2.vtr"));
  EXPECT_NE(second->GetPointData()->GetArray("x_y"), nullptr);
  EXPECT_EQ(second->GetNumberOfPoints(), 4);
  EXPECT_EQ(Level(ReadPng(dir.File("out/hostile/a_b.png")), 0, 0), 255);
  EXPECT_EQ(Level(ReadPng(dir.File("out/hostile/a_b-2.png")), 0, 0), 0);
}

TEST(FitsprobePng, PreviewsHaveTheImageSizeWithTheFirstRowAtTheBottom) {
  TempDir dir;
  const std::string file = dir.File("rows.fits");
  FitsWriter(file)
      .Image(-32, {5, 3})
      .Key("OBJECT", "gray")
      .Pixels({100, 100, 100, 100, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
      .Image(-32, {4, 2, 3})
      .Key("OBJECT", "color")
      .Pixels({200, 200, 200, 200, 0,   0,   0,   0,   // red: the first row
               0,   0,   0,   0,   200, 200, 200, 200, // green: the second row
               0,   0,   0,   0,   0,   0,   0,   0})  // no blue
      .Image(-32, {3, 2, 4})
      .Key("OBJECT", "cube")
      // Only the first plane is previewed, so the later ones must not set its stretch.
      .Pixels({100,  100,  100,  0,    0,    0,    1000, 1000, 1000, 1000, 1000, 1000,
               1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000});

  RunResult run = RunProbe({"--export", dir.File("out"), "--png", file});

  ASSERT_EQ(run.status, 0) << run.err;
  const struct {
    std::string name;
    int width, height, components;
    std::vector<int> bottom, top;
  } cases[] = {{"gray", 5, 3, 1, {255}, {0}},
               {"color", 4, 2, 3, {255, 0, 0}, {0, 255, 0}},
               {"cube", 3, 2, 1, {255}, {0}}};
  for (const auto& c : cases) {
    auto image = ReadPng(dir.File("out/rows/" + c.name + ".png"));
    int size[3];
    image->GetDimensions(size);
    EXPECT_EQ(std::vector<int>(size, size + 3), (std::vector<int>{c.width, c.height, 1})) << c.name;
    ASSERT_EQ(image->GetNumberOfScalarComponents(), c.components) << c.name;
    for (int x = 0; x < c.width; ++x)
      for (int k = 0; k < c.components; ++k) {
        EXPECT_EQ(Level(image, x, 0, k), c.bottom[k]) << c.name << " x " << x;
        EXPECT_EQ(Level(image, x, c.height - 1, k), c.top[k]) << c.name << " x " << x;
      }
  }
}

TEST(FitsprobePng, StretchesMapARampAsDocumented) {
  TempDir dir;
  const std::string file = dir.File("ramp.fits");
  FitsWriter(file).Image(-32, {200, 1}).Ramp();
  // Percentile clips the lowest and highest 0.5 %; asinh lifts the middle.
  const struct {
    std::string stretch;
    int x, level;
  } cases[] = {{"minmax", 1, 1},     {"minmax", 198, 254},     {"minmax", 100, 128},
               {"percentile", 1, 0}, {"percentile", 198, 255}, {"percentile", 100, 128},
               {"asinh", 0, 0},      {"asinh", 199, 255},      {"asinh", 100, 217}};
  for (const auto& c : cases) {
    const std::string out = dir.File("out-" + c.stretch);
    RunResult run = RunProbe({"--export", out, "--png", "--stretch", c.stretch, file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Level(ReadPng(out + "/ramp/hdu1.png"), c.x, 0), c.level)
        << c.stretch << " at " << c.x;
  }
}

TEST(FitsprobeSummary, PrintsThePlugInAndAlignedRecordsWithNamesMadeHarmless) {
  TempDir dir;
  // CFITSIO blanks control characters in keyword values, but a file name may hold them.
  const std::string file = dir.File("bell\a.fits");
  FitsWriter(file)
      .Image(8, {})
      .Image(-32, {3, 2})
      .Key("BUNIT", "K")
      .Key("OBJECT", "temperature")
      .Ramp()
      .Image(-32, {2, 2, 3})
      .Key("OBJECT", "rgb")
      .Ramp()
      .Image(-32, {4})
      .Key("OBJECT", "line")
      .Ramp();

  // No --plugin: the tool finds the plug-in beside itself.
  RunResult plain = RunProbe({file});
  RunResult withHeader = RunProbe({"--header", file});

  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(plain.out, "Plug-in  FITS 1.0 (FITS_1.0), built for Tolmar 1.10.1\n"
                       "Library  " TOLMAR_PLUGIN_PATH "\n"
                       "\n" +
                           dir.Path() +
                           "/bell\\x07.fits  (timestep 0, block 0)\n"
                           "  KIND    NAME         MESH        DIM  UNITS\n"
                           "  mesh    image3x2                 2\n"
                           "  mesh    image2x2x3               2\n"
                           "  scalar  temperature  image3x2         K\n"
                           "  color   rgb          image2x2x3\n"
                           "  curve   line\n");
  const std::string comment = HostView(file).MetaData().GetDatabaseComment();
  EXPECT_EQ(withHeader.out, plain.out + "\n" + comment + "\n");
}

TEST(FitsprobeDebug, SwitchesTheHostDebugLogOnIntoTheGivenFile) {
  TempDir dir;
  const std::string file = dir.File("small.fits");
  FitsWriter(file).Image(-32, {2, 2}).Ramp();

  RunResult run = RunProbe({"--debug", dir.File("debug.log"), file});

  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(HasLine(fixture::ReadFile(dir.File("debug.log")),
                      "avtFITSFileFormat::Initialize: Opening " + file));
}

TEST(SafeNameMapper, MakesAnyNameASafeFileNameAndNeverRepeatsOne) {
  const struct {
    std::string name, stem;
  } cases[] = {
      {"M 31", "M_31"}, {"../../evil", "______evil"},
      {"..", "__"},     {".hidden", "_hidden"},
      {"a.b", "a.b"},   {"a\\b\nc\x1b", "a_b_c_"},
      {"", "unnamed"},  {std::string(200, 'x'), std::string(SafeNameMapper::maxLength, 'x')}};
  for (const auto& c : cases)
    EXPECT_EQ(SafeNameMapper::Sanitize(c.name), c.stem) << c.name;

  SafeNameMapper names;
  EXPECT_EQ(names.Map("a/b", {".vtr"}), "a_b");
  EXPECT_EQ(names.Map("a_b", {".vtr"}), "a_b-2");
  EXPECT_EQ(names.Map("a_b-2", {".vtr"}), "a_b-2-2");
  // Another extension is another file name, but a pair needs both free.
  EXPECT_EQ(names.Map("a_b", {".png"}), "a_b");
  EXPECT_EQ(names.Map("a_b", {".png", ".vtr"}), "a_b-3");
}
} // namespace

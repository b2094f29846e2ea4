// fitsprobe end to end: the built tool runs on fixtures written here; its
// JSON, exit codes, messages and exported files are checked against what the
// plug-in itself returns through the host's interfaces.

#include "FitsFixture.h"
#include "ImageStretch.h"
#include "NameUses.h"
#include "PartitionWriter.h"
#include "PngEncoder.h"
#include "ProgressLine.h"
#include "ReportCodec.h"
#include "SafeNameMapper.h"
#include "StagedFile.h"
#include "TableFixture.h"
#include "WriteScheduler.h"
#include "XmlName.h"

#include <DBOptionsAttributes.h>
#include <DatabasePluginLoader.h>
#include <MDServerDatabasePluginInfo.h>
#include <avtDatabase.h>
#include <avtDatabaseMetaData.h>
#include <avtFileFormatInterface.h>
#include <avtGenericDatabase.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <vtkCellData.h>
#include <vtkCompositeDataSet.h>
#include <vtkDataArray.h>
#include <vtkDataSet.h>
#include <vtkDataSetAttributes.h>
#include <vtkFieldData.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkInformation.h>
#include <vtkIntArray.h>
#include <vtkMultiBlockDataSet.h>
#include <vtkMultiPieceDataSet.h>
#include <vtkNew.h>
#include <vtkPNGReader.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkRectilinearGrid.h>
#include <vtkSmartPointer.h>
#include <vtkStringArray.h>
#include <vtkStructuredGrid.h>
#include <vtkUnsignedCharArray.h>
#include <vtkUnstructuredGrid.h>
#include <vtkVariant.h>
#include <vtkXMLDataElement.h>
#include <vtkXMLDataParser.h>
#include <vtkXMLImageDataReader.h>
#include <vtkXMLMultiBlockDataReader.h>
#include <vtkXMLPImageDataReader.h>
#include <vtkXMLPRectilinearGridReader.h>
#include <vtkXMLPStructuredGridReader.h>
#include <vtkXMLPolyDataReader.h>
#include <vtkXMLRectilinearGridReader.h>
#include <vtkXMLStructuredGridReader.h>
#include <vtkXMLUnstructuredGridReader.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;
using fixture::FitsWriter;
using fixture::TempDir;
using nlohmann::json;

// Tests write small FITS fixtures into a temporary folder, start the tool with a shell command
// through RunProbe, and compare its exit status, text and files with a reference. That reference
// is a HostView, which loads the plug-in into the test's own process and reads the same file, or a
// second run of the tool under other settings, such as one process against three ranks. Exported
// grids come back through VTK's XML readers and go to the ExpectSame helpers, which compare by
// value or bit by bit. Other tests call classes such as ImageStretch, WriteScheduler, StagedFile
// and ReportCodec directly. A fixture must be closed before a run or a HostView reads it, hence
// the inner scopes around many writers.
const std::string noPlotWarning =
    "The file was opened but did not contain any image HDU's that Tolmar can plot.";

// What one run leaves behind, read back after the process has ended, so a test may inspect it
// after the capture files are gone.
struct RunResult {
  // The exit status, or -1 when the shell did not end with a normal exit. No test expects -1, so
  // such an end fails the comparison with 0, 1 or 2.
  int status;
  std::string out;
  std::string err;
};

// Makes one shell word of any text without a zero byte. Inside single quotes the shell expands
// nothing, so blanks, control characters and dollar signs in fixture paths arrive as they are.
std::string Quoted(const std::string& arg) {
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped quote
  // is added and the word is opened again: it's becomes 'it'\''s'.
  for (char c : arg)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer's exit check crashes while TBB's uninstrumented workers, VTK's
// thread pool that the reads use, shut down; VTK's std::thread pool it handles.
const std::string sanitizerEnvironment = "VTK_SMP_BACKEND_IN_USE=STDThread ";
// OpenMPI unloads its components in MPI_Finalize, so what they keep shows up
// as leaks from unknown modules that no suppression can name. Address checks
// stay on, and the serial runs still check for leaks.
const std::string mpiEnvironment =
    "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" ";
#else
// Both strings are empty in a build without AddressSanitizer, so RunProbe can put them into the
// command unconditionally.
const std::string sanitizerEnvironment;
const std::string mpiEnvironment;
#endif

// ranks > 0 starts the tool under mpirun. CI runs as root, which OpenMPI
// refuses unless told, and may have fewer cores than ranks. shell goes first
// on the command line: variables for the tool, or limits.
RunResult RunProbe(const std::vector<std::string>& args, int ranks = 0,
                   const std::string& shell = "") {
  // The output is captured in a folder apart from the test's own. Tests that list their whole
  // folder with FilesUnder, as the one with hostile names does, would otherwise find these two
  // files there.
  TempDir capture;
  std::string command = Quoted(FITSPROBE_PATH);
  // mpirun goes in front of the quoted tool and the tool's arguments follow, so the same argument
  // list serves both kinds of run. The MPI variables stand before mpirun, where the shell takes
  // them as assignments for that command.
  if (ranks > 0)
    command = mpiEnvironment + Quoted(MPIEXEC_PATH) + " --allow-run-as-root --oversubscribe -n " +
              std::to_string(ranks) + " " + command;
  // Each argument is quoted by itself, so one holding blanks or a quote still reaches the tool as
  // a single argument.
  for (const std::string& arg : args)
    command += " " + Quoted(arg);
  // The order matters: `shell` may end in a command such as env that takes the assignments after
  // it, so it must come first, then the variables, then the command. The redirections at the end
  // apply to the last command of the line.
  command = shell + sanitizerEnvironment + command + " >" + Quoted(capture.File("out")) + " 2>" +
            Quoted(capture.File("err"));
  // std::system waits for the command to end, so both output files are complete when they are
  // read. Its result is a wait status and not the exit code, which has to be taken out with the
  // two macros.
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, fixture::ReadFile(capture.File("out")),
          fixture::ReadFile(capture.File("err"))};
}

// Takes `head` by value, so that a braced list of options can be extended and returned without
// touching a caller's vector. The order is kept, which matters where files follow their options.
std::vector<std::string> Concat(std::vector<std::string> head,
                                const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Compares whole lines, so a message with extra words before or after it does not count. A last
// line without a newline is looked at too, since getline still yields it.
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
  // `options` are read options set as text over the declared ones.
  explicit HostView(const std::string& file,
                    const std::vector<std::pair<std::string, std::string>>& options = {})
      : loader(TOLMAR_PLUGIN_PATH), info(loader.GetMDServerInfo()) {
    // Without options the plug-in's own defaults stay as they are. With options the declared set
    // is fetched and only the named entries are changed, so the rest keep their defaults.
    if (!options.empty()) {
      // The unique_ptr holds the options while the strings are set, so they are freed if setting
      // one throws.
      std::unique_ptr<DBOptionsAttributes> set(info->GetReadOptions());
      for (const auto& option : options)
        set->SetString(option.first, option.second);
      // Ownership leaves this scope with release(), as SetReadOptions is handed a raw pointer.
      info->SetReadOptions(set.release());
    }
    // Opening comes last because BuildDatabase must find the read options already set.
    Open(file);
  }
  // `options` as the host sets them.
  HostView(const std::string& file, const DBOptionsAttributes& options)
      : loader(TOLMAR_PLUGIN_PATH), info(loader.GetMDServerInfo()) {
    // The caller's options are const and stay the caller's, so the plug-in information gets a heap
    // copy of its own.
    info->SetReadOptions(new DBOptionsAttributes(options));
    Open(file);
  }

  // Filled once by Open when the object is made, so it can be asked for without reading a mesh or
  // variable first.
  const avtDatabaseMetaData& MetaData() const { return md; }
  vtkSmartPointer<vtkRectilinearGrid> Mesh(const std::string& name) {
    // The result is null when the mesh exists but is of another kind, such as a curvilinear one.
    // The temporary from AnyMesh lives until the returned smart pointer has taken its own
    // reference, so the grid is not freed in between.
    return vtkRectilinearGrid::SafeDownCast(AnyMesh(name));
  }
  vtkSmartPointer<vtkDataSet> AnyMesh(const std::string& name) {
    // GetMesh hands over a reference that the caller must give back. Take adopts it without adding
    // another; a plain smart pointer assignment would count it twice and leak the mesh.
    return vtkSmartPointer<vtkDataSet>::Take(interface->GetMesh(0, 0, name.c_str()));
  }
  vtkSmartPointer<vtkDataArray> Var(const std::string& name) {
    // The reference is adopted as in AnyMesh. The pointer may be null, which the ExpectSame
    // helpers report before they look at values.
    return vtkSmartPointer<vtkDataArray>::Take(interface->GetVar(0, 0, name.c_str()));
  }
  vtkSmartPointer<vtkDataArray> VectorVar(const std::string& name) {
    // Color images are read here and not through Var: the tests pass \"rgb\" to this method and
    // expect four components a tuple.
    return vtkSmartPointer<vtkDataArray>::Take(interface->GetVectorVar(0, 0, name.c_str()));
  }

private:
  void Open(const std::string& file) {
    // A list with a single entry: each HostView stands for one file read alone, even where the
    // tool under test read it as one block of a larger database.
    const char* names[] = {file.c_str()};
    database.reset(info->BuildDatabase(names, 1, 1));
    // The cast is to a reference, so a database of another class throws std::bad_cast here and no
    // null pointer is carried along.
    interface = dynamic_cast<avtGenericDatabase&>(*database).GetFileFormatInterface();
    // Has the plug-in fill `md`, which MetaData() then returns.
    interface->SetDatabaseMetaData(&md, 0, 0);
  }

  // Declared first, so it is constructed before `info`, which is initialized from it, and
  // destroyed last. The objects below came out of the plug-in it loads and are gone before it.
  DatabasePluginLoader loader;
  std::unique_ptr<MDServerDatabasePluginInfo> info;
  std::unique_ptr<avtDatabase> database;
  // Borrowed from `database` and not to be deleted; it is good for as long as that database lives.
  avtFileFormatInterface* interface = nullptr;
  avtDatabaseMetaData md;
};

// The rectilinear grid of an image data file's nodes, each coordinate
// origin + index x spacing as float, as the pixel meshes hold them.
vtkSmartPointer<vtkRectilinearGrid> GridOfImage(vtkImageData& image) {
  auto grid = vtkSmartPointer<vtkRectilinearGrid>::New();
  int dimensions[3];
  image.GetDimensions(dimensions);
  grid->SetDimensions(dimensions);
  // One coordinate array per axis. vtkRectilinearGrid takes its own references to them, so they
  // outlive these local holders.
  vtkNew<vtkFloatArray> axes[3];
  for (int axis = 0; axis < 3; ++axis) {
    axes[axis]->SetNumberOfTuples(dimensions[axis]);
    // The sum is formed in double and narrowed once, so the result can equal, value for value,
    // coordinates that were rounded to float. The index starts at 0, so the image's extent has to
    // start at 0 as well.
    for (int i = 0; i < dimensions[axis]; ++i)
      axes[axis]->SetValue(
          i, static_cast<float>(image.GetOrigin()[axis] + i * image.GetSpacing()[axis]));
  }
  grid->SetXCoordinates(axes[0]);
  grid->SetYCoordinates(axes[1]);
  grid->SetZCoordinates(axes[2]);
  // A shallow copy shares the arrays by reference count. They stay alive when the image and its
  // reader are gone, and no pixel is copied.
  grid->GetPointData()->ShallowCopy(image.GetPointData());
  grid->GetCellData()->ShallowCopy(image.GetCellData());
  grid->GetFieldData()->ShallowCopy(image.GetFieldData());
  return grid;
}

// An evenly spaced mesh is exported as image data (.vti), any other as .vtr.
vtkSmartPointer<vtkRectilinearGrid> ReadGrid(const std::string& path) {
  // EXPECT and not ASSERT, because GoogleTest's fatal checks return nothing and cannot be used in
  // a function with a result. The path in the message tells which export is missing.
  EXPECT_TRUE(fs::is_regular_file(path)) << path;
  if (fs::path(path).extension() == ".vti") {
    vtkNew<vtkXMLImageDataReader> reader;
    reader->SetFileName(path.c_str());
    reader->Update();
    // Turned into a rectilinear grid so that tests need one comparison for both file kinds. The
    // exact kind of data object is checked where it matters, by tests that read the file directly.
    return GridOfImage(*reader->GetOutput());
  }
  vtkNew<vtkXMLRectilinearGridReader> reader;
  reader->SetFileName(path.c_str());
  reader->Update();
  // The returned smart pointer takes a reference before the local reader is destroyed, so the grid
  // survives the reader.
  return reader->GetOutput();
}

// A pixel mesh's export, .vti when evenly spaced (a blocked mesh's last zone
// may be narrower), .vtr otherwise; `stem` is its path without extension.
vtkSmartPointer<vtkRectilinearGrid> ReadMesh(const std::string& stem) {
  // When neither file exists the .vtr path is passed on, and ReadGrid's check reports it as
  // missing.
  return ReadGrid(fs::exists(stem + ".vti") ? stem + ".vti" : stem + ".vtr");
}

// The picture as VTK decodes it, independent of the encoder that wrote it. As with ReadGrid, a
// missing file is a failed check and not an early return.
vtkSmartPointer<vtkImageData> ReadPng(const std::string& path) {
  EXPECT_TRUE(fs::is_regular_file(path)) << path;
  vtkNew<vtkPNGReader> reader;
  reader->SetFileName(path.c_str());
  reader->Update();
  return reader->GetOutput();
}

// Compares the values as doubles, so arrays of different numeric types may pass, and 0 equals -0.
// A NaN differs from itself and fails here; tests with such values use ExpectSameBits or look at
// the pixel by itself.
void ExpectSameValues(vtkDataArray* expected, vtkDataArray* actual, const std::string& what) {
  // A fatal check leaves this helper only and not the test that called it. The null checks come
  // first because the lines after them use both pointers.
  ASSERT_NE(expected, nullptr) << what;
  ASSERT_NE(actual, nullptr) << what;
  // The shapes must agree before the loop, which would otherwise read past the end of the shorter
  // array.
  ASSERT_EQ(actual->GetNumberOfComponents(), expected->GetNumberOfComponents()) << what;
  ASSERT_EQ(actual->GetNumberOfTuples(), expected->GetNumberOfTuples()) << what;
  // ASSERT stops at the first difference, so a wrong array gives one message with its tuple and
  // component and not thousands.
  for (vtkIdType t = 0; t < expected->GetNumberOfTuples(); ++t)
    for (int c = 0; c < expected->GetNumberOfComponents(); ++c)
      ASSERT_EQ(actual->GetComponent(t, c), expected->GetComponent(t, c))
          << what << " tuple " << t << " component " << c;
}

// Two grids have the same geometry when their node counts and the coordinates along each axis
// agree. The suffix in `what` tells which axis differs.
void ExpectSameGeometry(vtkRectilinearGrid* expected, vtkRectilinearGrid* actual,
                        const std::string& what) {
  ASSERT_NE(actual, nullptr) << what;
  int expectedNodes[3], actualNodes[3];
  expected->GetDimensions(expectedNodes);
  actual->GetDimensions(actualNodes);
  // The raw arrays are copied into vectors so that == compares their elements and a failure prints
  // them.
  EXPECT_EQ(std::vector<int>(actualNodes, actualNodes + 3),
            std::vector<int>(expectedNodes, expectedNodes + 3))
      << what;
  ExpectSameValues(expected->GetXCoordinates(), actual->GetXCoordinates(), what + " X");
  ExpectSameValues(expected->GetYCoordinates(), actual->GetYCoordinates(), what + " Y");
  ExpectSameValues(expected->GetZCoordinates(), actual->GetZCoordinates(), what + " Z");
}

// Relative paths make two trees comparable wherever they lie, and the set makes the result
// independent of the order in which the file system lists them. Folders are left out, so an empty
// one goes unseen.
std::set<std::string> FilesUnder(const std::string& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files.insert(fs::relative(entry.path(), root).string());
  return files;
}

// The 8-bit level of a PNG pixel; VTK's row 0 is the bottom row of the picture.
int Level(vtkImageData* image, int x, int y, int component = 0) {
  // PNG pixels of 8 bits are whole numbers, so the way through double loses nothing.
  return static_cast<int>(image->GetScalarComponentAsDouble(x, y, 0, component));
}

// A primary, a scalar with units, a scalar without, a color image, a curve, a
// cube and a table: one of every kind of record.
void WriteMixed(const std::string& path) {
  // The primary is HDU 1, so the images without an OBJECT key are HDUs 3 and 6 and are known as
  // hdu3 and hdu6. The two 3 x 2 images share the mesh image3x2, and the one with three planes is
  // read as color and not as a cube.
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

// The expected JSON object is compared as a whole, so a key too many fails just as a missing one
// does. The comment is checked first and by itself, since its text comes from the plug-in.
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
  // Taken out after its own check, so that the literal below need not contain the plug-in's
  // listing.
  mixed.erase("comment");
  // The path of the temporary folder is spliced into the raw literal. The two scalars on one mesh
  // show that a mesh is listed once, and a missing unit is null and not an empty string.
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
  // A file with nothing to plot is still a success: its warning equals the database comment, its
  // lists are empty and its error is null.
  EXPECT_EQ(reports[1]["warnings"], json::array({noPlotWarning}));
  EXPECT_EQ(reports[1]["comment"], noPlotWarning);
  EXPECT_EQ(reports[1]["meshes"], json::array());
  EXPECT_EQ(reports[1]["error"], nullptr);
}

// The images differ in size, so each mesh name tells which file a report was read from: 2x2 for
// block 0 and 3x3 for block 1.
TEST(FitsprobeJson, GivesEachFileOfABlockedDatabaseItsOwnReader) {
  TempDir dir;
  for (int size : {2, 3, 4})
    FitsWriter(dir.File(std::to_string(size) + ".fits")).Image(-32, {size, size}).Ramp();

  RunResult run = RunProbe(
      {"--json", "--blocks", "2", dir.File("2.fits"), dir.File("3.fits"), dir.File("4.fits")});

  // Three files with two blocks a timestep make one whole timestep and one file left over. That
  // file is an error and sets status 1, while the first two are still reported.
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
  // Null and not 0, since the file has no place in the database.
  EXPECT_EQ(reports[2]["block"], nullptr);
  const std::string error = "Not read: the database holds whole timesteps of 2 blocks only.";
  EXPECT_EQ(reports[2]["error"], error);
  EXPECT_TRUE(HasLine(run.err, "fitsprobe: " + dir.File("4.fits") + ": " + error)) << run.err;
}

// The readable file is given before and after the missing one, so the test shows both that earlier
// results survive the failure and that the run goes on after it.
TEST(FitsprobeBadInput, AFileThatCannotBeOpenedFailsAloneAndTheRunEndsWithStatus1) {
  TempDir dir;
  FitsWriter(dir.File("good.fits")).Image(-32, {2, 2}).Ramp();
  const std::string missing = dir.File("missing.fits");

  RunResult run = RunProbe({"--json", dir.File("good.fits"), missing, dir.File("good.fits")});

  EXPECT_EQ(run.status, 1);
  // The same message has to appear twice, after the tool's name and path on standard error and by
  // itself in the JSON report.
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
  // The second image holds 100 x 100 x 4 = 40000 bytes, which FITS pads to 14 blocks of 2880, or
  // 40320. Cutting 20000 bytes therefore leaves 20320 for it. The image in front of it is
  // untouched.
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
  auto good = ReadGrid(dir.File("out/cut/image2x2.vti"));
  EXPECT_NE(good->GetCellData()->GetArray("good"), nullptr);
  // The mesh is known from the header alone, so it is exported even though its pixels cannot be
  // read; it just carries no array.
  auto cut = ReadGrid(dir.File("out/cut/image100x100.vti"));
  EXPECT_EQ(cut->GetCellData()->GetNumberOfArrays(), 0);
}

// A tile-compressed image of 10^11 pixels in 1.2 MB: its 400 GB cannot be had
// on any machine this runs on.
TEST(FitsprobeBadInput, AVariableTooLargeToReadFailsWithItsSizeAndTheRestIsExported) {
  TempDir dir;
  const std::string file = dir.File("bomb.fits");
  // The header promises 1000000 x 100000 pixels of 4 bytes, 4 x 10^11 bytes, which is the 400.0 GB
  // in the message. The readable image comes after it, so its export shows that the run went on.
  FitsWriter(file)
      .Image(8, {})
      .TileBomb(1000000, 100000)
      .Image(-32, {2, 2})
      .Key("OBJECT", "good")
      .Ramp()
      .Close();

  RunResult run = RunProbe({"--json", "--export", dir.File("out"), file});

  EXPECT_EQ(run.status, 1);
  // Only the beginning and the end of the message are fixed. Between them stands the amount of
  // memory the machine has, which differs from run to run.
  const std::string refusal = "hdu2: needs 400.0 GB for 100000000000 values; ";
  const std::string error = json::parse(run.out)[0]["error"];
  EXPECT_EQ(error.substr(0, refusal.size()), refusal) << error;
  // The last ten characters are the blank and the word after it.
  EXPECT_EQ(error.substr(error.size() - 10), " available") << error;
  EXPECT_TRUE(HasLine(run.err, "fitsprobe: " + file + ": " + error)) << run.err;
  // Nothing else on standard error: no allocation failure from VTK.
  EXPECT_EQ(run.err, "fitsprobe: " + file + ": " + error + "\n");
  auto good = ReadGrid(dir.File("out/bomb/image2x2.vti"));
  EXPECT_NE(good->GetCellData()->GetArray("good"), nullptr);
  auto bomb = ReadGrid(dir.File("out/bomb/image1000000x100000.vti"));
  // The grid of an evenly spaced mesh is stored as counts, origin and spacing, so 10^11 cells cost
  // nothing to write or read as long as no array lies on them.
  EXPECT_EQ(bomb->GetNumberOfCells(), 100000000000);
  EXPECT_EQ(bomb->GetCellData()->GetNumberOfArrays(), 0);
}

TEST(FitsprobeBadInput, AnUnusablePlugInStopsTheRunWithOneLineAndStatus2) {
  TempDir dir;
  FitsWriter(dir.File("good.fits")).Image(-32, {2, 2}).Ramp();
  const std::string absent = dir.File("libNone.so");
  // Three ways for the library to be unusable: it is absent, it lacks the entry point, or it was
  // built for another host version. The two macros are string literals joined to their neighbors
  // when the test is compiled.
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
    // Status 2 stands for a run that could not start its work, in contrast to status 1, where
    // single files failed.
    EXPECT_EQ(run.status, 2) << c.plugin;
    // The whole of standard error is compared, so a second line from the loader or from the tool
    // would fail the test.
    EXPECT_EQ(run.err, c.line + "\n");
    EXPECT_EQ(run.out, "") << c.plugin;
  }
}

// The expected values come from the plug-in itself and not from the fixture's numbers, so the test
// holds the tool to the host's reading, whatever scaling or tuple layout that has.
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
    auto grid = ReadGrid(dir.File("out/mixed/" + m.mesh + ".vti"));
    ExpectSameGeometry(host.Mesh(m.mesh), grid, m.mesh);
    // The count is compared as well as the arrays, so one that strayed in from another mesh is
    // noticed.
    EXPECT_EQ(grid->GetCellData()->GetNumberOfArrays(),
              static_cast<int>(m.scalars.size() + m.vectors.size()));
    for (const std::string& name : m.scalars)
      ExpectSameValues(host.Var(name), grid->GetCellData()->GetArray(name.c_str()), name);
    for (const std::string& name : m.vectors)
      ExpectSameValues(host.VectorVar(name), grid->GetCellData()->GetArray(name.c_str()), name);
  }
  // A curve has one value per node, so its array lies on the points, where images have theirs on
  // the cells.
  auto curve = ReadGrid(dir.File("out/mixed/line.vtr"));
  ExpectSameGeometry(host.Mesh("line"), curve, "line");
  ExpectSameValues(host.Var("line"), curve->GetPointData()->GetArray("line"), "line");
  // Nine significant digits bring any float back exactly. The float nearest to 0.1 shows as
  // 0.100000001 there, while 0.5, -2 and 1000000 need no more digits than they have.
  EXPECT_EQ(fixture::ReadFile(dir.File("out/mixed/line.csv")),
            "index,value\n0,0.5\n1,-2\n2,3.25\n3,0.100000001\n4,1000000\n");
}

// --resolution sets the read option: the grids are the blocked ones the host
// reads, curves included.
TEST(FitsprobeExport, ResolutionExportsTheBlockedGridsTheHostReads) {
  TempDir dir;
  const std::string file = dir.File("mixed.fits");
  WriteMixed(file);

  RunResult run = RunProbe({"--export", dir.File("out"), "--resolution", "2", file});

  ASSERT_EQ(run.status, 0) << run.err;
  // The option text given to the host is the one given to the tool, so both block the images in
  // the same way and the grids can be compared node by node.
  HostView host(file, {{"Resolution", "2"}});
  const struct {
    std::string mesh;
    std::string variable;
    bool vector;
  } meshes[] = {{"image3x2", "temperature", false},
                {"image4x2x3", "rgb", true},
                {"image2x3x4", "hdu6", false}};
  for (const auto& m : meshes) {
    // Blocks of 2 split three pixels into zones of 2 and 1, which are not evenly spaced, so this
    // mesh may come as .vtr where the full one is .vti. ReadMesh takes whichever exists.
    auto grid = ReadMesh(dir.File("out/mixed/" + m.mesh));
    ExpectSameGeometry(host.Mesh(m.mesh), grid, m.mesh);
    EXPECT_NE(grid->GetFieldData()->GetArray("BlockFactors"), nullptr) << m.mesh;
    ExpectSameValues(m.vector ? host.VectorVar(m.variable) : host.Var(m.variable),
                     grid->GetCellData()->GetArray(m.variable.c_str()), m.variable);
  }
  auto curve = ReadGrid(dir.File("out/mixed/line.vtr"));
  ExpectSameGeometry(host.Mesh("line"), curve, "line");
  // Five samples in blocks of 2 give three: two pairs and the single one left over.
  EXPECT_EQ(curve->GetNumberOfPoints(), 3);
  ExpectSameValues(host.Var("line"), curve->GetPointData()->GetArray("line"), "line");
}

TEST(FitsprobeExport, ExtraAxesKeepTheFirstVolumeAndEmptyImagesOnlyTheirMesh) {
  TempDir dir;
  const std::string file = dir.File("odd.fits");
  // The first image has 2 x 2 x 2 x 2 = 16 values in two volumes of eight. The second has a zero
  // axis and so no pixel at all.
  FitsWriter(file).Image(-32, {2, 2, 2, 2}).Ramp().Image(-32, {0, 5});

  RunResult run = RunProbe({"--export", dir.File("out"), file});

  // Leaving out a volume or an empty image is a note on standard error and not a failure, so the
  // status stays 0.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "fitsprobe: " + file + ": \"hdu1\" has 2 volumes; exported the first.\n" +
                         "fitsprobe: " + file +
                         ": \"hdu2\" has no pixels; exported its mesh only.\n");
  auto grid = ReadGrid(dir.File("out/odd/image2x2x2x2.vti"));
  vtkDataArray* first = grid->GetCellData()->GetArray("hdu1");
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->GetNumberOfTuples(), 8);
  // The ramp runs on through the file, so values 0 to 7 belong to the first volume; the second
  // would start at 8.
  for (vtkIdType i = 0; i < 8; ++i)
    EXPECT_EQ(first->GetComponent(i, 0), static_cast<double>(i));
  EXPECT_EQ(ReadGrid(dir.File("out/odd/image0x5.vti"))->GetCellData()->GetNumberOfArrays(), 0);
}

TEST(FitsprobeExport, HostileObjectNamesStayInsideTheFolderAndNeverOverwrite) {
  TempDir dir;
  // Two folders hold files of one base name, which must end up in two export folders. A third
  // file, \"..fits\", has a base name of a single dot, which as a folder would be the export
  // folder itself.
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
  // The whole temporary folder is listed and not just the export folder, so a file written one or
  // two levels up would show. \"../../evil\" has six dots and slashes in front and becomes six
  // underscores and \"evil\"; \"a/b\" and \"a_b\" meet in one name and the later one gets -2.
  EXPECT_EQ(FilesUnder(dir.Path()), (std::set<std::string>{"one/hostile.fits",
                                                           "two/hostile.fits",
                                                           "..fits",
                                                           "out/hostile/______evil.png",
                                                           "out/hostile/a_b.png",
                                                           "out/hostile/a_b-2.png",
                                                           "out/hostile/__.png",
                                                           "out/hostile/image2x2.vti",
                                                           "out/hostile/x_y.vtr",
                                                           "out/hostile/x_y.csv",
                                                           "out/hostile/x_y-2.vtr",
                                                           "out/hostile/x_y-2.csv",
                                                           "out/hostile-2/hdu1.png",
                                                           "out/hostile-2/image2x2.vti",
                                                           "out/_/hdu1.png",
                                                           "out/_/image2x2.vti",
                                                           "out/hostile.pvd",
                                                           "out/hostile_0.vtm",
                                                           "out/hostile_1.vtm",
                                                           "out/hostile_2.vtm"}));
  // The grid keeps the names as they are; only file names are made safe.
  auto grid = ReadGrid(dir.File("out/hostile/image2x2.vti"));
  for (const char* name : {"../../evil", "a/b", "a_b", ".."})
    EXPECT_NE(grid->GetCellData()->GetArray(name), nullptr) << name;
  auto second = ReadGrid(dir.File("out/hostile/x_y-2.vtr"));
  // Two curves share the stem x_y. The array name and the four points show that the file with -2
  // is the later curve's and that its .vtr and .csv carry the same number.
  EXPECT_NE(second->GetPointData()->GetArray("x_y"), nullptr);
  EXPECT_EQ(second->GetNumberOfPoints(), 4);
  // The two pictures are mirror images in brightness: \"a/b\" has its 9s in the first row, shown
  // at the bottom, and \"a_b\" in the second. Swapped files would swap the 255 and the 0.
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
  // For each picture the level of its bottom and top row, one number per channel. If the cube's
  // later planes of 1000 took part in the range, its first row of 100 would come out near level 25
  // and not at 255.
  const struct {
    std::string name;
    int width, height, components;
    std::vector<int> bottom, top;
  } cases[] = {{"gray", 5, 3, 1, {255}, {0}},
               {"color", 4, 2, 3, {255, 0, 0}, {0, 255, 0}},
               {"cube", 3, 2, 1, {255}, {0}}};
  for (const auto& c : cases) {
    auto image = ReadPng(dir.File("out/rows/" + c.name + ".png"));
    // The third dimension must be 1, as a picture has a single plane even when the image it was
    // made from is a cube.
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

// Step k, from 0, with weight Fibonacci(k + 1), for a draw below 2^24.
unsigned char SkewedStep(unsigned draw) {
  // The weights are the first 30 Fibonacci numbers, 1, 1, 2, 3 and so on up to 832040. Their sum
  // is 2178308.
  std::vector<unsigned> weights = {1, 1};
  while (weights.size() < 30)
    weights.push_back(weights[weights.size() - 1] + weights[weights.size() - 2]);
  unsigned total = 0;
  for (unsigned w : weights)
    total += w;
  // Scales a draw below 2^24 to the range from 0 up to one less than the total. The product can
  // need 46 bits, so it is formed in 64.
  unsigned long long at = static_cast<unsigned long long>(draw) * total >> 24;
  unsigned char step = 0;
  // Walks from the largest weight down and takes each passed weight off, so step 0 is the most
  // frequent and step 29 the rarest. With 832040 the first weight is passed, 0 is left and the
  // result is 1. The largest value ends at step 29, so the index never leaves the list.
  while (at >= weights[weights.size() - 1 - step]) {
    at -= weights[weights.size() - 1 - step];
    ++step;
  }
  return step;
}

TEST(PngEncoder, PicturesOfManyBandsDecodeToEveryPixelWithTheFirstRowAtTheBottom) {
  TempDir dir;
  // Wide enough that the rows fill several bands of their own.
  // Noise with short runs, one value (runs past the longest match), ramps
  // (no runs once filtered, but steps), and filtered bytes as skewed as a
  // Fibonacci series, whose Huffman code would run deeper than deflate allows.
  enum Content { Noise, Constant, Ramp, Skewed };
  // The sizes run from a single pixel to pictures of more than a million bytes, and both gray and
  // RGB occur. The contents are chosen for the different paths of filtering, matching and coding.
  const struct {
    int width, height, channels;
    Content content;
  } cases[] = {{1500, 1000, 1, Noise}, {700, 800, 3, Noise},     {1, 1, 1, Noise},
               {3, 2, 3, Noise},       {2000, 300, 1, Constant}, {1000, 400, 3, Ramp},
               {2000, 120, 1, Skewed}};
  for (const auto& c : cases) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(c.width) * c.height * c.channels);
    // A fixed seed makes the same pictures in every run, so a failure can be repeated.
    unsigned state = 12345;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      // A linear congruential step; unsigned arithmetic wraps modulo 2^32, which it relies on. The
      // pixels are taken from the upper bits, as the lowest ones of such a generator repeat after
      // short periods.
      state = state * 1664525u + 1013904223u;
      // In the noise a quarter of the pixels are 7 and the others lie from 64 to 255, so short
      // runs of 7 occur. For the skewed picture the step is added to the left neighbor, modulo
      // 256, so that a filter which subtracts that neighbor gives the steps back; state >> 8 keeps
      // the draw below 2^24.
      unsigned char& p = pixels[i];
      if (c.content == Noise)
        p = static_cast<unsigned char>((state >> 28) < 4 ? 7 : state >> 24);
      else if (c.content == Constant)
        p = 200;
      else if (c.content == Ramp)
        p = static_cast<unsigned char>(i / 7 + i / 1000);
      else
        p = SkewedStep(state >> 8) + (i % c.width > 0 ? pixels[i - 1] : 0);
    }
    const std::string path = dir.File("p.png");
    PngEncoder::Write(pixels.data(), c.width, c.height, c.channels, path);

    auto image = ReadPng(path);
    int size[3];
    image->GetDimensions(size);
    const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
    ASSERT_EQ(std::vector<int>(size, size + 3), (std::vector<int>{c.width, c.height, 1})) << what;
    ASSERT_EQ(image->GetNumberOfScalarComponents(), c.channels) << what;
    // VTK's picture starts with its bottom row, and so does the buffer given to the encoder. The
    // two can thus be compared in one stretch; a picture written upside down would fail.
    const auto* decoded = static_cast<const unsigned char*>(image->GetScalarPointer());
    EXPECT_EQ(std::memcmp(decoded, pixels.data(), pixels.size()), 0) << what;
  }
}

TEST(FitsprobePng, StretchesMapARampAsDocumented) {
  TempDir dir;
  const std::string file = dir.File("ramp.fits");
  // The ramp puts value x at pixel x, from 0 to 199, so each expected level can be worked out from
  // x.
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
    // One export folder per stretch is used again by its three rows of the table; a later run
    // writes over the files of the one before.
    RunResult run = RunProbe({"--export", out, "--png", "--stretch", c.stretch, file});
    ASSERT_EQ(run.status, 0) << run.err;
    // With minmax, pixel 1 gives 255 x 1 / 199 = 1.28, level 1, and pixel 100 gives 128.1.
    // Percentile runs from the value of rank 1 to that of rank 198, so pixel 1 falls to 0, pixel
    // 198 rises to 255 and pixel 100 gives 255 x 99 / 197 = 128.1.
    EXPECT_EQ(Level(ReadPng(out + "/ramp/hdu1.png"), c.x, 0), c.level)
        << c.stretch << " at " << c.x;
  }
}

// The levels of a frame's preview, bottom row first, as gray or as RGB triples.
std::vector<int> Levels(vtkImageData* image) {
  // The channel count comes from the image, so one function serves gray previews and those that
  // became RGB because of undefined pixels. A wrong channel count changes the length of the list
  // and fails the comparison.
  int size[3];
  image->GetDimensions(size);
  std::vector<int> levels;
  for (int y = 0; y < size[1]; ++y)
    for (int x = 0; x < size[0]; ++x)
      for (int c = 0; c < image->GetNumberOfScalarComponents(); ++c)
        levels.push_back(Level(image, x, y, c));
  return levels;
}

// Frames whose clipped range is empty, or whose undefined pixels would take
// the range, still show what they hold under every stretch.
TEST(FitsprobePng, PreviewsKeepARangeOnDarkConstantAndHalfUndefinedFrames) {
  TempDir dir;
  const double nan = std::nan("");
  // 1000 sky pixels and 3 stars: the stars are under 0.5 % of the frame.
  std::vector<double> dark(1000, 10.0);
  // The 0.5 % ranks of 1000 values are 5 and 994, and the stars take the ranks 997 to 999, so both
  // ends of the clipped range are 10. The range then falls back to the smallest and largest value,
  // which leaves the sky at 0 and the stars at 255.
  std::vector<int> darkLevels(1000, 0);
  for (size_t star : {17u, 500u, 999u}) {
    dark[star] = 4000.0;
    darkLevels[star] = 255;
  }
  // Every other pixel undefined, the rest 1000 and 1009 in turn.
  std::vector<double> halfBlank;
  std::vector<int> halfLevels;
  for (int i = 0; i < 1000; ++i) {
    // The even pixels alternate: 0, 4, 8 and so on hold 1000, and 2, 6, 10 hold 1009. Half of the
    // defined values thus lie on each end of the range, and clipping 0.5 % moves neither end.
    const bool blank = i % 2 == 1, bright = i % 4 == 2;
    halfBlank.push_back(blank ? nan : bright ? 1009.0 : 1000.0);
    // Undefined pixels are magenta, which makes the preview RGB.
    const std::vector<int> rgb =
        blank ? std::vector<int>{255, 0, 255} : std::vector<int>(3, bright ? 255 : 0);
    halfLevels.insert(halfLevels.end(), rgb.begin(), rgb.end());
  }
  // A constant frame has no range under any stretch and is shown in the middle, at 128. In the
  // color frame pixel 0 is (10, nan, 60) and so magenta as a whole, while pixel 1 is (10, 60, 10)
  // and becomes (0, 255, 0).
  const struct {
    std::string name;
    std::vector<long> axes;
    std::vector<double> pixels;
    std::vector<int> levels;
  } cases[] = {{"dark", {100, 10}, dark, darkLevels},
               {"constant", {100, 10}, std::vector<double>(1000, 7.5), std::vector<int>(1000, 128)},
               {"halfblank", {100, 10}, halfBlank, halfLevels},
               // A color pixel with one undefined plane is undefined.
               {"color", {2, 1, 3}, {10, 10, nan, 60, 60, 10}, {255, 0, 255, 0, 255, 0}}};
  const std::string file = dir.File("frames.fits");
  {
    // The scope closes the writer, and with it the file, before the first run opens it.
    FitsWriter writer(file);
    for (const auto& c : cases)
      writer.Image(-32, c.axes).Key("OBJECT", c.name).Pixels(c.pixels);
  }
  // The expected levels are the same for the three stretches, because in these frames the values
  // lie at the ends of the range or there is no range.
  for (const std::string stretch : {"percentile", "minmax", "asinh"}) {
    const std::string out = dir.File("out-" + stretch);
    RunResult run =
        RunProbe({"--blank", "nan", "--export", out, "--png", "--stretch", stretch, file});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const auto& c : cases)
      EXPECT_EQ(Levels(ReadPng(out + "/frames/" + c.name + ".png")), c.levels)
          << c.name << " " << stretch;
  }
}

// The fit ranks the values as a sort does, whatever their signs, repeats and
// non-finite neighbours; only the first three planes of a color tuple count.
TEST(ImageStretch, FitsTheRangeASortOfTheFiniteValuesGives) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  std::vector<float> mixed;
  // A sine times powers of ten from 10^-3 to 10^3 mixes signs and magnitudes, so an ordering by
  // raw bits that mishandled negative numbers would show.
  for (int i = 0; i < 2001; ++i)
    mixed.push_back(static_cast<float>(std::sin(i * 0.37) * std::pow(10.0, i % 7 - 3)));
  // Special values put over ordinary ones: a negative zero, a subnormal, both infinities and a
  // NaN. The sorted reference leaves out the last three, and so must the fit.
  mixed[5] = -0.0f;
  mixed[6] = 1e-42f; // subnormal
  mixed[7] = inf;
  mixed[8] = nan;
  mixed[9] = -inf;
  // Enough pixels for several tasks of the thread pool, whose counts merge.
  std::vector<float> many;
  // Multiplying by 7919 modulo 100003 shuffles the numbers 0 to 100002, and 300007 values go
  // through them about three times. They lie between -50000 and 50002, whole numbers that a float
  // holds exactly.
  for (long long i = 0; i < 300007; ++i)
    many.push_back(static_cast<float>((i * 7919) % 100003) - 5e4f);
  // Of 997 values all but two are -3.5. The 0.5 % ranks, 5 and 991, both fall on -3.5, so the
  // clipped range is empty and the full one from -7 to -1 must take its place.
  std::vector<float> repeats(997, -3.5f);
  repeats[3] = -7.0f;
  repeats[996] = -1.0f;
  // RGBA tuples whose alpha of 255 must stay out of the fit.
  std::vector<float> rgba;
  for (int i = 0; i < 400; ++i)
    rgba.insert(rgba.end(), {static_cast<float>(i), static_cast<float>(-i), 0.5f, 255.0f});
  const struct {
    std::string name;
    std::vector<float> values;
    int components, channels;
  } cases[] = {{"mixed", mixed, 1, 1}, {"many", many, 1, 1},         {"repeats", repeats, 1, 1},
               {"one", {42.0f}, 1, 1}, {"two", {2.0f, -2.0f}, 1, 1}, {"rgba", rgba, 4, 3}};
  for (const auto& c : cases) {
    std::vector<float> sorted;
    // The index within the tuple decides whether a value takes part: of four components only the
    // first three count, so the alpha of 255 is not sorted in.
    for (size_t i = 0; i < c.values.size(); ++i)
      if (static_cast<int>(i % c.components) < c.channels && std::isfinite(c.values[i]))
        sorted.push_back(c.values[i]);
    std::sort(sorted.begin(), sorted.end());
    // The value whose rank is nearest to the fraction. With two values 0.005 gives 0.505, rank 0,
    // and 0.995 gives 1.495, rank 1, so nothing is clipped from very small images.
    const auto at = [&](double fraction) {
      return sorted[static_cast<size_t>(fraction * (sorted.size() - 1) + 0.5)];
    };
    const ImageStretch::Pixels pixels{c.values.data(),
                                      static_cast<std::int64_t>(c.values.size() / c.components),
                                      c.components, c.channels};
    const ImageStretch percentile(StretchKind::Percentile, pixels);
    const ImageStretch asinh(StretchKind::Asinh, pixels);
    const ImageStretch minmax(StretchKind::MinMax, pixels);
    // A clipped range with equal ends shows nothing, so Percentile goes back to the smallest and
    // largest value.
    const bool clippedEmpty = at(0.005) == at(0.995);
    EXPECT_EQ(percentile.Low(), clippedEmpty ? sorted.front() : at(0.005)) << c.name;
    EXPECT_EQ(percentile.High(), clippedEmpty ? sorted.back() : at(0.995)) << c.name;
    // Asinh clips at the lower end only, and its upper end is the maximum. It falls back to the
    // minimum just when the clipped low already equals that maximum, as for the single value 42;
    // the repeats keep -3.5, since their maximum is -1.
    EXPECT_EQ(asinh.Low(), at(0.005) == sorted.back() ? sorted.front() : at(0.005)) << c.name;
    EXPECT_EQ(asinh.High(), sorted.back()) << c.name;
    EXPECT_EQ(minmax.Low(), sorted.front()) << c.name;
    EXPECT_EQ(minmax.High(), sorted.back()) << c.name;
    // NaN alone counts as undefined. The two infinities in \"mixed\" are left out of the range,
    // but the count there is still 1.
    EXPECT_EQ(minmax.UndefinedCount(), c.name == "mixed" ? 1 : 0) << c.name;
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
  // The table is compared to the blank, so a change of a column's width or of a heading needs a
  // change here. The bell byte in the file name must appear as the four characters \\x07, with no
  // raw control byte in the output.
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
  // The header option adds the database comment behind the usual summary, after one empty line,
  // and changes nothing before it.
  EXPECT_EQ(withHeader.out, plain.out + "\n" + comment + "\n");
}

TEST(FitsprobeDebug, SwitchesTheHostDebugLogOnIntoTheGivenFile) {
  TempDir dir;
  const std::string file = dir.File("small.fits");
  FitsWriter(file).Image(-32, {2, 2}).Ramp();

  // The line looked for is written by the plug-in and not by the tool, so it shows that the log
  // file is connected to the host's debug stream.
  RunResult run = RunProbe({"--debug", dir.File("debug.log"), file});

  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(HasLine(fixture::ReadFile(dir.File("debug.log")),
                      "avtFITSFileFormat::Initialize: Opening " + file));
}

TEST(FitsprobeDebug, EachRankLogsItsOwnFilesIntoALogOfItsOwn) {
  TempDir dir;
  std::vector<std::string> files;
  // As many files as ranks: file i is read by rank i, so each log must name one file and no other.
  for (int i = 0; i < 3; ++i) {
    files.push_back(dir.File("f" + std::to_string(i) + ".fits"));
    FitsWriter(files.back()).Image(-32, {2, 2}).Ramp();
  }

  RunResult run = RunProbe(Concat({"--debug", dir.File("debug.log")}, files), 3);

  ASSERT_EQ(run.status, 0) << run.err;
  // With several ranks the name given is only a stem and the rank's number is added. A file under
  // the plain name would mean that ranks shared it.
  EXPECT_FALSE(fs::exists(dir.File("debug.log")));
  for (int rank = 0; rank < 3; ++rank) {
    const std::string log = fixture::ReadFile(dir.File("debug.log." + std::to_string(rank)));
    // Checks the lines that must be absent as well as the one that must be there, so a rank
    // reading a file of another is noticed.
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(HasLine(log, "avtFITSFileFormat::Initialize: Opening " + files[i]), i == rank)
          << "rank " << rank << " file " << i;
  }
}

TEST(SafeNameMapper, MakesAnyNameASafeFileNameAndNeverRepeatsOne) {
  // Slashes, backslashes, blanks and control characters become underscores one for one, and so do
  // dots at the start. A dot inside stays, as in \"a.b\". An empty name gets a word of its own and
  // a long one is cut to maxLength.
  const struct {
    std::string name, stem;
  } cases[] = {
      {"M 31", "M_31"}, {"../../evil", "______evil"},
      {"..", "__"},     {".hidden", "_hidden"},
      {"a.b", "a.b"},   {"a\\b\nc\x1b", "a_b_c_"},
      {"", "unnamed"},  {std::string(200, 'x'), std::string(SafeNameMapper::maxLength, 'x')}};
  for (const auto& c : cases)
    EXPECT_EQ(SafeNameMapper::Sanitize(c.name), c.stem) << c.name;

  // Unlike Sanitize, this object remembers what it gave out, so the order of the calls below is
  // part of the test.
  SafeNameMapper names;
  EXPECT_EQ(names.Map("a/b", {".vtr"}), "a_b");
  EXPECT_EQ(names.Map("a_b", {".vtr"}), "a_b-2");
  // This name is already in use as the second \"a_b\", so it is numbered in its turn.
  EXPECT_EQ(names.Map("a_b-2", {".vtr"}), "a_b-2-2");
  // Another extension is another file name, but a pair needs both free.
  EXPECT_EQ(names.Map("a_b", {".png"}), "a_b");
  // Both files of a pair share one stem. \"a_b\" is taken, \"a_b-2\" is taken for .vtr, and -3 is
  // the first number at which both are free.
  EXPECT_EQ(names.Map("a_b", {".png", ".vtr"}), "a_b-3");
}
// One block of a small database: every file differs in its values, the second
// block of each timestep adds a curve, and the first block of the last
// timestep gives two HDUs one name.
void WriteBlock(const std::string& path, int timestep, int block) {
  FitsWriter writer(path);
  // Gives each file its own tens: timestep 1, block 0 starts at 20 and block 1 at 30. A value read
  // back thus shows which file it came from.
  const double base = 10.0 * (2 * timestep + block);
  writer.Image(8, {})
      .Image(-32, {3, 2})
      .Key("OBJECT", "flux")
      .Key("BUNIT", "Jy")
      .Pixels({base, base + 1, base + 2, base + 3, base + 4, base + 5});
  // Only block 1 has the curve, so in the collection the curve's entry has a first child without
  // data.
  if (block == 1)
    writer.Image(-32, {4}).Key("OBJECT", "sed").Pixels({base, -base, 0.5, 2});
  // Of the two images named M31 one is hidden by the other, so this block also exercises the
  // repeated-name path when run under several ranks.
  if (timestep == 2 && block == 0)
    writer.Image(-32, {2, 2})
        .Key("OBJECT", "M31")
        .Ramp()
        .Image(-32, {2, 2})
        .Key("OBJECT", "M31")
        .Pixels({7, 7, 7, 7});
}

std::vector<std::string> WriteSixBlocks(const TempDir& dir) {
  std::vector<std::string> files;
  // Blocks vary fastest: t0b0, t0b1, t1b0 and so on. This is the order in which the tool deals out
  // files with two blocks a timestep, and it lets a test find a file as six[2 * t + b].
  for (int t = 0; t < 3; ++t)
    for (int b = 0; b < 2; ++b) {
      files.push_back(dir.File("t" + std::to_string(t) + "b" + std::to_string(b) + ".fits"));
      WriteBlock(files.back(), t, b);
    }
  return files;
}

// Keeps the lines that the tool itself prints, in their order. Libraries write to the same stream
// from any rank, so the raw text of two runs cannot be compared. rfind with position 0 tests the
// beginning of a line only.
std::vector<std::string> ToolLines(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("fitsprobe: ", 0) == 0)
      lines.push_back(line);
  return lines;
}

// Two trees are the same when they hold the same relative paths and the same bytes. The paths are
// compared first and fatally, since reading a file that is missing on one side would add failures
// that say nothing new.
void ExpectSameTrees(const std::string& expected, const std::string& actual) {
  const std::set<std::string> files = FilesUnder(expected);
  ASSERT_EQ(FilesUnder(actual), files);
  for (const std::string& file : files)
    EXPECT_EQ(fixture::ReadFile(actual + "/" + file), fixture::ReadFile(expected + "/" + file))
        << file;
}

TEST(FitsprobeRanks, ThreeRanksPrintExportAndFailAsOneProcessDoes) {
  TempDir dir;
  const std::vector<std::string> six = WriteSixBlocks(dir);
  std::vector<std::string> oneMissing = six;
  // File 4 is block 0 of timestep 2, and with three ranks it falls to rank 4 % 3 = 1. The failure
  // thus starts on a rank that prints nothing itself.
  oneMissing[4] = dir.File("missing.fits");
  const struct {
    std::string label;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      // Ranks 1 and 2 get no domain at all.
      {"sample", {SAMPLE_PATH}, 0},
      {"six blocks", Concat({"--blocks", "2"}, six), 0},
      // The missing file is rank 1's; its failure must still reach the exit status.
      {"one missing", Concat({"--blocks", "2"}, oneMissing), 1},
  };
  for (const auto& c : cases) {
    const std::string out = dir.File("out");
    const std::vector<std::string> exportArgs =
        Concat({"--header", "--png", "--export", out}, c.args);
    // Both runs export to the same path, because the summary names the files written; with two
    // paths the outputs could not be equal. The first tree is moved aside in between.
    RunResult serial = RunProbe(exportArgs);
    fs::rename(out, dir.File("serial"));
    RunResult ranks = RunProbe(exportArgs, 3);
    EXPECT_EQ(serial.status, c.status) << c.label << serial.err;
    // The status is the one of mpirun, so this also covers how a failure on one rank is passed on.
    EXPECT_EQ(ranks.status, c.status) << c.label << ranks.err;
    EXPECT_EQ(ranks.out, serial.out) << c.label;
    // Only rank 0 reports, in file order; CFITSIO's own lines come from any rank.
    EXPECT_EQ(ToolLines(ranks.err), ToolLines(serial.err)) << c.label;
    ExpectSameTrees(dir.File("serial"), out);

    // JSON is compared in runs without an export, so the two formats are checked independently of
    // each other.
    RunResult serialJson = RunProbe(Concat({"--json"}, c.args));
    RunResult ranksJson = RunProbe(Concat({"--json"}, c.args), 3);
    EXPECT_EQ(ranksJson.status, c.status) << c.label;
    EXPECT_EQ(ranksJson.out, serialJson.out) << c.label;
    // Both trees go before the next case, since a rename onto a folder that still has files in it
    // fails.
    fs::remove_all(out);
    fs::remove_all(dir.File("serial"));
  }
}

TEST(FitsprobeRanks, OnlyRankZeroShowsProgressAndItCountsTheWholeRun) {
  TempDir dir;
  const std::vector<std::string> six = WriteSixBlocks(dir);
  const std::vector<std::string> args = Concat({"--progress", "--blocks", "2"}, six);

  RunResult serial = RunProbe(args);
  RunResult ranks = RunProbe(args, 3);

  ASSERT_EQ(serial.status, 0) << serial.err;
  // Under one process the sixth file is announced by the process that reads it, so its number and
  // its name appear in one piece.
  EXPECT_NE(serial.err.find("[6/6] " + six[5] + ": metadata"), std::string::npos) << serial.err;
  ASSERT_EQ(ranks.status, 0) << ranks.err;
  // Rank 0 reads files 0 and 3 itself and counts the others as they arrive.
  for (std::size_t i = 0; i < six.size(); ++i)
    EXPECT_EQ(ranks.err.find("] " + six[i] + ": metadata") != std::string::npos, i % 3 == 0)
        << six[i] << "\n"
        << ranks.err;
  // Every "[k/N] " the line shows counts the six files of the run.
  int counts = 0;
  // Looks at each opening bracket and keeps those that start a count. An escape sequence has a
  // bracket too, but what follows it is not digits up to a slash, so it is passed over.
  for (std::size_t at = ranks.err.find('['); at != std::string::npos;
       at = ranks.err.find('[', at + 1)) {
    const std::size_t slash = ranks.err.find('/', at);
    const std::size_t close = ranks.err.find("] ", at);
    if (slash == std::string::npos || close == std::string::npos || close < slash)
      continue;
    const std::string k = ranks.err.substr(at + 1, slash - at - 1);
    if (k.empty() || k.find_first_not_of("0123456789") != std::string::npos)
      continue;
    // The number after the slash must be the whole run's six and not the two files that rank 0
    // reads itself.
    EXPECT_EQ(ranks.err.substr(slash + 1, close - slash - 1), "6") << ranks.err.substr(at, 12);
    ++counts;
  }
  // Without this the loop could find no count at all and the test would pass without having
  // checked anything.
  EXPECT_GT(counts, 0);
}

// A map makes the comparison independent of the order of the attributes, and an attribute too many
// fails like a missing one.
std::map<std::string, std::string> Attributes(vtkXMLDataElement* element) {
  std::map<std::string, std::string> attributes;
  for (int i = 0; i < element->GetNumberOfAttributes(); ++i)
    attributes[element->GetAttributeName(i)] = element->GetAttributeValue(i);
  return attributes;
}

TEST(FitsprobeCollection, ThePvdAndItsVtmFilesReadBackAsTheDatabase) {
  TempDir dir;
  const std::vector<std::string> six = WriteSixBlocks(dir);
  const std::string out = dir.File("out");

  // The --name option replaces the first file's name for the .pvd and the .vtm files; without it
  // they would be named after t0b0.
  RunResult run = RunProbe(Concat({"--export", out, "--name", "night", "--blocks", "2"}, six));

  ASSERT_EQ(run.status, 0) << run.err;
  vtkNew<vtkXMLDataParser> parser;
  parser->SetFileName((out + "/night.pvd").c_str());
  ASSERT_EQ(parser->Parse(), 1);
  // A .pvd file is plain XML that lists one entry per timestep, so it is parsed directly and its
  // entries are then followed by hand to the .vtm files.
  vtkXMLDataElement* collection = parser->GetRootElement()->FindNestedElementWithName("Collection");
  ASSERT_NE(collection, nullptr);
  ASSERT_EQ(collection->GetNumberOfNestedElements(), 3);
  // Each mesh or curve of the database is one block in every timestep, child b being block b.
  const std::vector<std::string> gridNames = {"image3x2", "sed", "image2x2"};
  for (int t = 0; t < 3; ++t) {
    const std::string vtm = "night_" + std::to_string(t) + ".vtm";
    EXPECT_EQ(Attributes(collection->GetNestedElement(t)),
              (std::map<std::string, std::string>{
                  {"timestep", std::to_string(t)}, {"part", "0"}, {"file", vtm}}));
    vtkNew<vtkXMLMultiBlockDataReader> reader;
    reader->SetFileName((out + "/" + vtm).c_str());
    reader->Update();
    auto* blocks = vtkMultiBlockDataSet::SafeDownCast(reader->GetOutputDataObject(0));
    ASSERT_NE(blocks, nullptr) << vtm;
    ASSERT_EQ(blocks->GetNumberOfBlocks(), 3u) << vtm;
    for (unsigned g = 0; g < 3; ++g) {
      EXPECT_EQ(blocks->GetMetaData(g)->Get(vtkCompositeDataSet::NAME()), gridNames[g]);
      auto* children = vtkMultiBlockDataSet::SafeDownCast(blocks->GetBlock(g));
      for (unsigned b = 0; b < 2; ++b) {
        // image3x2 is in each block, the curve in block 1 of each timestep, and image2x2 in block
        // 0 of timestep 2 alone. The other places must exist in the numbering but hold no data.
        const bool present = g == 0 || (g == 1 && b == 1) || (g == 2 && t == 2 && b == 0);
        // A group whose last children are absent may read back shorter, or as null, so both are
        // taken as \"no data\".
        vtkDataObject* block =
            children && b < children->GetNumberOfBlocks() ? children->GetBlock(b) : nullptr;
        // The pixel meshes are image data; the curve stays a rectilinear grid.
        auto* image = vtkImageData::SafeDownCast(block);
        vtkSmartPointer<vtkRectilinearGrid> grid = vtkRectilinearGrid::SafeDownCast(block);
        if (image)
          grid = GridOfImage(*image);
        // Presence and absence are tested together, and fatally, as the lines below use the grid.
        ASSERT_EQ(grid != nullptr, present) << vtm << " " << gridNames[g] << " block " << b;
        EXPECT_EQ(image != nullptr, present && g != 1) << vtm << " " << gridNames[g];
        if (!grid)
          continue;
        // The file for timestep t and block b is opened by itself, so the values show that the
        // block in the collection is really that file's.
        HostView host(six[2 * t + b]);
        const std::string what = vtm + " " + gridNames[g] + " block " + std::to_string(b);
        if (g == 1) {
          ExpectSameValues(host.Var("sed"), grid->GetPointData()->GetArray("sed"), what);
        } else {
          const char* var = g == 0 ? "flux" : "M31";
          ExpectSameGeometry(host.Mesh(gridNames[g]), grid, what);
          ExpectSameValues(host.Var(var), grid->GetCellData()->GetArray(var), what);
        }
      }
    }
  }
}

// The array's bytes, so that NaN and -0 compare as what they are.
void ExpectSameBits(vtkDataArray* expected, vtkDataArray* actual, const std::string& what) {
  // Type, components and tuples must agree before the bytes are compared, because memcmp knows
  // nothing of them and would read past a shorter array.
  ASSERT_NE(expected, nullptr) << what;
  ASSERT_NE(actual, nullptr) << what;
  ASSERT_EQ(actual->GetDataType(), expected->GetDataType()) << what;
  ASSERT_EQ(actual->GetNumberOfComponents(), expected->GetNumberOfComponents()) << what;
  ASSERT_EQ(actual->GetNumberOfTuples(), expected->GetNumberOfTuples()) << what;
  // Size of the whole array in bytes, counted over values and not tuples, so vector arrays are
  // covered in full.
  const std::size_t bytes = static_cast<std::size_t>(expected->GetNumberOfValues()) *
                            static_cast<std::size_t>(expected->GetDataTypeSize());
  EXPECT_EQ(std::memcmp(actual->GetVoidPointer(0), expected->GetVoidPointer(0), bytes), 0) << what;
}

// The axes are compared bit by bit. The number of nodes is covered by the tuple counts in
// ExpectSameBits.
void ExpectSameCoordinates(vtkRectilinearGrid* expected, vtkRectilinearGrid* actual,
                           const std::string& what) {
  ASSERT_NE(actual, nullptr) << what;
  ExpectSameBits(expected->GetXCoordinates(), actual->GetXCoordinates(), what + " X");
  ExpectSameBits(expected->GetYCoordinates(), actual->GetYCoordinates(), what + " Y");
  ExpectSameBits(expected->GetZCoordinates(), actual->GetZCoordinates(), what + " Z");
}

// Each parameter is a pair: the word given to --compress and the class name expected in the file's
// XML, empty for no compression.
class FitsprobeCompression : public testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(FitsprobeCompression, EveryArrayAndCoordinateReadsBackBitForBit) {
  const auto& [option, compressor] = GetParam();
  TempDir dir;
  const std::string file = dir.File("bits.fits");
  // As floats these are a subnormal number and one just below the largest finite value, so
  // flushing to zero or a way through text would change them.
  const double tiny = 1e-40, huge = 3.4e38;
  // NaN, infinity, both zeros and fractions without an end in binary are among the pixels. They
  // would be lost by a text format with too few digits and mostly pass unnoticed in a comparison
  // by value.
  FitsWriter(file)
      .Image(8, {})
      .Image(-32, {4, 3})
      .Key("OBJECT", "flux")
      .Pixels({-0.0, tiny, huge, -huge, 1.0 / 3, NAN, INFINITY, -1e-30, 7, 8, 9, 10})
      .Image(-32, {2, 2, 3})
      .Key("OBJECT", "rgb")
      .Pixels({0.1, 0.2, 0.3, 0.4, 1e10, -1e10, tiny, -0.0, 5, 6, 7, 8})
      .Image(-32, {5})
      .Key("OBJECT", "sed")
      .Pixels({1.0 / 7, -tiny, huge, 0, -0.0});

  RunResult run = RunProbe({"--export", dir.File("out"), "--compress", option, file});

  ASSERT_EQ(run.status, 0) << run.err;
  HostView host(file);
  const struct {
    std::string grid, array;
    bool vector, curve;
  } cases[] = {{"image4x3", "flux", false, false},
               {"image2x2x3", "rgb", true, false},
               {"sed", "sed", false, true}};
  for (const auto& c : cases) {
    const std::string path = dir.File("out/bits/" + c.grid + (c.curve ? ".vtr" : ".vti"));
    const std::string text = fixture::ReadFile(path);
    // The option reaches the file, and the arrays follow the XML as raw bytes.
    EXPECT_EQ(text.find("compressor=") != std::string::npos, !compressor.empty()) << path;
    // With compression the attribute must name the very class, since a fallback to another
    // compressor would read back just as well.
    if (!compressor.empty()) {
      EXPECT_NE(text.find("compressor=\"" + compressor + "\""), std::string::npos) << path;
    }
    EXPECT_NE(text.find("<AppendedData encoding=\"raw\">"), std::string::npos) << path;
    auto grid = ReadGrid(path);
    ExpectSameCoordinates(host.Mesh(c.grid), grid, path);
    // The two branches have different types, so one is cast to their common base for the
    // conditional expression to compile.
    vtkDataSetAttributes* data =
        c.curve ? static_cast<vtkDataSetAttributes*>(grid->GetPointData()) : grid->GetCellData();
    ExpectSameBits(c.vector ? host.VectorVar(c.array) : host.Var(c.array),
                   data->GetArray(c.array.c_str()), path);
  }
}

// The last argument names each instance after its option, so a failing case can be picked by a
// filter such as one ending in lz4.
INSTANTIATE_TEST_SUITE_P(Compressors, FitsprobeCompression,
                         testing::Values(std::make_pair("none", ""),
                                         std::make_pair("lz4", "vtkLZ4DataCompressor"),
                                         std::make_pair("zlib", "vtkZLibDataCompressor")),
                         [](const auto& info) { return info.param.first; });

// Many HDUs of every kind, so that the writes of one file outnumber two workers.
void WriteManyHdus(const std::string& path) {
  FitsWriter writer(path);
  // Six frames have widths 8, 9 and 10 in turn and so make three meshes. With the color image, the
  // cube and the three curves of different lengths that gives eight grids.
  writer.Image(8, {});
  for (int i = 0; i < 6; ++i)
    writer.Image(-32, {8 + i % 3, 5}).Key("OBJECT", "frame" + std::to_string(i)).Ramp();
  writer.Image(-32, {6, 4, 3}).Key("OBJECT", "color").Ramp();
  writer.Image(-32, {4, 4, 5}).Ramp();
  for (int i = 0; i < 3; ++i)
    writer.Image(-32, {7 + i}).Key("OBJECT", "line" + std::to_string(i)).Ramp();
}

TEST(FitsprobeConcurrency, AnyNumberOfWorkersWritesWhatOneWorkerWrites) {
  TempDir dir;
  const std::vector<std::string> files = {dir.File("a.fits"), dir.File("b.fits")};
  for (const std::string& file : files)
    WriteManyHdus(file);
  // Every run writes into the same folder, which the summary names.
  const auto run = [&](int workers) {
    RunResult result = RunProbe(Concat({"--export", dir.File("out"), "--png"}, files), 0,
                                "VTK_SMP_MAX_THREADS=" + std::to_string(workers) + " ");
    EXPECT_EQ(result.status, 0) << workers << " workers: " << result.err;
    // The folder is moved away under the number of workers, which frees the common name for the
    // next run.
    fs::rename(dir.File("out"), dir.File("out" + std::to_string(workers)));
    return result;
  };

  const RunResult serial = run(1);

  // 8 grids, 8 previews and 3 tables per file, and the collection.
  EXPECT_EQ(FilesUnder(dir.File("out1")).size(), 2u * 19 + 3);
  // Two workers, and more workers than files to write.
  for (int workers : {2, 64}) {
    const RunResult concurrent = run(workers);
    EXPECT_EQ(concurrent.out, serial.out) << workers;
    EXPECT_EQ(ToolLines(concurrent.err), ToolLines(serial.err)) << workers;
    ExpectSameTrees(dir.File("out1"), dir.File("out" + std::to_string(workers)));
  }
}

TEST(WriteScheduler, WritesInTurnsWithinItsLimitAndReportsInTheOrderAdded) {
  TempDir dir;
  ProgressLine progress(false, false);
  // The limit is 10 and each job below is entered with 4. Two fit with 8, and the third would make
  // 12.
  WriteScheduler writes(10, progress);
  // The scheduler puts its results into these reports, so they must outlive the jobs added for
  // them.
  FileReport first, second;
  // Makes a job that writes a text. The content is captured by value, because the job runs after
  // this call has returned.
  const auto text = [](const std::string& content) {
    return [content](const std::string& to) { fixture::WriteFile(to, content); };
  };
  writes.Add(first,
             {dir.File("a.txt"), text("a"), std::string("grid a"), 4, "block a", std::nullopt});
  // Fails after half its bytes, as on a full disk.
  writes.Add(first, {dir.File("b.txt"),
                     [](const std::string& to) {
                       fixture::WriteFile(to, "half");
                       throw std::runtime_error("Cannot write " + to + ": No space left");
                     },
                     std::nullopt, 4, "", std::nullopt});
  // Adding a job writes nothing yet: the report is marked as waiting and the folder is still
  // empty.
  EXPECT_TRUE(writes.Holds(first));
  EXPECT_TRUE(FilesUnder(dir.Path()).empty());

  // Past the limit: what was held is written first.
  writes.Add(second, {dir.File("c.txt"), text("c"), std::nullopt, 4, "", std::nullopt});

  // The third job pushed the first two out, so the first report is complete, while the second
  // still waits.
  EXPECT_FALSE(writes.Holds(first));
  EXPECT_TRUE(writes.Holds(second));
  // Only the file that was finished is listed as written. The failed one shows up as an error and
  // adds no grid, since a job without a grid name was given.
  EXPECT_EQ(first.written, std::vector<std::string>{dir.File("a.txt")});
  ASSERT_EQ(first.grids.size(), 1u);
  EXPECT_EQ(first.grids[0].name, "grid a");
  EXPECT_EQ(first.grids[0].path, dir.File("a.txt"));
  EXPECT_EQ(first.grids[0].label, "block a");
  // The error names the file asked for, and nothing is left under any name.
  EXPECT_EQ(first.errors,
            std::vector<std::string>{"Cannot write " + dir.File("b.txt") + ": No space left"});
  EXPECT_EQ(FilesUnder(dir.Path()), std::set<std::string>{"a.txt"});
  EXPECT_EQ(fixture::ReadFile(dir.File("a.txt")), "a");

  // Writes what is still held. Without a last call the jobs below the limit would stay unwritten.
  writes.Run();

  EXPECT_FALSE(writes.Holds(second));
  EXPECT_EQ(second.written, std::vector<std::string>{dir.File("c.txt")});
  EXPECT_EQ(FilesUnder(dir.Path()), (std::set<std::string>{"a.txt", "c.txt"}));
}

TEST(FitsprobeExport, AWriteThatFailsMidwayIsReportedAndLeavesNoPartialFile) {
  TempDir dir;
  const std::string file = dir.File("full.fits");
  // The middle image has 200 x 200 x 4 = 160000 bytes, more than three times the limit of 51200.
  // There is a small image before it and a curve after it, so both sides of the failure are
  // covered.
  FitsWriter(file)
      .Image(-32, {2, 2})
      .Ramp()
      .Image(-32, {200, 200})
      .Ramp()
      .Image(-32, {3})
      .Key("OBJECT", "sed")
      .Ramp();
  // A file size limit fails every write past 50 KiB, as a full disk does; the
  // 160 KB grid is cut short, the small files fit.
  const std::string full = "trap '' XFSZ; ulimit -f 100; ";
  const std::string out = dir.File("out");

  // The trap makes the shell, and the tool it starts, ignore the signal that the limit would send.
  // A write past it then fails with an error that the tool can report, where the signal would end
  // the process.
  RunResult run = RunProbe({"--export", out, file}, 0, full);
  RunResult json = RunProbe({"--json", "--export", dir.File("json"), file}, 0, full);

  EXPECT_EQ(run.status, 1) << run.err;
  const std::string failed = out + "/full/image200x200.vti";
  const std::vector<std::string> lines = ToolLines(run.err);
  ASSERT_EQ(lines.size(), 1u) << run.err;
  // Just the beginning is compared, since the system's reason for the failure follows it.
  EXPECT_EQ(lines[0].rfind("fitsprobe: " + file + ": Cannot write " + failed, 0), 0u) << lines[0];
  EXPECT_TRUE(HasLine(run.out, "  error: " + lines[0].substr(("fitsprobe: " + file + ": ").size())))
      << run.out;
  // Neither the cut file nor a temporary one is left, and the collection is still written without
  // the failed grid.
  EXPECT_EQ(FilesUnder(out), (std::set<std::string>{"full/image2x2.vti", "full/sed.vtr",
                                                    "full/sed.csv", "full.pvd", "full_0.vtm"}));
  EXPECT_NE(ReadGrid(out + "/full/image2x2.vti")->GetCellData()->GetArray("hdu1"), nullptr);
  EXPECT_EQ(json.status, 1);
  // The JSON report carries the same error for its own folder, with status 1 as in the text run.
  EXPECT_EQ(json::parse(json.out)[0]["error"].get<std::string>().rfind(
                "Cannot write " + dir.File("json") + "/full/image200x200.vti", 0),
            0u);
}

// Whatever is planted in the export folder, at the temporary's old fixed
// name, at the final name, or over the temporary while it is written, no
// write goes through a link and no link is moved into place.
TEST(StagedFile, NeverWritesThroughALinkPlantedInItsFolder) {
  TempDir dir;
  const std::string victim = dir.File("victim");
  const std::string folder = dir.File("out");
  fs::create_directories(folder);
  // Also used to put the text back: opening the file for writing empties it first.
  const auto plantVictim = [&] { std::ofstream(victim) << "precious"; };
  // Stands in for a real export job. It opens the path it is given by name, so it would follow a
  // link found there, and it checks the stream after closing, when buffered text has reached the
  // file.
  const auto write = [](const std::string& to, const std::string& text) {
    std::ofstream out(to);
    out << text;
    out.close();
    if (!out)
      throw std::runtime_error("Cannot write " + to);
  };
  const std::string final = folder + "/a.pvd";
  // The fixed pattern with the process number, which could be worked out in advance; a link placed
  // there has to be ignored.
  const std::string oldName = folder + "/.a.pvd." + std::to_string(getpid()) + ".part";

  // Links at the fixed name the temporary once had, and at the final name.
  plantVictim();
  fs::create_symlink(victim, oldName);
  fs::create_symlink(victim, final);
  std::string temporaryName;
  {
    StagedFile file(final);
    // Copied out because the object is gone when the name is checked further down.
    temporaryName = file.TemporaryName();
    write(file.TemporaryPath(), "written");
    // The finished file takes the final name here. The link that had that name is replaced and its
    // target is left alone, as the checks below show.
    file.Commit();
  }
  EXPECT_EQ(fixture::ReadFile(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(final));
  EXPECT_EQ(fixture::ReadFile(final), "written");
  EXPECT_TRUE(fs::is_symlink(oldName));
  // Hidden, beside the final name, and not to be guessed.
  const std::string stem = ".a.pvd." + std::to_string(getpid()) + ".";
  // The name starts with a dot, the final name and the process number. After that come 16
  // characters that differ from object to object and an ending of five.
  EXPECT_EQ(temporaryName.rfind(stem, 0), 0u) << temporaryName;
  EXPECT_EQ(temporaryName.size(), stem.size() + 16 + 5) << temporaryName;
  // Two objects for one final name have different temporaries. Neither is committed, and the
  // listing further down shows that they clean up after themselves.
  EXPECT_NE(StagedFile(final).TemporaryName(), StagedFile(final).TemporaryName());

  // The temporary's name taken over by a link while it is written: the write
  // still reaches the file made, and the link is not left under the final name.
  fs::remove(final);
  {
    StagedFile file(final);
    // The path that others in the folder can see, built from the name. The write below uses
    // TemporaryPath() instead, which has to reach the file that was made even when this name now
    // leads elsewhere.
    const std::string temporary = folder + "/" + file.TemporaryName();
    fs::remove(temporary);
    fs::create_symlink(victim, temporary);
    // The text ends up in the file that was created at first and not in the victim, so the write
    // itself succeeds. The swap is found out later, in Commit.
    write(file.TemporaryPath(), "redirected?");
    try {
      file.Commit();
      // Reached only when Commit did not throw, which would mean that the link had been moved to
      // the final name.
      ADD_FAILURE() << "a replaced temporary was committed";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "Cannot write " + final + ": its temporary file was replaced while it was written");
    }
  }
  EXPECT_EQ(fixture::ReadFile(victim), "precious");
  // symlink_status looks at the name itself. A plain exists() follows links and would say no for
  // one whose target is missing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(final)));
  // Nothing else is left behind: the planted link at the old name alone.
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder))
    left.insert(entry.path().filename().string());
  // Of all the steps above only the link at the old fixed name remains: no temporary of the
  // committed, the refused or the unused objects.
  EXPECT_EQ(left, (std::set<std::string>{fs::path(oldName).filename().string()}));

  // A folder that does not exist is reported with the final name.
  try {
    // The constructor already throws, as the temporary is made there. The message must name the
    // final path, as the temporary's means nothing to the user.
    StagedFile missing(dir.File("none/a.vtr"));
    ADD_FAILURE() << "a temporary was made in no folder";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot write " + dir.File("none/a.vtr") + ": No such file or directory");
  }
}

// The tool itself, with the link the symlink attack plants at the old fixed
// temporary name (the shell's pid is the tool's after exec), and with a link
// in place of a file's export folder.
TEST(FitsprobeExport, LinksPlantedInTheExportFolderAreNeverFollowed) {
  TempDir dir;
  const std::string file = dir.File("sky.fits");
  FitsWriter(file).Image(-32, {3, 2}).Ramp();
  const std::string victim = dir.File("victim");
  std::ofstream(victim) << "precious";
  fs::create_directories(dir.File("elsewhere"));
  const std::string out = dir.File("out");
  fs::create_directories(out);

  // Only the folder is quoted, so the shell still replaces $$ by its own number, and exec lets the
  // tool take over that number. `env` is there because RunProbe puts variable assignments next,
  // which exec would take for the name of a command.
  RunResult run =
      RunProbe({"--export", out, file}, 0,
               "ln -s " + Quoted(victim) + " " + Quoted(out) + "/.sky.pvd.$$.part; " + "ln -s " +
                   Quoted(dir.File("elsewhere")) + " " + Quoted(out) + "/sky; exec env ");

  // The folder of the file cannot be made where a link stands, which is an error of that file. The
  // collection is written all the same.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(fixture::ReadFile(victim), "precious");
  // Nothing was written through the link that stands in for the export folder.
  EXPECT_TRUE(fs::is_empty(dir.File("elsewhere")));
  EXPECT_TRUE(HasLine(run.err, "fitsprobe: " + file + ": Cannot create " + out +
                                   "/sky: a symbolic link is in its place"))
      << run.err;
  // Asks about the name itself, so a link to a regular file would not pass as one.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out + "/sky.pvd")));
  EXPECT_NE(fixture::ReadFile(out + "/sky.pvd").find("<VTKFile"), std::string::npos);
}

TEST(XmlName, EscapesMarkupAndMapsWhatXmlCannotHold) {
  // Tab, line feed and carriage return become character references, since an XML reader turns the
  // raw characters in an attribute into blanks. Other control characters move to the symbols from
  // U+2400 on: 0x07 becomes U+2407. Bytes that are not valid UTF-8 are taken one at a time as
  // Latin-1, so 0xE9 becomes U+00E9.
  const struct {
    std::string name, written;
  } cases[] = {
      {"M51 & NGC 5195", "M51 &amp; NGC 5195"},
      {"<a href=\"x\">'q'</a>", "&lt;a href=&quot;x&quot;&gt;&apos;q&apos;&lt;/a&gt;"},
      {"tab\there\nnew\rret", "tab&#x9;here&#xA;new&#xD;ret"},
      {"bell\a esc\x1b", "bell&#x2407; esc&#x241B;"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xad", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xad"},
      {"Latin-1 caf\xe9", "Latin-1 caf&#xE9;"},
      // Overlong, surrogate and cut sequences are bytes, not characters.
      {"\xc0\xaf \xed\xa0\x80 \xe2\x82", "&#xC0;&#xAF; &#xED;&#xA0;&#x80; &#xE2;&#x82;"},
      {"\xef\xbf\xbe", "&#xEF;&#xBF;&#xBE;"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(XmlName(c.name), c.written) << c.name;
}

// Writes a FITS file whose OBJECT values are `names`, bytes that CFITSIO would
// not write among them, patched in over stand-in letters: one 2 x 2 image per
// name without `axis`, else one curve per name of axis, axis + 1, ... values.
void WriteRawNames(const std::string& path, const std::vector<std::string>& names, long axis) {
  // The values as they stand between the quotes of a FITS card, where a quote inside a string is
  // written twice.
  std::vector<std::string> values;
  for (const std::string& name : names) {
    std::string value;
    for (char c : name)
      value += c == '\'' ? std::string("''") : std::string(1, c);
    values.push_back(value);
  }
  // A run of one letter, a different one per name, as long as the value that will replace it.
  // Equal length means that patching shifts nothing in the header, and the letter makes the place
  // easy to find.
  const auto standIn = [&](std::size_t i) {
    return std::string(values[i].size(), static_cast<char>('A' + i));
  };
  {
    // The scope closes the file, so that the bytes read next are complete.
    FitsWriter writer(path);
    writer.Image(8, {});
    for (std::size_t i = 0; i < names.size(); ++i)
      writer
          .Image(-32, axis == 0 ? std::vector<long>{2, 2}
                                : std::vector<long>{axis + static_cast<long>(i)})
          .Key("OBJECT", standIn(i))
          .Ramp();
  }
  // Read once before any patch: since replacements have the same length, the positions found in
  // this copy stay right for the file.
  const std::string bytes = fixture::ReadFile(path);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The opening quote is part of what is searched for and is skipped again when the value is
    // written.
    const std::size_t at = bytes.find("'" + standIn(i));
    ASSERT_NE(at, std::string::npos);
    fixture::Patch(path, static_cast<long long>(at) + 1, values[i]);
  }
}

TEST(FitsprobeExport, AnyNameReadsBackFromTheGridsWithVtksReaders) {
  TempDir dir;
  // What comes back differs from what went in for two names. The bell returns as the symbol U+2407
  // and the byte 0xE9 as the two bytes of that letter in UTF-8; markup characters return
  // unchanged.
  const struct {
    std::string name, readBack;
  } cases[] = {
      {"M51 & NGC 5195", "M51 & NGC 5195"},
      {"<b>\"q\" 'r'", "<b>\"q\" 'r'"},
      {"bell\a", "bell\xe2\x90\x87"},
      {"caf\xe9", "caf\xc3\xa9"},
  };
  std::vector<std::string> names;
  for (const auto& c : cases)
    names.push_back(c.name);
  const std::string images = dir.File("images.fits"), curves = dir.File("curves.fits");
  // Axis 0 asks for four images of 2 x 2 on a common mesh; axis 3 asks for curves of 3, 4, 5 and 6
  // samples.
  WriteRawNames(images, names, 0);
  WriteRawNames(curves, names, 3);

  RunResult run = RunProbe({"--export", dir.File("out"), images, curves});

  ASSERT_EQ(run.status, 0) << run.err;
  HostView imageHost(images), curveHost(curves);
  auto grid = ReadGrid(dir.File("out/images/image2x2.vti"));
  ASSERT_EQ(grid->GetCellData()->GetNumberOfArrays(), 4);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& c = cases[i];
    // Makes sure that the host has the raw name, with the byte patched in, before the export is
    // compared by its changed name.
    ASSERT_EQ(imageHost.MetaData().GetScalars(static_cast<int>(i)).name, c.name);
    ExpectSameValues(imageHost.Var(c.name), grid->GetCellData()->GetArray(c.readBack.c_str()),
                     c.readBack);
    // A curve's values are the grid's active scalars, named in the XML a second time.
    const std::string curve = dir.File("out/curves/" + SafeNameMapper::Sanitize(c.name) + ".vtr");
    auto line = ReadGrid(curve);
    ASSERT_NE(line->GetPointData()->GetScalars(), nullptr) << curve;
    EXPECT_EQ(line->GetPointData()->GetScalars()->GetName(), c.readBack) << curve;
    ExpectSameValues(curveHost.Var(c.name), line->GetPointData()->GetArray(c.readBack.c_str()),
                     curve);
  }
}

TEST(FitsprobeProgress, NamesFromTheFileReachTheTerminalMadeHarmless) {
  TempDir dir;
  const std::string file = dir.File("esc.fits");
  // An escape that would clear the screen, in a variable and in a curve name.
  WriteRawNames(file, {"x\x1b[2J"}, 0);
  const std::string curves = dir.File("escline.fits");
  WriteRawNames(curves, {"y\x1b[2J"}, 3);

  RunResult run = RunProbe({"--progress", "--export", dir.File("out"), file, curves});

  ASSERT_EQ(run.status, 0) << run.err;
  // The escape byte has to appear as the four characters \\x1b, followed by the rest of the name
  // as plain text.
  EXPECT_NE(run.err.find("variable x\\x1b[2J"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("curve y\\x1b[2J"), std::string::npos) << run.err;
  // Every escape on standard error is the line's own: back to the start, clear the line.
  for (std::size_t at = run.err.find('\x1b'); at != std::string::npos;
       at = run.err.find('\x1b', at + 1))
    EXPECT_EQ(run.err.substr(at, 3), "\x1b[K") << at;
}

TEST(FitsprobeNames, ANameGivenToSeveralHdusWarnsAndIsExportedOnceAsTheHostReadsIt) {
  // Each case writes its own HDUs after an empty primary, so the numbers in the warnings start at
  // HDU 2.
  const struct {
    std::string label;
    std::function<void(FitsWriter&)> write;
    std::string warning;
    // Exported grid -> the arrays it carries, with the values they must hold.
    std::map<std::string, std::map<std::string, std::vector<double>>> grids;
    std::set<std::string> absent;
  } cases[] = {
      {"same shape",
       [](FitsWriter& w) {
         w.Image(-32, {2, 2}).Key("OBJECT", "M31").Pixels({1, 1, 1, 1});
         w.Image(-32, {2, 2}).Key("OBJECT", "M31").Pixels({2, 2, 2, 2});
         w.Image(-32, {2, 2}).Key("OBJECT", "M31").Pixels({3, 4, 5, 6});
       },
       "The name \"M31\" is given to HDUs 2, 3 and 4: the host reads HDU 4 for it and hides "
       "HDUs 2 and 3.",
       {{"image2x2", {{"M31", {3, 4, 5, 6}}}}},
       {}},
      {"different shape",
       [](FitsWriter& w) {
         w.Image(-32, {3, 2}).Key("OBJECT", "target").Ramp();
         w.Image(-32, {2, 2}).Key("OBJECT", "target").Pixels({9, 8, 7, 6});
       },
       "The name \"target\" is given to HDUs 2 and 3: the host reads HDU 3 for it and hides HDU 2.",
       {{"image3x2", {}}, {"image2x2", {{"target", {9, 8, 7, 6}}}}},
       {}},
      {"curve taken over",
       [](FitsWriter& w) {
         w.Image(-32, {4}).Key("OBJECT", "line").Ramp();
         w.Image(-32, {2, 2}).Key("OBJECT", "line").Pixels({5, 6, 7, 8});
       },
       "The curve \"line\" of HDU 2 is hidden: the image of HDU 3 took over its name, and the "
       "host reads HDU 3 for \"line\".",
       {{"image2x2", {{"line", {5, 6, 7, 8}}}}},
       {"line.vtr", "line.csv"}},
      {"image taken over by a curve",
       [](FitsWriter& w) {
         w.Image(-32, {2, 2}).Key("OBJECT", "line").Ramp();
         w.Image(-32, {3}).Key("OBJECT", "line").Pixels({4, 5, 6});
       },
       "The name \"line\" is given to HDUs 2 and 3: the host reads HDU 3 for it and hides HDU 2.",
       {{"image2x2", {}}, {"line", {{"line", {4, 5, 6}}}}},
       {}},
      // The scan keeps the first curve of a name and passes over the later ones.
      {"two curves",
       [](FitsWriter& w) {
         w.Image(-32, {4}).Key("OBJECT", "spec").Pixels({1, 2, 3, 4});
         w.Image(-32, {3}).Key("OBJECT", "spec").Pixels({7, 8, 9});
       },
       "The name \"spec\" is given to HDUs 2 and 3: the host reads HDU 2 for it and hides HDU 3.",
       {{"spec", {{"spec", {1, 2, 3, 4}}}}},
       {"spec-2.vtr", "spec-2.csv"}},
      {"curve named as a mesh",
       [](FitsWriter& w) {
         w.Image(-32, {2, 2}).Pixels({1, 2, 3, 4});
         w.Image(-32, {3}).Key("OBJECT", "image2x2").Pixels({7, 8, 9});
       },
       "The curve \"image2x2\" of HDU 3 is hidden: a mesh of the same name came first.",
       {{"image2x2", {{"hdu2", {1, 2, 3, 4}}}}},
       {"image2x2.csv", "image2x2-2.vtr"}},
  };
  for (const auto& c : cases) {
    // A fresh folder per case, as the cases use one file name and look for files that must not
    // exist.
    TempDir dir;
    const std::string file = dir.File("mosaic.fits");
    {
      FitsWriter writer(file);
      writer.Image(8, {});
      c.write(writer);
    }

    // The summary run exports and the JSON run does not, so the warning is shown to come from
    // reading and not from writing.
    RunResult summary = RunProbe({"--export", dir.File("out"), file});
    RunResult json = RunProbe({"--json", file});

    // A hidden HDU is a warning only: the status stays 0 and standard error stays empty.
    EXPECT_EQ(summary.status, 0) << c.label << summary.err;
    EXPECT_EQ(summary.err, "") << c.label;
    EXPECT_TRUE(HasLine(summary.out, "  warning: " + c.warning)) << c.label << summary.out;
    EXPECT_EQ(json.status, 0) << c.label;
    EXPECT_EQ(json::parse(json.out)[0]["warnings"], json::array({c.warning})) << c.label;
    for (const auto& [gridName, arrays] : c.grids) {
      // Meshes are named after their shape and so begin with \"image\". A curve bearing such a
      // name is hidden in its case, so the prefix is enough to tell the two apart here.
      const bool curve = gridName.rfind("image", 0) != 0;
      auto grid = ReadGrid(dir.File("out/mosaic/" + gridName + (curve ? ".vtr" : ".vti")));
      // Mesh grids are named after their shape; curves carry their values on points.
      vtkDataSetAttributes* data =
          curve ? static_cast<vtkDataSetAttributes*>(grid->GetPointData()) : grid->GetCellData();
      // An empty list of arrays is a check too: the mesh of a hidden image is exported, but the
      // hidden values must not be on it.
      EXPECT_EQ(data->GetNumberOfArrays(), static_cast<int>(arrays.size())) << c.label << gridName;
      for (const auto& [name, values] : arrays) {
        vtkDataArray* array = data->GetArray(name.c_str());
        ASSERT_NE(array, nullptr) << c.label << " " << name;
        ASSERT_EQ(array->GetNumberOfTuples(), static_cast<vtkIdType>(values.size())) << c.label;
        for (std::size_t i = 0; i < values.size(); ++i)
          EXPECT_EQ(array->GetComponent(static_cast<vtkIdType>(i), 0), values[i]) << c.label;
      }
    }
    // Names that the hidden HDU would have produced, with and without the number for a clash.
    for (const std::string& name : c.absent)
      EXPECT_FALSE(fs::exists(dir.File("out/mosaic/" + name))) << c.label << " " << name;
  }
}

// Records of one HDU that share a name cannot be told apart by their HDU
// numbers: the warning says how often the name recurs in which HDU, and never
// "HDUs 2 and 2".
TEST(NameUses, ANameRecurringWithinOneHduSaysSo) {
  // The log line from which NameUses learns the HDU of each curve. The test writes such lines
  // itself and needs no FITS file.
  const std::string prefix = "FITSTableReader::Publish: Adding a curve called ";
  const struct {
    std::vector<int> hdus;
    std::string warning;
  } cases[] = {
      {{2, 2},
       "The name \"T/x[0]\" is given 2 times in HDU 2: the host reads one of them for "
       "it and hides the other."},
      {{2, 3, 3},
       "The name \"T/x[0]\" is given 3 times in HDUs 2 and 3: the host reads one of "
       "them for it and hides the others."},
      {{2, 3},
       "The name \"T/x[0]\" is given to HDUs 2 and 3: the host reads HDU 3 for it and "
       "hides HDU 2."},
  };
  for (const auto& c : cases) {
    std::string log;
    avtDatabaseMetaData md;
    // One log line and one curve record for each use, in the same order, as the class is given
    // both to work from.
    for (const int hdu : c.hdus) {
      log += prefix + "T/x[0] for HDU " + std::to_string(hdu) + "\n";
      auto curve = std::make_unique<avtCurveMetaData>();
      curve->name = "T/x[0]";
      // The metadata takes over the record, so the unique_ptr lets go of it.
      md.Add(curve.release());
    }
    EXPECT_EQ(NameUses(log, md).Warnings(), std::vector<std::string>{c.warning}) << log;
  }
}

TEST(FitsprobeExport, FolderNamesDropPackingAndFitsSuffixes) {
  TempDir dir;
  const std::string plain = dir.File("plain.fits");
  FitsWriter(plain).Image(-32, {2, 2}).Ramp();
  // The copy gets a new base name, so that \"dss\" can later be claimed by a plain file as well.
  fs::rename(fixture::GzipCopy(plain), dir.File("dss.fits.gz"));
  fs::copy_file(dir.File("dss.fits.gz"), dir.File("UP.FITS.GZ"));
  {
    FitsWriter writer(dir.File("frame.fits.fz"));
    writer.Image(16, {});
    int status = 0;
    // The compression type is set on the open file before the image is created, as CFITSIO applies
    // it to images made afterwards.
    fits_set_compression_type(writer.Handle(), RICE_1, &status);
    ASSERT_EQ(status, 0);
    // A compressed image takes its pixels only in its own type.
    writer.Image(16, {2, 2});
    short pixels[] = {0, 1, 2, 3};
    fits_write_img(writer.Handle(), TSHORT, 1, 4, pixels, &status);
    ASSERT_EQ(status, 0);
  }
  // Checks the fixture itself: the keyword shows that the image is stored in tiles. If it were
  // not, the .fz case would test nothing but the suffix.
  ASSERT_NE(fixture::ReadFile(dir.File("frame.fits.fz")).find("ZIMAGE  =                    T"),
            std::string::npos);
  for (const char* name : {"old.fit", "iraf.imh", "bare", "dss.fits"})
    fs::copy_file(plain, dir.File(name));
  // The order is part of the test. The packed file comes first and gets \"dss\"; its plain twin
  // comes last and gets the number.
  const struct {
    std::string file, folder;
  } cases[] = {{"dss.fits.gz", "dss"},
               {"frame.fits.fz", "frame"},
               {"old.fit", "old"},
               {"iraf.imh", "iraf"},
               {"bare", "bare"},
               {"UP.FITS.GZ", "UP"},
               // The clash rule still holds between a packed file and its plain twin.
               {"dss.fits", "dss-2"}};
  std::vector<std::string> args = {"--export", dir.File("out")};
  for (const auto& c : cases)
    args.push_back(dir.File(c.file));

  RunResult run = RunProbe(args);

  ASSERT_EQ(run.status, 0) << run.err;
  for (const auto& c : cases)
    EXPECT_TRUE(fs::is_regular_file(dir.File("out/" + c.folder + "/image2x2.vti"))) << c.file;
}

// A report with something in each kind of field: two errors, bytes that are not text, an empty
// string beside a set flag, and numbers that need all the digits of a double.
FileReport SampleReport() {
  FileReport report;
  // The length is given because the name contains a zero byte, at which a string made from the
  // bare literal would end.
  report.file = std::string("odd\0name\xff.fits", 15);
  // The timestep is set and the block is not, so both states of an optional number are encoded.
  report.timestep = 2;
  report.metadata = std::make_unique<avtDatabaseMetaData>();
  report.metadata->Add(new avtMeshMetaData("image2x2", 1, 1, 1, 0, 2, 2, AVT_RECTILINEAR_MESH));
  auto scalar = std::make_unique<avtScalarMetaData>("M31", "image2x2", AVT_ZONECENT);
  // The flag is set although the unit's text is empty. The two say different things, and the copy
  // must keep both.
  scalar->hasUnits = true;
  report.metadata->Add(scalar.release());
  report.metadata->Add(new avtVectorMetaData("rgb", "image2x2x3", AVT_ZONECENT, 4));
  report.metadata->Add(new avtCurveMetaData());
  report.metadata->SetDatabaseComment("listing\n");
  report.warnings = {"w"};
  report.errors = {"e1", "e2"};
  report.notes = {"n"};
  report.written = {"a.vtr"};
  FileReport::Piece piece;
  piece.index = 1;
  piece.count = 3;
  // Extents are pairs of first and last node index per axis. This piece covers 2 to 3 of the third
  // axis, the second of three pieces of a whole running from 0 to 6.
  piece.extent = {0, 4, 0, 5, 2, 3};
  piece.whole = {0, 4, 0, 5, 0, 6};
  piece.frame = std::array<double, 6>{-0.5, 0.5, 1e-300, 1, 2.5, 1.0 / 3};
  piece.partition = "cube.pvtr";
  piece.layout = " GhostLevel=\"0\">\n";
  // The three forms of an entry: a whole grid with a label, one piece of a larger grid, and a
  // partitioned file that lists its pieces.
  report.grids = {{"image2x2", "a.vtr", "flux of a", std::nullopt, {}},
                  {"cube", "cube_1.vtr", "", piece, {}},
                  {"cube", "cube.pvtr", "", std::nullopt, {"cube_0.vtr", "cube_1.vtr"}}};
  return report;
}

TEST(ReportCodec, KeepsEveryFieldAndRefusesCutBytes) {
  const FileReport report = SampleReport();
  const std::string bytes = ReportCodec::Encode(report);
  const FileReport copy = ReportCodec::Decode(bytes);

  // Encoding the copy again must give the same bytes, which covers each encoded field in one
  // check. The checks after it tell which one is wrong.
  EXPECT_EQ(ReportCodec::Encode(copy), bytes);
  EXPECT_EQ(copy.file, report.file);
  EXPECT_EQ(copy.timestep, 2);
  // An unset block has to stay unset and must not turn into 0, which is a real block number.
  EXPECT_EQ(copy.block, std::nullopt);
  ASSERT_NE(copy.metadata, nullptr);
  EXPECT_TRUE(copy.metadata->GetScalars(0).hasUnits);
  EXPECT_EQ(copy.metadata->GetScalars(0).units, "");
  EXPECT_EQ(copy.metadata->GetVectors(0).varDim, 4);
  EXPECT_EQ(copy.errors, report.errors);
  ASSERT_EQ(copy.grids.size(), 3u);
  EXPECT_EQ(copy.grids[2].pieces, report.grids[2].pieces);
  EXPECT_EQ(copy.grids[0].path, "a.vtr");
  EXPECT_EQ(copy.grids[0].label, "flux of a");
  EXPECT_FALSE(copy.grids[0].piece);
  ASSERT_TRUE(copy.grids[1].piece);
  EXPECT_EQ(copy.grids[1].piece->count, 3);
  EXPECT_EQ(copy.grids[1].piece->extent, report.grids[1].piece->extent);
  EXPECT_EQ(copy.grids[1].piece->whole, report.grids[1].piece->whole);
  EXPECT_EQ(copy.grids[1].piece->partition, "cube.pvtr");
  EXPECT_EQ(copy.grids[1].piece->frame, report.grids[1].piece->frame);
  EXPECT_EQ(copy.grids[1].piece->layout, report.grids[1].piece->layout);
  // Tries every shorter length down to nothing. Each must throw and not return a report with
  // fields missing.
  for (std::size_t size = 0; size < bytes.size(); ++size)
    EXPECT_THROW(ReportCodec::Decode(bytes.substr(0, size)), std::runtime_error) << size;
  // Bytes left over after the last field are refused too, so a length that does not fit is noticed
  // in both directions.
  EXPECT_THROW(ReportCodec::Decode(bytes + "x"), std::runtime_error);
}

// A flipped byte (a count, a length, a flag, a record's kind or centering)
// gives either the documented error or bytes that Encode makes: never another
// exception, and never a record with a kind the host does not know.
TEST(ReportCodec, FlippedBytesDecodeExactlyOrFailWithTheDocumentedError) {
  const std::string bytes = ReportCodec::Encode(SampleReport());
  int refused = 0;
  // Four changes of each byte: the lowest bit, the next one, the highest bit and the whole byte. A
  // count can thus become slightly wrong or huge.
  for (size_t i = 0; i < bytes.size(); ++i)
    for (unsigned char mask : {0x01, 0x02, 0x80, 0xff}) {
      std::string flipped = bytes;
      flipped[i] = static_cast<char>(flipped[i] ^ mask);
      // Declared outside the try block, so that only the decoding is guarded and a failure in the
      // checks below is not mistaken for a refusal.
      FileReport decoded;
      try {
        decoded = ReportCodec::Decode(flipped);
      } catch (const std::runtime_error&) {
        ++refused;
        continue;
      }
      // Whatever is accepted must be a faithful reading: if a changed flag were quietly read as
      // true, encoding it again would give other bytes than those that came in.
      EXPECT_EQ(ReportCodec::Encode(decoded), flipped) << "byte " << i << " mask " << int(mask);
      if (!decoded.metadata)
        continue;
      for (int m = 0; m < decoded.metadata->GetNumMeshes(); ++m) {
        // Read into an int, so that a number outside the enumeration can be compared with its
        // first and last member.
        const int type = decoded.metadata->GetMeshes(m).meshType;
        EXPECT_TRUE(type >= AVT_RECTILINEAR_MESH && type <= AVT_UNKNOWN_MESH) << i;
      }
      for (int v = 0; v < decoded.metadata->GetNumScalars(); ++v) {
        const int centering = decoded.metadata->GetScalars(v).centering;
        EXPECT_TRUE(centering >= AVT_NODECENT && centering <= AVT_UNKNOWN_CENT) << i;
      }
    }
  // Most flips land in a count, length or flag; only text bytes decode.
  EXPECT_GT(refused, 0);
}

} // namespace

TEST(FitsprobeReadOptions, BlankNaNExportsUndefinedPixelsAsNaN) {
  TempDir dir;
  const std::string file = dir.File("blanks.fits");
  {
    FitsWriter writer(file);
    // The second pixel, given as -5, is written as undefined, for which the file uses 7. The test
    // can then tell the undefined pixel from the neighbors 1 and 2.
    writer.Image(16, {3, 1}).Key("BLANK", 7L).PixelsWithNull({1, -5, 2}, -5);
  }
  for (const std::string blank : {"nan", "-1.0"}) {
    // The option's text is part of the folder name, so the second run does not find the first
    // one's files.
    const std::string out = dir.File("out" + blank);
    RunResult run = RunProbe({"--blank", blank, "--export", out, file});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto grid = ReadGrid(out + "/blanks/image3x1.vti");
    vtkDataArray* values = grid->GetCellData()->GetArray("hdu1");
    ASSERT_NE(values, nullptr);
    // A defined pixel keeps its value under both settings.
    EXPECT_EQ(values->GetComponent(0, 0), 1.0);
    if (blank == "nan")
      EXPECT_TRUE(std::isnan(values->GetComponent(1, 0)));
    else
      EXPECT_EQ(values->GetComponent(1, 0), -1.0);
  }
  // A word that is neither NaN nor a number stops the run with status 2, the one for unusable
  // input to the tool itself.
  RunResult bad = RunProbe({"--blank", "zero", file});
  EXPECT_EQ(bad.status, 2);
}

// A HEALPix map of NSIDE 4 (192 pixels, 64 a row) on the sphere: one .vtu of
// four points per zone, its column as cell data, exported whole also when
// images are exported in pieces, and without a PNG preview.
TEST(FitsprobeHealpix, AMapExportsAsQuadrilateralsOnTheSphereWithItsValues) {
  TempDir dir;
  const std::string file = dir.File("map.fits");
  {
    FitsWriter writer(file);
    writer.Image(8, {});
    // NSIDE 4 has 12 x 4 x 4 = 192 pixels, stored as three table rows of 64. Pixel c holds c, so a
    // zone in the wrong place shows by its value.
    std::vector<double> values = fixture::Ramp(192);
    // One pixel gets a value that the map reads as undefined; with NaN asked for, zone 5 must come
    // back as NaN.
    values[5] = -1.6375e30;
    fixture::WriteTable(writer, BINARY_TBL, {{"SIGNAL", "64E", {}, values}}, 3, "MAP");
    writer.Key("PIXTYPE", "HEALPIX").Key("ORDERING", "NESTED").Key("NSIDE", 4L);
    writer.Key("COORDSYS", "C");
  }
  // The expectations do not depend on the number of pieces, as only images are split.
  for (const std::string pieces : {"1", "3"}) {
    SCOPED_TRACE("pieces " + pieces);
    const std::string out = dir.File("out" + pieces);
    RunResult run =
        RunProbe({"--tables", "read", "--coordinates", "world", "--sky-frame", "sphere", "--blank",
                  "nan", "--pieces", pieces, "--png", "--export", out, file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(HasLine(run.err, "fitsprobe: " + file +
                                     ": No PNG preview of the HEALPix map \"MAP\": its pixels "
                                     "are not rows of a grid."))
        << run.err;
    EXPECT_NE(run.out.find("mesh    MAP "), std::string::npos) << run.out;
    EXPECT_TRUE(HasLine(run.out, "  wrote " + out + "/map/MAP.vtu")) << run.out;
    vtkNew<vtkXMLUnstructuredGridReader> reader;
    reader->SetFileName((out + "/map/MAP.vtu").c_str());
    reader->Update();
    vtkUnstructuredGrid* grid = reader->GetOutput();
    ASSERT_EQ(grid->GetNumberOfCells(), 192);
    // Four points for each zone, none shared between neighbors.
    EXPECT_EQ(grid->GetNumberOfPoints(), 4 * 192);
    // The largest distance of any point from the unit sphere, gathered in one number so that one
    // check covers the 768 points.
    double largest = 0.0;
    for (vtkIdType p = 0; p < grid->GetNumberOfPoints(); ++p) {
      double xyz[3];
      grid->GetPoint(p, xyz);
      largest = std::max(largest, std::abs(std::hypot(xyz[0], xyz[1], xyz[2]) - 1.0));
    }
    EXPECT_LT(largest, 1e-12);
    vtkDataArray* values = grid->GetCellData()->GetArray("MAP/map/SIGNAL");
    ASSERT_NE(values, nullptr);
    for (vtkIdType c = 0; c < 192; ++c)
      if (c == 5)
        EXPECT_TRUE(std::isnan(values->GetComponent(c, 0)));
      else
        EXPECT_EQ(values->GetComponent(c, 0), static_cast<double>(c));
  }
}

namespace {

// World coordinates: a TAN image of 20 x 16 pixels about (lon, lat), CRPIX
// at (crpix1, crpix2), rotated by 30 degrees so that its mesh is curvilinear.
void WriteRotatedTan(FitsWriter& writer, double lon, double lat, double crpix1, double crpix2) {
  // The matrix below is a plain rotation by this angle. It turns the pixel rows against the axes
  // of the projection, so no list of X and Y coordinates can describe the nodes.
  const double angle = 30.0 * M_PI / 180.0;
  writer.Image(-32, {20, 16})
      .Key("CTYPE1", "RA---TAN")
      .Key("CTYPE2", "DEC--TAN")
      .Key("CRVAL1", lon)
      .Key("CRVAL2", lat)
      .Key("CRPIX1", crpix1)
      .Key("CRPIX2", crpix2)
      .Key("CDELT1", -0.01)
      .Key("CDELT2", 0.01)
      .Key("PC1_1", std::cos(angle))
      .Key("PC1_2", -std::sin(angle))
      .Key("PC2_1", std::sin(angle))
      .Key("PC2_2", std::cos(angle))
      .Ramp();
}

// For grids whose nodes do not lie on lines parallel to the axes. The returned pointer keeps the
// grid alive after the reader is gone.
vtkSmartPointer<vtkStructuredGrid> ReadStructured(const std::string& path) {
  EXPECT_TRUE(fs::is_regular_file(path)) << path;
  vtkNew<vtkXMLStructuredGridReader> reader;
  reader->SetFileName(path.c_str());
  reader->Update();
  return reader->GetOutput();
}

// The exported detectors of a 2 x 2 mosaic lie side by side, sharing their
// edges' nodes, and the collection points at the .vts files.
TEST(FitsprobeWorld, AMosaicExportsAsStructuredGridsThatMeetEdgeToEdge) {
  TempDir dir;
  const std::string file = dir.File("mosaic.fits");
  {
    FitsWriter writer(file);
    writer.Image(8, {});
    // A pixel's center is at a whole number in FITS, so its edges are at halves. CRPIX1 20.5 is
    // the right edge of a 20-pixel row and 0.5 the left edge. All four detectors thus have one sky
    // position at the corner where they meet.
    for (int detector = 0; detector < 4; ++detector)
      WriteRotatedTan(writer, 210.8, 54.3, 20.5 - 20.0 * (detector % 2),
                      16.5 - 16.0 * (detector / 2));
  }
  const std::string out = dir.File("out");

  RunResult run = RunProbe({"--coordinates", "world", "--export", out, file});

  ASSERT_EQ(run.status, 0) << run.err;
  // World coordinates add a column to the table, which names the frame of each mesh.
  EXPECT_TRUE(HasLine(run.out, "  KIND    NAME             MESH             DIM  UNITS  FRAME"))
      << run.out;
  EXPECT_TRUE(HasLine(run.out, "  mesh    image20x16_hdu2                   2           TAN about "
                               "equatorial (210.8, 54.3)"))
      << run.out;
  vtkSmartPointer<vtkStructuredGrid> detectors[4];
  for (int detector = 0; detector < 4; ++detector) {
    // The primary is HDU 1, so detector d is HDU d + 2. The number is in the mesh's name because
    // the detectors have equal shapes but different places.
    const std::string name = "image20x16_hdu" + std::to_string(detector + 2) + ".vts";
    detectors[detector] = ReadStructured(out + "/mosaic/" + name);
    ASSERT_EQ(detectors[detector]->GetNumberOfPoints(), 21 * 17) << name;
    EXPECT_NE(detectors[detector]->GetCellData()->GetArray(
                  ("hdu" + std::to_string(detector + 2)).c_str()),
              nullptr);
    EXPECT_NE(detectors[detector]->GetFieldData()->GetArray("SkyReference"), nullptr);
    EXPECT_NE(fixture::ReadFile(out + "/mosaic_0.vtm").find("file=\"mosaic/" + name + "\""),
              std::string::npos);
  }
  // Nodes are stored row by row, 21 in a row of 20 pixels, so node (i, j) is number i + 21 j.
  auto point = [&](int detector, int i, int j) {
    std::array<double, 3> p;
    detectors[detector]->GetPoint(i + 21 * j, p.data());
    return p;
  };
  // Left and right, below and above: the same nodes seen from both sides.
  for (int j = 0; j <= 16; ++j)
    for (int row = 0; row < 2; ++row)
      for (int axis = 0; axis < 2; ++axis)
        EXPECT_NEAR(point(2 * row, 20, j)[axis], point(2 * row + 1, 0, j)[axis], 1e-6);
  // Detector 2 lies above detector 0 and 3 above 1: the top row of nodes, 16, of the lower one
  // must coincide with row 0 of the upper.
  for (int i = 0; i <= 20; ++i)
    for (int column = 0; column < 2; ++column)
      for (int axis = 0; axis < 2; ++axis)
        EXPECT_NEAR(point(column, i, 16)[axis], point(2 + column, i, 0)[axis], 1e-6);
  // No overlap: across the join a row of nodes goes on the way it went.
  for (int j = 0; j <= 16; ++j) {
    // The last step inside the left detector and the first inside the right one. Their dot product
    // is positive when they point the same way; with overlapping images the second would lead
    // back.
    const auto a = point(0, 19, j), b = point(0, 20, j), c = point(1, 1, j);
    EXPECT_GT((b[0] - a[0]) * (c[0] - b[0]) + (b[1] - a[1]) * (c[1] - b[1]), 0.0) << j;
  }
}

// A field at (150, 30) of square pixels, its cube axis a radio velocity or a
// wavelength sampled evenly in frequency.
void WriteSkyField(FitsWriter& writer, const std::string& projection, const std::vector<long>& axes,
                   double pixelDegrees, bool wavelength, double velocityStep) {
  // The reference pixel is the middle of the image: for 50 pixels it is 25.5, the edge between
  // pixels 25 and 26. The first step is negative, since right ascension grows toward the left of a
  // sky image.
  writer.Image(-32, axes)
      .Key("CTYPE1", "RA---" + projection)
      .Key("CTYPE2", "DEC--" + projection)
      .Key("CRVAL1", 150.0)
      .Key("CRVAL2", 30.0)
      .Key("CRPIX1", axes[0] / 2.0 + 0.5)
      .Key("CRPIX2", axes[1] / 2.0 + 0.5)
      .Key("CDELT1", -pixelDegrees)
      .Key("CDELT2", pixelDegrees);
  // The ending F2W says that the axis gives wavelengths but is sampled evenly in frequency, so its
  // planes are not evenly spaced. The velocity axis is linear and falls when its step is negative.
  if (axes.size() == 3)
    writer.Key("CTYPE3", wavelength ? "WAVE-F2W" : "VRAD")
        .Key("CUNIT3", wavelength ? "m" : "m/s")
        .Key("CRVAL3", wavelength ? 1e-6 : 1500.0)
        .Key("CRPIX3", 1.0)
        .Key("CDELT3", wavelength ? 1e-7 : velocityStep);
  writer.Ramp();
}

// An evenly spaced world mesh is exported as image data with the same cells,
// values and field data as the plug-in gives; any other keeps its kind.
TEST(FitsprobeWorld, EvenlySpacedMeshesExportAsImageDataAndOthersAsBefore) {
  // The expected extension tells the outcome of the placement rule. A projection whose nodes lie
  // on the tangent plane's grid is even without any tolerance; the SIN cube becomes even only when
  // 0.05 pixels are allowed, and a field of 20 degrees is too curved for that.
  const struct {
    const char* label;
    std::string projection;
    std::vector<long> axes;
    double pixelDegrees;
    bool wavelength;
    double velocityStep;
    const char* placement;
    const char* extension;
  } cases[] = {
      {"small SIN cube within 0.05 pixels", "SIN", {50, 50, 8}, 0.01, false, 500, "0.05", ".vti"},
      {"small SIN cube, exact", "SIN", {50, 50, 8}, 0.01, false, 500, "exact", ".vts"},
      {"20-degree SIN field", "SIN", {40, 40}, 0.5, false, 500, "0.05", ".vts"},
      {"TAN cube, linear axes", "TAN", {20, 16, 6}, 0.01, false, 500, "exact", ".vti"},
      // ParaView 5.11 volume-renders no image data whose axis falls.
      {"TAN cube, falling velocities", "TAN", {20, 16, 6}, 0.01, false, -500, "exact", ".vtr"},
      {"TAN cube over wavelengths", "TAN", {20, 16, 6}, 0.01, true, 500, "0.05", ".vtr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string file = dir.File("field.fits");
    {
      FitsWriter writer(file);
      WriteSkyField(writer, c.projection, c.axes, c.pixelDegrees, c.wavelength, c.velocityStep);
    }
    const std::string out = dir.File("out");

    const std::string log = dir.File("debug.log");
    // The debug log is written so that the test can count how often the placement was checked.
    RunResult run = RunProbe({"--coordinates", "world", "--placement", c.placement, "--debug", log,
                              "--export", out, file});

    ASSERT_EQ(run.status, 0) << run.err;
    // The file's frame is looked for without the check, which maps a plane of nodes.
    const std::string text = fixture::ReadFile(log);
    std::size_t checks = 0;
    for (std::size_t at = text.find("placement: "); at != std::string::npos;
         at = text.find("placement: ", at + 1))
      ++checks;
    // A setting of \"exact\" needs no check. With a tolerance one check per image is right, and a
    // second would mean that the search for the file's frame had run it as well.
    EXPECT_EQ(checks, std::string(c.placement) == "exact" ? 0u : 1u) << text;
    // Rebuilds the mesh's name from its axes, as in image50x50x8_hdu1.
    std::string mesh = "image" + std::to_string(c.axes[0]);
    for (size_t a = 1; a < c.axes.size(); ++a)
      mesh += "x" + std::to_string(c.axes[a]);
    mesh += "_hdu1";
    const std::string path = out + "/field/" + mesh + c.extension;
    ASSERT_TRUE(fs::is_regular_file(path)) << FilesUnder(out).size();
    EXPECT_NE(fixture::ReadFile(out + "/field_0.vtm").find("file=\"field/" + mesh + c.extension),
              std::string::npos);
    DBOptionsAttributes options;
    options.SetString("Coordinates", "World");
    // The host's option is spelled with a capital, while the tool's argument is in lower case.
    options.SetString("Placement", std::string(c.placement) == "exact" ? "Exact" : c.placement);
    HostView host(file, options);
    // Read without a downcast, as the plug-in's own mesh may be rectilinear or curvilinear.
    vtkSmartPointer<vtkDataSet> expected = host.AnyMesh(mesh);
    ASSERT_NE(expected, nullptr);
    vtkSmartPointer<vtkDataArray> values = host.Var("hdu1");
    vtkSmartPointer<vtkDataSet> got;
    // The file is read as the kind it claims to be. ReadGrid would turn the .vti into a float
    // grid, and its rounding would exceed the tolerance used below.
    if (std::string(c.extension) == ".vti") {
      vtkNew<vtkXMLImageDataReader> xml;
      xml->SetFileName(path.c_str());
      xml->Update();
      got = xml->GetOutput();
    } else if (std::string(c.extension) == ".vtr") {
      got = ReadGrid(path);
    } else {
      got = ReadStructured(path);
    }
    ASSERT_EQ(got->GetNumberOfPoints(), expected->GetNumberOfPoints());
    ASSERT_EQ(got->GetNumberOfCells(), expected->GetNumberOfCells());
    // Every node where the plug-in puts it, to the rounding of origin + index x spacing.
    for (vtkIdType p = 0; p < got->GetNumberOfPoints(); ++p) {
      double a[3], e[3];
      got->GetPoint(p, a);
      expected->GetPoint(p, e);
      // The tolerance grows with the coordinate, as rounding does, and the 1 keeps it from
      // vanishing near zero.
      for (int axis = 0; axis < 3; ++axis)
        ASSERT_NEAR(a[axis], e[axis], 1e-12 * (1 + std::abs(e[axis]))) << p << " " << axis;
    }
    ExpectSameValues(values, got->GetCellData()->GetArray("hdu1"), c.label);
    // The host's field data, and the export's TimeValue.
    vtkFieldData* want = expected->GetFieldData();
    // The export adds one field array of its own to those that the plug-in gives.
    ASSERT_EQ(got->GetFieldData()->GetNumberOfArrays(), want->GetNumberOfArrays() + 1);
    EXPECT_NE(got->GetFieldData()->GetArray("TimeValue"), nullptr);
    for (int i = 0; i < want->GetNumberOfArrays(); ++i)
      EXPECT_NE(got->GetFieldData()->GetAbstractArray(want->GetAbstractArray(i)->GetName()),
                nullptr)
          << want->GetAbstractArray(i)->GetName();
    vtkDataArray* error = got->GetFieldData()->GetArray("PlacementError");
    // With a tolerance the error made is recorded on the grid whatever its file type; with an
    // exact placement there is none to record.
    EXPECT_EQ(error != nullptr, std::string(c.placement) != "exact");
    if (error) {
      EXPECT_LE(error->GetComponent(0, 0), 0.05);
      EXPECT_EQ(error->GetComponent(0, 0), want->GetArray("PlacementError")->GetComponent(0, 0));
    }
  }
}

// Without --sky-reference the first file's first celestial HDU sets the frame
// of every file, on every rank; an HDU that keeps pixels warns in its file.
TEST(FitsprobeWorld, EveryFileAndRankShareTheFirstFilesFrame) {
  TempDir dir;
  const std::string first = dir.File("first.fits"), second = dir.File("second.fits");
  {
    FitsWriter writer(first);
    WriteRotatedTan(writer, 150.0, 2.2, 10.5, 8.5);
  }
  {
    FitsWriter writer(second);
    WriteRotatedTan(writer, 150.5, 2.0, 10.5, 8.5);
    // The matrix has the determinant 1 x 1 - 2 x 0.5 = 0 and cannot be inverted, so this image has
    // no usable sky position and stays in pixels.
    writer.Image(-32, {4, 4})
        .Key("CTYPE1", "RA---TAN")
        .Key("CTYPE2", "DEC--TAN")
        .Key("PC1_1", 1.0)
        .Key("PC1_2", 2.0)
        .Key("PC2_1", 0.5)
        .Key("PC2_2", 1.0)
        .Ramp();
  }
  // The label has enough digits to bring the number back exactly, and 2.2 has no exact form in
  // binary.
  const std::string frame = "West, TAN about equatorial (150, 2.2000000000000002)";
  // One plain process and two ranks: the first file's frame must also reach a rank that did not
  // read that file.
  for (int ranks : {0, 2}) {
    SCOPED_TRACE(ranks);
    RunResult run = RunProbe({"--coordinates", "world", "--json", first, second}, ranks);
    ASSERT_EQ(run.status, 0) << run.err;
    const json reports = json::parse(run.out);
    ASSERT_EQ(reports.size(), 2u);
    for (const json& report : reports) {
      const json& mesh = report["meshes"][0];
      EXPECT_EQ(mesh["name"], "image20x16_hdu1");
      EXPECT_EQ(mesh["frame"]["type"], "curvilinear");
      EXPECT_EQ(mesh["frame"]["axes"][0], json({{"label", frame}, {"units", "deg"}}));
    }
    EXPECT_EQ(reports[0]["warnings"], json::array());
    EXPECT_EQ(reports[1]["warnings"],
              json::array({"HDU 2 of " + second +
                           " keeps pixel coordinates: its PC or CD matrix is singular."}));
    // A mesh in pixel coordinates has no \"frame\" key at all. Comparing the whole object shows
    // that.
    EXPECT_EQ(reports[1]["meshes"][1], json::parse(R"({"name": "image4x4",
        "spatialDimension": 2, "topologicalDimension": 2})"));
  }
}

// An FK5 first file hands its reference on as the (ICRS) option: its own HDU
// and a galactic file's are converted into that frame, as their records say.
TEST(FitsprobeWorld, FilesOfOtherSystemsConvertIntoTheFirstFilesFrame) {
  TempDir dir;
  const std::string first = dir.File("fk5.fits"), second = dir.File("galactic.fits");
  {
    FitsWriter writer(first);
    WriteRotatedTan(writer, 150.0, 2.2, 10.5, 8.5);
    // The system is named after the shared header was written, so the two files differ from the
    // plain fixture in as little as possible.
    writer.Key("RADESYS", "FK5");
  }
  {
    FitsWriter writer(second);
    // Galactic (236.8, 42.1) is close to the place (150, 2.2) of the first file, so its conversion
    // lands near the same reference point.
    WriteRotatedTan(writer, 236.8, 42.1, 10.5, 8.5);
    writer.Key("CTYPE1", "GLON-TAN").Key("CTYPE2", "GLAT-TAN");
  }
  RunResult run = RunProbe({"--coordinates", "world", "--json", first, second});
  ASSERT_EQ(run.status, 0) << run.err;
  const json reports = json::parse(run.out);
  ASSERT_EQ(reports.size(), 2u);
  const char* systems[] = {"equatorial FK5 2000", "galactic"};
  for (size_t f = 0; f < 2; ++f) {
    EXPECT_EQ(reports[f]["warnings"], json::array());
    const json& frame = reports[f]["meshes"][0]["frame"];
    // The full label keeps all digits of the reference and the summary shortens them to 2.2. Both
    // end with the system that the file was converted from.
    EXPECT_EQ(frame["axes"][0]["label"],
              std::string("West, TAN about equatorial (150, 2.2000000000000002), from ") +
                  systems[f]);
    EXPECT_EQ(frame["summary"], std::string("TAN about equatorial (150, 2.2), from ") + systems[f]);
  }
}

// A curve in world coordinates keeps index and value first in its table and
// adds each sample's world coordinate under its axis's name; its grid's X
// holds the same numbers.
TEST(FitsprobeWorld, ACurveTableGainsItsWorldCoordinates) {
  TempDir dir;
  const std::string file = dir.File("spectrum.fits");
  FitsWriter(file)
      .Image(-32, {4})
      .Key("OBJECT", "line")
      .Key("CTYPE1", "WAVE")
      .Key("CUNIT1", "Angstrom")
      .Key("CRVAL1", 6500.0)
      .Key("CRPIX1", 1.0)
      .Key("CDELT1", 2.5)
      .Ramp();
  const std::string out = dir.File("out");
  RunResult run = RunProbe({"--coordinates", "world", "--export", out, file});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto grid = ReadGrid(out + "/spectrum/line.vtr");
  // One X value per sample and not per edge, as a curve's values sit on its points.
  ASSERT_EQ(grid->GetXCoordinates()->GetNumberOfTuples(), 4);
  std::istringstream table(fixture::ReadFile(out + "/spectrum/line.csv"));
  std::string line;
  std::getline(table, line);
  // The heading gives the axis's name with the unit it was converted to: the file has angstroms
  // and the table micrometers.
  EXPECT_EQ(line, "index,value,WAVE [um]");
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(std::getline(table, line));
    int index = -1;
    float value = -1.0f;
    double wave = 0.0;
    // The three columns are read back as numbers. A count below 3 means that a column is missing
    // or does not parse.
    ASSERT_EQ(std::sscanf(line.c_str(), "%d,%f,%lf", &index, &value, &wave), 3) << line;
    EXPECT_EQ(index, i);
    EXPECT_EQ(value, static_cast<float>(i));
    // Every digit of the grid's X, and 6500 + 2.5 i Angstrom.
    EXPECT_EQ(wave, grid->GetXCoordinates()->GetComponent(i, 0));
    EXPECT_NEAR(wave, 0.65 + 0.00025 * i, 1e-12);
  }
}

// A reference longitude of -10 or 370 is the meridian 350 or 10: the first
// file's frame, handed on as the option, is taken by every file, and the
// reference pixel's corner lies at the frame's origin.
TEST(FitsprobeWorld, AReferenceLongitudeOutside0To360SetsTheFrameOfEveryFile) {
  // Whole turns are added or taken off until the longitude lies from 0 up to 360: -370 becomes
  // 350, and 720 becomes 0 and not 360.
  const struct {
    double crval1;
    const char* frame;
  } cases[] = {
      {-10.0, "(350, 30)"}, {370.0, "(10, 30)"}, {-370.0, "(350, 30)"}, {720.0, "(0, 30)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.crval1);
    TempDir dir;
    const std::string first = dir.File("first.fits"), second = dir.File("second.fits");
    // Counted up after each use, so the first file is at 60000 and the second at 60001. Without
    // increasing times the run would warn, and standard error and the warnings are expected to be
    // empty.
    double mjd = 60000.0;
    for (const std::string& path : {first, second}) {
      FitsWriter writer(path);
      WriteRotatedTan(writer, c.crval1, 30.0, 10.5, 8.5);
      writer.Key("MJD-OBS", mjd++);
    }
    const std::string out = dir.File("out");

    RunResult run = RunProbe({"--coordinates", "world", "--json", "--export", out, first, second});

    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const json reports = json::parse(run.out);
    ASSERT_EQ(reports.size(), 2u);
    for (const json& report : reports) {
      EXPECT_EQ(report["warnings"], json::array());
      EXPECT_EQ(report["meshes"][0]["frame"]["axes"][0]["label"],
                std::string("West, TAN about equatorial ") + c.frame);
    }
    for (const char* stem : {"first", "second"}) {
      auto grid = ReadStructured(out + "/" + stem + "/image20x16_hdu1.vts");
      ASSERT_EQ(grid->GetNumberOfPoints(), 21 * 17);
      double origin[3];
      // The reference pixel (10.5, 8.5) is an edge on both axes, which is node 10 in a row and row
      // 8 of the nodes. The frame has its origin there.
      grid->GetPoint(10 + 21 * 8, origin);
      EXPECT_NEAR(origin[0], 0.0, 1e-9) << stem;
      EXPECT_NEAR(origin[1], 0.0, 1e-9) << stem;
    }
  }
}

// AIPS writes the primary of "UV data in tables" as an image of 777777701 x 0
// pixels (real VLA files have it): it has no pixel to read or place, so in
// both coordinates its mesh is exported alone, and its tables are read.
TEST(FitsprobeExport, AnAipsUvPrimaryExportsItsMeshAloneAndItsTables) {
  TempDir dir;
  const std::string file = dir.File("uv.fits");
  {
    FitsWriter writer(file);
    // Written with one column and no rows, so there is no data to write. The large width is
    // patched in afterwards, and since any width times zero is zero the file stays consistent.
    writer.Image(-32, {1, 0})
        .Key("CTYPE1", "RA---SIN")
        .Key("CTYPE2", "DEC--SIN")
        .Key("CRVAL1", 10.0)
        .Key("CRVAL2", 20.0)
        .Key("CDELT1", -0.001)
        .Key("CDELT2", 0.001);
    fixture::WriteTable(writer, BINARY_TBL, {{"FLUX", "1E", {}, {1, 2, 3}}}, 3, "UV");
  }
  const std::string bytes = fixture::ReadFile(file);
  // Twenty characters and the closing zero. A FITS card has its number right-justified in the 20
  // columns after the keyword and the equals sign.
  char field[21];
  std::snprintf(field, sizeof field, "%20d", 777777701);
  // The first match is in the primary's header, at the start of the file. Ten characters of
  // keyword and equals sign are skipped to reach the value.
  fixture::Patch(file, static_cast<long long>(bytes.find("NAXIS1  = ")) + 10, field);

  for (const char* coordinates : {"pixel", "world"}) {
    SCOPED_TRACE(coordinates);
    const std::string out = dir.File(std::string("out-") + coordinates);
    RunResult run =
        RunProbe({"--coordinates", coordinates, "--tables", "read", "--export", out, file});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "fitsprobe: " + file + ": \"hdu1\" has no pixels; exported its mesh only.\n");
    EXPECT_TRUE(HasLine(run.out, "  mesh    image777777701x0                    2")) << run.out;
    auto mesh = ReadGrid(out + "/uv/image777777701x0.vti");
    EXPECT_EQ(mesh->GetCellData()->GetNumberOfArrays(), 0);
    // The mesh without pixels must be stored small. A node for each of the 777777701 columns would
    // take gigabytes for an image that shows nothing.
    EXPECT_LE(mesh->GetNumberOfPoints(), 2);
    // The index counts samples from 0 and the row column counts table rows from 1, as FITS does.
    EXPECT_EQ(fixture::ReadFile(out + "/uv/UV_FLUX.csv"), "index,value,row\n0,1,1\n1,2,2\n2,3,3\n");
  }
}

// The child of a multi-block that the .vtm names so, or null.
vtkDataObject* Named(vtkMultiBlockDataSet* blocks, const std::string& name) {
  // A null `blocks` gives null, so calls can be nested: the result of a failed downcast or lookup
  // goes in and nothing is dereferenced. The metadata is tested for before use, as a child need
  // not have a name.
  for (unsigned i = 0; blocks && i < blocks->GetNumberOfBlocks(); ++i)
    if (blocks->HasMetaData(i) && blocks->GetMetaData(i)->Has(vtkCompositeDataSet::NAME()) &&
        blocks->GetMetaData(i)->Get(vtkCompositeDataSet::NAME()) == name)
      return blocks->GetBlock(i);
  return nullptr;
}

std::vector<std::string> BlockNames(vtkMultiBlockDataSet* blocks) {
  // Names in the order of the children, for tests where the order counts too. A null group gives
  // an empty list; each child has to carry a name.
  std::vector<std::string> names;
  for (unsigned i = 0; blocks && i < blocks->GetNumberOfBlocks(); ++i)
    names.push_back(blocks->GetMetaData(i)->Get(vtkCompositeDataSet::NAME()));
  return names;
}

vtkSmartPointer<vtkMultiBlockDataSet> ReadMultiBlock(const std::string& path) {
  EXPECT_TRUE(fs::is_regular_file(path)) << path;
  vtkNew<vtkXMLMultiBlockDataReader> reader;
  reader->SetFileName(path.c_str());
  reader->Update();
  // Null when the file holds something else or could not be read, which the callers check.
  return vtkMultiBlockDataSet::SafeDownCast(reader->GetOutputDataObject(0));
}

// A grid's TimeValue field, NaN without one.
double TimeValueOf(vtkDataObject* data) {
  vtkDataArray* time = data ? data->GetFieldData()->GetArray("TimeValue") : nullptr;
  // A missing field becomes NaN, and since NaN is near no number a check against an expected time
  // then fails by itself.
  return time && time->GetNumberOfTuples() == 1 ? time->GetComponent(0, 0)
                                                : std::numeric_limits<double>::quiet_NaN();
}

// The position of a coordinate among a grid's nodes, in node indices.
double NodePosition(vtkDataArray* nodes, double at) {
  // Finds the interval that contains the coordinate and interpolates in it. With nodes 0, 10 and
  // 20 the coordinate 15 gives 1.5. Smaller and larger end are taken per interval, so falling axes
  // work too.
  for (vtkIdType i = 0; i + 1 < nodes->GetNumberOfTuples(); ++i) {
    const double a = nodes->GetComponent(i, 0), b = nodes->GetComponent(i + 1, 0);
    if (at >= std::min(a, b) && at <= std::max(a, b))
      return static_cast<double>(i) + (at - a) / (b - a);
  }
  // Outside the nodes: a value that no position inside can have, as those start at 0.
  return -1.0;
}

// The sample in world coordinates: its images and its catalog in one sky
// block, the catalog's points on the star field's stars, the curves apart,
// and every grid at the sample's observation time.
TEST(FitsprobeSample, TheWorldExportPutsEveryImageOnOneSkyAndTheCatalogOnItsStars) {
  TempDir dir;
  const std::string out = dir.File("out");
  RunResult run = RunProbe({"--coordinates", "world", "--tables", "read", "--spectral-scale",
                            "auto", "--export", out, SAMPLE_PATH});
  ASSERT_EQ(run.status, 0) << run.err;
  // Nothing keeps pixels, and the sample has its time.
  EXPECT_EQ(run.out.find("warning"), std::string::npos) << run.out;
  // The sample was observed at 3:12 on day 60472 of the Modified Julian Date, which is 192 of 1440
  // minutes, or 0.1333 of a day.
  const double observed = 60472.0 + (3 * 60 + 12) / 1440.0;

  const auto top = ReadMultiBlock(out + "/sample_0.vtm");
  ASSERT_NE(top, nullptr);
  // Both groups are always asked for here, but nothing may remain in the second: an image listed
  // there would be one without a place on the sky.
  EXPECT_EQ(BlockNames(top), (std::vector<std::string>{"Sky", "Pixels"}));
  auto* sky = vtkMultiBlockDataSet::SafeDownCast(Named(top, "Sky"));
  auto* pixels = vtkMultiBlockDataSet::SafeDownCast(Named(top, "Pixels"));
  ASSERT_NE(sky, nullptr);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(pixels->GetNumberOfBlocks(), 0u);
  EXPECT_EQ(BlockNames(sky), (std::vector<std::string>{"image256x256_hdu2", "image240x160x3_hdu3",
                                                       "image64x64x16_hdu5", "STARS"}));
  // Each mesh is a group with one child per block of the database, and the sample has a single
  // block. Any other number of children gives null and fails the check after it.
  auto leaf = [&](const std::string& name) {
    auto* block = vtkMultiBlockDataSet::SafeDownCast(Named(sky, name));
    return block && block->GetNumberOfBlocks() == 1 ? vtkDataSet::SafeDownCast(block->GetBlock(0))
                                                    : nullptr;
  };
  const std::map<std::string, std::string> images = {{"image256x256_hdu2", "Star field"},
                                                     {"image240x160x3_hdu3", "Nebula"},
                                                     {"image64x64x16_hdu5", "hdu5"}};
  for (const auto& [mesh, var] : images) {
    vtkDataSet* grid = leaf(mesh);
    ASSERT_NE(grid, nullptr) << mesh;
    EXPECT_NE(grid->GetCellData()->GetArray(var.c_str()), nullptr) << mesh;
    EXPECT_NE(grid->GetFieldData()->GetArray("SkyReference"), nullptr) << mesh;
    EXPECT_NEAR(TimeValueOf(grid), observed, 1e-8) << mesh;
  }
  // An evenly spaced mesh comes as image data.
  vtkSmartPointer<vtkRectilinearGrid> field =
      vtkRectilinearGrid::SafeDownCast(leaf("image256x256_hdu2"));
  if (auto* image = vtkImageData::SafeDownCast(leaf("image256x256_hdu2")))
    field = GridOfImage(*image);
  auto* stars = vtkPolyData::SafeDownCast(leaf("STARS"));
  ASSERT_NE(field, nullptr);
  ASSERT_NE(stars, nullptr);
  EXPECT_NEAR(TimeValueOf(stars), observed, 1e-8);
  // Bounds come as smallest and largest value for X, Y and Z in turn.
  double fieldBounds[6], nebulaBounds[6], cubeBounds[6];
  field->GetBounds(fieldBounds);
  leaf("image240x160x3_hdu3")->GetBounds(nebulaBounds);
  leaf("image64x64x16_hdu5")->GetBounds(cubeBounds);
  // The nebula east of the field (smaller X), the cube over the galaxy at
  // pixel (170, 80) of the field, 0.0005 degrees a pixel from its middle.
  EXPECT_LT(nebulaBounds[1], fieldBounds[0]);
  // The middle of 256 pixels counted from 0 is 127.5, so the galaxy lies 42.5 pixels from it in X,
  // 0.02125 degrees, and -47.5 pixels in Y, -0.02375 degrees.
  EXPECT_NEAR((cubeBounds[0] + cubeBounds[1]) / 2, (170 - 127.5) * 0.0005, 1e-6);
  EXPECT_NEAR((cubeBounds[2] + cubeBounds[3]) / 2, (80 - 127.5) * 0.0005, 1e-6);
  EXPECT_GT(cubeBounds[5] - cubeBounds[4], 0.0);

  // Each catalog point at its star's pixel position, and on its star.
  vtkDataArray* columnX = stars->GetPointData()->GetArray("STARS/sky/X");
  vtkDataArray* columnY = stars->GetPointData()->GetArray("STARS/sky/Y");
  vtkDataArray* flux = stars->GetPointData()->GetArray("STARS/sky/FLUX");
  vtkDataArray* sky2d = field->GetCellData()->GetArray("Star field");
  // Checked together and fatally, since the loop uses the four arrays without looking again.
  ASSERT_TRUE(columnX && columnY && flux && sky2d);
  ASSERT_EQ(stars->GetNumberOfPoints(), 260);
  int bright = 0;
  for (vtkIdType p = 0; p < stars->GetNumberOfPoints(); ++p) {
    double point[3];
    stars->GetPoint(p, point);
    // Nodes are pixel edges: the catalog's 0-based X lies X + 0.5 nodes in.
    // Stars are drawn up to 256 pixels out, the image ends at 255.5.
    const double i = NodePosition(field->GetXCoordinates(), point[0]);
    const double j = NodePosition(field->GetYCoordinates(), point[1]);
    const double expectedI = columnX->GetComponent(p, 0) + 0.5;
    const double expectedJ = columnY->GetComponent(p, 0) + 0.5;
    // Such a star is drawn partly beyond the last edge, so its point has to be found outside the
    // grid on at least one axis.
    if (expectedI > 256 || expectedJ > 256) {
      EXPECT_TRUE(i < 0 || j < 0) << p;
      continue;
    }
    EXPECT_NEAR(i, expectedI, 1e-3) << p;
    EXPECT_NEAR(j, expectedJ, 1e-3) << p;
    // Faint stars do not rise clearly above the noise, so they are checked for position only.
    if (flux->GetComponent(p, 0) < 5000 || i < 0 || j < 0)
      continue;
    // A bright star stands far above the sky's 1000 +- 8 and its slope.
    ++bright;
    // Cutting off the fraction of a node position gives the pixel that contains it; the cells are
    // stored row by row, 256 in each.
    const vtkIdType cell = static_cast<vtkIdType>(j) * 256 + static_cast<vtkIdType>(i);
    EXPECT_GT(sky2d->GetComponent(cell, 0), 1100.0) << p;
  }
  // Makes sure that the check on brightness ran for a fair number of stars.
  EXPECT_GT(bright, 10);

  // Curves have no place on the sky, so they are in a collection file of their own.
  const auto curves = ReadMultiBlock(out + "/sample_curves_0.vtm");
  EXPECT_EQ(BlockNames(curves),
            (std::vector<std::string>{"Spectrum", "STARS/X", "STARS/Y", "STARS/FLUX"}));
  // Sixteen characters are the heading and its newline.
  EXPECT_EQ(fixture::ReadFile(out + "/sample/STARS_X.csv").substr(0, 16), "index,value,row\n");
}

// On the sphere an all-sky Mollweide map and its catalog export with the sky:
// every node on the unit sphere or, without a sky position, at the centre,
// and exactly the zones that touch such a node hidden in the file.
TEST(FitsprobeWorld, AnAllSkyMapAndItsCatalogExportOnTheSphere) {
  TempDir dir;
  const std::string file = dir.File("all-sky.fits"), out = dir.File("out");
  // Longitude and latitude in degrees. A point beside one pole and one exactly on the other are
  // included, where a wrong order of angles or axes shows best.
  const double rows[][2] = {{0.0, 0.0}, {180.0, -89.0}, {90.0, 45.0}, {300.0, 90.0}};
  {
    FitsWriter writer(file);
    // 36 x 18 pixels of 9 degrees span 324 x 162 degrees, the size of the whole Mollweide ellipse,
    // so the image's corners lie outside the sky.
    writer.Image(-32, {36, 18})
        .Key("CTYPE1", "GLON-MOL")
        .Key("CTYPE2", "GLAT-MOL")
        .Key("CRVAL1", 0.0)
        .Key("CRVAL2", 0.0)
        .Key("CRPIX1", 18.5)
        .Key("CRPIX2", 9.5)
        .Key("CDELT1", -9.0)
        .Key("CDELT2", 9.0)
        .Ramp();
    fixture::ColumnSpec lon{"GLON", "1D", {}, {}}, lat{"GLAT", "1D", {}, {}};
    // The rows are turned into two columns, as the table writer takes its data by column.
    for (const auto& row : rows) {
      lon.written.push_back(row[0]);
      lat.written.push_back(row[1]);
    }
    fixture::WriteTable(writer, BINARY_TBL, {lon, lat}, 4, "STARS");
  }
  RunResult run = RunProbe({"--coordinates", "world", "--sky-frame", "sphere", "--tables", "read",
                            "--export", out, file});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("warning"), std::string::npos) << run.out;
  EXPECT_TRUE(HasLine(run.out, "  mesh    image36x18_hdu1                   3           "
                               "Sphere, galactic; radius 1"))
      << run.out;

  const auto top = ReadMultiBlock(out + "/all-sky_0.vtm");
  ASSERT_NE(top, nullptr);
  auto* sky = vtkMultiBlockDataSet::SafeDownCast(Named(top, "Sky"));
  ASSERT_NE(sky, nullptr);
  EXPECT_EQ(BlockNames(sky), (std::vector<std::string>{"image36x18_hdu1", "STARS"}));
  const auto map = ReadStructured(out + "/all-sky/image36x18_hdu1.vts");
  // One node more than pixels on each axis.
  ASSERT_EQ(map->GetNumberOfPoints(), 37 * 19);
  auto* projection =
      vtkStringArray::SafeDownCast(map->GetFieldData()->GetAbstractArray("SkyProjection"));
  ASSERT_NE(projection, nullptr);
  EXPECT_EQ(projection->GetValue(0), "Sphere");
  auto* ghosts = vtkUnsignedCharArray::SafeDownCast(
      map->GetCellData()->GetArray(vtkDataSetAttributes::GhostArrayName()));
  ASSERT_NE(ghosts, nullptr);
  int hidden = 0;
  // The cell number is split into column and row, and its four corners are looked up among the
  // nodes, of which a row has 37.
  for (vtkIdType cell = 0; cell < map->GetNumberOfCells(); ++cell) {
    const vtkIdType i = cell % 36, j = cell / 36;
    bool centre = false;
    for (const vtkIdType node :
         {j * 37 + i, j * 37 + i + 1, (j + 1) * 37 + i, (j + 1) * 37 + i + 1}) {
      double p[3];
      map->GetPoint(node, p);
      const double radius = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
      // A node without a position is put exactly at the origin, so the comparison with 0 is exact,
      // while the others may miss the sphere by rounding.
      EXPECT_TRUE(radius == 0.0 || std::abs(radius - 1.0) < 1e-12) << node << ": " << radius;
      centre = centre || radius == 0.0;
    }
    // Required in both directions: a zone touching the centre must be hidden and no other may be.
    // One drawn with a corner at the centre would appear as a spike through the sphere.
    EXPECT_EQ(ghosts->GetValue(cell), centre ? vtkDataSetAttributes::HIDDENCELL : 0) << cell;
    hidden += centre ? 1 : 0;
  }
  // The corners outside the ellipse (a fifth of the map) and the zones on its edge.
  EXPECT_GT(hidden, 36 * 18 / 5);
  EXPECT_LT(hidden, 36 * 18 / 3);
  EXPECT_TRUE(HasLine(run.out, "  mesh    STARS                             3           "
                               "Sphere, galactic; radius 1"))
      << run.out;

  vtkNew<vtkXMLPolyDataReader> reader;
  reader->SetFileName((out + "/all-sky/STARS.vtp").c_str());
  reader->Update();
  vtkPolyData* stars = reader->GetOutput();
  ASSERT_EQ(stars->GetNumberOfPoints(), 4);
  for (vtkIdType r = 0; r < 4; ++r) {
    double p[3];
    stars->GetPoint(r, p);
    const double l = rows[r][0] * M_PI / 180.0, b = rows[r][1] * M_PI / 180.0;
    // The usual way from angles to a point on the unit sphere: (90, 45) gives (0, 0.7071, 0.7071).
    const double expected[3] = {std::cos(b) * std::cos(l), std::cos(b) * std::sin(l), std::sin(b)};
    for (int a = 0; a < 3; ++a)
      EXPECT_NEAR(p[a], expected[a], 1e-12) << "row " << r;
  }
}

// --array-name: one array name on every image's grid, each block keeping its
// variable's name; on a pixel mesh that several images share, only one can.
TEST(FitsprobeNames, OneArrayNameForEveryImageReadsBackOnEveryBlock) {
  TempDir dir;
  const std::string mosaic = dir.File("mosaic.fits");
  {
    FitsWriter writer(mosaic);
    writer.Image(8, {});
    for (int detector = 0; detector < 4; ++detector)
      WriteRotatedTan(writer, 210.8, 54.3, 20.5 - 20.0 * (detector % 2),
                      16.5 - 16.0 * (detector / 2));
  }
  const std::string out = dir.File("out");
  RunResult run =
      RunProbe({"--coordinates", "world", "--array-name", "flux", "--export", out, mosaic});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto top = ReadMultiBlock(out + "/mosaic_0.vtm");
  auto* sky = vtkMultiBlockDataSet::SafeDownCast(Named(top, "Sky"));
  ASSERT_NE(sky, nullptr);
  ASSERT_EQ(sky->GetNumberOfBlocks(), 4u);
  // Opened in pixel coordinates, which is enough: only the values are compared, and they do not
  // depend on where the nodes lie.
  HostView host(mosaic);
  for (unsigned d = 0; d < 4; ++d) {
    const std::string var = "hdu" + std::to_string(d + 2);
    auto* block = vtkMultiBlockDataSet::SafeDownCast(sky->GetBlock(d));
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->GetNumberOfBlocks(), 1u);
    // With one array name for all images the block's name is what still tells which HDU it is.
    EXPECT_EQ(block->GetMetaData(0u)->Get(vtkCompositeDataSet::NAME()), var);
    auto* grid = vtkDataSet::SafeDownCast(block->GetBlock(0));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->GetCellData()->GetNumberOfArrays(), 1);
    ExpectSameValues(host.Var(var), grid->GetCellData()->GetArray("flux"), var);
  }

  // Pixel meshes: the variable of the name itself keeps it, the others theirs.
  const std::string shared = dir.File("shared.fits");
  FitsWriter(shared)
      .Image(-32, {3, 2})
      .Key("OBJECT", "a")
      .Ramp()
      .Image(-32, {3, 2})
      .Key("OBJECT", "b")
      .Pixels({6, 5, 4, 3, 2, 1});
  // Maps the requested array name to the variable that keeps its own. For \"flux\" the first image
  // takes the name and b stays b; for \"b\" the image of that name has it already, so a is left as
  // it is.
  for (const auto& [name, kept] : std::map<std::string, std::string>{{"flux", "b"}, {"b", "a"}}) {
    const std::string pixelOut = dir.File("pixels-" + name);
    run = RunProbe({"--array-name", name, "--export", pixelOut, shared});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string named = name == "flux" ? "a" : "b";
    EXPECT_TRUE(HasLine(run.out, "  warning: The mesh \"image3x2\" holds several images: \"" +
                                     kept + "\" keeps its name, as \"" + named + "\" is \"" + name +
                                     "\" there."))
        << run.out;
    const auto grid = ReadMesh(pixelOut + "/shared/image3x2");
    HostView sharedHost(shared);
    ExpectSameValues(sharedHost.Var(named), grid->GetCellData()->GetArray(name.c_str()), name);
    ExpectSameValues(sharedHost.Var(kept), grid->GetCellData()->GetArray(kept.c_str()), kept);
    const auto blocks = ReadMultiBlock(pixelOut + "/shared_0.vtm");
    auto* block = vtkMultiBlockDataSet::SafeDownCast(Named(blocks, "image3x2"));
    ASSERT_NE(block, nullptr);
    // The block is named after the variable that carries the requested array name.
    EXPECT_EQ(block->GetMetaData(0u)->Get(vtkCompositeDataSet::NAME()), named);
  }
}

// The timesteps of a .pvd are the observation times, from the first HDU that
// has one, the same in every grid's TimeValue on every rank.
TEST(FitsprobeCollection, TimestepsAreTheObservationTimesInMjd) {
  TempDir dir;
  // Headers and the date expected from them. 2024-06-11 is day 60472, noon adds 0.5, and the
  // quarter second adds about 2.9 x 10^-6. That is well above the tolerance of 10^-8, so losing
  // the fraction would fail.
  const std::vector<std::pair<std::vector<std::pair<std::string, std::string>>, double>> headers = {
      {{{"MJD-OBS", "60472.13"}}, 60472.13},
      {{{"DATE-OBS", "2024-06-11T12:00:00.25"}}, 60472.5 + 0.25 / 86400},
      {{{"DATE-OBS", "2024-06-12"}}, 60473.0},
      {{{"DATE-BEG", "2024-06-12T06:00:00"}}, 60473.25}};
  std::vector<std::string> files;
  for (std::size_t t = 0; t < headers.size(); ++t) {
    files.push_back(dir.File("night" + std::to_string(t) + ".fits"));
    FitsWriter writer(files.back());
    // The time is in the second HDU: the first has none.
    writer.Image(8, {}).Image(-32, {3, 2});
    // The Modified Julian Date is a number in the header and the dates are strings, so the text in
    // the table is converted for the one keyword.
    for (const auto& [keyword, value] : headers[t].first)
      if (keyword == "MJD-OBS")
        writer.Key(keyword, std::stod(value));
      else
        writer.Key(keyword, value);
    writer.Ramp();
  }
  // The times come from different files, so with two ranks they have to be brought together before
  // the .pvd is written.
  for (int ranks : {0, 2}) {
    SCOPED_TRACE(ranks);
    const std::string out = dir.File("out" + std::to_string(ranks));
    RunResult run = RunProbe(Concat({"--export", out, "--name", "night"}, files), ranks);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("warning"), std::string::npos) << run.out;
    vtkNew<vtkXMLDataParser> parser;
    parser->SetFileName((out + "/night.pvd").c_str());
    ASSERT_EQ(parser->Parse(), 1);
    vtkXMLDataElement* collection =
        parser->GetRootElement()->FindNestedElementWithName("Collection");
    ASSERT_EQ(collection->GetNumberOfNestedElements(), 4);
    for (int t = 0; t < 4; ++t) {
      const double expected = headers[static_cast<std::size_t>(t)].second;
      EXPECT_NEAR(std::stod(collection->GetNestedElement(t)->GetAttribute("timestep")), expected,
                  1e-8)
          << t;
      // The time in the grid's own field must match the one in the collection, so a grid opened
      // alone has the same time.
      const auto grid = ReadMesh(out + "/night" + std::to_string(t) + "/image3x2");
      EXPECT_NEAR(TimeValueOf(grid), expected, 1e-8) << t;
    }
  }
}

// Missing and decreasing times keep the list's order, with warnings; a value
// that is no time is passed over, with its own.
TEST(FitsprobeCollection, MissingAndDecreasingTimesWarnAndKeepTheListsOrder) {
  TempDir dir;
  const std::vector<std::string> files = {dir.File("a.fits"), dir.File("b.fits"),
                                          dir.File("c.fits")};
  // The times are 60001, none and 60000.5. The missing one falls back to its index 1, which is
  // less than 60001, so the sequence falls at timestep 1 and the indices replace the times of all
  // three.
  FitsWriter(files[0]).Image(-32, {3, 2}).Key("MJD-OBS", 60001.0).Ramp();
  // The 30th of February has the form of a date but does not exist, so it must be refused and not
  // rolled over to March.
  FitsWriter(files[1]).Image(-32, {3, 2}).Key("DATE-OBS", "2024-02-30").Ramp();
  FitsWriter(files[2]).Image(-32, {3, 2}).Key("MJD-OBS", 60000.5).Ramp();
  const std::string out = dir.File("out");
  RunResult run = RunProbe(Concat({"--export", out, "--name", "n"}, files));
  ASSERT_EQ(run.status, 0) << run.err;
  for (const std::string& warning :
       {"HDU 1 of " + files[1] +
            ": DATE-OBS = '2024-02-30' is not a time as the FITS time conventions write it; "
            "passed over.",
        "Timestep 1 (" + files[1] +
            ") has no observation time (no HDU has MJD-OBS, DATE-OBS, MJD-BEG or DATE-BEG): its "
            "time is its index, 1.",
        "The times do not increase in list order: timestep 1 (" + files[1] +
            ") is at its index, 1, after timestep 0 (" + files[0] +
            ") at MJD 60001. The timesteps keep the list's order, with their indices as times."})
    EXPECT_TRUE(HasLine(run.out, "  warning: " + warning)) << run.out;
  const std::string pvd = fixture::ReadFile(out + "/n.pvd");
  for (int t = 0; t < 3; ++t) {
    EXPECT_NE(pvd.find("<DataSet timestep=\"" + std::to_string(t) + "\" part=\"0\" file=\"n_" +
                       std::to_string(t) + ".vtm\"/>"),
              std::string::npos)
        << pvd;
    // The files are a, b and c, so the letter follows from t. The grids carry the index as their
    // time, the same as the collection.
    EXPECT_EQ(TimeValueOf(ReadMesh(out + "/" + std::string(1, char('a' + t)) + "/image3x2")), t);
  }
}

} // namespace

namespace {
// A grid exported whole, and the same grid read through VTK's parallel reader
// of its partitioned file: one dataset over all the pieces.
vtkSmartPointer<vtkDataSet> ReadWhole(const std::string& path) {
  EXPECT_TRUE(fs::is_regular_file(path)) << path;
  // Held as the common base class, since the six readers differ only in their type. An extension
  // not in the list leaves it null, and the result is null too.
  vtkSmartPointer<vtkXMLReader> reader;
  const std::string extension = fs::path(path).extension().string();
  if (extension == ".vtr")
    reader = vtkSmartPointer<vtkXMLRectilinearGridReader>::New();
  else if (extension == ".vts")
    reader = vtkSmartPointer<vtkXMLStructuredGridReader>::New();
  else if (extension == ".pvtr")
    reader = vtkSmartPointer<vtkXMLPRectilinearGridReader>::New();
  else if (extension == ".pvts")
    reader = vtkSmartPointer<vtkXMLPStructuredGridReader>::New();
  else if (extension == ".vti")
    reader = vtkSmartPointer<vtkXMLImageDataReader>::New();
  else if (extension == ".pvti")
    reader = vtkSmartPointer<vtkXMLPImageDataReader>::New();
  if (!reader)
    return nullptr;
  reader->SetFileName(path.c_str());
  reader->Update();
  // The output is taken as a general data object because the base class does not know what kind of
  // grid its subclass makes.
  return vtkDataSet::SafeDownCast(reader->GetOutputDataObject(0));
}

void ExpectSameGrid(vtkDataSet* expected, vtkDataSet* actual, const std::string& what) {
  ASSERT_NE(expected, nullptr) << what;
  ASSERT_NE(actual, nullptr) << what;
  // Fatal, because the branches below cast `actual` to the type found for `expected` without
  // checking the result.
  ASSERT_EQ(actual->GetDataObjectType(), expected->GetDataObjectType()) << what;
  // Three kinds are told apart by downcast; what is neither a rectilinear grid nor an image is
  // taken to be a structured grid.
  if (auto* grid = vtkRectilinearGrid::SafeDownCast(expected)) {
    ExpectSameGeometry(grid, vtkRectilinearGrid::SafeDownCast(actual), what);
  } else if (auto* image = vtkImageData::SafeDownCast(expected)) {
    auto* back = vtkImageData::SafeDownCast(actual);
    int expectedNodes[3], actualNodes[3];
    image->GetDimensions(expectedNodes);
    back->GetDimensions(actualNodes);
    EXPECT_EQ(std::vector<int>(actualNodes, actualNodes + 3),
              std::vector<int>(expectedNodes, expectedNodes + 3))
        << what;
    // The first node, wherever the extent starts, and the steps.
    double expectedFirst[3], actualFirst[3];
    image->GetPoint(0, expectedFirst);
    back->GetPoint(0, actualFirst);
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(actualFirst[a], expectedFirst[a]) << what << " axis " << a;
      EXPECT_EQ(back->GetSpacing()[a], image->GetSpacing()[a]) << what << " axis " << a;
    }
  } else {
    int expectedNodes[3], actualNodes[3];
    vtkStructuredGrid::SafeDownCast(expected)->GetDimensions(expectedNodes);
    vtkStructuredGrid::SafeDownCast(actual)->GetDimensions(actualNodes);
    EXPECT_EQ(std::vector<int>(actualNodes, actualNodes + 3),
              std::vector<int>(expectedNodes, expectedNodes + 3))
        << what;
    ExpectSameValues(vtkStructuredGrid::SafeDownCast(expected)->GetPoints()->GetData(),
                     vtkStructuredGrid::SafeDownCast(actual)->GetPoints()->GetData(),
                     what + " points");
  }
  // Counts first and then each array by name, so neither a lost nor an added array passes and
  // their order does not matter.
  ASSERT_EQ(actual->GetCellData()->GetNumberOfArrays(),
            expected->GetCellData()->GetNumberOfArrays())
      << what;
  for (int i = 0; i < expected->GetCellData()->GetNumberOfArrays(); ++i) {
    vtkDataArray* values = expected->GetCellData()->GetArray(i);
    ExpectSameValues(values, actual->GetCellData()->GetArray(values->GetName()),
                     what + " " + values->GetName());
  }
  // The whole's field data (its time, its block factors) comes back too.
  for (int i = 0; i < expected->GetFieldData()->GetNumberOfArrays(); ++i) {
    vtkAbstractArray* any = expected->GetFieldData()->GetAbstractArray(i);
    vtkAbstractArray* back = actual->GetFieldData()->GetAbstractArray(any->GetName());
    ASSERT_NE(back, nullptr) << what << " field " << any->GetName();
    ASSERT_EQ(back->GetNumberOfValues(), any->GetNumberOfValues()) << what << any->GetName();
    // Numeric fields are compared number by number. What is left, such as string arrays, is
    // compared through its text below.
    if (vtkDataArray::SafeDownCast(any)) {
      ExpectSameValues(vtkDataArray::SafeDownCast(any), vtkDataArray::SafeDownCast(back),
                       what + " field " + any->GetName());
      continue;
    }
    for (vtkIdType v = 0; v < any->GetNumberOfValues(); ++v)
      EXPECT_EQ(back->GetVariantValue(v).ToString(), any->GetVariantValue(v).ToString())
          << what << " field " << any->GetName() << " value " << v;
  }
}

std::vector<std::string> PieceFilesOf(const std::string& folder, const std::string& stem) {
  std::vector<std::string> pieces;
  // The pieces are numbered from 0 without gaps, so the first number with no file in any of the
  // three formats ends the list. A missing piece in the middle therefore shows as a count that is
  // too small.
  for (int k = 0;; ++k) {
    const std::string vtr = folder + "/" + stem + "_" + std::to_string(k) + ".vtr";
    const std::string vts = folder + "/" + stem + "_" + std::to_string(k) + ".vts";
    const std::string vti = folder + "/" + stem + "_" + std::to_string(k) + ".vti";
    if (fs::exists(vtr))
      pieces.push_back(vtr);
    else if (fs::exists(vts))
      pieces.push_back(vts);
    else if (fs::exists(vti))
      pieces.push_back(vti);
    else
      return pieces;
  }
}
} // namespace

// Every image exported in pieces reads back, through VTK's parallel XML
// readers of its partitioned file, as the image exported whole; an image of
// fewer planes (rows of a plane) than pieces has one piece a plane, and curves
// and catalogs are exported whole, once.
TEST(FitsprobePieces, APartitionedExportReadsBackAsTheSingleExport) {
  TempDir dir;
  WriteMixed(dir.File("mixed.fits"));
  {
    FitsWriter writer(dir.File("tan.fits"));
    WriteRotatedTan(writer, 150.0, 2.0, 10.5, 8.5);
  }
  FitsWriter(dir.File("cube.fits")).Image(-32, {3, 4, 5}).Ramp();
  // 160 bytes a row, 192 a plane, and 24 bytes in all.
  FitsWriter(dir.File("sizes.fits"))
      .Image(-32, {40, 30})
      .Ramp()
      .Image(-32, {8, 6, 10})
      .Ramp()
      .Image(-32, {3, 2})
      .Ramp();
  // The slowest axis is split: planes of a cube, rows of a flat or color image. Two rows asked for
  // in three pieces give two, four planes give three, and five planes asked for in eight give
  // five.
  const struct {
    std::string label;
    std::string file;
    std::vector<std::string> args;
    // Each mesh's file stem, partitioned extension and piece count.
    std::vector<std::tuple<std::string, std::string, int>> meshes;
  } cases[] = {
      {"pixels, planes of two rows",
       "mixed.fits",
       {"--pieces", "3"},
       {{"image3x2", ".pvti", 2}, {"image4x2x3", ".pvti", 2}, {"image2x3x4", ".pvti", 3}}},
      {"more pieces than planes", "cube.fits", {"--pieces", "8"}, {{"image3x4x5", ".pvti", 5}}},
      // The far edge blocks are shorter: rectilinear, whole or in pieces.
      {"blocked",
       "cube.fits",
       {"--pieces", "2", "--resolution", "2"},
       {{"image3x4x5", ".pvtr", 2}}},
      // 1000 bytes: six rows, five planes, and the small image whole.
      {"auto",
       "sizes.fits",
       {"--pieces", "auto", "--largest-array", "0.001"},
       {{"image40x30", ".pvti", 5}, {"image8x6x10", ".pvti", 2}}},
      {"curvilinear world",
       "tan.fits",
       {"--pieces", "3", "--coordinates", "world"},
       {{"image20x16_hdu1", ".pvts", 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string file = dir.File(c.file);
    const std::string stem = fs::path(c.file).stem().string();
    // The options come as pairs of name and value. The reference run gets the same ones without
    // --pieces, so that blocking and coordinates agree.
    std::vector<std::string> wholeArgs;
    for (std::size_t i = 0; i < c.args.size(); i += 2)
      if (c.args[i] != "--pieces")
        wholeArgs.insert(wholeArgs.end(), {c.args[i], c.args[i + 1]});
    const std::string single = dir.File("single"), pieced = dir.File("pieced");
    RunResult whole = RunProbe(Concat(Concat({"--export", single}, wholeArgs), {file}));
    RunResult run = RunProbe(Concat(Concat({"--export", pieced}, c.args), {file}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(run.status, 0) << run.err;

    for (const auto& [mesh, extension, count] : c.meshes) {
      const std::string folder = pieced + "/" + stem;
      // Drops the dot and the p: \".pvti\" becomes \".vti\", the extension of the whole file and
      // of a piece.
      const std::string wholeExtension = "." + extension.substr(2);
      EXPECT_EQ(PieceFilesOf(folder, mesh).size(), static_cast<std::size_t>(count)) << mesh;
      // The whole grid must not be written beside its pieces.
      EXPECT_FALSE(fs::exists(folder + "/" + mesh + wholeExtension)) << mesh;
      EXPECT_TRUE(HasLine(run.out, "  wrote " + folder + "/" + mesh + extension)) << run.out;
      ExpectSameGrid(ReadWhole(single + "/" + stem + "/" + mesh + wholeExtension),
                     ReadWhole(folder + "/" + mesh + extension), mesh);
    }
    // What is not an image is exported as it always is.
    for (const std::string& other : FilesUnder(single + "/" + stem)) {
      bool image = false;
      for (const auto& mesh : c.meshes)
        image = image || other.rfind(std::get<0>(mesh) + ".", 0) == 0;
      if (!image) {
        EXPECT_EQ(fixture::ReadFile(pieced + "/" + stem + "/" + other),
                  fixture::ReadFile(single + "/" + stem + "/" + other))
            << other;
      }
    }
    // The collection holds each image's pieces as one multi-piece block (VTK
    // reads no partitioned file inside a multi-block).
    vtkNew<vtkXMLMultiBlockDataReader> collection;
    collection->SetFileName((pieced + "/" + stem + "_0.vtm").c_str());
    collection->Update();
    auto* blocks = vtkMultiBlockDataSet::SafeDownCast(collection->GetOutput());
    ASSERT_NE(blocks, nullptr);
    for (const auto& mesh : c.meshes) {
      // In world coordinates the grids of the sky are one group down.
      vtkDataObject* named = Named(blocks, std::get<0>(mesh));
      if (!named)
        named = Named(vtkMultiBlockDataSet::SafeDownCast(Named(blocks, "Sky")), std::get<0>(mesh));
      auto* block = vtkMultiBlockDataSet::SafeDownCast(named);
      ASSERT_NE(block, nullptr) << std::get<0>(mesh);
      auto* pieces = vtkMultiPieceDataSet::SafeDownCast(block->GetBlock(0));
      ASSERT_NE(pieces, nullptr) << std::get<0>(mesh);
      ASSERT_EQ(pieces->GetNumberOfPieces(), static_cast<unsigned>(std::get<2>(mesh)));
      // The reference for the number of cells, read from the export in one file.
      vtkSmartPointer<vtkDataSet> whole = ReadWhole(single + "/" + stem + "/" + std::get<0>(mesh) +
                                                    "." + std::get<1>(mesh).substr(2));
      // Summed over the pieces and compared with the whole: together with the comparison above it
      // shows that no plane is missing or counted twice.
      vtkIdType cells = 0;
      for (unsigned k = 0; k < pieces->GetNumberOfPieces(); ++k) {
        vtkDataSet* piece = pieces->GetPiece(k);
        ASSERT_NE(piece, nullptr) << k;
        // What the collection refers to must be the numbered files in their order, piece k of the
        // block being file k.
        ExpectSameGrid(ReadWhole(PieceFilesOf(pieced + "/" + stem, std::get<0>(mesh))[k]), piece,
                       std::get<0>(mesh) + " piece in .vtm");
        cells += piece->GetNumberOfCells();
      }
      EXPECT_EQ(cells, whole->GetNumberOfCells()) << std::get<0>(mesh);
    }
    // The cases use the same two folders, so both are removed before the next one.
    fs::remove_all(single);
    fs::remove_all(pieced);
  }
}

// Under mpirun the pieces of one image are dealt to the ranks; what is printed
// and written is what one process gives.
TEST(FitsprobeRanks, ThreeRanksExportPiecesAsOneProcessDoes) {
  TempDir dir;
  WriteMixed(dir.File("mixed.fits"));
  FitsWriter(dir.File("cube.fits")).Image(-32, {3, 4, 5}).Ramp();
  // The sample, the mixed file and the cube give images of different depths, so the ranks do not
  // all get the same share.
  const std::vector<std::string> args = {
      "--header",           "--png",         "--pieces",  "3",
      "--export",           dir.File("out"), SAMPLE_PATH, dir.File("mixed.fits"),
      dir.File("cube.fits")};
  RunResult serial = RunProbe(args);
  fs::rename(dir.File("out"), dir.File("serial"));
  RunResult ranks = RunProbe(args, 3);
  EXPECT_EQ(serial.status, 0) << serial.err;
  EXPECT_EQ(ranks.status, 0) << ranks.err;
  EXPECT_EQ(ranks.out, serial.out);
  EXPECT_EQ(ToolLines(ranks.err), ToolLines(serial.err));
  ExpectSameTrees(dir.File("serial"), dir.File("out"));
  // Shows that the image was really split; two equal exports without pieces would pass the
  // comparisons above as well.
  EXPECT_TRUE(fs::exists(dir.File("out/cube/image3x4x5_2.vti")));

  RunResult json = RunProbe(Concat({"--json"}, args), 3);
  RunResult serialJson = RunProbe(Concat({"--json"}, args));
  EXPECT_EQ(json.out, serialJson.out);
  fs::remove_all(dir.File("out"));
  fs::remove_all(dir.File("serial"));

  // auto: the ranks size the images of their own files and share the counts.
  const std::vector<std::string> sized = {"--pieces",
                                          "auto",
                                          "--largest-array",
                                          "0.002",
                                          "--export",
                                          dir.File("out"),
                                          SAMPLE_PATH,
                                          dir.File("cube.fits"),
                                          dir.File("mixed.fits")};
  serial = RunProbe(sized);
  fs::rename(dir.File("out"), dir.File("serial"));
  ranks = RunProbe(sized, 3);
  EXPECT_EQ(serial.status, 0) << serial.err;
  EXPECT_EQ(ranks.status, 0) << ranks.err;
  EXPECT_EQ(ranks.out, serial.out);
  ExpectSameTrees(dir.File("serial"), dir.File("out"));
  // A plane of 64 x 64 floats takes 16384 bytes, more than the 2000 allowed, and a piece has at
  // least one plane. The 16 planes thus give pieces 0 to 15.
  EXPECT_TRUE(fs::exists(dir.File("out/sample/image64x64x16_15.vti")));
}

// The summary tells what each blocked image reads as: the host's own mesh,
// zones and the factors in its field data; a full read tells nothing.
TEST(FitsprobeSummary, ShowsTheShapeEachBlockedImageReadsAs) {
  TempDir dir;
  WriteMixed(dir.File("mixed.fits"));
  FitsWriter(dir.File("plane.fits")).Image(-32, {40, 30}).Ramp();
  const std::vector<std::string> mixed = {"image3x2", "image4x2x3", "image2x3x4"};
  // `args` go to the tool, and the two texts after it set the same choice as read options of the
  // host.
  const struct {
    std::string file;
    std::vector<std::string> meshes;
    std::vector<std::string> args;
    std::string resolution;
    std::string largest;
  } cases[] = {
      {"mixed.fits", mixed, {"--resolution", "2"}, "2", "1024"},
      {"mixed.fits", mixed, {"--resolution", "1,2,3"}, "1,2,3", "1024"},
      {"mixed.fits", mixed, {}, "Full", "1024"},
      // 4800 bytes into 1000: blocks of 3 x 3.
      {"plane.fits",
       {"image40x30"},
       {"--resolution", "fit", "--largest-array", "0.001"},
       "Fit",
       "0.001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resolution);
    const std::string file = dir.File(c.file);
    RunResult run = RunProbe(Concat(c.args, {file}));
    ASSERT_EQ(run.status, 0) << run.err;
    HostView host(file, {{"Resolution", c.resolution}, {"Largest array (MB)", c.largest}});
    for (const std::string& mesh : c.meshes) {
      auto grid = host.Mesh(mesh);
      ASSERT_NE(grid, nullptr) << mesh;
      auto* factors =
          vtkIntArray::SafeDownCast(grid->GetFieldData()->GetAbstractArray("BlockFactors"));
      // The line must be printed exactly when the host's mesh has block factors, so the full read
      // checks that nothing is said.
      const bool line = run.out.find("  " + mesh + " read as ") != std::string::npos;
      EXPECT_EQ(line, factors != nullptr) << mesh << "\n" << run.out;
      if (!factors)
        continue;
      int nodes[3];
      grid->GetDimensions(nodes);
      // Zones are one fewer than nodes. For 40 x 30 pixels in blocks of 3 x 3 this gives \"14 x 10
      // blocks of 3 x 3 pixels\", or 560 bytes; blocks of 2 x 2 would need 1200, more than the
      // 1000 allowed.
      std::string blocks, pixels;
      for (vtkIdType a = 0; a < factors->GetNumberOfValues(); ++a) {
        blocks += (a > 0 ? " x " : "") + std::to_string(nodes[a] - 1);
        pixels += (a > 0 ? " x " : "") + std::to_string(factors->GetValue(a));
      }
      EXPECT_TRUE(
          HasLine(run.out, "  " + mesh + " read as " + blocks + " blocks of " + pixels + " pixels"))
          << run.out;
    }
  }
}

// Pieces that do not lie on one lattice, or hold different arrays, make no
// partitioned file: a reader would put them in the wrong places.
TEST(PartitionWriter, RefusesPiecesThatDisagree) {
  TempDir dir;
  // Builds the record of one of two pieces that lie on top of each other along the third axis.
  // Origin and layout are left open, as these are what the cases vary.
  const auto piece = [&](int index, double originX, const std::string& layout) {
    FileReport::Piece p;
    p.index = index;
    p.count = 2;
    p.extent = {0, 4, 0, 3, index, index + 1};
    p.whole = {0, 4, 0, 3, 0, 2};
    p.frame = std::array<double, 6>{originX, 0, 0, 1, 1, 1};
    p.partition = dir.File("cube.pvti");
    p.layout = layout;
    return FileReport::Grid{"cube", dir.File("cube_" + std::to_string(index) + ".vti"), "", p, {}};
  };
  const std::string layout = " GhostLevel=\"0\">\n";
  // The first case gives the pieces in reverse order. An origin that differs by 10^-13 is rounding
  // and accepted, while one that differs by a whole step is not.
  const struct {
    std::string label;
    std::vector<FileReport::Grid> pieces;
    bool written;
  } cases[] = {
      {"alike", {piece(1, 0.5, layout), piece(0, 0.5, layout)}, true},
      {"within rounding", {piece(0, 0.5, layout), piece(1, 0.5 + 1e-13, layout)}, true},
      {"another origin", {piece(0, 0.5, layout), piece(1, 1.5, layout)}, false},
      {"other arrays",
       {piece(0, 0.5, layout), piece(1, 0.5, layout + "    <PCellData>\n    </PCellData>\n")},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Removes what the case before wrote, so that a file found afterwards comes from this one.
    fs::remove(dir.File("cube.pvti"));
    if (!c.written) {
      // The refusal has to come before the file is made, so nothing may be left under its name.
      EXPECT_THROW(PartitionWriter::Write(c.pieces), std::runtime_error);
      EXPECT_FALSE(fs::exists(dir.File("cube.pvti")));
      continue;
    }
    // The names come back in the order of their piece numbers and without the order in which they
    // were given.
    EXPECT_EQ(PartitionWriter::Write(c.pieces),
              (std::vector<std::string>{dir.File("cube_0.vti"), dir.File("cube_1.vti")}));
    const std::string text = fixture::ReadFile(dir.File("cube.pvti"));
    // Piece 0's frame, whatever order the pieces came in.
    EXPECT_NE(text.find("<PImageData WholeExtent=\"0 4 0 3 0 2\" Origin=\"0.5 0 0\" Spacing=\"1 "
                        "1 1\" GhostLevel=\"0\">"),
              std::string::npos)
        << text;
    // The sources are written as bare file names, so the folder can be moved as a whole, and piece
    // 0 stands before piece 1.
    EXPECT_LT(text.find("Extent=\"0 4 0 3 0 1\" Source=\"cube_0.vti\""),
              text.find("Extent=\"0 4 0 3 1 2\" Source=\"cube_1.vti\""))
        << text;
  }
}

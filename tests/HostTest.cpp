// The stand-in host framework: what readers and the tests rely on it to do.
#include "FitsFixture.h"

#include <CommonDatabasePluginInfo.h>
#include <DBOptionsAttributes.h>
#include <DatabaseException.h>
#include <DatabasePluginLoader.h>
#include <DebugStream.h>
#include <InvalidFilesException.h>
#include <InvalidVariableException.h>
#include <avtCallback.h>
#include <avtDatabaseMetaData.h>
#include <avtGenericDatabase.h>
#include <avtSTSDFileFormat.h>
#include <avtSTSDFileFormatInterface.h>
#include <vtkTolmarUtility.h>

#include <gtest/gtest.h>
#include <vtkDataArray.h>
#include <vtkRectilinearGrid.h>
#include <vtkType.h>

#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Ordered by level, so index i holds level i + 1. The loops below depend on that when they compare
// GetLevel() with i + 1 or write i + 1 to the stream.
DebugStream* const allLevels[] = {&debug1_real, &debug2_real, &debug3_real, &debug4_real,
                                  &debug5_real};

// Switches one level on into its own buffer, and off again before the buffer dies.
class Capture {
public:
  // The buffer can be handed over here because text is a member and is therefore already built
  // when the constructor body runs.
  explicit Capture(DebugStream& stream) : stream(stream) { stream.Attach(text.rdbuf()); }
  // The body of a destructor runs before the members are destroyed, so the stream lets go of the
  // buffer while text still exists.
  ~Capture() { stream.Close(); }
  std::string Text() const { return text.str(); }

private:
  std::ostringstream text;
  DebugStream& stream;
};

// Every test starts and ends with the debug log off, as the host does.
class DebugStreams : public ::testing::Test {
protected:
  // The streams are global objects, so a level left on by one test would still be on in the next.
  // TearDown also runs when a failed ASSERT has left the test body early.
  void SetUp() override { DebugStream::CloseAll(); }
  void TearDown() override { DebugStream::CloseAll(); }
};

TEST_F(DebugStreams, EveryLevelIsOffWithBadBitUntilSwitchedOn) {
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i + 1);
    DebugStream& stream = *allLevels[i];
    EXPECT_EQ(stream.GetLevel(), i + 1);
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_TRUE(stream.bad());
    // A set badbit makes the stream's bool conversion false, which lets calling code test a level
    // before it formats anything.
    EXPECT_FALSE(stream);
    // Insertions into a stream with badbit set do nothing, so logging to a level that is off must
    // be harmless for text, numbers and std::endl alike.
    stream << "dropped " << 1 << std::endl;
  }
}

TEST_F(DebugStreams, AttachWritesExactlyIntoTheBufferUntilClosed) {
  std::ostringstream buffer;
  debug4_real.Attach(buffer.rdbuf());
  EXPECT_TRUE(debug4_real);
  EXPECT_TRUE(debug4_real.IsOpen());
  debug4_real << "avtFITSFileFormat::Initialize: " << 3 << " HDUs" << std::endl;
  // Attaching one level must not switch on its neighbour.
  EXPECT_FALSE(debug3_real);

  debug4_real.Close();
  EXPECT_FALSE(debug4_real);
  EXPECT_TRUE(debug4_real.bad());
  // This text has to vanish. The exact comparison below would show it if Close left the buffer
  // connected.
  debug4_real << "after close" << std::endl;
  EXPECT_EQ(buffer.str(), "avtFITSFileFormat::Initialize: 3 HDUs\n");
}

TEST_F(DebugStreams, OpenWritesIntoAFileAndRefusesAnUnwritablePath) {
  fixture::TempDir dir;
  const std::string path = dir.File("debug.log");
  ASSERT_TRUE(debug2_real.Open(path));
  debug2_real << "first" << std::endl;
  // Reopening truncates.
  ASSERT_TRUE(debug2_real.Open(path));
  debug2_real << "second" << std::endl;
  debug2_real.Close();
  // Had the second Open appended, the file would hold "first\nsecond\n".
  EXPECT_EQ(fixture::ReadFile(path), "second\n");

  // The directory "missing" does not exist, so the file cannot be created. The stream must then be
  // off, just as if it had never been opened.
  EXPECT_FALSE(debug2_real.Open(dir.File("missing/debug.log")));
  EXPECT_FALSE(debug2_real);
}

TEST_F(DebugStreams, OpenAllSharesOneFileAmongTheLowerLevels) {
  fixture::TempDir dir;
  const std::string path = dir.File("all.log");
  ASSERT_TRUE(DebugStream::OpenAll(path, 3));
  // The levels write out of numeric order on purpose. The file must keep the order of the calls,
  // which shows that the three levels share one write position; separate handles opened on the
  // same path would overwrite each other from the start.
  debug3_real << "three" << std::endl;
  debug1_real << "one" << std::endl;
  debug2_real << "two" << std::endl;
  EXPECT_FALSE(debug4_real);
  EXPECT_FALSE(debug5_real);
  DebugStream::CloseAll();
  for (DebugStream* stream : allLevels)
    EXPECT_FALSE(*stream);
  EXPECT_EQ(fixture::ReadFile(path), "three\none\ntwo\n");
}

TEST_F(DebugStreams, AttachAllSwitchesOnlyTheLevelsAsked) {
  std::ostringstream buffer;
  DebugStream::AttachAll(buffer.rdbuf(), 4);
  // All five levels are written to, but only levels 1 to 4 are attached. The buffer therefore ends
  // as "1234" and the 5 is dropped.
  for (int i = 0; i < 5; ++i)
    *allLevels[i] << i + 1;
  EXPECT_FALSE(debug5_real);
  DebugStream::CloseAll();
  EXPECT_EQ(buffer.str(), "1234");
}

// One row of the table: make builds the exception inside the loop, while the captures are active,
// and type serves both as the stamp given to SetType and as part of the expected log line.
struct ExceptionCase {
  const char* type;
  std::function<std::unique_ptr<TolmarException>()> make;
  const char* message;
};

// Adds nothing to the fixture; it gives these tests a suite name of their own while keeping the
// closing of all levels before and after each one.
class ExceptionLog : public DebugStreams {};

TEST_F(ExceptionLog, StampedExceptionLogsOneExactLineToLevelOne) {
  const ExceptionCase cases[] = {
      {"InvalidFilesException",
       [] { return std::make_unique<InvalidFilesException>("/data/m31.fits"); },
       "Unable to open file \"/data/m31.fits\"."},
      {"InvalidVariableException",
       [] { return std::make_unique<InvalidVariableException>("image3x3"); },
       "Invalid variable \"image3x3\"."},
      {"DatabaseException",
       [] { return std::make_unique<DatabaseException>("Cannot build a database."); },
       "Cannot build a database."},
  };
  for (const ExceptionCase& c : cases) {
    SCOPED_TRACE(c.type);
    // The captures are made anew for each case, so Text() holds that case's output alone and can
    // be compared whole.
    Capture level1(debug1_real);
    Capture level4(debug4_real);
    std::unique_ptr<TolmarException> e = c.make();
    e->SetType(c.type);
    // The stamps must precede Log(), because the log line contains the type, file and line. The
    // full path goes in, but only "avtFITSFileFormat.cpp" is expected back, so the output does not
    // depend on the build directory.
    e->SetThrowLocation(118, "/work/main/src/databases/FITS/avtFITSFileFormat.cpp");
    e->Log();
    EXPECT_EQ(e->Message(), c.message);
    EXPECT_STREQ(e->what(), c.message);
    EXPECT_EQ(e->GetExceptionType(), c.type);
    EXPECT_EQ(e->GetFilename(), "avtFITSFileFormat.cpp");
    EXPECT_EQ(e->GetLine(), 118);
    EXPECT_EQ(level1.Text(), std::string("Exception: (") + c.type +
                                 ") avtFITSFileFormat.cpp, line 118: " + c.message + "\n");
    // Level four is switched on as well, so its empty text shows that Log() writes to level one
    // alone and not to every open level.
    EXPECT_EQ(level4.Text(), "");
  }
}

TEST_F(ExceptionLog, LogWhileLevelOneIsOffWritesNothingAndKeepsItOff) {
  InvalidVariableException e("hdu2");
  e.SetType("InvalidVariableException");
  e.SetThrowLocation(7, "reader.cpp");
  // Logging has no side effect on the level: it neither opens it nor fails. The name "reader.cpp"
  // has no directory part and so must come back unchanged.
  e.Log();
  EXPECT_FALSE(debug1_real);
  EXPECT_EQ(e.GetFilename(), "reader.cpp");
}

// The handlers name base classes, so a reader exception that left the hierarchy would escape them
// and fail the test. Catching by reference keeps the derived object and its message whole.
TEST(ExceptionHierarchy, ReaderExceptionsAreCaughtAsDatabaseExceptions) {
  try {
    throw InvalidFilesException("a.fits");
  } catch (const DatabaseException& e) {
    EXPECT_EQ(e.Message(), "Unable to open file \"a.fits\".");
  }
  try {
    throw InvalidVariableException("v");
  } catch (const TolmarException& e) {
    EXPECT_EQ(e.Message(), "Invalid variable \"v\".");
  }
}

// Leaves no handler behind, so later tests see the host's default.
class WarningCallback : public ::testing::Test {
protected:
  // The handler is static state that outlives a test. The one set below captures a local vector by
  // reference, so it must be gone before another test issues a warning.
  void TearDown() override { avtCallback::SetWarningHandler(nullptr); }
};

TEST_F(WarningCallback, IssueWarningReachesTheHandler) {
  std::vector<std::string> seen;
  avtCallback::SetWarningHandler([&seen](const char* text) { seen.emplace_back(text); });
  // The result tells the caller whether a handler took the warning: true here, false in the next
  // test, where the text goes to standard error.
  EXPECT_TRUE(avtCallback::IssueWarning("first"));
  EXPECT_TRUE(avtCallback::IssueWarning("second"));
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
}

TEST_F(WarningCallback, IssueWarningWithoutHandlerGoesToStandardError) {
  std::ostringstream captured;
  // rdbuf returns the buffer it replaces. That one is put back before the checks run, and before
  // captured is destroyed, so std::cerr never points at a dead buffer. The result is kept in shown
  // for this reason.
  std::streambuf* saved = std::cerr.rdbuf(captured.rdbuf());
  const bool shown = avtCallback::IssueWarning("No image HDUs.");
  std::cerr.rdbuf(saved);
  EXPECT_FALSE(shown);
  EXPECT_EQ(captured.str(), "Warning: No image HDUs.\n");
}

TEST(Create1DRGrid, GivesNPointsAlongXInAnArrayOfTheRequestedType) {
  for (int type : {VTK_FLOAT, VTK_DOUBLE, VTK_INT}) {
    SCOPED_TRACE(type);
    vtkRectilinearGrid* grid = vtkTolmarUtility::Create1DRGrid(10, type);
    ASSERT_NE(grid, nullptr);
    // A count of one means the caller holds the only reference and must release it, as the
    // Delete() at the end of the loop does.
    EXPECT_EQ(grid->GetReferenceCount(), 1);
    int dims[3];
    grid->GetDimensions(dims);
    EXPECT_EQ(dims[0], 10);
    // A rectilinear grid has as many points as the product of its dimensions, so Y and Z need one
    // coordinate each: 10 * 1 * 1 = 10. With a size of zero there, the grid would have no points.
    EXPECT_EQ(dims[1], 1);
    EXPECT_EQ(dims[2], 1);
    EXPECT_EQ(grid->GetNumberOfPoints(), 10);
    vtkDataArray* x = grid->GetXCoordinates();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->GetDataType(), type);
    EXPECT_EQ(x->GetNumberOfTuples(), 10);
    EXPECT_EQ(x->GetNumberOfComponents(), 1);
    // VTK arrays do not clear their values when they are sized, so the zeros have to be written by
    // the function itself.
    for (vtkIdType i = 0; i < 10; ++i)
      EXPECT_EQ(x->GetTuple1(i), 0.0);
    for (vtkDataArray* axis : {grid->GetYCoordinates(), grid->GetZCoordinates()}) {
      ASSERT_NE(axis, nullptr);
      EXPECT_EQ(axis->GetNumberOfTuples(), 1);
      EXPECT_EQ(axis->GetTuple1(0), 0.0);
    }
    grid->Delete();
  }
}

TEST(Create1DRGrid, RefusesANegativeCountAndANonNumericType) {
  EXPECT_THROW(vtkTolmarUtility::Create1DRGrid(-1, VTK_FLOAT), std::invalid_argument);
  // Grid coordinates must be a vtkDataArray, and VTK's string array is not one, so this type
  // cannot be honoured.
  EXPECT_THROW(vtkTolmarUtility::Create1DRGrid(10, VTK_STRING), std::invalid_argument);
}

// A reader that records what the interface asks of it and when it dies.
class FakeReader : public avtSTSDFileFormat {
public:
  // The log is held by reference, and the destructor still writes to it, so the vector must
  // outlive the reader. The tests declare log before the database, which makes it die last.
  FakeReader(const std::string& name, std::vector<std::string>& log)
      : avtSTSDFileFormat(name.c_str()), log(log) {}
  ~FakeReader() override { log.push_back("destroyed " + filename); }

  void FreeUpResources() override { log.push_back("free " + filename); }
  const char* GetFormatType() override { return "Fake"; }
  // The null result is enough for the tests: they recognise the call by its log entry, which names
  // the reader and the mesh.
  vtkDataSet* GetMesh(const char* meshName) override {
    log.push_back("mesh " + filename + " " + meshName);
    return nullptr;
  }
  vtkDataArray* GetVar(const char* varName) override {
    log.push_back("var " + filename + " " + varName);
    return nullptr;
  }
  // Adds one curve named after this reader, so the filled metadata shows which reader was asked.
  // release() gives up the curve as it is passed on.
  void FillDatabaseMetaData(avtDatabaseMetaData* md) override {
    log.push_back("fill " + filename);
    auto curve = std::make_unique<avtCurveMetaData>();
    curve->name = filename;
    md->Add(curve.release());
  }
  // Exposes the inherited pointer, so a test can check that it is the very object passed to the
  // interface and not another one.
  avtDatabaseMetaData* RememberedMetaData() const { return metadata; }

private:
  std::vector<std::string>& log;
};

// A database of FakeReaders named "t<t>b<b>", built the way a plug-in builds one.
std::unique_ptr<avtGenericDatabase> MakeDatabase(int nTimesteps, int nBlocks,
                                                 std::vector<std::string>& log) {
  // The outer array is indexed by timestep and each inner one by block. With zero timesteps new[]
  // still yields a non-null pointer, and no inner array or reader is created.
  auto grid = new avtSTSDFileFormat**[nTimesteps];
  for (int t = 0; t < nTimesteps; ++t) {
    grid[t] = new avtSTSDFileFormat*[nBlocks];
    for (int b = 0; b < nBlocks; ++b)
      grid[t][b] = new FakeReader("t" + std::to_string(t) + "b" + std::to_string(b), log);
  }
  // From here nothing in the test frees the grid: the interface takes the arrays and readers, and
  // the database takes the interface.
  return std::make_unique<avtGenericDatabase>(
      new avtSTSDFileFormatInterface(grid, nTimesteps, nBlocks));
}

TEST(FileFormatInterface, DatabaseOwnsTheGridAndDeletesEachReaderOnce) {
  std::vector<std::string> log;
  auto database = MakeDatabase(2, 3, log);
  EXPECT_EQ(database->GetNumberOfTimesteps(), 2);
  avtFileFormatInterface* interface = database->GetFileFormatInterface();
  ASSERT_NE(interface, nullptr);
  EXPECT_EQ(interface->GetNumberOfBlocks(), 3);
  for (int t = 0; t < 2; ++t)
    for (int b = 0; b < 3; ++b)
      EXPECT_EQ(interface->GetFormat(t, b)->GetFilename(),
                "t" + std::to_string(t) + "b" + std::to_string(b));
  // Building the database and looking up its readers must not call or destroy one of them.
  EXPECT_TRUE(log.empty());

  database.reset();
  // Comparing the whole log checks three things: all 2 * 3 = 6 readers die, each is logged once,
  // and they go timestep by timestep with the blocks in order.
  EXPECT_EQ(log, (std::vector<std::string>{"destroyed t0b0", "destroyed t0b1", "destroyed t0b2",
                                           "destroyed t1b0", "destroyed t1b1", "destroyed t1b2"}));
}

TEST(FileFormatInterface, InterfaceForwardsToTheAddressedReader) {
  std::vector<std::string> log;
  auto database = MakeDatabase(2, 2, log);
  auto interface = database->GetFileFormatInterface();
  avtDatabaseMetaData md;
  // The metadata comes first here and the address after it, while the other calls begin with
  // timestep and block. Asymmetric addresses such as (1, 0) and (0, 1) reveal swapped indices:
  // t1b0 would turn into t0b1.
  interface->SetDatabaseMetaData(&md, 1, 0);
  EXPECT_EQ(interface->GetMesh(0, 1, "image4x4"), nullptr);
  EXPECT_EQ(interface->GetVar(1, 1, "hdu1"), nullptr);
  // The base has no vectors, so nothing reaches the reader.
  EXPECT_EQ(interface->GetVectorVar(0, 0, "hdu3"), nullptr);
  interface->FreeUpResources(0, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"fill t1b0", "mesh t0b1 image4x4", "var t1b1 hdu1",
                                           "free t0b0"}));
  ASSERT_EQ(md.GetNumCurves(), 1);
  EXPECT_EQ(md.GetCurves(0).name, "t1b0");
  // The cast is valid because MakeDatabase puts nothing but FakeReaders into the grid.
  auto reader = static_cast<FakeReader*>(interface->GetFormat(1, 0));
  EXPECT_EQ(reader->RememberedMetaData(), &md);
}

TEST(FileFormatInterface, OutOfRangeAddressesFindNoReader) {
  std::vector<std::string> log;
  auto database = MakeDatabase(2, 3, log);
  auto interface = database->GetFileFormatInterface();
  avtDatabaseMetaData md;
  // With 2 timesteps and 3 blocks the valid ranges are 0 to 1 and 0 to 2. Each pair breaks one
  // bound, just below zero or just past the end, while the other index stays valid.
  const int bad[][2] = {{-1, 0}, {2, 0}, {0, -1}, {0, 3}};
  for (const auto& at : bad) {
    SCOPED_TRACE(std::to_string(at[0]) + "," + std::to_string(at[1]));
    // A lookup answers null, so callers can probe an address. Calls that need a reader throw
    // instead, since they have nothing to forward to.
    EXPECT_EQ(interface->GetFormat(at[0], at[1]), nullptr);
    EXPECT_THROW(interface->FreeUpResources(at[0], at[1]), std::out_of_range);
    EXPECT_THROW(interface->SetDatabaseMetaData(&md, at[0], at[1]), std::out_of_range);
    EXPECT_THROW(interface->GetMesh(at[0], at[1], "m"), std::out_of_range);
  }
  EXPECT_TRUE(log.empty());
}

TEST(FileFormatInterface, EmptyGridIsFreedAndNegativeCountsAreRefused) {
  std::vector<std::string> log;
  // Without timesteps there is no inner array to count, so the block count of 3 has to come from
  // the number given to the constructor. Even address (0, 0) is then out of range.
  auto database = MakeDatabase(0, 3, log);
  EXPECT_EQ(database->GetNumberOfTimesteps(), 0);
  EXPECT_EQ(database->GetFileFormatInterface()->GetNumberOfBlocks(), 3);
  EXPECT_EQ(database->GetFileFormatInterface()->GetFormat(0, 0), nullptr);

  // A constructor that throws must leave the grid with its caller. The unique_ptr still owns the
  // array, and it is offered twice, so taking it over before the check would free it more than
  // once.
  std::unique_ptr<avtSTSDFileFormat**[]> grid(new avtSTSDFileFormat**[0]);
  EXPECT_THROW(avtSTSDFileFormatInterface(grid.get(), -1, 3), std::invalid_argument);
  EXPECT_THROW(avtSTSDFileFormatInterface(grid.get(), 0, -1), std::invalid_argument);
}

TEST(MetaDataPrint, PrintShowsEveryRecordAndTheComment) {
  avtDatabaseMetaData md;
  md.Add(new avtMeshMetaData("image3x4", 1, 1, 1, 0, 2, 2, AVT_RECTILINEAR_MESH));
  auto scalar = std::make_unique<avtScalarMetaData>("M31", "image3x4", AVT_ZONECENT);
  scalar->hasUnits = true;
  scalar->units = "JY/BEAM";
  md.Add(scalar.release());
  // The units are left unset here, so Print must show the defaults, hasUnits = false and an empty
  // string.
  md.Add(new avtVectorMetaData("hdu3", "image3x4x3", AVT_ZONECENT, 4));
  auto curve = std::make_unique<avtCurveMetaData>();
  curve->name = "image7";
  md.Add(curve.release());
  // The cast picks one overload of Add, which a bare nullptr could not do. A null record is
  // ignored, so the mesh count stays at 1.
  md.Add(static_cast<avtMeshMetaData*>(nullptr));
  md.SetDatabaseComment("old");
  // The second call replaces the first comment, so "old" must not be printed. The text has no
  // final newline, yet the printed form ends with one.
  md.SetDatabaseComment("SIMPLE  =                    T\nEND");

  EXPECT_EQ(md.GetNumMeshes(), 1);
  EXPECT_EQ(md.GetScalars(0).units, "JY/BEAM");
  EXPECT_EQ(md.GetVectors(0).varDim, 4);
  std::ostringstream out;
  md.Print(out);
  // The comparison covers the whole text, so it also fixes the order of the sections, the
  // indentation and the quoting. A new printed field has to be added here.
  EXPECT_EQ(out.str(), "Meshes: 1\n"
                       "Mesh \"image3x4\"\n"
                       "  numBlocks = 1\n"
                       "  blockOrigin = 1\n"
                       "  cellOrigin = 1\n"
                       "  groupOrigin = 0\n"
                       "  spatialDimension = 2\n"
                       "  topologicalDimension = 2\n"
                       "  meshType = AVT_RECTILINEAR_MESH\n"
                       "Scalars: 1\n"
                       "Scalar \"M31\"\n"
                       "  meshName = \"image3x4\"\n"
                       "  centering = AVT_ZONECENT\n"
                       "  hasUnits = true\n"
                       "  units = \"JY/BEAM\"\n"
                       "Vectors: 1\n"
                       "Vector \"hdu3\"\n"
                       "  meshName = \"image3x4x3\"\n"
                       "  centering = AVT_ZONECENT\n"
                       "  varDim = 4\n"
                       "  hasUnits = false\n"
                       "  units = \"\"\n"
                       "Curves: 1\n"
                       "Curve \"image7\"\n"
                       "  hasUnits = false\n"
                       "  units = \"\"\n"
                       "Comment:\n"
                       "SIMPLE  =                    T\n"
                       "END\n");
}

// The smallest plug-in info a host could be given, to reach the bases' answers.
class MinimalInfo : public virtual CommonDatabasePluginInfo {
public:
  const char* GetPluginName() override { return "Minimal"; }
  const char* GetPluginVersion() override { return "0"; }
  const char* GetPluginID() override { return "Minimal_0"; }
  // This single answer is also expected from GetDefaultExtensions(), which is not overridden, so
  // the base must derive the defaults from it.
  std::vector<std::string> GetFileExtensions() override { return {"min"}; }
  int GetDatabaseKind() override { return DB_TYPE_STSD; }
  avtDatabase* BuildDatabase(const char* const*, int, int) override { return nullptr; }
};

TEST(PluginInfoBase, DefaultsFollowTheOverriddenAnswers) {
  MinimalInfo info;
  EXPECT_TRUE(info.IsEnabledByDefault());
  EXPECT_FALSE(info.ProvidesWriter());
  EXPECT_EQ(info.GetDefaultExtensions(), std::vector<std::string>{"min"});
  EXPECT_TRUE(info.GetFilenames().empty());
  EXPECT_TRUE(info.GetFilenamesFromGen().empty());
}

TEST(PluginInfoBase, OptionsAreHandedOutAsFreshCopies) {
  MinimalInfo info;
  // The caller owns what GetReadOptions() returns, hence the unique_ptr. Before options have been
  // set, the answer is an empty object and not null.
  std::unique_ptr<DBOptionsAttributes> empty(info.GetReadOptions());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetNumberOfOptions(), 0);

  auto options = std::make_unique<DBOptionsAttributes>();
  options->SetInt("Block size", 64);
  // release() hands the object over to info, so the test must not delete it or use it afterwards.
  info.SetReadOptions(options.release());
  std::unique_ptr<DBOptionsAttributes> first(info.GetReadOptions());
  // Changes the caller's copy only. The next request must still give 64, and because first is
  // still alive, the differing addresses prove there are two objects.
  first->SetInt("Block size", 1);
  std::unique_ptr<DBOptionsAttributes> second(info.GetReadOptions());
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(second->GetInt("Block size"), 64);
  EXPECT_EQ(second->GetNames(), std::vector<std::string>{"Block size"});

  // The block size was set as a read option and must not appear among the write options.
  std::unique_ptr<DBOptionsAttributes> write(info.GetWriteOptions());
  EXPECT_EQ(write->GetNumberOfOptions(), 0);
}

TEST(DBOptionsAttributes, EnumeratedOptionsKeepTheirChoicesAndIndex) {
  DBOptionsAttributes options;
  options.SetEnumStrings("Mode", {"Fast", "Exact"});
  EXPECT_EQ(options.GetType("Mode"), DBOptionsAttributes::Enumerated);
  // Declaring the choices already makes the option exist with index 0, here "Fast", before SetEnum
  // is called.
  EXPECT_EQ(options.GetEnum("Mode"), 0);
  options.SetEnum("Mode", 1);
  EXPECT_EQ(options.GetEnum("Mode"), 1);
  EXPECT_EQ(options.GetEnumStrings("Mode"), (std::vector<std::string>{"Fast", "Exact"}));
  DBOptionsAttributes copy(options);
  EXPECT_EQ(copy.GetEnumStrings("Mode").size(), 2u);
  // Choosing an option never declared leaves it without choices.
  options.SetEnum("Other", 3);
  // The index is stored as given, since there is no list of choices to check it against.
  EXPECT_EQ(options.GetEnum("Other"), 3);
  EXPECT_TRUE(options.GetEnumStrings("Other").empty());
  // Setting a string under the same name replaces the enumerated value and its type, even though
  // "Exact" is one of the declared choices.
  options.SetString("Mode", "Exact");
  EXPECT_EQ(options.GetType("Mode"), DBOptionsAttributes::String);
  // Reading by the wrong type throws and does not convert: the stored variant now holds a string,
  // not an index.
  EXPECT_THROW(options.GetEnum("Mode"), std::bad_variant_access);
}

TEST(PluginLoader, RefusesBrokenPluginsWithAClearMessage) {
  const std::string missing = "/nonexistent/libMissingDatabase.so";
  // The expected texts are joined at run time around the path. The two plug-in paths are macros
  // that must expand to string literals, or they could not be joined to the text beside them.
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {missing, "Cannot load database plug-in " + missing + ": " + missing +
                    ": cannot open shared object file: No such file or directory"},
      {NO_MDSERVER_PLUGIN_PATH,
       "Database plug-in " NO_MDSERVER_PLUGIN_PATH " has no symbol GetMDServerInfo"},
      {OLD_VERSION_PLUGIN_PATH, "Database plug-in " OLD_VERSION_PLUGIN_PATH
                                " was built for Tolmar 0.9, but this host is Tolmar 1.10.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      DatabasePluginLoader loader(c.path);
      // Reached only if the constructor did not throw. ADD_FAILURE records the failure without
      // leaving the test, so the remaining plug-ins are still tried.
      ADD_FAILURE() << "loaded";
    } catch (const PluginLoadError& e) {
      // For the missing file the message contains the path twice, because the system loader's own
      // text, which starts with the path, is appended to the host's.
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

} // namespace

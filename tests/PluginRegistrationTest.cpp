// The FITS plug-in as the host meets it: loaded by path, asked who it is, and
// asked to build databases.
#include "FitsFixture.h"

#include <DBOptionsAttributes.h>
#include <DatabaseException.h>
#include <DatabasePluginLoader.h>
#include <DebugStream.h>
#include <GeneralDatabasePluginInfo.h>
#include <InvalidFilesException.h>
#include <MDServerDatabasePluginInfo.h>
#include <avtDatabaseMetaData.h>
#include <avtGenericDatabase.h>
#include <avtSTSDFileFormat.h>
#include <avtSTSDFileFormatInterface.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The tests compare the whole vector, so the order and the number of extensions count as well as
// their spelling.
const std::vector<std::string> fitsExtensions{"fit", "fits", "imh"};

// GoogleTest makes a new fixture for each test, so every test starts with its own loader and its
// own info object.
class PluginRegistration : public ::testing::Test {
protected:
  // Objects made through the loader run its code, so they die before it does.
  DatabasePluginLoader loader{TOLMAR_PLUGIN_PATH};
  // The initializer uses loader, so this member has to stay below it: members are initialized in
  // the order of their declaration.
  std::unique_ptr<MDServerDatabasePluginInfo> info = loader.GetMDServerInfo();

  // Builds a database over names and returns its reader grid.
  std::unique_ptr<avtDatabase> Build(const std::vector<std::string>& names, int nBlocks) {
    // BuildDatabase takes C strings. This array borrows the buffers of names, and both need to
    // last just until the call returns.
    std::vector<const char*> pointers;
    for (const std::string& name : names)
      pointers.push_back(name.c_str());
    return std::unique_ptr<avtDatabase>(
        info->BuildDatabase(pointers.data(), static_cast<int>(pointers.size()), nBlocks));
  }
  static avtSTSDFileFormatInterface& Grid(avtDatabase& database) {
    auto generic = dynamic_cast<avtGenericDatabase*>(&database);
    EXPECT_NE(generic, nullptr);
    auto grid = dynamic_cast<avtSTSDFileFormatInterface*>(generic->GetFileFormatInterface());
    EXPECT_NE(grid, nullptr);
    return *grid;
  }
};

TEST_F(PluginRegistration, BothInfosGiveTheFitsIdentityAndExtensions) {
  // Two versions are in play: the loader reports "1.10.1", while each info reports "1.0", which is
  // also the ending of the plug-in ID.
  EXPECT_STREQ(loader.GetPluginVersion(), "1.10.1");
  std::unique_ptr<GeneralDatabasePluginInfo> general = loader.GetGeneralInfo();
  // The cast gives both entries one pointer type; without it the element type of the braced list
  // could not be deduced.
  for (GeneralDatabasePluginInfo* each :
       {general.get(), static_cast<GeneralDatabasePluginInfo*>(info.get())}) {
    EXPECT_STREQ(each->GetPluginName(), "FITS");
    EXPECT_STREQ(each->GetPluginVersion(), "1.0");
    EXPECT_STREQ(each->GetPluginID(), "FITS_1.0");
    EXPECT_TRUE(each->IsEnabledByDefault());
    EXPECT_FALSE(each->ProvidesWriter());
    EXPECT_EQ(each->GetFileExtensions(), fitsExtensions);
    // The second call catches a getter that appends to a stored list: it would return six
    // extensions instead of three.
    EXPECT_EQ(each->GetFileExtensions(), fitsExtensions);
    EXPECT_TRUE(each->GetFilenamesFromGen().empty());
  }
}

TEST_F(PluginRegistration, MDServerInfoAnswersTheCommonQuestions) {
  EXPECT_EQ(info->GetDatabaseKind(), 0);
  EXPECT_EQ(info->GetDefaultExtensions(), fitsExtensions);
  EXPECT_TRUE(info->GetFilenames().empty());
  std::unique_ptr<DBOptionsAttributes> read(info->GetReadOptions());
  EXPECT_NE(read, nullptr);
  // There is no result to compare; this step passes if the call returns without throwing.
  info->PrepareMDServer();
}

TEST_F(PluginRegistration, EachFactoryCallMakesAFreshObject) {
  auto general1 = loader.GetGeneralInfo();
  auto general2 = loader.GetGeneralInfo();
  auto mdServer = loader.GetMDServerInfo();
  ASSERT_NE(general1, nullptr);
  // Both objects are still alive, so different addresses prove different objects. After a delete,
  // an address could be used again.
  EXPECT_NE(general1.get(), general2.get());
  ASSERT_NE(mdServer, nullptr);
  EXPECT_NE(mdServer.get(), info.get());
}

TEST_F(PluginRegistration, BuildDatabaseArrangesNamesAsTimestepsByBlocks) {
  // The count of timesteps is nNames / nBlocks rounded down: 6 / 2 is 3, 7 / 3 is 2 with file6
  // left out, and 2 / 3 is 0, which still gives a database.
  const struct {
    int nNames;
    int nBlocks;
    int nTimesteps;
  } cases[] = {{6, 2, 3}, {7, 3, 2}, {2, 3, 0}, {1, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.nNames) + " names, " + std::to_string(c.nBlocks) + " blocks");
    std::vector<std::string> names;
    for (int i = 0; i < c.nNames; ++i)
      names.push_back("/data/file" + std::to_string(i) + ".fits");
    std::unique_ptr<avtDatabase> database = Build(names, c.nBlocks);
    ASSERT_NE(database, nullptr);
    // The names stay the caller's; each reader keeps its own copy.
    for (std::string& name : names)
      name.assign(name.size(), 'x');

    EXPECT_EQ(database->GetNumberOfTimesteps(), c.nTimesteps);
    avtSTSDFileFormatInterface& grid = Grid(*database);
    EXPECT_EQ(grid.GetNumberOfTimesteps(), c.nTimesteps);
    EXPECT_EQ(grid.GetNumberOfBlocks(), c.nBlocks);
    for (int t = 0; t < c.nTimesteps; ++t) {
      for (int b = 0; b < c.nBlocks; ++b) {
        avtSTSDFileFormat* reader = grid.GetReader(t, b);
        ASSERT_NE(reader, nullptr);
        // Blocks vary fastest: with 2 blocks, timestep 1 and block 0 give index 1 * 2 + 0, so
        // file2. A reader that had kept the caller's pointer would show x's here.
        EXPECT_STREQ(reader->GetFilename(),
                     ("/data/file" + std::to_string(t * c.nBlocks + b) + ".fits").c_str());
        EXPECT_STREQ(reader->GetFormatType(), "FITS");
      }
    }
    // One timestep past the end gives null, not an exception. For 2 names and 3 blocks the loops
    // above do not run, and this asks for timestep 0.
    EXPECT_EQ(grid.GetFormat(c.nTimesteps, 0), nullptr);
  }
}

TEST_F(PluginRegistration, BuildDatabaseRefusesFewerThanOneBlock) {
  for (int nBlocks : {0, -1}) {
    SCOPED_TRACE(nBlocks);
    const std::string message = "Cannot build a FITS database with " + std::to_string(nBlocks) +
                                " blocks per timestep; at least 1 is needed.";
    // This has to be declared before detach: locals are destroyed in reverse order, so the debug
    // stream is closed while this buffer still exists.
    std::ostringstream log;
    debug1_real.Attach(log.rdbuf());
    // Off again before the buffer dies, whatever the outcome.
    struct Detach {
      ~Detach() { debug1_real.Close(); }
    } detach;
    try {
      Build({"/data/a.fits", "/data/b.fits"}, nBlocks);
      ADD_FAILURE() << "built a database";
    } catch (const DatabaseException& e) {
      EXPECT_EQ(e.Message(), message);
      EXPECT_EQ(e.GetExceptionType(), "DatabaseException");
      EXPECT_EQ(e.GetFilename(), "FITSCommonPluginInfo.cpp");
      // The line number is taken from the exception, so the expected text stays right when the
      // throwing code moves.
      EXPECT_EQ(log.str(), "Exception: (DatabaseException) FITSCommonPluginInfo.cpp, line " +
                               std::to_string(e.GetLine()) + ": " + message + "\n");
    }
  }
}

TEST_F(PluginRegistration, ReaderOnAMissingFileIsBuiltFreedAndFailsOnlyWhenScanned) {
  fixture::TempDir dir;
  const std::string missing = dir.File("absent.fits");
  std::unique_ptr<avtDatabase> database = Build({missing}, 1);
  avtSTSDFileFormatInterface& grid = Grid(*database);
  avtSTSDFileFormat* reader = grid.GetReader(0, 0);
  ASSERT_NE(reader, nullptr);
  EXPECT_STREQ(reader->GetFormatType(), "FITS");
  // Freeing before anything was read, and twice in a row, must leave the reader able to answer.
  grid.FreeUpResources(0, 0);
  grid.FreeUpResources(0, 0);
  EXPECT_STREQ(reader->GetFormatType(), "FITS");

  avtDatabaseMetaData md;
  // The second attempt shows that a failed scan leaves nothing behind that would change the
  // outcome of the next one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    try {
      reader->FillDatabaseMetaData(&md);
      ADD_FAILURE() << "scanned a missing file";
    } catch (const InvalidFilesException& e) {
      EXPECT_EQ(e.Message(), "Unable to open file \"" + missing + "\".");
      EXPECT_EQ(e.GetExceptionType(), "InvalidFilesException");
    }
  }
  EXPECT_THROW(grid.SetDatabaseMetaData(&md, 0, 0), InvalidFilesException);
  // Counts cannot be negative, so a sum of 0 means that no failed scan added anything to md.
  EXPECT_EQ(md.GetNumMeshes() + md.GetNumScalars() + md.GetNumVectors() + md.GetNumCurves(), 0);
  grid.FreeUpResources(0, 0);
  // Destroying the database after failed scans is the last step under test; grid and reader must
  // not be used from here on.
  database.reset();
}

} // namespace

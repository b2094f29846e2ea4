// The read options: what the plug-in declares, how a reader refuses what it
// does not know, and undefined pixels read as NaN.
#include "FitsFixture.h"

#include <DBOptionsAttributes.h>
#include <DatabaseException.h>
#include <FITSMDServerPluginInfo.h>
#include <avtFITSFileFormat.h>
#include <avtFileFormatInterface.h>
#include <avtGenericDatabase.h>

#include <gtest/gtest.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkRectilinearGrid.h>
#include <vtkSmartPointer.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using fixture::FitsWriter;
using fixture::TempDir;
using fixture::Values;

// Marks an undefined pixel in the data to be written. It must differ from every real value used
// here, and NaN could not serve because the marker is found with ==, which is false for NaN
// against itself.
const double undefined = -77777.0;

// NaN marks where a value must be NaN; everything else must be equal.
void ExpectValues(const std::vector<double>& actual, const std::vector<double>& expected) {
  // A failed ASSERT_EQ returns from this helper alone, which keeps the loop from indexing past the
  // shorter vector; the calling test goes on.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    // NaN is unequal to itself, so EXPECT_EQ would fail even on a correct NaN.
    if (std::isnan(expected[i]))
      EXPECT_TRUE(std::isnan(actual[i])) << "value " << i << " is " << actual[i];
    else
      EXPECT_EQ(actual[i], expected[i]) << "value " << i;
  }
}

// Starts from the declared options, so that the others keep their defaults. Choice 1 is the second
// entry of {"-1.0", "NaN"}.
DBOptionsAttributes NaNOption() {
  DBOptionsAttributes options = FITSReadOptions::Declared();
  options.SetEnum("Undefined pixels", 1);
  return options;
}

TEST(ReadOptions, ThePlugInDeclaresItsOptionsAtTheirDefaults) {
  FITSMDServerPluginInfo info;
  // GetReadOptions hands over an object that the caller deletes.
  std::unique_ptr<DBOptionsAttributes> declared(info.GetReadOptions());
  // The same ten names in the same order make up the refusal text for an unknown option further
  // down, so a new option changes both places.
  EXPECT_EQ(declared->GetNames(),
            (std::vector<std::string>{"Coordinates", "Largest array (MB)", "Piece", "Placement",
                                      "Resolution", "Sky frame", "Sky reference", "Spectral scale",
                                      "Tables", "Undefined pixels"}));
  EXPECT_EQ(declared->GetEnumStrings("Coordinates"), (std::vector<std::string>{"Pixel", "World"}));
  // The value of an enum option is an index into its strings, so 0 means "Pixel".
  EXPECT_EQ(declared->GetEnum("Coordinates"), 0);
  EXPECT_EQ(declared->GetEnumStrings("Undefined pixels"),
            (std::vector<std::string>{"-1.0", "NaN"}));
  EXPECT_EQ(declared->GetEnum("Undefined pixels"), 0);
  EXPECT_EQ(declared->GetString("Sky reference"), "");
  EXPECT_EQ(declared->GetString("Spectral scale"), "1");
  EXPECT_EQ(declared->GetEnumStrings("Tables"), (std::vector<std::string>{"Listed", "Read"}));
  EXPECT_EQ(declared->GetEnum("Tables"), 0);
  EXPECT_EQ(declared->GetString("Resolution"), "Full");
  EXPECT_EQ(declared->GetString("Largest array (MB)"), "1024");
  EXPECT_EQ(declared->GetString("Piece"), "0/1");
  EXPECT_EQ(declared->GetString("Placement"), "Exact");
  EXPECT_EQ(declared->GetEnumStrings("Sky frame"), (std::vector<std::string>{"Plane", "Sphere"}));
  EXPECT_EQ(declared->GetEnum("Sky frame"), 0);

  // What the host sets is what it gets back.
  info.SetReadOptions(new DBOptionsAttributes(NaNOption()));
  // Choice 1 shows that the options set by the host replaced the declared ones, where this choice
  // is 0.
  std::unique_ptr<DBOptionsAttributes> set(info.GetReadOptions());
  EXPECT_EQ(set->GetEnum("Undefined pixels"), 1);
}

TEST(ReadOptions, ParsedValues) {
  // A null pointer means that no options were given, so each accessor answers with its default.
  const FITSReadOptions defaults(nullptr);
  EXPECT_FALSE(defaults.WorldCoordinates());
  EXPECT_EQ(defaults.UndefinedValue(), -1.0f);
  EXPECT_FALSE(defaults.SkyReference());
  EXPECT_EQ(defaults.SpectralScale(), 1.0);
  EXPECT_FALSE(defaults.ReadTables());
  EXPECT_EQ(defaults.Blocks().kind, FITSReadOptions::Resolution::Full);
  // A megabyte is 10^6 bytes here: the default of 1024 gives 1024 * 1,000,000 = 1,024,000,000, not
  // 1024 * 1024 * 1024.
  EXPECT_EQ(defaults.LargestArray(), 1024000000u);
  // Piece 0 of 1 is the whole image.
  EXPECT_EQ(defaults.Slab().index, 0);
  EXPECT_EQ(defaults.Slab().count, 1);
  EXPECT_FALSE(defaults.PlacementTolerance());
  EXPECT_FALSE(defaults.SkyOnSphere());

  // Enum options are given here by the text of a choice instead of its index, and spaces around
  // the numbers must be ignored.
  DBOptionsAttributes given;
  given.SetString("Coordinates", "World");
  given.SetString("Undefined pixels", "NaN");
  given.SetString("Sky reference", " 202.47, -47.2 ");
  given.SetString("Spectral scale", "auto");
  given.SetString("Tables", "Read");
  given.SetString("Placement", " 0.05 ");
  given.SetString("Sky frame", "Sphere");
  const FITSReadOptions parsed(&given);
  EXPECT_TRUE(parsed.WorldCoordinates());
  // Asked as a yes or no question, because a NaN from UndefinedValue could not be checked with
  // EXPECT_EQ.
  EXPECT_TRUE(parsed.UndefinedIsNaN());
  ASSERT_TRUE(parsed.SkyReference());
  EXPECT_EQ(parsed.SkyReference()->ra, 202.47);
  EXPECT_EQ(parsed.SkyReference()->dec, -47.2);
  // With "auto" there is no fixed number, so the accessor tests as false instead of giving the
  // default of 1.
  EXPECT_FALSE(parsed.SpectralScale());
  EXPECT_TRUE(parsed.ReadTables());
  EXPECT_EQ(parsed.PlacementTolerance(), 0.05);
  EXPECT_TRUE(parsed.SkyOnSphere());

  // These two options take a double as well as text. Each FITSReadOptions made from given after
  // this sees the new values; the one for Placement is checked near the end of the test.
  given.SetDouble("Spectral scale", 0.25);
  given.SetDouble("Placement", 0.5);
  EXPECT_EQ(FITSReadOptions(&given).SpectralScale(), 0.25);

  // One number applies to all three axes, so "4" gives 4, 4, 4. With two numbers the third axis
  // keeps 1, so " 2, 3 " gives 2, 3, 1. A lone "1" reduces nothing and is reported as Full, and
  // "fit" is accepted in lower case.
  const struct {
    const char* text;
    FITSReadOptions::Resolution::Kind kind;
    std::array<std::int64_t, 3> factors;
  } resolutions[] = {
      {"Full", FITSReadOptions::Resolution::Full, {{1, 1, 1}}},
      {"fit", FITSReadOptions::Resolution::Fit, {{1, 1, 1}}},
      {"4", FITSReadOptions::Resolution::Factors, {{4, 4, 4}}},
      {" 2, 3 ", FITSReadOptions::Resolution::Factors, {{2, 3, 1}}},
      {"1,1,5", FITSReadOptions::Resolution::Factors, {{1, 1, 5}}},
      {"1", FITSReadOptions::Resolution::Full, {{1, 1, 1}}},
  };
  for (const auto& r : resolutions) {
    DBOptionsAttributes options;
    options.SetString("Resolution", r.text);
    const FITSReadOptions read(&options);
    EXPECT_EQ(read.Blocks().kind, r.kind) << r.text;
    EXPECT_EQ(read.Blocks().factors, r.factors) << r.text;
  }
  DBOptionsAttributes sized;
  sized.SetDouble("Largest array (MB)", 0.5);
  sized.SetString("Piece", "2/3");
  const FITSReadOptions read(&sized);
  // Fractions of a megabyte count: 0.5 * 1,000,000 is 500,000 bytes.
  EXPECT_EQ(read.LargestArray(), 500000u);
  // Pieces are numbered from 0, so "2/3" is the last of three.
  EXPECT_EQ(read.Slab().index, 2);
  EXPECT_EQ(read.Slab().count, 3);
  // The 0.5 set above as a double is still in given. Replacing it with "Exact" must take the
  // tolerance away again.
  EXPECT_EQ(FITSReadOptions(&given).PlacementTolerance(), 0.5);
  given.SetString("Placement", "Exact");
  EXPECT_FALSE(FITSReadOptions(&given).PlacementTolerance());
}

// Headers write a reference longitude of -10 or 370 for 350, and fitsprobe
// hands a file's reference on as the option: every longitude names one
// meridian, taken in [0, 360).
TEST(ReadOptions, TheSkyReferenceTakesAnyLongitudeAsTheSameMeridian) {
  // Whole turns are added or taken off until the longitude is in range: -10 + 360 is 350, 1000 - 2
  // * 360 is 280 and -725.5 + 3 * 360 is 354.5. Since 360 itself is outside the range, both 360
  // and -360 become 0.
  const struct {
    const char* given;
    double ra;
  } cases[] = {{"-10,30", 350.0}, {"370, 30", 10.0}, {"360,30", 0.0},      {"-360,30", 0.0},
               {"-0,30", 0.0},    {"1e3,30", 280.0}, {"-725.5,30", 354.5}, {"359.5,30", 359.5}};
  for (const auto& c : cases) {
    DBOptionsAttributes given;
    given.SetString("Sky reference", c.given);
    const FITSReadOptions parsed(&given);
    ASSERT_TRUE(parsed.SkyReference()) << c.given;
    EXPECT_EQ(parsed.SkyReference()->ra, c.ra) << c.given;
    // The comparison above takes -0.0 for 0.0, so the sign needs its own check. "-0" can bring a
    // negative zero in, and so can a remainder such as fmod(-360, 360).
    EXPECT_FALSE(std::signbit(parsed.SkyReference()->ra)) << c.given;
    EXPECT_EQ(parsed.SkyReference()->dec, 30.0) << c.given;
  }
}

TEST(ReadOptions, AReaderRefusesWhatItDoesNotKnowAndListsWhatIsValid) {
  const struct {
    const char* label;
    // A plain function pointer is enough, because the lambdas in the table capture nothing and so
    // convert to it.
    void (*set)(DBOptionsAttributes&);
    // The whole text is compared, so a change to the wording or to a list of valid values in the
    // reader has to be made here too.
    const char* message;
  } cases[] = {
      {"unknown name", [](DBOptionsAttributes& o) { o.SetBool("Fast", true); },
       "The FITS reader has no read option \"Fast\"; its read options are \"Coordinates\", "
       "\"Largest array (MB)\", \"Piece\", \"Placement\", \"Resolution\", \"Sky frame\", "
       "\"Sky reference\", \"Spectral scale\", \"Tables\" or \"Undefined pixels\"."},
      {"choice out of range", [](DBOptionsAttributes& o) { o.SetEnum("Coordinates", 2); },
       "The FITS read option \"Coordinates\" cannot be choice 2; it takes \"Pixel\" or "
       "\"World\"."},
      {"text that is no choice",
       [](DBOptionsAttributes& o) { o.SetString("Undefined pixels", "0"); },
       "The FITS read option \"Undefined pixels\" cannot be \"0\"; it takes \"-1.0\" or \"NaN\"."},
      {"wrong type", [](DBOptionsAttributes& o) { o.SetBool("Coordinates", true); },
       "The FITS read option \"Coordinates\" cannot be a value of another type; it takes "
       "\"Pixel\" or \"World\"."},
      {"tables neither listed nor read",
       [](DBOptionsAttributes& o) { o.SetString("Tables", "Plotted"); },
       "The FITS read option \"Tables\" cannot be \"Plotted\"; it takes \"Listed\" or "
       "\"Read\"."},
      {"declination past the pole",
       [](DBOptionsAttributes& o) { o.SetString("Sky reference", "10,95"); },
       "The FITS read option \"Sky reference\" cannot be \"10,95\"; it takes \"RA,DEC\" in "
       "degrees, DEC from -90 to 90, or nothing for the first celestial image's reference."},
      {"one number", [](DBOptionsAttributes& o) { o.SetString("Sky reference", "10"); },
       "The FITS read option \"Sky reference\" cannot be \"10\"; it takes \"RA,DEC\" in "
       "degrees, DEC from -90 to 90, or nothing for the first celestial image's reference."},
      {"zero scale", [](DBOptionsAttributes& o) { o.SetString("Spectral scale", "0"); },
       "The FITS read option \"Spectral scale\" cannot be \"0\"; it takes a positive number or "
       "\"auto\"."},
      {"not a number", [](DBOptionsAttributes& o) { o.SetString("Spectral scale", "nan"); },
       "The FITS read option \"Spectral scale\" cannot be \"nan\"; it takes a positive number or "
       "\"auto\"."},
      {"zero factor", [](DBOptionsAttributes& o) { o.SetString("Resolution", "4,0"); },
       "The FITS read option \"Resolution\" cannot be \"4,0\"; it takes \"Full\", \"Fit\", a "
       "block factor N or factors \"NX,NY\" or \"NX,NY,NZ\" along the FITS axes, each a whole "
       "number from 1 to 2147483647."},
      {"four factors", [](DBOptionsAttributes& o) { o.SetString("Resolution", "2,2,2,2"); },
       "The FITS read option \"Resolution\" cannot be \"2,2,2,2\"; it takes \"Full\", \"Fit\", a "
       "block factor N or factors \"NX,NY\" or \"NX,NY,NZ\" along the FITS axes, each a whole "
       "number from 1 to 2147483647."},
      {"fractional factor", [](DBOptionsAttributes& o) { o.SetString("Resolution", "2.5"); },
       "The FITS read option \"Resolution\" cannot be \"2.5\"; it takes \"Full\", \"Fit\", a "
       "block factor N or factors \"NX,NY\" or \"NX,NY,NZ\" along the FITS axes, each a whole "
       "number from 1 to 2147483647."},
      {"no size", [](DBOptionsAttributes& o) { o.SetString("Largest array (MB)", "0"); },
       "The FITS read option \"Largest array (MB)\" cannot be \"0\"; it takes a size in "
       "megabytes (10^6 bytes) from 0.001 to 10^12."},
      {"piece past the count", [](DBOptionsAttributes& o) { o.SetString("Piece", "3/3"); },
       "The FITS read option \"Piece\" cannot be \"3/3\"; it takes \"K/N\": piece K, from 0 to "
       "N - 1, of N pieces along each image's slowest axis."},
      {"no pieces", [](DBOptionsAttributes& o) { o.SetString("Piece", "0/0"); },
       "The FITS read option \"Piece\" cannot be \"0/0\"; it takes \"K/N\": piece K, from 0 to "
       "N - 1, of N pieces along each image's slowest axis."},
      {"negative piece", [](DBOptionsAttributes& o) { o.SetString("Piece", "-1/4"); },
       "The FITS read option \"Piece\" cannot be \"-1/4\"; it takes \"K/N\": piece K, from 0 to "
       "N - 1, of N pieces along each image's slowest axis."},
      {"negative tolerance", [](DBOptionsAttributes& o) { o.SetString("Placement", "-0.1"); },
       "The FITS read option \"Placement\" cannot be \"-0.1\"; it takes \"Exact\" or a positive "
       "tolerance in pixels, such as \"0.05\"."},
      {"placement neither exact nor a number",
       [](DBOptionsAttributes& o) { o.SetString("Placement", "close"); },
       "The FITS read option \"Placement\" cannot be \"close\"; it takes \"Exact\" or a positive "
       "tolerance in pixels, such as \"0.05\"."},
  };
  for (const auto& c : cases) {
    // Each case starts again from the declared options and spoils one thing, so nothing carries
    // over from the case before and the message can concern that one option alone.
    DBOptionsAttributes options = FITSReadOptions::Declared();
    c.set(options);
    try {
      // No file of this name is made, and none is needed: the constructor itself has to refuse the
      // options. If the reader went to the file first, a complaint about the file would come
      // instead and the checks below would fail.
      avtFITSFileFormat reader("never-opened.fits", &options);
      ADD_FAILURE() << c.label << ": accepted";
    } catch (const DatabaseException& e) {
      EXPECT_EQ(e.Message(), c.message) << c.label;
      // The catch clause would also accept a derived exception; comparing the type name pins the
      // exact one.
      EXPECT_EQ(e.GetExceptionType(), "DatabaseException") << c.label;
    }
  }
}

// --- Undefined pixels as NaN ------------------------------------------------

struct UndefinedCase {
  // The generator at the end of the instantiation turns this into the test's name, so it has to be
  // unique in the list and made of letters and digits.
  const char* label;
  // A FITS BITPIX: positive for integers of that many bits, negative for floating-point numbers.
  int bitpix;
  // A physical value is bzero + bscale * stored. In ScaledShortBlank, with 2 and 1, the value 3 is
  // stored as (3 - 1) / 2 = 1 and -1 is stored as -1.
  double bscale;
  double bzero;
  // A separate flag is needed because any integer, 0 included, could be a BLANK. The
  // floating-point cases leave it false, since their undefined pixels are stored as NaN.
  bool hasBlank;
  // Compared with the stored integer, before scaling: -32768 in ScaledShortBlank is what the file
  // holds, not a physical value.
  long blank;
  // Physical values, which are also what must be read back, apart from the entries equal to
  // undefined.
  std::vector<double> written;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the same
// namespace as UndefinedCase.
void PrintTo(const UndefinedCase& c, std::ostream* out) {
  *out << c.label;
}

// The instantiation puts its prefix before this name, giving EveryKindOfUndefined/UndefinedPixels.
// That is why the plain TEST further down can use the name UndefinedPixels as well.
class UndefinedPixels : public testing::TestWithParam<UndefinedCase> {};

TEST_P(UndefinedPixels, ReadAsNaNWithTheOptionAndAsMinusOneWithout) {
  const UndefinedCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("blank.fits");
  {
    // The enclosing block ends the writer's life before a reader opens the path.
    FitsWriter writer(path);
    writer.Image(c.bitpix, {static_cast<long>(c.written.size()), 1});
    if (c.bscale != 1.0 || c.bzero != 0.0)
      writer.Key("BSCALE", c.bscale).Key("BZERO", c.bzero);
    if (c.hasBlank)
      writer.Key("BLANK", c.blank);
    writer.PixelsWithNull(c.written, undefined);
  }
  // Both expectations start as copies of the written values and differ from them only at the
  // markers: {undefined, 5} becomes {NaN, 5} and {-1, 5}.
  std::vector<double> asNaN = c.written, asMinusOne = c.written;
  for (size_t i = 0; i < c.written.size(); ++i)
    if (c.written[i] == undefined) {
      asNaN[i] = std::numeric_limits<double>::quiet_NaN();
      asMinusOne[i] = -1.0;
    }
  const DBOptionsAttributes nanOption = NaNOption();
  avtFITSFileFormat nanReader(path.c_str(), &nanOption);
  // GetVar returns an object whose reference passes to the caller. Take adopts it without adding
  // another, so the array is freed at the end of the statement.
  ExpectValues(Values(vtkSmartPointer<vtkDataArray>::Take(nanReader.GetVar("hdu1"))), asNaN);
  // No options are given here, so the reader works with its defaults and an undefined pixel reads
  // as -1.
  avtFITSFileFormat plainReader(path.c_str());
  ExpectValues(Values(vtkSmartPointer<vtkDataArray>::Take(plainReader.GetVar("hdu1"))), asMinusOne);
}

// The smallest 32-bit integer is written as -2147483647 - 1, because the minus sign is applied
// after the literal is read and 2147483648 does not fit in an int. FloatNaN also holds a real -1,
// which must stay -1 beside the NaN.
INSTANTIATE_TEST_SUITE_P(
    EveryKindOfUndefined, UndefinedPixels,
    testing::Values(UndefinedCase{"ByteBlank", 8, 1, 0, true, 255, {1, undefined, 0}},
                    UndefinedCase{"ScaledShortBlank", 16, 2, 1, true, -32768, {3, undefined, -1}},
                    UndefinedCase{"IntBlank", 32, 1, 0, true, -2147483647 - 1, {undefined, 5}},
                    UndefinedCase{"LongLongBlank", 64, 1, 0, true, -999, {4, undefined}},
                    UndefinedCase{"FloatNaN", -32, 1, 0, false, 0, {undefined, 2.5, -1}},
                    UndefinedCase{"DoubleNaN", -64, 1, 0, false, 0, {0.25, undefined}}),
    [](const testing::TestParamInfo<UndefinedCase>& info) {
      return std::string(info.param.label);
    });

// Through the factory, as the host reads: curves, colors and banded images.
TEST(UndefinedPixels, TheFactoryHandsTheOptionToEveryReadOfEveryReader) {
  TempDir dir;
  const std::string path = dir.File("undefined.fits");
  const long side = 1024; // large enough to be read in bands
  std::vector<double> big(side * side, 3.0), color(2 * 2 * 3, 7.0), curve{1, undefined, 2};
  // One marker is in the first row and the other is the very last pixel, so the option has to
  // reach both the first and the last band.
  big[5] = big[side * side - 1] = undefined;
  // Red of pixel 1, green of pixel 2, blue of pixel 3.
  color[1] = color[4 + 2] = color[8 + 3] = undefined;
  {
    FitsWriter writer(path);
    // The three HDUs cover three kinds of read: an image without an OBJECT key, asked for as
    // "hdu1", a color image named "rgb" and a one-axis curve named "line".
    writer.Image(-32, {side, side}).PixelsWithNull(big, undefined);
    writer.Image(16, {2, 2, 3})
        .Key("BLANK", 99L)
        .Key("OBJECT", "rgb")
        .PixelsWithNull(color, undefined);
    writer.Image(-32, {3}).Key("OBJECT", "line").PixelsWithNull(curve, undefined);
  }
  FITSMDServerPluginInfo info;
  // The options have to be set before BuildDatabase runs, so that the readers it makes receive
  // them.
  info.SetReadOptions(new DBOptionsAttributes(NaNOption()));
  const char* names[] = {path.c_str()};
  std::unique_ptr<avtDatabase> database(info.BuildDatabase(names, 1, 1));
  avtFileFormatInterface* interface =
      static_cast<avtGenericDatabase*>(database.get())->GetFileFormatInterface();

  const auto image = vtkSmartPointer<vtkDataArray>::Take(interface->GetVar(0, 0, "hdu1"));
  const std::vector<double> values = Values(image);
  EXPECT_TRUE(std::isnan(values[5]) && std::isnan(values.back()));
  // Exactly two NaNs are allowed; a band that applied the marker at a wrong offset would change
  // the count or the places checked above.
  EXPECT_EQ(std::count_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }), 2);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each tuple is red, green, blue and alpha. A plane has 4 values, so color[4 + 2] is the green
  // of pixel 2 and its tuple reads 7, NaN, 7, 255. Alpha stays 255 even where a color is
  // undefined.
  ExpectValues(Values(vtkSmartPointer<vtkDataArray>::Take(interface->GetVectorVar(0, 0, "rgb"))),
               {7, 7, 7, 255, nan, 7, 7, 255, 7, nan, 7, 255, 7, 7, nan, 255});

  // The values of a curve travel as point scalars of its mesh, so GetMesh reads pixels too and
  // must honor the option.
  const auto mesh = vtkSmartPointer<vtkDataSet>::Take(interface->GetMesh(0, 0, "line"));
  ExpectValues(Values(mesh->GetPointData()->GetScalars()), {1, nan, 2});
}

} // namespace

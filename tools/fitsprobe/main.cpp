// fitsprobe: opens FITS files through the FITS database plug-in, exactly as the
// host does, shows what the host would see and exports it for any VTK tool.

#include "ProbeOptions.h"
#include "ProbeRunner.h"

#include <CLI/CLI.hpp>

#include <map>

namespace {
// This map is both the list of words that --compress accepts and the table main translates them
// with, so the two cannot disagree. The help text spells the words out separately and must be kept
// in step by hand.
const std::map<std::string, GridCompression> compressions{{"lz4", GridCompression::Lz4},
                                                          {"zlib", GridCompression::Zlib},
                                                          {"none", GridCompression::None}};
const std::map<std::string, StretchKind> stretchKinds{{"minmax", StretchKind::MinMax},
                                                      {"percentile", StretchKind::Percentile},
                                                      {"asinh", StretchKind::Asinh}};

// In these four maps the key is the word typed on the command line and the value is the text
// stored in readOptions, so --blank nan stores "NaN".
const std::map<std::string, std::string> blankChoices{{"-1.0", "-1.0"}, {"nan", "NaN"}};
const std::map<std::string, std::string> tableChoices{{"listed", "Listed"}, {"read", "Read"}};
const std::map<std::string, std::string> coordinateChoices{{"pixel", "Pixel"}, {"world", "World"}};
const std::map<std::string, std::string> skyFrameChoices{{"plane", "Plane"}, {"sphere", "Sphere"}};

// A command-line option that sets one of the plug-in's read options.
void DefineReadOption(CLI::App& app, ProbeOptions& options, const std::string& flag,
                      const std::string& readOption,
                      const std::map<std::string, std::string>& choices, const std::string& help) {
  // The callback runs during parsing, after the check, so at() finds every value that reaches it.
  // An option that is not given stores nothing, which leaves its key out of readOptions. The name
  // and the choices are captured by copy because the callback runs after this function has
  // returned; options is captured by reference and must live until parsing is over.
  app.add_option_function<std::string>(
         flag,
         [&options, readOption, choices](const std::string& value) {
           options.readOptions[readOption] = choices.at(value);
         },
         help)
      ->check(CLI::IsMember(choices))
      ->type_name("KIND");
}

// A command-line option that hands its text to one of the plug-in's read
// options, which checks it.
void DefineTextReadOption(CLI::App& app, ProbeOptions& options, const std::string& flag,
                          const std::string& readOption, const std::string& typeName,
                          const std::string& help) {
  // There is no check on this side: --resolution 2,4 is stored as the text "2,4", without being
  // split or converted.
  app.add_option_function<std::string>(
         flag,
         [&options, readOption](const std::string& value) {
           options.readOptions[readOption] = value;
         },
         help)
      ->type_name(typeName);
}

// Only declares the options; the values arrive when main parses. Both name strings and the options
// are bound by reference, so they must outlive the parse. The stretch and the compression are
// taken as words here and turned into their enums by main afterwards.
void DefineOptions(CLI::App& app, ProbeOptions& options, std::string& stretchName,
                   std::string& compressionName) {
  app.add_option("FILE", options.files, "FITS files to open")->required();
  app.add_flag("--header", options.header, "Also print each file's header listing");
  app.add_flag("--json", options.json, "Print one JSON array instead of the summary");
  // The pointer is kept so that the options that make sense only with an export can name this one
  // in needs(); giving --png without --export is then a usage error.
  auto* exportDir = app.add_option("--export", options.exportDir,
                                   "Write .vtr grids (and curve .csv tables) under DIR");
  exportDir->type_name("DIR");
  app.add_option("--name", options.name,
                 "With --export, the stem of the collection DIR/NAME.pvd (default: first file's)")
      ->needs(exportDir)
      ->type_name("NAME");
  app.add_option("--compress", compressionName,
                 "With --export, how the grids' arrays are packed: none (the default), lz4 or zlib")
      ->needs(exportDir)
      ->check(CLI::IsMember(compressions))
      ->type_name("KIND");
  app.add_option("--array-name", options.arrayName,
                 "With --export, write every image's scalar under NAME, so that a mosaic "
                 "colors by one array")
      ->needs(exportDir)
      ->type_name("NAME");
  // A callback rather than a plain binding, because the value is either a word or a number and
  // both end up in one integer.
  app.add_option_function<std::string>(
         "--pieces",
         [&options](const std::string& value) {
           // Zero stands for auto, outside the counts from 1 to 1048576 that the check below
           // admits. The word has to be singled out first, since std::stoi throws on text that is
           // not a number.
           options.pieces = value == "auto" ? 0 : std::stoi(value);
         },
         "With --export, every image in N pieces and a partitioned file over them, or auto: "
         "as few as each fit --largest-array")
      ->needs(exportDir)
      ->check(CLI::IsMember({"auto"}) | CLI::Range(1, 1 << 20))
      ->type_name("N|auto");
  app.add_flag("--png", options.png, "With --export, also a PNG preview per variable")
      ->needs(exportDir);
  // The default lives in main, as the initial value of stretchName; the help text repeats it, so a
  // change of default touches both.
  app.add_option("--stretch", stretchName,
                 "PNG stretch: percentile (0.5 to 99.5 %, the default), minmax or asinh; "
                 "NaN pixels take no part")
      ->check(CLI::IsMember(stretchKinds))
      ->type_name("KIND");
  // The default shown in the help is whatever options.blocks holds at this moment, so it must be
  // set before the options are defined. Zero and negative counts are refused.
  app.add_option("--blocks", options.blocks, "Blocks per timestep of the database")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--plugin", options.plugin, "The plug-in library to load")->type_name("PATH");
  app.add_option("--debug", options.debugFile, "Write the host's debug log into FILE")
      ->type_name("FILE");
  app.add_flag("--progress", options.progress,
               "Show the progress line even when standard error is not a terminal");
  // The quoted name after the flag is the key in readOptions, spaces and capitals included; a
  // misspelled key would be stored without complaint here.
  DefineReadOption(app, options, "--blank", "Undefined pixels", blankChoices,
                   "Undefined pixels read as -1.0 (the default) or nan");
  DefineReadOption(app, options, "--tables", "Tables", tableChoices,
                   "Tables are listed in the debug log (the default) or read: their columns "
                   "become curves");
  DefineReadOption(app, options, "--coordinates", "Coordinates", coordinateChoices,
                   "Mesh positions: pixel indices (the default) or world coordinates");
  DefineReadOption(app, options, "--sky-frame", "Sky frame", skyFrameChoices,
                   "With --coordinates world, sky nodes in the frame's gnomonic plane (the "
                   "default) or on the unit celestial sphere");
  DefineTextReadOption(app, options, "--sky-reference", "Sky reference", "RA,DEC",
                       "With --coordinates world, the frame's reference point in degrees "
                       "(default: the first celestial HDU of the first file)");
  DefineTextReadOption(app, options, "--spectral-scale", "Spectral scale", "auto|N",
                       "With --coordinates world, the factor on spectral Z (default 1)");
  DefineTextReadOption(app, options, "--resolution", "Resolution", "full|fit|N|NX,NY[,NZ]",
                       "Block averages of every image: full (the default), fit, or block "
                       "factors along the FITS axes");
  DefineTextReadOption(app, options, "--largest-array", "Largest array (MB)", "MB",
                       "With --resolution fit, the largest array in 10^6 bytes (default 1024)");
  // "exact" is the read option's "Exact"; a tolerance goes as it is, for the plug-in to check.
  app.add_option_function<std::string>(
         "--placement",
         [&options](const std::string& value) {
           // Only the lower-case word is translated; any other text, such as 0.1, is stored
           // unchanged.
           options.readOptions["Placement"] = value == "exact" ? "Exact" : value;
         },
         "With --coordinates world, exact (the default) or a tolerance in pixels within which "
         "a mesh's nodes may move to lie on a rectilinear or evenly spaced grid")
      ->type_name("exact|PIXELS");
}
} // namespace

// The order matters: defaults first, then the definitions that bind to them, then the parse, and
// only then the translation of the words into enums and the run, whose result becomes the exit
// status.
int main(int argc, char** argv) {
  CLI::App app{"Shows what the host sees in FITS files, and exports it for VTK tools."};
  app.name("fitsprobe");
  ProbeOptions options;
  // An option that is not given leaves its string alone, so these defaults must themselves be keys
  // of the maps looked up below.
  std::string stretchName = "percentile";
  std::string compressionName = "none";
  DefineOptions(app, options, stretchName, compressionName);
  try {
    // A request for help leaves by exception as well. CLI11's exit prints the text and returns 0
    // for it, so --help ends with 0, while a missing FILE, like any other usage error, ends with
    // 2.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Usage errors share the status of the other reasons not to start at all.
    return app.exit(e) == 0 ? 0 : 2;
  }
  // Reached only after a successful parse, so each word is either the default or one that IsMember
  // has accepted, and at() finds it.
  options.stretch = stretchKinds.at(stretchName);
  options.compression = compressions.at(compressionName);
  return ProbeRunner(options).Run();
}

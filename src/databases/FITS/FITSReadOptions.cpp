/*
 * Turns the host's loosely typed option set into checked values that the reader can use without
 * parsing again. Construction first refuses unknown names, then brings each option to a choice
 * index or a text, and hands the texts to one parser per option. A bad value ends in a
 * DatabaseException that names the option, the value and what is valid, so no half-parsed object
 * survives. The small helpers at the top hold the number and count rules that the parsers share.
 */
#include "FITSReadOptions.h"

#include "FITSSkyFrame.h"
#include "HostExceptions.h"

#include <DatabaseException.h>

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <limits>

// These strings are the keys in the host's option set, used both to declare an option and to look
// it up, so the two cannot drift apart.
const char* const FITSReadOptions::coordinatesName = "Coordinates";
const char* const FITSReadOptions::undefinedPixelsName = "Undefined pixels";
const char* const FITSReadOptions::skyReferenceName = "Sky reference";
const char* const FITSReadOptions::spectralScaleName = "Spectral scale";
const char* const FITSReadOptions::tablesName = "Tables";
const char* const FITSReadOptions::resolutionName = "Resolution";
const char* const FITSReadOptions::largestArrayName = "Largest array (MB)";
const char* const FITSReadOptions::pieceName = "Piece";
const char* const FITSReadOptions::placementName = "Placement";
const char* const FITSReadOptions::skyFrameName = "Sky frame";

namespace {

// The order of each list matters: the constructor compares the index with 1, and a missing option
// yields 0, so the default stands first.
const std::vector<std::string> coordinateChoices{"Pixel", "World"};
const std::vector<std::string> undefinedChoices{"-1.0", "NaN"};
const std::vector<std::string> tableChoices{"Listed", "Read"};
const std::vector<std::string> skyFrameChoices{"Plane", "Sphere"};

// Joins words for a message: three words a, b, c become "a", "b" or "c"; an empty list gives an
// empty text.
std::string Quoted(const std::vector<std::string>& words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i)
    text += (i == 0 ? "\"" : i + 1 == words.size() ? " or \"" : ", \"") + words[i] + "\"";
  return text;
}

// Being noreturn lets callers end a non-void function with it, or dereference an optional after
// the check. The value goes in as given, so callers add any quotes themselves.
[[noreturn]] void Refuse(const std::string& name, const std::string& value,
                         const std::string& valid) {
  FITS_THROW(DatabaseException, "The FITS read option \"" + name + "\" cannot be " + value +
                                    "; it takes " + valid + ".");
}

// A finite number that is the whole of `text`, surrounding blanks aside.
std::optional<double> NumberIn(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtod skips leading white space itself, and leaves `end` at `begin` when it finds no number.
  // An overflow such as "1e999" comes back infinite and is refused below, as is "nan".
  const double value = std::strtod(begin, &end);
  if (end == begin)
    return std::nullopt;
  while (*end == ' ')
    ++end;
  if (*end != '\0' || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos)
    return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A whole number from 1 to `most` that is the whole of `text`, blanks aside.
std::optional<std::int64_t> CountIn(const std::string& text, std::int64_t most) {
  const std::string digits = Trim(text);
  // Eighteen digits stay below 2^63, so stoll cannot throw out of range. Signs and decimal points
  // are refused: "+4" and "4.0" are no counts.
  if (digits.empty() || digits.size() > 18 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const std::int64_t value = std::stoll(digits);
  if (value < 1 || value > most)
    return std::nullopt;
  return value;
}

bool SameWord(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

// The upper limit for block factors, piece indices and piece counts alike: 2147483647.
const std::int64_t mostFactor = std::numeric_limits<std::int32_t>::max();

} // namespace

// The texts here must agree with the member initializers in the header: a null option set keeps
// the initializers, while an option missing from a given set is parsed from its text here. "1024",
// for example, parses to the same 1024000000 bytes.
DBOptionsAttributes FITSReadOptions::Declared() {
  DBOptionsAttributes options;
  options.SetEnumStrings(coordinatesName, coordinateChoices);
  options.SetEnumStrings(undefinedPixelsName, undefinedChoices);
  options.SetString(skyReferenceName, "");
  options.SetString(spectralScaleName, "1");
  options.SetEnumStrings(tablesName, tableChoices);
  options.SetString(resolutionName, "Full");
  options.SetString(largestArrayName, "1024");
  options.SetString(pieceName, "0/1");
  options.SetString(placementName, "Exact");
  options.SetEnumStrings(skyFrameName, skyFrameChoices);
  return options;
}

FITSReadOptions::FITSReadOptions(const DBOptionsAttributes* given) {
  if (!given)
    return;
  const DBOptionsAttributes declared = Declared();
  // Names are checked before any value, so a misspelled option is reported instead of silently
  // leaving its default in force.
  for (const std::string& name : given->GetNames())
    if (!declared.Has(name)) {
      std::vector<std::string> names = declared.GetNames();
      FITS_THROW(DatabaseException, "The FITS reader has no read option \"" + name +
                                        "\"; its read options are " + Quoted(names) + ".");
    }
  worldCoordinates = ChoiceOf(*given, coordinatesName, coordinateChoices) == 1;
  if (ChoiceOf(*given, undefinedPixelsName, undefinedChoices) == 1)
    undefinedValue = std::numeric_limits<float>::quiet_NaN();
  readTables = ChoiceOf(*given, tablesName, tableChoices) == 1;
  skyOnSphere = ChoiceOf(*given, skyFrameName, skyFrameChoices) == 1;
  ParseSkyReference(TextOf(*given, skyReferenceName));
  ParseSpectralScale(TextOf(*given, spectralScaleName));
  ParseResolution(TextOf(*given, resolutionName));
  ParseLargestArray(TextOf(*given, largestArrayName));
  ParsePiece(TextOf(*given, pieceName));
  ParsePlacement(TextOf(*given, placementName));
}

bool FITSReadOptions::UndefinedIsNaN() const {
  // NaN compares unequal even to itself, so a plain comparison could not tell.
  return std::isnan(undefinedValue);
}

// An enumerated option comes as the index of its choice, or as the choice's text.
int FITSReadOptions::ChoiceOf(const DBOptionsAttributes& given, const std::string& name,
                              const std::vector<std::string>& choices) const {
  if (!given.Has(name))
    return 0;
  if (given.GetType(name) == DBOptionsAttributes::Enumerated) {
    const int index = given.GetEnum(name);
    // The index comes from the host, so it is checked before anything relies on it as a position
    // in `choices`.
    if (index < 0 || index >= static_cast<int>(choices.size()))
      Refuse(name, "choice " + std::to_string(index), Quoted(choices));
    return index;
  }
  // The text must match a choice exactly, case included; "world" is refused where "World" gives 1.
  if (given.GetType(name) == DBOptionsAttributes::String)
    for (size_t i = 0; i < choices.size(); ++i)
      if (given.GetString(name) == choices[i])
        return static_cast<int>(i);
  const std::string value = given.GetType(name) == DBOptionsAttributes::String
                                ? "\"" + given.GetString(name) + "\""
                                : "a value of another type";
  Refuse(name, value, Quoted(choices));
}

// A text option; a number stands for its own text.
std::string FITSReadOptions::TextOf(const DBOptionsAttributes& given,
                                    const std::string& name) const {
  // The declared default takes the same path through the parser as a given text.
  if (!given.Has(name))
    return Declared().GetString(name);
  switch (given.GetType(name)) {
  case DBOptionsAttributes::String:
    return given.GetString(name);
  case DBOptionsAttributes::Double: {
    char text[32];
    // Seventeen significant digits bring back the same double when parsed, and the longest such
    // text fits the buffer. A whole value such as 4.0 prints as "4", which CountIn accepts.
    std::snprintf(text, sizeof text, "%.17g", given.GetDouble(name));
    return text;
  }
  case DBOptionsAttributes::Int:
    return std::to_string(given.GetInt(name));
  default:
    Refuse(name, "a value of another type", "text");
  }
}

void FITSReadOptions::ParseSkyReference(const std::string& text) {
  if (text.find_first_not_of(' ') == std::string::npos)
    return;
  const std::string valid = "\"RA,DEC\" in degrees, DEC from -90 to 90, or nothing for the "
                            "first celestial image's reference";
  const size_t comma = text.find(',');
  // Without a comma this takes the whole text, and the missing declination then causes the
  // refusal. In "1,2,3" the second part is "2,3", which NumberIn refuses.
  const auto ra = NumberIn(text.substr(0, comma));
  const auto dec = comma == std::string::npos ? std::nullopt : NumberIn(text.substr(comma + 1));
  if (!ra || !dec || *dec < -90.0 || *dec > 90.0)
    Refuse(skyReferenceName, "\"" + text + "\"", valid);
  // Headers write -10 or 370 for 350: every longitude names a point.
  skyReference = SkyPoint{FITSSkyFrame::NormalLongitude(*ra), *dec};
}

void FITSReadOptions::ParseSpectralScale(const std::string& text) {
  if (text == "auto") {
    // The member starts at 1.0, so "auto" has to empty it explicitly.
    spectralScale.reset();
    return;
  }
  const auto scale = NumberIn(text);
  if (!scale || *scale <= 0.0)
    Refuse(spectralScaleName, "\"" + text + "\"", "a positive number or \"auto\"");
  spectralScale = *scale;
}

void FITSReadOptions::ParseResolution(const std::string& text) {
  const std::string value = Trim(text);
  if (SameWord(value, "Full"))
    return;
  if (SameWord(value, "Fit")) {
    resolution.kind = Resolution::Fit;
    return;
  }
  const std::string valid = "\"Full\", \"Fit\", a block factor N or factors \"NX,NY\" or "
                            "\"NX,NY,NZ\" along the FITS axes, each a whole number from 1 to " +
                            std::to_string(mostFactor);
  std::vector<std::string> parts;
  // Splits at commas and yields at least one part. Empty parts are kept, so "4,,2" gives "4", ""
  // and "2", and CountIn refuses the middle one.
  for (size_t start = 0;;) {
    const size_t comma = value.find(',', start);
    parts.push_back(value.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos)
      break;
    start = comma + 1;
  }
  if (parts.size() > 3)
    Refuse(resolutionName, "\"" + text + "\"", valid);
  // Axes not named keep factor 1: "4,2" becomes 4, 2, 1, whereas "4" alone becomes 4, 4, 4 below.
  std::array<std::int64_t, 3> factors{{1, 1, 1}};
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto factor = CountIn(parts[i], mostFactor);
    if (!factor)
      Refuse(resolutionName, "\"" + text + "\"", valid);
    factors[i] = *factor;
  }
  // One factor blocks every axis alike.
  if (parts.size() == 1)
    factors = {{factors[0], factors[0], factors[0]}};
  // Blocks of one pixel are the full image, so "1" and "1,1,1" leave the kind at Full.
  if (factors == std::array<std::int64_t, 3>{{1, 1, 1}})
    return;
  resolution.kind = Resolution::Factors;
  resolution.factors = factors;
}

void FITSReadOptions::ParseLargestArray(const std::string& text) {
  const auto megabytes = NumberIn(text);
  // Below a kilobyte no image fits; above an exabyte the count overflows.
  if (!megabytes || *megabytes < 0.001 || *megabytes > 1e12)
    Refuse(largestArrayName, "\"" + text + "\"",
           "a size in megabytes (10^6 bytes) from 0.001 to 10^12");
  // The range check bounds the product at 10^18, which fits 64 bits; "1.5" gives 1500000 bytes,
  // and a fraction of a byte is dropped.
  largestArray = static_cast<std::uint64_t>(*megabytes * 1e6);
}

void FITSReadOptions::ParsePiece(const std::string& text) {
  const size_t slash = text.find('/');
  // CountIn starts at 1, so index 0 is recognized apart. "0/4" and "3/4" pass; "4/4" fails the
  // comparison of index with count below.
  const auto index =
      slash == std::string::npos
          ? std::nullopt
          : (Trim(text.substr(0, slash)) == "0" ? std::optional<std::int64_t>(0)
                                                : CountIn(text.substr(0, slash), mostFactor));
  const auto count =
      slash == std::string::npos ? std::nullopt : CountIn(text.substr(slash + 1), mostFactor);
  if (!index || !count || *index >= *count)
    Refuse(pieceName, "\"" + text + "\"",
           "\"K/N\": piece K, from 0 to N - 1, of N pieces along each image's slowest axis");
  piece = Piece{*index, *count};
}

void FITSReadOptions::ParsePlacement(const std::string& text) {
  // The word is matched exactly; an empty tolerance is what stands for it.
  if (text == "Exact") {
    placementTolerance.reset();
    return;
  }
  const auto tolerance = NumberIn(text);
  if (!tolerance || *tolerance <= 0.0)
    Refuse(placementName, "\"" + text + "\"",
           "\"Exact\" or a positive tolerance in pixels, such as \"0.05\"");
  placementTolerance = *tolerance;
}

#include "FITSReadOptions.h"

#include "FITSSkyFrame.h"
#include "HostExceptions.h"

#include <DatabaseException.h>

#include <cmath>
#include <cstdlib>
#include <limits>

const char* const FITSReadOptions::coordinatesName = "Coordinates";
const char* const FITSReadOptions::undefinedPixelsName = "Undefined pixels";
const char* const FITSReadOptions::skyReferenceName = "Sky reference";
const char* const FITSReadOptions::spectralScaleName = "Spectral scale";
const char* const FITSReadOptions::tablesName = "Tables";
const char* const FITSReadOptions::placementName = "Placement";

namespace {

const std::vector<std::string> coordinateChoices{"Pixel", "World"};
const std::vector<std::string> undefinedChoices{"-1.0", "NaN"};
const std::vector<std::string> tableChoices{"Listed", "Read"};

std::string Quoted(const std::vector<std::string>& words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i)
    text += (i == 0 ? "\"" : i + 1 == words.size() ? " or \"" : ", \"") + words[i] + "\"";
  return text;
}

[[noreturn]] void Refuse(const std::string& name, const std::string& value,
                         const std::string& valid) {
  FITS_THROW(DatabaseException, "The FITS read option \"" + name + "\" cannot be " + value +
                                    "; it takes " + valid + ".");
}

// A finite number that is the whole of `text`, surrounding blanks aside.
std::optional<double> NumberIn(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  if (end == begin)
    return std::nullopt;
  while (*end == ' ')
    ++end;
  if (*end != '\0' || !std::isfinite(value))
    return std::nullopt;
  return value;
}

} // namespace

DBOptionsAttributes FITSReadOptions::Declared() {
  DBOptionsAttributes options;
  options.SetEnumStrings(coordinatesName, coordinateChoices);
  options.SetEnumStrings(undefinedPixelsName, undefinedChoices);
  options.SetString(skyReferenceName, "");
  options.SetString(spectralScaleName, "1");
  options.SetEnumStrings(tablesName, tableChoices);
  options.SetString(placementName, "Exact");
  return options;
}

FITSReadOptions::FITSReadOptions(const DBOptionsAttributes* given) {
  if (!given)
    return;
  const DBOptionsAttributes declared = Declared();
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
  ParseSkyReference(TextOf(*given, skyReferenceName));
  ParseSpectralScale(TextOf(*given, spectralScaleName));
  ParsePlacement(TextOf(*given, placementName));
}

bool FITSReadOptions::UndefinedIsNaN() const {
  return std::isnan(undefinedValue);
}

// An enumerated option comes as the index of its choice, or as the choice's text.
int FITSReadOptions::ChoiceOf(const DBOptionsAttributes& given, const std::string& name,
                              const std::vector<std::string>& choices) const {
  if (!given.Has(name))
    return 0;
  if (given.GetType(name) == DBOptionsAttributes::Enumerated) {
    const int index = given.GetEnum(name);
    if (index < 0 || index >= static_cast<int>(choices.size()))
      Refuse(name, "choice " + std::to_string(index), Quoted(choices));
    return index;
  }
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
  if (!given.Has(name))
    return Declared().GetString(name);
  switch (given.GetType(name)) {
  case DBOptionsAttributes::String:
    return given.GetString(name);
  case DBOptionsAttributes::Double: {
    char text[32];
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
  const auto ra = NumberIn(text.substr(0, comma));
  const auto dec = comma == std::string::npos ? std::nullopt : NumberIn(text.substr(comma + 1));
  if (!ra || !dec || *dec < -90.0 || *dec > 90.0)
    Refuse(skyReferenceName, "\"" + text + "\"", valid);
  // Headers write -10 or 370 for 350: every longitude names a point.
  skyReference = SkyPoint{FITSSkyFrame::NormalLongitude(*ra), *dec};
}

void FITSReadOptions::ParseSpectralScale(const std::string& text) {
  if (text == "auto") {
    spectralScale.reset();
    return;
  }
  const auto scale = NumberIn(text);
  if (!scale || *scale <= 0.0)
    Refuse(spectralScaleName, "\"" + text + "\"", "a positive number or \"auto\"");
  spectralScale = *scale;
}

void FITSReadOptions::ParsePlacement(const std::string& text) {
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

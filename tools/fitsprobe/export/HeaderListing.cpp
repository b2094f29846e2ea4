/*
 * Turns the database comment into per-HDU keyword tables and looks for an observation time in
 * them. The constructor reads line by line: a heading opens a new entry in `hdus`, and each later
 * value card goes into the newest entry. FirstTime then walks the entries in listing order, giving
 * ObservationTime::Of a lookup into one HDU at a time, so keywords of different HDUs are never
 * combined.
 */
#include "HeaderListing.h"

#include "ObservationTime.h"

#include <cstdlib>
#include <sstream>

namespace {
const std::string heading = "Header listing for HDU #";

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos)
    return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The value field of a value card: from column 11 to the comment's slash,
// which inside a string does not count.
std::optional<std::string> ValueOf(const std::string& card) {
  // The length test comes first because compare throws when the card is shorter than 8 characters.
  if (card.size() < 11 || card.compare(8, 2, "= ") != 0)
    return std::nullopt;
  const std::string field = Trimmed(card.substr(10));
  if (field.empty() || field.front() != '\'') {
    const std::size_t slash = field.find('/');
    return Trimmed(field.substr(0, slash));
  }
  for (std::size_t i = 1; i < field.size(); ++i) {
    if (field[i] != '\'')
      continue;
    // Two quotes in a row stand for one inside the string, so 'O''HARA' / name yields 'O''HARA',
    // still doubled and quoted.
    if (i + 1 < field.size() && field[i + 1] == '\'') {
      ++i;
      continue;
    }
    return field.substr(0, i + 1);
  }
  // A string without its closing quote is no value.
  return std::nullopt;
}
} // namespace

std::optional<std::string> HeaderListing::Hdu::Value(const std::string& keyword) const {
  const auto found = values.find(keyword);
  if (found == values.end())
    return std::nullopt;
  return found->second;
}

HeaderListing::HeaderListing(const std::string& comment) {
  std::istringstream lines(comment);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, heading.size(), heading) == 0) {
      hdus.push_back({});
      // atoi stops at the first non-digit, so "#3:" gives 3.
      hdus.back().number = std::atoi(line.c_str() + heading.size());
      continue;
    }
    // Lines ahead of the first heading belong to no HDU and are dropped.
    if (hdus.empty())
      continue;
    const std::optional<std::string> value = ValueOf(line);
    if (value)
      hdus.back().values.emplace(Trimmed(line.substr(0, 8)), *value);
  }
}

std::optional<double> HeaderListing::FirstTime(const std::string& file,
                                               std::vector<std::string>* warnings) const {
  for (const Hdu& hdu : hdus) {
    std::vector<ObservationTime::Refused> refused;
    const auto found = ObservationTime::Of(
        [&hdu](const std::string& keyword) { return hdu.Value(keyword); }, &refused);
    // Refused cards are reported before the return, so the HDU that supplies the time still warns
    // about its bad ones; later HDUs are not looked at.
    if (warnings)
      for (const ObservationTime::Refused& card : refused)
        warnings->push_back("HDU " + std::to_string(hdu.number) + " of " + file + ": " +
                            card.keyword + " = " + card.value +
                            " is not a time as the FITS time conventions write it; passed over.");
    if (found)
      return found->mjd;
  }
  return std::nullopt;
}

/*
 * Turns header text into a day count, in stages. The listing is cut at its HDU headings, each
 * HDU's cards are searched for the time keywords, and the winning value is parsed either as a
 * plain number or as a calendar date. Failure at any stage is an empty optional, not an exception,
 * so the search moves on to the next keyword or HDU. Nothing is kept between calls.
 */
#include "ObservationTime.h"

#include <avtDatabaseMetaData.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {
constexpr std::size_t cardLength = 80;
const std::array<const char*, 4> keywords{"MJD-OBS", "DATE-OBS", "MJD-BEG", "DATE-BEG"};

// Days from 1970-01-01 to a proleptic Gregorian date.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // January and February count to the year before, so a leap day falls at the end of the counted
  // year and shifts no later month.
  y -= m <= 2;
  // Division truncates toward zero, so the 399 rounds negative years down: January of year 0
  // becomes year -1, which gives era -1 and year 399 within it.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of a year starting on March 1, from 0: April 1 gives (153 * 1 + 2) / 5 = 31, the length of
  // March.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// MJD 0 is 1858-11-17.
const long long mjdEpoch = DaysFromCivil(1858, 11, 17);

// Tells whether the date exists, not how long the month is. The month is tested before it indexes
// the table; 1900-02-29 fails, 2000-02-29 passes.
bool DaysInMonth(long long y, unsigned m, unsigned d) {
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m >= 1 && m <= 12 && d >= 1 && d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Exactly `count` digits at text[at].
std::optional<unsigned> Digits(const std::string& text, std::size_t at, std::size_t count) {
  if (at + count > text.size())
    return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9')
      return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return value;
}

// The value of a card: a quoted string unquoted, or the text before a comment.
std::string ValueOf(const std::string& card) {
  // The value starts after the eight keyword columns and the "= ".
  std::string value = card.size() > 10 ? card.substr(10) : std::string();
  const std::size_t first = value.find_first_not_of(' ');
  if (first == std::string::npos)
    return "";
  if (value[first] == '\'') {
    std::string text;
    // Quoted text is scanned by character because a slash in it is data, as in '31/12/98', and a
    // doubled quote stands for one. Without a closing quote the text runs to the card's end.
    for (std::size_t i = first + 1; i < value.size(); ++i) {
      if (value[i] == '\'') {
        if (i + 1 < value.size() && value[i + 1] == '\'') {
          text += '\'';
          ++i;
          continue;
        }
        break;
      }
      text += value[i];
    }
    const std::size_t last = text.find_last_not_of(' ');
    return last == std::string::npos ? "" : text.substr(0, last + 1);
  }
  const std::size_t end = value.find('/', first);
  std::string number = value.substr(first, end == std::string::npos ? end : end - first);
  const std::size_t last = number.find_last_not_of(' ');
  return number.substr(0, last + 1);
}

std::optional<double> Number(const std::string& text) {
  if (text.empty())
    return std::nullopt;
  // FITS allows D as the exponent letter.
  std::string copy = text;
  for (char& c : copy)
    if (c == 'D' || c == 'd')
      c = 'E';
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // The whole text must be used up, so "58000 d" or a value that overflows to infinity counts as
  // no number.
  if (end != copy.c_str() + copy.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::optional<double> TimeOfHdu(const std::string& header) {
  std::array<std::optional<std::string>, keywords.size()> found;
  std::istringstream lines(header);
  for (std::string card; std::getline(lines, card);) {
    if (card.size() > cardLength)
      card.resize(cardLength);
    if (card.size() < 10 || card.compare(8, 2, "= ") != 0)
      continue;
    const std::string key = card.substr(0, card.find_last_not_of(' ', 7) + 1);
    // The first card of a repeated keyword wins, even if its value later fails to parse.
    for (std::size_t k = 0; k < keywords.size(); ++k)
      if (key == keywords[k] && !found[k])
        found[k] = ValueOf(card);
  }
  // Precedence follows the keyword array, not card order; an unreadable MJD-OBS falls through to
  // DATE-OBS.
  for (std::size_t k = 0; k < keywords.size(); ++k) {
    if (!found[k])
      continue;
    const bool isDate = keywords[k][0] == 'D';
    const std::optional<double> mjd =
        isDate ? ObservationTime::FromDate(*found[k]) : Number(*found[k]);
    if (mjd)
      return mjd;
  }
  return std::nullopt;
}
} // namespace

std::optional<double> ObservationTime::Of(const avtDatabaseMetaData& md) {
  return FromListing(md.GetDatabaseComment());
}

std::optional<double> ObservationTime::FromListing(const std::string& listing) {
  static const std::string heading = "Header listing for HDU #";
  for (std::size_t at = listing.find(heading); at != std::string::npos;) {
    const std::size_t next = listing.find(heading, at + heading.size());
    const std::size_t body = listing.find('\n', at);
    if (body == std::string::npos || (next != std::string::npos && body > next))
      break;
    const std::string header =
        listing.substr(body + 1, next == std::string::npos ? next : next - body - 1);
    // An earlier HDU's DATE-BEG therefore beats a later HDU's MJD-OBS.
    if (const std::optional<double> mjd = TimeOfHdu(header))
      return mjd;
    at = next;
  }
  return std::nullopt;
}

// For example, "2000-01-01T12:00:00" is 10957 days after 1970 and the epoch is 40587 before it,
// giving 51544 + 0.5.
std::optional<double> ObservationTime::FromDate(const std::string& text) {
  long long year = 0;
  unsigned month = 0, day = 0;
  std::size_t timeAt = std::string::npos;
  if (text.size() == 8 && text[2] == '/' && text[5] == '/') {
    const auto d = Digits(text, 0, 2), m = Digits(text, 3, 2), y = Digits(text, 6, 2);
    if (!d || !m || !y)
      return std::nullopt;
    year = 1900 + *y;
    month = *m;
    day = *d;
  } else if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
    const auto y = Digits(text, 0, 4), m = Digits(text, 5, 2), d = Digits(text, 8, 2);
    if (!y || !m || !d)
      return std::nullopt;
    year = *y;
    month = *m;
    day = *d;
    if (text.size() > 10) {
      if (text[10] != 'T')
        return std::nullopt;
      timeAt = 11;
    }
  } else {
    return std::nullopt;
  }
  if (!DaysInMonth(year, month, day))
    return std::nullopt;
  double fraction = 0.0;
  if (timeAt != std::string::npos) {
    const auto h = Digits(text, timeAt, 2), mi = Digits(text, timeAt + 3, 2),
               s = Digits(text, timeAt + 6, 2);
    // The digit checks come first: once the seconds are known to be there, both colon positions
    // lie inside the text. Second 60 admits a leap second, so 23:59:60 yields a fraction of 1, the
    // next midnight.
    if (!h || !mi || !s || text[timeAt + 2] != ':' || text[timeAt + 5] != ':' || *h > 23 ||
        *mi > 59 || *s > 60)
      return std::nullopt;
    double seconds = *s;
    const std::size_t rest = timeAt + 8;
    if (rest < text.size()) {
      // A point needs at least one digit after it, and any other trailing character, such as a
      // zone letter, rejects the whole date.
      if (text[rest] != '.' || rest + 1 == text.size())
        return std::nullopt;
      double scale = 0.1;
      for (std::size_t i = rest + 1; i < text.size(); ++i, scale /= 10) {
        if (text[i] < '0' || text[i] > '9')
          return std::nullopt;
        seconds += scale * (text[i] - '0');
      }
    }
    fraction = (*h * 3600.0 + *mi * 60.0 + seconds) / 86400.0;
  }
  return static_cast<double>(DaysFromCivil(year, month, day) - mjdEpoch) + fraction;
}

/*
 * Finds an observation's time in a FITS header and gives it as a Modified Julian Date. The search
 * asks the caller's header function for one keyword after another and stops at the first value
 * that parses; a card that is present but does not parse is noted for the caller, and the search
 * goes on. Numbers are parsed directly, while date strings first lose their quotes, are then read
 * at fixed character offsets and checked against the calendar, and end as a whole day number plus
 * a fraction of the day. Failure at any stage is an empty optional.
 */
#include "ObservationTime.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace {
// Digits only, exactly `count` of them.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size())
    return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9')
      return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool LeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The table lookup needs a month from 1 to 12. MjdOfDate tests the month earlier in the same ||
// chain, so 0 or 13 never gets here.
int DaysIn(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : days[month - 1];
}

// The MJD of 0h of a Gregorian date (the integer arithmetic of the IAU's
// SOFA iauCal2jd, valid from 4800 BC on).
std::int64_t DayNumber(int year, int month, int day) {
  // Truncating division makes my -1 for January and February and 0 from March on, so those two
  // months count with the year before and the leap day comes last. For 2000-01-01, y is 1999 and
  // the sum is 2483334 + 336 - 51 + 1 - 2432076 = 51544.
  const std::int64_t my = (month - 14) / 12;
  const std::int64_t y = year + my;
  return (1461 * (y + 4800)) / 4 + (367 * (month - 2 - 12 * my)) / 12 -
         (3 * ((y + 4900) / 100)) / 4 + day - 2432076;
}

// The text of a string card without its quotes, its doubled quotes made
// single and its trailing blanks dropped (they are not significant).
std::optional<std::string> StringValue(const std::string& card) {
  if (card.size() < 2 || card.front() != '\'' || card.back() != '\'')
    return std::nullopt;
  std::string text;
  for (std::size_t i = 1; i + 1 < card.size(); ++i) {
    if (card[i] == '\'') {
      // A quote inside the text needs its double, which must not be the closing quote: 'O''B'
      // gives O'B, but 'O'' is refused.
      if (card[i + 1] != '\'' || i + 2 >= card.size())
        return std::nullopt;
      ++i;
    }
    text += card[i];
  }
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  // Leading blanks would shift the separators that MjdOfDate expects at fixed positions.
  while (!text.empty() && text.front() == ' ')
    text.erase(text.begin());
  return text;
}

// A real value card: FITS writes exponents with E or D.
std::optional<double> RealValue(std::string card) {
  for (char& c : card)
    if (c == 'D' || c == 'd')
      c = 'E';
  const char* begin = card.data();
  const char* end = card.data() + card.size();
  // from_chars accepts a minus sign but no plus.
  if (begin != end && *begin == '+')
    ++begin;
  double value = 0;
  const auto [stop, error] = std::from_chars(begin, end, value);
  // from_chars also reads inf and nan, and it stops without an error at trailing characters, as in
  // 60472.5x.
  if (error != std::errc() || stop != end || !std::isfinite(value))
    return std::nullopt;
  return value;
}
} // namespace

const std::vector<std::string>& ObservationTime::Keywords() {
  static const std::vector<std::string> keywords{"MJD-OBS", "DATE-OBS", "MJD-BEG", "DATE-BEG"};
  return keywords;
}

std::optional<double> ObservationTime::MjdOfDate(std::string_view text) {
  // The form used before 2000: DD/MM/YY of the 20th century.
  if (text.size() == 8 && text[2] == '/' && text[5] == '/') {
    const auto day = Digits(text, 0, 2), month = Digits(text, 3, 2), year = Digits(text, 6, 2);
    if (!day || !month || !year || *month < 1 || *month > 12 || *day < 1 ||
        *day > DaysIn(1900 + *year, *month))
      return std::nullopt;
    return static_cast<double>(DayNumber(1900 + *year, *month, *day));
  }
  if (text.size() < 10 || text[4] != '-' || text[7] != '-')
    return std::nullopt;
  const auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 ||
      *day > DaysIn(*year, *month))
    return std::nullopt;
  const double date = static_cast<double>(DayNumber(*year, *month, *day));
  if (text.size() == 10)
    return date;
  if (text.size() < 19 || text[10] != 'T' || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  const auto hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), whole = Digits(text, 17, 2);
  if (!hour || !minute || !whole || *hour > 23 || *minute > 59)
    return std::nullopt;
  double second = *whole;
  // Only a fraction may follow the seconds, so a trailing Z or zone offset is refused.
  if (text.size() > 19) {
    // A decimal fraction of any length: ".5", ".000123".
    if (text[19] != '.' || text.size() == 20)
      return std::nullopt;
    double scale = 0.1;
    for (std::size_t i = 20; i < text.size(); ++i, scale /= 10) {
      if (text[i] < '0' || text[i] > '9')
        return std::nullopt;
      second += (text[i] - '0') * scale;
    }
  }
  // A leap second, 23:59:60.x, makes its UTC day 86401 s long.
  double dayLength = 86400;
  // 23:59:60.5 becomes 86400.5 / 86401 of a day, still short of the next day's 0h.
  if (*whole >= 60) {
    if (*whole > 60 || *hour != 23 || *minute != 59)
      return std::nullopt;
    dayLength = 86401;
  }
  return date + ((*hour * 60 + *minute) * 60 + second) / dayLength;
}

std::optional<ObservationTime::Found> ObservationTime::Of(const Header& header,
                                                          std::vector<Refused>* refused) {
  for (const std::string& keyword : Keywords()) {
    const std::optional<std::string> card = header(keyword);
    if (!card)
      continue;
    std::optional<double> mjd;
    // The prefix alone picks the parser: any keyword in the list without it is read as a quoted
    // date.
    if (keyword.compare(0, 4, "MJD-") == 0) {
      mjd = RealValue(*card);
    } else if (const auto text = StringValue(*card)) {
      mjd = MjdOfDate(*text);
    }
    if (mjd)
      return Found{*mjd, keyword};
    if (refused)
      refused->push_back({keyword, *card});
  }
  return std::nullopt;
}

/*
 * Turns one 80-column header card into a keyword, a form and at most one value, and writes such
 * values back in a fixed layout. The constructor runs FitsText first, so its parsing can rely on
 * printable characters and closed strings, then moves a cursor over the card through SkipBlanks
 * and ScanNumber. Numbers are kept as text with E exponents and become doubles only when Number is
 * called. Canonical rebuilds the card from the stored keyword and text, not from the original
 * columns.
 */
#include "FitsCard.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int width = 80;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool KeywordCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '-' || c == '_';
}

void SkipBlanks(std::string_view card, size_t& at) {
  while (at < card.size() && card[at] == ' ')
    ++at;
}

// A number as FITS writes it, D exponents too, from `at` on, appended to
// `out` with an E exponent; false when there is none.
bool ScanNumber(std::string_view card, size_t& at, bool& real, std::string& out) {
  // Works on its own index and buffer, so a failed scan leaves `at` and `out` as they were. For
  // example "-1.5D3" appends "-1.5E3" and sets `real`.
  size_t i = at;
  std::string written;
  if (i < card.size() && (card[i] == '+' || card[i] == '-'))
    written += card[i++];
  int digits = 0;
  for (; i < card.size() && IsDigit(card[i]); ++i, ++digits)
    written += card[i];
  real = false;
  if (i < card.size() && card[i] == '.') {
    real = true;
    written += card[i++];
    for (; i < card.size() && IsDigit(card[i]); ++i, ++digits)
      written += card[i];
  }
  if (digits == 0)
    return false;
  const char e = i < card.size() ? card[i] : ' ';
  if (e == 'E' || e == 'e' || e == 'D' || e == 'd') {
    real = true;
    written += 'E';
    ++i;
    if (i < card.size() && (card[i] == '+' || card[i] == '-'))
      written += card[i++];
    int exponent = 0;
    for (; i < card.size() && IsDigit(card[i]); ++i, ++exponent)
      written += card[i];
    // An exponent letter without digits fails the whole number: "12E" is not read as 12.
    if (exponent == 0)
      return false;
  }
  at = i;
  out += written;
  return true;
}

std::string Padded(std::string card) {
  card.resize(width, ' ');
  return card;
}

std::string KeyField(std::string_view key) {
  std::string field(key);
  field.resize(8, ' ');
  return field + "= ";
}

} // namespace

// Reads 80 characters without looking for a terminator, so the caller must supply that many.
bool FitsCard::FitsText(const char* card) {
  const std::string_view all(card, width);
  for (char c : all)
    if (c < 0x20 || c > 0x7e)
      return false;
  size_t i = 0;
  while (i < 8 && KeywordCharacter(all[i]))
    ++i;
  // After the first character outside the keyword set only blanks may follow up to column 8, so
  // "AB CD" is refused.
  for (; i < 8; ++i)
    if (all[i] != ' ')
      return false;
  if (all[8] != '=' || all[9] != ' ')
    return true;
  size_t at = 10;
  SkipBlanks(all, at);
  if (at == all.size() || all[at] != '\'')
    return true;
  for (++at; at < all.size(); ++at)
    if (all[at] == '\'') {
      // Two quotes in a row stand for one quote inside the string; a single one closes it.
      if (at + 1 < all.size() && all[at + 1] == '\'')
        ++at;
      else
        return true;
    }
  return false;
}

FitsCard::FitsCard(const char* card) {
  const std::string_view all(card, width);
  key = std::string(all.substr(0, 8));
  // For a blank keyword the search gives npos, and npos + 1 wraps to 0, so the key becomes empty.
  key.erase(key.find_last_not_of(' ') + 1);
  if (!FitsText(card))
    return;
  if (all[8] != '=') {
    form = Form::Commentary;
    return;
  }
  // Set before parsing, so every early return below leaves the card as BadValue with kind None.
  form = Form::BadValue;
  if (all[9] != ' ')
    return;
  size_t at = 10;
  SkipBlanks(all, at);
  Kind found = Kind::Undefined;
  if (at == all.size() || all[at] == '/') {
    found = Kind::Undefined;
  } else if (all[at] == '\'') {
    std::string content;
    for (++at; at < all.size(); ++at) {
      if (all[at] == '\'') {
        if (at + 1 < all.size() && all[at + 1] == '\'') {
          content += '\'';
          ++at;
          continue;
        }
        break;
      }
      content += all[at];
    }
    // The closing quote, which FitsText found.
    ++at;
    text = std::move(content);
    found = Kind::Text;
  } else if (all[at] == 'T' || all[at] == 'F') {
    text = std::string(1, all[at++]);
    found = Kind::Logical;
  } else if (all[at] == '(') {
    // Both parts are appended to one buffer without their blanks: "( 1.0D2 , 3 )" becomes
    // "(1.0E2,3)".
    std::string pair = "(";
    bool real = false;
    ++at;
    SkipBlanks(all, at);
    if (!ScanNumber(all, at, real, pair))
      return;
    SkipBlanks(all, at);
    if (at == all.size() || all[at] != ',')
      return;
    pair += ',';
    ++at;
    SkipBlanks(all, at);
    if (!ScanNumber(all, at, real, pair))
      return;
    SkipBlanks(all, at);
    if (at == all.size() || all[at] != ')')
      return;
    ++at;
    text = pair + ')';
    found = Kind::Complex;
  } else {
    bool real = false;
    std::string written;
    if (!ScanNumber(all, at, real, written))
      return;
    number = std::move(written);
    found = real ? Kind::Real : Kind::Integer;
  }
  SkipBlanks(all, at);
  // Something other than a comment follows the value, as in "12 34". The stored text is dropped so
  // that the accessors give nothing for a BadValue card.
  if (at != all.size() && all[at] != '/') {
    text.clear();
    number.clear();
    return;
  }
  form = Form::Valued;
  kind = found;
}

std::string FitsCard::Text(bool trimmed) const {
  if (kind != Kind::Text)
    return "";
  if (!trimmed)
    return text;
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::optional<double> FitsCard::Number() const {
  if (number.empty())
    return std::nullopt;
  char* stop = nullptr;
  // strtod reports range errors only through errno and never resets it, so it is cleared first;
  // "1E400" then gives none.
  errno = 0;
  const double value = std::strtod(number.c_str(), &stop);
  if (stop != number.c_str() + number.size() || errno == ERANGE || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::string FitsCard::Canonical() const {
  if (form != Form::Valued)
    return "";
  std::string card = KeyField(key);
  switch (kind) {
  case Kind::Text:
    return TextCard(key, text);
  case Kind::Logical:
  case Kind::Integer:
  case Kind::Real: {
    const std::string& value = kind == Kind::Logical ? text : number;
    // The keyword field takes 10 columns, so filling the value to 20 ends it at column 30: "42"
    // gets 18 blanks before it.
    if (value.size() < 20)
      card.append(20 - value.size(), ' ');
    card += value;
    break;
  }
  case Kind::Complex:
    card += text;
    break;
  case Kind::Undefined:
  case Kind::None:
    break;
  }
  return Padded(std::move(card));
}

std::string FitsCard::TextCard(std::string_view key, std::string_view text) {
  std::string card = KeyField(key) + "'";
  for (char c : text) {
    card += c;
    if (c == '\'')
      card += '\'';
  }
  card += '\'';
  // The keyword field and two quotes leave 68 columns for the text, in which each inner quote
  // takes two.
  return card.size() <= width ? Padded(std::move(card)) : "";
}

std::optional<std::string> FitsCard::NumberIn(std::string_view text, bool& real) {
  size_t at = 0;
  SkipBlanks(text, at);
  std::string written;
  if (!ScanNumber(text, at, real, written))
    return std::nullopt;
  SkipBlanks(text, at);
  // Anything left after the trailing blanks refuses the text, so "3 4" and "3x" give none.
  if (at != text.size())
    return std::nullopt;
  return written;
}

#ifndef FITS_CARD_H
#define FITS_CARD_H

#include <optional>
#include <string>
#include <string_view>

// One 80-column header card, read strictly: printable ASCII, a keyword of
// A-Z, 0-9, '-' and '_' from column 1, "= " in columns 9 and 10, one value of
// FITS's free or fixed format, then blanks or a comment. Every WCS reader of
// the plug-in reads its cards through this, and wcslib's lexers see only
// cards written again by Canonical(): their faults follow the layout of the
// text (cards shifted off their columns, values of a type they do not expect,
// a lone quote), which the rewritten cards never have.
class FitsCard {
public:
  enum class Form {
    // Not FITS text: a byte outside printable ASCII, a keyword of other
    // characters, or a string that does not close.
    Foreign,
    // No value indicator in columns 9 and 10: commentary.
    Commentary,
    // A value indicator without one value of FITS's forms after it.
    BadValue,
    Valued,
  };
  enum class Kind { None, Undefined, Text, Logical, Integer, Real, Complex };

  // The 80 characters from `card` on.
  explicit FitsCard(const char* card);

  Form CardForm() const { return form; }
  // None unless the card is Valued.
  Kind ValueKind() const { return kind; }
  // Columns 1 to 8, trailing blanks dropped.
  const std::string& Key() const { return key; }
  // A string value's text, doubled quotes undone, trailing blanks dropped
  // (wcslib keeps them: `trimmed` false gives the text as written); empty
  // for other values.
  std::string Text(bool trimmed = true) const;
  // An integer or real as written, D exponents written E; empty for other values.
  const std::string& NumberText() const { return number; }
  // An integer or real value; none for other values and for numbers beyond a double.
  std::optional<double> Number() const;
  // The card in one layout: the keyword, "= ", a number or logical ending at
  // column 30 (a longer number from column 11), a string from column 11, no
  // comment. Empty for a card that is not Valued.
  std::string Canonical() const;

  // Whether the 80 characters from `card` on are FITS text, as the Foreign
  // form has it: its test alone, for a header's every card.
  static bool FitsText(const char* card);
  // A string card of that layout; empty when the text does not fit.
  static std::string TextCard(std::string_view key, std::string_view text);
  // `text` as one number, blanks around it, written as Canonical writes it;
  // none when it holds anything else. `real` tells a real from an integer.
  static std::optional<std::string> NumberIn(std::string_view text, bool& real);

private:
  std::string key;
  Form form = Form::Foreign;
  Kind kind = Kind::None;
  // A string's text as written (quotes undone); a logical's letter and a
  // complex number, "(re,im)", as Canonical writes them.
  std::string text;
  std::string number;
};

#endif

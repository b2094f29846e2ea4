// The card reader every WCS reader shares, and the header text wcslib's
// lexers are given: only cards it wrote again, whatever the file's layout.
#include <FitsCard.h>
#include <WcsScreen.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Form = FitsCard::Form;
using Kind = FitsCard::Kind;

// Pads the text with blanks to the 80 bytes of a FITS card. FitsCard gets a bare pointer with no
// length, so a shorter buffer would be read past its end. A text of more than 80 characters would
// be cut by the same resize.
std::string Card(const std::string& text) {
  std::string card = text;
  card.resize(80, ' ');
  return card;
}

struct CardCase {
  const char* name;
  std::string card;
  Form form;
  Kind kind;
  // Empty when the card is not Valued.
  std::string canonical;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// CardCase.
void PrintTo(const CardCase& c, std::ostream* out) {
  *out << c.name;
}

class CardReading : public testing::TestWithParam<CardCase> {};

// Reads a card once, compares its form, kind and canonical text with the case, then feeds the
// canonical text to a second FitsCard. The second pass shows that the canonical layout is a fixed
// point: nothing of the key, value or kind is lost by writing it.
TEST_P(CardReading, ReadsOnlyTheFormsOfFitsAndWritesThemInOneLayout) {
  const CardCase& c = GetParam();
  const std::string text = Card(c.card);
  const FitsCard card(text.data());
  EXPECT_EQ(card.CardForm(), c.form);
  EXPECT_EQ(card.ValueKind(), c.kind);
  const std::string canonical = card.Canonical();
  // An empty expectation is compared as it stands. Padding it would ask for 80 blanks, while a
  // card that is not Valued gives no text at all.
  EXPECT_EQ(canonical, c.canonical.empty() ? "" : Card(c.canonical));
  if (canonical.empty())
    return;
  // What it writes it reads back alike, and writes again unchanged.
  const FitsCard again(canonical.data());
  EXPECT_EQ(again.CardForm(), Form::Valued);
  EXPECT_EQ(again.ValueKind(), c.kind);
  EXPECT_EQ(again.Key(), card.Key());
  // With false, Text keeps the trailing blanks inside the quotes, so 'O''Brien  ' must survive the
  // second reading with both of them.
  EXPECT_EQ(again.Text(false), card.Text(false));
  EXPECT_EQ(again.NumberText(), card.NumberText());
  EXPECT_EQ(again.Canonical(), canonical);
}

// Numbers and logicals end in column 30: 16 is moved right behind 19 blanks, and -1.0D-2 has its D
// turned into E. The 29 characters of the long CRVAL1 do not fit columns 11 to 30, so they start
// in column 11 and run on. Strings and complex values also start in column 11, and comments are
// dropped. A keyword with no = in column 9 makes Commentary, while an = there followed by
// something unreadable makes BadValue.
const CardCase cardCases[] = {
    {"integer_with_a_comment", "NAXIS   =                    2 / axes", Form::Valued, Kind::Integer,
     "NAXIS   =                    2"},
    {"free_format_integer", "NAXIS1  = 16", Form::Valued, Kind::Integer,
     "NAXIS1  =                   16"},
    {"d_exponent", "CDELT1  = -1.0D-2", Form::Valued, Kind::Real, "CDELT1  =              -1.0E-2"},
    {"longer_than_the_fixed_field", "CRVAL1  = 1.23456789012345678901234E+01", Form::Valued,
     Kind::Real, "CRVAL1  = 1.23456789012345678901234E+01"},
    {"string_with_a_quote_and_trailing_blanks", "OBJECT  = 'O''Brien  ' / who", Form::Valued,
     Kind::Text, "OBJECT  = 'O''Brien  '"},
    {"logical", "SIMPLE  =                    T", Form::Valued, Kind::Logical,
     "SIMPLE  =                    T"},
    {"complex", "CPLX    = ( 1.5 , -2 )", Form::Valued, Kind::Complex, "CPLX    = (1.5,-2)"},
    {"undefined", "BLANKV  =      / nothing", Form::Valued, Kind::Undefined, "BLANKV  = "},
    {"commentary", "HISTORY written by hand", Form::Commentary, Kind::None, ""},
    {"keyword_without_value_indicator", "TCTY1A  'VELO-LSR'= 'RA---SIN'", Form::Commentary,
     Kind::None, ""},
    {"no_blank_after_the_indicator", "CDELT1  =-0.1", Form::BadValue, Kind::None, ""},
    {"two_numbers", "A_2_0   = 1.000000    2", Form::BadValue, Kind::None, ""},
    {"keyword_in_the_value", "CD001001=                NAXIS   =                    2",
     Form::BadValue, Kind::None, ""},
    {"exponent_without_digits", "CRPIX1  = 1.0E", Form::BadValue, Kind::None, ""},
    {"hexadecimal", "CRPIX1  = 0x10", Form::BadValue, Kind::None, ""},
    {"unclosed_string", "CTYPE1  = 'RA---TAN", Form::Foreign, Kind::None, ""},
    {"byte_beyond_ascii", "CRVAL1  = 1.0 / caf\xe9", Form::Foreign, Kind::None, ""},
    {"keyword_off_column_one", "   CRVAL1  = 1.0", Form::Foreign, Kind::None, ""},
    {"lower_case_keyword", "crval1  = 1.0", Form::Foreign, Kind::None, ""},
};

INSTANTIATE_TEST_SUITE_P(HeaderCards, CardReading, testing::ValuesIn(cardCases),
                         [](const testing::TestParamInfo<CardCase>& info) {
                           // GoogleTest builds the test's name from this, so a case name must be
                           // unique and hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

TEST(HeaderCards, ReadsTextAndNumbersAsWcslibShouldHaveThem) {
  const std::string text = Card("CUNIT1  = 'deg     '"), number = Card("CDELT1  = -1.0D-2");
  const FitsCard unit(text.data()), step(number.data());
  // By default Text drops the trailing blanks, so a unit padded to eight characters compares equal
  // to the plain one.
  EXPECT_EQ(unit.Text(), "deg");
  EXPECT_EQ(unit.Text(false), "deg     ");
  EXPECT_FALSE(unit.Number());
  // The D exponent must be understood as E, and the result must be the very double that the
  // literal -0.01 gives, as no tolerance is allowed.
  EXPECT_EQ(step.Number(), -0.01);
  EXPECT_EQ(step.Text(), "");
  const std::string huge = Card("CDELT1  = 1.0E400");
  // 1.0E400 is well formed but beyond the largest double, about 1.8E308, so there is no number
  // rather than an infinity.
  EXPECT_FALSE(FitsCard(huge.data()).Number());
  // Starts as true so that the false expected after reading "2" shows that the call sets it, and
  // not only for reals.
  bool real = true;
  EXPECT_EQ(FitsCard::NumberIn(" 2 ", real), "2");
  EXPECT_FALSE(real);
  EXPECT_EQ(FitsCard::NumberIn("1d20", real), "1E20");
  EXPECT_TRUE(real);
  // The whole text must be one number: a second one after a blank refuses it, and so does an empty
  // text.
  EXPECT_FALSE(FitsCard::NumberIn("1 2", real));
  EXPECT_FALSE(FitsCard::NumberIn("", real));
  // A text whose quotes, doubled, no longer fit.
  EXPECT_EQ(FitsCard::TextCard("DP1", std::string(68, '\'')), "");
  EXPECT_EQ(FitsCard::TextCard("DP1", "NAXES: 2"), Card("DP1     = 'NAXES: 2'"));
}

// The table flag picks the column or the image screen. The rewritten cards are written without
// padding, and an empty reason means that the header is accepted.
struct ScreenCase {
  const char* name;
  bool table;
  std::vector<std::string> cards;
  std::vector<std::string> rewritten;
  std::string reason;
};

void PrintTo(const ScreenCase& c, std::ostream* out) {
  *out << c.name;
}

class RewrittenHeader : public testing::TestWithParam<ScreenCase> {};

// wcspih and wcsbth faulted on cards shifted off their columns, on keywords
// run into other cards' text, on values of a type they do not read: what
// they are given holds none of that.
TEST_P(RewrittenHeader, HoldsOnlyCardsTheLexersReadInOneLayout) {
  const ScreenCase& c = GetParam();
  std::string header;
  for (const std::string& card : c.cards)
    header += Card(card);
  // The screen changes the header in place and returns the reason for a refusal, so the loop below
  // reads what is left of it. A refusal does not stop the rewriting: the case with CTYPE1 = 5
  // gives a reason and still keeps CRPIX1.
  const std::string reason =
      c.table ? WcsScreen::ScreenColumns(header) : WcsScreen::ScreenImage(header);
  EXPECT_EQ(reason, c.reason);
  // This has to end the test on failure, because the loop hands out pointers to 80 bytes at a time
  // and a partial last card would be read past the end.
  ASSERT_EQ(header.size() % 80, 0u);
  std::vector<std::string> cards;
  for (size_t at = 0; at < header.size(); at += 80) {
    cards.push_back(header.substr(at, 80));
    const FitsCard card(header.data() + at);
    EXPECT_EQ(card.CardForm(), Form::Valued) << cards.back();
    // A card already in canonical layout must come out byte for byte the same, so one merely
    // copied from the input in another layout fails here.
    EXPECT_EQ(card.Canonical(), cards.back());
  }
  std::vector<std::string> expected;
  for (const std::string& card : c.rewritten)
    expected.push_back(Card(card));
  EXPECT_EQ(cards, expected);
}

// Must stay above screenCases: both are filled at run time, in order of definition, and Table
// copies this vector while the cases are built.
const std::vector<std::string> tableStart = {"TFIELDS =                    2",
                                             "TCTYP1  = 'RA---TAN'", "TCTYP2  = 'DEC--TAN'"};

std::vector<std::string> Table(std::vector<std::string> more) {
  std::vector<std::string> cards = tableStart;
  cards.insert(cards.end(), more.begin(), more.end());
  return cards;
}

// A card of the wrong type is dropped, but it gives a reason only in some places: CTYPE1 = 5 and
// TCTY1A = 5 do, the image's alternate CTYPE1A = 5 does not. Records are normalised inside their
// quotes, so 'AXIS.1 :  1   ' becomes 'AXIS.1: 1'. The refused DP1 record leaves an empty header,
// for which the loop over cards does not run.
const ScreenCase screenCases[] = {
    {"image_cards_off_their_columns_and_of_no_wcs",
     false,
     {"CTYPE1  = 'RA---TAN'", "   CDELT1  = 0.1", "      CD001001=      NAXIS   =     2",
      "CRVAL1  = 150.0 / ra", "COMMENT CRPIX1 = 3", "TELESCOP= 'Nowhere'", "CTYPE1A = 5"},
     {"CTYPE1  = 'RA---TAN'", "CRVAL1  =                150.0"},
     ""},
    {"image_d_exponent_and_records",
     false,
     {"CDELT1  = -1.0D-2", "CPDIS1  = 'Polynomial'", "DP1     = 'NAXES:2'",
      "DP1     = 'AXIS.1 :  1   '"},
     {"CDELT1  =              -1.0E-2", "CPDIS1  = 'Polynomial'", "DP1     = 'NAXES: 2'",
      "DP1     = 'AXIS.1: 1'"},
     ""},
    {"image_record_of_no_field",
     false,
     {"DP1     = '1.AXIS: 1'"},
     {},
     "its DP1 card has no value that WCS allows"},
    {"image_cards_after_end",
     false,
     {"CRPIX1  = 1", "END", "CRPIX2  = 2"},
     {"CRPIX1  =                    1"},
     ""},
    {"image_primary_type_of_a_number",
     false,
     {"CTYPE1  = 5", "CRPIX1  = 1"},
     {"CRPIX1  =                    1"},
     "its CTYPE1 card has no value that WCS allows"},
    {"table_pixel_list_card_without_value_indicator", true,
     Table({"TTYPE1  = 'X'", "TCTY1A  'VELO-LSR'= 'RA---SIN'", "          TCTY2A  = 'DEC--SIN'"}),
     tableStart, ""},
    {"table_pixel_list_type_of_a_number", true, Table({"TCTY1A  =                    5"}),
     tableStart, "its TCTY1A card has no value that WCS allows"},
    {"table_d_exponent", true, Table({"TCDLT1  = -1.0D-2", "TCUNI1  = 'deg'"}),
     Table({"TCDLT1  =              -1.0E-2", "TCUNI1  = 'deg'"}), ""},
};

INSTANTIATE_TEST_SUITE_P(HeaderCards, RewrittenHeader, testing::ValuesIn(screenCases),
                         [](const testing::TestParamInfo<ScreenCase>& info) {
                           return std::string(info.param.name);
                         });

} // namespace

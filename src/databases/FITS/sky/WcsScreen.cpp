#include "WcsScreen.h"

#include "FitsCard.h"

#include <DebugStream.h>

#include <wcslib/dis.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace {

// WCS numbers its axes from 1 to 99.
constexpr long mostAxes = 99;
// FITS numbers table columns from 1 to 999.
constexpr long mostColumns = 999;

enum class Wants { Number, Text };

using Kind = FitsCard::Kind;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
  return c >= 'A' && c <= 'Z';
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

long NumberOf(std::string_view digits) {
  long value = 0;
  for (char c : digits)
    value = std::min(value * 10 + (c - '0'), 1000000L);
  return value;
}

std::string KeyOf(const std::string& header, size_t card) {
  std::string key = header.substr(card, 8);
  key.erase(key.find_last_not_of(' ') + 1);
  return key;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

void Blank(std::string& header, size_t card) {
  header.replace(card, 80, 80, ' ');
}

// The kind of a card's value; None when it has no value of FITS's forms.
Kind KindOf(const FitsCard& card) {
  return card.CardForm() == FitsCard::Form::Valued ? card.ValueKind() : Kind::None;
}

// `stem` and an axis number.
bool Indexed(std::string_view key, std::string_view stem) {
  return key.size() > stem.size() && key.size() <= stem.size() + 2 && StartsWith(key, stem) &&
         AllDigits(key.substr(stem.size()));
}

// `stem`, a number, an underscore and a number.
bool Paired(std::string_view key, std::string_view stem) {
  if (!StartsWith(key, stem))
    return false;
  const size_t bar = key.find('_', stem.size());
  return bar != std::string_view::npos && AllDigits(key.substr(stem.size(), bar - stem.size())) &&
         AllDigits(key.substr(bar + 1));
}

// SIP's keywords: A_ORDER, A_DMAX, A_p_q and their B, AP and BP kin.
bool Sip(std::string_view key) {
  for (std::string_view stem : {"A_", "B_", "AP_", "BP_"})
    if (StartsWith(key, stem)) {
      const std::string_view rest = key.substr(stem.size());
      return rest == "ORDER" || rest == "DMAX" || Paired(rest, "");
    }
  return false;
}

// The kind of value a keyword of the primary description takes, for the
// keywords that place pixels; none for every other keyword.
std::optional<Wants> PrimaryWants(std::string_view key) {
  static constexpr std::string_view numberIndexed[] = {"CRVAL", "CRPIX", "CDELT", "CROTA",
                                                       "CPERR", "CQERR", "AMDX",  "AMDY",
                                                       "PPO",   "CNPIX", "PROJP"};
  static constexpr std::string_view textIndexed[] = {"CTYPE", "CUNIT", "CPDIS",
                                                     "CQDIS", "DP",    "DQ"};
  static constexpr std::string_view numberSingle[] = {
      "WCSAXES", "NAXIS",   "LONPOLE", "LATPOLE",  "RESTFRQ",  "RESTFREQ", "RESTWAV",
      "EQUINOX", "EPOCH",   "VELREF",  "DVERR",    "PLTRAH",   "PLTRAM",   "PLTRAS",
      "PLTDECD", "PLTDECM", "PLTDECS", "PLTSCALE", "XPIXELSZ", "YPIXELSZ"};
  static constexpr std::string_view textSingle[] = {"RADESYS", "RADECSYS", "PLTDECSN"};
  for (std::string_view stem : numberIndexed)
    if (Indexed(key, stem))
      return Wants::Number;
  for (std::string_view stem : textIndexed)
    if (Indexed(key, stem))
      return Wants::Text;
  for (std::string_view name : numberSingle)
    if (key == name)
      return Wants::Number;
  for (std::string_view name : textSingle)
    if (key == name)
      return Wants::Text;
  if (Paired(key, "PC") || Paired(key, "CD") || Paired(key, "PV") || Sip(key))
    return Wants::Number;
  if (Paired(key, "PS"))
    return Wants::Text;
  // The AIPS matrices, PC001001 and CD001001.
  if ((StartsWith(key, "PC") || StartsWith(key, "CD")) && key.size() == 8 &&
      AllDigits(key.substr(2)))
    return Wants::Number;
  return std::nullopt;
}

// A record-valued distortion card's text, "field: number", the field's parts
// words or axis numbers between dots and its first a letter, written as
// wcspih reads records: the number right after a colon and a blank. None
// when the text is no such record.
std::optional<std::string> DistortionRecord(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 ||
      !(IsLetter(text[0]) || text[0] == '_' || (text[0] >= 'a' && text[0] <= 'z')))
    return std::nullopt;
  std::string_view field(text.data(), colon);
  while (!field.empty() && field.back() == ' ')
    field.remove_suffix(1);
  size_t start = 0;
  while (start <= field.size()) {
    const size_t dot = std::min(field.find('.', start), field.size());
    const std::string_view part = field.substr(start, dot - start);
    if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) {
          return IsDigit(c) || IsLetter(c) || (c >= 'a' && c <= 'z') || c == '_';
        }))
      return std::nullopt;
    start = dot + 1;
  }
  bool real = false;
  const std::optional<std::string> number =
      FitsCard::NumberIn(std::string_view(text).substr(colon + 1), real);
  if (!number)
    return std::nullopt;
  return std::string(field) + ": " + *number;
}

// Whether a value of `kind` is one `wants` reads.
bool Takes(Wants wants, Kind kind) {
  if (wants == Wants::Text)
    return kind == Kind::Text;
  return kind == Kind::Integer || kind == Kind::Real;
}

// The axes whose CPDIS (`which` 'P') or CQDIS ('Q') names a 'Lookup'
// distortion. Its tables are image extensions of their own (WCSDVARR), which
// wcslib does not read; wcspih would add its records to a SIP distortion of
// the same axis, which wcssub then writes past.
std::set<std::string> LookupAxes(const std::string& header, char which) {
  std::set<std::string> axes;
  const std::string stem = std::string("C") + which + "DIS";
  for (size_t card = 0; card + 80 <= header.size(); card += 80) {
    const std::string key = KeyOf(header, card);
    if (!Indexed(key, stem))
      continue;
    const FitsCard parsed(&header[card]);
    if (KindOf(parsed) != Kind::Text)
      continue;
    std::string text = parsed.Text();
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    if (text == "LOOKUP")
      axes.insert(key.substr(stem.size()));
  }
  return axes;
}

// Blanks the cards of the 'Lookup' distortions; the placement then lacks
// their corrections, which the header bounds by CPERR and CQERR.
void DropLookupDistortions(std::string& header) {
  for (const char which : {'P', 'Q'}) {
    const std::set<std::string> axes = LookupAxes(header, which);
    if (axes.empty())
      continue;
    const std::string function = std::string("C") + which + "DIS";
    const std::string error = std::string("C") + which + "ERR";
    const std::string record = std::string("D") + which;
    for (size_t card = 0; card + 80 <= header.size(); card += 80) {
      const std::string key = KeyOf(header, card);
      for (const std::string& axis : axes)
        if (key == function + axis || key == error + axis || key == record + axis)
          Blank(header, card);
    }
    if (debug4_real)
      for (const std::string& axis : axes)
        debug4_real << "WcsScreen: the 'Lookup' distortion of " << function << axis
                    << " is not applied: its table lies in another HDU." << std::endl;
  }
}

// A card's whole-number value, at most a million; -1 when it holds another
// value or a negative one.
long WholeNumber(const FitsCard& card) {
  if (KindOf(card) != Kind::Integer)
    return -1;
  std::string_view digits = card.NumberText();
  if (digits[0] == '-')
    return -1;
  if (digits[0] == '+')
    digits.remove_prefix(1);
  return NumberOf(digits);
}

// The table's column count, its first TFIELDS card's; later TFIELDS cards are
// blanked, so that wcsbth sizes its arrays by the same count. 0 when it has none.
long TakeColumnCount(std::string& header) {
  long count = -1;
  for (size_t card = 0; card + 80 <= header.size(); card += 80) {
    if (KeyOf(header, card) != "TFIELDS")
      continue;
    if (count >= 0) {
      Blank(header, card);
      continue;
    }
    const long value = WholeNumber(FitsCard(&header[card]));
    count = value > mostColumns ? 0 : std::max(value, 0L);
  }
  return std::max(count, 0L);
}

// The column numbers a keyword of a binary table names: TCTYPn, TPn_ka,
// TVn_ma, iCTYPn, ijPCn, LONPn and their kin, an alternate letter after them.
// Empty for other keywords.
std::vector<long> ColumnNumbers(std::string_view key) {
  size_t i = 0;
  const auto run = [&](bool (*test)(char)) {
    const size_t start = i;
    while (i < key.size() && test(key[i]))
      ++i;
    return key.substr(start, i - start);
  };
  const std::string_view lead = run(IsDigit);
  const std::string_view letters = run(IsLetter);
  const std::string_view first = run(IsDigit);
  std::string_view second;
  const bool paired = i < key.size() && key[i] == '_';
  if (paired) {
    ++i;
    second = run(IsDigit);
    if (second.empty())
      return {};
  }
  if (i < key.size() && IsLetter(key[i]))
    ++i;
  if (i != key.size() || letters.empty() || first.empty())
    return {};
  if (!lead.empty())
    return {NumberOf(first)};
  if (letters[0] == 'T') {
    if (!paired)
      return {NumberOf(first)};
    for (std::string_view both : {"TP", "TPC", "TC", "TCD"})
      if (letters == both)
        return {NumberOf(first), NumberOf(second)};
    for (std::string_view one : {"TV", "TPV", "TS", "TPS"})
      if (letters == one)
        return {NumberOf(first)};
    return {};
  }
  static constexpr std::string_view families[] = {
      "WCAX", "WCSN", "WCST", "LONP", "LATP", "EQUI", "MJDOB", "MJDA", "RADE",  "RFRQ",  "RWAV",
      "SPEC", "SOBS", "SSRC", "VSYS", "VANG", "ZSOU", "DOBS",  "DAVG", "OBSGX", "OBSGY", "OBSGZ"};
  if (!paired)
    for (std::string_view family : families)
      if (letters == family)
        return {NumberOf(first)};
  return {};
}

// Whether a table keyword places a pixel list's coordinates.
bool PlacesColumns(std::string_view key) {
  static constexpr std::string_view stems[] = {"TCTYP", "TCTY", "TCUNI", "TCUN", "TCRPX", "TCRP",
                                               "TCRVL", "TCRV", "TCDLT", "TCDE", "TCROT", "TPC",
                                               "TP",    "TCD",  "TC",    "TPV",  "TV",    "TPS",
                                               "TS",    "LONP", "LATP",  "EQUI", "RADE"};
  size_t letters = 0;
  while (letters < key.size() && IsLetter(key[letters]))
    ++letters;
  for (std::string_view stem : stems)
    if (key.substr(0, letters) == stem)
      return true;
  return false;
}

std::string Field(const dpkey& record) {
  return std::string(record.field, strnlen(record.field, sizeof record.field));
}

// The reason a distortion's records would take wcssub out of its arrays, or empty.
std::string CheckDistortion(const disprm& distortion, int naxis) {
  std::vector<int> functions(static_cast<size_t>(naxis) + 1, 0);
  const auto axisNumber = [naxis](const dpkey& record) {
    return record.type == 0 && record.value.i >= 1 && record.value.i <= naxis;
  };
  for (int k = 0; k < distortion.ndp && k < distortion.ndpmax; ++k) {
    const dpkey& record = distortion.dp[k];
    const std::string field = Field(record);
    const std::string bad =
        "its distortion record " + field + " names no axis of its " + std::to_string(naxis);
    if (record.j < 1 || record.j > naxis)
      return bad;
    const size_t dot = field.find('.');
    const std::string name = dot == std::string::npos ? "" : field.substr(dot + 1);
    if (name == "NAXES") {
      if (!axisNumber(record))
        return bad;
      if (++functions[static_cast<size_t>(record.j)] > 1)
        return "its distortion of axis " + std::to_string(record.j) +
               " has two functions, which wcslib cannot hold together";
      continue;
    }
    for (std::string_view indexed : {"AXIS.", "OFFSET.", "SCALE."})
      if (StartsWith(name, indexed)) {
        const std::string_view number = std::string_view(name).substr(indexed.size());
        if (!AllDigits(number) || NumberOf(number) < 1 || NumberOf(number) > naxis ||
            (indexed == "AXIS." && !axisNumber(record)))
          return bad;
      }
  }
  return "";
}

// The keywords of a DSS plate solution.
bool PlateSolution(std::string_view key) {
  static constexpr std::string_view names[] = {"PLTRAH",   "PLTRAM",  "PLTRAS",  "PLTDECSN",
                                               "PLTDECD",  "PLTDECM", "PLTDECS", "PLTSCALE",
                                               "XPIXELSZ", "YPIXELSZ"};
  return std::find(std::begin(names), std::end(names), key) != std::end(names) ||
         Indexed(key, "PPO") || Indexed(key, "CNPIX") || Indexed(key, "AMDX") ||
         Indexed(key, "AMDY");
}

// wcspih names a plate solution's description after its PLATEID, read from
// where that card would have left it whether or not there is one: a blank
// identity stands in for a missing card. The card resets the distortion that
// the solution's cards set, so it goes before the first of them.
void GivePlateIdentity(std::string& header) {
  size_t first = header.size(), identity = header.size();
  for (size_t card = 0; card + 80 <= header.size(); card += 80) {
    const std::string key = KeyOf(header, card);
    if (key == "PLATEID")
      identity = card;
    else if (first == header.size() && PlateSolution(key))
      first = card;
  }
  std::string text = "PLATEID = '    '";
  text.resize(80, ' ');
  if (identity != header.size()) {
    if (identity < first)
      return;
    text = header.substr(identity, 80);
    header.erase(identity, 80);
  }
  header.insert(first, text);
}

// wcspih reads a plate solution into a distortion of both axes, and faults
// unless both have their coefficients: without AMDX and AMDY the solution is
// none, and its cards are blanked.
void DropPartialPlateSolution(std::string& header) {
  bool x = false, y = false, any = false;
  for (size_t card = 0; card + 80 <= header.size(); card += 80) {
    const std::string key = KeyOf(header, card);
    if (!PlateSolution(key))
      continue;
    any = true;
    const bool number = Takes(Wants::Number, KindOf(FitsCard(&header[card])));
    x = x || (Indexed(key, "AMDX") && number);
    y = y || (Indexed(key, "AMDY") && number);
  }
  if (!any)
    return;
  if (x && y) {
    GivePlateIdentity(header);
    return;
  }
  for (size_t card = 0; card + 80 <= header.size(); card += 80)
    if (PlateSolution(KeyOf(header, card)))
      Blank(header, card);
}

// Whether a CTYPE value makes a tabular axis of wcslib's: wcstab takes any
// type whose characters from the fifth on are "-TAB", trailing blanks dropped.
bool Tabular(const std::string& text) {
  return text.size() == 8 && text.compare(4, 4, "-TAB") == 0;
}

// A CTYPEia card's alternate letter: ' ' for the primary description, 0 when
// the keyword is none of them.
char TypeAlternate(std::string_view key) {
  if (!StartsWith(key, "CTYPE"))
    return 0;
  std::string_view rest = key.substr(5);
  char alternate = ' ';
  if (!rest.empty() && IsLetter(rest.back())) {
    alternate = rest.back();
    rest.remove_suffix(1);
  }
  return rest.size() <= 2 && AllDigits(rest) && rest[0] != '0' ? alternate : 0;
}

// wcstab, which wcspih and wcsbth run on every description they make, frees
// the tables of a -TAB axis whose PS and PV cards it cannot map (a table axis
// of no other axis, none at all, beyond the table's) and leaves them for
// wcsvfree to free again. Such axes are never placed: the primary's refuses
// the description, an alternate's type card is blanked.
std::string ScreenTabular(std::string& header, char (*alternateOf)(std::string_view)) {
  std::string reason;
  for (size_t card = 0; card + 80 <= header.size(); card += 80) {
    const std::string key = KeyOf(header, card);
    const char alternate = alternateOf(key);
    if (alternate == 0)
      continue;
    const FitsCard parsed(&header[card]);
    if (KindOf(parsed) != Kind::Text || !Tabular(parsed.Text()))
      continue;
    if (alternate == ' ') {
      reason = WcsScreen::tabularReason;
      continue;
    }
    if (debug4_real)
      debug4_real << "WcsScreen: the tabular " << key << " of an alternate description is dropped."
                  << std::endl;
    Blank(header, card);
  }
  return reason;
}

// A pixel list's TCTYPn, TCTYna or TCTYPna card's alternate letter as
// TypeAlternate has it; an image array's iCTYPn and iCTYna count as
// alternates, being no pixel list's.
char ColumnTypeAlternate(std::string_view key) {
  if (ColumnNumbers(key).empty())
    return 0;
  size_t lead = 0;
  while (lead < key.size() && IsDigit(key[lead]))
    ++lead;
  size_t letters = lead;
  while (letters < key.size() && IsLetter(key[letters]))
    ++letters;
  const std::string_view stem = key.substr(lead, letters - lead);
  if (lead > 0)
    return stem == "CTY" || stem == "CTYP" ? 'A' : 0;
  if (stem != "TCTY" && stem != "TCTYP")
    return 0;
  return IsLetter(key.back()) ? key.back() : ' ';
}

// The kind of value wcspih or wcsbth reads a keyword's value as.
enum class Reads { Integer, Real, Text, Record };

struct Stem {
  std::string_view stem;
  Reads reads;
};

// The keywords the two lexers know, by the stems they tell them apart by:
// the longest stem a keyword begins with is the one the lexers take (they
// match the longest pattern). A keyword that begins with none of them is
// passed over by both. Of the keywords of binary tables, those led by
// column numbers (iCTYPn, ijPCn, iVn_ma) are in the second table, by what
// follows the digits.
constexpr Stem letterStems[] = {
    {"NAXIS", Reads::Integer},   {"TFIELDS", Reads::Integer},  {"WCSAXES", Reads::Integer},
    {"WCAX", Reads::Integer},    {"VELREF", Reads::Integer},   {"A_ORDER", Reads::Integer},
    {"B_ORDER", Reads::Integer}, {"AP_ORDER", Reads::Integer}, {"BP_ORDER", Reads::Integer},
    {"DP", Reads::Record},       {"DQ", Reads::Record},        {"CTYPE", Reads::Text},
    {"CUNIT", Reads::Text},      {"CNAME", Reads::Text},       {"PS", Reads::Text},
    {"CPDIS", Reads::Text},      {"CQDIS", Reads::Text},       {"WCSNAME", Reads::Text},
    {"WCSN", Reads::Text},       {"TWCS", Reads::Text},        {"WCST", Reads::Text},
    {"WCSX", Reads::Text},       {"TIMESYS", Reads::Text},     {"TREFPOS", Reads::Text},
    {"TRPOS", Reads::Text},      {"TREFDIR", Reads::Text},     {"TRDIR", Reads::Text},
    {"PLEPHEM", Reads::Text},    {"TIMEUNIT", Reads::Text},    {"DATEREF", Reads::Text},
    {"DATE-REF", Reads::Text},   {"DATE-OBS", Reads::Text},    {"DATE-BEG", Reads::Text},
    {"DATE-AVG", Reads::Text},   {"DATE-END", Reads::Text},    {"DOBS", Reads::Text},
    {"DAVG", Reads::Text},       {"OBSORBIT", Reads::Text},    {"OBSGL", Reads::Text},
    {"OBSGB", Reads::Text},      {"OBSGH", Reads::Text},       {"RADESYS", Reads::Text},
    {"RADECSYS", Reads::Text},   {"RADE", Reads::Text},        {"SPECSYS", Reads::Text},
    {"SPEC", Reads::Text},       {"SSYSOBS", Reads::Text},     {"SOBS", Reads::Text},
    {"SSYSSRC", Reads::Text},    {"SSRC", Reads::Text},        {"PLTDECSN", Reads::Text},
    {"PLATEID", Reads::Text},    {"WAT1_", Reads::Text},       {"WAT2_", Reads::Text},
    {"TCUN", Reads::Text},       {"TCUNI", Reads::Text},       {"TCTY", Reads::Text},
    {"TCTYP", Reads::Text},      {"TCNA", Reads::Text},        {"TCNAM", Reads::Text},
    {"TS", Reads::Text},         {"TPS", Reads::Text},         {"CRPIX", Reads::Real},
    {"CRVAL", Reads::Real},      {"CDELT", Reads::Real},       {"CROTA", Reads::Real},
    {"CD", Reads::Real},         {"PC", Reads::Real},          {"PV", Reads::Real},
    {"PROJP", Reads::Real},      {"CRDER", Reads::Real},       {"CSYER", Reads::Real},
    {"CZPHS", Reads::Real},      {"CPERI", Reads::Real},       {"LONPOLE", Reads::Real},
    {"LONP", Reads::Real},       {"LATPOLE", Reads::Real},     {"LATP", Reads::Real},
    {"RESTFRQ", Reads::Real},    {"RESTFREQ", Reads::Real},    {"RFRQ", Reads::Real},
    {"RESTWAV", Reads::Real},    {"RWAV", Reads::Real},        {"MJDREF", Reads::Real},
    {"MJD-REF", Reads::Real},    {"JDREF", Reads::Real},       {"JD-REF", Reads::Real},
    {"TIMEOFFS", Reads::Real},   {"MJD-OBS", Reads::Real},     {"MJDOB", Reads::Real},
    {"MJD-BEG", Reads::Real},    {"MJD-AVG", Reads::Real},     {"MJDA", Reads::Real},
    {"MJD-END", Reads::Real},    {"JEPOCH", Reads::Real},      {"BEPOCH", Reads::Real},
    {"TSTART", Reads::Real},     {"TSTOP", Reads::Real},       {"XPOSURE", Reads::Real},
    {"TELAPSE", Reads::Real},    {"TIMSYER", Reads::Real},     {"TIMRDER", Reads::Real},
    {"TIMEDEL", Reads::Real},    {"TIMEPIXR", Reads::Real},    {"OBSGEO-", Reads::Real},
    {"OBSGX", Reads::Real},      {"OBSGY", Reads::Real},       {"OBSGZ", Reads::Real},
    {"EPOCH", Reads::Real},      {"EQUINOX", Reads::Real},     {"EQUI", Reads::Real},
    {"VELOSYS", Reads::Real},    {"VSYS", Reads::Real},        {"VSOURCE", Reads::Real},
    {"VSOU", Reads::Real},       {"ZSOURCE", Reads::Real},     {"ZSOU", Reads::Real},
    {"VELANGL", Reads::Real},    {"VANG", Reads::Real},        {"RSUN_REF", Reads::Real},
    {"DSUN_OBS", Reads::Real},   {"CRLN_OBS", Reads::Real},    {"HGLN_OBS", Reads::Real},
    {"CRLT_OBS", Reads::Real},   {"HGLT_OBS", Reads::Real},    {"CPERR", Reads::Real},
    {"CQERR", Reads::Real},      {"DVERR", Reads::Real},       {"A_", Reads::Real},
    {"B_", Reads::Real},         {"AP_", Reads::Real},         {"BP_", Reads::Real},
    {"CNPIX", Reads::Real},      {"PPO", Reads::Real},         {"XPIXELSZ", Reads::Real},
    {"YPIXELSZ", Reads::Real},   {"PLTRAH", Reads::Real},      {"PLTRAM", Reads::Real},
    {"PLTRAS", Reads::Real},     {"PLTDECD", Reads::Real},     {"PLTDECM", Reads::Real},
    {"PLTDECS", Reads::Real},    {"AMDX", Reads::Real},        {"AMDY", Reads::Real},
    {"TCRP", Reads::Real},       {"TP", Reads::Real},          {"TC", Reads::Real},
    {"TCDE", Reads::Real},       {"TCROT", Reads::Real},       {"TCRV", Reads::Real},
    {"TV", Reads::Real},         {"TPV", Reads::Real},         {"TCRD", Reads::Real},
    {"TCSY", Reads::Real},       {"TCZP", Reads::Real},        {"TCPR", Reads::Real},
};
constexpr Stem columnLedStems[] = {
    {"CTY", Reads::Text}, {"CUN", Reads::Text},  {"CNA", Reads::Text},  {"S", Reads::Text},
    {"PS", Reads::Text},  {"CRP", Reads::Real},  {"PC", Reads::Real},   {"CD", Reads::Real},
    {"CDE", Reads::Real}, {"CDLT", Reads::Real}, {"CROT", Reads::Real}, {"CRV", Reads::Real},
    {"V", Reads::Real},   {"PV", Reads::Real},   {"CRD", Reads::Real},  {"CSY", Reads::Real},
    {"CZP", Reads::Real}, {"CPR", Reads::Real},  {"CPER", Reads::Real},
};

template <size_t N>
std::optional<Reads> LongestStem(const Stem (&stems)[N], std::string_view key) {
  std::optional<Reads> reads;
  if (key.empty())
    return reads;
  size_t longest = 0;
  for (const Stem& stem : stems)
    if (stem.stem[0] == key[0] && stem.stem.size() > longest && StartsWith(key, stem.stem)) {
      longest = stem.stem.size();
      reads = stem.reads;
    }
  return reads;
}

// How wcspih or wcsbth reads the keyword's value; none for keywords they pass over.
std::optional<Reads> LexerReads(std::string_view key) {
  if (key.empty() || !IsDigit(key[0]))
    return LongestStem(letterStems, key);
  while (!key.empty() && IsDigit(key[0]))
    key.remove_prefix(1);
  return LongestStem(columnLedStems, key);
}

bool Accepts(Reads reads, Kind kind) {
  switch (reads) {
  case Reads::Integer:
    return kind == Kind::Integer;
  case Reads::Real:
    return kind == Kind::Integer || kind == Kind::Real;
  case Reads::Text:
  case Reads::Record:
    return kind == Kind::Text;
  }
  return false;
}

// The header as wcslib's lexers are given it: each card that the card reader
// takes, of a keyword they know and a value of the kind they read, written
// again in the one layout; every other card, and everything after END, left
// out. They pass over what is left out, so they read the same description,
// with D exponents as E (wcslib reads "-1.0D-2" as -1.0).
std::string Rewritten(const std::string& header) {
  static const std::string endCard = "END" + std::string(77, ' ');
  std::string rewritten;
  rewritten.reserve(header.size());
  for (size_t card = 0; card + 80 <= header.size(); card += 80) {
    if (header.compare(card, 80, endCard) == 0)
      break;
    const std::optional<Reads> reads = LexerReads(KeyOf(header, card));
    if (!reads)
      continue;
    const FitsCard parsed(&header[card]);
    if (!Accepts(*reads, KindOf(parsed)))
      continue;
    if (*reads != Reads::Record) {
      rewritten += parsed.Canonical();
      continue;
    }
    const std::optional<std::string> record = DistortionRecord(parsed.Text());
    if (record)
      rewritten += FitsCard::TextCard(parsed.Key(), *record);
  }
  return rewritten;
}

} // namespace

const char* const WcsScreen::tabularReason = "its tabular (-TAB) coordinates are not read";

std::string WcsScreen::ScreenImage(std::string& header) {
  DropLookupDistortions(header);
  std::string reason;
  for (size_t card = 0; card + 80 <= header.size(); card += 80) {
    const FitsCard parsed(&header[card]);
    const std::string& key = parsed.Key();
    const std::optional<Wants> wants = PrimaryWants(key);
    // A keyword without a value indicator is commentary to FITS, not to wcspih.
    if (parsed.CardForm() == FitsCard::Form::Commentary) {
      if (wants)
        Blank(header, card);
      continue;
    }
    const Kind kind = KindOf(parsed);
    bool taken = kind != Kind::None && (!wants || Takes(*wants, kind));
    if (taken && wants == Wants::Text && (Indexed(key, "DP") || Indexed(key, "DQ")))
      taken = DistortionRecord(parsed.Text()).has_value();
    // wcspih makes arrays of as many axes as WCSAXES or NAXIS say, for every
    // alternate description too.
    const bool axisCount = key == "NAXIS" || (StartsWith(key, "WCSAXES") && key.size() <= 8);
    if (taken && axisCount) {
      const long axes = WholeNumber(parsed);
      if (axes < 0 || axes > mostAxes) {
        if (reason.empty() && wants)
          reason = axes < 0 ? "its " + key + " card has no value that WCS allows"
                            : "its " + key + " of " + std::to_string(axes) + " is more than the " +
                                  std::to_string(mostAxes) + " axes that WCS allows";
        Blank(header, card);
        continue;
      }
    }
    if (taken)
      continue;
    if (reason.empty() && wants)
      reason = "its " + key + " card has no value that WCS allows";
    Blank(header, card);
  }
  DropPartialPlateSolution(header);
  const std::string tabular = ScreenTabular(header, TypeAlternate);
  header = Rewritten(header);
  return reason.empty() ? tabular : reason;
}

std::string WcsScreen::ScreenColumns(std::string& header) {
  const long columns = TakeColumnCount(header);
  std::string reason;
  for (size_t card = 0; card + 80 <= header.size(); card += 80) {
    const FitsCard parsed(&header[card]);
    if (parsed.CardForm() == FitsCard::Form::Commentary)
      continue;
    const std::string& key = parsed.Key();
    const std::vector<long> numbers = ColumnNumbers(key);
    if (std::any_of(numbers.begin(), numbers.end(),
                    [columns](long n) { return n < 1 || n > columns; })) {
      Blank(header, card);
      continue;
    }
    // wcsbth makes its descriptions from the cards its first pass takes; its
    // second indexes them by each pixel list keyword before its value is
    // read, so a card the first refused named a description never made. Of
    // the description placed, such a card is refused here; Rewritten drops
    // the others.
    const Kind kind = KindOf(parsed);
    const std::optional<Reads> reads = LexerReads(key);
    bool taken = kind != Kind::None && (!reads || Accepts(*reads, kind));
    // WCAXna: an image array's axis count.
    if (taken && StartsWith(key, "WCAX")) {
      const long axes = WholeNumber(parsed);
      taken = axes >= 0 && axes <= mostAxes;
    }
    if (taken)
      continue;
    if (reason.empty() && !numbers.empty() && PlacesColumns(key))
      reason = "its " + key + " card has no value that WCS allows";
    Blank(header, card);
  }
  const std::string tabular = ScreenTabular(header, ColumnTypeAlternate);
  header = Rewritten(header);
  return reason.empty() ? tabular : reason;
}

std::string WcsScreen::CheckParsed(const wcsprm& wcs) {
  if (wcs.naxis < 1 || wcs.naxis > mostAxes)
    return "its description has " + std::to_string(wcs.naxis) + " axes, more than the " +
           std::to_string(mostAxes) + " that WCS allows";
  for (const disprm* distortion : {wcs.lin.dispre, wcs.lin.disseq})
    if (distortion) {
      const std::string reason = CheckDistortion(*distortion, wcs.naxis);
      if (!reason.empty())
        return reason;
    }
  return "";
}

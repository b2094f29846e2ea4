#include "WcsCards.h"

#include "FitsCard.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

enum class Kind { Ctype, Crval, Crpix, Cdelt, Cunit, Crota, Pc, Cd };

struct Entry {
  Kind kind;
  int i, j;
  std::string text;
  double number;
};

// What the digits after a keyword's stem say, as wcspih reads them.
enum class Index { Axis, Ignored, Rejected };

// The axis number (1 to 99) of a singly indexed keyword (CDELT1). wcspih passes
// over a leading zero (CDELT01, not a WCS keyword) and a trailing letter (an
// alternate description), and rejects 0 and numbers past 99.
Index SingleIndex(std::string_view digits, int& axis) {
  if (digits.empty() || digits[0] < '0' || digits[0] > '9')
    return Index::Ignored;
  axis = 0;
  for (char c : digits) {
    if (c < '0' || c > '9')
      return Index::Ignored;
    axis = axis * 10 + (c - '0');
  }
  if (digits[0] == '0' && digits.size() > 1)
    return Index::Ignored;
  return axis >= 1 && axis <= 99 ? Index::Axis : Index::Rejected;
}

// The axis number of one index of PCi_j or CDi_j, where wcspih (as every
// header reader asked to be lenient) takes leading zeros.
Index PairIndex(std::string_view digits, int& axis) {
  if (digits.empty())
    return Index::Rejected;
  axis = 0;
  for (char c : digits) {
    if (c < '0' || c > '9')
      return Index::Ignored;
    axis = std::min(axis * 10 + (c - '0'), 1000);
  }
  return axis >= 1 && axis <= 99 ? Index::Axis : Index::Rejected;
}

// The AIPS form PC00i00j (and CD00i00j) of one-digit axes, which wcspih reads
// as PCi_j; false when the key is not one.
bool AipsPair(std::string_view key, int& i, int& j) {
  if (key.size() != 8 || key.compare(2, 2, "00") != 0 || key.compare(5, 2, "00") != 0 ||
      key[4] < '1' || key[4] > '9' || key[7] < '1' || key[7] > '9')
    return false;
  i = key[4] - '0';
  j = key[7] - '0';
  return true;
}

// Whether the key begins with `prefix`, compared a character at a time: a
// header's every card is looked at, and a library compare per prefix costs
// more than the rest of the reading.
template <size_t N>
bool StartsWith(std::string_view key, const char (&prefix)[N]) {
  if (key.size() < N - 1)
    return false;
  for (size_t i = 0; i + 1 < N; ++i)
    if (key[i] != prefix[i])
      return false;
  return true;
}

// Keywords wcspih reads into the primary description that this reader does
// not: their headers go to wcspih. PV, PS, PROJP; DP, DQ, DVERR; CPDIS,
// CQDIS, CPERR, CQERR; SIP's A_, B_, AP_, BP_; EPOCH, RADECSYS, VELREF, ALTR;
// a DSS plate solution's PLTRAH, AMDX and AMDY.
bool ForParser(std::string_view key) {
  const char second = key.size() > 1 ? key[1] : ' ';
  switch (key[0]) {
  case 'P':
    return second == 'V' || second == 'S' || StartsWith(key, "PROJP") || StartsWith(key, "PLTRAH");
  case 'D':
    return second == 'P' || second == 'Q' || StartsWith(key, "DVERR");
  case 'C':
    return StartsWith(key, "CPDIS") || StartsWith(key, "CQDIS") || StartsWith(key, "CPERR") ||
           StartsWith(key, "CQERR");
  case 'A':
    return second == '_' || StartsWith(key, "AP_") || StartsWith(key, "ALTR") ||
           StartsWith(key, "AMDX") || StartsWith(key, "AMDY");
  case 'B':
    return second == '_' || StartsWith(key, "BP_");
  case 'E':
    return StartsWith(key, "EPOCH");
  case 'R':
    return StartsWith(key, "RADECSYS");
  case 'V':
    return StartsWith(key, "VELREF");
  default:
    return false;
  }
}

// A quoted string value, doubled quotes undone, trailing blanks dropped.
std::optional<std::string> TextOf(const char* card) {
  const FitsCard parsed(card);
  if (parsed.CardForm() != FitsCard::Form::Valued || parsed.ValueKind() != FitsCard::Kind::Text)
    return std::nullopt;
  return parsed.Text();
}

// A finite real value in FITS's fixed or free format, D exponents too.
std::optional<double> NumberOf(const char* card) {
  return FitsCard(card).Number();
}

void CopyText(char (&to)[72], const std::string& text) {
  std::strncpy(to, text.c_str(), 71);
  to[71] = '\0';
}

} // namespace

WcsCards::Result WcsCards::ReadCommon(const std::string& header, wcsprm& wcs) {
  std::vector<Entry> entries;
  entries.reserve(32);
  std::optional<std::string> radesys;
  std::optional<double> lonpole, latpole, restfrq, restwav, equinox;
  int naxis = 0, wcsaxes = 0, highest = 0;
  bool any = false;
  // The indexed keywords, told apart by their second to fifth letters.
  const auto indexedKind = [](std::string_view key) -> std::optional<Kind> {
    if (key.size() < 6 || key[0] != 'C')
      return std::nullopt;
    if (StartsWith(key, "CTYPE"))
      return Kind::Ctype;
    if (StartsWith(key, "CRVAL"))
      return Kind::Crval;
    if (StartsWith(key, "CRPIX"))
      return Kind::Crpix;
    if (StartsWith(key, "CDELT"))
      return Kind::Cdelt;
    if (StartsWith(key, "CUNIT"))
      return Kind::Cunit;
    if (StartsWith(key, "CROTA"))
      return Kind::Crota;
    return std::nullopt;
  };
  for (size_t at = 0; at + 80 <= header.size(); at += 80) {
    const char* card = header.data() + at;
    if (card[8] != '=' || card[9] != ' ')
      continue;
    // Most cards of a header are none of these; their first letter says so.
    if (!std::strchr("ABCDELNPRVW", card[0]))
      continue;
    std::string_view key(card, 8);
    key = key.substr(0, key.find_last_not_of(' ') + 1);
    if (ForParser(key))
      return Result::NeedsParser;
    if (const std::optional<Kind> kind = indexedKind(key)) {
      int i = 0;
      const Index index = SingleIndex(key.substr(5), i);
      if (index == Index::Rejected)
        return Result::NeedsParser;
      if (index == Index::Ignored)
        continue;
      Entry entry{*kind, i, 0, "", 0.0};
      if (*kind == Kind::Ctype || *kind == Kind::Cunit) {
        auto text = TextOf(card);
        if (!text)
          return Result::NeedsParser;
        entry.text = std::move(*text);
      } else {
        const auto number = NumberOf(card);
        if (!number)
          return Result::NeedsParser;
        entry.number = *number;
      }
      entries.push_back(std::move(entry));
      highest = std::max(highest, i);
      any = true;
      continue;
    }
    if (StartsWith(key, "PC") || StartsWith(key, "CD")) {
      int i = 0, j = 0;
      const size_t bar = key.find('_');
      if (bar != std::string::npos) {
        const Index first = PairIndex(key.substr(2, bar - 2), i);
        const Index second = PairIndex(key.substr(bar + 1), j);
        if (first == Index::Ignored || second == Index::Ignored)
          continue;
        if (first == Index::Rejected || second == Index::Rejected)
          return Result::NeedsParser;
      } else if (!AipsPair(key, i, j)) {
        continue;
      }
      const auto number = NumberOf(card);
      if (!number)
        return Result::NeedsParser;
      entries.push_back({key[1] == 'C' ? Kind::Pc : Kind::Cd, i, j, "", *number});
      highest = std::max({highest, i, j});
      any = true;
      continue;
    }
    if (key == "NAXIS" || key == "WCSAXES") {
      const auto number = NumberOf(card);
      if (!number || *number != std::floor(*number) || *number < 0 || *number > 99)
        return Result::NeedsParser;
      (key == "NAXIS" ? naxis : wcsaxes) = static_cast<int>(*number);
      any = any || key == "WCSAXES";
      continue;
    }
    if (key == "RADESYS") {
      radesys = TextOf(card);
      if (!radesys)
        return Result::NeedsParser;
      continue;
    }
    std::optional<double>* value = key == "LONPOLE"                        ? &lonpole
                                   : key == "LATPOLE"                      ? &latpole
                                   : key == "RESTFRQ" || key == "RESTFREQ" ? &restfrq
                                   : key == "RESTWAV"                      ? &restwav
                                   : key == "EQUINOX"                      ? &equinox
                                                                           : nullptr;
    if (value && !(*value = NumberOf(card)))
      return Result::NeedsParser;
  }
  if (!any)
    return Result::NoWcs;
  for (const Entry& entry : entries)
    if (entry.kind == Kind::Ctype && entry.text.find("-TAB") != std::string::npos)
      return Result::NeedsParser;
  const int n = std::max({naxis, wcsaxes, highest});
  if (n == 0 || (wcsaxes > 0 && highest > wcsaxes))
    return Result::NeedsParser;
  if (wcsini(1, n, &wcs) != 0)
    return Result::NeedsParser;
  for (const Entry& entry : entries) {
    const int i = entry.i - 1, j = entry.j - 1;
    switch (entry.kind) {
    case Kind::Ctype:
      CopyText(wcs.ctype[i], entry.text);
      break;
    case Kind::Cunit:
      CopyText(wcs.cunit[i], entry.text);
      break;
    case Kind::Crval:
      wcs.crval[i] = entry.number;
      break;
    case Kind::Crpix:
      wcs.crpix[i] = entry.number;
      break;
    case Kind::Cdelt:
      wcs.cdelt[i] = entry.number;
      break;
    case Kind::Crota:
      wcs.crota[i] = entry.number;
      wcs.altlin |= 4;
      break;
    case Kind::Pc:
      wcs.pc[i * n + j] = entry.number;
      wcs.altlin |= 1;
      break;
    case Kind::Cd:
      wcs.cd[i * n + j] = entry.number;
      wcs.altlin |= 2;
      break;
    }
  }
  for (const auto& [from, to] :
       {std::pair{&lonpole, &wcs.lonpole}, std::pair{&latpole, &wcs.latpole},
        std::pair{&restfrq, &wcs.restfrq}, std::pair{&restwav, &wcs.restwav},
        std::pair{&equinox, &wcs.equinox}})
    if (*from)
      *to = **from;
  if (radesys)
    CopyText(wcs.radesys, *radesys);
  return Result::Read;
}

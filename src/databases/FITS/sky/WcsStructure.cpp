#include "WcsStructure.h"

#include "FitsCard.h"
#include "WcsCards.h"
#include "WcsScreen.h"

#include <wcslib/dis.h>
#include <wcslib/spc.h>
#include <wcslib/wcserr.h>
#include <wcslib/wcsfix.h>
#include <wcslib/wcshdr.h>
#include <wcslib/wcsmath.h>
#include <wcslib/wcsunits.h>
#include <wcslib/wcsutil.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

namespace {

// wcslib keeps its messages only when asked, through a process-wide switch.
void EnableMessages() {
  static std::once_flag once;
  std::call_once(once, [] { wcserr_enable(1); });
}

// Whether any card names a WCS keyword; most headers without WCS are turned
// away here, before the parser runs. The stems must be followed by an axis
// number: every extension has a PCOUNT card, and wcspih would make a default
// description of no keywords at all. A DSS plate solution has none of them.
bool MentionsWcs(const std::string& header) {
  static constexpr std::string_view stems[] = {"CTYPE", "CRVAL", "CRPIX", "CDELT",
                                               "CD",    "PC",    "CUNIT", "CROTA"};
  for (size_t card = 0; card + 9 <= header.size(); card += 80) {
    const std::string_view key(header.data() + card, 8);
    if (key.substr(0, 7) == "WCSAXES" || key.substr(0, 7) == "PLTRAH ")
      return true;
    for (std::string_view stem : stems)
      if (key.substr(0, stem.size()) == stem && key[stem.size()] >= '0' && key[stem.size()] <= '9')
        return true;
  }
  return false;
}

bool DigitsFrom(const std::string& key, size_t from, size_t to) {
  if (from >= to)
    return false;
  for (size_t i = from; i < to; ++i)
    if (key[i] < '0' || key[i] > '9')
      return false;
  return true;
}

// Whether `key` names a keyword of the primary description: a value wcspih
// left in the header is one it could not read.
bool PrimaryKeyword(const std::string& key) {
  static const char* const indexed[] = {"CTYPE", "CRVAL", "CRPIX", "CDELT", "CUNIT", "CROTA"};
  static const char* const paired[] = {"PC", "CD", "PV", "PS"};
  static const char* const single[] = {"WCSAXES", "RESTFRQ", "RESTFREQ", "RESTWAV",
                                       "LONPOLE", "LATPOLE", "EQUINOX",  "RADESYS"};
  for (const char* stem : indexed)
    if (key.compare(0, std::strlen(stem), stem) == 0 &&
        DigitsFrom(key, std::strlen(stem), key.size()))
      return true;
  for (const char* stem : paired) {
    const size_t length = std::strlen(stem), bar = key.find('_');
    if (key.compare(0, length, stem) == 0 && bar != std::string::npos &&
        DigitsFrom(key, length, bar) && DigitsFrom(key, bar + 1, key.size()))
      return true;
  }
  for (const char* name : single)
    if (key == name)
      return true;
  return false;
}

// The first keyword of the primary description left in a header that wcspih
// has taken its valid cards from; empty when there is none.
std::string UnreadPrimaryKeyword(const std::string& header) {
  for (size_t card = 0; card + 80 <= header.size() && header[card] != '\0'; card += 80) {
    if (header[card + 8] != '=')
      continue;
    std::string key = header.substr(card, 8);
    key.erase(key.find_last_not_of(' ') + 1);
    if (PrimaryKeyword(key))
      return key;
  }
  return "";
}

// Blanks the cards that are not FITS text (wcspih's lexer reads and writes
// past its buffers on them); the keyword of the first such card that belongs
// to the primary description, or empty.
std::string BlankMalformedCards(std::string& header) {
  std::string primary;
  for (size_t card = 0; card + 80 <= header.size(); card += 80) {
    if (FitsCard::FitsText(&header[card]))
      continue;
    const FitsCard parsed(&header[card]);
    if (primary.empty() && PrimaryKeyword(parsed.Key()))
      primary = parsed.Key();
    header.replace(card, 80, 80, ' ');
  }
  return primary;
}

// Whether a CTYPE without a projection still names a celestial coordinate,
// whose unit wcsset holds to degrees.
bool CelestialName(const char* ctype) {
  std::string name(ctype, strnlen(ctype, 8));
  name.erase(name.find_last_not_of(" -") + 1);
  static const char* const names[] = {"RA",   "DEC",  "GLON", "GLAT", "ELON",
                                      "ELAT", "HLON", "HLAT", "SLON", "SLAT"};
  for (const char* known : names)
    if (name == known)
      return true;
  return name.size() == 4 && (name.compare(2, 2, "LN") == 0 || name.compare(2, 2, "LT") == 0);
}

// The first axis whose CUNIT wcsset could not turn into its axis's own unit
// (degrees on the sky, SI on a spectral axis), or -1. wcsset loses its
// message then, so it is asked first. Without a message record: the units
// lexer forgets the record at the start of each nested parse ("m/(s.x)"),
// and sets a second message over its first, losing them.
int UnconvertibleUnit(const wcsprm& wcs) {
  for (int i = 0; i < wcs.naxis; ++i) {
    if (wcs.cunit[i][0] == '\0')
      continue;
    char ctype[9] = "";
    std::strncpy(ctype, wcs.ctype[i], 8);
    char stype[9], scode[4], sname[22], units[8], ptype, xtype;
    int restreq;
    const char* want = nullptr;
    if (spctyp(ctype, stype, scode, sname, units, &ptype, &xtype, &restreq) == 0)
      want = units;
    else if (ctype[4] == '-' || CelestialName(ctype))
      want = "deg";
    if (!want)
      continue;
    double scale, offset, power;
    if (wcsunits(wcs.cunit[i], want, &scale, &offset, &power) != 0)
      return i;
  }
  return -1;
}

// What unitfix does, one axis at a time and without messages: unitfix keeps
// only the last axis's, and the translator loses them as the units lexer does.
int TranslateUnits(wcsprm& wcs) {
  int result = FIXERR_NO_CHANGE;
  for (int i = 0; i < wcs.naxis; ++i) {
    if (wcs.cunit[i][0] == '\0')
      continue;
    if (wcsutrn(0, wcs.cunit[i]) == 0) {
      result = FIXERR_SUCCESS;
      wcs.flag = 0;
    }
  }
  return result;
}

// What spcfix does, without its messages: for an AIPS type that also names a
// frame (FREQ-LSR), spcfix sets a second message over its first and loses it.
int TranslateAipsSpectral(wcsprm& wcs) {
  for (int i = 0; i < wcs.naxis; ++i) {
    char ctype[9], specsys[9];
    if (spcaips(wcs.ctype[i], wcs.velref, ctype, specsys) != 0)
      continue;
    int result = FIXERR_NO_CHANGE;
    if (wcs.specsys[0] == '\0' && specsys[0] != '\0') {
      std::strncpy(wcs.specsys, specsys, 9);
      wcsutil_null_fill(72, wcs.specsys);
      result = FIXERR_SUCCESS;
    }
    wcsutil_null_fill(9, wcs.ctype[i]);
    if (std::strncmp(wcs.ctype[i], ctype, 9) != 0) {
      std::strncpy(wcs.ctype[i], ctype, 9);
      wcsutil_null_fill(72, wcs.ctype[i]);
      result = FIXERR_SUCCESS;
    }
    // As spcfix: the first AIPS axis only; wcsset refuses a second.
    return result;
  }
  return FIXERR_NO_CHANGE;
}

// Whether any axis's CTYPE ends in one of the projection codes.
bool AnyProjection(const wcsprm& wcs, std::initializer_list<const char*> codes) {
  for (int i = 0; i < wcs.naxis; ++i)
    for (const char* code : codes)
      if (wcs.ctype[i][4] == '-' && std::strncmp(wcs.ctype[i] + 5, code, 3) == 0)
        return true;
  return false;
}

// Whether a fix that runs wcsset went through; the reason when not.
bool Mended(WcsStructure& structure, int status, std::string& reason) {
  if (status > 0)
    reason = structure.ReasonOf(status, "wcsfix");
  structure.ClearErrors();
  return status <= 0;
}

// Whether any card names a column's axis type; other tables are turned away
// before the parser runs.
bool MentionsColumnWcs(const std::string& header) {
  for (size_t card = 0; card + 8 <= header.size(); card += 80)
    if (header.compare(card, 5, "TCTYP") == 0)
      return true;
  return false;
}

// Frees every description wcspih or wcsbth made.
struct ParsedSet {
  int count = 0;
  wcsprm* descriptions = nullptr;
  ~ParsedSet() {
    if (descriptions)
      wcsvfree(&count, &descriptions);
  }
};

std::string Trimmed(const char* text, size_t size) {
  std::string value(text, strnlen(text, size));
  value.erase(value.find_last_not_of(' ') + 1);
  return value;
}

// Whether any axis is tabular (-TAB): its table is in a binary table
// extension, which is not read.
bool AnyTabular(const wcsprm& wcs) {
  for (int i = 0; i < wcs.naxis; ++i)
    if (std::strncmp(wcs.ctype[i] + 4, "-TAB", 4) == 0)
      return true;
  return false;
}

// wcsprm::flag of a description wcsset has set (wcs.c's WCSSET, not exported).
constexpr int setFlag = 137;

// cylfix on a description; false, with the reason, when it cannot mend it.
bool Cylfix(WcsStructure& structure, std::vector<int> lengths, std::string& reason) {
  wcsprm& w = structure.Get();
  const int status = cylfix(lengths.data(), &w);
  // A corner beyond a pole (an all-sky map of pixels centred on it) leaves
  // cylfix nothing to judge by, on a description it has set; the nodes are
  // counted when the HDU is placed.
  const bool cornerBeyondSky = status == FIXERR_BAD_CORNER_PIX && w.flag == setFlag;
  if (!cornerBeyondSky)
    return Mended(structure, status, reason);
  structure.ClearErrors();
  return true;
}

// Whether the celestial axes carry SIP (CTYPE ...-SIP).
bool WithSip(const wcsprm& wcs) {
  for (int i = 0; i < wcs.naxis; ++i)
    if (std::strncmp(wcs.ctype[i] + 8, "-SIP", 4) == 0)
      return true;
  return false;
}

// Whether PV cards beside SIP are SCAMP's polynomial, which the SIP already
// holds (real PTF headers): with radial terms they are not, as astropy has it.
bool RedundantScampTerms(const wcsprm& wcs) {
  std::map<int, std::set<int>> terms;
  for (int k = 0; k < wcs.npv; ++k)
    terms[wcs.pv[k].i].insert(wcs.pv[k].m);
  for (const auto& [axis, ms] : terms) {
    const int highest = *ms.rbegin();
    for (int radial : {3, 11, 23, 39})
      if (radial < highest && ms.count(radial))
        return false;
  }
  return true;
}

} // namespace

std::string WcsStructure::HeaderText(fitsfile* handle) {
  char* text = nullptr;
  int keys = 0, status = 0;
  // A header that cannot be had is no error of the read; its messages go.
  ffpmrk();
  if (ffhdr2str(handle, 1, nullptr, 0, &text, &keys, &status) != 0) {
    ffcmrk();
    return "";
  }
  std::string header(text, static_cast<size_t>(keys) * 80);
  fffree(text, &status);
  return header;
}

WcsStructure::WcsStructure() {
  std::memset(&wcs, 0, sizeof wcs);
  wcs.flag = -1;
}

WcsStructure::~WcsStructure() {
  ClearErrors();
  wcsfree(&wcs);
}

// This wcslib sets a message in a part's own error record on every failure,
// dropping the one before, and leaves the parts' records for its callers to free.
void WcsStructure::ClearErrors() {
  wcserr_clear(&wcs.err);
  wcserr_clear(&wcs.lin.err);
  wcserr_clear(&wcs.cel.err);
  wcserr_clear(&wcs.cel.prj.err);
  wcserr_clear(&wcs.spc.err);
  for (disprm* distortion : {wcs.lin.dispre, wcs.lin.disseq})
    if (distortion)
      wcserr_clear(&distortion->err);
}

std::unique_ptr<WcsStructure> WcsStructure::ParsePrimary(std::string header,
                                                         const std::vector<long>& imageAxes,
                                                         std::string& reason, bool commonReader) {
  if (!MentionsWcs(header))
    return nullptr;
  const std::string malformed = BlankMalformedCards(header);
  if (!malformed.empty()) {
    reason = "its " + malformed + " card is not valid FITS";
    return nullptr;
  }
  reason = WcsScreen::ScreenImage(header);
  if (!reason.empty())
    return nullptr;
  EnableMessages();
  auto structure = std::make_unique<WcsStructure>();
  const WcsCards::Result common =
      commonReader ? WcsCards::ReadCommon(header, structure->wcs) : WcsCards::Result::NeedsParser;
  if (common == WcsCards::Result::NoWcs ||
      (common == WcsCards::Result::NeedsParser && !structure->ParseWithWcspih(header, reason)))
    return nullptr;
  if (AnyTabular(structure->wcs)) {
    reason = WcsScreen::tabularReason;
    return nullptr;
  }
  // cylfix wants a length for every WCS axis; axes beyond the image have one pixel.
  std::vector<int> lengths(static_cast<size_t>(structure->wcs.naxis), 1);
  for (size_t i = 0; i < lengths.size() && i < imageAxes.size(); ++i)
    lengths[i] = static_cast<int>(imageAxes[i]);
  // The fixes wcsfixi makes, one at a time: wcsfixi itself loses the copies
  // of the messages it keeps. What they cannot mend, wcsset refuses with its
  // own reason; their messages are dropped.
  wcsprm& w = structure->wcs;
  for (const auto& fix : std::initializer_list<std::function<int()>>{
           [&] { return cdfix(&w); }, [&] { return datfix(&w); }, [&] { return obsfix(0, &w); },
           [&] { return TranslateUnits(w); }, [&] { return TranslateAipsSpectral(w); }}) {
    fix();
    structure->ClearErrors();
  }
  const int unit = UnconvertibleUnit(w);
  if (unit >= 0) {
    reason = "its CUNIT" + std::to_string(unit + 1) + " is not a unit of its axis";
    return nullptr;
  }
  // These two run wcsset, which costs more than the rest of the scan of an
  // HDU; they change nothing but the projections they mend, so only those
  // headers pay for them. After a failure a second wcsset would lose what the
  // first allocated, and it would fail alike.
  if (AnyProjection(w, {"NCP", "GLS"}) && !Mended(*structure, celfix(&w), reason))
    return nullptr;
  if (AnyProjection(w, {"CYP", "CEA", "CAR", "MER"})) {
    if (w.naxis <= 2) {
      if (!Cylfix(*structure, lengths, reason))
        return nullptr;
      return structure;
    }
    // cylfix maps the corners of every axis four at a time, and each group
    // that falls off the sky sets its message over the last one's, losing it;
    // its arrays hold 16 axes. The celestial plane's corners alone bound the
    // native longitude where no matrix term ties it to the other axes.
    if (!structure->Set(reason) || w.lng < 0 || w.lat < 0)
      return nullptr;
    std::string coupled;
    std::unique_ptr<WcsStructure> plane = structure->Subimage({w.lng + 1, w.lat + 1}, coupled);
    if (plane) {
      const std::vector<int> planeLengths = {lengths[static_cast<size_t>(w.lng)],
                                             lengths[static_cast<size_t>(w.lat)]};
      if (!Cylfix(*plane, planeLengths, reason))
        return nullptr;
      const wcsprm& p = plane->Get();
      w.crpix[w.lng] = p.crpix[0];
      w.crpix[w.lat] = p.crpix[1];
      w.crval[w.lng] = p.crval[0];
      w.crval[w.lat] = p.crval[1];
      w.lonpole = p.lonpole;
      w.flag = 0;
    }
  }
  // What wcsset derived stays here: Subimage copies the keywords alone.
  return structure;
}

bool WcsStructure::ParseWithWcspih(std::string& header, std::string& reason) {
  ParsedSet parsed;
  int rejected = 0;
  // The cards wcspih reads are taken out of the header; it ignores those it
  // cannot read, which would leave their defaults in place of the header's values.
  const int status = wcspih(&header[0], static_cast<int>(header.size() / 80), WCSHDR_all, -1,
                            &rejected, &parsed.count, &parsed.descriptions);
  if (status != 0) {
    reason = status == WCSHDRERR_BAD_TABULAR_PARAMS
                 ? WcsScreen::tabularReason
                 : std::string("wcspih: ") + wcshdr_errmsg[status];
    return false;
  }
  const std::string unread = rejected > 0 ? UnreadPrimaryKeyword(header) : "";
  if (!unread.empty()) {
    reason = "its " + unread + " card has no value that WCS allows";
    return false;
  }
  const wcsprm* primary = nullptr;
  for (int i = 0; i < parsed.count; ++i)
    if (parsed.descriptions[i].alt[0] == ' ' || parsed.descriptions[i].alt[0] == '\0')
      primary = &parsed.descriptions[i];
  if (!primary)
    return false;
  reason = WcsScreen::CheckParsed(*primary);
  if (!reason.empty())
    return false;
  const int copied = wcssub(1, primary, nullptr, nullptr, &wcs);
  if (copied != 0) {
    reason = ReasonOf(copied, "wcssub");
    return false;
  }
  // wcspih keeps a string value's trailing blanks, which wcsset's compares
  // ("FK5     " is no FK5) do not pass over.
  for (char* text : {wcs.radesys, wcs.specsys, wcs.ssysobs, wcs.ssyssrc})
    text[Trimmed(text, 72).size()] = '\0';
  if (wcs.npv > 0 && WithSip(wcs) && RedundantScampTerms(wcs)) {
    notes.push_back("its " + std::to_string(wcs.npv) +
                    " PV cards beside SIP are taken for SCAMP's distortion, which the SIP "
                    "holds, and are dropped");
    wcs.npv = 0;
  }
  return true;
}

std::unique_ptr<WcsStructure> WcsStructure::ParseColumns(std::string header, std::string& reason) {
  if (!MentionsColumnWcs(header))
    return nullptr;
  // wcsbth's lexer is wcspih's kind, with the same faults on such cards.
  BlankMalformedCards(header);
  reason = WcsScreen::ScreenColumns(header);
  if (!reason.empty())
    return nullptr;
  EnableMessages();
  ParsedSet parsed;
  int rejected = 0;
  // With ctrl 0 wcsbth returns early, losing its column bookkeeping, when it
  // found WCS keywords but made no description of them; with -1 it always
  // finishes, taking the keywords it read out of this copy of the header.
  const int status =
      wcsbth(&header[0], static_cast<int>(header.size() / 80), WCSHDR_all, -1, WCSHDR_PIXLIST,
             nullptr, &rejected, &parsed.count, &parsed.descriptions);
  if (status != 0) {
    reason = std::string("wcsbth: ") + wcshdr_errmsg[status];
    return nullptr;
  }
  for (int i = 0; i < parsed.count; ++i) {
    if (parsed.descriptions[i].alt[0] != ' ' && parsed.descriptions[i].alt[0] != '\0')
      continue;
    reason = WcsScreen::CheckParsed(parsed.descriptions[i]);
    if (!reason.empty())
      return nullptr;
    auto structure = std::make_unique<WcsStructure>();
    const int copied = wcssub(1, &parsed.descriptions[i], nullptr, nullptr, &structure->wcs);
    if (copied != 0) {
      reason = structure->ReasonOf(copied, "wcssub");
      return nullptr;
    }
    // wcsset loses what it allocated when it cannot convert a unit.
    const int unit = UnconvertibleUnit(structure->wcs);
    if (unit >= 0) {
      reason = "the unit of its column " + std::to_string(structure->wcs.colax[unit]) +
               " is not one of its axis";
      return nullptr;
    }
    if (!structure->Set(reason))
      return nullptr;
    return structure;
  }
  return nullptr;
}

std::unique_ptr<WcsStructure> WcsStructure::Subimage(int count, std::string& reason) const {
  std::vector<int> axes(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    axes[static_cast<size_t>(i)] = i + 1;
  return Subimage(axes, reason);
}

std::unique_ptr<WcsStructure> WcsStructure::Subimage(std::vector<int> axes,
                                                     std::string& reason) const {
  auto sub = std::make_unique<WcsStructure>();
  int nsub = static_cast<int>(axes.size());
  const int status = wcssub(1, &wcs, &nsub, axes.data(), &sub->wcs);
  if (status != 0) {
    reason = sub->ReasonOf(status, "wcssub");
    return nullptr;
  }
  return sub;
}

std::unique_ptr<WcsStructure> WcsStructure::Copy(bool set) const {
  auto copy = std::make_unique<WcsStructure>();
  if (wcssub(1, &wcs, nullptr, nullptr, &copy->wcs) != 0)
    return nullptr;
  // Each worker's own copy is set on its own thread, never shared.
  std::string reason;
  if (set && !copy->Set(reason))
    return nullptr;
  return copy;
}

bool WcsStructure::Set(std::string& reason) {
  const int status = wcsset(&wcs);
  if (status != 0) {
    reason = ReasonOf(status, "wcsset");
    ClearErrors();
  }
  return status == 0;
}

bool WcsStructure::ToRadioVelocity() {
  int axis = wcs.spec;
  // wcssptr reports an axis type it does not know through a message that
  // faults on some descriptions; one it cannot translate is asked first,
  // without a message.
  if (axis < 0 || axis >= wcs.naxis)
    return false;
  char stype[5], scode[4], sname[32], units[8], ptype, xtype;
  int restreq = 0;
  if (spctyp(wcs.ctype[axis], stype, scode, sname, units, &ptype, &xtype, &restreq) != 0)
    return false;
  char ctype[9] = "VRAD-???";
  if (wcssptr(&wcs, &axis, ctype) != 0) {
    ClearErrors();
    return false;
  }
  std::string reason;
  return Set(reason);
}

std::string WcsStructure::ReasonOf(int status, const char* step) const {
  if (wcs.err && wcs.err->msg)
    return wcs.err->msg;
  return std::string(step) + ": " + (status > 0 && status <= 14 ? wcs_errmsg[status] : "failed");
}

std::string WcsStructure::CelestialSystem() const {
  const std::string type = Trimmed(wcs.lngtyp, sizeof wcs.lngtyp);
  if (type == "GLON")
    return "galactic";
  if (type == "HLON")
    return "helioecliptic";
  if (type == "SLON")
    return "supergalactic";
  if (type == "HPLN")
    return "helioprojective";
  if (type == "HGLN")
    return "heliographic Stonyhurst";
  if (type == "CRLN")
    return "heliographic Carrington";
  if (type != "RA" && type != "ELON")
    return "planetary " + type.substr(0, 2);
  const bool noEquinox = std::isnan(wcs.equinox) || undefined(wcs.equinox);
  char equinox[32] = "";
  if (type == "ELON") {
    // The mean ecliptic of the equinox; J2000 unless one is given.
    if (!noEquinox && wcs.equinox != 2000.0)
      std::snprintf(equinox, sizeof equinox, " %.10g", wcs.equinox);
    return "ecliptic" + std::string(equinox);
  }
  // wcsset names the system from EQUINOX where RADESYS is missing, ICRS
  // without either; ICRS and FK5 J2000 differ by 20 milliarcseconds.
  const std::string system = Trimmed(wcs.radesys, sizeof wcs.radesys);
  if (system.empty() || system == "ICRS")
    return "equatorial";
  const bool fk4 = system.compare(0, 3, "FK4") == 0;
  if (!noEquinox && wcs.equinox != 0.0)
    std::snprintf(equinox, sizeof equinox, " %.10g", wcs.equinox);
  else if (system == "FK5" || fk4)
    std::snprintf(equinox, sizeof equinox, " %d", fk4 ? 1950 : 2000);
  return "equatorial " + system + equinox;
}

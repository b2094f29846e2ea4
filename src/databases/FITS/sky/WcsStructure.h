#ifndef WCS_STRUCTURE_H
#define WCS_STRUCTURE_H

#include <fitsio.h>
#include <wcslib/wcs.h>

#include <memory>
#include <string>
#include <vector>

// One wcslib coordinate description, owned: freed with the object. Steps that
// wcslib refuses leave the reason in Reason().
class WcsStructure {
public:
  // The header's primary description (no alternate letter), mended with
  // wcsfixi for common non-standard forms; null when the header has no WCS
  // keywords at all. `header` is CFITSIO's header text of 80-character cards.
  // Headers of the common keywords alone are read without wcspih unless
  // `commonReader` is false.
  static std::unique_ptr<WcsStructure> ParsePrimary(std::string header,
                                                    const std::vector<long>& imageAxes,
                                                    std::string& reason, bool commonReader = true);

  // CFITSIO's header text of the current HDU as the file has it, without
  // commentary cards; empty when it cannot be had. A compressed image's WCS
  // keywords stand in its table's header as they are; turning that header
  // into an image's makes CFITSIO read values it never set on a damaged one.
  static std::string HeaderText(fitsfile* handle);
  // The primary description of a binary table's columns (TCTYPn, TCUNIn, ...
  // through wcsbth), set; null when the header has none, with the reason
  // when wcslib refuses it.
  static std::unique_ptr<WcsStructure> ParseColumns(std::string header, std::string& reason);

  WcsStructure();
  ~WcsStructure();
  WcsStructure(const WcsStructure&) = delete;
  WcsStructure& operator=(const WcsStructure&) = delete;

  // The first `count` pixel axes alone; null with the reason when the other
  // axes cannot be cut away.
  std::unique_ptr<WcsStructure> Subimage(int count, std::string& reason) const;
  // The given axes (from 1) alone, in that order.
  std::unique_ptr<WcsStructure> Subimage(std::vector<int> axes, std::string& reason) const;
  // A deep copy, for one worker, set unless `set` is false; null when
  // wcslib refuses.
  std::unique_ptr<WcsStructure> Copy(bool set = true) const;
  // wcsset; false with the reason.
  bool Set(std::string& reason);
  // The celestial system of the longitude axis, as the sky frame names it
  // ("equatorial" for ICRS, "equatorial FK5 2000", "equatorial FK4 1950",
  // "galactic", "ecliptic", ..., "helioprojective", "heliographic
  // Stonyhurst", "heliographic Carrington", or "planetary" and the two
  // letters of a body's xxLN axes).
  std::string CelestialSystem() const;
  // What the reading changed in the header's description, for the debug log.
  const std::vector<std::string>& Notes() const { return notes; }
  // Turns the spectral axis into a radio velocity; false when wcslib cannot.
  bool ToRadioVelocity();

  // Frees the messages wcslib left after a failure, in every part.
  void ClearErrors();
  // wcslib's message for a failed step, or the step and its status.
  std::string ReasonOf(int status, const char* step) const;

  wcsprm& Get() { return wcs; }
  const wcsprm& Get() const { return wcs; }

private:
  // The primary description through wcspih, into this unset structure.
  bool ParseWithWcspih(std::string& header, std::string& reason);

  wcsprm wcs;
  std::vector<std::string> notes;
};

#endif

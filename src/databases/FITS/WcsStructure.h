#ifndef WCS_STRUCTURE_H
#define WCS_STRUCTURE_H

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
  static std::unique_ptr<WcsStructure>
  ParsePrimary(std::string header, const std::vector<long>& imageAxes, std::string& reason);

  WcsStructure();
  ~WcsStructure();
  WcsStructure(const WcsStructure&) = delete;
  WcsStructure& operator=(const WcsStructure&) = delete;

  // The first `count` pixel axes alone; null with the reason when the other
  // axes cannot be cut away.
  std::unique_ptr<WcsStructure> Subimage(int count, std::string& reason) const;
  // A deep copy, for one worker, set unless `set` is false; null when
  // wcslib refuses.
  std::unique_ptr<WcsStructure> Copy(bool set = true) const;
  // wcsset; false with the reason.
  bool Set(std::string& reason);
  // Turns the spectral axis into a radio velocity; false when wcslib cannot.
  bool ToRadioVelocity();

  // Frees the messages wcslib left after a failure, in every part.
  void ClearErrors();

  wcsprm& Get() { return wcs; }
  const wcsprm& Get() const { return wcs; }

private:
  std::string ReasonOf(int status, const char* step) const;

  wcsprm wcs;
};

#endif

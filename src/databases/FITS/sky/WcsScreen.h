#ifndef WCS_SCREEN_H
#define WCS_SCREEN_H

#include <wcslib/wcs.h>

#include <string>

// What wcslib 7.12 cannot take, found before it runs. Its header lexers read
// and write past their buffers on some malformed values, wcsbth on column
// numbers beyond TFIELDS, and wcssub on distortion records that name no axis
// or that mix two distortion functions on one axis; and wcspih and wcsbth free
// a tabular (-TAB) axis's tables twice when its PS and PV cards do not make a
// whole table. Cards that do not place pixels are blanked; each screen gives
// a reason (empty: go on) when the description the plug-in uses is hit.
// The lexers' other faults follow the layout of the text (cards shifted off
// their columns, values of a type they do not read): each screen leaves the
// header as FitsCard writes cards, only the cards of keywords the lexers know
// with values of the kind they read, nothing after END.
class WcsScreen {
public:
  // Tabular axes take their coordinates from a table in another HDU, which is
  // not read.
  static const char* const tabularReason;
  // An image header, before the common reader or wcspih. Also drops the
  // 'Lookup' distortions, whose tables lie in other HDUs that are not read.
  static std::string ScreenImage(std::string& header);
  // A binary table header, before wcsbth.
  static std::string ScreenColumns(std::string& header);
  // A description that wcspih or wcsbth made, before wcssub copies it.
  static std::string CheckParsed(const wcsprm& wcs);
};

#endif

#ifndef WCS_CARDS_H
#define WCS_CARDS_H

#include <wcslib/wcs.h>

#include <string>

// The primary WCS of a header read without wcspih, whose lexer costs more than
// the rest of the scan of an HDU: for headers whose primary description uses
// only the common keywords (CTYPE, CRVAL, CRPIX, CDELT, CUNIT, CROTA, PC, CD,
// WCSAXES, LONPOLE, LATPOLE, RESTFRQ, RESTWAV, EQUINOX, RADESYS), read as
// wcspih reads them: AIPS's PC00i00j too, leading zeros in PC and CD indices,
// none in the others (CDELT01 is no WCS keyword), D exponents. Alternate
// descriptions and auxiliary keywords (dates, observer, velocities) do not
// place pixels and are passed over. Anything else wcspih would read into the
// primary description (PV, distortions, SIP, DSS, -TAB, EPOCH, ...), an index
// wcspih rejects, or any value that does not read cleanly leaves the header
// to wcspih.
class WcsCards {
public:
  enum class Result { Read, NoWcs, NeedsParser };

  // On Read, `wcs` (initialised with wcsini here, flag -1 on entry) holds the
  // description; otherwise it is untouched.
  static Result ReadCommon(const std::string& header, wcsprm& wcs);
};

#endif

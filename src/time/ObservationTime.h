#ifndef TOLMAR_OBSERVATION_TIME_H
#define TOLMAR_OBSERVATION_TIME_H

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// When an observation was made, as the FITS time conventions write it in a
// header: MJD-OBS, else DATE-OBS, else the start of the exposure, MJD-BEG,
// else DATE-BEG. Calendar dates are Gregorian (in the header's time scale,
// UTC unless TIMESYS says otherwise) and convert to a Modified Julian Date;
// a date without a time of day is its 0h.
class ObservationTime {
public:
  // A keyword's value as its card writes it: a string with its quotes
  // ("'2024-06-11T03:12:00'"), a number ("60472.13"), or nothing when the
  // header has no such card. CFITSIO's ffgkey gives this text.
  using Header = std::function<std::optional<std::string>(const std::string& keyword)>;

  struct Found {
    double mjd;
    std::string keyword;
  };
  // A card that holds none of the forms the conventions allow.
  struct Refused {
    std::string keyword;
    std::string value;
  };

  // The first of the keywords above that the header holds in a valid form;
  // the ones before it whose values are not valid go to `refused`.
  static std::optional<Found> Of(const Header& header, std::vector<Refused>* refused = nullptr);
  // "CCYY-MM-DD", "CCYY-MM-DDThh:mm:ss[.s...]" or the old "DD/MM/YY" (1900
  // to 1999), without quotes: its MJD, or nothing when it is not a valid date.
  static std::optional<double> MjdOfDate(std::string_view text);
  // The keywords, in the order they are looked for.
  static const std::vector<std::string>& Keywords();
};

#endif

#ifndef TOLMAR_OBSERVATION_TIME_H
#define TOLMAR_OBSERVATION_TIME_H

#include <optional>
#include <string>

class avtDatabaseMetaData;

// A file's observation time as a Modified Julian Date, from the header
// listing the plug-in publishes as the database comment: the first HDU that
// has one gives MJD-OBS, else DATE-OBS, else MJD-BEG, else DATE-BEG, the
// dates converted as the FITS time conventions say (ISO 8601 "YYYY-MM-DD" with
// an optional "Thh:mm:ss.s", or the old "DD/MM/YY" of the 1900s). The time
// scale is the file's own (TIMESYS); it is not converted.
class ObservationTime {
public:
  static std::optional<double> Of(const avtDatabaseMetaData& md);
  static std::optional<double> FromListing(const std::string& listing);
  // Empty when the text is no date of either form.
  static std::optional<double> FromDate(const std::string& text);
};

#endif

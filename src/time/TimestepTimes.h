#ifndef TOLMAR_TIMESTEP_TIMES_H
#define TOLMAR_TIMESTEP_TIMES_H

#include <optional>
#include <string>
#include <vector>

// The time values of a series of timesteps, as a time-aware viewer is to show
// them: each timestep's observation time (MJD), or its index where it has
// none. Viewers order timesteps by their values, so where the values do not
// increase in list order the series takes its indices all along, keeping the
// order of the list. Each departure from the observation times is a warning,
// but for a series of one timestep, whose value orders nothing.
class TimestepTimes {
public:
  struct Timestep {
    // The observation time in MJD, if any of its HDUs has one.
    std::optional<double> mjd;
    // What the warnings call the timestep's files, "night_03.fits" say.
    std::string label;
  };

  explicit TimestepTimes(const std::vector<Timestep>& timesteps);

  // One value per timestep, strictly increasing.
  const std::vector<double>& Values() const { return values; }
  // Whether the values are the observation times.
  bool Observed() const { return observed; }
  const std::vector<std::string>& Warnings() const { return warnings; }
  // A value as the warnings and the collection files write it: every digit
  // that tells it apart, without trailing zeros.
  static std::string Text(double value);

private:
  std::vector<double> values;
  bool observed = true;
  std::vector<std::string> warnings;
};

#endif

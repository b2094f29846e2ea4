/*
 * Gives each timestep of a series its time value and words the warnings about it. The constructor
 * first takes the observation times, with the list index where one is absent, then compares
 * neighbours; the first pair that does not increase makes it replace the whole series with
 * indices.
 */
#include "TimestepTimes.h"

#include "ObservationTime.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {
std::string Listed(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i)
    text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  return text;
}

std::string Named(std::size_t index, const std::string& label) {
  return "timestep " + std::to_string(index) + " (" + label + ")";
}
} // namespace

std::string TimestepTimes::Text(double value) {
  // Seventeen significant digits are enough to read back any finite double, so this form is the
  // fallback; 60472.5 already returns at six digits.
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", std::numeric_limits<double>::max_digits10, value);
  // The shortest form that reads back as the same double.
  for (int digits = 1; digits < std::numeric_limits<double>::max_digits10; ++digits) {
    char shorter[40];
    std::snprintf(shorter, sizeof shorter, "%.*g", digits, value);
    if (std::strtod(shorter, nullptr) == value)
      return shorter;
  }
  return text;
}

TimestepTimes::TimestepTimes(const std::vector<Timestep>& timesteps) {
  std::vector<bool> indexed;
  for (std::size_t t = 0; t < timesteps.size(); ++t) {
    const Timestep& step = timesteps[t];
    indexed.push_back(!step.mjd);
    values.push_back(step.mjd ? *step.mjd : static_cast<double>(t));
    if (!step.mjd)
      observed = false;
    // A lone timestep's value places it nowhere; most single files have no time.
    if (!step.mjd && timesteps.size() > 1) {
      std::string named = Named(t, step.label);
      named[0] = 'T';
      warnings.push_back(named + " has no observation time (no HDU has " +
                         Listed(ObservationTime::Keywords()) + "): its time is its index, " +
                         std::to_string(t) + ".");
    }
  }
  auto at = [&](std::size_t t) {
    return indexed[t] ? "at its index, " + Text(values[t]) : "at MJD " + Text(values[t]);
  };
  // Equal times fail as well, and so does an index after an MJD: 60472.5 followed by a timestep
  // without a time gives 60472.5, 1, which becomes 0, 1.
  for (std::size_t t = 1; t < values.size(); ++t) {
    if (values[t] > values[t - 1])
      continue;
    // The message takes its numbers from values through at, so it must be built before they are
    // overwritten.
    warnings.push_back("The times do not increase in list order: " + Named(t, timesteps[t].label) +
                       " is " + at(t) + ", after " + Named(t - 1, timesteps[t - 1].label) + " " +
                       at(t - 1) +
                       ". The timesteps keep the list's order, with their indices as "
                       "times.");
    for (std::size_t i = 0; i < values.size(); ++i)
      values[i] = static_cast<double>(i);
    observed = false;
    // The indices increase throughout, so no later pair needs a look and there is one such warning
    // at most.
    break;
  }
}

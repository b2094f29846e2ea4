// Observation times: the header keywords of the FITS time conventions read
// as MJD, and the timestep values a series of them gives a viewer.

#include "ObservationTime.h"
#include "TimestepTimes.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {
// Expected values are datetime's (Python) day counts from 1858-11-17.
struct HeaderCase {
  // Also the test's name in the suite, so it must be unique and hold only letters, digits and
  // underscores, as gtest requires.
  const char* what;
  // Keyword to value text as it stands in the card. Strings keep their quotes, which is how a
  // quoted number under MJD-OBS can be told from a real one.
  std::map<std::string, std::string> cards;
  // Empty when no card gives a usable time. The keyword is then not compared.
  std::optional<double> mjd;
  const char* keyword;
  // Cards passed over before the search ended, each as "KEYWORD = value", in the order they were
  // tried.
  std::vector<std::string> refused;
};

// gtest would print the case's bytes, padding included.
void PrintTo(const HeaderCase& c, std::ostream* os) {
  *os << c.what;
}

class ObservationTimeOf : public testing::TestWithParam<HeaderCase> {};

// The cards reach ObservationTime::Of only through the lookup callback. The map sorts its keys
// alphabetically, so the order of the refusals comes from the search itself: MJD-OBS, DATE-OBS,
// MJD-BEG, DATE-BEG, as the NothingValid case shows.
TEST_P(ObservationTimeOf, ReadsTheFirstKeywordThatHoldsATime) {
  const HeaderCase& c = GetParam();
  std::vector<ObservationTime::Refused> refused;
  const auto found = ObservationTime::Of(
      [&c](const std::string& keyword) -> std::optional<std::string> {
        const auto card = c.cards.find(keyword);
        // An absent card is nullopt, not empty text: absence is no refusal, and the NoTime case
        // expects an empty refused list.
        if (card == c.cards.end())
          return std::nullopt;
        return card->second;
      },
      &refused);
  // Must stop the test on a mismatch, since the expected MJD is dereferenced below whenever a time
  // was found.
  ASSERT_EQ(found.has_value(), c.mjd.has_value());
  if (found) {
    // 1e-8 day is 0.864 ms. That still separates 23:59:59.999 from the next midnight, which are
    // 1.16e-8 day apart.
    EXPECT_NEAR(found->mjd, *c.mjd, 1e-8);
    EXPECT_EQ(found->keyword, c.keyword);
  }
  // Flattened to text so that a single comparison covers keyword, value, order and count, and a
  // failure prints readably.
  std::vector<std::string> refusedKeywords;
  for (const ObservationTime::Refused& card : refused)
    refusedKeywords.push_back(card.keyword + " = " + card.value);
  EXPECT_EQ(refusedKeywords, c.refused);
}

// Fractions are seconds over the length of the day: 03:12:00.5 is 11520.5 / 86400 = 0.133339. A
// day with a leap second has 86401, so 23:59:60.5 stays below the next day's MJD. Second 60 at
// noon is refused. The old form is day/month/year: 11/06/94 is 11 June 1994. Of several valid
// cards the earlier keyword in the search order wins, and an invalid one gives way to the next.
INSTANTIATE_TEST_SUITE_P(
    Cards, ObservationTimeOf,
    testing::Values(
        HeaderCase{"MjdObs", {{"MJD-OBS", "60472.13"}}, 60472.13, "MJD-OBS", {}},
        HeaderCase{"MjdObsWithDExponent", {{"MJD-OBS", "6.047213D+04"}}, 60472.13, "MJD-OBS", {}},
        HeaderCase{"MjdObsBeforeDateObs",
                   {{"MJD-OBS", "51544.5"}, {"DATE-OBS", "'2024-06-11'"}},
                   51544.5,
                   "MJD-OBS",
                   {}},
        HeaderCase{"DateObsWithTime",
                   {{"DATE-OBS", "'2024-06-11T03:12:00.5'"}},
                   60472.133339120366,
                   "DATE-OBS",
                   {}},
        HeaderCase{"DateObsWithoutTimeIsItsMidnight",
                   {{"DATE-OBS", "'2024-06-11'"}},
                   60472.0,
                   "DATE-OBS",
                   {}},
        HeaderCase{"DateObsOfTheOldForm", {{"DATE-OBS", "'11/06/94'"}}, 49514.0, "DATE-OBS", {}},
        HeaderCase{"DateObsOnALeapDay",
                   {{"DATE-OBS", "'2000-02-29T23:59:59.999'"}},
                   51603.999999988424,
                   "DATE-OBS",
                   {}},
        HeaderCase{"DateObsWithTrailingBlanks",
                   {{"DATE-OBS", "'1999-12-31T12:00:00   '"}},
                   51543.5,
                   "DATE-OBS",
                   {}},
        HeaderCase{"ALeapSecondEndsItsDay",
                   {{"DATE-OBS", "'2016-12-31T23:59:60.5'"}},
                   57753.0 + 86400.5 / 86401.0,
                   "DATE-OBS",
                   {}},
        HeaderCase{"DateBeg", {{"DATE-BEG", "'2024-06-11T12:00:00'"}}, 60472.5, "DATE-BEG", {}},
        HeaderCase{"MjdBegBeforeDateBeg",
                   {{"MJD-BEG", "60000.25"}, {"DATE-BEG", "'2024-06-11'"}},
                   60000.25,
                   "MJD-BEG",
                   {}},
        HeaderCase{"InvalidValuesArePassedOver",
                   {{"MJD-OBS", "'60472.13'"},
                    {"DATE-OBS", "'2023-02-29'"},
                    {"DATE-BEG", "'2024-06-11T03:12:00'"}},
                   60472.133333333333,
                   "DATE-BEG",
                   {"MJD-OBS = '60472.13'", "DATE-OBS = '2023-02-29'"}},
        HeaderCase{"NoTime", {{"OBJECT", "'M67'"}}, std::nullopt, "", {}},
        HeaderCase{"NothingValid",
                   {{"MJD-OBS", "nan"},
                    {"DATE-OBS", "'2024-06-11T24:00:00'"},
                    {"MJD-BEG", "1e999"},
                    {"DATE-BEG", "'2024-06-11T12:00:60'"}},
                   std::nullopt,
                   "",
                   {"MJD-OBS = nan", "DATE-OBS = '2024-06-11T24:00:00'", "MJD-BEG = 1e999",
                    "DATE-BEG = '2024-06-11T12:00:60'"}}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return info.param.what; });

// MjdOfDate takes the bare text, without the card's quotes. The refused texts are near misses: a
// missing seconds field, a bare decimal point, a zone letter, a single-digit day, and days their
// month lacks, such as 29 February 1900.
TEST(ObservationTime, RefusesWhatTheConventionsDoNotWrite) {
  for (const char* text :
       {"", "2024", "2024-6-11", "2024-06-11T", "2024-06-11T03:12", "2024-06-11T03:12:00.",
        "2024-06-11T03:12:00Z", "2024-06-11 03:12:00", "2024-13-01", "2024-00-10", "2024-04-31",
        "1900-02-29", "2024-06-11T03:60:00", "2024-06-11T03:12:0x", "31/02/94", "1/06/94",
        "+2024-06-11"})
    EXPECT_EQ(ObservationTime::MjdOfDate(text), std::nullopt) << text;
  // Day zero is a valid result of 0.0, distinct from the nullopt of a refusal.
  EXPECT_EQ(ObservationTime::MjdOfDate("1858-11-17"), 0.0);
  // 2000 is a leap year, being divisible by 400: 1 January is MJD 51544, and 59 days later is 29
  // February.
  EXPECT_EQ(ObservationTime::MjdOfDate("2000-02-29"), 51603.0);
}

// Names the files f0.fits, f1.fits and so on by list position; the expected warnings quote these
// names.
std::vector<TimestepTimes::Timestep> Steps(const std::vector<std::optional<double>>& mjds) {
  std::vector<TimestepTimes::Timestep> steps;
  for (std::size_t i = 0; i < mjds.size(); ++i)
    steps.push_back({mjds[i], "f" + std::to_string(i) + ".fits"});
  return steps;
}

TEST(TimestepTimes, IncreasingTimesAreTheValues) {
  const TimestepTimes times(Steps({60472.5, 60472.75, 60473.0}));
  EXPECT_EQ(times.Values(), (std::vector<double>{60472.5, 60472.75, 60473.0}));
  EXPECT_TRUE(times.Observed());
  EXPECT_TRUE(times.Warnings().empty());
}

// One missing time makes the whole series not observed, yet the other values stay, because index 0
// still lies below 60472.5. The reverse order fails to increase and is covered below.
TEST(TimestepTimes, ATimestepWithoutATimeKeepsItsIndexWithAWarning) {
  const TimestepTimes times(Steps({std::nullopt, 60472.5}));
  EXPECT_EQ(times.Values(), (std::vector<double>{0.0, 60472.5}));
  EXPECT_FALSE(times.Observed());
  EXPECT_EQ(times.Warnings(),
            std::vector<std::string>{"Timestep 0 (f0.fits) has no observation time (no HDU has "
                                     "MJD-OBS, DATE-OBS, MJD-BEG or DATE-BEG): its time is its "
                                     "index, 0."});
}

// With a single timestep there is nothing to order, so the index stands in silently.
TEST(TimestepTimes, ALoneTimestepWithoutATimeIsAtZeroWithoutAWarning) {
  const TimestepTimes times(Steps({std::nullopt}));
  EXPECT_EQ(times.Values(), std::vector<double>{0.0});
  EXPECT_FALSE(times.Observed());
  EXPECT_TRUE(times.Warnings().empty());
}

// One step that fails to increase replaces every value by its index, even where all the timesteps
// have times. Equal times count as a failure too. In the last case the missing time becomes index
// 1, which falls after 60472.5, so both warnings are expected, the missing time first.
TEST(TimestepTimes, TimesThatDoNotIncreaseKeepTheListsOrderWithAWarning) {
  for (const auto& [mjds, warning] :
       std::vector<std::pair<std::vector<std::optional<double>>, std::vector<std::string>>>{
           {{60472.25, 60473.0, 60472.125},
            {"The times do not increase in list order: timestep 2 (f2.fits) is at MJD 60472.125, "
             "after timestep 1 (f1.fits) at MJD 60473. The timesteps keep the list's order, with "
             "their indices as times."}},
           {{60472.5, 60472.5},
            {"The times do not increase in list order: timestep 1 (f1.fits) is at MJD 60472.5, "
             "after timestep 0 (f0.fits) at MJD 60472.5. The timesteps keep the list's order, "
             "with their indices as times."}},
           {{60472.5, std::nullopt},
            {"Timestep 1 (f1.fits) has no observation time (no HDU has MJD-OBS, DATE-OBS, MJD-BEG "
             "or DATE-BEG): its time is its index, 1.",
             "The times do not increase in list order: timestep 1 (f1.fits) is at its index, 1, "
             "after timestep 0 (f0.fits) at MJD 60472.5. The timesteps keep the list's order, "
             "with their indices as times."}}}) {
    const TimestepTimes times(Steps(mjds));
    std::vector<double> indices;
    for (std::size_t i = 0; i < mjds.size(); ++i)
      indices.push_back(static_cast<double>(i));
    EXPECT_EQ(times.Values(), indices);
    EXPECT_FALSE(times.Observed());
    // Compares the full list, so an extra warning or a changed order fails as well.
    EXPECT_EQ(times.Warnings(), warning);
  }
}

// The comparison is exact, with no tolerance: a stream's default six significant digits would turn
// 60472.133339120366 into 60472.1. The last two checks keep the text short as well, without
// padding zeros or a bare decimal point.
TEST(TimestepTimes, TextReadsBackAsTheSameValue) {
  for (double value : {0.0, 1.0, 60472.13333333333, 60472.133339120366, 51603.999999988424})
    EXPECT_EQ(std::stod(TimestepTimes::Text(value)), value) << TimestepTimes::Text(value);
  EXPECT_EQ(TimestepTimes::Text(60472.125), "60472.125");
  EXPECT_EQ(TimestepTimes::Text(3.0), "3");
}
} // namespace

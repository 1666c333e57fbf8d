/*
 * Feeds single cell texts to the birthday reader and checks the normalised date it returns,
 * "YYYY-MM-DD" or "--MM-DD" without a year, or that it returns nothing. The outcome depends on the
 * cell, on a DateReading that sets the day and month order and the meaning of serial numbers, and
 * on the latest year allowed. The blank check and the function that supplies that year are tested
 * after it.
 */
#include "engine/birthday.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace lumaro {
namespace {

// A fixed limit keeps the results independent of the clock. It is inclusive: 31.12.2027 is read,
// 01.01.2028 is refused.
constexpr int MAX_YEAR = 2027;

TEST(parse_cell_birthday, reads_iso_day_first_and_year_less_dates) {
  // The default reading puts the day first and knows no serials, so "7/9/1987" is 7 September.
  const DateReading day_first;
  const struct {
    const char* cell;
    const char* want;
  } rows[] = {
      {"1987-09-07", "1987-09-07"},
      {" 1987-09-07 ", "1987-09-07"},
      {"19870907", "1987-09-07"},
      {"--09-07", "--09-07"},
      {"--0907", "--09-07"},
      {"'--09-07", "--09-07"},
      {"1987-09-07T00:00:00", "1987-09-07"},
      {"1987-09-07 00:00:00", "1987-09-07"},
      {"07.09.1987", "1987-09-07"},
      {"7.9.1987", "1987-09-07"},
      {"07.09.1987 г.", "1987-09-07"},
      {"7/9/1987", "1987-09-07"},
      {"07-09-1987", "1987-09-07"},
      {"1987/09/07", "1987-09-07"},
      {"29.02.2000", "2000-02-29"},
      {"07.09", "--09-07"},
      {"29.02", "--02-29"},
      {"01.01.1800", "1800-01-01"},
      {"31.12.2027", "2027-12-31"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.cell);
    EXPECT_EQ(parse_cell_birthday(r.cell, day_first, MAX_YEAR), r.want);
  }
}

TEST(parse_cell_birthday, rejects_what_is_no_birthday) {
  // Serials are switched on so that "-5", "0" and "60" are refused as serials too, not merely for
  // want of a date system.
  const DateReading reading{DateSerials::From1900, false};
  // Year-less dates are checked against the calendar as well: "30.02" fails although "29.02" is
  // accepted above. Two-digit years and mixed separators, as in "7.9-1987", are refused, not
  // guessed.
  for (const char* cell :
       {"31.02.1990",  "29.02.1990", "30.02",      "7.9.87",   "07/09/87",   "31.12.1799",
        "01.01.2028",  "1.13.1987",  "00.01.1987", "7.9-1987", "7.9.1987.1", "abc",
        "September 7", "-5",         "60",         "0",        "99999999",   "1987-9-7x",
        "--13-01",     "12.5.x",     "2020-02-30"}) {
    SCOPED_TRACE(cell);
    EXPECT_EQ(parse_cell_birthday(cell, reading, MAX_YEAR), std::nullopt);
  }
}

// Serial 59 is 28 February 1900, 60 names no real day and 61 is 1 March, so later serials count
// one day less. The fraction, a time of day, is dropped. The same 32000 falls 1462 days later in
// the 1904 system. Eight digits such as "19870907" are read as a date even when serials are on.
TEST(parse_cell_birthday, month_first_and_serials_as_the_table_says) {
  const struct {
    const char* cell;
    DateReading reading;
    std::optional<std::string> want;
  } rows[] = {
      {"9/7/1987", {DateSerials::None, true}, "1987-09-07"},
      {"9-7-1987", {DateSerials::None, true}, "1987-09-07"},
      {"9.7.1987", {DateSerials::None, true}, "1987-07-09"},  // dots are always day first
      {"12/31/1987", {DateSerials::None, true}, "1987-12-31"},
      {"12/31/1987", {DateSerials::None, false}, std::nullopt},
      // Excel's 1900 system counts the 29 February 1900 that never was.
      {"1", {DateSerials::From1900, false}, "1900-01-01"},
      {"59", {DateSerials::From1900, false}, "1900-02-28"},
      {"60", {DateSerials::From1900, false}, std::nullopt},
      {"61", {DateSerials::From1900, false}, "1900-03-01"},
      {"0", {DateSerials::From1904, false}, "1904-01-01"},
      {"32000", {DateSerials::From1900, false}, "1987-08-11"},
      {"32000", {DateSerials::From1904, false}, "1991-08-12"},
      {"32000.999", {DateSerials::From1900, false}, "1987-08-11"},
      {"32000", {DateSerials::None, false}, std::nullopt},
      {"19870907", {DateSerials::From1900, false}, "1987-09-07"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.cell);
    EXPECT_EQ(parse_cell_birthday(r.cell, r.reading, MAX_YEAR), r.want);
  }
}

// A date made only of zeros is a placeholder and counts as blank; one nonzero digit, as in
// "1/0/00", makes it a value that can be wrong.
TEST(is_blank_birthday, white_space_and_dates_of_zeros) {
  for (const char* cell : {"", "  ", "0/0/00", "00.00.0000", "0"}) {
    SCOPED_TRACE(cell);
    EXPECT_TRUE(is_blank_birthday(cell));
  }
  for (const char* cell : {"1/0/00", "x", "--09-07"}) {
    SCOPED_TRACE(cell);
    EXPECT_FALSE(is_blank_birthday(cell));
  }
}

TEST(latest_birthday_year, is_next_year) {
  // The clock is read before the function under test, so the function can see a later year but not
  // an earlier one.
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // Around the turn of a year the two clocks may read different years.
  const int next = utc.tm_year + 1900 + 1;
  EXPECT_TRUE(latest_birthday_year() == next || latest_birthday_year() == next + 1);
}

}  // namespace
}  // namespace lumaro

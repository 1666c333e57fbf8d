// birthday: the date forms of vCard files and spreadsheet cells, read into one stored form.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/vcf.hpp"

namespace lumaro {

/// How the numbers of a table's date cells count days: not at all (CSV, ODS), or as the
/// serials of a workbook whose day 0 is 1899-12-31 (with Excel's 1900-02-29) or 1904-01-01.
enum class DateSerials { None, From1900, From1904 };

/// How one table writes its dates; day-first unless its header set is month-first.
struct DateReading {
  DateSerials serials = DateSerials::None;
  bool month_first = false;
};

/// The latest year a birthday may have: the current year (UTC) plus one.
int latest_birthday_year();

/// A vCard BDAY value ("19870907", "1987-09-07", "--0907", "--09-07", a time part after "T"
/// ignored) as "YYYY-MM-DD" or "--MM-DD"; nothing for any other form, a day that does not
/// exist, or a year before 1800 or after `max_year`. A year equal to the value of the
/// parameter X-APPLE-OMIT-YEAR stands for an unknown year.
std::optional<std::string> parse_vcf_birthday(std::string_view value,
                                              std::span<const VcfParameter> params,
                                              int max_year = latest_birthday_year());

/// A spreadsheet cell: ISO text, D.M.YYYY, D/M/YYYY or D-M-YYYY (month first with
/// `reading.month_first`, except with dots), D.M without a year, or a serial number when
/// `reading.serials` says how to count it. A two-digit year is never read. Nothing when the
/// cell holds no such date; check is_blank_birthday first to tell a blank cell apart.
std::optional<std::string> parse_cell_birthday(std::string_view cell, const DateReading& reading,
                                               int max_year = latest_birthday_year());

/// White space only, or a date of zeros such as Outlook's "0/0/00" for no birthday.
bool is_blank_birthday(std::string_view cell);

}  // namespace lumaro

#include "engine/birthday.hpp"

#include <chrono>
#include <cstdint>
#include <vector>

#include "engine/text/unicode.hpp"

namespace lumaro {
namespace {

constexpr int EARLIEST_YEAR = 1800;

struct Date {
  int year = 0;  // 0: unknown
  int month = 0;
  int day = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (!is_digit(c)) return false;
  return true;
}

int number(std::string_view digits) {
  int n = 0;
  for (const char c : digits) n = n * 10 + (c - '0');
  return n;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Without a year, 29 February is a birthday like any other.
  if (month == 2 && (year == 0 || is_leap(year))) return 29;
  return DAYS[month - 1];
}

std::optional<std::string> stored(const Date& date, int max_year) {
  if (date.year != 0 && (date.year < EARLIEST_YEAR || date.year > max_year)) return std::nullopt;
  if (date.month < 1 || date.month > 12) return std::nullopt;
  if (date.day < 1 || date.day > days_in_month(date.year, date.month)) return std::nullopt;
  char buffer[16];
  std::string out;
  if (date.year == 0) {
    out = "--";
  } else {
    out = std::to_string(date.year);
    out.push_back('-');
  }
  buffer[0] = static_cast<char>('0' + date.month / 10);
  buffer[1] = static_cast<char>('0' + date.month % 10);
  buffer[2] = '-';
  buffer[3] = static_cast<char>('0' + date.day / 10);
  buffer[4] = static_cast<char>('0' + date.day % 10);
  out.append(buffer, 5);
  return out;
}

// The ISO 8601 forms vCard files use: YYYYMMDD, YYYY-MM-DD, --MMDD, --MM-DD.
std::optional<Date> iso_date(std::string_view s) {
  if (s.size() == 8 && all_digits(s))
    return Date{number(s.substr(0, 4)), number(s.substr(4, 2)), number(s.substr(6, 2))};
  if (s.size() == 10 && s[4] == '-' && s[7] == '-' && all_digits(s.substr(0, 4)) &&
      all_digits(s.substr(5, 2)) && all_digits(s.substr(8, 2)))
    return Date{number(s.substr(0, 4)), number(s.substr(5, 2)), number(s.substr(8, 2))};
  if (!s.starts_with("--")) return std::nullopt;
  const std::string_view rest = s.substr(2);
  if (rest.size() == 4 && all_digits(rest))
    return Date{0, number(rest.substr(0, 2)), number(rest.substr(2, 2))};
  if (rest.size() == 5 && rest[2] == '-' && all_digits(rest.substr(0, 2)) &&
      all_digits(rest.substr(3, 2)))
    return Date{0, number(rest.substr(0, 2)), number(rest.substr(3, 2))};
  return std::nullopt;
}

// The civil date `days` days after 1970-01-01 (Howard Hinnant's days-to-civil).
Date civil_from_days(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  return Date{static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
}

// A workbook's serial day number, its time of day ignored.
std::optional<Date> serial_date(std::string_view s, DateSerials serials) {
  const std::size_t point = s.find('.');
  const std::string_view whole = s.substr(0, point);
  if (!all_digits(whole) || whole.size() > 7) return std::nullopt;
  if (point != std::string_view::npos && !all_digits(s.substr(point + 1))) return std::nullopt;
  const int serial = number(whole);
  // Days from 1970-01-01 back to each system's day 0.
  constexpr std::int64_t DAY0_1900 = -25568;  // 1899-12-31
  constexpr std::int64_t DAY0_1904 = -24107;  // 1904-01-01
  if (serials == DateSerials::From1904) return civil_from_days(DAY0_1904 + serial);
  // Excel counts 1900 as a leap year: serial 60 is a 29 February that never was, and every
  // later serial is one day ahead.
  if (serial < 1 || serial == 60) return std::nullopt;
  return civil_from_days(DAY0_1900 + serial - (serial > 60 ? 1 : 0));
}

std::vector<std::string_view> split_at(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(separator, start);
    parts.push_back(
        s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// D.M.YYYY and its kin, or YYYY.M.D; D.M without a year.
std::optional<Date> separated_date(std::string_view s, const DateReading& reading) {
  char separator = 0;
  for (const char c : {'.', '/', '-'})
    if (s.find(c) != std::string_view::npos) separator = separator == 0 ? c : '?';
  if (separator == 0 || separator == '?') return std::nullopt;
  const std::vector<std::string_view> parts = split_at(s, separator);
  for (const auto part : parts)
    if (!all_digits(part)) return std::nullopt;
  const auto short_part = [](std::string_view p) { return p.size() <= 2; };
  if (parts.size() == 2 && separator == '.' && short_part(parts[0]) && short_part(parts[1]))
    return Date{0, number(parts[1]), number(parts[0])};
  if (parts.size() != 3) return std::nullopt;
  if (parts[0].size() == 4 && short_part(parts[1]) && short_part(parts[2]))
    return Date{number(parts[0]), number(parts[1]), number(parts[2])};
  // A two-digit year could be of either century, so it is not read.
  if (parts[2].size() != 4 || !short_part(parts[0]) || !short_part(parts[1])) return std::nullopt;
  const bool month_first = reading.month_first && separator != '.';
  const int first = number(parts[0]);
  const int second = number(parts[1]);
  return Date{number(parts[2]), month_first ? first : second, month_first ? second : first};
}

// The date part of a cell: a time after "T" or a space, and a Russian "г." after the date,
// are left out.
std::string_view date_part(std::string_view s) {
  const std::size_t space = s.find(' ');
  if (space != std::string_view::npos) {
    const std::string_view rest = text::trim(s.substr(space + 1));
    bool time_like = !rest.empty();
    for (const char c : rest)
      if (!is_digit(c) && c != ':' && c != '.') time_like = false;
    if (!time_like && rest != "г." && rest != "г") return s;
    s = s.substr(0, space);
  }
  if (s.size() > 10 && s[10] == 'T' && iso_date(s.substr(0, 10))) return s.substr(0, 10);
  return s;
}

}  // namespace

int latest_birthday_year() {
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  return static_cast<int>(std::chrono::year_month_day(today).year()) + 1;
}

std::optional<std::string> parse_vcf_birthday(std::string_view value,
                                              std::span<const VcfParameter> params, int max_year) {
  std::string_view s = text::trim(value);
  if (const std::size_t t = s.find_first_of("Tt"); t != std::string_view::npos) s = s.substr(0, t);
  auto date = iso_date(s);
  if (!date) return std::nullopt;
  // Apple writes a birthday without a year under a placeholder year that it names.
  for (const auto& p : params)
    if (p.name == "X-APPLE-OMIT-YEAR" && all_digits(p.value) && p.value.size() == 4 &&
        number(p.value) == date->year)
      date->year = 0;
  return stored(*date, max_year);
}

std::optional<std::string> parse_cell_birthday(std::string_view cell, const DateReading& reading,
                                               int max_year) {
  std::string_view s = text::trim(cell);
  // A text cell written with a leading apostrophe, as the CSV export guards "--09-07".
  if (s.starts_with('\'')) s = text::trim(s.substr(1));
  s = date_part(s);
  if (auto date = iso_date(s)) return stored(*date, max_year);
  // "30.02" is a day and a month even where numbers are serials, and stays unread as one.
  if (auto date = separated_date(s, reading)) return stored(*date, max_year);
  if (reading.serials != DateSerials::None) {
    if (auto date = serial_date(s, reading.serials)) return stored(*date, max_year);
  }
  return std::nullopt;
}

bool is_blank_birthday(std::string_view cell) {
  for (const char c : text::trim(cell))
    if (c != '0' && c != '.' && c != '/' && c != '-' && c != ' ') return false;
  return true;
}

}  // namespace lumaro

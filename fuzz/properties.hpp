// properties: what every parser result must satisfy, checked by the fuzz targets. Written
// without the engine's own text helpers, so a fault there cannot hide a fault it causes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"
#include "engine/model.hpp"
#include "engine/rows.hpp"
#include "engine/table.hpp"

namespace lumaro::fuzz {

/// Prints what broke and aborts, so libFuzzer keeps the input as a crash.
[[noreturn]] inline void violated(std::string_view what, std::string_view detail = {}) {
  std::fprintf(stderr, "property violated: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) {
    std::fprintf(stderr, "  value (%zu bytes):", detail.size());
    for (const char c : detail.substr(detail.size() > 200 ? detail.size() - 200 : 0)) {
      std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
    }
    std::fprintf(stderr, "%s\n", detail.size() > 200 ? " (its last 200 bytes)" : "");
  }
  std::abort();
}

inline void require(bool ok, std::string_view what, std::string_view detail = {}) {
  if (!ok) violated(what, detail);
}

/// The scalar values of strict UTF-8 (no overlongs, surrogates or values past U+10FFFF);
/// nothing when the text is not well-formed.
inline std::optional<std::u32string> utf8_scalars(std::string_view s) {
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    char32_t c = 0, min = 0;
    if (b < 0x80) {
      len = 1, c = b;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, c = b & 0x07, min = 0x10000;
    } else {
      return std::nullopt;
    }
    if (i + len > s.size()) return std::nullopt;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cont = static_cast<unsigned char>(s[i + k]);
      if ((cont & 0xC0) != 0x80) return std::nullopt;
      c = c << 6 | (cont & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    out.push_back(c);
    i += len;
  }
  return out;
}

inline bool is_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

/// A text as sanitize_text leaves it: well-formed UTF-8, no NUL or CR, no white space at
/// either end, at most `max_chars` characters.
/// `cut_at`: the cap that may have cut the text, when that is not `max_chars`.
inline void check_clean_text(std::string_view s, std::size_t max_chars, std::string_view what,
                             std::size_t cut_at = 0) {
  if (s.empty()) return;  // nothing to hold a fault; a sparse sheet has millions of these
  if (cut_at == 0) cut_at = max_chars;
  // The property's text is built only once it is broken.
  const auto fail = [&](std::string_view rule) {
    violated(std::string(what) + std::string(rule), s);
  };
  const auto chars = utf8_scalars(s);
  if (!chars) fail(": well-formed UTF-8");
  if (chars->size() > max_chars) fail(": within " + std::to_string(max_chars) + " characters");
  for (const char32_t c : *chars)
    if (c == 0 || c == '\r') fail(": no NUL or CR");
  // Trimming comes before the cap, so a text cut at its cap may end in white space.
  if (is_white(chars->front())) fail(": no leading white space");
  if (is_white(chars->back()) && chars->size() != cut_at) fail(": no trailing white space");
}

inline void check_phone(const PhoneEntry& entry) {
  const std::string& p = entry.phone;
  require(!p.empty(), "a stored phone is not empty");
  require(p.front() != ' ' && p.back() != ' ', "a phone has no space at either end", p);
  bool digit = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c >= '0' && c <= '9') {
      digit = true;
      continue;
    }
    const bool allowed = c == '+' || c == '-' || c == '(' || c == ')' || c == ' ';
    require(allowed, "a phone holds only digits, \"+-()\" and spaces", p);
    require(!(c == ' ' && i > 0 && p[i - 1] == ' '), "a phone has single spaces", p);
  }
  require(digit, "a phone has a digit", p);
  for (const char c : entry.extension) {
    require(c >= '0' && c <= '9', "an extension is ASCII digits", entry.extension);
  }
}

inline void check_email(const std::string& email) {
  const auto valid = validate_email(email);
  require(valid.has_value() && *valid == email, "a stored e-mail passes validate_email", email);
}

/// The invariants of a finished contact as the vCard reader returns it.
inline void check_contact(const Contact& c) {
  require(!c.is_empty(), "no empty contact is returned");
  check_clean_text(c.first_name, MAX_SHORT_TEXT_CHARS, "first name");
  check_clean_text(c.last_name, MAX_SHORT_TEXT_CHARS, "last name");
  check_clean_text(c.middle_name, MAX_SHORT_TEXT_CHARS, "middle name");
  // A full name composed from the three name parts (no FN) may hold all of them with a space
  // between each, and is trimmed as a whole; one read from FN is cut at 255.
  check_clean_text(c.full_name, 3 * MAX_SHORT_TEXT_CHARS + 2, "full name", MAX_SHORT_TEXT_CHARS);
  check_clean_text(c.organization, MAX_SHORT_TEXT_CHARS, "organisation");
  check_clean_text(c.note, MAX_LONG_TEXT_CHARS, "note");
  check_clean_text(c.title, MAX_SHORT_TEXT_CHARS, "title");
  for (std::size_t i = 0; i < c.addresses.size(); ++i) {
    require(!c.addresses[i].empty(), "no empty address");
    require(c.addresses[i].find('\n') == std::string::npos, "an address is one line",
            c.addresses[i]);
    check_clean_text(c.addresses[i], MAX_ADDRESS_CHARS, "address");
    for (std::size_t j = 0; j < i; ++j)
      require(c.addresses[j] != c.addresses[i], "no repeated address");
  }
  for (std::size_t i = 0; i < c.websites.size(); ++i) {
    require(!c.websites[i].empty(), "no empty website");
    check_clean_text(c.websites[i], MAX_WEBSITE_CHARS, "website");
    for (std::size_t j = 0; j < i; ++j)
      require(c.websites[j] != c.websites[i], "no repeated website");
  }
  // "YYYY-MM-DD" or "--MM-DD".
  const std::string& b = c.birthday;
  const auto digits = [&](std::size_t from, std::size_t n) {
    for (std::size_t k = from; k < from + n; ++k)
      if (b[k] < '0' || b[k] > '9') return false;
    return true;
  };
  require(b.empty() ||
              (b.size() == 10 && digits(0, 4) && b[4] == '-' && digits(5, 2) && b[7] == '-' &&
               digits(8, 2)) ||
              (b.size() == 7 && b.starts_with("--") && digits(2, 2) && b[4] == '-' && digits(5, 2)),
          "a birthday in its stored form", b);
  if (c.phone.empty()) {
    require(c.extension.empty() && c.extra_phones.empty(), "extras only with a primary phone");
  } else {
    check_phone(PhoneEntry{c.phone, c.extension});
  }
  for (const auto& extra : c.extra_phones) check_phone(extra);
  if (c.email.empty()) {
    require(c.extra_emails.empty(), "extra e-mails only with a primary one");
  } else {
    check_email(c.email);
  }
  for (const auto& extra : c.extra_emails) check_email(extra);
}

inline void check_cells(std::span<const Row> rows) {
  for (const auto& row : rows) {
    for (const auto& cell : row)
      if (!cell.empty()) check_clean_text(cell, MAX_LONG_TEXT_CHARS, "a cell");
  }
}

inline bool is_limit(const Error& e, ErrorKind kind, std::size_t limit) {
  return e.kind() == kind && e.limit() == limit;
}

inline bool is_too_many_columns(const Error& e) {
  return e.kind() == ErrorKind::TooManyColumns && e.limit() == MAX_COLUMNS;
}

/// The header decision a fuzz input asks read_table for, taken from its last byte: automatic,
/// a header row, or none.
inline std::optional<bool> header_choice(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || data[size - 1] % 3 == 0) return std::nullopt;
  return data[size - 1] % 3 == 1;
}

/// A table from read_table: a header row as wide as the widest row, within the column limit,
/// at most `row_limit` data rows, cells clean.
inline void check_table(const Table& table, std::size_t row_limit) {
  require(!table.rows.empty(), "a table has its header row");
  require(table.rows.size() <= row_limit + 1, "a table keeps the row limit");
  std::size_t widest = 0;
  for (const auto& row : table.rows) widest = row.size() > widest ? row.size() : widest;
  require(table.rows[0].size() == widest, "the header row is as wide as the widest row");
  require(widest <= MAX_COLUMNS, "a table has at most 256 columns");
  check_cells(table.rows);
  for (const auto& [column, field] : table.guessed_mapping) {
    require(column < widest, "the guessed mapping names existing columns");
    (void)field;
  }
  require(table.columns.size() == widest, "every column has its counts");
  for (const auto& column : table.columns) {
    require(column.filled < table.rows.size(), "a column counts data rows only");
    require((column.filled == 0) == column.sample.empty(), "a filled column has its sample");
  }
}

}  // namespace lumaro::fuzz

/*
 * Turns a mapped spreadsheet into a report for the user: row totals, warnings with example rows,
 * and a short preview of the contacts. The mapping is applied first, by the caller or by the
 * shorter overload, and the outcome is then checked row by row. Those checks read both the
 * finished contact and the raw cells it came from, because a rejected value may be visible only in
 * the cells. Findings gather in one counter per kind and become warnings at the end, so their
 * order does not depend on the order of the rows.
 */
#include "engine/analysis.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>

#include "engine/cell_values.hpp"
#include "engine/model.hpp"
#include "engine/text/unicode.hpp"

namespace lumaro {
namespace {

// Limits the examples kept for one kind of warning, not the number of rows counted.
constexpr std::size_t MAX_EXAMPLE_ROWS = 6;
constexpr std::size_t MAX_PREVIEW_ROWS = 8;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A number in scientific notation somewhere in the text, such as "7.9161234567E+10": a
// digit, an optional "." or ",", digits, "e" or "E", an optional sign, a digit.
bool has_exponent_pattern(std::string_view text) {
  // In "123.5e3" the scan from the first digit stops at the point, as a separator is accepted only
  // right after the starting digit. It resumes at the 3, reads ".5", then "e3", and returns true.
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_ascii_digit(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '.' || text[j] == ',')) ++j;
    // Marks where the digits after the optional separator begin, so the step at the end of the
    // loop can tell a real run from an empty one.
    const std::size_t run_start = j;
    while (j < text.size() && is_ascii_digit(text[j])) ++j;
    std::size_t k = j;
    if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
      ++k;
      if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
      if (k < text.size() && is_ascii_digit(text[k])) return true;
    }
    // Every later start inside the digit run ends at the same place; only the run's last
    // digit may still take a separator, so resume there.
    i = (j > run_start && j - 1 > i) ? j - 1 : i + 1;
  }
  return false;
}

// The cells of the mapping's columns of one field that exist in the row, in column order.
template <class Visit>
void for_each_cell(const Row& row, const ColumnMapping& mapping, ContactField field, Visit visit) {
  for (const auto& [col, mapped] : mapping) {
    // A row may be shorter than the mapping, so a mapped column beyond its end is skipped instead
    // of read out of bounds.
    if (mapped != field || col >= row.size()) continue;
    // The visitor returns true to stop, which lets a check end at the first bad cell.
    if (visit(row[col])) return;
  }
}

bool maps_any(const ColumnMapping& mapping, std::initializer_list<ContactField> fields) {
  return std::any_of(mapping.begin(), mapping.end(), [&](const auto& entry) {
    return std::find(fields.begin(), fields.end(), entry.second) != fields.end();
  });
}

// The two lists stay parallel: values[i] is what row examples[i] showed. With ten bad rows, count
// is 10 while both lists hold the first six.
struct Counter {
  std::size_t count = 0;
  std::vector<std::size_t> examples;
  std::vector<std::string> values;
  void add(std::size_t row_number, std::string_view value) {
    ++count;
    if (examples.size() >= MAX_EXAMPLE_ROWS) return;
    examples.push_back(row_number);
    values.emplace_back(value);
  }
};

// What a row without a usable phone or e-mail shows: the channel it had but that was
// rejected, else who it is.
std::string missing_channel_value(const MappedRow& row) {
  if (!row.phone_text.empty()) return row.phone_text;
  if (!row.email_text.empty()) return row.email_text;
  // The organization is the last resort, and the result may be empty if the row has neither.
  std::string name = row.contact.display_name();
  return name.empty() ? row.contact.organization : name;
}

// One valid phone or e-mail is enough, so a contact with a bad address and a good number still
// passes here. The bad address is reported separately from the raw cell.
bool has_usable_channel(const Contact& contact) {
  for (const auto& entry : contact.phones())
    if (normalize_duplicate_phone(entry.phone)) return true;
  for (const auto& address : contact.emails())
    if (validate_email(address)) return true;
  return false;
}

}  // namespace

std::string_view severity_name(Severity severity) {
  // There is no default label, so a compiler that checks enum switches can point out a new
  // enumerator without a case. The return after the switch covers values outside the enumeration.
  switch (severity) {
    case Severity::Danger:
      return "danger";
    case Severity::Warning:
      return "warning";
    case Severity::Info:
      return "info";
  }
  return "info";
}

std::string_view warning_kind_name(WarningKind kind) {
  switch (kind) {
    case WarningKind::NoChannelMapping:
      return "no_channel_mapping";
    case WarningKind::NoNameMapping:
      return "no_name_mapping";
    case WarningKind::MissingChannel:
      return "missing_channel";
    case WarningKind::MissingName:
      return "missing_name";
    case WarningKind::InvalidEmail:
      return "invalid_email";
    case WarningKind::SuspiciousPhone:
      return "suspicious_phone";
    case WarningKind::InvalidBirthday:
      return "invalid_birthday";
    case WarningKind::EmptyAfterMapping:
      return "empty_after_mapping";
  }
  return "empty_after_mapping";
}

// Only the lack of both a phone and an e-mail column counts as danger, since then no row can have
// a usable channel.
Severity warning_severity(WarningKind kind) {
  switch (kind) {
    case WarningKind::NoChannelMapping:
      return Severity::Danger;
    case WarningKind::MissingName:
    case WarningKind::EmptyAfterMapping:
      return Severity::Info;
    case WarningKind::NoNameMapping:
    case WarningKind::MissingChannel:
    case WarningKind::InvalidEmail:
    case WarningKind::SuspiciousPhone:
    case WarningKind::InvalidBirthday:
      return Severity::Warning;
  }
  return Severity::Warning;
}

// Applies the mapping itself. A caller that already has the outcome should use the other overload
// and spare the second pass.
SpreadsheetAnalysis analyze_spreadsheet(std::span<const Row> rows, const ColumnMapping& mapping) {
  return analyze_spreadsheet(rows, mapping, apply_mapping(rows, mapping));
}

// The outcome must come from these same rows and this same mapping, because its row numbers index
// into rows and the mapping selects the cells to check again.
SpreadsheetAnalysis analyze_spreadsheet(std::span<const Row> rows, const ColumnMapping& mapping,
                                        const MappingOutcome& outcome) {
  SpreadsheetAnalysis analysis;
  analysis.total_data_rows = outcome.total_rows;
  analysis.contacts_found = outcome.rows.size();

  // These warnings concern the table as a whole, so their count is zero and they have no examples.
  // They are added first and therefore lead the list.
  const auto mapping_warning = [&](WarningKind kind) {
    analysis.warnings.push_back(Warning{kind, warning_severity(kind), 0, {}, {}});
  };
  if (!maps_any(mapping, {ContactField::Phone, ContactField::Email}))
    mapping_warning(WarningKind::NoChannelMapping);
  if (!maps_any(mapping, {ContactField::FullName, ContactField::FirstName, ContactField::LastName}))
    mapping_warning(WarningKind::NoNameMapping);

  Counter missing_channel, missing_name, invalid_email, suspicious_phone, invalid_birthday;
  for (const MappedRow& mapped : outcome.rows) {
    // Must lie between 1 and rows.size(), since the access to rows[n - 1] below is not
    // bounds-checked.
    const std::size_t n = mapped.row_number;
    // A row is counted under one of these two kinds at most: a missing name is reported only if
    // the contact can be reached at all.
    if (!has_usable_channel(mapped.contact))
      missing_channel.add(n, missing_channel_value(mapped));
    else if (mapped.contact.display_name().empty())
      missing_name.add(n, mapped.phone_text.empty() ? mapped.email_text : mapped.phone_text);

    // Row numbers count the header row as row 1, so the row's cells sit at n - 1.
    const Row& cells = rows[n - 1];
    // Each value of a cell that holds several is checked on its own.
    std::optional<std::string_view> bad_email;
    // The whole cell is kept as the example, not just the bad value in it, and the search ends
    // there, so a row counts once however many of its addresses are bad. A cell that splits into
    // no values passes, as any_of is false for an empty list.
    for_each_cell(cells, mapping, ContactField::Email, [&](std::string_view cell) {
      const auto values = split_emails(cell);
      if (std::any_of(values.begin(), values.end(),
                      [](std::string_view v) { return !validate_email(v); }))
        bad_email = cell;
      return bad_email.has_value();
    });
    if (bad_email) invalid_email.add(n, *bad_email);
    std::optional<std::string_view> bad_phone;
    for_each_cell(cells, mapping, ContactField::Phone, [&](std::string_view cell) {
      const auto values = split_phones(cell);
      // A number such as "7.9E+10" has lost its exact digits to the spreadsheet's number format,
      // so it is suspicious even if it normalises to a phone.
      if (std::any_of(values.begin(), values.end(), [](std::string_view v) {
            return !normalize_duplicate_phone(v) || has_exponent_pattern(v);
          }))
        bad_phone = cell;
      return bad_phone.has_value();
    });
    // Independent of the channel check above, so a row whose only phone is unusable appears under
    // both kinds.
    if (bad_phone) suspicious_phone.add(n, *bad_phone);
    // Text in the birthday cell with no birthday in the contact means the text could not be read
    // as a date. Blank text is no error.
    if (mapped.contact.birthday.empty() && !is_blank_birthday(mapped.birthday_text))
      invalid_birthday.add(n, mapped.birthday_text);
  }
  // The order here is the order of the warnings in the report. Pointers are stored so that the
  // loop can move the lists out of the counters, which are not used again.
  const std::pair<WarningKind, Counter*> row_checks[] = {
      {WarningKind::MissingChannel, &missing_channel},
      {WarningKind::MissingName, &missing_name},
      {WarningKind::InvalidEmail, &invalid_email},
      {WarningKind::SuspiciousPhone, &suspicious_phone},
      {WarningKind::InvalidBirthday, &invalid_birthday}};
  for (const auto& [kind, counter] : row_checks)
    if (counter->count > 0)
      analysis.warnings.push_back(Warning{kind, warning_severity(kind), counter->count,
                                          std::move(counter->examples),
                                          std::move(counter->values)});
  // The outcome gives just a number for these rows, so the warning has a count but no examples.
  if (outcome.empty_rows > 0)
    analysis.warnings.push_back(
        Warning{WarningKind::EmptyAfterMapping, Severity::Info, outcome.empty_rows, {}, {}});

  // The preview takes the first rows in table order, at most eight, and does not leave out rows
  // that caused warnings.
  const std::size_t previewed = std::min(outcome.rows.size(), MAX_PREVIEW_ROWS);
  for (std::size_t i = 0; i < previewed; ++i)
    analysis.preview.push_back(preview_contact(outcome.rows[i]));
  return analysis;
}

}  // namespace lumaro

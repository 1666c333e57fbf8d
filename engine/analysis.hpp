// analysis: the check-screen report of a mapped table, and its likely duplicates.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "engine/mapping.hpp"
#include "engine/rows.hpp"

namespace lumaro {

enum class Severity { Danger, Warning, Info };

/// In report order: the two mapping-level kinds, the five row checks, then empty rows.
enum class WarningKind {
  NoChannelMapping,
  NoNameMapping,
  MissingChannel,
  MissingName,
  InvalidEmail,
  SuspiciousPhone,
  InvalidBirthday,
  EmptyAfterMapping,
};

/// "danger", "warning", "info".
std::string_view severity_name(Severity severity);
/// "no_channel_mapping", "no_name_mapping", "missing_channel", "missing_name",
/// "invalid_email", "suspicious_phone", "invalid_birthday", "empty_after_mapping".
std::string_view warning_kind_name(WarningKind kind);
/// The severity a kind always carries.
Severity warning_severity(WarningKind kind);

struct Warning {
  WarningKind kind;
  Severity severity;
  std::size_t count = 0;                  // rows concerned; 0 for the mapping-level kinds
  std::vector<std::size_t> example_rows;  // the first six, empty for mapping-level and empty rows
  // One per example row: the cell that failed its check (an e-mail, a phone); for a row
  // without a usable phone or e-mail its rejected one, else its name; for a row without a
  // name its phone or e-mail. As read, not cut.
  std::vector<std::string> example_values;
  friend bool operator==(const Warning&, const Warning&) = default;
};

struct PreviewContact {
  std::size_t row_number = 0;  // 1-based, the header row being row 1
  std::string name;            // display_name
  std::string phone;           // display_phones
  std::string email;           // display_emails
  std::string organization;
  std::string title = {};
  std::string address = {};   // display_addresses
  std::string birthday = {};  // as stored: "YYYY-MM-DD" or "--MM-DD"
  std::string website = {};   // display_websites
  friend bool operator==(const PreviewContact&, const PreviewContact&) = default;
};

struct SpreadsheetAnalysis {
  std::size_t total_data_rows = 0;
  std::size_t contacts_found = 0;
  std::vector<PreviewContact> preview;  // the first 8 retained rows
  std::vector<Warning> warnings;
};

/// `rows` includes the header row; row numbers count it as row 1. Never fails.
SpreadsheetAnalysis analyze_spreadsheet(std::span<const Row> rows, const ColumnMapping& mapping);
/// The same from `outcome`, which must be apply_mapping(rows, mapping): lets the analysis and
/// the duplicate report share one mapping pass.
SpreadsheetAnalysis analyze_spreadsheet(std::span<const Row> rows, const ColumnMapping& mapping,
                                        const MappingOutcome& outcome);
PreviewContact preview_contact(const MappedRow& row);
/// The same for a contact of a vCard file, numbered by the caller.
PreviewContact preview_contact(const Contact& contact, std::size_t row_number);

// ---- duplicates ----

enum class DuplicateReason { Phone, Email, NamePhone, NameEmail };

/// "phone", "email", "name_phone", "name_email".
std::string_view duplicate_reason_name(DuplicateReason reason);

struct DuplicateGroup {
  DuplicateReason reason;
  std::string value;                     // as stored in the group's first row; names as "Name / value"
  std::vector<std::size_t> rows;         // ascending, at least two
  std::vector<PreviewContact> contacts;  // one per entry of rows
};

struct DuplicateReport {
  std::vector<DuplicateGroup> groups;  // at most 20, in the order their keys first occur
  bool limited = false;                // more groups were found than listed
  std::size_t total_groups = 0;
  std::size_t total_duplicate_rows = 0;  // distinct rows in any group, listed or not
  std::size_t exact_repeats = 0;
};

/// Groups rows by shared phone, e-mail, or name with either; a group with the same rows as
/// an earlier one is not reported at all. Never fails.
DuplicateReport find_duplicates(std::span<const Row> rows, const ColumnMapping& mapping);
/// The same from `outcome`, which must be apply_mapping(rows, mapping).
DuplicateReport find_duplicates(std::span<const Row> rows, const ColumnMapping& mapping,
                                const MappingOutcome& outcome);
/// Ascending table positions (header row at 0) of data rows equal cell for cell to an earlier
/// data row and mapping to a non-empty contact.
std::vector<std::size_t> exact_repeats(std::span<const Row> rows, const ColumnMapping& mapping);
/// The rows, header included, without the exact repeats; later row numbers shift down.
std::vector<Row> filter_duplicate_rows(std::span<const Row> rows, const ColumnMapping& mapping);

}  // namespace lumaro

// analysis: the check-screen report of a mapped table: its warnings and its first contacts.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "engine/mapping.hpp"
#include "engine/preview.hpp"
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

}  // namespace lumaro

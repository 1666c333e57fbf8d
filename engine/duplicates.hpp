// duplicates: likely duplicate contacts of a mapped table, and its rows repeated exactly.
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

enum class DuplicateReason { Phone, Email, NamePhone, NameEmail };

/// "phone", "email", "name_phone", "name_email".
std::string_view duplicate_reason_name(DuplicateReason reason);

struct DuplicateGroup {
  DuplicateReason reason;
  std::string value;              // as stored in the group's first row; names as "Name / value"
  std::vector<std::size_t> rows;  // ascending, at least two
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

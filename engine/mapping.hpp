// mapping: which contact field each column feeds, its guesses, and rows into contacts.
#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "engine/birthday.hpp"
#include "engine/model.hpp"
#include "engine/rows.hpp"

namespace lumaro {

/// The fields a column can feed, in the order the interface offers them.
enum class ContactField {
  FirstName,
  MiddleName,
  LastName,
  FullName,
  Phone,
  Extension,
  Email,
  Organization,
  Title,
  Address,
  Birthday,
  Website,
  Note,
};

/// The lower-case JSON form: "first_name", "middle_name", "last_name", "full_name", "phone",
/// "extension", "email", "organization", "title", "address", "birthday", "website", "note".
std::string_view field_name(ContactField field);
/// Exactly one of the JSON forms; any other text (other case, spaces) gives nothing.
std::optional<ContactField> parse_field(std::string_view name);

/// Zero-based column index to field, iterated in ascending column order; columns beyond a
/// row's width read as empty cells.
using ColumnMapping = std::map<std::size_t, ContactField>;

/// One data row after mapping.
struct MappedRow {
  Contact contact;
  std::string phone_text;      // the first non-blank phone cell, cleaned, whether accepted or not
  std::string email_text;      // the same for e-mail
  std::string birthday_text;   // the same for the birthday, whether it could be read or not
  std::size_t row_number = 0;  // 1-based, the header row being row 1
};

struct MappingOutcome {
  std::vector<MappedRow> rows;  // the rows whose contact is not empty, in table order
  std::size_t empty_rows = 0;   // data rows dropped for an empty contact
  std::size_t total_rows = 0;   // data rows, the header row not counted
};

/// The field a header text names, from Russian, English, German and Spanish words.
std::optional<ContactField> guess_field(std::string_view header);
/// guess_field of every cell of a header row, with what the header set settles: a bare
/// "Title" is the job title, as the contact exports write it, unless a job title or "Suffix"
/// column shows Outlook's layout, whose "Title" is the salutation.
ColumnMapping guess_header_row(const Row& header);
/// The fields that the cells of one (first) row look like: e-mail and phone columns, plus
/// one name column only when an e-mail or phone column was found.
ColumnMapping guess_from_values(const Row& row);

/// Maps one row; row_number is left 0 for the caller to set. Without the header row every
/// address column is a part of one address, and dates are read day first.
MappedRow map_single_row(const Row& row, const ColumnMapping& mapping, const Row& header = {},
                         DateSerials serials = DateSerials::None);
/// `rows` includes the header row, which is skipped; never fails. The header row also tells
/// which address columns belong together and whether dates are written month first;
/// `serials` is how the table's date cells count (Table::date_serials).
MappingOutcome apply_mapping(std::span<const Row> rows, const ColumnMapping& mapping,
                             DateSerials serials = DateSerials::None);
/// apply_mapping without keeping the rows: `visit` gets each row whose contact is not empty,
/// in table order with its row_number, and may take what it wants from it. The outcome holds
/// the counts only.
MappingOutcome map_each_row(std::span<const Row> rows, const ColumnMapping& mapping,
                            DateSerials serials, const std::function<void(MappedRow&)>& visit);
/// map_each_row over the data rows at positions `first` to `last` (exclusive) of `rows`, which
/// still begins with the header row; row numbers and counts are those of these rows alone.
MappingOutcome map_row_range(std::span<const Row> rows, const ColumnMapping& mapping,
                             DateSerials serials, std::size_t first, std::size_t last,
                             const std::function<void(MappedRow&)>& visit);

}  // namespace lumaro

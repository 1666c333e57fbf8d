// excel: workbook sheets in, contact tables and the template out.
#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "engine/birthday.hpp"
#include "engine/error.hpp"
#include "engine/model.hpp"
#include "engine/rows.hpp"
#include "engine/workbook/workbook.hpp"

namespace lumaro {

// ---- reading ----

struct SheetData {
  std::vector<std::string> sheets;  // every sheet name, in workbook order
  /// The selected sheet's cleaned cells: the first row as wide as the used range, every
  /// other ending at its last non-empty cell (the cells past it are empty).
  std::vector<Row> rows;
  DateSerials serials = DateSerials::None;  // how its number cells count days as dates
};

/// Tries XLS, XLSX, XLSB, ODS in that order; "Cannot detect file format" when none opens.
Result<SheetData> read_sheet(std::string_view bytes, std::size_t sheet);

/// Text of one cell: integral doubles below 1e15 as integers, others as the shortest
/// round-trip decimal without exponent, booleans as TRUE/FALSE, errors as empty text.
std::string cell_to_string(const workbook::CellValue& cell);

// ---- writing ----

/// The column layout of one export, computed once for the whole list.
struct Layout {
  std::vector<std::string> headers;
  std::size_t extra_phone_slots = 0;
  std::size_t extra_email_slots = 0;
  bool has_extension = false;
  // The columns after the e-mail ones, each only when some contact has that field.
  bool has_middle_name = false;
  bool has_title = false;
  std::size_t address_slots = 0;
  bool has_birthday = false;
  std::size_t website_slots = 0;

  /// More than 10000 contacts, or more than 256 columns, fail before anything is written.
  static Result<Layout> create(std::span<const Contact> contacts);
  /// The contact's row in header order, one text per header (empty ones included), as views
  /// that live as long as the contact.
  std::vector<std::string_view> cells(const Contact& contact) const;
  /// The same row into `row`, whose room is reused from one contact to the next.
  void cells(const Contact& contact, std::vector<std::string_view>& row) const;
};

/// UTF-8 with a byte-order mark, ";" separated, CR LF; every cell formula-guarded, phones too.
Result<std::string> write_contacts_csv(std::span<const Contact> contacts);
/// One sheet "Contacts"; text cells only; phone and birthday columns are not formula-guarded,
/// headers never.
Result<std::string> write_contacts_xlsx(std::span<const Contact> contacts);
/// The same bytes from contacts the writer may release as it goes (the XLSX writer does, for a
/// smaller peak of memory); the list is empty afterwards, also when writing fails.
Result<std::string> write_contacts_csv(std::vector<Contact>&& contacts);
Result<std::string> write_contacts_xlsx(std::vector<Contact>&& contacts);
/// The sample sheet with the expected columns and a frozen first row.
Result<std::string> build_template_xlsx();
/// An apostrophe before a text starting with "=", "+", "-" or "@", also when apostrophes of
/// its own come first ("'=x" becomes "''=x").
std::string guard_formula_injection(std::string_view text);
/// `text` without the apostrophe that guard_formula_injection put in front: one apostrophe
/// less when apostrophes lead to "=", "+", "-" or "@"; any other text comes back unchanged.
std::string_view strip_formula_guard(std::string_view text);

}  // namespace lumaro
